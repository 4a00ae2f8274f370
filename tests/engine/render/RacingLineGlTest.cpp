#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELMOR;

namespace
{
constexpr uint32_t SIZE = 64;
constexpr uint32_t WHITE = 0xFFFFFF;

// Twice the signed area of (a, b, p): which side of a-b the point lies on.
float Edge(const float* a, const float* b, float px, float py)
{
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

struct RacingLineGl : ::testing::Test
{
    zvtest::GlRender Gl;
    void SetUp() override { Gl.Open("racing line test", SIZE, SIZE); }
    void TearDown() override { Gl.Close(); }

    // One segment drawn in that strip pass over white, read back.
    std::vector<uint32_t> DrawSegment(uint32_t pass, const char* png)
    {
        CRenderPC* r = Gl.Render.get();
        r->CreateRacingLine(4, nullptr, 0);
        const float position[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
        // Green: the strip shows its vertex colour (times c0, white).
        r->SetRacingLineSegment(position, direction, 2.0f, 0xFF00FF00, 0, -1);
        r->ClearBackBuffer(0xFFFFFFFF, true, true);
        // World x and z onto the screen: clip = (x / 4, z / 4 - 0.5, 0.5), rows as the strip's program takes
        // them.
        const float viewProjection[16] = {0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.5f, 0.5f, 1};
        r->SetViewProjection(viewProjection);
        r->DrawOverlays(5, pass, 0, 0);
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> px = Gl.Read(w, h);
        EXPECT_EQ(w, SIZE);
        zvtest::GlRender::SavePng(png, px, w, h);
        return px;
    }
};
} // namespace

TEST_F(RacingLineGl, StripPassTwoCoversExactlyTheSegmentsProjection)
{
    const std::vector<uint32_t> px = DrawSegment(2, "racing_line_pass2.png");
    ASSERT_EQ(px.size(), size_t(SIZE * SIZE));
    // (-1, 0, 0), (1, 0, 0), (0, 0, 2) in pixels.
    const float a[2] = {24, 48}, b[2] = {40, 48}, c[2] = {32, 32};
    uint32_t inside = 0, wrong = 0;
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x)
        {
            const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            const float e[3] = {Edge(a, b, fx, fy), Edge(b, c, fx, fy), Edge(c, a, fx, fy)};
            // Pixels within a pixel of an edge may go either way.
            const float lengths[3] = {16.0f, std::sqrt(320.0f), std::sqrt(320.0f)};
            bool near = false, in = true;
            for (int k = 0; k < 3; ++k)
            {
                near = near || std::fabs(e[k]) / lengths[k] < 1.0f;
                in = in && e[k] < 0.0f;
            }
            if (near)
                continue;
            const bool drawn = (px[y * SIZE + x] & 0xFFFFFF) != WHITE;
            inside += in;
            wrong += drawn != in;
        }
    EXPECT_GT(inside, 80u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(RacingLineGl, StripPassOneLeavesTheColourAlone)
{
    const std::vector<uint32_t> px = DrawSegment(1, "racing_line_pass1.png");
    uint32_t changed = 0;
    for (uint32_t p : px)
        changed += (p & 0xFFFFFF) != WHITE;
    EXPECT_EQ(changed, 0u);
}

TEST_F(RacingLineGl, TheShadowQuadsProgramsCompile)
{
    // "DrawShadowBufferLayer" and "DrawShadowBufferLayerOver" from the sample shader folder.
    EXPECT_NE(Gl.Render->GetResources().PixelShaders[128], nullptr);
    EXPECT_NE(Gl.Render->GetResources().PixelShaders[129], nullptr);
}
