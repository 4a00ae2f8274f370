// A view's debug lines on the OpenGL device: node axes queued through the
// view, flushed by the swap preparation and drawn where the camera projects
// them (the line drawing itself is the test helper's plain line list).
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

struct RenderViewGl : ::testing::Test
{
    zvtest::GlRender Gl;
    VELMOR::CRenderPC* Render = nullptr;
    zvtest::GlLineList Debug;

    void SetUp() override
    {
        Gl.Open("view test", WIDTH, HEIGHT);
        Render = Gl.Render.get();
        ASSERT_NE(Render, nullptr);
        Debug.Plug(Render);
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
        return zvtest::ColourNear(pixels, w, h, x, y, colour);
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
