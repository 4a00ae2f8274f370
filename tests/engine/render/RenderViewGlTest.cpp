// A view's debug lines on the OpenGL device: node axes queued through the
// view, flushed by the swap preparation and drawn where the camera projects
// them. The line drawing itself belongs to the debug-drawing stage; this
// test plugs in a plain line list through the view's view-projection.
#include "engine/render/RenderView.h"

#include "engine/kernel/Matrix.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 240;

struct LineListDebug final : IDebugDrawHooks
{
    CRenderPC* Render = nullptr;
    uint32_t Spheres = 0;

    void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount) override
    {
        Render->BeginScene();
        Render->SetVertexSource(0, nullptr, true, 0);
        Render->SetIndexBuffer(nullptr, 0);
        // Our "BasicColor_P" takes the view-projection by rows.
        Render->SetViewProjection(view->ViewProjection.m);
        Render->SetVertexShader(8, 6, 1);
        Render->SetPixelShader(16); // "BasicARGBColor"
        Render->ForceBlendMode(0x2000, 0);
        Render->GetDevice()->DrawPrimitiveUP(plat::gfx::PrimitiveType::LineList, lineCount, vertices,
                                             sizeof(SDebugVertex));
    }
    void DrawGraphs() override {}
    void DrawSphere(CRenderView*, const float*, const float*, uint32_t, bool, const SMatrix44*,
                    const float*) override
    {
        ++Spheres;
    }
};

struct RenderViewGl : ::testing::Test
{
    zvtest::GlRender Gl;
    VELMOR::CRenderPC* Render = nullptr;
    LineListDebug Debug;

    void SetUp() override
    {
        Gl.Open("view test", WIDTH, HEIGHT);
        Render = Gl.Render.get();
        ASSERT_NE(Render, nullptr);
        Debug.Render = Render;
        SRenderHooks hooks = Render->GetHooks();
        hooks.Debug = &Debug;
        Render->SetHooks(hooks);
    }
    void TearDown() override { Gl.Close(); }
};
} // namespace

TEST_F(RenderViewGl, NodeAxesAppearWhereTheCameraProjectsThem)
{
    CRenderView* view = Render->CreateView(nullptr, 0);
    ASSERT_FLOAT_EQ(view->Camera.ViewportWidth, float(WIDTH));
    view->CameraMode = CAMERA_MODE_LOOK_AT;
    const float eye[3] = {6.0f, 8.0f, -20.0f};
    for (int i = 0; i < 3; ++i)
        view->Position[i] = eye[i];
    UpdateViewCamera(*view);
    view->Camera.AxisLength = 5.0f;
    const SMatrix44 node = MatrixTranslation(-1.0f, 0.5f, 2.0f);
    DrawNodeAxes(node, *view);
    EXPECT_EQ(Debug.Spheres, 1u);

    Render->ClearBackBuffer(0xFF000000, true, true);
    ASSERT_TRUE(Render->PrepareForSwap());
    EXPECT_EQ(Render->DebugLineQueue.Count, 0u);
    Render->EndScene();

    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Gl.Read(w, h);
    ASSERT_EQ(w, WIDTH);
    ASSERT_EQ(h, HEIGHT);
    zvtest::GlRender::SavePng("view_node_axes.png", pixels, w, h);

    // Whether a colour lies within a pixel of the projection of a point.
    const auto near = [&](const float* p, uint32_t colour)
    {
        float x = 0, y = 0;
        EXPECT_TRUE(ProjectToScreen(*view, p[0], p[1], p[2], x, y));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int px = int(x) + dx, py = int(y) + dy;
                if (px >= 0 && py >= 0 && px < int(w) && py < int(h) &&
                    (pixels[size_t(py) * w + size_t(px)] & 0xFFFFFF) == colour)
                    return true;
            }
        return false;
    };
    const float* origin = &node.m[12];
    const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int axis = 0; axis < 3; ++axis)
        for (float along : {0.3f, 0.6f, 0.9f})
        {
            float p[3] = {origin[0], origin[1], origin[2]};
            p[axis] += along * 5.0f;
            EXPECT_TRUE(near(p, colours[axis])) << "axis " << axis << " at " << along;
        }
    // Away from every line the clear colour stays.
    EXPECT_EQ(pixels[5 * w + 5] & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels[(h - 5) * w + (w - 5)] & 0xFFFFFF, 0u);
    size_t red = 0;
    for (uint32_t p : pixels)
        red += (p & 0xFFFFFF) == 0xFF0000;
    EXPECT_GT(red, 10u);
}
