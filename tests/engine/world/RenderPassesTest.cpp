/*
 * Draws whole frames on the null device from queues filled by hand and compares the calls that
 * come out, in order. The fixture installs a fake part drawer that notes each draw twice: in its
 * own list, with the part's first word, and in the device's log, where the fake layer effects and
 * the renderer's state changes also end up. That shared log is what lets a test check the order of
 * draws against stages and states. Taking lines empties the log, so each comparison covers only
 * the frames drawn since the previous one.
 */
#include "StageFakes.h"
#include "WorldFixture.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VELMOR;
using Lines = std::vector<std::string>;

namespace
{

// What the passes hand to the part drawer: the item's texture (its name
// here), its flags and the part's first word at the time of the draw.
// Each draw also goes into the device's log ("draw <texture> f<flags>"), so
// it shows among the stages' calls; a caster walk as "caster <root name
// hash> sc<shadow-caster flag> ctx<context>".
struct PassLog final : IQueuedPartDrawer
{
    // One entry for each DrawModelPart, such as "5 f0 w256": texture, flags and first word, all in
    // decimal.
    std::vector<std::string> Calls;
    // Has to be set before the first draw, since the drawing methods use it unchecked; the
    // fixture's SetUp does so.
    plat::gfx::NullCallLog* Device = nullptr;
    // Whether each draw found the view's last world matrix forgotten; each
    // draw then leaves one, as the part drawer does.
    std::vector<bool> MatrixForgotten;
    // Only its address is used, as a world matrix pointer that isn't null.
    SMatrix44 Matrix{};
    void DrawModelPart(CRenderView& view, const SDrawItem& item) override
    {
        // Noted before the pointer is set on the next line. The other way round, each draw would
        // find its own matrix and the answer would be false every time.
        MatrixForgotten.push_back(view.LastWorldMatrix == nullptr);
        view.LastWorldMatrix = &Matrix;
        Calls.push_back(std::to_string(item.Texture) + " f" + std::to_string(item.Flags) + " w" +
                        std::to_string(item.Part ? item.Part->Word0 : 0));
        Device->Add("draw %u f%u", item.Texture, item.Flags);
    }
    void DrawModelNow(CRenderView&, SModel*, bool) override {}
    void DrawShadowCasterNode(SModelNode* node, CRenderView& view, uint32_t flags) override
    {
        // A null node is logged with hash 0. The view's caster flag and context are read at the
        // moment of the call, so the log shows what the walk had set for this node.
        Device->Add("caster %u sc%u ctx%u f%u", node ? node->NameHash : 0, view.Camera.ShadowCaster,
                    unsigned(view.CurrentContext), flags);
    }
};

// The ground's and the bridge's grid layers, the skid marks, the strips and
// the crowd, recorded into the device's log.
struct LayerEffects final : IViewListEffects
{
    plat::gfx::NullCallLog* Device = nullptr;
    // Handed out by GetGridLayerHeader for each layer; it stays 0 unless a test changes it.
    uint32_t HeaderFlags = 0;
    bool GetGridLayerFiling(const void*, uint8_t& pass) override
    {
        pass = 1;
        return false;
    }
    void DrawGridCells(CWorld&, CRenderView&) override {}
    void DrawLayerCell(CRenderView&, const SDrawItem& item) override { Device->Add("layer f%u", item.Flags); }
    void BuildCrowdQuads(CWorld&, CRenderView&) override {}
    void EnsureStripEffects(CWorld&) override {}
    void GetGridLayerHeader(const void*, uint32_t& flags, uint8_t& kind) override
    {
        flags = HeaderFlags;
        kind = 0;
    }
    void DrawCrowdBuffer(CRenderView&, bool shadow) override { Device->Add("crowd %d", shadow ? 1 : 0); }
    void DrawSkidMarks(CRenderView&, bool under) override
    {
        Device->Add("skids %s", under ? "under" : "over");
    }
    void DrawStripEffects(CRenderView&) override { Device->Add("strips"); }
};

struct RenderPasses : WorldFixture
{
    CRenderView* View = nullptr;
    PassLog Log;
    SMeshPart Parts[4] = {};

    // The base fixture comes first because it provides Root; the view then needs the display. The
    // log is emptied last, so that no test sees the calls made during the set-up.
    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        View = Root->Renderer->CreateView(nullptr, 0);
        UpdateViewCamera(*View);
        Log.Device = DeviceLog();
        SetQueuedPartDrawer(&Log);
        DeviceLog()->Take();
    }
    // The drawer is a member of this fixture, so the renderer has to let go of it before the
    // fixture is destroyed. The models are freed while the world of the base fixture still stands.
    void TearDown() override
    {
        SetQueuedPartDrawer(nullptr);
        for (SModel* m : Owned)
            FreeModelBlock(m);
        WorldFixture::TearDown();
    }
    // Both casts are unchecked: they hold only while the fixture's renderer is a CRenderPC running
    // on the null graphics system.
    plat::gfx::NullCallLog* DeviceLog()
    {
        auto* render = static_cast<CRenderPC*>(Root->Renderer);
        return static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log.get();
    }
    // The device's lines since the last call that start with one of the prefixes.
    Lines Take(const Lines& prefixes)
    {
        // Lines that match no prefix are lost too, as the log has been emptied by then.
        Lines out;
        for (const std::string& line : DeviceLog()->Take())
            for (const std::string& p : prefixes)
                if (line.compare(0, p.size(), p) == 0)
                {
                    out.push_back(line);
                    // Keeps a line that matches two prefixes from being returned twice.
                    break;
                }
        return out;
    }
    // Drawing a frame leaves the queues filled, so a test that wants a new frame has to empty
    // them. Only the counts are reset; the old items stay in the arrays and are overwritten by the
    // next ones.
    void ClearQueues()
    {
        for (uint32_t* count :
             {&View->OpaqueQueue.Count, &View->BlendQueue.Count, &View->AlphaSortQueue.Count,
              &View->NodeFlaggedQueue.Count, &View->ShadowCasterList.Count, &View->SpecialShaderList.Count,
              &View->PlaneSortQueue.Count, &View->PostListA.Count, &View->PostListB.Count})
            *count = 0;
    }
    // A one-part model of that kind whose root node carries the name hash.
    SModel* Model(uint32_t kind, uint32_t name)
    {
        // The kind is ORed in, which gives the right value only if the new model's kind bits are
        // still 0. TearDown frees the model through Owned.
        SModel* m = MakeMeshModel({}, name);
        m->Flags |= kind << MODEL_KIND_SHIFT;
        Owned.push_back(m);
        return m;
    }
    std::vector<SModel*> Owned;
    // Appends an item with no node and no model, using the texture number as its name in the log.
    // Nothing checks the capacity, so the caller must stay below N items.
    template <uint32_t N> void Queue(SDrawQueue<N>& queue, uint16_t name, uint32_t pass, SMeshPart* part)
    {
        queue.Items[queue.Count++] = SDrawItem{pass, name, 0, part, nullptr, nullptr, 0};
    }
};

TEST_F(RenderPasses, PassCodeEightIsDrawnDepthOnlyThenWithColourAndOthersOnce)
{
    // The part with code 8 comes after the other one although it was queued first and with the
    // lower pass number.
    Parts[0].Word2 = 8;
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    Queue(View->OpaqueQueue, 2, 4, &Parts[1]);
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"2 f0 w0", "1 f0 w0", "1 f0 w0"}));
}

TEST_F(RenderPasses, RenderModeBitNineStopsAfterTheShadowPass)
{
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    // 0x200 is bit 9. The second run needs no new item: the first left the queue as it was, and
    // the part is drawn once the bit is cleared.
    Root->Mode |= 0x200;
    Root->RenderView(*View);
    EXPECT_TRUE(Log.Calls.empty());
    Root->Mode &= ~0x200u;
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls.size(), 1u);
}

TEST_F(RenderPasses, AnAlphaSortedPartKeepsTheLastWalksWordAfterFourDraws)
{
    Parts[0].Word0 = 0x7u << 9; // stale alpha function bits
    Queue(View->AlphaSortQueue, 5, 60, &Parts[0]);
    Root->RenderView(*View);
    ASSERT_EQ(Log.Calls.size(), 4u);
    // The four draws write their alpha bits into the part itself. The first leaves 0x2FA300, with
    // function 1 and bit 0x100; the last leaves 0x2FA800, with function 4 and without that bit.
    // The stale function 7 is replaced, not merged.
    EXPECT_EQ(Parts[0].Word0, 0x200000u | 4u << 9 | 0xFAu << 12);
    EXPECT_EQ(Log.Calls[0], "5 f0 w" + std::to_string(0x100 | 1 << 9 | 0xFA << 12 | 0x200000));
}

TEST_F(RenderPasses, PostListsTakeHighPassesAndPass200IsDrawnLast)
{
    Queue(View->BlendQueue, 1, 211, &Parts[0]);
    Queue(View->BlendQueue, 2, 200, &Parts[1]);
    Queue(View->BlendQueue, 3, 60, &Parts[2]);
    Queue(View->OpaqueQueue, 4, 200, &Parts[3]);
    Root->RenderView(*View);
    // Pass 60 comes first, then both items of pass 200, the opaque one before the blended one.
    // Pass 211 isn't drawn here and goes to the first post list.
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"3 f0 w0", "4 f0 w0", "2 f0 w0"}));
    ASSERT_EQ(View->PostListA.Count, 1u);
    // The list holds pointers to items, not copies, so it is read here while the queues are
    // unchanged.
    EXPECT_EQ(View->PostListA.Items[0]->Texture, 1);
}

TEST_F(RenderPasses, TheSameQueuesGiveTheSameCallsEveryRun)
{
    Parts[0].Word2 = 8;
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run)
    {
        // Without this reset the second run would draw the items of the first again, and the post
        // lists would keep their old entries.
        View->OpaqueQueue.Count = View->BlendQueue.Count = 0;
        View->PostListA.Count = View->PostListB.Count = 0;
        Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
        Queue(View->BlendQueue, 2, 60, &Parts[1]);
        Queue(View->OpaqueQueue, 3, 2, &Parts[2]);
        Log.Calls.clear();
        Root->RenderView(*View);
        if (run == 0)
            first = Log.Calls;
    }
    EXPECT_EQ(Log.Calls, first);
    // Two draws for the part with code 8 and one for each of the other two.
    EXPECT_EQ(first.size(), 4u);
}

// The second set-up sends the bare view-projection: the next part must send
// its own matrices again, even with the last part's world matrix.
TEST_F(RenderPasses, ThePartsAfterTheSecondSetUpSendTheirMatricesAgain)
{
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    Queue(View->BlendQueue, 2, 60, &Parts[1]);
    Log.MatrixForgotten.clear();
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls.size(), 2u);
    // The fake drawer leaves a matrix behind after the first draw, so the second true can only
    // come from the renderer clearing the pointer between the opaque and the blended part.
    EXPECT_EQ(Log.MatrixForgotten, (std::vector<bool>{true, true}));
}

TEST_F(RenderPasses, TheGlowPassesRunOnceMoreAfterTheLastSpecialPartLeaves)
{
    FakeStages stages(Root->Renderer);
    View->ShadowActivity = 0; // no shadow process either way
    Parts[0].Word2 = 8;       // drawn under the blended parts
    // Draws one frame with or without two special parts and returns only the glow calls and the
    // draws. Emptying the queues first keeps the parts of an earlier frame out.
    auto frame = [&](bool special)
    {
        ClearQueues();
        if (special)
        {
            Queue(View->SpecialShaderList, 7, 60, &Parts[0]);
            Queue(View->SpecialShaderList, 8, 60, &Parts[1]);
        }
        Root->RenderView(*View);
        return Take({"hook SetGlowTarget", "hook BlurTexture", "draw"});
    };
    // The part with code 8 is drawn between the two target calls and the other one after the
    // second; the blur follows both. Flag 1024 marks both draws.
    EXPECT_EQ(frame(true), (Lines{"hook SetGlowTarget 1", "draw 7 f1024", "hook SetGlowTarget 0",
                                  "draw 8 f1024", "hook BlurTexture 5"}));
    // The activity is 1 after a frame with special parts. The first empty frame still runs the
    // passes, without draws, and lowers it to 0; the next empty frame does nothing.
    EXPECT_EQ(View->GlowActivity, 1);
    EXPECT_EQ(frame(false), (Lines{"hook SetGlowTarget 1", "hook SetGlowTarget 0", "hook BlurTexture 5"}));
    EXPECT_EQ(View->GlowActivity, 0);
    EXPECT_EQ(frame(false), Lines{});
    stages.HighQuality = true;
    // High quality changes the last blur call from 5 to 8.
    EXPECT_EQ(frame(true).back(), "hook BlurTexture 8");
    // Without post-processing there is no glow buffer to fill.
    stages.PostProcess = false;
    // Even the activity left at 1 by the previous frame doesn't start the passes.
    EXPECT_EQ(frame(true), Lines{});
}

TEST_F(RenderPasses, TheShadowProcessRunsOnceMoreAfterTheLastCasterAndBlendItemLeave)
{
    FakeStages stages(Root->Renderer);
    // Both processes blur, so the glow has to be off for the blur lines below to belong to the
    // shadow process alone.
    View->GlowActivity = 0;
    SModelNode node{};
    node.Flags = NODE_TYPE_MESH;
    node.Transform[13] = 5.0f; // a caster's height between 2 and 10 goes to the shader
    enum Content
    {
        NONE,
        CASTER,
        BLEND
    };
    auto frame = [&](Content content)
    {
        ClearQueues();
        // Written out instead of using Queue, because a caster needs its node: the height is read
        // from there.
        if (content == CASTER)
            View->ShadowCasterList.Items[View->ShadowCasterList.Count++] =
                SDrawItem{3, 9, 0, &Parts[0], &node, nullptr, 0};
        if (content == BLEND)
            Queue(View->BlendQueue, 6, 60, &Parts[1]);
        Root->RenderView(*View);
        return Take(
            {"hook SetShadowBufferTarget", "hook BlurTexture", "draw", "SetVertexShaderConstantF 44"});
    };
    // The third number of constant 44 carries the height. It is 5 for the caster's draw and goes
    // back to 0 before the blur, so that nothing later uses the old height.
    EXPECT_EQ(
        frame(CASTER),
        (Lines{"hook SetShadowBufferTarget", "SetVertexShaderConstantF 44 1 [0.0333333 15 5 0.8]",
               "draw 9 f0", "SetVertexShaderConstantF 44 1 [0.0333333 15 0 0.8]", "hook BlurTexture 5"}));
    EXPECT_EQ(View->ShadowActivity, 1);
    // One more run without a caster: the target is set and blurred again, only the height of 0 is
    // sent, and the activity falls to 0.
    EXPECT_EQ(frame(NONE),
              (Lines{"hook SetShadowBufferTarget", "SetVertexShaderConstantF 44 1 [0.0333333 15 0 0.8]",
                     "hook BlurTexture 5"}));
    EXPECT_EQ(View->ShadowActivity, 0);
    EXPECT_EQ(frame(NONE), Lines{});
    // A blend item alone starts it again.
    EXPECT_EQ(frame(BLEND),
              (Lines{"hook SetShadowBufferTarget", "SetVertexShaderConstantF 44 1 [0.0333333 15 0 0.8]",
                     "hook BlurTexture 5", "draw 6 f0"}));
    // The blended part's own draw comes after the blur, when the shadow process of the frame is
    // over.
    EXPECT_EQ(View->ShadowActivity, 1);
}

TEST_F(RenderPasses, OnlyAGridLayerItemBringsTheGroundShadowsTheCopyTheSkidMarksAndTheStrips)
{
    FakeStages stages(Root->Renderer);
    LayerEffects effects;
    effects.Device = DeviceLog();
    World->ViewEffects = &effects;
    // With both activities at 0, neither process runs on from an earlier frame.
    View->ShadowActivity = View->GlowActivity = 0;
    SModelNode layer{};
    layer.Flags = NODE_TYPE_GRID_LAYER;
    SModel* ground = Model(0, 1);
    const Lines wanted{
        "BeginEvent DrawShadowLayer", "BeginEvent DrawShadowQuad", "hook DrawTextureToTarget", "skids", "strips",
        "layer", "crowd", "draw"};
    Queue(View->OpaqueQueue, 2, 3, &Parts[0]);
    Root->RenderView(*View);
    EXPECT_EQ(Take(wanted), (Lines{"draw 2 f0", "BeginEvent DrawShadowQuad"})); // the late overlay, always
    ClearQueues();
    Queue(View->OpaqueQueue, 2, 3, &Parts[0]);
    // A layer item has a node and a model but no part, so it shows up as "layer" and not as
    // "draw".
    View->OpaqueQueue.Items[View->OpaqueQueue.Count++] = SDrawItem{1, 1, 0, nullptr, &layer, ground, 0};
    Root->RenderView(*View);
    // The layer is drawn twice: with flags 0 before the shadows and the strips, and with 2048
    // after the ordinary part. The skid marks follow the same split, "under" before that part and
    // "over" after the second layer.
    EXPECT_EQ(Take(wanted),
              (Lines{"layer f0", "BeginEvent DrawShadowLayer", "BeginEvent DrawShadowQuad",
                     "hook DrawTextureToTarget", "skids under", "strips", "crowd 0", "draw 2 f0", "layer f2048",
                     "skids over", "BeginEvent DrawShadowQuad"}));
    // Without post-processing there is no scene to copy, no shadow quad, nor skid marks under the bridge.
    stages.PostProcess = false;
    // The queues are still filled from the previous frame, so only the stage setting differs
    // between the two results.
    Root->RenderView(*View);
    EXPECT_EQ(Take(wanted), (Lines{"layer f0", "BeginEvent DrawShadowLayer", "strips", "crowd 0", "draw 2 f0",
                                   "layer f2048", "skids over"}));
    // The effects object is local and is destroyed before TearDown runs, so the world must not
    // keep its address.
    World->ViewEffects = nullptr;
}

// True when the lines hold the expected ones in that order, others between them.
bool InOrder(const Lines& lines, const Lines& expected)
{
    // Counts the expected lines met so far and moves on only at a match. For a, b the lines a, x,
    // b pass, while b, a stop at 1. A line expected twice must also be present twice.
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && line == expected[at])
            ++at;
    return at == expected.size();
}

TEST_F(RenderPasses, StencilColourWriteAndCullValuesReachTheDeviceAroundTheirDraws)
{
    // The order of the states without the composite's own passes between them.
    Root->Renderer->SetPostProcessEnabled(false);
    Parts[0].Word2 = 8; // depth pre-pass, then with colour
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    Queue(View->AlphaSortQueue, 2, 60, &Parts[1]);
    // Needs a model of kind 5, as the kind is what brings the second draw with alpha writes off.
    View->NodeFlaggedQueue.Items[View->NodeFlaggedQueue.Count++] =
        SDrawItem{3, 3, 0, &Parts[2], nullptr, Model(5, 1), 0};
    View->ShadowCasterList.Items[View->ShadowCasterList.Count++] =
        SDrawItem{3, 4, DRAW_ITEM_SHADOW_FLAG, &Parts[3], nullptr, nullptr, 0};
    Root->RenderView(*View);
    // The prefix "SetRenderState Stencil" takes in the enable, pass, function and reference states
    // together.
    const Lines lines = Take(
        {"SetRenderState CullMode", "SetRenderState ColorWriteEnable", "SetRenderState Stencil", "draw"});
    const Lines expected{
        "SetRenderState StencilPass IncrSat", // the frame's 0x3B000
                                              // Kind 5 again into the depth and stencil only, without alpha.
        "draw 3 f0", "SetRenderState ColorWriteEnable 0x7", "draw 3 f0",
        "SetRenderState ColorWriteEnable 0xF",
        // The depth pre-pass writes no colour.
        "SetRenderState ColorWriteEnable 0x0", "draw 1 f0", "SetRenderState ColorWriteEnable 0xF",
        "draw 1 f0",
        // Test pixels: 0x2002020, then the phantoms' 0x1FE7020 and 0x1FE7000.
        "SetRenderState StencilEnable 1", "SetRenderState StencilPass Replace",
        "SetRenderState StencilFunc Greater", "SetRenderState StencilRef 128", "draw 4 f384",
        "SetRenderState StencilPass Decr", "SetRenderState StencilFunc Less", "SetRenderState StencilRef 127",
        "SetRenderState StencilEnable 0",
        // The alpha-sorted walks: none, clockwise, counter-clockwise, none.
        "SetRenderState CullMode None", "draw 2 f0", "SetRenderState CullMode CW", "draw 2 f0",
        "SetRenderState CullMode CCW", "draw 2 f0", "SetRenderState CullMode None", "draw 2 f0"};
    // InOrder answers only yes or no, so the failure message shows all the lines taken.
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    EXPECT_TRUE(InOrder(lines, expected)) << all;
}

TEST_F(RenderPasses, ShadowCastersWalkTheQueuedModelsFromTheirRoots)
{
    // The second number becomes the root's name hash, so "caster 11" in the log means this car.
    SModel* car = Model(0, 11);
    SModel* hidden = Model(0, 12);
    hidden->Word0 |= MODEL_WORD0_HIDDEN;
    SModel *kind5 = Model(5, 13), *kind7 = Model(7, 14), *kind18 = Model(18, 15), *plain = Model(0, 16);
    // Each item points at its model's root and carries a context of its own, which shows in the
    // log whether the walk used the item's context or the view's.
    auto add = [](auto& queue, SModel* model, uintptr_t context)
    { queue.Items[queue.Count++] = SDrawItem{3, 0, 0, nullptr, GetModelRoot(model), model, context}; };
    add(View->OpaqueQueue, car, 1);
    add(View->OpaqueQueue, car, 1); // walked once per queued part
    add(View->OpaqueQueue, hidden, 1);
    add(View->NodeFlaggedQueue, kind5, 5);
    add(View->NodeFlaggedQueue, kind7, 7);
    add(View->BlendQueue, kind18, 18);
    add(View->BlendQueue, plain, 19);
    // The second value adds bit 0x80, which also brings in the models of kind 5 and 18. The hidden
    // model, the one of kind 7 and the plain one in the blend queue appear in neither round.
    for (const uint32_t flags : {0x1u, 0x81u})
    {
        // The opaque models are walked with this 3 and not with their items' context 1, while
        // kinds 5 and 18 get their items' 5 and 18.
        View->CurrentContext = 3;
        DrawShadowCasters(*View, flags);
        Lines expected{"caster 11 sc1 ctx3 f" + std::to_string(flags),
                       "caster 11 sc1 ctx3 f" + std::to_string(flags)};
        if (flags & 0x80)
        {
            expected.push_back("caster 13 sc0 ctx5 f129");
            expected.push_back("caster 15 sc0 ctx18 f129");
        }
        EXPECT_EQ(Take({"caster"}), expected) << flags;
        // The walk leaves nothing behind: the caster flag, the current model and the context are
        // cleared, so the 3 set above isn't restored.
        EXPECT_EQ(View->Camera.ShadowCaster, 0);
        EXPECT_EQ(View->CurrentModel, nullptr);
        EXPECT_EQ(View->CurrentContext, 0u);
    }
}

} // namespace
