#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ProceduralModels.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace VELMOR
{
namespace
{
// The grid-layer model block: header, root node, the header copy, the
// node's matrix and the name.
constexpr uint32_t LAYER_NODE_OFFSET = MODEL_HEADER_BYTES; // 36
constexpr uint32_t LAYER_HEADER_COPY_OFFSET = 132;         // after the node
constexpr uint32_t LAYER_MATRIX_OFFSET = 232;              // after the copy
constexpr uint32_t LAYER_NAME_OFFSET = 296;                // after the matrix
constexpr uint32_t LAYER_BLOCK_EXTRA = 312;
constexpr uint32_t PATH_TEXT_BYTES = 1024;

std::once_flag g_ScratchOnce;
std::unique_ptr<uint8_t[]> g_Scratch[2];

SModel* MakeLayerModel(const SGridLayer* layer, const char* name, const SModelLibrary* library)
{
    const uint32_t nameLength = uint32_t(std::strlen(name));
    const uint32_t bytes = (nameLength + LAYER_BLOCK_EXTRA) & ~15u;
    SModel* model = AllocModelBlock(bytes);
    auto* block = reinterpret_cast<uint8_t*>(model);
    model->Flags = 1 | MODEL_INSTANCE;
    model->Root = LAYER_NODE_OFFSET;
    model->Next = model->Prev = NO_OFFSET;
    model->Skin = NO_OFFSET;
    SetModelLibrarySlot(model, uint8_t(library->Slot));

    SModelNode* node = GetModelRoot(model);
    node->Transform[4] = node->Transform[5] = node->Transform[6] = 1.0f;
    node->Flags = NODE_TYPE_GRID_LAYER;
    node->Data = LAYER_HEADER_COPY_OFFSET;
    node->Matrix = LAYER_MATRIX_OFFSET;
    node->Links = NO_OFFSET;
    node->Name = LAYER_NAME_OFFSET;
    node->NameHash = HashName(name);
    std::memcpy(block + LAYER_HEADER_COPY_OFFSET, layer->Header, GRID_LAYER_HEADER_BYTES);
    std::memcpy(block + LAYER_NAME_OFFSET, name, nameLength + 1);
    return model;
}

// The first empty slot; a kind-3 layer only slot 2. -1 when none fits.
int32_t ChooseLayerSlot(const CWorld* world, const SGridLayer* layer)
{
    if (layer->Kind == GRID_KIND_SHADOW)
        return world->GridLayers[GRID_COMPANION_SLOT] ? -1 : int32_t(GRID_COMPANION_SLOT);
    for (uint32_t s = 0; s < GRID_LAYER_SLOTS; ++s)
        if (!world->GridLayers[s])
            return int32_t(s);
    return -1;
}

CRender* LayerRenderer(CWorld* world)
{
    if (!world->Renderer && world->Root)
        world->Renderer = GetRender(world->Root);
    return world->Renderer;
}
} // namespace

uint8_t* GetGridScratch(uint32_t which)
{
    return which < 2 ? g_Scratch[which].get() : nullptr;
}

SModel* LoadGridLayer(const char* path, CWorld* world)
{
    if (!path || !world)
        return nullptr;
    char folder[PATH_TEXT_BYTES], name[PATH_TEXT_BYTES];
    SplitModelPath(path, folder, sizeof folder, name, sizeof name);
    const uint32_t key = HashName(folder);

    auto layer = std::make_unique<SGridLayer>();
    if (!ReadGridLayerFiles(layer.get(), path, world))
        return nullptr;
    std::call_once(g_ScratchOnce,
                   []
                   {
                       for (uint32_t i = 0; i < 2; ++i)
                           g_Scratch[i].reset(new uint8_t[GRID_SCRATCH_BYTES[i]]());
                   });

    SModelLibrary* library = FindOrMakeModelLibrary(world, key, path);
    SModel* model = MakeLayerModel(layer.get(), name, library);
    SetModelPoolSlot(model, uint32_t(library->Pool.AddUnkeyed(model)));
    world->GridLayerInstances.Add(model);
    UpdateNodeTransforms(model, GetModelRoot(model), nullptr, nullptr, 0, nullptr);
    model->Radius = std::sqrt(float(layer->Width) * layer->Width + float(layer->Height) * layer->Height) *
                    GetGridCellSize(layer.get());

    SGridLayer* kept = layer.release();
    GetModelSide(model)->GridLayer = kept;
    const int32_t slot = ChooseLayerSlot(world, kept);
    if (slot >= 0)
    {
        world->GridLayers[slot] = kept;
        // Holes left by released layers let loads outnumber the slots:
        // the count, which bounds the streaming's walk over them, stops at eight.
        world->GridLayerCount = std::min(world->GridLayerCount + 1, GRID_LAYER_SLOTS);
    }
    return model;
}

SGridLayer* GetModelGridLayer(SModel* model)
{
    const SModelNode* root = model ? GetModelRoot(model) : nullptr;
    if (!root || GetNodeType(root) != NODE_TYPE_GRID_LAYER)
        return nullptr;
    return static_cast<SGridLayer*>(GetModelSide(model)->GridLayer);
}

void ReleaseGridCellTexture(CWorld* world, SGridLayer* layer, uint32_t cell)
{
    if (!world || !layer || !layer->Cells || cell >= GetGridCellCount(layer))
        return;
    SGridCellRecord& record = layer->Cells[cell];
    STextureRecord* texture = record.Texture;
    if (!texture)
        return;
    FreeGridCells(world->GridCellCache, texture);
    if (CRender* render = LayerRenderer(world))
        render->ReleaseTexture(texture);
    delete texture;
    world->GridBytesInUse -= std::min(world->GridBytesInUse, GetGridLevelBytes(layer, record.Level));
    record.Texture = nullptr;
    // The companion (or any layer) may refer to it at the same cell.
    for (SGridLayer* other : world->GridLayers)
        if (other && other != layer && other->Cells && cell < GetGridCellCount(other) &&
            other->Cells[cell].Texture == texture)
            other->Cells[cell].Texture = nullptr;
}

void ReleaseGridLayer(CWorld* world, SGridLayer* layer)
{
    if (!world || !layer)
        return;
    LayerRenderer(world);
    // The cell meshes of every layer lie in the one table: all of them go.
    // The table itself stays allocated with the buffers it was made with,
    // so that the next cell does not make a second pair of buffers.
    if (world->MeshBufferRecords)
    {
        std::fill_n(world->MeshBufferRecords, MESH_BUFFER_RECORD_CAPACITY, SMeshBufferRecord{});
        world->MeshBufferRecordCount = 0;
        if (world->MeshVertexBuffer)
            world->MeshVertexBuffer->Free(0, CBufferManager::WHOLE_BUFFER);
        if (world->MeshIndexBuffer)
            world->MeshIndexBuffer->Free(0, CBufferManager::WHOLE_BUFFER);
    }
    for (SGridLayer* other : world->GridLayers)
        if (other && other->Cells)
            for (uint32_t i = 0; i < GetGridCellCount(other); ++i)
                other->Cells[i].Mesh = nullptr;

    // Textures another layer holds at the same cell are the main layer's,
    // lent to its companion: only the reference goes, and their jobs stop
    // taking alpha from this layer. A companion that was itself the main
    // layer releases its own.
    DetachGridAlphaLayer(world->GridCellCache, layer);
    const bool companion = world->GridLayers[GRID_COMPANION_SLOT] == layer;
    if (layer->Cells)
        for (uint32_t i = 0; i < GetGridCellCount(layer); ++i)
        {
            SGridCellRecord& record = layer->Cells[i];
            record.Mesh = nullptr;
            if (!record.Texture)
                continue;
            bool lent = false;
            for (const SGridLayer* other : world->GridLayers)
                lent = lent || (companion && other && other != layer && other->Cells &&
                                i < GetGridCellCount(other) && other->Cells[i].Texture == record.Texture);
            if (lent)
                record.Texture = nullptr;
            else
                ReleaseGridCellTexture(world, layer, i);
        }

    for (SGridLayer* other : world->GridLayers)
        if (other && other->Companion == layer)
            other->Companion = nullptr;
    // The visible list names cells by index: the next views' build refills it.
    world->GridVisibleCount = world->GridLookAheadCount = 0;
    for (uint32_t s = 0; s < GRID_LAYER_SLOTS; ++s)
        if (world->GridLayers[s] == layer)
        {
            world->GridLayers[s] = nullptr;
            if (s + 1 == world->GridLayerCount)
                world->GridLayerCount = s;
        }
}

void ReleaseGridLayerModel(CWorld* world, SModel* model)
{
    SGridLayer* layer = GetModelGridLayer(model);
    // Copies of a layer model refer to the loaded model's layer: only the
    // model LoadGridLayer made owns it.
    if (!world || !layer || world->GridLayerInstances.Find(model) < 0)
        return;
    ReleaseGridLayer(world, layer);
    ReleaseGridCellTiles(world->GridCellCache);
    world->GridLayerInstances.Remove(model);
    FreeGridLayerArrays(layer);
    delete layer;
    GetModelSide(model)->GridLayer = nullptr;
}

} // namespace VELMOR
