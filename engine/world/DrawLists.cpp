/*
 * Collects what a view has to draw into queues and later draws those queues in order.
 * BuildViewDrawLists updates the camera, empties the queues and submits background models, scene
 * data and library models; each accepted model's node tree is walked and its parts are filed by
 * their flags, with a sort key. DrawSortedQueue then sorts and draws the queues through the
 * registered part drawer. The view's CurrentModel and CurrentDepth carry state between these
 * steps, so they have to be set before a model is submitted. Queue items hold plain pointers to
 * models, nodes and parts, which must stay valid until the queues are drawn.
 */
#include "engine/world/DrawLists.h"

#include <atomic>
#include <cmath>

#include "engine/kernel/FatalError.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/MorphTargets.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/SceneFile.h"
#include "engine/world/Visibility.h"
#include "engine/world/World.h"

namespace VELMOR
{

namespace
{
// Not owned here. While it is null, queued parts and models are passed over without an error.
std::atomic<IQueuedPartDrawer*> g_PartDrawer{nullptr};

constexpr uint32_t SPECIAL_SHADER_A = 4, SPECIAL_SHADER_B = 23;
constexpr uint32_t POINT_FILTER_WORD = 1u << 3;
constexpr float BACKGROUND_SCALE = 0.99f;

// What one walk of SubmitNodeParts reads once.
struct SFilingState
{
    // The state is passed around as const, but this reference still lets the filing functions add
    // to the view's queues.
    CRenderView& View;
    SModel* Model;
    uintptr_t Context;
    // The wanted detail level, 0 or 1 from SubmitModel; a mesh with fewer levels uses its last
    // one.
    uint32_t Level;
    uint32_t RootMode;
    bool PostProcess;
};

bool PostProcessEnabled(CRender* render)
{
    return render && render->IsPostProcessEnabled();
}

bool RootUpToDate(const SModel* model)
{
    // A model without a root counts as up to date, so callers do not try to update it.
    const SModelNode* root = GetModelRoot(model);
    return !root || (root->Flags & NODE_EVALUATED);
}

void UpdateRootTransforms(SModel* model)
{
    if (SModelNode* root = GetModelRoot(model))
        UpdateNodeTransforms(model, root, nullptr, nullptr, 0, nullptr);
}

template <uint32_t N> SDrawItem* Reserve(SDrawQueue<N>& queue)
{
    // A full queue gives null and the item is dropped. The count rises at once, so a caller that
    // gets a slot has to fill it.
    return queue.IsFull() ? nullptr : &queue.Items[queue.Count++];
}

// The fatal queues stop the program with their message when full.
template <uint32_t N> SDrawItem* ReserveOrStop(SDrawQueue<N>& queue, const char* message)
{
    // The line after this relies on FatalError not returning; otherwise it would hand out a slot
    // past the end of the array.
    if (queue.IsFull())
        FatalError("ERROR", message);
    return &queue.Items[queue.Count++];
}

uint32_t ShaderKind(const SMeshPart* part)
{
    return (part->Word2 >> PART_SHADER_KIND_SHIFT) & PART_SHADER_KIND_MASK;
}

bool IsScreenEffect(const SFilingState& s, const SMeshPart* part)
{
    // With post-processing off this is false for every part, and such parts fall through to the
    // ordinary queues.
    return s.PostProcess &&
           ((part->Word2 >> PART_SCREEN_EFFECT_SHIFT) & PART_SCREEN_EFFECT_MASK) == SCREEN_EFFECT_KIND;
}

// Depth keys worked out once per node, on first need.
struct SNodeDepths
{
    // Separate flags are needed because 0 is a valid depth and cannot mean "not worked out yet".
    bool HavePlane = false, HaveBlend = false;
    uint32_t Plane = 0, Blend = 0;
};

// Measures how far the camera is from the plane through the node's origin, using the level's
// packed normal. Unlike a distance to the origin, this does not change when the camera slides
// along the plane.
uint32_t PlaneDepth(const SFilingState& s, SModelNode* node, const SMeshLod* level)
{
    const float* world = GetNodeWorldMatrix(s.Model, node);
    if (!world)
        return 0;
    float normal[3];
    for (int i = 0; i < 3; ++i)
        normal[i] = float(uint8_t(level->Word8 >> (8 * i))) / 127.0f - 1.0f;
    float turned[3];
    // Turns the normal with the matrix's upper three rows and leaves out the translation, which
    // must not affect a direction.
    for (int i = 0; i < 3; ++i)
        turned[i] = normal[0] * world[i] + normal[1] * world[4 + i] + normal[2] * world[8 + i];
    const float* camera = &s.View.CameraToWorld.m[12];
    float d = 0.0f;
    for (int i = 0; i < 3; ++i)
        d += turned[i] * (camera[i] - world[12 + i]);
    // The sign is dropped, so both sides of the plane sort alike. Three decimals survive: a
    // distance of 12.5 becomes 12500.
    return uint32_t(1000.0f * std::fabs(d));
}

uint32_t BlendDepth(const SFilingState& s, SModelNode* node)
{
    const float* position = GetNodePosition(s.Model, node);
    if (!position)
        return 0;
    const float point[4] = {position[0], position[1], position[2], 1.0f};
    float clip[4];
    TransformVec4(clip, s.View.ViewProjection.m, point);
    // Thousandths of the clip-space z, kept to 24 bits: 2.5 becomes 2500, and from about 16777.2
    // on the value wraps round to small numbers.
    return uint32_t(1000.0f * std::fabs(clip[2])) & 0xFFFFFF;
}

void FileGridLayerNode(const SFilingState& s, SModelNode* node)
{
    CWorld* world = s.View.World;
    IViewListEffects* effects = world ? world->ViewEffects : nullptr;
    const SModelSide* side = GetModelSide(s.Model);
    if (!effects || !side)
        return;
    uint8_t pass = 0;
    // The effects object decides the queue and fills in the pass. The pass alone forms the key, so
    // layers carry depth 0, and the missing part makes DrawQueuedItem tell them by their node
    // type.
    const bool blended = effects->GetGridLayerFiling(side->GridLayer, pass);
    SDrawItem* item = blended ? Reserve(s.View.BlendQueue) : Reserve(s.View.OpaqueQueue);
    if (item)
        *item = SDrawItem{pass, 0, 0, nullptr, node, s.Model, s.Context};
}

// Files one part; the depths are the node's, shared by its parts.
void FilePart(const SFilingState& s, SModelNode* node, const SMeshLod* level, SMeshPart* part,
              SNodeDepths& depths)
{
    CRenderView& view = s.View;
    // Tested before anything is reserved, so a hidden part casts no shadow either.
    if (part->Word1 & PART_HIDDEN)
        return;
    // Once this slot is reserved no path returns before it is filled at the end; keep it so, or
    // the list would hold a stale item.
    SDrawItem* shadow = (part->Word2 & PART_CASTS_SHADOW) ? Reserve(view.ShadowCasterList) : nullptr;
    const uint16_t shadowFlags =
        DRAW_ITEM_SHADOW_COPY | ((part->Word1 & PART_SHADOW_COPY_FLAG) ? DRAW_ITEM_SHADOW_FLAG : 0);
    const uint32_t pass = (part->Word1 >> PART_PASS_SHIFT) & PART_PASS_MASK;
    const uint32_t lodBit = s.Level ? DRAW_KEY_FAR_LOD : 0;
    SDrawItem item{lodBit, part->Textures[0], 0, part, node, s.Model, s.Context};

    const uint32_t kind = ShaderKind(part);
    // This is an extra entry, not a replacement: the part is still filed in a queue below. Its key
    // holds just the level bit, since depth and pass are not known yet.
    if (kind == SPECIAL_SHADER_A || kind == SPECIAL_SHADER_B)
        if (SDrawItem* special = Reserve(view.SpecialShaderList))
            *special = item;

    SDrawItem* target = nullptr;
    uint32_t depth = 0;
    // Flagged nodes come first in the choice, but just for parts that do not write depth; their
    // other parts are filed like those of any node.
    if ((node->Flags & NODE_FLAGGED) && !(part->Word0 & PART_DEPTH_WRITE))
        target = Reserve(view.NodeFlaggedQueue);
    else if (part->Word0 & PART_BLENDING)
    {
        if (IsScreenEffect(s, part))
            target = Reserve(view.ScreenEffectQueue);
        else if (part->Word1 & PART_ALPHA_SORTED)
        {
            // The reflection maps' mode leaves alpha-sorted parts out.
            if (s.RootMode != ROOT_MODE_REFLECTION)
            {
                target = ReserveOrStop(view.AlphaSortQueue, "\nOut of draw alphasort cache memory!\n");
                // This is the depth of the whole model, so all alpha-sorted parts of one model get
                // the same depth.
                depth = view.CurrentDepth;
            }
        }
        else if (part->Word1 & PART_PLANE_SORTED)
        {
            // The plane depth depends on the node and its level, not on the part, so the first
            // part that needs it pays for the rest.
            if (!depths.HavePlane)
            {
                depths.Plane = PlaneDepth(s, node, level);
                depths.HavePlane = true;
            }
            target = ReserveOrStop(view.PlaneSortQueue, "\nOut of draw planesort cache memory!\n");
            depth = depths.Plane;
        }
        else if (pass >= BLEND_QUEUE_MIN_PASS)
        {
            if (!depths.HaveBlend)
            {
                depths.Blend = BlendDepth(s, node);
                depths.HaveBlend = true;
            }
            target = ReserveOrStop(view.BlendQueue, "\nOut of draw blend cache memory!\n");
            depth = depths.Blend;
        }
        else
            target = Reserve(view.OpaqueQueue);
    }
    else if (IsScreenEffect(s, part))
        target = Reserve(view.ScreenEffectQueue);
    else
        target = Reserve(view.OpaqueQueue);

    // Packs level bit, depth and pass into one number. Depth bits beyond the mask are lost, and
    // parts filed without a sort depth carry 0 there.
    item.Key = lodBit | (depth & DRAW_KEY_DEPTH_MASK) << DRAW_KEY_DEPTH_SHIFT | pass;
    if (target)
        *target = item;
    if (shadow)
    {
        *shadow = item;
        // The caster entry shares the key and pointers of the queued item; its flags alone tell
        // the drawer that it is a shadow copy.
        shadow->Flags = shadowFlags;
    }
}

// The node's own content; false when its level ends the walk of its siblings.
bool FileNodeContent(const SFilingState& s, SModelNode* node)
{
    // Returning true keeps the walk going, so the children and siblings of a node without content
    // of its own are still visited.
    if (node->Flags & NODE_SKIP_CONTENT)
        return true;
    const uint32_t type = GetNodeType(node);
    if (type == NODE_TYPE_GRID_LAYER)
    {
        FileGridLayerNode(s, node);
        return true;
    }
    if (type != NODE_TYPE_MESH)
        return true;
    const SMeshLod* first = GetNodeMeshData(s.Model, node);
    const uint32_t levels = first ? GetLevelCount(first) : 0;
    if (levels == 0)
        return true;
    // Clamped to the last level: a mesh with one level is drawn with level 0 even when level 1 is
    // asked for.
    const SMeshLod* level = first + (s.Level < levels - 1 ? s.Level : levels - 1);
    SNodeDepths depths;
    const uint32_t parts = GetLevelPartCount(level);
    for (uint32_t i = 0; i < parts; ++i)
        FilePart(s, node, level, GetLevelPart(s.Model, level, i), depths);
    return !(level->Word0 & LEVEL_END_WALK);
}

bool InKindSet(const SModel* model, const uint32_t* kinds, uint32_t count)
{
    const uint32_t kind = GetModelKind(model);
    for (uint32_t i = 0; i < count; ++i)
        if (kinds[i] == kind)
            return true;
    return false;
}

void DrawPart(CRenderView& view, const SDrawItem& item)
{
    if (IQueuedPartDrawer* drawer = GetQueuedPartDrawer())
        drawer->DrawModelPart(view, item);
}

template <uint32_t N> void SortQueue(CRenderView& view, SDrawQueue<N>& queue)
{
    SortDrawItems(queue.Items, queue.Count, view.SortScratch);
}

} // namespace

void SetQueuedPartDrawer(IQueuedPartDrawer* drawer)
{
    g_PartDrawer = drawer;
}

IQueuedPartDrawer* GetQueuedPartDrawer()
{
    return g_PartDrawer;
}

// Decides whether a model is drawn under a mask. With the selective bit set, one matching pair of
// mask bit and model property is enough; without it every model passes except, on request, those
// with linked skins.
bool PassesDrawMask(uint32_t mask, const SModel* model)
{
    const uint32_t f = model->Flags;
    // Models with this flag are refused whatever the mask says.
    if (f & MODEL_NEVER_MASKED)
        return false;
    const SSkinRecord* skin = GetModelSkin(const_cast<SModel*>(model));
    if (mask & DRAW_MASK_SELECTIVE)
    {
        const uint32_t kind = GetModelKind(model);
        // For example, a selective mask with 0x10 lets through models that have flag 0x10000, and
        // one with 0x80 those of kind 18 or 5. A selective mask with none of these bits lets
        // nothing through.
        return ((mask & 0x10) && (f & 0x10000)) || ((mask & 0x02) && (f & 0x8000)) ||
               ((mask & 0x04) && (f & 0x20000)) || ((mask & 0x08) && (f & 0x40000)) ||
               ((mask & 0x20) && skin) || ((mask & 0x80) && (kind == 18 || kind == 5));
    }
    return !((mask & DRAW_MASK_NO_LINKED_SKINS) && skin && (skin->Flags & SKIN_LINKED_COUNT_MASK) != 0);
}

// Walks the tree depth first without recursion, filing each node before its children. The later
// siblings of the start node are walked too, not just its subtree.
void SubmitNodeParts(SModelNode* start, CRenderView& view, uintptr_t context, uint32_t level)
{
    SModel* model = view.CurrentModel;
    if (!start || !model)
        return;
    const SFilingState s{
        view, model, context, level, GetViewRootMode(view), PostProcessEnabled(view.Renderer)};
    // Each entry resumes a chain of siblings once the subtree above it is done.
    SModelNode* resume[CNodeWalk::DEPTH];
    uint32_t depth = 0;
    resume[depth++] = start;
    while (depth > 0)
    {
        SModelNode* node = resume[--depth];
        while (node)
        {
            // Ends just the current chain; siblings of nodes further up are still on the stack and
            // get their turn.
            if (!FileNodeContent(s, node))
                break; // this chain ends: no children, no further siblings
            SModelNode* next = GetNextSiblingNode(model, node);
            SModelNode* child = (node->Flags & NODE_SKIP_CHILDREN) ? nullptr : GetFirstChildNode(model, node);
            if (!child)
            {
                node = next;
                continue;
            }
            // A tree deeper than the stack loses the siblings it cannot hold.
            if (next && depth < CNodeWalk::DEPTH)
                resume[depth++] = next;
            // Take node A with child B and sibling C: C is put on the stack, B and all below it
            // are filed, and then C is taken off again.
            node = child;
        }
    }
}

// Brings a model up to date, picks its detail level and files its parts. CurrentDepth must already
// hold the model's depth, because both the level and the alpha-sort key are taken from it.
void SubmitModel(CRenderView& view, SModel* model, uintptr_t context)
{
    if (!model || (model->Word0 & MODEL_WORD0_HIDDEN))
        return;
    // Rigs skip both the transform update and the morph step and are filed as they stand.
    if (!(model->Flags & MODEL_RIG))
    {
        if (!RootUpToDate(model))
            UpdateRootTransforms(model);
        const uint32_t countdown = (model->Word0 >> MODEL_MORPH_COUNTDOWN_SHIFT) & MODEL_MORPH_COUNTDOWN_MASK;
        // The counter lives in Word0 and falls by one for each submission, not each frame: at 3
        // the targets are applied and 2 is stored, and at 0 morphing stops. A view with
        // MorphFreeze leaves it alone.
        if (countdown && !view.Camera.MorphFreeze)
        {
            ApplyMorphTargets(model);
            model->Word0 = (model->Word0 & ~(MODEL_MORPH_COUNTDOWN_MASK << MODEL_MORPH_COUNTDOWN_SHIFT)) |
                           (countdown - 1) << MODEL_MORPH_COUNTDOWN_SHIFT;
        }
    }
    const uint32_t level =
        (model->Word0 & MODEL_WORD0_FAR_LOD) && double(view.CurrentDepth) > double(view.Camera.LodDistance)
            ? 1
            : 0;
    // SubmitNodeParts reads the model from the view and does nothing without it, so this has to
    // come first.
    view.CurrentModel = model;
    SubmitNodeParts(GetModelRoot(model), view, context, level);
}

uint32_t GetViewRootMode(const CRenderView& view)
{
    auto* root = AsEngineRoot(view.Root);
    return root ? root->Mode : ROOT_MODE_NORMAL;
}

uint32_t ViewDepth(float z)
{
    const float d = std::fabs(z);
    // 4294967040 is the largest float below 2 to the power 32; converting anything greater would
    // be undefined. Writing the test negated also catches NaN, which then gives 0. Ordinary values
    // lose sign and fraction: -5.5 gives 5.
    if (!(d < 4294967040.0f))
        return d > 0.0f ? 4294967040u : 0u;
    return uint32_t(d);
}

// Tests the sphere against the six sides of the view in clip space. The depth z is set whatever
// the result, so a caller may read it for a sphere out of view.
bool IsSphereInView(const CRenderView& view, const float centre[3], float radius, float& z)
{
    const float point[4] = {centre[0], centre[1], centre[2], 1.0f};
    float c[4];
    TransformVec4(c, view.ViewProjection.m, point);
    const float w = std::fabs(c[3]);
    z = c[2];
    // With w 10 and radius 3, a centre at x 12 passes because 12 - 3 is 9, while one at x 14 fails
    // because 11 exceeds 10.
    return c[2] + radius >= view.Camera.NearPlane && -w <= c[0] + radius && c[0] - radius <= w &&
           -w <= c[1] + radius && c[1] - radius <= w && c[2] - radius <= view.Camera.FarPlane;
}

bool IsModelInView(const CRenderView& view, SModel* model, float radiusFactor, float& z)
{
    const float* m = GetNodeWorldMatrix(model, GetModelRoot(model));
    // Here z is left as the caller set it.
    if (!m)
        return false;
    // Estimates the scale from where the matrix takes the direction (1, 1, 1). For a rotation with
    // an even scale s, the largest component lies between s and about 1.73 s, so turning a model
    // never makes its sphere too small.
    const float scale = std::fmax(std::fabs(m[0] + m[4] + m[8]),
                                  std::fmax(std::fabs(m[1] + m[5] + m[9]), std::fabs(m[2] + m[6] + m[10])));
    return IsSphereInView(view, &m[12], model->Radius * scale * view.SizeScale * radiusFactor, z);
}

namespace
{
void FileWorldModel(CRenderView& view, SModel* model, uint32_t mask, uintptr_t context)
{
    // The view test reads the root's world matrix, so a stale root has to be updated first.
    if (!RootUpToDate(model))
        UpdateRootTransforms(model);
    float z = 0.0f;
    if (IsModelInView(view, model, 1.0f, z))
    {
        SSkinRecord* skin = GetModelSkin(model);
        if (skin && (skin->Flags & SKIN_LINKED))
        {
            const SModelSide* side = GetModelSide(model);
            const uint32_t count = skin->Flags & SKIN_LINKED_COUNT_MASK;
            // The count comes from flag bits and is capped at the four linked models used here.
            // They are updated before the mask is tested, so this happens even when the model
            // itself is then refused.
            for (uint32_t i = 0; i < count && i < 4; ++i)
                if (SModel* linked = side->LinkedModels[i]; linked && !RootUpToDate(linked))
                    UpdateRootTransforms(linked);
        }
        if (PassesDrawMask(mask, model))
        {
            // Must come before SubmitModel, which picks the detail level from it.
            view.CurrentDepth = ViewDepth(z);
            SubmitModel(view, model, context);
        }
    }
    if (!RootUpToDate(model))
        UpdateRootTransforms(model);
}
// A background model stands just inside the far plane: its root's scale
// (the diagonal of the matrix a node already carries) is far x 0.99.
void ScaleBackgroundModel(SModel* model, float scale)
{
    SModelNode* root = GetModelRoot(model);
    if (!root)
        return;
    // The same array has two layouts: a full matrix, whose diagonal is set, or separate values
    // with the scale at NODE_SCALE. A far plane of 1000 gives a scale of 990.
    if (root->Flags & NODE_WORLD_MATRIX)
        root->Transform[0] = root->Transform[5] = root->Transform[10] = scale;
    else
        root->Transform[NODE_SCALE] = root->Transform[NODE_SCALE + 1] = root->Transform[NODE_SCALE + 2] =
            scale;
}

// The paths that scene data feed: background models of loaded scenes, then
// the visibility cell holding the camera or, without one, the scenes' cells.
void SubmitSceneData(CRenderView& view, CWorld& world, uint32_t mask, uint32_t mode, uintptr_t context)
{
    for (SModel* model : world.SpecialModels)
    {
        const SScene* scene = model ? FindSceneOfModel(model, &world) : nullptr;
        if (!scene || !scene->Loaded)
            continue;
        ScaleBackgroundModel(model, view.Camera.FarPlane * BACKGROUND_SCALE);
        if (PassesDrawMask(mask, model))
            SubmitModel(view, model, context);
    }
    // Placed after the background models, so they are filed even in a mode that shows no world
    // models.
    if (mode & ROOT_MODE_NO_WORLD_MODELS)
        return;
    const bool haveMaps = world.VisibilityMaps[0] || world.VisibilityMaps[1];
    // If the visibility cell is submitted, the scenes' cells are not walked and their frame
    // counters stand still. If it fails, the walk below takes over.
    if ((mode & ROOT_MODE_USE_VISIBILITY) && haveMaps && SubmitVisibilityCell(view, world, mask, mode))
        return;
    for (SScene* scene = world.SceneList; scene; scene = scene->Next)
        if (scene->Loaded)
        {
            ++scene->Frame;
            SubmitSceneCells(view, *scene, mask);
        }
}
} // namespace

void BuildViewDrawLists(SEngineRoot& root, CRenderView& view, uint32_t mask)
{
    // Leaves before the queues are emptied, so on a lost device they keep their former contents.
    if (view.Renderer && view.Renderer->IsDeviceLost())
        return;
    const uint32_t mode = root.Mode;
    if (view.Renderer)
        view.Renderer->UpdateVideos();
    // The view tests and depths below use the matrices and planes of the camera, so it is updated
    // before any model is looked at.
    UpdateViewCamera(view);
    view.OpaqueQueue.Count = view.AlphaSortQueue.Count = view.BlendQueue.Count = 0;
    view.NodeFlaggedQueue.Count = view.PlaneSortQueue.Count = view.ScreenEffectQueue.Count = 0;
    view.ShadowCasterList.Count = view.SpecialShaderList.Count = 0;
    view.PostListA.Count = view.PostListB.Count = 0;
    view.CurrentDepth = 0;
    // A completely faded view ends here with empty queues, and the effects at the end do not run
    // either.
    if (view.Camera.FadeActive && view.Camera.FadeAmount == 1.0f && !view.Camera.DrawWhenFaded)
        return;
    CWorld* world = view.World;
    if (!world)
        return;
    const auto context = reinterpret_cast<uintptr_t>(world->Library);
    SubmitSceneData(view, *world, mask, mode, context);
    if (!(mode & ROOT_MODE_NO_WORLD_MODELS))
        for (SModelLibrary* library : world->Libraries)
        {
            if (!library || library->Hidden)
                continue;
            const CHandlePool& pool = library->Pool;
            // Slots can have gaps, so live items are counted as they are found: with three items
            // in slots 0, 4 and 9 the loop ends after slot 9 instead of running to the capacity.
            for (uint32_t slot = 0, seen = 0; seen < pool.GetCount() && slot < pool.GetCapacity(); ++slot)
            {
                auto* model = pool.ItemAs<SModel>(slot);
                if (!model)
                    continue;
                ++seen;
                // Hidden models still count as seen, which is why the counter is raised before
                // this test.
                if ((model->Word0 & MODEL_WORD0_HIDDEN) || GetModelKind(model) == MODEL_KIND_SPECIAL)
                    continue;
                FileWorldModel(view, model, mask, context);
            }
        }
    if (IViewListEffects* effects = world->ViewEffects)
    {
        effects->DrawGridCells(*world, view);
        effects->BuildCrowdQuads(*world, view);
        effects->EnsureStripEffects(*world);
    }
}

void ClearDrawStateMemory(CRenderView& view)
{
    // Null and -1 mean that nothing is remembered. Use this after resetting the device state, when
    // the remembered matrix and material no longer describe it.
    view.LastWorldMatrix = nullptr;
    view.LastMaterial = -1;
}

void DrawQueuedItem(CRenderView& view, const SDrawItem& item)
{
    // Set first because a drawer can fall back on the view's current model when the item names
    // none.
    view.CurrentModel = item.Model;
    if (item.Node && GetNodeType(item.Node) == NODE_TYPE_GRID_LAYER)
    {
        if (IViewListEffects* effects = view.World ? view.World->ViewEffects : nullptr)
            effects->DrawLayerCell(view, item);
    }
    else
        DrawPart(view, item);
}

void SortDrawQueue(CRenderView& view, SDrawItem* items, uint32_t count)
{
    // The scratch space belongs to the view and is shared by all its sorts, so one view's queues
    // must be sorted one after another.
    SortDrawItems(items, count, view.SortScratch);
}

// The alpha-sorted pass: four walks, each setting the cull mode and the
// part's alpha test before drawing; the parts keep the last walk's words.
constexpr uint32_t PART_ALPHA_TEST = 0x100;
constexpr uint32_t PART_ALPHA_FUNC_SHIFT = 9, PART_ALPHA_REF_SHIFT = 12;
// The test switch is bit 8, the function bits 9 to 11 and the reference bits 12 to 19. All are
// cleared together with the depth-write bit, so nothing of the previous walk remains.
constexpr uint32_t PART_ALPHA_FIELDS = 0x100 | (0x7u << 9) | (0xFFu << 12) | PART_DEPTH_WRITE;

void DrawAlphaSortedWalks(CRenderView& view)
{
    struct SWalk
    {
        uint32_t Cull;
        bool Test;
        uint32_t Function;
        bool DepthWrite;
    };
    // Apart from the depth-write bit, these rows give the words 0xFA300, 0xFA900, 0xFA900 and
    // 0xFA800 with the reference 0xFA.
    static constexpr SWalk WALKS[4] = {{0x8000000, true, 1, true},
                                       {0, true, 4, false},
                                       {0x4000000, true, 4, false},
                                       {0x8000000, false, 4, true}};
    // Each walk covers the whole queue before the next starts, so depth written by the first walk
    // is in place for every part of the later ones.
    for (const SWalk& walk : WALKS)
    {
        if (view.Renderer)
            view.Renderer->SetCullMode(walk.Cull);
        for (uint32_t i = 0; i < view.AlphaSortQueue.Count; ++i)
        {
            const SDrawItem& item = view.AlphaSortQueue.Items[i];
            // This changes the mesh part itself, not a copy. FilePart reads the depth-write bit
            // from the same word, so it will find the last walk's setting when the lists are next
            // built.
            if (SMeshPart* part = item.Part)
                part->Word0 = (part->Word0 & ~PART_ALPHA_FIELDS) | (walk.Test ? PART_ALPHA_TEST : 0) |
                              walk.Function << PART_ALPHA_FUNC_SHIFT | 0xFAu << PART_ALPHA_REF_SHIFT |
                              (walk.DepthWrite ? PART_DEPTH_WRITE : 0);
            DrawPart(view, item);
        }
    }
}

void DrawViewPostList(CRenderView& view)
{
    // The list holds pointers to items stored elsewhere, so those items must not be moved or
    // overwritten before this runs.
    for (uint32_t i = 0; i < view.PostListA.Count; ++i)
        DrawQueuedItem(view, *view.PostListA.Items[i]);
}

// Draws one of two groups. With which false it draws the ground kinds and then the flagged nodes;
// with true it draws the object kinds and then the blended, alpha-sorted and plane-sorted parts.
void DrawSortedQueue(CRenderView& view, bool which)
{
    // The numbers in these sets are model kinds. The set sizes are written out at each InKindSet
    // call and have to be changed along with the lists.
    static constexpr uint32_t GROUND[] = {9, 10, 7, 14, 21};
    static constexpr uint32_t OBJECTS[] = {12, 8, 11, 1, 15, 16, 17, 13, 2};
    static constexpr uint32_t SHOWN_BELOW[] = {5};
    static constexpr uint32_t SHOWN_AFTER[] = {7, 21};
    static constexpr uint32_t NOT_BLENDED[] = {0, 18};
    CRender* render = view.Renderer;
    if (render)
    {
        render->ResetDrawState(0);
        const float rect[4] = {view.Camera.ViewportX, view.Camera.ViewportY, view.Camera.ViewportWidth,
                               view.Camera.ViewportHeight};
        render->SetViewport(rect, 1.0f);
    }
    // Goes with the reset above; without it the view would still remember a matrix and material
    // from before.
    ClearDrawStateMemory(view);
    IQueuedPartDrawer* drawer = GetQueuedPartDrawer();
    for (uint32_t i = 0; i < view.OpaqueQueue.Count; ++i)
    {
        const SDrawItem& item = view.OpaqueQueue.Items[i];
        // Opaque items are taken in the order they were filed. Kinds in neither set, such as 5 and
        // 18, are passed over here in both calls.
        if (drawer && item.Model &&
            (which ? InKindSet(item.Model, OBJECTS, 9) : InKindSet(item.Model, GROUND, 5)))
            drawer->DrawModelNow(view, item.Model, (item.Key & DRAW_KEY_FAR_LOD) != 0);
    }
    if (!which)
    {
        // Sorted once for both walks below: kind 5 is drawn first, then kinds 7 and 21, and other
        // kinds in this queue are skipped.
        SortQueue(view, view.NodeFlaggedQueue);
        for (uint32_t i = 0; i < view.NodeFlaggedQueue.Count; ++i)
            if (const SDrawItem& item = view.NodeFlaggedQueue.Items[i];
                item.Model && InKindSet(item.Model, SHOWN_BELOW, 1))
                DrawPart(view, item);
        ClearDrawStateMemory(view);
        for (uint32_t i = 0; i < view.NodeFlaggedQueue.Count; ++i)
            if (const SDrawItem& item = view.NodeFlaggedQueue.Items[i];
                item.Model && InKindSet(item.Model, SHOWN_AFTER, 2))
                DrawPart(view, item);
        return;
    }
    SortQueue(view, view.BlendQueue);
    for (uint32_t i = 0; i < view.BlendQueue.Count; ++i)
    {
        const SDrawItem& item = view.BlendQueue.Items[i];
        if (!item.Model || InKindSet(item.Model, NOT_BLENDED, 2))
            continue;
        if (render)
        {
            // Set again before each part, so a filter changed while drawing one part does not
            // carry over to the next.
            render->SetSamplerFilter(POINT_FILTER_WORD, 0, false);
            render->SetSamplerFilter(POINT_FILTER_WORD, 1, false);
        }
        DrawPart(view, item);
    }
    // The order matters because these parts blend over what is already there: blend queue first,
    // then the alpha walks, then the plane-sorted parts.
    SortQueue(view, view.AlphaSortQueue);
    DrawAlphaSortedWalks(view);
    SortQueue(view, view.PlaneSortQueue);
    for (uint32_t i = 0; i < view.PlaneSortQueue.Count; ++i)
        DrawPart(view, view.PlaneSortQueue.Items[i]);
}

} // namespace VELMOR
