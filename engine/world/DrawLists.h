#pragma once
#include <cstdint>

namespace VELMOR
{

class CRenderView;
class CWorld;
struct SDrawItem;
struct SEngineRoot;
struct SModel;
struct SModelNode;

// Draw-mask bits of BuildViewDrawLists.
constexpr uint32_t DRAW_MASK_SELECTIVE = 0x1;
constexpr uint32_t DRAW_MASK_NO_LINKED_SKINS = 0x400;

// Model flags the lists read.
constexpr uint32_t MODEL_WORD0_FAR_LOD = 0x2;
constexpr uint32_t MODEL_MORPH_COUNTDOWN_SHIFT = 12;
constexpr uint32_t MODEL_MORPH_COUNTDOWN_MASK = 0x3;
constexpr uint32_t MODEL_NEVER_MASKED = 0x2000000;
constexpr uint32_t MODEL_OCCLUDER = 0x1000000; // an occluder, or stood in for by a scene's proxy
// Node flags.
constexpr uint32_t NODE_SHOW_AXES = 0x1000000;
constexpr uint32_t NODE_SKIP_CONTENT = 0x8000000;
constexpr uint32_t NODE_SKIP_CHILDREN = 0x10000000;
constexpr uint32_t NODE_FLAGGED = 0x20000000;
// Level word 0: the walk ends after this level's parts.
constexpr uint32_t LEVEL_END_WALK = 0x1000000;
// Part words.
constexpr uint32_t PART_DEPTH_WRITE = 0x200000; // first word
constexpr uint32_t PART_BLENDING = 0x800000;    // first word
constexpr uint32_t PART_PASS_SHIFT = 7, PART_PASS_MASK = 0xFF;
constexpr uint32_t PART_SHADOW_COPY_FLAG = 0x200000; // second word
constexpr uint32_t PART_ALPHA_SORTED = 0x40000000;   // second word
constexpr uint32_t PART_PLANE_SORTED = 0x80000000;   // second word
constexpr uint32_t PART_SHADER_KIND_SHIFT = 8, PART_SHADER_KIND_MASK = 0x3F;
constexpr uint32_t PART_CASTS_SHADOW = 0x4000; // third word
constexpr uint32_t PART_SCREEN_EFFECT_SHIFT = 19, PART_SCREEN_EFFECT_MASK = 0x1F;
constexpr uint32_t SCREEN_EFFECT_KIND = 24;
constexpr uint32_t BLEND_QUEUE_MIN_PASS = 50;
// Render-mode word of the engine root.
constexpr uint32_t ROOT_MODE_USE_VISIBILITY = 0x4;
constexpr uint32_t ROOT_MODE_NO_WORLD_MODELS = 0x40;
constexpr uint32_t ROOT_MODE_LARGE_SPHERES = 0x200; // scene and visibility spheres x 6
constexpr float LARGE_SPHERE_FACTOR = 6.0f;

// What the grid layers, the crowd and the strip effects add to a view's
// lists and draws. The world holds it (CWorld::ViewEffects); without one
// those steps are skipped.
class IViewListEffects
{
public:
    // A grid-layer node's header: its pass byte, and true when its items go
    // to the blend queue (kinds 1-3 without flag bit 9).
    virtual bool GetGridLayerFiling(const void* layer, uint8_t& pass) = 0;
    // Files the visible cells of every grid layer.
    virtual void DrawGridCells(CWorld& world, CRenderView& view) = 0;
    virtual void DrawLayerCell(CRenderView& view, const SDrawItem& item) = 0;
    virtual void BuildCrowdQuads(CWorld& world, CRenderView& view) = 0;
    virtual void EnsureStripEffects(CWorld& world) = 0;
    // For the passes: a grid layer's header flags and kind byte.
    virtual void GetGridLayerHeader(const void* layer, uint32_t& flags, uint8_t& kind)
    {
        (void)layer;
        flags = 0;
        kind = 0;
    }
    // The effects drawn between the passes; each makes its manager on first use.
    virtual bool IsCrowdLate() { return false; }
    virtual void DrawCrowdBuffer(CRenderView& view, bool shadow) { (void)view, (void)shadow; }
    virtual void DrawSkidMarks(CRenderView& view, bool underBridge) { (void)view, (void)underBridge; }
    virtual void DrawStripEffects(CRenderView& view) { (void)view; }
    // The grid-cell cache's per-frame decode budget.
    virtual void SetGridCellBudget(uint32_t bytes) { (void)bytes; }

protected:
    ~IViewListEffects() = default;
};

// The part drawer that queued items are handed to. Until one is connected
// nothing is drawn.
class IQueuedPartDrawer
{
public:
    virtual void DrawModelPart(CRenderView& view, const SDrawItem& item) = 0;
    // The whole model at once, at the far level of detail when farLod is set.
    virtual void DrawModelNow(CRenderView& view, SModel* model, bool farLod) = 0;
    // The shadow-caster walk from the node, into the current shadow map.
    virtual void DrawShadowCasterNode(SModelNode* node, CRenderView& view, uint32_t flags)
    {
        (void)node, (void)view, (void)flags;
    }

protected:
    ~IQueuedPartDrawer() = default;
};

// Null disconnects; the drawer must outlive its connection.
void SetQueuedPartDrawer(IQueuedPartDrawer* drawer);
IQueuedPartDrawer* GetQueuedPartDrawer();

// Refills the view's queues for this frame: camera, culling, level of
// detail, draw mask and filing.
void BuildViewDrawLists(SEngineRoot& root, CRenderView& view, uint32_t mask);
bool PassesDrawMask(uint32_t mask, const SModel* model);
// The culling test of the builds: a sphere (world centre, radius already
// widened) against the view's clip space; its clip-space depth z comes back.
bool IsSphereInView(const CRenderView& view, const float centre[3], float radius, float& z);
// The world-model walk's test: the root's world position, the model's radius
// times its matrix's largest axis scale, the view's size scale and the factor.
bool IsModelInView(const CRenderView& view, SModel* model, float radiusFactor, float& z);
// The view depth of a clip-space z: |z| truncated, kept to what 32 bits hold
// (a huge sphere passes the test far away; NaN counts as 0).
uint32_t ViewDepth(float z);
// The engine root's render-mode word as the view sees it.
uint32_t GetViewRootMode(const CRenderView& view);
// Files one model under the view's current depth.
void SubmitModel(CRenderView& view, SModel* model, uintptr_t context);
// Files the node, its children and its following siblings of the view's
// current model; an explicit stack, so a deep file cannot exhaust ours.
void SubmitNodeParts(SModelNode* node, CRenderView& view, uintptr_t context, uint32_t level);
// Post list A, in order, through the part drawer (or the grid layers).
void DrawViewPostList(CRenderView& view);
// For the reflection maps: one of the two model-kind groups.
void DrawSortedQueue(CRenderView& view, bool which);

// The view's passes for the displayed frame, its screen-space shadow pass and
// its queued models from the light into the current shadow map.
void RenderViewPasses(SEngineRoot& root, CRenderView& view);
void DrawShadowProcess(SEngineRoot& root, CRenderView& view);
void DrawShadowCasters(CRenderView& view, uint32_t flags);

// Shared by the queue walks and the passes.
void ClearDrawStateMemory(CRenderView& view);
// Sets the view's current model and hands the item to the part drawer, or a
// grid-layer item to the world's grid layers.
void DrawQueuedItem(CRenderView& view, const SDrawItem& item);
void DrawAlphaSortedWalks(CRenderView& view);
void SortDrawQueue(CRenderView& view, SDrawItem* items, uint32_t count);

} // namespace VELMOR
