// Debug shapes on the GL device, read back and saved as pictures: a
// bounding box drawn at once covers exactly the pixels of its projection.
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
