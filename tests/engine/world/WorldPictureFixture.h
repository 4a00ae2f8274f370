#pragma once
// A world drawn as the kernel's frame draws it, on the GL device of a hidden
// window: engine root, renderer, world, the render seams, the part drawer
// and the main view, whose camera the camera manager places. Frames are
// read back and may go to the test's output folder as pictures.
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/Device.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

using zvtest::ColourWithin;

struct WorldPictureFixture : ::testing::Test
{
    uint32_t Width = 0, Height = 0;
    SDL_Window* Window = nullptr;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    VELMOR::SEngineRoot* Root = nullptr;
    VELMOR::CRenderPC* Render = nullptr;
    VELMOR::CWorld* World = nullptr;
    VELMOR::CWorldKernelSeam Seam;
    VELMOR::CRenderView* View = nullptr;

    // Everything above, working in the folder (which holds "Shaders").
    void Open(const std::filesystem::path& folder, const char* title, uint32_t width, uint32_t height)
    {
        using namespace VELMOR;
        Width = width;
        Height = height;
        RenderDeviceLostFlag = false;
        WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window =
            SDL_CreateWindow(title, 0, 0, int(width), int(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Chdir = std::make_unique<zvtest::ScopedChdir>(folder);
        Root = GetEngineRoot();
        Render = static_cast<CRenderPC*>(CreateRender(".\\Shaders", Window));
        Render->Root = Root;
        Root->SetRootRenderer(Render);
        ASSERT_TRUE(Render->CreateDisplay(width, height, 32, 32, false, false));
        // Exact colours: straight into the back buffer, without the frame's composite.
        Render->SetPostProcessEnabled(false);
        World = GetWorld(Root);
        SetRenderWorldSeams(Root);
        SetRenderViewSeams(Root);
        SetQueuedPartDrawer(GetMeshPartDrawer());
        View = Seam.CreateMainView(0, 0, float(width), float(height), float(width) / float(height), 3, 5000);
        ASSERT_NE(View, nullptr);
        GetCameraManager()->Attach(View);
    }
    void TearDown() override
    {
        using namespace VELMOR;
        GetCameraManager()->Attach(nullptr);
        SetQueuedPartDrawer(nullptr);
        SetRenderViewSeams(nullptr);
        SetRenderWorldSeams(nullptr);
        DestroyEngineRoot();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The camera at eye with the angles (pitch, yaw, roll), through the
    // camera manager: smoothed long enough to arrive.
    void PlaceCamera(const float eye[3], const float angles[3])
    {
        VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
        for (int i = 0; i < 3; ++i)
        {
            camera->TargetPosition[i] = eye[i];
            camera->TargetAngles[i] = angles[i];
        }
        camera->Smooth(50.0f);
        camera->Apply();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(View->Position[i], eye[i], 1e-4f);
    }

    // One frame as the kernel runs it over the clear colour; the read-back
    // pixels (0xAARRGGBB, top row first), saved when a picture is named.
    std::vector<uint32_t> Frame(uint32_t clear, const char* picture)
    {
        Render->ClearBackBuffer(0xFF000000u | clear, true, true);
        Seam.PrepareWorldFrame();
        Seam.RenderViews();
        EXPECT_TRUE(Root->IsFrameRendered());
        Render->PrepareForSwap();
        Render->EndScene();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
        EXPECT_EQ(w, Width);
        EXPECT_EQ(h, Height);
        if (picture)
            zvtest::GlRender::SavePng(picture, pixels, w, h);
        return pixels;
    }
    // The pixel where the world point projects.
    uint32_t AtPoint(const std::vector<uint32_t>& pixels, float x, float y, float z) const
    {
        float sx = 0, sy = 0;
        EXPECT_TRUE(VELMOR::ProjectToScreen(*View, x, y, z, sx, sy));
        if (sx < 0 || sy < 0 || sx >= float(Width) || sy >= float(Height))
        {
            ADD_FAILURE() << "off the screen: " << sx << ", " << sy;
            return 0;
        }
        return pixels[size_t(sy) * Width + size_t(sx)] & 0xFFFFFF;
    }
};
