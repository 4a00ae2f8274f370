/*
 * Checks how the 2D layer turns quads, lines and triples into device draws, from the letterboxed
 * canvas down to blend, clipping and view state. Each test builds a fresh HgeTestLayer, so no
 * state or draw count carries over between tests. The drawing tests open a scene, queue primitives
 * and then read the recording device's Draws list, which grows when a batch is flushed, for
 * instance by a new texture, a full batch or the end of the scene. Each record keeps the states,
 * matrices and viewport of its own draw, so early draws can still be checked after later changes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "HgeTestLayer.h"

using zvtest::HgeTestLayer;
using zvtest::MakeQuad;
using zvtest::ToPixels;

namespace
{

// Reads the value stored with this draw; the arrays on the device itself hold the latest value
// instead.
uint32_t Stage(const SHgeDrawRecord& d, HgeStageState s)
{
    return d.StageStates[size_t(s)];
}

uint32_t State(const SHgeDrawRecord& d, HgeRenderState s)
{
    return d.RenderStates[size_t(s)];
}

} // namespace

TEST(HgeScene, LetterboxWidensOrHeightensTheVirtualScreenToTheBackBuffer)
{
    struct Case
    {
        uint32_t backW, backH;
        // w and h are the canvas after widening, ox and oy the zero or negative shift that centres
        // 1280 x 720 on it, and ratio the part of the longer canvas side that the original area
        // fills.
        float w, h, ox, oy, ratio;
    };
    // One side grows until the canvas has the aspect of the back buffer. For 1680 x 1050 the
    // height becomes 1280 * 1050 / 1680 = 800, the shift -(800 - 720) / 2 = -40 and the ratio 720
    // / 800 = 0.9. For 2560 x 1080 the width 1706.67 is rounded to 1707, which gives the shift
    // -213.5.
    const Case cases[] = {
        {1920, 1080, 1280, 720, 0, 0, 1.0f},    {1280, 720, 1280, 720, 0, 0, 1.0f},
        {1680, 1050, 1280, 800, 0, -40, 0.9f},  {2560, 1080, 1707, 720, -213.5f, 0, 0.75f},
        {1024, 768, 1280, 960, 0, -120, 0.75f},
    };
    for (const Case& c : cases)
    {
        // The calculation needs just the back buffer size, which the constructor sets, so the
        // layer is not initiated here.
        HgeTestLayer layer(c.backW, c.backH, false);
        // The offsets start at 1 so that a call that left them untouched would fail the cases that
        // expect 0.
        float w = 1280, h = 720, ox = 1, oy = 1;
        const float r = layer.Hge->Gfx_ComputeLetterbox(&w, &h, &ox, &oy);
        EXPECT_FLOAT_EQ(w, c.w) << c.backW << "x" << c.backH;
        EXPECT_FLOAT_EQ(h, c.h) << c.backW << "x" << c.backH;
        EXPECT_FLOAT_EQ(ox, c.ox) << c.backW << "x" << c.backH;
        EXPECT_FLOAT_EQ(oy, c.oy) << c.backW << "x" << c.backH;
        // The ratio comes from the unrounded size: 1280 / 1706.67 is 0.75, while 1280 / 1707 would
        // miss the tolerance.
        EXPECT_NEAR(r, c.ratio, 1e-6) << c.backW << "x" << c.backH;
    }
}

TEST(HgeScene, VirtualPointsLandInsideTheMarginsOfTheCanvas)
{
    struct Case
    {
        uint32_t backW, backH;
        float vx, vy, px, py; // expected pixel of the virtual point
    };
    // The half-unit shift that centres texels on pixels moves everything up-left by half a unit.
    const Case cases[] = {
        {1280, 720, 0, 0, -0.5f, -0.5f},
        {1280, 720, 640, 360, 639.5f, 359.5f},
        {2560, 1080, 0, 0, (213 - 0.5f) * 2560.0f / 1707.0f, -0.75f},
        {2560, 1080, 1280, 720, (1280 + 213 - 0.5f) * 2560.0f / 1707.0f, 1079.25f},
        {1680, 1050, 0, 0, -0.5f * 1.3125f, (40 - 0.5f) * 1.3125f},
    };
    // At 2560 x 1080 the margin of 213.5 units is held as the whole number 213, so virtual x 0
    // lands at (213 - 0.5) * 2560 / 1707, about pixel 318.7. Down the screen there is no margin
    // and a unit is 1.5 pixels, so y 720 lands at 719.5 * 1.5 = 1079.25.
    for (const Case& c : cases)
    {
        HgeTestLayer layer(c.backW, c.backH);
        ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
        // The quad is there to get a draw recorded with its matrices; ToPixels is given the point
        // itself, so the quad's size does not matter.
        const SHgeQuad q = MakeQuad(c.vx, c.vy, 10, 10, 0, 2);
        layer.Hge->Gfx_RenderQuad(&q);
        layer.Hge->Gfx_EndScene();
        ASSERT_EQ(layer.Device.Draws.size(), 1u);
        const auto p = ToPixels(layer.Device.Draws[0], c.vx, c.vy);
        EXPECT_NEAR(p.x, c.px, 0.01) << c.backW << "x" << c.backH << " at " << c.vx;
        EXPECT_NEAR(p.y, c.py, 0.01) << c.backW << "x" << c.backH << " at " << c.vy;
    }
}

// Covers calls made before, during and after a scene; the draw list has to stay empty through all
// of them.
TEST(HgeScene, AddsOutsideASceneDoNothingAndASecondBeginFails)
{
    HgeTestLayer layer;
    const SHgeQuad q = MakeQuad(0, 0, 10, 10, 0, 2);
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_RenderLine(0, 0, 10, 10);
    int32_t room = -1;
    // Without a scene there is no vertex array to hand out, so callers must check for null before
    // they write.
    EXPECT_EQ(layer.Hge->Gfx_StartBatch(HGE_PRIM_QUADS, 0, 2, &room), nullptr);

    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    EXPECT_FALSE(layer.Hge->Gfx_BeginScene());
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Gfx_BeginScene: Scene is already being rendered");
    // Closes the scene opened by the first Gfx_BeginScene. The quad after it is dropped, and a
    // second Gfx_EndScene must not draw anything either.
    layer.Hge->Gfx_EndScene();
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_EndScene();
    EXPECT_TRUE(layer.Device.Draws.empty());
}

TEST(HgeScene, QuadsOfOneTextureAndBlendShareABatchOfAThousand)
{
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(16, 16);
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    // One quad more than a batch holds: the first 1000 go out as 4000 vertices and 2000 triangles,
    // and the last one waits for Gfx_EndScene.
    for (int i = 0; i < 1001; ++i)
    {
        // The x position numbers the quads, so the first vertex of the second draw at x 1000
        // proves that the overflowing quad was neither lost nor repeated.
        const SHgeQuad q = MakeQuad(float(i), 0, 4, 4, tex, 2);
        layer.Hge->Gfx_RenderQuad(&q);
    }
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 2u);
    EXPECT_TRUE(layer.Device.Draws[0].Indexed);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 2000u);
    EXPECT_EQ(layer.Device.Draws[0].Vertices.size(), 4000u);
    EXPECT_EQ(layer.Device.Draws[1].Primitives, 2u);
    EXPECT_FLOAT_EQ(layer.Device.Draws[1].Vertices[0].x, 1000.0f);
    EXPECT_EQ(layer.Device.Draws[1].Texture, tex);
}

TEST(HgeScene, ATextureOrBlendChangeDrawsWhatWasQueued)
{
    HgeTestLayer layer;
    const HTEXTURE a = layer.Hge->Texture_Create(16, 16);
    const HTEXTURE b = layer.Hge->Texture_Create(16, 16);
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    // The order gives three batches: the quad on a, the two on b with blend 2, then the one on b
    // with blend 0. Draw order is kept, so quads of equal state that are apart in the sequence are
    // not gathered.
    const SHgeQuad quads[] = {MakeQuad(0, 0, 4, 4, a, 2), MakeQuad(4, 0, 4, 4, b, 2),
                              MakeQuad(8, 0, 4, 4, b, 2), MakeQuad(12, 0, 4, 4, b, 0)};
    for (const SHgeQuad& q : quads)
        layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 3u);
    EXPECT_EQ(layer.Device.Draws[0].Texture, a);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 2u);
    EXPECT_EQ(layer.Device.Draws[1].Texture, b);
    EXPECT_EQ(layer.Device.Draws[1].Primitives, 4u);
    // Blend 2 carries the alpha blend bit and fades the background by the source alpha; blend 0
    // lacks it and adds onto the background.
    EXPECT_EQ(State(layer.Device.Draws[1], HgeRenderState::DestBlend), uint32_t(HgeBlendFactor::InvSrcAlpha));
    EXPECT_EQ(State(layer.Device.Draws[2], HgeRenderState::DestBlend), uint32_t(HgeBlendFactor::One));
}

// A batch holds one kind of primitive, and its limit depends on the kind: 2000 lines here against
// 1000 quads.
TEST(HgeScene, LinesAndTriplesBatchByKind)
{
    HgeTestLayer layer;
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    for (int i = 0; i < 2001; ++i)
        layer.Hge->Gfx_RenderLine(0, float(i), 10, float(i), 0xFF00FF00);
    // All corners lie at the origin, which is enough because just the kind and the count are
    // checked.
    SHgeTriple t = {};
    t.blend = 2;
    layer.Hge->Gfx_RenderTriple(&t);
    layer.Hge->Gfx_RenderTriple(&t);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 3u);
    EXPECT_EQ(layer.Device.Draws[0].Kind, HgePrimitive::LineList);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 2000u);
    EXPECT_EQ(layer.Device.Draws[0].Texture, 0u);
    EXPECT_EQ(layer.Device.Draws[0].Vertices[1].colour, 0xFF00FF00u);
    EXPECT_EQ(layer.Device.Draws[1].Primitives, 1u);
    EXPECT_EQ(layer.Device.Draws[2].Kind, HgePrimitive::TriangleList);
    EXPECT_FALSE(layer.Device.Draws[2].Indexed);
    EXPECT_EQ(layer.Device.Draws[2].Primitives, 2u);
}

// An untextured quad takes its colour from the diffuse colour alone; the
// next textured quad of the same blend word must get every state of that
// word back, including those whose bits are set.
TEST(HgeScene, ATexturedQuadAfterAnUntexturedOneGetsItsWholeBlendBack)
{
    struct Case
    {
        int32_t untexturedBlend, texturedBlend;
    };
    // The pair 3 and 3 matters most: the blend word does not change, so comparing words alone
    // would leave the diffuse-only stage states in place for the textured quad. The pairs 2, 6 and
    // 7, 3 also change bits between the two quads.
    const Case cases[] = {{3, 3}, {6, 6}, {2, 6}, {7, 3}, {2, 2}};
    for (const Case& c : cases)
    {
        HgeTestLayer layer;
        const HTEXTURE tex = layer.Hge->Texture_Create(8, 8);
        ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
        const SHgeQuad plain = MakeQuad(0, 0, 10, 10, 0, c.untexturedBlend);
        const SHgeQuad textured = MakeQuad(20, 0, 10, 10, tex, c.texturedBlend);
        layer.Hge->Gfx_RenderQuad(&plain);
        layer.Hge->Gfx_RenderQuad(&textured);
        layer.Hge->Gfx_EndScene();
        ASSERT_EQ(layer.Device.Draws.size(), 2u);
        const SHgeDrawRecord& first = layer.Device.Draws[0];
        const SHgeDrawRecord& second = layer.Device.Draws[1];
        // The declared type drops the reference that the stream operator returns, so this is a
        // copy that outlives the temporary message.
        const auto where = testing::Message() << c.untexturedBlend << " then " << c.texturedBlend;

        // With no texture to sample, both colour and alpha have to take their first argument alone
        // instead of combining it with a texture.
        EXPECT_EQ(Stage(first, HgeStageState::ColourOp), uint32_t(HgeStageOp::SelectArg1)) << where;
        EXPECT_EQ(Stage(first, HgeStageState::ColourArg1), uint32_t(HgeStageArg::Diffuse)) << where;
        EXPECT_EQ(Stage(first, HgeStageState::AlphaOp), uint32_t(HgeStageOp::SelectArg1)) << where;

        const bool add = c.texturedBlend & HGE_BLEND_COLOR_ADD;
        // Texture and diffuse are added when the add bit is set and multiplied otherwise; alpha is
        // multiplied in both cases.
        EXPECT_EQ(Stage(second, HgeStageState::ColourOp),
                  uint32_t(add ? HgeStageOp::Add : HgeStageOp::Modulate))
            << where;
        EXPECT_EQ(Stage(second, HgeStageState::ColourArg1), uint32_t(HgeStageArg::Texture)) << where;
        EXPECT_EQ(Stage(second, HgeStageState::AlphaOp), uint32_t(HgeStageOp::Modulate)) << where;
        EXPECT_EQ(Stage(second, HgeStageState::AlphaArg1), uint32_t(HgeStageArg::Texture)) << where;
        const bool alpha = c.texturedBlend & HGE_BLEND_ALPHA_BLEND;
        EXPECT_EQ(State(second, HgeRenderState::DestBlend),
                  uint32_t(alpha ? HgeBlendFactor::InvSrcAlpha : HgeBlendFactor::One))
            << where;
        EXPECT_EQ(State(second, HgeRenderState::DepthWrite),
                  (c.texturedBlend & HGE_BLEND_DEPTH_WRITE) ? 1u : 0u)
            << where;
        EXPECT_EQ(second.Texture, tex) << where;
    }
}

TEST(HgeScene, ABlendChangeTouchesOnlyTheStatesWhoseBitChanged)
{
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(8, 8);
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    // The counts are taken after Gfx_BeginScene, so that states set up by the scene start are not
    // counted against the blend change.
    const uint32_t destSets = layer.Device.RenderStateSets[size_t(HgeRenderState::DestBlend)];
    const uint32_t depthSets = layer.Device.RenderStateSets[size_t(HgeRenderState::DepthWrite)];
    // Both quads use the same texture, so the blend word alone splits the batch. Going from 2 to 3
    // changes just the add bit.
    const SHgeQuad a = MakeQuad(0, 0, 4, 4, tex, 2), b = MakeQuad(0, 0, 4, 4, tex, 3);
    layer.Hge->Gfx_RenderQuad(&a);
    layer.Hge->Gfx_RenderQuad(&b);
    layer.Hge->Gfx_EndScene();
    // Counting the calls catches a needless set to the same value, which comparing the state
    // values would miss.
    EXPECT_EQ(layer.Device.RenderStateSets[size_t(HgeRenderState::DestBlend)], destSets);
    EXPECT_EQ(layer.Device.RenderStateSets[size_t(HgeRenderState::DepthWrite)], depthSets);
    ASSERT_EQ(layer.Device.Draws.size(), 2u);
    EXPECT_EQ(Stage(layer.Device.Draws[1], HgeStageState::ColourOp), uint32_t(HgeStageOp::Add));
}

// The first half reads the states recorded with a draw; the second half reads the device directly,
// because a filter change has to reach it at once without another draw.
TEST(HgeScene, SceneStatesAreTheFixedFunctionOnesTheLayerDrawsWith)
{
    HgeTestLayer layer;
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    const SHgeQuad q = MakeQuad(0, 0, 4, 4, layer.Hge->Texture_Create(4, 4), 2);
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 1u);
    const SHgeDrawRecord& d = layer.Device.Draws[0];
    EXPECT_EQ(layer.Device.VertexFormat, HGE_VERTEX_FORMAT);
    EXPECT_EQ(State(d, HgeRenderState::CullNone), 1u);
    EXPECT_EQ(State(d, HgeRenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(State(d, HgeRenderState::SrcBlend), uint32_t(HgeBlendFactor::SrcAlpha));
    EXPECT_EQ(State(d, HgeRenderState::AlphaTestEnable), 1u);
    // Together with the greater-or-equal test, a reference of 1 lets through all pixels except
    // those with alpha 0.
    EXPECT_EQ(State(d, HgeRenderState::AlphaRef), 1u);
    EXPECT_EQ(State(d, HgeRenderState::AlphaFunc), uint32_t(HgeCompare::GreaterEqual));
    EXPECT_EQ(State(d, HgeRenderState::DepthTest), 0u);
    EXPECT_EQ(d.SamplerStates[size_t(HgeSamplerState::AddressU)], uint32_t(HgeAddress::Clamp));
    EXPECT_EQ(d.SamplerStates[size_t(HgeSamplerState::MagFilter)], uint32_t(HgeFilter::Linear));

    layer.Hge->System_SetStateBool(HGE_STATE_BILINEAR, false);
    EXPECT_EQ(layer.Device.SamplerStates[size_t(HgeSamplerState::MinFilter)], uint32_t(HgeFilter::Point));
    layer.Hge->Gfx_SetTextureFilter(true);
    EXPECT_EQ(layer.Device.SamplerStates[size_t(HgeSamplerState::MinFilter)], uint32_t(HgeFilter::Linear));
}

TEST(HgeScene, ClippingRectanglesOnALetterboxedBackBuffer)
{
    struct Case
    {
        int32_t x, y, w, h;
        // False marks an empty rectangle, for which the layer must leave the device viewport
        // alone; the four numbers after it are not compared then.
        bool setsViewport;
        int32_t vx, vy, vw, vh;
    };
    // 2560 x 1080: canvas 1707 x 720, 1.4997 pixels a unit across, 1.5 down, margin 213.5 units.
    const Case cases[] = {
        {0, 0, 100, 100, true, 320, 0, 149, 150},     {-50, 0, 100, 100, true, 320, 0, 74, 150},
        {100, 200, 50, 40, true, 469, 300, 74, 60},   {1200, 0, 100, 100, true, 2119, 0, 149, 150},
        {2000, 0, 100, 100, false, 0, 0, 2560, 1080}, {-200, 0, 100, 100, false, 0, 0, 2560, 1080},
        {0, 0, 100, 0, false, 0, 0, 2560, 1080},      {0, 0, 0, 0, true, 0, 0, 2560, 1080},
    };
    // Start and size are cut to whole pixels separately: x 100 gives 149 + 320 = 469, and width 50
    // gives 74. A rectangle from -50 to 50 keeps its part from 0 on, hence 74 pixels at 320. The
    // one from 2000 lies beyond the canvas and the one from -200 ends before 0, so both are empty.
    // Zero height is empty too, but zero width with zero height lifts the clipping.
    for (const Case& c : cases)
    {
        HgeTestLayer layer(2560, 1080);
        ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
        // Taken before any clipping, as the reference for the full-screen mapping further down.
        const SMatrix44 plain = layer.Device.Projection;
        layer.Device.Viewport[0] = -1; // to see whether a viewport is set at all
        SMatrix44 out = {};
        layer.Hge->Gfx_SetClipping(c.x, c.y, c.w, c.h, &out);
        const auto where = testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h;
        if (!c.setsViewport)
        {
            EXPECT_EQ(layer.Device.Viewport[0], -1) << where;
            // Nothing shows through an empty rectangle (the old viewport
            // stays, so a draw would land mirrored or nowhere sensible)
            // until the clipping is lifted.
            const SHgeQuad q = MakeQuad(10, 10, 10, 10, 0, 2);
            layer.Hge->Gfx_RenderQuad(&q);
            layer.Hge->Gfx_FlushBatch();
            EXPECT_TRUE(layer.Device.Draws.empty()) << where;
            // This quad is queued while the empty clip is still in force. Lifting the clip must
            // discard it and not let it slip out under the restored state.
            layer.Hge->Gfx_RenderQuad(&q);
            layer.Hge->Gfx_SetClipping();
            EXPECT_TRUE(layer.Device.Draws.empty()) << where;
            layer.Hge->Gfx_RenderQuad(&q);
            layer.Hge->Gfx_EndScene();
            EXPECT_EQ(layer.Device.Draws.size(), 1u) << where;
            // A new scene starts unclipped.
            layer.Hge->Gfx_SetClipping(c.x, c.y, c.w, c.h);
            // The empty clip was set between scenes; without a reset at the scene start this quad
            // would vanish and the total would stay at 1.
            ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
            layer.Hge->Gfx_RenderQuad(&q);
            layer.Hge->Gfx_EndScene();
            EXPECT_EQ(layer.Device.Draws.size(), 2u) << where;
            continue;
        }
        EXPECT_EQ(layer.Device.Viewport[0], c.vx) << where;
        EXPECT_EQ(layer.Device.Viewport[1], c.vy) << where;
        EXPECT_EQ(layer.Device.Viewport[2], c.vw) << where;
        EXPECT_EQ(layer.Device.Viewport[3], c.vh) << where;
        // The caller gets the very matrix that was set on the device, compared bit for bit.
        EXPECT_EQ(std::memcmp(&out, &layer.Device.Projection, sizeof out), 0) << where;
        if (c.w == 0)
        {
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(out.m[i], plain.m[i], 1e-6) << where;
        }

        // Points keep their place on the screen while the viewport shrinks.
        const SHgeQuad q = MakeQuad(float(c.x), float(c.y), 10, 10, 0, 2);
        layer.Hge->Gfx_RenderQuad(&q);
        layer.Hge->Gfx_EndScene();
        ASSERT_EQ(layer.Device.Draws.size(), 1u) << where;
        // A copy of the same draw with the full-screen projection and viewport put back, so both
        // records can map the same points.
        SHgeDrawRecord unclipped = layer.Device.Draws[0];
        unclipped.Projection = plain;
        unclipped.Viewport[0] = unclipped.Viewport[1] = 0;
        unclipped.Viewport[2] = 2560;
        unclipped.Viewport[3] = 1080;
        // A pixel of difference is allowed because the viewport is cut to whole pixels, such as
        // 149.97 to 149, while the reference mapping is not.
        for (const float px : {0.0f, 50.0f, 640.0f})
        {
            const auto a = ToPixels(layer.Device.Draws[0], px, 30.0f);
            const auto b = ToPixels(unclipped, px, 30.0f);
            EXPECT_NEAR(a.x, b.x, 1.0) << where << " point " << px;
            EXPECT_NEAR(a.y, b.y, 1.0) << where << " point " << px;
        }
    }
}

// The arguments are the pivot, the shift, the angle in radians and the two scales. The quads share
// texture and blend, so the three draws show that each new transform first flushes what was queued
// under the old one.
TEST(HgeScene, ViewTransforms)
{
    HgeTestLayer layer;
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    layer.Hge->Gfx_SetTransform(100, 100, 5, 0, 0, 2, 2);
    const SHgeQuad q = MakeQuad(110, 100, 1, 1, 0, 2);
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_SetTransform(100, 100, 0, 0, 1.5707964f, 1, 1);
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_SetTransform(7, 8, 9, 10, 1, 2, 0);
    layer.Hge->Gfx_RenderQuad(&q);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 3u);
    // Scaled by 2 about (100, 100), then moved 5 right.
    auto p = ToPixels(layer.Device.Draws[0], 110, 100);
    EXPECT_NEAR(p.x, 125 - 0.5f, 1e-3);
    EXPECT_NEAR(p.y, 100 - 0.5f, 1e-3);
    // A quarter turn about (100, 100) against the clock of the y-down screen.
    p = ToPixels(layer.Device.Draws[1], 110, 100);
    EXPECT_NEAR(p.x, 100 - 0.5f, 1e-3);
    EXPECT_NEAR(p.y, 90 - 0.5f, 1e-3);
    // vscale 0 resets the view whatever the rest says.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(layer.Device.Draws[2].View.m[i], i % 5 == 0 ? 1.0f : 0.0f);
}

// Gfx_StartBatch hands out the array and its room in primitives, the caller writes the vertices,
// and Gfx_FinishBatch states how many primitives were written.
TEST(HgeScene, CallersFillTheBatchDirectly)
{
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(4, 4);
    ASSERT_TRUE(layer.Hge->Gfx_BeginScene());
    int32_t room = 0;
    // Kind 0 is not a primitive the layer can batch, so the call is refused even inside a scene.
    EXPECT_EQ(layer.Hge->Gfx_StartBatch(0, tex, 2, &room), nullptr);
    SHgeVertex* v = layer.Hge->Gfx_StartBatch(HGE_PRIM_QUADS, tex, 2, &room);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(room, 1000);
    // Two quads of four vertices each, which the device draws as four triangles.
    for (int i = 0; i < 8; ++i)
        v[i] = {float(i), 0, 0.5f, 0xFFFFFFFF, 0, 0};
    layer.Hge->Gfx_FinishBatch(2);
    layer.Hge->Gfx_FlushBatch();
    ASSERT_EQ(layer.Device.Draws.size(), 1u);
    EXPECT_EQ(layer.Device.Draws[0].Primitives, 4u);
    EXPECT_EQ(layer.Device.Draws[0].Texture, tex);

    // A count past the array is cut to what it holds.
    ASSERT_NE(layer.Hge->Gfx_StartBatch(HGE_PRIM_LINES, 0, 2, &room), nullptr);
    EXPECT_EQ(room, 2000);
    // The limit is 2000 lines, so a larger count must not make the draw read beyond the array. The
    // vertices are not filled in here, and just the number of primitives is checked.
    layer.Hge->Gfx_FinishBatch(5000);
    layer.Hge->Gfx_EndScene();
    ASSERT_EQ(layer.Device.Draws.size(), 2u);
    EXPECT_EQ(layer.Device.Draws[1].Primitives, 2000u);
}
