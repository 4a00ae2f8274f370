/*
 * Draws real pixels on the GL device and checks the occlusion values that reach the seams object.
 * Two quads are drawn between a Begin and an End, one hidden by a nearer quad and one in the open.
 * The values arrive during SwapBuffer, so the picture is read before it and the results are
 * checked after it.
 */
#include "GlQuads.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
constexpr uint32_t SIZE = 64;
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Results final : IRenderViewSeams
{
    std::vector<std::pair<SModel*, uint32_t>> Values;
    void BuildViewDrawLists(CRenderView&, uint32_t) override {}
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    uint32_t GetRootMode() override { return 5; }
    bool DescribeOcclusionKey(const SModel*, const SMeshPart*, SOcclusionKey& out) override
    {
        out = SOcclusionKey{};
        return true;
    }
    void SetModelOcclusion(SModel* model, uint32_t value) override { Values.emplace_back(model, value); }
};

// A quad facing the camera in clip space, x and y in pixels from the centre, at depth z.
void PixelQuad(CRenderPC& r, float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    // Clip space is 2 wide, so with SIZE 64 a pixel is 1/32 and x = 16 becomes 0.5.
    const float k = 2.0f / float(SIZE);
    const float p[4][3] = {
        {x0 * k, y0 * k, z}, {x1 * k, y0 * k, z}, {x1 * k, y1 * k, z}, {x0 * k, y1 * k, z}};
    zvtest::ColouredQuad(r, IDENTITY, p, colour);
}
} // namespace

TEST(OcclusionQueriesGl, APartBehindAnOccluderIsUnseenAndTwoHundredPixelsGiveNinety)
{
    zvtest::GlRender gl;
    gl.Open("occlusion test", SIZE, SIZE);
    CRenderPC& r = *gl.Render;
    Results results;
    SetRenderViewSeams(&results);
    // Two distinct addresses stand for the models; Results stores them and never looks behind
    // them.
    static int keys[2];
    SModel* hidden = reinterpret_cast<SModel*>(&keys[0]);
    SModel* seen = reinterpret_cast<SModel*>(&keys[1]);

    r.ClearBackBuffer(0xFF000000, true, true);
    zvtest::PlainStates(r, true);
    PixelQuad(r, -16, -16, 16, 16, 0.2f, 0xFFFFFFFF); // the occluder, near
    r.BeginOcclusionQuery(hidden, nullptr);
    // Its 16 x 16 pixels lie wholly inside the occluder's 32 x 32, so none passes the depth test
    // and the value is 100.
    PixelQuad(r, -8, -8, 8, 8, 0.6f, 0xFFFF0000); // behind it
    r.EndOcclusionQuery(true, false, false);
    r.BeginOcclusionQuery(seen, nullptr);
    // It starts at y = 20, above the occluder's edge at 16, so 200 pixels count.
    PixelQuad(r, -30, 20, -10, 30, 0.6f, 0xFF00FF00); // 20 x 10 beside it
    r.EndOcclusionQuery(true, false, false);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = gl.Read(w, h);
    zvtest::GlRender::SavePng("occlusion.png", px, w, h);
    EXPECT_TRUE(r.SwapBuffer()); // gathers the frame's set

    ASSERT_EQ(results.Values.size(), 2u);
    EXPECT_EQ(results.Values[0], std::make_pair(hidden, 100u));
    EXPECT_EQ(results.Values[1], std::make_pair(seen, 90u));
    // The seams pointer is global and results is a local, so it must be dropped before the test
    // returns.
    SetRenderViewSeams(nullptr);
    gl.Close();
}
