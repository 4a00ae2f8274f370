/*
 * Loads a scene file into an SScene, submits the scene's visible models each time a view is drawn,
 * and tears the scene down. A scene has its own model library and its own vertex and index
 * buffers. Loading reads the models first, then the optional proxies, then the map, whose model
 * numbers are turned into pool slots and checked, so that drawing can follow its tables without
 * further bounds tests. Drawing narrows the grid to a window around the view, tests each cell's
 * sphere, then each model, and holds back some occluder models until all cells are done. Loaded
 * keeps a scene from being drawn before its load has finished.
 */
#include "engine/world/SceneFile.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/FileCursor.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace VELMOR
{

const char* const SCENE_FILE_INVALID = "Invalid scene format file";
const char* const SCENE_FILE_VERSION_BOX = "Invalid scene file version";
const char* const SCENE_FILE_NO_MAP = "Cannot find map in scene file";

namespace
{

void FreeSceneMap(SScene* scene)
{
    // The three tables point into this one block, so it alone is deleted. Nulling all four makes a
    // second call harmless and makes SubmitSceneCells return early.
    delete[] scene->MapArrays;
    scene->MapArrays = scene->RowTable = scene->ItemLists = scene->CellTable = nullptr;
}

void ReadProxies(CFileCursor& cursor, SScene* scene)
{
    const uint32_t count = cursor.Word();
    // Checked in 64 bits before the allocation, so a count larger than the remaining data is
    // caught before it sets the array's size.
    if (!cursor.Has(uint64_t(count) * SCENE_PROXY_BYTES))
        cursor.Invalid();
    delete[] scene->Proxies;
    scene->Proxies = new SSceneProxy[count]();
    scene->ProxyCount = count;
    // The new entries have no model yet; without this reset ResolveSceneProxies would return at
    // once after a reload.
    scene->ProxiesResolved = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        SSceneProxy& p = scene->Proxies[i];
        // The first byte of the first word, once the word is in host order.
        uint32_t first = cursor.Word();
        uint8_t bytes[4];
        std::memcpy(bytes, &first, 4);
        p.Visible = bytes[0];
        p.Frame = cursor.Word();
        p.NameHash = cursor.Word();
    }
}

// The map arrays must say only what they hold: rows within the cell table,
// cells within the grid and the item lists, every list ended by -1 inside
// them, and every entry a model the file kept.
void CheckAndRemapMap(CFileCursor& cursor, SScene* scene, const int32_t* slots)
{
    const SSceneMapHeader& h = scene->Map;
    for (uint32_t r = 0; r < h.Rows; ++r)
    {
        const uint32_t e = scene->RowTable[r];
        const uint32_t count = (e >> SCENE_ROW_COUNT_SHIFT) & SCENE_FIELD_MASK;
        const uint32_t first = (e >> SCENE_ROW_FIRST_SHIFT) & SCENE_FIELD_MASK;
        // SubmitSceneCells walks first to first + count - 1 unchecked. With 20 cell entries, first
        // 18 and count 3 reach 21 and are refused.
        if (first + count > h.CellEntries)
            cursor.Invalid();
    }
    for (uint32_t c = 0; c < h.CellEntries; ++c)
    {
        const uint32_t e = scene->CellTable[c];
        const uint32_t list = (e >> SCENE_CELL_LIST_SHIFT) & SCENE_CELL_LIST_MASK;
        // The low field is the column and the list field is an index into the item lists; with no
        // item entries at all, no cell can pass.
        if ((e & SCENE_FIELD_MASK) >= h.Columns || list >= h.ItemEntries)
            cursor.Invalid();
    }
    // A list ends inside the item lists when the last entry is its end: every
    // list then meets an end before the array's.
    if (h.ItemEntries && scene->ItemLists[h.ItemEntries - 1] != SCENE_LIST_END)
        cursor.Invalid();
    for (uint32_t i = 0; i < h.ItemEntries; ++i)
    {
        uint32_t& entry = scene->ItemLists[i];
        if (entry == SCENE_LIST_END)
            continue;
        // The range test comes first because slots has just MODEL_FILE_MAX_MODELS elements; a
        // negative slot marks a model that was not kept.
        if (entry >= MODEL_FILE_MAX_MODELS || slots[entry] < 0)
            cursor.Invalid();
        // From here on the entry is a pool slot: with slots[2] = 7, entry 2 becomes 7. A second
        // pass over the same array would take the 7 for a file number, so this runs once per load.
        entry = uint32_t(slots[entry]);
    }
}

void ReadMap(CFileCursor& cursor, SScene* scene, const int32_t* slots)
{
    cursor.Tag(SCENE_MAP_TAG, SCENE_FILE_NO_MAP);
    std::memcpy(&scene->Map, cursor.Take(SCENE_MAP_HEADER_BYTES), SCENE_MAP_HEADER_BYTES);
    // The counts and floats below are meaningful only after this swap.
    SwapSceneMapHeader(&scene->Map, cursor.LittleEndian);
    const SSceneMapHeader& h = scene->Map;
    // The cell arithmetic needs a real grid.
    if (!(h.CellSize > 0.0f) || !std::isfinite(h.CellSize) || !std::isfinite(h.OriginX) ||
        !std::isfinite(h.OriginZ))
        cursor.Invalid();
    // The sum is made in 64 bits so that large counts cannot wrap and slip under ArrayBytes.
    const uint64_t words = uint64_t(h.Rows) + h.CellEntries + h.ItemEntries;
    if (words * 4 > h.ArrayBytes)
        cursor.Invalid();
    // Takes the whole stated size, even when the three tables need less, so the cursor ends up
    // behind the map block.
    const uint8_t* arrays = cursor.Take(h.ArrayBytes);
    FreeSceneMap(scene);
    scene->MapArrays = new uint32_t[words ? words : 1];
    std::memcpy(scene->MapArrays, arrays, size_t(words) * 4);
    SwapWords32(cursor.LittleEndian, scene->MapArrays, uint32_t(words));
    // The tables lie back to back: with 4 rows and 10 cell entries, cells start at word 4 and item
    // lists at word 14.
    scene->RowTable = scene->MapArrays;
    scene->CellTable = scene->RowTable + h.Rows;
    scene->ItemLists = scene->CellTable + h.CellEntries;
    CheckAndRemapMap(cursor, scene, slots);
}

// Every model standing for a proxy must name one of the file's proxies.
void CheckProxyIndices(CFileCursor& cursor, const SScene* scene)
{
    // Needs both the models and the proxy count, so it runs after ReadSceneBody and ReadProxies.
    const CHandlePool& pool = scene->Library->Pool;
    for (uint32_t slot = 0; slot < pool.GetCapacity(); ++slot)
        if (const SModel* m = pool.ItemAs<SModel>(slot);
            m && (m->Flags & MODEL_OCCLUDER) &&
            ((m->Word0 >> MODEL_WORD0_PROXY_SHIFT) & MODEL_WORD0_PROXY_MASK) >= scene->ProxyCount)
            cursor.Invalid();
}

CBufferManager* MakeSceneBuffer(CRender* render, uint32_t bytes)
{
    return render ? CreateBufferManager(render, bytes) : nullptr;
}

// The scene's cell window on one axis: cells of the visible range widened by
// the margin, clamped to [0, count - 1] (NaN to 0) before any conversion.
uint32_t CellIndex(double at, double origin, double cell, int64_t margin, uint32_t count)
{
    // With origin -100, cell 10 and margin -1, a position of 37 gives floor(13.7) - 1 = 12; in a
    // grid of 10 cells that is cut to 9. The count must not be 0, or count - 1 wraps;
    // SubmitSceneCells returns before that.
    const double v = std::floor((at - origin) / cell) + double(margin);
    if (!(v > 0.0))
        return 0;
    if (v >= double(count - 1))
        return count - 1;
    return uint32_t(v);
}

// Works for one SubmitSceneCells call and owns nothing. Consider queues a model at once or puts it
// on the scene's deferred list, so FlushDeferred has to follow the last Consider or the deferred
// models are not drawn.
class CCellSubmitter
{
public:
    CCellSubmitter(CRenderView& view, SScene& scene, uint32_t mask)
        : View(view), Scene(scene), Mask(mask), Mode(GetViewRootMode(view)),
          Context(reinterpret_cast<uintptr_t>(scene.World ? scene.World->Library : nullptr))
    {
    }
    void Consider(SModel* model);
    void FlushDeferred();

private:
    CRenderView& View;
    SScene& Scene;
    uint32_t Mask;
    uint32_t Mode;
    // The address of the world's resource library as a number, 0 without a world; it goes along
    // with every submitted model.
    uintptr_t Context;

    void Queue(SModel* model, uint32_t depth)
    {
        // SubmitModel takes no depth argument, so the view's current depth is set before the call.
        View.CurrentDepth = depth;
        SubmitModel(View, model, Context);
    }
};

void CCellSubmitter::Consider(SModel* model)
{
    if (GetModelKind(model) == MODEL_KIND_SPECIAL || (model->Word0 & MODEL_WORD0_HIDDEN))
        return;
    const SSkinRecord* skin = GetModelSkin(model);
    // A model with a skin layer uses a fixed radius in place of its own.
    const bool animated = skin && ((skin->Flags >> SKIN_LAYER_SHIFT) & SKIN_LAYER_MASK);
    float radius = (animated ? SCENE_ANIMATED_RADIUS : model->Radius) * View.SizeScale;
    if (Mode & ROOT_MODE_LARGE_SPHERES)
        radius *= LARGE_SPHERE_FACTOR;
    SModelNode* root = GetModelRoot(model);
    // The sphere test reads the root's position, so a root not yet evaluated is brought up to date
    // first.
    if (root && !(root->Flags & NODE_EVALUATED))
        UpdateNodeTransforms(model, root, nullptr, nullptr, 0, nullptr);
    const float* position = GetNodePosition(model, root);
    float z = 0.0f;
    // IsSphereInView also fills z, which the depth and the occluder distance below depend on.
    if (!position || !IsSphereInView(View, position, radius, z) || !PassesDrawMask(Mask, model))
        return;
    const uint32_t depth = ViewDepth(z);
    const uint32_t proxy = (model->Word0 >> MODEL_WORD0_PROXY_SHIFT) & MODEL_WORD0_PROXY_MASK;
    if (View.Camera.Occluder && (model->Flags & MODEL_OCCLUDER) && proxy < Scene.ProxyCount)
    {
        SSceneProxy& p = Scene.Proxies[proxy];
        // The first model of a proxy in a frame decides for all that share it. With an occluder
        // distance of 50, a first model at z 80 sets Visible to 1, and a later one at z 30 keeps
        // that 1.
        if (p.Frame != Scene.Frame)
        {
            p.Frame = Scene.Frame;
            p.Visible = std::fabs(z) > View.Camera.OccluderDistance ? 1 : 0;
        }
        // When the deferred list is full, the model falls through and is queued at its own depth,
        // so it is not lost.
        if (p.Visible && Scene.DeferredCount < SCENE_DEFERRED_CAPACITY)
        {
            Scene.Deferred[Scene.DeferredCount++] = SSceneDeferred{model, depth, proxy};
            return;
        }
    }
    Queue(model, depth);
}

void CCellSubmitter::FlushDeferred()
{
    for (uint32_t i = 0; i < Scene.DeferredCount; ++i)
    {
        const SSceneDeferred& d = Scene.Deferred[i];
        SSceneProxy& p = Scene.Proxies[d.Proxy];
        if (!p.Visible)
            Queue(d.Model, d.Depth);
        else if (p.Frame != 0)
        {
            // Models sharing a visible proxy are queued once: the first goes in with depth 0, and
            // the zeroed Frame makes the others of this pass drop out. It also makes the next
            // frame with a nonzero number decide Visible anew.
            Queue(d.Model, 0);
            p.Frame = 0;
        }
    }
    Scene.DeferredCount = 0;
}

} // namespace

void SwapSceneMapHeader(SSceneMapHeader* header, uint8_t littleEndian)
{
    auto* words = reinterpret_cast<uint8_t*>(header);
    // The two runs meet at byte 32, so together they cover 14 words, or 56 bytes, in place.
    SwapWords32(littleEndian, words, 8);
    SwapWords32(littleEndian, words + 32, 6);
}

SScene* CreateScene(CWorld* world)
{
    if (!world)
        return nullptr;
    const int32_t slot = AllocModelLibrary(world);
    // Nothing has been allocated for the scene yet, so a world without a free library slot is left
    // unchanged.
    if (slot < 0)
        return nullptr;
    auto* scene = new SScene();
    scene->World = world;
    scene->Renderer = world->Renderer;
    scene->Library = world->Libraries[slot];
    scene->Library->Hidden = 1;
    scene->Library->Pool.EnsureKeyMap();
    // The scene goes in at the head of the world's list, and the old head gets its back link so
    // that DestroyScene can unlink from any position.
    scene->Next = world->SceneList;
    if (world->SceneList)
        world->SceneList->Prev = scene;
    world->SceneList = scene;
    return scene;
}

bool ProcessSceneFile(VMRKERNEL::SEntityMessage* message, SScene* scene, SPendingLoad* pending)
{
    EnsureFatalScratch();
    CWorld* world = scene->World;
    // Data delivered by the message wins; otherwise the load's own pointer is used. The size comes
    // from the load in both cases, and is 0 without data.
    const uint8_t* data =
        message && message->Data ? static_cast<const uint8_t*>(message->Data) : pending->Data;
    const uint32_t bytes = data ? pending->DataBytes : 0;
    if (!ReadEngineFileHeader(data, bytes, FILE_KIND_SCENE, MODEL_FILE_VERSION, SCENE_FILE_INVALID,
                              SCENE_FILE_VERSION_BOX, pending->Path, world->LittleEndian))
        return false;
    CFileCursor cursor(data, bytes, ENGINE_HEADER_BYTES, world->LittleEndian, pending->Path,
                       SCENE_FILE_INVALID);
    cursor.Word(); // the fifth word is not used

    if (!scene->Renderer)
        scene->Renderer = world->Renderer ? world->Renderer : GetRender(world->Root);
    // Buffers made by an earlier load are kept and used again.
    if (!scene->VertexBuffer)
        scene->VertexBuffer = MakeSceneBuffer(scene->Renderer, SCENE_VERTEX_BUFFER_BYTES);
    if (!scene->IndexBuffer)
        scene->IndexBuffer = MakeSceneBuffer(scene->Renderer, SCENE_INDEX_BUFFER_BYTES);
    // Each buffer gets a pointer to its partner, which is possible only when both exist.
    if (scene->VertexBuffer && scene->IndexBuffer)
    {
        scene->VertexBuffer->Reserved = scene->IndexBuffer;
        scene->IndexBuffer->Reserved = scene->VertexBuffer;
    }
    pending->Library = scene->Library;
    pending->Scene = scene;
    // A scene keeps every model of its file: no wanted names.
    pending->InlineNameCount = 0;
    // Points into the pending load itself, so the count is valid only as long as that object stays
    // where it is.
    pending->NameCount = &pending->InlineNameCount;
    // Starts at -1, the value by which CheckAndRemapMap recognises file models that have no pool
    // slot.
    std::vector<int32_t> slots(MODEL_FILE_MAX_MODELS, -1);
    std::vector<uint16_t> textures(MODEL_FILE_MAX_TEXTURES, 0);
    // Gets the address of the cursor's position, so the reads below go on where the body ends.
    ReadSceneBody(slots.data(), textures.data(), world, pending, scene->VertexBuffer, scene->IndexBuffer,
                  data, bytes, &cursor.At, true);

    // Stops SubmitSceneCells from drawing the scene until the end of this function sets Loaded
    // again.
    if (pending->Request && pending->Request->Mark)
        scene->Loaded = 0;
    // The proxy block is optional, so its tag is only peeked at and skipped once it matches;
    // otherwise the cursor stays put for the map's tag.
    if (cursor.Has(4) && cursor.Peek() == SCENE_PROXY_TAG)
    {
        cursor.At += 4;
        ReadProxies(cursor, scene);
    }
    CheckProxyIndices(cursor, scene);
    ReadMap(cursor, scene, slots.data());

    // The proxies name models by hash, so the library must already hold the file's models.
    ResolveSceneProxies(scene);
    LoadModelFileTextures(world, pending, textures.data(), (pending->Flags & 4) ? 1 : 0);
    pending->Result = scene;
    // Set last, after the map and proxies are checked and the textures requested.
    scene->Loaded = 1;
    return true;
}

void ResolveSceneProxies(SScene* scene)
{
    if (!scene || scene->ProxiesResolved)
        return;
    scene->ProxiesResolved = 1;
    // A repeated call does no work, because ProxiesResolved stays set until ReadProxies brings in
    // new entries.
    for (uint32_t i = 0; i < scene->ProxyCount; ++i)
        scene->Proxies[i].Model = FindModelInLibrary(scene->Library, scene->Proxies[i].NameHash);
}

void SubmitSceneCells(CRenderView& view, SScene& scene, uint32_t mask)
{
    const SSceneMapHeader& h = scene.Map;
    // Reset ahead of the early returns, so no deferred model of an earlier view stays on the list.
    scene.DeferredCount = 0;
    if (!scene.Loaded || !scene.MapArrays || !h.Rows || !h.Columns || !scene.Library)
        return;
    const double cell = h.CellSize;
    const auto margin = int64_t(SCENE_CELL_WINDOW_MARGIN);
    // The minimum is moved out by the margin one way and the maximum the other. A view wholly
    // beside the grid is clamped to its edge cells, which the sphere test then sorts out.
    const uint32_t col0 = CellIndex(view.FrustumMin[0], h.OriginX, cell, -margin, h.Columns);
    // Keeps the window in order: a NaN maximum becomes 0 and is raised to col0.
    const uint32_t col1 = std::max(col0, CellIndex(view.FrustumMax[0], h.OriginX, cell, margin, h.Columns));
    const uint32_t row0 = CellIndex(view.FrustumMin[2], h.OriginZ, cell, -margin, h.Rows);
    const uint32_t row1 = std::max(row0, CellIndex(view.FrustumMax[2], h.OriginZ, cell, margin, h.Rows));
    const CHandlePool& pool = scene.Library->Pool;
    CCellSubmitter submitter(view, scene, mask);
    for (uint32_t r = row0; r <= row1; ++r)
    {
        const uint32_t row = scene.RowTable[r];
        const uint32_t z = row & SCENE_FIELD_MASK;
        const uint32_t count = (row >> SCENE_ROW_COUNT_SHIFT) & SCENE_FIELD_MASK;
        const uint32_t first = (row >> SCENE_ROW_FIRST_SHIFT) & SCENE_FIELD_MASK;
        for (uint32_t c = first; c < first + count; ++c)
        {
            const uint32_t entry = scene.CellTable[c];
            const uint32_t column = entry & SCENE_FIELD_MASK;
            const uint32_t* list =
                scene.ItemLists + ((entry >> SCENE_CELL_LIST_SHIFT) & SCENE_CELL_LIST_MASK);
            // Rejects cells outside the column window and cells with no models before the costlier
            // sphere test.
            if (column < col0 || column > col1 || *list == SCENE_LIST_END)
                continue;
            // The cell's sphere stands at the camera's height: the map is flat.
            const float centre[3] = {float(h.OriginX + (column + 0.5) * cell), view.CameraToWorld.m[13],
                                     float(h.OriginZ + (z + 0.5) * cell)};
            const float radius =
                view.SizeScale * h.CellSize * SCENE_CELL_RADIUS_FACTORS[entry >> SCENE_CELL_CLASS_SHIFT];
            float depth = 0.0f;
            if (!IsSphereInView(view, centre, radius, depth))
                continue;
            // The walk has no length limit; it relies on the end mark that CheckAndRemapMap made
            // sure of. Slots that no longer hold a model are passed over.
            for (; *list != SCENE_LIST_END; ++list)
                if (SModel* model = pool.ItemAs<SModel>(*list))
                    submitter.Consider(model);
        }
    }
    // Comes after all rows, when every model that shares a proxy has been considered.
    submitter.FlushDeferred();
}

SScene* FindSceneOfModel(const SModel* model, const CWorld* world)
{
    if (!model || !world)
        return nullptr;
    // A scene's library belongs to it alone, so the library slot stored with the model identifies
    // the scene.
    const uint8_t slot = GetModelLibrarySlot(model);
    for (SScene* scene = world->SceneList; scene; scene = scene->Next)
        if (scene->Library && scene->Library->Slot == slot)
            return scene;
    return nullptr;
}

void DestroyScene(SScene* scene)
{
    if (!scene)
        return;
    CWorld* world = scene->World;
    // A scene without a predecessor changes the world's head only if it really is the head.
    if (scene->Prev)
        scene->Prev->Next = scene->Next;
    else if (world && world->SceneList == scene)
        world->SceneList = scene->Next;
    if (scene->Next)
        scene->Next->Prev = scene->Prev;
    delete[] scene->Proxies;
    if (SModelLibrary* library = scene->Library)
    {
        // The models' ranges lie in the scene's buffers, which go whole:
        // none may go back to the world's.
        for (uint32_t slot = 0; slot < library->Pool.GetCapacity(); ++slot)
            if (SModel* model = library->Pool.ItemAs<SModel>(slot))
                GetModelSide(model)->Ranges = SModelRanges();
        // Runs after the ranges are cleared and while the world still lists the library.
        ReleaseModelLibrary(library, world);
        // The world's table must drop the pointer before the delete, since walks such as
        // CountModelsUsingTexture skip only null entries.
        if (world)
            for (SModelLibrary*& held : world->Libraries)
                if (held == library)
                    held = nullptr;
        delete library;
    }
    // Falls back to the world's renderer for a scene that was destroyed before a load gave it one.
    CRender* render = scene->Renderer ? scene->Renderer : world ? world->Renderer : nullptr;
    if (render)
    {
        if (scene->VertexBuffer)
            DestroyBufferManager(render, scene->VertexBuffer);
        if (scene->IndexBuffer)
            DestroyBufferManager(render, scene->IndexBuffer);
    }
    FreeSceneMap(scene);
    delete scene;
}

} // namespace VELMOR
