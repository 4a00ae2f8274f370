// Debug shapes on the GL device, read back and saved as pictures: a
// bounding box drawn at once covers exactly the pixels of its projection; a
// lit debug triangle shows the light on its face.
#include "engine/render/RenderView.h"
#include "support/GlRender.h"

using namespace VELMOR;

TEST(DebugDrawGl, ABoundingBoxCoversExactlyItsProjection)
{
    constexpr uint32_t SIZE = 200;
    zvtest::GlRender gl;
    gl.Open("debug drawing test", SIZE, SIZE);
    CRenderPC* render = gl.Render.get();
    CRenderView* view = render->CreateView(nullptr, 0);
    // x 0..2 and y 0..4 onto clip edges half a pixel from pixel centres:
    // columns 80-119 and rows 60-139; z 0..6 into 0.2..0.8.
    const SMatrix44 m = {{0.2f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.1f, 0, -0.205f, -0.395f, 0.2f, 1}};
    view->ViewProjection = m;
    render->ClearBackBuffer(0xFF000000, true, true);
    const float box[6] = {0, 0, 0, 2, 4, 6};
    render->DrawBoundingBox(view, box, 0xFFFFFFFF, false);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = gl.Read(w, h);
    zvtest::GlRender::SavePng("bounding_box.png", pixels, w, h);
    ASSERT_EQ(w, SIZE);
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const bool inside = x >= 80 && x < 120 && y >= 60 && y < 140;
            const bool lit = (pixels[y * w + x] & 0xFFFFFF) != 0;
            if (inside != lit && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << (inside ? " not drawn" : " drawn");
        }
    EXPECT_EQ(wrong, 0u);
    gl.Close();
}

TEST(DebugDrawGl, ALitDebugTriangleShowsTheLightOnItsFace)
{
    constexpr uint32_t SIZE = 64;
    zvtest::GlRender gl;
    gl.Open("lit debug test", SIZE, SIZE);
    CRenderPC* render = gl.Render.get();
    CRenderView* view = render->CreateView(nullptr, 0);
    view->ViewProjection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1}};
    // The light straight down the view onto a triangle facing it.
    SSceneLight& light = render->SceneLight;
    light.Direction[0] = 0, light.Direction[1] = 0, light.Direction[2] = 1;
    for (int i = 0; i < 3; ++i)
        light.Ambient[i] = 0.1f, light.Color[i] = 0.8f;
    struct STriangle
    {
        float P[9];
        uint32_t Word;
    } triangle = {{-0.5f, -0.5f, 0, 0, 0.5f, 0, 0.5f, -0.5f, 0}, 0};
    static_assert(sizeof triangle == 40);
    render->ClearBackBuffer(0xFF000000, true, true);
    render->SetCullMode(0x8000000);
    render->DrawDebugTriangles(view, &triangle, 1, nullptr);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = gl.Read(w, h);
    zvtest::GlRender::SavePng("lit_triangle.png", pixels, w, h);
    const uint32_t centre = pixels[(SIZE / 2 + 4) * SIZE + SIZE / 2] & 0xFF;
    // The face's normal (0, 0, -1) meets the light head on: ambient plus the whole light colour, 0.9.
    EXPECT_NEAR(double(centre), 0.9 * 255.0, 2.0);
    EXPECT_EQ(pixels[2 * SIZE + 2] & 0xFFFFFF, 0u);
    gl.Close();
}
