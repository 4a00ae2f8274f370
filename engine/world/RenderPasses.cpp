/*
 * Draws one view's queues to the screen in a fixed order of passes. RenderViewPasses has
 * DrawShadowProcess fill and blur the shadow buffer when post-processing is on, then draws opaque
 * items, node-flagged models, a depth-only walk, post-opaque layers, glow, blended and
 * alpha-sorted items. SOpaqueState carries the once-per-frame steps between the opaque passes; the
 * view holds the queues, post lists and remembered draw state. Post lists point into the queues,
 * so a queue must keep its order once items are collected from it. DrawShadowCasters is a separate
 * entry that walks the queues through the part drawer.
 */
#include "engine/kernel/HashName.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLayerCell.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "platform/gfx/Device.h"

#include <cmath>

namespace VELMOR
{
namespace
{

// With this bit RenderViewPasses returns right after the shadow step, before BeginScene, so no
// scene is drawn.
constexpr uint32_t ROOT_MODE_SHADOW_ONLY = 0x200;
// Items of exactly this pass are held back from the opaque and blend walks and drawn from
// PostListB near the end of the frame.
constexpr uint32_t PASS_POST_B = 200;
// The test against this is strictly greater: a blend item of pass 210 is drawn in its turn, one of
// 211 goes to PostListA.
constexpr uint32_t PASS_POST_A_ABOVE = 210;
// A part with this code is left out of DrawOpaque, drawn with colour writes off after the
// node-flagged models, then drawn again in DrawPostOpaque with colour on.
constexpr uint32_t PASS_CODE_DEPTH_TWICE = 8;
// A faded view that is drawn anyway gets 256 times the normal grid-cell budget until the frame
// ends.
constexpr uint32_t GRID_BUDGET_FADED = 0x8000000;
constexpr uint32_t GRID_BUDGET_NORMAL = 0x80000;
// The blend pass draws a kind-3 layer's outline opaque and as a bridge layer.
constexpr uint16_t ITEM_LAYER_SHADOW_OUTLINE = LAYER_ITEM_OPAQUE_OUTLINE | LAYER_ITEM_AS_BRIDGE;
// The threshold shadow layers ("Threshold_Shadow_s1") drop into the shadow buffer.
constexpr uint32_t LAYER_SHADER_THRESHOLD_SHADOW = 26;
constexpr uint16_t ITEM_GLOW = 0x400;
constexpr uint32_t COLOUR_WRITE_ALL = 0xF0000000;

// Null when the view has no world, so callers test the result before using it.
IViewListEffects* Effects(const CRenderView& view)
{
    return view.World ? view.World->ViewEffects : nullptr;
}

bool IsGridItem(const SDrawItem& item)
{
    return item.Node && GetNodeType(item.Node) == NODE_TYPE_GRID_LAYER;
}

uint32_t ItemPass(const SDrawItem& item)
{
    return item.Key & DRAW_KEY_PASS_MASK;
}

// An item without a part gives 0, which is not PASS_CODE_DEPTH_TWICE, so it takes the ordinary
// path through the passes.
uint32_t PassCode(const SDrawItem& item)
{
    return item.Part ? (item.Part->Word2 & 0xFF) : 0;
}

// An item without a model gives 0, which matches none of the kinds the passes pick out (5, 7, 18
// and 21).
uint32_t ItemKind(const SDrawItem& item)
{
    return item.Model ? GetModelKind(item.Model) : 0;
}

bool NodeNamed(const SDrawItem& item, uint32_t hash)
{
    return item.Node && item.Node->NameHash == hash;
}

// Both outputs are cleared first, so an item without a model side, or a view without effects,
// reads as a non-bridge layer of kind 0.
void LayerHeader(const CRenderView& view, const SDrawItem& item, uint32_t& flags, uint8_t& kind)
{
    flags = 0;
    kind = 0;
    IViewListEffects* effects = Effects(view);
    SModelSide* side = item.Model ? GetModelSide(item.Model) : nullptr;
    if (effects && side)
        effects->GetGridLayerHeader(side->GridLayer, flags, kind);
}

// The passes draw items they tag for the drawers; the queue keeps its
// items const, so the tag goes on a copy.
void DrawTagged(CRenderView& view, const SDrawItem& item, uint16_t flags)
{
    // The given flags replace the item's own; a caller that wants to keep them passes item.Flags
    // combined with its tag.
    SDrawItem tagged = item;
    tagged.Flags = flags;
    DrawQueuedItem(view, tagged);
}

// Stores the item's address, not a copy, so its queue must not be sorted or refilled before the
// list is drawn. Once the list is full, further items are dropped silently.
void Append(SDrawPostList& list, const SDrawItem& item)
{
    if (list.Count < DRAW_POST_LIST_CAPACITY)
        list.Items[list.Count++] = &item;
}

// Row vector times matrix, then divided by w.
void TransformPoint(const SMatrix44& m, const float in[4], float out[4])
{
    // The translation is in m[12] to m[14] and is added in proportion to in[3], so a w of 1
    // transforms a position.
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[j] + in[1] * m.m[4 + j] + in[2] * m.m[8 + j] + in[3] * m.m[12 + j];
}

void Project(const SMatrix44& m, const float in[4], float out[4])
{
    TransformPoint(m, in, out);
    // A point with w of 0 is left undivided to avoid dividing by zero; out[3] keeps the undivided
    // w in both cases.
    if (out[3] != 0.0f)
        for (int j = 0; j < 3; ++j)
            out[j] /= out[3];
}

void SetViewport(CRender* render, const CRenderView& view)
{
    const float rect[4] = {view.Camera.ViewportX, view.Camera.ViewportY, view.Camera.ViewportWidth,
                           view.Camera.ViewportHeight};
    render->SetViewport(rect, 1.0f);
}

void SetLightPosition(CRenderView& view, const float* l)
{
    // Places the light far back along its direction: a direction of (0, -1, 0) gives a height of
    // 500. The fourth component is scaled too.
    for (int i = 0; i < 4; ++i)
        view.LightPosition[i] = -500.0f * l[i];
}

void CommonLightSetUp(CRender* render, CRenderView& view)
{
    SSceneLight& light = render->SceneLight;
    const float* l = light.Direction;
    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1]);
    // FlatDirection is the x and y of the light scaled to length 1: (3, 4) has length 5 and
    // becomes (0.6, 0.8). A light with neither x nor y gives zeros instead of a division by zero.
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    light.FlatDirection[0] = l[0] * scale;
    light.FlatDirection[1] = l[1] * scale;
    light.FlatDirection[2] = light.FlatDirection[3] = 0.0f;
    SetLightPosition(view, l);
    render->SetLightAmbient(0, light.Ambient);
    render->SetLightColor(0, light.Color);
    render->SetLightExtra(0, light.Extra);
    render->SetViewVector(0, view.LightPosition);
    render->SetAuxMatrix(view.ViewProjectionTransposed.m);
    render->SetLightDirection(0, l);
    render->SetFogFromMaterial(view.Camera);
}

// The fade must be exactly 1.0, so a view at 0.99 is still drawn. DrawWhenFaded overrides a full
// fade.
bool IsFullyFaded(const CRenderView& view)
{
    return view.Camera.FadeActive && view.Camera.FadeAmount == 1.0f && !view.Camera.DrawWhenFaded;
}

void SetGridBudget(CRenderView& view, uint32_t bytes)
{
    if (IViewListEffects* effects = Effects(view))
        effects->SetGridCellBudget(bytes);
}

// The sun streak: the screen-space step of the light from a point ahead of
// the camera on the ground plane, into vertex constant 50.
void SetSunStreak(CRender* render, const CRenderView& view, const float* l)
{
    const float ahead[4] = {0.0f, 0.0f, 10.0f, 1.0f};
    float p1[4];
    TransformPoint(view.CameraToWorld, ahead, p1);
    // Dropping the point to y = 0 puts it on the ground, and w is set back to 1 so that it
    // projects as a position.
    p1[1] = 0.0f;
    p1[3] = 1.0f;
    const float p2[4] = {p1[0] + l[0], -l[1], p1[2] + l[2], 1.0f};
    float s1[4], s2[4];
    Project(view.ViewProjection, p1, s1);
    Project(view.ViewProjection, p2, s2);
    // The step is a third of the projected distance, with y negated. From s1 (0.1, 0.2) to s2
    // (0.4, 0.5) it becomes (0.1, -0.1).
    const float streak[4] = {(s2[0] - s1[0]) / 3.0f, -(s2[1] - s1[1]) / 3.0f, 0.0f, 50.0f};
    render->SetVertexConstants(50, streak, 1);
}

// Subtracting the camera's position from a point one unit ahead leaves its forward vector, which
// is normalised before the dot product. The light is not normalised here, so the result is a
// cosine only for a direction of length 1: looking straight along such a light gives 1, straight
// against it -1.
float ForwardDotLight(const CRenderView& view, const float* l)
{
    const float ahead[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float p[4];
    TransformPoint(view.CameraToWorld, ahead, p);
    float d[3] = {p[0] - view.CameraToWorld.m[12], p[1] - view.CameraToWorld.m[13],
                  p[2] - view.CameraToWorld.m[14]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length <= 0.0f)
        return 0.0f;
    return (d[0] * l[0] + d[1] * l[1] + d[2] * l[2]) / length;
}

void BlurPasses(CRender* render, plat::gfx::Texture* source, plat::gfx::Texture* target)
{
    render->BlurTexture(source, target, render->GetHighQualityEffects() ? 8 : 5);
    // The blur leaves other targets bound, so drawing is pointed back at the scene before
    // returning.
    render->SetSceneTarget(0, 0);
}

// Model kind 5 drawn again into the stencil only, with its part switched to
// the second-pass form for that one draw.
void DrawSecondPass(CRenderView& view, bool noModels)
{
    CRender* render = view.Renderer;
    view.Camera.SecondPass = 1;
    render->SetColorWriteMask(0x70000000);
    for (uint32_t i = 0; i < view.NodeFlaggedQueue.Count; ++i)
    {
        const SDrawItem& item = view.NodeFlaggedQueue.Items[i];
        if (ItemKind(item) != 5 || !item.Part)
            continue;
        SMeshPart* part = item.Part;
        // Sets the top byte to 8 and turns on bits 21 and 23: 0x01000005 becomes 0x08A00005. The
        // part itself is changed, not a copy, so the draw has to fall between this line and the
        // one that undoes it.
        part->Word0 = (part->Word0 & 0x00FFFFFF) | 0xA00000 | 8u << 24;
        if (!noModels)
            DrawQueuedItem(view, item);
        // Nothing was saved, so this writes a fixed form: top byte 1, bits 21 and 23 clear.
        // 0x08A00005 becomes 0x01000005. It runs even when noModels skips the draw.
        part->Word0 = (part->Word0 & 0x005FFFFF) | 1u << 24;
    }
    render->SetColorWriteMask(COLOUR_WRITE_ALL);
    view.Camera.SecondPass = 0;
}

void DrawNodeFlagged(CRenderView& view, bool noModels)
{
    SDrawQueue<DRAW_NODE_FLAGGED_CAPACITY>& queue = view.NodeFlaggedQueue;
    if (queue.Count == 0)
        return;
    // After one sort the queue is walked three times, picking by kind: 5 first, then 7 and 21,
    // then the rest once the second pass of kind 5 is done. Each group keeps the sorted order
    // within itself.
    SortDrawQueue(view, queue.Items, queue.Count);
    ClearDrawStateMemory(view);
    for (uint32_t i = 0; i < queue.Count; ++i)
        if (ItemKind(queue.Items[i]) == 5)
            DrawQueuedItem(view, queue.Items[i]);
    ClearDrawStateMemory(view);
    for (uint32_t i = 0; i < queue.Count; ++i)
        if (ItemKind(queue.Items[i]) == 7 || ItemKind(queue.Items[i]) == 21)
            DrawQueuedItem(view, queue.Items[i]);
    DrawSecondPass(view, noModels);
    // The second pass changed the write mask and the parts' words, so the remembered state is
    // dropped before the remaining kinds are drawn.
    ClearDrawStateMemory(view);
    for (uint32_t i = 0; i < queue.Count; ++i)
    {
        const uint32_t kind = ItemKind(queue.Items[i]);
        if (kind != 5 && kind != 7 && kind != 21)
            DrawQueuedItem(view, queue.Items[i]);
    }
}

// Lives for one RenderViewPasses call and is shared by DrawOpaque and DrawPostOpaque. The first
// two fields are settings; the others are latches that let a step run once although many items
// could trigger it.
struct SOpaqueState
{
    bool NoModels = false;
    bool PostProcess = false;
    bool ShadowLayerDone = false;
    bool BackBufferCopied = false;
    bool StripsDrawn = false;
    bool CrowdDrawn = false;
    bool ShadowOverDone = false;
};

void DrawStripsOnce(CRenderView& view, SOpaqueState& s)
{
    if (s.StripsDrawn)
        return;
    s.StripsDrawn = true;
    if (IViewListEffects* effects = Effects(view))
        effects->DrawStripEffects(view);
}

// The ground's grid-layer cell, then once the ground shadows, the copy of
// the scene, the skid marks under the bridge layer and the strips.
void DrawOpaqueLayerItem(CRenderView& view, const SDrawItem& item, SOpaqueState& s)
{
    CRender* render = view.Renderer;
    uint32_t flags;
    uint8_t kind;
    LayerHeader(view, item, flags, kind);
    uint16_t itemFlags = item.Flags;
    if (flags & GRID_FLAGS_BRIDGE)
    {
        itemFlags |= LAYER_ITEM_FIRST_PASS_MODE;
        // The strips have to be drawn before the bridge layer so that the bridge covers them.
        // Without a bridge they are drawn at the end of this method, after the first layer.
        DrawStripsOnce(view, s);
    }
    DrawTagged(view, item, itemFlags);
    view.LastWorldMatrix = nullptr;
    // The overlay needs ground beneath it, so it waits for the first grid layer. The identity
    // matrix and plain view-projection are set because it is not placed by a part's world matrix.
    if (!s.ShadowLayerDone)
    {
        static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        render->SetSecondaryMatrix(IDENTITY);
        render->SetViewProjection(view.ViewProjectionTransposed.m);
        CRenderEvent e(render, "DrawShadowLayer");
        render->DrawOverlays(1, 0, 0.0f, 0.0f);
        s.ShadowLayerDone = true;
    }
    // The copy is taken once and only with post-processing on. It comes after the shadow layer, so
    // it holds the shadowed ground, and before the skid marks, so it does not hold those.
    if (!s.BackBufferCopied && s.PostProcess)
    {
        s.BackBufferCopied = true;
        {
            CRenderEvent e(render, "CopyBackBuffer");
            static const float FULL_UV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            render->DrawTextureToTarget(render->GetBackBufferCopyTexture(), render->GetSceneTexture(),
                                        FULL_UV, 1.0f);
            render->SetSceneTarget(0, 0);
            render->ResetDrawState(0);
        }
        CRenderEvent e(render, "DrawSkids underthebridge");
        if (!s.NoModels)
            if (IViewListEffects* effects = Effects(view))
                effects->DrawSkidMarks(view, true);
        // The matrices were replaced above; forgetting the last world matrix makes the next part
        // send its own.
        view.LastWorldMatrix = nullptr;
    }
    DrawStripsOnce(view, s);
}

// The crowd (unless it is drawn late), once, over the shadowed ground.
void DrawCrowdOnce(CRenderView& view, SOpaqueState& s, IViewListEffects* effects)
{
    // Returning before the latch is set leaves the crowd pending until the ground shadows exist.
    // Once they do, the latch is set even for a late crowd, which RenderViewPasses draws after the
    // alpha-sorted items.
    if (s.CrowdDrawn || !s.ShadowLayerDone)
        return;
    s.CrowdDrawn = true;
    if (effects && !effects->IsCrowdLate())
    {
        CRenderEvent crowd(view.Renderer, "DrawCrowd");
        effects->DrawCrowdBuffer(view, false);
    }
    view.LastWorldMatrix = nullptr;
}

void DrawOpaque(CRenderView& view, SOpaqueState& s, uint32_t wetOver)
{
    CRenderEvent e(view.Renderer, "DrawOpaque");
    SDrawQueue<DRAW_OPAQUE_CAPACITY>& queue = view.OpaqueQueue;
    SortDrawQueue(view, queue.Items, queue.Count);
    IViewListEffects* effects = Effects(view);
    for (uint32_t i = 0; i < queue.Count; ++i)
    {
        const SDrawItem& item = queue.Items[i];
        const uint32_t pass = ItemPass(item);
        // These items belong to later steps: PASS_POST_B is collected into PostListB, and
        // WetReflectionOver is drawn by DrawPostOpaque.
        if (pass == PASS_POST_B || NodeNamed(item, wetOver))
            continue;
        // The crowd goes in before the first item of pass 2 or higher that follows a ground layer.
        // If no grid layer is queued, ShadowLayerDone stays false and the crowd is not drawn here
        // at all.
        if (pass >= 2)
            DrawCrowdOnce(view, s, effects);
        if (IsGridItem(item))
            DrawOpaqueLayerItem(view, item, s);
        else if (PassCode(item) != PASS_CODE_DEPTH_TWICE)
            DrawQueuedItem(view, item);
    }
    // A view of ground alone (no model in sight) still shows its crowd.
    DrawCrowdOnce(view, s, effects);
}

void DrawPostOpaque(CRenderView& view, SOpaqueState& s, uint32_t wet)
{
    CRender* render = view.Renderer;
    CRenderEvent e(render, "NPostDrawCacheOpaque");
    IViewListEffects* effects = Effects(view);
    // Walks the queue again in the order DrawOpaque sorted it, so DrawOpaque has to run first.
    for (uint32_t i = 0; i < view.OpaqueQueue.Count; ++i)
    {
        const SDrawItem& item = view.OpaqueQueue.Items[i];
        if (ItemPass(item) == PASS_POST_B || NodeNamed(item, wet))
            continue;
        if (!IsGridItem(item))
        {
            static const uint32_t wetOver = HashName("WetReflectionOver");
            if (PassCode(item) == PASS_CODE_DEPTH_TWICE || NodeNamed(item, wetOver))
                DrawQueuedItem(view, item);
            continue;
        }
        uint32_t flags;
        uint8_t kind;
        LayerHeader(view, item, flags, kind);
        // The value shifted by 18 separates bridge from ground: 0x80 gives 0x203A020 and 0x81
        // gives 0x207A020. After the draw the same value is set again without bit 0x20.
        const uint32_t v = (flags & GRID_FLAGS_BRIDGE) ? 0x80 : 0x81;
        render->SetStencilState(v << 18 | 0x3A020);
        DrawTagged(view, item, item.Flags | LAYER_ITEM_SECOND_PASS);
        render->SetStencilState(v << 18 | 0x3A000);
        // The second overlay is drawn once, right after the first bridge layer, so that it lies
        // over the bridge; the first one was drawn on the ground in DrawOpaque.
        if ((flags & GRID_FLAGS_BRIDGE) && !s.ShadowOverDone)
        {
            s.ShadowOverDone = true;
            {
                CRenderEvent marker(render, "Draw shadow over");
            }
            render->SetStencilState(0x2068020);
            render->DrawOverlays(2, 0, 0.0f, 0.0f);
            render->SetStencilState(0x206A000);
        }
        CRenderEvent skids(render, "DrawSkids overthebridge");
        if (!s.NoModels && effects)
            effects->DrawSkidMarks(view, false);
    }
}

void DrawGlowItems(CRenderView& view, bool under)
{
    CRender* render = view.Renderer;
    for (uint32_t i = 0; i < view.SpecialShaderList.Count; ++i)
    {
        const SDrawItem& item = view.SpecialShaderList.Items[i];
        // The two glow passes split the list between them: the under pass takes the parts coded
        // PASS_CODE_DEPTH_TWICE, the over pass takes all others, so no item glows twice.
        if ((PassCode(item) == PASS_CODE_DEPTH_TWICE) != under)
            continue;
        // Plain means the top byte of the part's Word0 is 0. An item without a part is not plain
        // and gets blend op 1.
        const bool plain = item.Part && (item.Part->Word0 >> 24) == 0;
        if (under && plain)
            render->SetDepthBias(0);
        render->SetBlendOp(plain ? 5 : 1);
        DrawTagged(view, item, item.Flags | ITEM_GLOW);
    }
}

void BeginGlow(CRenderView& view, bool under)
{
    CRender* render = view.Renderer;
    render->SetGlowTarget(under);
    SetViewport(render, view);
    render->SetDepthBias(10);
    render->SetDepthBias(0);
    render->ResetDrawState(0);
    render->SetNoiseConstants(view.Position);
    render->ResetDrawState(0);
}

void DrawPostBlend(CRenderView& view)
{
    CRender* render = view.Renderer;
    CRenderEvent e(render, "NPostDrawCacheBlend");
    for (uint32_t i = 0; i < view.BlendQueue.Count; ++i)
    {
        const SDrawItem& item = view.BlendQueue.Items[i];
        const uint32_t pass = ItemPass(item);
        // Pass numbers up to 210, other than 200, fall through and are drawn now; the two post
        // lists take the rest, in the order the queue was sorted.
        if (pass > PASS_POST_A_ABOVE)
        {
            Append(view.PostListA, item);
            continue;
        }
        if (pass == PASS_POST_B)
        {
            Append(view.PostListB, item);
            continue;
        }
        render->SetSamplerFilter(ItemKind(item) == 18 ? 1 : 0, 0, false);
        render->SetSamplerFilter(1, 1, false);
        if (!IsGridItem(item))
        {
            DrawQueuedItem(view, item);
            continue;
        }
        uint32_t flags;
        uint8_t kind;
        LayerHeader(view, item, flags, kind);
        render->SetStencilState(0x203A020);
        // Each grid layer is drawn twice. This mask clears bits 12 and 15 of the item's flags
        // before the first-pass tag is added; a non-bridge layer of kind 3 also gets the outline
        // tags.
        uint16_t itemFlags = (item.Flags & 0x6FFF) | LAYER_ITEM_FIRST_PASS_MODE;
        if (!(flags & GRID_FLAGS_BRIDGE) && kind == 3)
            itemFlags |= ITEM_LAYER_SHADOW_OUTLINE;
        DrawTagged(view, item, itemFlags);
        // Clears bits 12 and 13 and adds the second-pass tag. Outline tags outside those bits
        // carry over from the first draw.
        itemFlags = (itemFlags & 0xCFFF) | LAYER_ITEM_SECOND_PASS;
        DrawTagged(view, item, itemFlags);
        render->SetStencilState(0x203A000);
    }
}

void DrawTestPixelsAndPhantoms(CRenderView& view)
{
    CRender* render = view.Renderer;
    bool drawn = false;
    {
        CRenderEvent e(render, "Draw Test pixels");
        for (uint32_t i = 0; i < view.ShadowCasterList.Count; ++i)
        {
            const SDrawItem& item = view.ShadowCasterList.Items[i];
            if (IsGridItem(item) || !(item.Flags & DRAW_ITEM_SHADOW_FLAG))
                continue;
            render->SetStencilState(PassCode(item) == PASS_CODE_DEPTH_TWICE ? 0x2042020 : 0x2002020);
            // Clears bits 8, 9 and 15 and then sets bit 8, so flags of 0x0300 become 0x0100 for
            // this draw.
            DrawTagged(view, item, (item.Flags & 0x7CFF) | 0x100);
            drawn = true;
        }
    }
    // The phantom walk builds on what the test pixels left behind, so with none drawn it is
    // skipped and the stencil state is not touched.
    if (!drawn)
        return;
    render->SetStencilState(0x1FE7020);
    render->SetColorWriteMask(COLOUR_WRITE_ALL);
    {
        CRenderEvent e(render, "Phantom");
        for (uint32_t i = 0; i < view.ShadowCasterList.Count; ++i)
        {
            const SDrawItem& item = view.ShadowCasterList.Items[i];
            // Picks models with bit 0x8000 in Word0. The flags lose bits 8, 9 and 15 and gain bits
            // 5 and 6, so 0x0300 becomes 0x0060.
            if (!IsGridItem(item) && item.Model && (item.Model->Word0 & 0x8000))
                DrawTagged(view, item, (item.Flags & 0x7C9F) | 0x60);
        }
    }
    render->SetStencilState(0x1FE7000);
}

bool ParticlesWanted(const CRenderView& view)
{
    // A non-zero top byte in the camera's flags turns particles off for the view.
    return view.World && ((view.Camera.Flags >> 24) & 0xFF) == 0;
}

} // namespace

void DrawShadowProcess(SEngineRoot& root, CRenderView& view)
{
    CRender* render = view.Renderer;
    if (!render || render->IsDeviceLost() || IsFullyFaded(view) || root.RenderStage == RENDER_STAGE_LOADING)
        return;
    const bool content = view.ShadowCasterList.Count != 0 || view.BlendQueue.Count != 0;
    // ShadowActivity remembers whether the last run had content. When the last caster leaves, the
    // pass runs once more with nothing queued, so the old shadows do not stay in the buffer; the
    // frame after that returns here.
    if (view.ShadowActivity == 0 && !content)
        return;
    view.ShadowActivity = content ? 1 : 0;
    CRenderEvent e(render, "DrawShadowProcess");
    render->SetShadowBufferTarget(true);
    render->SetNoiseConstants(view.Position);
    render->ResetDrawState(0);
    CommonLightSetUp(render, view);
    ClearDrawStateMemory(view);
    float height[4] = {1.0f / 30.0f, 15.0f, 0.0f, 0.8f};
    {
        CRenderEvent objects(render, "DrawObjectsShadow");
        for (uint32_t i = 0; i < view.ShadowCasterList.Count; ++i)
        {
            const SDrawItem& item = view.ShadowCasterList.Items[i];
            if (IsGridItem(item))
                continue;
            const float y = item.Node ? item.Node->Transform[13] : 0.0f;
            // Heights strictly between 2 and 10 are passed on and others count as 0: a node at 5
            // sends 5, one at 2 or at 12 sends 0.
            height[2] = (y > 2.0f && y < 10.0f) ? y : 0.0f;
            render->SetVertexConstants(44, height, 1);
            DrawQueuedItem(view, item);
        }
        // Put back to 0 so the crowd and layers that follow do not inherit the last caster's
        // height.
        height[2] = 0.0f;
        render->SetVertexConstants(44, height, 1);
    }
    IViewListEffects* effects = Effects(view);
    {
        CRenderEvent crowd(render, "DrawCrowdShadow");
        if (effects)
            effects->DrawCrowdBuffer(view, true);
    }
    {
        CRenderEvent layers(render, "DrawLayerShadow");
        for (uint32_t i = 0; i < view.BlendQueue.Count; ++i)
        {
            const SDrawItem& item = view.BlendQueue.Items[i];
            if (!IsGridItem(item))
                continue;
            uint32_t flags;
            uint8_t kind;
            LayerHeader(view, item, flags, kind);
            // Compares the shader field in place, with the shader number shifted up to where the
            // field sits in the flags.
            if ((flags & GRID_FLAGS_SHADER_MASK) == LAYER_SHADER_THRESHOLD_SHADOW << GRID_FLAGS_SHADER_SHIFT)
                DrawTagged(view, item, item.Flags | DRAW_ITEM_SHADOW_COPY);
        }
    }
    CRenderEvent blur(render, "Blurring Shadows");
    BlurPasses(render, render->GetShadowBufferTexture(), render->GetBlurredShadowTexture());
}

void RenderViewPasses(SEngineRoot& root, CRenderView& view)
{
    CRender* render = view.Renderer;
    if (!render || render->IsDeviceLost())
        return;
    CRenderEvent e(render, "Render");
    SOpaqueState s;
    s.NoModels = (root.Mode & ROOT_MODE_NO_WORLD_MODELS) != 0;
    s.PostProcess = render->IsPostProcessEnabled();
    if (s.PostProcess)
    {
        CRenderEvent pre(render, "Preprocess");
        // Runs before BeginScene because it binds the shadow buffer as its target, and the ground
        // shadows drawn later depend on its result.
        DrawShadowProcess(root, view);
    }
    if (root.Mode & ROOT_MODE_SHADOW_ONLY)
        return;
    const float* l = render->SceneLight.Direction;
    render->BeginScene();
    render->SetNoiseConstants(view.Position);
    render->ResetDrawState(0);
    SetSunStreak(render, view, l);
    CommonLightSetUp(render, view);
    for (int i = 0; i < 4; ++i)
        view.LightDirection[i] = l[i];
    render->SetStencilState(0x3B000);
    SetViewport(render, view);
    ClearDrawStateMemory(view);
    render->SetAuxFloat(ForwardDotLight(view, l));
    render->ApplyAmbientColor();
    // BeginScene and the light set-up have already run, so a faded or loading view still starts
    // its scene but draws no items. DrawWhenFaded is not cleared on this way out and holds for the
    // next frame.
    if (IsFullyFaded(view) || root.RenderStage == RENDER_STAGE_LOADING)
        return;
    const bool faded = view.Camera.DrawWhenFaded != 0;
    if (faded)
        SetGridBudget(view, GRID_BUDGET_FADED);
    static const uint32_t wet = HashName("WetReflection");
    static const uint32_t wetOver = HashName("WetReflectionOver");
    DrawOpaque(view, s, wetOver);
    IViewListEffects* effects = Effects(view);
    {
        CRenderEvent particles(render, "DrawParticlesPreScene");
        if (ParticlesWanted(view))
            UpdateParticles(GetParticleManager(view.World), &view, true, false);
    }
    // Sorted before DrawPostBlend puts addresses of its items into the post lists; sorting after
    // that would make them point at other items.
    SortDrawQueue(view, view.BlendQueue.Items, view.BlendQueue.Count);
    if (!s.NoModels)
        render->PreSceneHook();
    DrawNodeFlagged(view, s.NoModels);
    // With colour writes off, the depth-twice parts lay down depth here, and DrawPostOpaque later
    // draws their colour. The same walk collects the PASS_POST_B items for the end of the frame.
    render->SetColorWriteMask(0);
    for (uint32_t i = 0; i < view.OpaqueQueue.Count; ++i)
    {
        const SDrawItem& item = view.OpaqueQueue.Items[i];
        if (ItemPass(item) == PASS_POST_B)
            Append(view.PostListB, item);
        else if (!IsGridItem(item) && PassCode(item) == PASS_CODE_DEPTH_TWICE)
            DrawQueuedItem(view, item);
    }
    render->SetColorWriteMask(COLOUR_WRITE_ALL);
    // Glow emitters the pre-scene pass collected count as glow items too:
    // counting only the special-shader list ran the pass in the first frame
    // alone, so with no glowing model in view their glow never showed.
    const bool glowParticles = ParticlesWanted(view) && GetParticleManager(view.World)->GlowCount != 0;
    const bool glowItems = view.SpecialShaderList.Count != 0 || glowParticles;
    // GlowActivity keeps the pass running for one frame after the last glow. With items it is set
    // to 1; the next frame without any still runs and sets it to 0; the one after skips it, so an
    // old glow does not linger.
    const bool glowNeeded = view.GlowActivity != 0 || glowItems;
    render->ResetDrawState(0);
    render->SetNoiseConstants(view.Position);
    render->ResetDrawState(0);
    // The light and fog constants are sent again, since the shaders of the passes above may have
    // put their own values in those slots.
    SetLightPosition(view, l);
    render->SetViewVector(0, view.LightPosition);
    render->SetLightAmbient(0, render->SceneLight.Ambient);
    render->SetLightColor(0, render->SceneLight.Color);
    render->SetLightDirection(0, l);
    render->SetFogFromMaterial(view.Camera);
    render->SetAuxMatrix(view.ViewProjectionTransposed.m);
    SetViewport(render, view);
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    render->SetSecondaryMatrix(IDENTITY);
    render->SetViewProjection(view.ViewProjectionTransposed.m);
    // That replaced the last part's world x view-projection: a part whose
    // world matrix the view still remembered would skip sending its own and
    // be drawn at the world's origin.
    ClearDrawStateMemory(view);
    render->DrawOverlays(5, 1, 0.0f, 0.0f);
    DrawPostOpaque(view, s, wet);
    if (s.PostProcess && glowNeeded)
    {
        view.GlowActivity = glowItems ? 1 : 0;
        {
            CRenderEvent glow(render, "DrawGlowUnder");
            BeginGlow(view, true);
            DrawGlowItems(view, true);
        }
        {
            CRenderEvent particles(render, "Particles glow");
            if (view.World)
                UpdateParticles(GetParticleManager(view.World), &view, false, true);
        }
        render->SetBlendOp(1);
        render->SetSceneTarget(0, 0);
    }
    DrawPostBlend(view);
    DrawTestPixelsAndPhantoms(view);
    SortDrawQueue(view, view.AlphaSortQueue.Items, view.AlphaSortQueue.Count);
    DrawAlphaSortedWalks(view);
    // The other half of DrawCrowdOnce: a late crowd was passed over there and is drawn here, on
    // top of the blended and alpha-sorted items.
    if (effects && effects->IsCrowdLate())
    {
        CRenderEvent crowd(render, "DrawCrowd");
        effects->DrawCrowdBuffer(view, false);
    }
    {
        CRenderEvent particles(render, "DrawParticlePost");
        if (ParticlesWanted(view))
            UpdateParticles(GetParticleManager(view.World), &view, false, false);
    }
    if (view.PlaneSortQueue.Count)
    {
        render->ClearBackBuffer(0, false, true);
        SortDrawQueue(view, view.PlaneSortQueue.Items, view.PlaneSortQueue.Count);
        for (uint32_t i = 0; i < view.PlaneSortQueue.Count; ++i)
            DrawQueuedItem(view, view.PlaneSortQueue.Items[i]);
    }
    render->DrawOverlays(3, 0, 0.0f, 0.0f);
    // Opaque items come first, as they were collected before the blend items. The pointers still
    // hold because neither queue has been sorted since.
    for (uint32_t i = 0; i < view.PostListB.Count; ++i)
        DrawQueuedItem(view, *view.PostListB.Items[i]);
    // The over pass uses the decision made before the under pass, not the updated GlowActivity, so
    // both run in the same frames. The blur comes last, when both have written the glow texture.
    if (s.PostProcess && glowNeeded)
    {
        {
            CRenderEvent glow(render, "DrawGlowOver");
            BeginGlow(view, false);
            render->SetStencilState(0x280020);
            DrawGlowItems(view, false);
            render->SetStencilState(0x203A000);
            render->SetBlendOp(1);
            render->SetSceneTarget(0, 0);
        }
        CRenderEvent blur(render, "BlurringBuffer");
        BlurPasses(render, render->GetGlowTexture(), render->GetGlowBlurTexture());
    }
    // Trimmed once the passes have finished with the grid cells.
    root.TrimGridCellCache(0);
    if (faded)
    {
        SetGridBudget(view, GRID_BUDGET_NORMAL);
        // The override lasts for one drawn frame; a view that is still faded has to have it set
        // again.
        view.Camera.DrawWhenFaded = 0;
    }
}

void DrawShadowCasters(CRenderView& view, uint32_t flags)
{
    CRender* render = view.Renderer;
    IQueuedPartDrawer* drawer = GetQueuedPartDrawer();
    if (!render)
        return;
    const float* l = render->SceneLight.Direction;
    render->SetNoiseConstants(view.Position);
    ClearDrawStateMemory(view);
    render->SetLightDirection(0, l);
    SetLightPosition(view, l);
    render->SetViewVector(0, view.LightPosition);
    render->SetLightAmbient(0, render->SceneLight.Ambient);
    render->SetLightColor(0, render->SceneLight.Color);
    render->SetAuxMatrix(view.ViewProjectionTransposed.m);
    // CurrentModel is set even for a hidden model, which is then skipped. CurrentContext is set
    // only in the walks that ask for it, so the opaque walk runs with whatever context the view
    // already had.
    auto walk = [&](const SDrawItem& item, bool setContext)
    {
        view.CurrentModel = item.Model;
        if (setContext)
            view.CurrentContext = item.Context;
        if (drawer && item.Model && !(item.Model->Word0 & MODEL_WORD0_HIDDEN))
            drawer->DrawShadowCasterNode(GetModelRoot(item.Model), view, flags);
    };
    // The ShadowCaster mark covers the opaque walk alone; the extra walks below run with it
    // cleared.
    view.Camera.ShadowCaster = 1;
    for (uint32_t i = 0; i < view.OpaqueQueue.Count; ++i)
        walk(view.OpaqueQueue.Items[i], false);
    view.Camera.ShadowCaster = 0;
    // Bit 0x80 adds the node-flagged models of kind 5 and the blended models of kind 18 to the
    // opaque ones.
    if (flags & 0x80)
    {
        render->SetDepthState(6);
        for (uint32_t i = 0; i < view.NodeFlaggedQueue.Count; ++i)
            if (ItemKind(view.NodeFlaggedQueue.Items[i]) == 5)
                walk(view.NodeFlaggedQueue.Items[i], true);
        for (uint32_t i = 0; i < view.BlendQueue.Count; ++i)
        {
            if (ItemKind(view.BlendQueue.Items[i]) != 18)
                continue;
            render->SetSamplerFilter(1, 0, false);
            render->SetSamplerFilter(1, 1, false);
            walk(view.BlendQueue.Items[i], true);
        }
    }
    // Cleared so that later draws do not take the last walked model or context for their own.
    view.CurrentModel = nullptr;
    view.CurrentContext = 0;
}

} // namespace VELMOR
