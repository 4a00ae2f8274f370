/*
 * Builds models in code: a textured sprite quad in the XZ plane, and an untextured triangle strip.
 * Both paths lay out one block, fill in a node with a single mesh level, register the model in a
 * library, take ranges of the world's shared vertex and index buffers and write the geometry
 * there. The buffers must exist before the model is made, because its level stores the vertex
 * buffer's slot. Sprites also go through a load request, which can answer a repeated call without
 * building again, and they finish by loading their texture.
 */
#include "engine/world/ProceduralModels.h"

#include "engine/kernel/FatalError.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/BufferManager.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t SPRITE_WORD0_KIND4 = 0x12F01100, SPRITE_WORD0_OTHER = 0x54F01100;
constexpr uint32_t SPRITE_WORD0_BITS = 0x41; // long form, bit 6
constexpr uint32_t SPRITE_WORD1 = 1;         // one texture, vertex format kind 0
constexpr uint32_t STRIP_WORD0 = 0x54C01101 | 0x40;
constexpr uint32_t STRIP_WORD1 = 0x180; // no texture, vertex format kind 0, draw pass 3
constexpr uint32_t PART_LONG_WORD = 0x100000;
constexpr uint32_t SHADER_KIND_SHIFT = 8, SHADER_KIND_MASK = 0x3F;
constexpr float TEXCOORD_EDGE = 0.99999f;
constexpr uint32_t PATH_BYTES = 1024;

// The record offsets of a one-node procedural model.
struct SProceduralLayout
{
    // Offsets count bytes from the start of the model block, and the node directly follows the
    // header.
    uint32_t Node = MODEL_HEADER_BYTES;
    uint32_t Matrix = NO_OFFSET;
    uint32_t Level = 0;
    uint32_t Parts = 0;
    uint32_t Name = 0;
    uint32_t Bytes = 0;
};

// Places the records back to back: node, optional matrix, level, parts, name. Only sprites ask for
// the matrix; without it Matrix stays NO_OFFSET and the level follows the node directly.
SProceduralLayout LayOut(bool matrixBuffer, uint32_t partCount, size_t nameLength)
{
    SProceduralLayout l;
    uint32_t at = l.Node + NODE_BYTES;
    if (matrixBuffer)
    {
        l.Matrix = at;
        at += NODE_MATRIX_BYTES;
    }
    l.Level = at;
    at += sizeof(SMeshLod);
    l.Parts = at;
    at += partCount * LONG_PART_BYTES;
    l.Name = at;
    // The extra byte holds the name's terminator: a name of 3 characters ends the block 4 bytes
    // after l.Name.
    l.Bytes = at + uint32_t(nameLength) + 1;
    return l;
}

// A zeroed instance block with one mesh node of one level of long parts.
SModel* MakeProceduralModel(const SProceduralLayout& l, uint32_t partCount, const char* name,
                            uint32_t bufferSlot)
{
    // The layout must have been computed for this same name and part count, since the name is
    // copied in below without a length check.
    SModel* model = AllocModelBlock(l.Bytes);
    model->Flags = MODEL_INSTANCE;
    model->Root = l.Node;
    // Zero would be a valid offset, the block's own start, so absent links need NO_OFFSET even in
    // a zeroed block.
    model->Next = model->Prev = model->Skin = NO_OFFSET;
    SModelNode* node = GetModelRoot(model);
    node->Flags = NODE_TYPE_MESH;
    node->NameHash = HashName(name);
    node->Name = l.Name;
    node->Data = l.Level;
    node->Matrix = l.Matrix;
    node->Links = NO_OFFSET;
    // The block starts zeroed, and a scale of zero would collapse the node's geometry to a point.
    node->Transform[NODE_SCALE] = node->Transform[NODE_SCALE + 1] = node->Transform[NODE_SCALE + 2] = 1.0f;
    std::memcpy(BlockAt<char>(model, l.Name), name, std::strlen(name) + 1);
    SMeshLod* level = BlockAt<SMeshLod>(model, l.Level);
    // One word packs the part count, the long-part flag and a level count of 1. The flag has to be
    // set before the parts are reached through the level.
    level->Word0 = partCount | LEVEL_LONG_PARTS | (1u << LEVEL_COUNT_SHIFT);
    SetLevelBufferSlot(level, bufferSlot);
    level->Parts = l.Parts;
    level->Holder = NO_OFFSET;
    return model;
}

// The zeroed material the procedural parts share: one more reference of the
// pooled one, or a new one with one reference.
uint16_t ShareZeroMaterial(CResourceLibrary* library)
{
    // The search key is an all-zero record. Each part that uses the material takes its own
    // reference, so a sprite adds one for every part it has.
    SMaterial zero{};
    if (SMaterial* found = FindLibraryMaterial(library, &zero))
    {
        ++found->RefCount;
        return found->Slot;
    }
    auto* material = new SMaterial{};
    material->Slot = uint16_t(library->Materials.Add(material));
    material->RefCount = 1;
    return material->Slot;
}

// Takes a range of one shared buffer and returns its byte offset. A negative offset from the
// manager means that nothing fitted and is reported as fatal; the name serves only that message.
int32_t AllocateModelRange(CBufferManager* manager, uint32_t bytes, uint8_t kind, const char* name)
{
    const int32_t at = manager->Allocate(bytes, kind, manager->Size != 0, false);
    if (at < 0)
        FatalErrorWithPath(kind == CBufferManager::KIND_VERTEX ? "Model vertex buffer full"
                                                               : "Model index buffer full",
                           name);
    return at;
}

// The vertex and index ranges of a model, remembered so that they go back
// as they were taken.
void TakeModelRanges(CWorld* world, SModel* model, uint32_t vertexBytes, uint32_t indexBytes,
                     const char* name, int32_t* vertexAt, int32_t* indexAt)
{
    // A size of zero takes nothing: the returned offset is 0 and the remembered range keeps its
    // earlier values.
    SModelRanges& r = GetModelSide(model)->Ranges;
    *vertexAt = vertexBytes ? AllocateModelRange(world->ModelVertexBuffer, vertexBytes,
                                                 CBufferManager::KIND_VERTEX, name)
                            : 0;
    *indexAt = indexBytes
                   ? AllocateModelRange(world->ModelIndexBuffer, indexBytes, CBufferManager::KIND_INDEX, name)
                   : 0;
    if (vertexBytes)
        r.VertexOffset = *vertexAt, r.VertexBytes = vertexBytes;
    if (indexBytes)
        r.IndexOffset = *indexAt, r.IndexBytes = indexBytes;
}

// The root's name hash is the pool key, so the node must be filled in before this call. Strips are
// added keyed, sprites unkeyed.
void AddToLibrary(SModelLibrary* library, SModel* model, bool keyed)
{
    const SModelNode* root = GetModelRoot(model);
    const int32_t slot = library->Pool.Add(model, root->NameHash);
    // An unkeyed model stays out of the key map.
    if (!keyed && library->Pool.KeyMap)
        library->Pool.KeyMap->RemoveValue(model);
    // The model keeps both its pool slot and its library's slot, which together lead back to its
    // entry.
    SetModelPoolSlot(model, uint32_t(slot));
    SetModelLibrarySlot(model, uint8_t(library->Slot));
}

// Copies the bytes, because the target is a raw byte pointer into a locked buffer and not a float
// object.
void PutFloat(uint8_t* at, float v)
{
    std::memcpy(at, &v, 4);
}

} // namespace

// Returns the library with this key, or sets up a new one. Empty entries of the world's table are
// skipped, and the path is used only for the error message.
SModelLibrary* FindOrMakeModelLibrary(CWorld* world, uint32_t key, const char* path)
{
    for (SModelLibrary* library : world->Libraries)
        if (library && library->Key == key)
            return library;
    const int32_t slot = AllocModelLibrary(world);
    if (slot < 0)
        FatalErrorWithPath("Too many model libraries", path);
    SModelLibrary* library = world->Libraries[slot];
    library->Key = key;
    library->Pool.Reserve(0);
    // AddToLibrary tests for this map before it takes an unkeyed model out of it.
    library->Pool.EnsureKeyMap();
    return library;
}

// Returns true when the caller must not build a model. The model in out can still be null then,
// which means that a load is under way; false tells the caller to build.
bool AnswerLoadRequest(CWorld* world, uint32_t pathHash, SModelLoadRequest* request, SModel** out)
{
    *out = nullptr;
    if (!request)
        return false;
    if (request->Instance)
    {
        *out = request->Instance;
        return true;
    }
    // A synchronous request without an instance is always built anew.
    if (!request->Asynchronous)
        return false;
    if (request->Share)
    {
        // Shared requests are matched by the hash of the full path, not through the request's own
        // pending record.
        SPendingLoad* pending = FindPendingLoadByPath(world, pathHash);
        if (!pending || pending->Kind == PENDING_FREE)
            return false;
        *out = static_cast<SModel*>(pending->Result);
        return true;
    }
    if (request->Result)
    {
        *out = static_cast<SModel*>(request->Result);
        return true;
    }
    // A load was started but has no result yet, so the caller returns null instead of starting a
    // second one.
    return request->Pending != nullptr;
}

// Links the request to a pending record. A shared load gets no link back, as it does not belong to
// a single request.
SPendingLoad* TakeRequestPendingLoad(CWorld* world, SModelLoadRequest* request)
{
    SPendingLoad* load = AllocPendingLoad(world);
    if (request)
    {
        request->Pending = load;
        load->Request = request->Share ? nullptr : request;
    }
    return load;
}

SModel* CreateSpriteModel(CWorld* world, const char* texturePath, SModelLoadRequest* request, uint32_t kind,
                          float width, float height, float depth)
{
    // The request is not touched when the world or the path is null.
    if (!world || !texturePath)
        return nullptr;
    EnsureFatalScratch();
    SModel* answered = nullptr;
    if (AnswerLoadRequest(world, HashName(texturePath), request, &answered))
        return answered;
    // The record stays free: nothing is read for a sprite.
    TakeRequestPendingLoad(world, request);

    char folder[PATH_BYTES], name[PATH_BYTES];
    SplitModelPath(texturePath, folder, sizeof folder, name, sizeof name);
    SModelLibrary* library = FindOrMakeModelLibrary(world, HashName(folder), texturePath);
    EnsureModelBuffers(world);

    const SProceduralLayout layout = LayOut(true, SPRITE_PART_COUNT, std::strlen(name));
    SModel* model = MakeProceduralModel(layout, SPRITE_PART_COUNT, name, world->ModelVertexBuffer->Slot);
    // Half the diagonal of the box: width 3, height 0 and depth 4 give 2.5, exactly the distance
    // of a corner from the centre. The height counts here only, as the quad itself lies at y = 0.
    model->Radius = 0.5f * std::sqrt(width * width + height * height + depth * depth);
    if (request && request->Mark)
        model->Word0 |= MODEL_WORD0_HIDDEN;
    // Sprites reserved a node matrix in their layout; strips have none and skip this step.
    UpdateNodeTransforms(model, GetModelRoot(model), nullptr, nullptr, 0, nullptr);
    AddToLibrary(library, model, false);

    // The parts refer to the texture by its 16-bit slot in the library, so the name is entered
    // before any part is written.
    STextureRecord* texture = FindOrAddLibraryName(world->Library, name, nullptr, false);
    const uint16_t textureSlot = uint16_t(GetLibraryNameSlot(texture));

    constexpr uint32_t partVertexBytes = SPRITE_VERTEX_COUNT * PROCEDURAL_VERTEX_BYTES;
    constexpr uint32_t partIndexBytes = SPRITE_INDEX_COUNT * sizeof(uint16_t);
    int32_t vertexAt = 0, indexAt = 0;
    TakeModelRanges(world, model, SPRITE_PART_COUNT * partVertexBytes, SPRITE_PART_COUNT * partIndexBytes,
                    texturePath, &vertexAt, &indexAt);
    const float x = width / 2, z = depth / 2;
    const float corners[SPRITE_VERTEX_COUNT][4] = {{-x, z, 0, 0},
                                                   {x, z, TEXCOORD_EDGE, 0},
                                                   {x, -z, TEXCOORD_EDGE, TEXCOORD_EDGE},
                                                   {-x, -z, 0, TEXCOORD_EDGE}};
    // Two triangles over corners 0 to 3. The indices are the same for each part because they count
    // from that part's own vertex offset.
    static constexpr uint16_t QUAD[SPRITE_INDEX_COUNT] = {0, 1, 2, 0, 2, 3};
    uint8_t* vertices = world->ModelVertexBuffer->Lock();
    uint8_t* indices = world->ModelIndexBuffer->Lock();
    const SMeshLod* level = GetNodeMeshData(model, GetModelRoot(model));
    for (uint32_t p = 0; p < SPRITE_PART_COUNT; ++p)
    {
        // Long form: the part's first word says so once it is written.
        auto* part = reinterpret_cast<SLongMeshPart*>(GetLevelPart(model, level, p));
        SMeshPart& base = part->Part;
        base.Word0 = (kind == 4 ? SPRITE_WORD0_KIND4 : SPRITE_WORD0_OTHER) | SPRITE_WORD0_BITS;
        // Only the first part starts visible. The others hold the same quad and texture in ranges
        // of their own.
        base.Word1 = SPRITE_WORD1 | (p ? PART_HIDDEN : 0);
        // Only the low six bits of the kind are kept: 18 is stored as 0x1200, and 70 would be
        // stored as kind 6.
        base.Word2 = (kind & SHADER_KIND_MASK) << SHADER_KIND_SHIFT;
        part->LongWord = PART_LONG_WORD;
        base.Material = ShareZeroMaterial(world->Library);
        base.Textures[0] = textureSlot;
        std::fill(base.Textures + 1, base.Textures + 7, PART_NO_TEXTURE);
        base.TriangleCount = 2;
        base.VertexCount = SPRITE_VERTEX_COUNT;
        base.VertexOffset = uint32_t(vertexAt) + p * partVertexBytes;
        base.IndexOffset = uint32_t(indexAt) + p * partIndexBytes;
        // Without a locked buffer the part records are still completed, and only the vertex data
        // is skipped.
        if (vertices)
            for (uint32_t v = 0; v < SPRITE_VERTEX_COUNT; ++v)
            {
                uint8_t* at = vertices + base.VertexOffset + v * PROCEDURAL_VERTEX_BYTES;
                PutFloat(at, corners[v][0]);
                PutFloat(at + 4, 0.0f);
                PutFloat(at + 8, corners[v][1]);
                PutFloat(at + 20, corners[v][2]);
                PutFloat(at + 24, corners[v][3]);
            }
        if (indices)
            std::memcpy(indices + base.IndexOffset, QUAD, sizeof QUAD);
    }
    world->ModelIndexBuffer->Unlock();
    world->ModelVertexBuffer->Unlock();

    AddTextureFolder(world, folder);
    // Has to follow the loop above, because the texture count is read from the first part's words.
    // That count is one, which is why the address of a single slot is enough.
    LoadTexturePack(&textureSlot, world, folder, GetPartTextureCount(GetLevelPart(model, level, 0)), 0,
                    request ? request->Asynchronous : 0);
    // With both fields set, the next call with this request is answered by AnswerLoadRequest's
    // first test.
    if (request)
        request->Result = request->Instance = model;
    return model;
}

// Each point is four floats, of which the first three are read. No existing strip is looked up, so
// calling twice with one name makes two models.
SModel* CreateStripModel(CWorld* world, const char* name, uint32_t triangleCount, const float* points,
                         uint32_t vertexCount, uint32_t alphaMode)
{
    if (!world || !name || (vertexCount && !points))
        return nullptr;
    // All strips share one library whatever their name, while sprites get one for each folder.
    SModelLibrary* library = FindOrMakeModelLibrary(world, STRIP_LIBRARY_KEY, name);
    EnsureModelBuffers(world);
    // Counts beyond what a part's 16-bit fields hold are cut there.
    vertexCount = std::min(vertexCount, 0xFFFFu);
    // Without vertices there is no last vertex to clamp indices to, so the triangles are dropped
    // as well.
    triangleCount = vertexCount ? std::min(triangleCount, 0xFFFFu) : 0;

    const SProceduralLayout layout = LayOut(false, 1, std::strlen(name));
    SModel* model = MakeProceduralModel(layout, 1, name, world->ModelVertexBuffer->Slot);
    AddToLibrary(library, model, true);

    const SMeshLod* level = GetNodeMeshData(model, GetModelRoot(model));
    // Long form: the part's first word says so once it is written.
    auto* part = reinterpret_cast<SLongMeshPart*>(GetLevelPart(model, level, 0));
    SMeshPart& base = part->Part;
    base.Word0 = STRIP_WORD0;
    base.Word1 = STRIP_WORD1;
    base.Word2 = STRIP_SHADER_KIND << SHADER_KIND_SHIFT;
    part->LongWord = PART_LONG_WORD;
    base.Material = ShareZeroMaterial(world->Library);
    std::fill(std::begin(base.Textures), std::end(base.Textures), PART_NO_TEXTURE);
    base.TriangleCount = uint16_t(triangleCount);
    base.VertexCount = uint16_t(vertexCount);

    int32_t vertexAt = 0, indexAt = 0;
    TakeModelRanges(world, model, vertexCount * PROCEDURAL_VERTEX_BYTES, triangleCount * 3 * sizeof(uint16_t),
                    name, &vertexAt, &indexAt);
    base.VertexOffset = uint32_t(vertexAt);
    base.IndexOffset = uint32_t(indexAt);

    float radius = 0.0f;
    if (uint8_t* vertices = vertexCount ? world->ModelVertexBuffer->Lock() : nullptr)
    {
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const float* p = points + size_t(v) * 4;
            uint8_t* at = vertices + base.VertexOffset + v * PROCEDURAL_VERTEX_BYTES;
            for (uint32_t c = 0; c < 3; ++c)
            {
                PutFloat(at + c * 4, p[c]);
                radius = std::max(radius, std::fabs(p[c]));
            }
            StoreHalf16(at + 12, 0);
            StoreHalf16(at + 14, 0x7FFF);
            StoreHalf16(at + 16, 0);
            const bool odd = (v & 1) != 0;
            // The alpha goes where a sprite keeps its first texture coordinate. With
            // STRIP_ALPHA_EVEN_CLEAR vertices 0, 1, 2, 3 get 0, 1, 0, 1; with
            // STRIP_ALPHA_ODD_CLEAR they get 1, 0, 1, 0; any other mode gives 1 throughout.
            const float alpha = alphaMode == STRIP_ALPHA_EVEN_CLEAR  ? (odd ? 1.0f : 0.0f)
                                : alphaMode == STRIP_ALPHA_ODD_CLEAR ? (odd ? 0.0f : 1.0f)
                                                                     : 1.0f;
            PutFloat(at + 20, alpha);
            PutFloat(at + 24, 0.0f);
        }
        world->ModelVertexBuffer->Unlock();
    }
    model->Radius = radius;

    if (uint8_t* indices = triangleCount ? world->ModelIndexBuffer->Lock() : nullptr)
    {
        // Triangle t runs through vertices t, t + 1, t + 2, every other one
        // turned so that all face one way; an odd count gets its last
        // triangle too, and no index passes the last vertex.
        const uint16_t last = uint16_t(vertexCount - 1);
        for (uint32_t t = 0; t < triangleCount; ++t)
        {
            // k is t rounded down to even. Triangle 2 takes 2, 3, 4, while triangle 3 has k = 2
            // and takes 3, 5, 4, its last two corners swapped.
            const uint32_t k = t & ~1u;
            const uint32_t corners[3] = {t, (t & 1) ? k + 3 : k + 1, k + 2};
            for (uint32_t c = 0; c < 3; ++c)
            {
                // The clamp works on 32 bits before the cast: at t = 65534 the corner k + 2 is
                // 65536, which would wrap to 0 in 16 bits. With 4 vertices, triangle 2 becomes 2,
                // 3, 3 and covers no area.
                const uint16_t index = uint16_t(std::min<uint32_t>(corners[c], last));
                StoreHalf16(indices + base.IndexOffset + (t * 3 + c) * sizeof(uint16_t), index);
            }
        }
        world->ModelIndexBuffer->Unlock();
    }
    return model;
}

} // namespace VELMOR
