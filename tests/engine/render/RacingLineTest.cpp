/*
 * Exercises the renderer's two strips, the racing line and the slip stream, and the overlay quads
 * drawn along with them. A strip has to be created before segments or colours can be written to
 * it; creating it again starts with a count of zero. Segment calls fill vertices in memory and
 * raise the count, and DrawOverlays later turns the counted segments into triangles, depending on
 * its pass and the show flags. The tests therefore look in two places: at the vertices and counts
 * directly, and at the null device's log and bound state after a draw.
 */
#include "NullRenderFixture.h"
#include "engine/render/Strips.h"
#include "engine/world/StageFakes.h"

#include <gtest/gtest.h>

using namespace VELMOR;
using Lines = std::vector<std::string>;

namespace
{
struct RacingLine : NullRenderFixture
{
    const float Origin[3] = {0.0f, 0.0f, 0.0f};
    const float Forward[3] = {0.0f, 0.0f, 1.0f};

    void SetUp() override
    {
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
        Take();
    }
    // Index -1 appends behind the last counted segment; an index from 0 up writes that segment in
    // place.
    void AppendLine(int32_t index)
    {
        Render->SetRacingLineSegment(Origin, Forward, 2.0f, 0xFF00FF00, 0, index);
    }
    void AppendSlip(int32_t index) { Render->SetSlipStreamSegment(Origin, Forward, 2.0f, 0xFF0000FF, index); }
};

} // namespace

TEST_F(RacingLine, AppendsStopAtTheCapacityAndGivenIndicesCountOnlyPastTheEnd)
{
    Render->CreateRacingLine(2, nullptr, 0);
    for (int i = 0; i < 3; ++i)
        AppendLine(-1);
    EXPECT_EQ(Render->GetRacingLine().Count, 2u);

    struct Case
    {
        uint32_t Capacity, Count;
        int32_t Index;
        uint32_t CountAfter;
        bool Written;
    };
    // A given index raises the count by one at most, however far past the end it lies: index 3 on
    // an empty line gives 1, not 4.
    const Case cases[] = {
        {10, 0, 3, 1, true},   // past the end: counted once, drawn as segment 0
        {10, 1, 0, 1, true},   // a rewrite
        {10, 0, 10, 0, false}, // past the array
        {10, 0, -2, 0, false}, // below -1: refused
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Index);
        Render->CreateRacingLine(c.Capacity, nullptr, 0);
        for (uint32_t i = 0; i < c.Count; ++i)
            AppendLine(-1);
        AppendLine(c.Index);
        EXPECT_EQ(Render->GetRacingLine().Count, c.CountAfter);
        // Indices 10 and -2 have no segment to look at, so for them the unchanged count alone
        // shows the refusal.
        if (c.Index >= 0 && uint32_t(c.Index) < c.Capacity)
            EXPECT_EQ(Render->GetRacingLineColor(c.Index), c.Written ? 0xFF00FF00u : 0u);
    }
    // Segment 3 written on an empty line counts one segment, and segment 0 of
    // it is still the zeroed, degenerate one.
    Render->CreateRacingLine(10, nullptr, 0);
    AppendLine(3);
    // A racing line segment takes three vertices, so segment 3 went into vertices 9 to 11, and 0
    // to 2 still hold the zeros from the creation.
    const SStripVertex* v = Render->GetRacingLine().Vertices;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(v[k].X + v[k].Y + v[k].Z, 0.0f);
    EXPECT_EQ(v[0].Colour, 0u);
}

TEST_F(RacingLine, SegmentsAreArrowHeadsAndRectanglesAlongTheDirection)
{
    Render->CreateRacingLine(4, nullptr, 0);
    AppendLine(-1);
    const SStripVertex* v = Render->GetRacingLine().Vertices;
    const float line[3][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 0, 2}};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_FLOAT_EQ(v[k].X, line[k][0]) << k;
        EXPECT_FLOAT_EQ(v[k].Y, line[k][1]) << k;
        EXPECT_FLOAT_EQ(v[k].Z, line[k][2]) << k;
        EXPECT_EQ(v[k].Colour, 0xFF00FF00u);
        EXPECT_EQ(v[k].U + v[k].V, 0.0f);
    }
    Render->CreateSlipStream(4, nullptr, 0);
    AppendSlip(-1);
    const SStripVertex* s = Render->GetSlipStream().Vertices;
    // A slip stream segment is two triangles sharing the diagonal from (1, 0, 0) to (-1, 0, 2). In
    // this vertex order they wind opposite ways, so back-face culling would drop one of them.
    const float slip[6][3] = {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_FLOAT_EQ(s[k].X, slip[k][0]) << k;
        EXPECT_FLOAT_EQ(s[k].Z, slip[k][2]) << k;
    }
}

TEST_F(RacingLine, SlipStreamCountsAGivenIndexPastTheSecondToLast)
{
    Render->CreateSlipStream(10, nullptr, 0);
    AppendSlip(-1);
    AppendSlip(-1);
    // The count grows when it is below index + 2, so rewriting the last segment still adds one: 2
    // < 1 + 2 gives 3. Index 0 then leaves it, as 3 < 0 + 2 is false. The racing line differs:
    // with count 1, writing index 0 keeps 1.
    AppendSlip(1); // 2 < 1 + 2
    EXPECT_EQ(Render->GetSlipStream().Count, 3u);
    AppendSlip(0);
    EXPECT_EQ(Render->GetSlipStream().Count, 3u);
}

TEST_F(RacingLine, PointRecordsFillThreeVerticesEachAndTheCountStaysZero)
{
    const float points[3 * 2][4] = {{1, 2, 3, 9},    {4, 5, 6, 9},    {7, 8, 9, 9},
                                    {10, 11, 12, 9}, {13, 14, 15, 9}, {16, 17, 18, 9}};
    // Two segments read 2 * 3 = 6 records of four floats, whose fourth value, 9, is not part of
    // the position. A slip stream segment needs six vertices, so the records fill the first
    // segment and leave the second one zeroed.
    Render->CreateSlipStream(2, &points[0][0], 0x11223344);
    const SStrip& s = Render->GetSlipStream();
    EXPECT_EQ(s.Count, 0u);
    EXPECT_EQ(s.Vertices[5].Z, 18.0f);
    EXPECT_EQ(s.Vertices[5].Colour, 0x11223344u);
    EXPECT_EQ(s.Vertices[6].Colour, 0u); // past 3 n: zeroed
    Render->CreateRacingLine(2, &points[0][0], 0x55);
    EXPECT_EQ(Render->GetRacingLine().Vertices[4].X, 13.0f);
    EXPECT_EQ(Render->GetRacingLineColor(1), 0x55u);
}

TEST_F(RacingLine, ColourIndicesOutsideTheArrayGetZeroAndSetNothing)
{
    EXPECT_EQ(Render->GetRacingLineColor(0), 0u); // no array
    Render->SetRacingLineColor(0, 5);
    EXPECT_EQ(Render->GetSlipStreamColor(0), 0u);
    Render->SetSlipStreamColor(0, 5);
    Render->CreateRacingLine(2, nullptr, 0);
    AppendLine(-1);
    // Below the array, the first index past its capacity of 2, and far beyond it.
    for (int32_t i : {-1, 2, 1000000})
    {
        Render->SetRacingLineColor(i, 7);
        EXPECT_EQ(Render->GetRacingLineColor(i), 0u) << i;
    }
    Render->SetRacingLineColor(0, 7);
    EXPECT_EQ(Render->GetRacingLine().Vertices[2].Colour, 7u);
    EXPECT_EQ(Render->GetRacingLineColor(0), 7u);
    Render->CreateSlipStream(1, nullptr, 0);
    // Nothing was appended, so the count is 0: a colour index is held against the capacity and not
    // the count. The colour goes to all six vertices of the segment, of which 5 is the last.
    Render->SetSlipStreamColor(0, 9);
    EXPECT_EQ(Render->GetSlipStream().Vertices[5].Colour, 9u);
    Render->FreeRacingLine();
    EXPECT_EQ(Render->GetRacingLine().Vertices, nullptr);
    EXPECT_EQ(Render->GetRacingLine().Capacity, 0u);
}

TEST_F(RacingLine, StripPassesMarkTheStencilOrDrawInColour)
{
    Render->CreateRacingLine(4, nullptr, 0);
    AppendLine(-1);
    AppendLine(-1);
    Render->CreateSlipStream(4, nullptr, 0);
    AppendSlip(-1);
    Take();
    const Lines draws{"BeginEvent", "DrawPrimitiveUP", "SetRenderState ColorWriteEnable"};
    Render->DrawOverlays(5, 0, 0, 0);
    EXPECT_EQ(Take(draws), Lines{}); // pass 0 draws no strip, type 5 no quad

    Render->DrawOverlays(5, 1, 0, 0);
    const Lines pass1 = Take(draws);
    ASSERT_GE(pass1.size(), 4u);
    EXPECT_EQ(pass1[0], "BeginEvent DrawRacingLine");
    EXPECT_EQ(pass1[1].rfind("SetRenderState ColorWriteEnable 0", 0), 0u) << pass1[1];
    // Two racing line segments of one triangle and one slip stream segment of two both log a draw
    // of 2 triangles.
    EXPECT_NE(std::find(pass1.begin(), pass1.end(), "DrawPrimitiveUP TriangleList 2 stride=24"), pass1.end());
    EXPECT_NE(std::find(pass1.begin(), pass1.end(), "BeginEvent DrawSlipStream"), pass1.end());
    EXPECT_NE(std::find(pass1.begin(), pass1.end(), "DrawPrimitiveUP TriangleList 2 stride=24"), pass1.end());

    Render->ShowRacingLine(false);
    Render->ShowSlipStream(false);
    Render->DrawOverlays(5, 2, 0, 0);
    EXPECT_EQ(Take(draws), Lines{});
}

TEST_F(RacingLine, OverlayQuadsTakeTheirTexturesAndShaders)
{
    // Without post-processing no quad is drawn.
    Render->SetPostProcessEnabled(false);
    Render->DrawOverlays(1, 0, 0, 0);
    EXPECT_EQ(Take({"DrawPrimitiveUP"}), Lines{});
    Render->SetPostProcessEnabled(true);

    FakeStages stage(Render.get());
    plat::gfx::Texture* textures[4] = {};
    for (auto*& t : textures)
        ASSERT_EQ(Render->GetDevice()->CreateTexture(4, 4, 1, plat::gfx::USAGE_RENDER_TARGET,
                                                     plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Default,
                                                     &t),
                  plat::gfx::Result::Ok);
    stage.Glow = textures[0];
    stage.ShadowBuffer = textures[1];
    stage.BlurredShadow = textures[2];
    stage.PingPong = textures[3];
    struct Case
    {
        uint32_t Kind;
        plat::gfx::Texture* Sampler0;
        const char* Pixel7; // null: not set
        int32_t PixelShader;
    };
    // Kinds 2 and 3 share a shader and differ in c7, where 0.6 moves from the second place to the
    // first. Kinds 0 and 4 differ in their texture alone.
    const Case cases[] = {
        {0, textures[0], nullptr, 38},
        {1, textures[1], "SetPixelShaderConstantF 7 1 [0 0.6 0 0]", 128},
        {2, textures[1], "SetPixelShaderConstantF 7 1 [0 0.6 0 0]", 129},
        {3, textures[1], "SetPixelShaderConstantF 7 1 [0.6 0 0 0]", 129},
        {4, textures[3], nullptr, 38},
    };
    const char* COLOUR = "SetPixelShaderConstantF 23 1 [0.25098 0.25098 0.25098 1]";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Kind);
        Take();
        Render->DrawOverlays(c.Kind, 0, 0.5f, 0.0f);
        const Lines lines =
            Take({"SetPixelShaderConstantF 7", "SetPixelShaderConstantF 23", "DrawPrimitiveUP"});
        EXPECT_EQ(Dev().GetTexture(0), c.Sampler0);
        if (c.Kind >= 1 && c.Kind <= 3)
        {
            EXPECT_EQ(Dev().GetTexture(1), textures[2]);
            // The colour constant, then the quad's opacity over it.
            EXPECT_EQ(lines, (Lines{COLOUR, c.Pixel7, "SetPixelShaderConstantF 23 1 [0 0 0 0.6]",
                                    "DrawPrimitiveUP TriangleList 2 stride=24"}));
        }
        else
            EXPECT_EQ(lines, (Lines{COLOUR, "DrawPrimitiveUP TriangleList 2 stride=24"}));
        EXPECT_EQ(Render->GetResources().PixelShaderIndex, c.PixelShader);
        // Clip space: the centre moved by 0.5 and the identity view-projection.
        const float* vp = Dev().GetVertexConstant(1);
        EXPECT_EQ(vp[0], 1.0f);
    }
    // CreateTexture gave the test a reference to each texture, which it has to give back itself.
    for (auto* t : textures)
        t->Release();
}
