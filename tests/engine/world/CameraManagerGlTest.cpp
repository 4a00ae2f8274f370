// The camera manager places a view on the OpenGL device: a node's axes,
// queued through the view it drives, are drawn where that camera projects
// them, and moving the camera's target moves the picture.
#include "engine/world/CameraManager.h"

#include "engine/kernel/Matrix.h"
#include "engine/render/RenderView.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 192;

struct CameraManagerGl : ::testing::Test
{
    zvtest::GlRender Gl;
    zvtest::GlLineList Lines;

    void SetUp() override
    {
        Gl.Open("camera test", WIDTH, HEIGHT);
        ASSERT_NE(Gl.Render, nullptr);
        Lines.Plug(Gl.Render.get());
    }
    void TearDown() override { Gl.Close(); }

    // One frame of the node's axes through the view; the back buffer.
    std::vector<uint32_t> Frame(CRenderView& view, const SMatrix44& node)
    {
        UpdateViewCamera(view);
        DrawNodeAxes(node, view);
        Gl.Render->ClearBackBuffer(0xFF000000, true, true);
        EXPECT_TRUE(Gl.Render->PrepareForSwap());
        Gl.Render->EndScene();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
        return pixels;
    }
};
} // namespace

TEST_F(CameraManagerGl, TheSmoothedCameraDecidesWhereTheAxesAppear)
{
    CCameraManager camera;
    CRenderView* view = Gl.Render->CreateView(nullptr, 0);
    view->CameraMode = CAMERA_MODE_LOOK_AT;
    camera.Attach(view);
    ASSERT_EQ(view->CameraMode, CAMERA_MODE_ANGLES);
    view->Camera.AxisLength = 4.0f;
    const SMatrix44 node = MatrixTranslation(0.0f, 0.0f, 20.0f);

    // Ten frames of a second toward a camera 3 units left of the node's line of sight.
    camera.TargetPosition[0] = -3.0f;
    camera.TargetAngles[1] = 0.1f; // a little yaw toward +x
    for (int i = 0; i < 10; ++i)
    {
        camera.Smooth(1.0f);
        camera.Apply();
    }
    EXPECT_NEAR(view->Position[0], -3.0f, 1e-5f);
    EXPECT_NEAR(view->Angles[1], 0.1f, 1e-6f);
    const std::vector<uint32_t> pixels = Frame(*view, node);
    zvtest::GlRender::SavePng("camera_manager_axes.png", pixels, WIDTH, HEIGHT);

    const float* origin = &node.m[12];
    const uint32_t colours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int axis = 0; axis < 3; ++axis)
        for (float along : {0.3f, 0.7f})
        {
            float p[3] = {origin[0], origin[1], origin[2]};
            p[axis] += along * 4.0f;
            float x = 0, y = 0;
            ASSERT_TRUE(ProjectToScreen(*view, p[0], p[1], p[2], x, y));
            EXPECT_TRUE(zvtest::ColourNear(pixels, WIDTH, HEIGHT, x, y, colours[axis]))
                << "axis " << axis << " at " << along << " (" << x << ", " << y << ")";
        }
    // The camera stands left of the node and looks right of it: the node is right of the centre.
    float x = 0, y = 0;
    ProjectToScreen(*view, origin[0], origin[1], origin[2], x, y);
    EXPECT_GT(x, WIDTH / 2.0f + 10.0f);
    EXPECT_NEAR(y, HEIGHT / 2.0f, 1.0f);
    EXPECT_TRUE(zvtest::ColourNear(pixels, WIDTH, HEIGHT, x + 8.0f, y, 0xFF0000) ||
                zvtest::ColourNear(pixels, WIDTH, HEIGHT, x + 4.0f, y, 0xFF0000));
    EXPECT_EQ(pixels[2 * WIDTH + 2] & 0xFFFFFF, 0u);
}
