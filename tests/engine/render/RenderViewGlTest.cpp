// A view's debug lines on the OpenGL device: node axes queued through the
// view, flushed by the swap preparation and drawn where the camera projects
// them. The line drawing itself belongs to the debug-drawing stage; this
// test plugs in a plain line list through the view's view-projection.
#include "engine/render/RenderView.h"

#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "platform/gfx/Device.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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
    SDL_Window* Window = nullptr;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<CRenderPC> Render;
    LineListDebug Debug;

    void SetUp() override
    {
        RenderDeviceLostFlag = false;
        WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("view test", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        Render.reset(static_cast<CRenderPC*>(CreateRender(".\\Shaders", Window)));
        ASSERT_TRUE(Render->CreateDisplay(WIDTH, HEIGHT, 32, 32, false, false));
        ASSERT_NE(Render->GetDevice(), nullptr);
        Debug.Render = Render.get();
        SRenderHooks hooks = Render->GetHooks();
        hooks.Debug = &Debug;
        Render->SetHooks(hooks);
    }
    void TearDown() override
    {
        Render.reset();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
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

    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
    ASSERT_EQ(w, WIDTH);
    ASSERT_EQ(h, HEIGHT);
    zvtools::SImage frame(w, h);
    for (size_t i = 0; i < pixels.size(); ++i)
        frame.Pixels[i] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i]), 255};
    std::filesystem::create_directories(zvtest::OutputDir());
    EXPECT_TRUE(zvtools::SaveBytes((zvtest::OutputDir() / "view_node_axes.png").string(),
                                   zvtools::WritePng(frame, false)));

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
