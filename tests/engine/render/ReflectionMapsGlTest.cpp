#include "GlQuads.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 128, HEIGHT = 64;

// The world around the probe: a red ceiling 10 above it and a blue floor 10 below.
struct Room final : IRenderViewSeams
{
    CRenderPC* Render = nullptr;
    uint32_t Sorted = 0;
    void BuildViewDrawLists(CRenderView& view, uint32_t) override { UpdateViewCamera(view); }
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    uint32_t GetRootMode() override { return 5; }
    void DrawSortedQueue(CRenderView& view, bool) override
    {
        ++Sorted;
        zvtest::PlainStates(*Render, false);
        for (float y : {10.0f, -10.0f})
        {
            const float p[4][3] = {{-100, y, -100}, {100, y, -100}, {100, y, 100}, {-100, y, 100}};
            zvtest::ColouredQuad(*Render, view.ViewProjection.m, p, y > 0 ? 0xFFFF0000 : 0xFF0000FF);
        }
    }
};
} // namespace

TEST(ReflectionMapsGl, TheLargeMapLooksUpAndTheSmallOneDown)
{
    zvtest::GlRender gl;
    gl.Open("reflection test", WIDTH, HEIGHT);
    CRenderPC& r = *gl.Render;
    Room room;
    room.Render = &r;
    SetRenderViewSeams(&room);
    r.CreateView(nullptr, 0); // its probe stays at the origin

    r.ClearBackBuffer(0xFF000000, true, true);
    r.RenderReflectionMaps();
    EXPECT_EQ(room.Sorted, 2u);
    EXPECT_EQ(r.GetReflectionTargetSize(), 256u);
    // Both maps side by side on the back buffer; the quads reach past the
    // top edge, which the device's half-pixel offset moves into the picture.
    CQueryStage& stage = r.GetQueryStage();
    zvtest::TextureQuad(r, stage.GetReflectionTexture(true), -1.0f, 1.1f, 0.0f, -1.0f);
    zvtest::TextureQuad(r, stage.GetReflectionTexture(false), 0.0f, 1.1f, 1.0f, -1.0f);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = gl.Read(w, h);
    zvtest::GlRender::SavePng("reflection_maps.png", px, w, h);
    ASSERT_EQ(w, WIDTH);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if ((px[y * w + x] & 0xFFFFFF) != (x < w / 2 ? 0xFF0000u : 0x0000FFu) && wrong++ == 0)
                ADD_FAILURE() << x << ", " << y << ": " << std::hex << px[y * w + x];
    EXPECT_EQ(wrong, 0u);
    SetRenderViewSeams(nullptr);
    gl.Close();
}
