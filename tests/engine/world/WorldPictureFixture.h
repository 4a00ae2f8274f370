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
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/Device.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"
#include "tools/SampleGridLayers.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using zvtest::ColourWithin;

// A 4 x 4 texture of one colour (0xAARRGGBB).
inline plat::gfx::Texture* SolidTexture(plat::gfx::Device* device, uint32_t argb)
{
    plat::gfx::Texture* texture = nullptr;
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, &texture),
        plat::gfx::Result::Ok);
    if (!texture)
        return nullptr;
    plat::gfx::LockedRect rect;
    EXPECT_EQ(texture->LockRect(0, 0, rect, 0), plat::gfx::Result::Ok);
    for (uint32_t y = 0; y < 4; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(rect.Bits + y * rect.Pitch), 4, argb);
    texture->UnlockRect(0, 0);
    return texture;
}

// Full ambient and no direct light (so no highlight either): a surface
// shows its texels as they are.
inline void LightAsTexels(VELMOR::SSceneLight& light)
{
    for (int i = 0; i < 3; ++i)
    {
        light.Ambient[i] = 1.0f;
        light.Color[i] = 0.0f;
    }
}

inline int Luma(uint32_t p)
{
    return int(p >> 16 & 0xFF) + int(p >> 8 & 0xFF) + int(p & 0xFF);
}

// How a box of a picture around a screen point differs from the same box
// of another (the road alone, say): pixels changed at all, the summed
// brightening and the summed darkening (over the three channels).
struct SChange
{
    int Changed = 0;
    int Brighter = 0;
    int Darker = 0;
};
inline SChange Compare(const std::vector<uint32_t>& road, const std::vector<uint32_t>& drawn, uint32_t width,
                       uint32_t height, std::pair<int, int> at, int half)
{
    SChange c;
    for (int y = std::max(0, at.second - half); y <= std::min(int(height) - 1, at.second + half); ++y)
        for (int x = std::max(0, at.first - half); x <= std::min(int(width) - 1, at.first + half); ++x)
        {
            const size_t i = size_t(y) * width + size_t(x);
            const int d = Luma(drawn[i]) - Luma(road[i]);
            if (std::abs(d) > 6)
                ++c.Changed;
            if (d > 0)
                c.Brighter += d;
            else
                c.Darker -= d;
        }
    return c;
}

// The sample track Canyon01 at the first point of its centre line: the
// point, the road's direction there and the road's normal across it.
struct SCanyonRoad
{
    std::vector<std::array<float, 2>> Line;
    float X = 0, Z = 0;
    float Tx = 0, Tz = 0;
    float Nx = 0, Nz = 0;
};
inline void ReadCanyonRoad(SCanyonRoad& road)
{
    std::vector<std::array<float, 2>>& line = road.Line;
    std::string error;
    ASSERT_TRUE(zvtools::ReadCentreLine(
        (zvtest::SourceDir() / "tools" / "tracks" / "Canyon01.centre.txt").string(), line, error))
        << error;
    ASSERT_GE(line.size(), 2u);
    road.X = line[0][0];
    road.Z = line[0][1];
    const float tx = line[1][0] - road.X, tz = line[1][1] - road.Z;
    const float length = std::hypot(tx, tz);
    road.Tx = tx / length;
    road.Tz = tz / length;
    road.Nx = -road.Tz;
    road.Nz = road.Tx;
}

// Canyon01's grid layers from the sample's Graphics\Maps (the working
// folder): ground, marks and the shadow companion. The companion gives the
// ground's textures their alpha and lays it over the ground as baked
// shadows, as a track names it.
inline void LoadCanyonLayers(VELMOR::CWorld* world)
{
    using namespace VELMOR;
    const char* names[3] = {"Canyon01_Ground", "Canyon01_Marks", "Canyon01_Shadow"};
    SModel* layers[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        layers[i] = LoadGridLayer(("Graphics\\Maps\\" + std::string(names[i])).c_str(), world);
        ASSERT_NE(layers[i], nullptr) << names[i];
    }
    SGridLayer* shadow = GetModelGridLayer(layers[2]);
    ASSERT_NE(shadow, nullptr);
    SetGridLayerFlags(shadow,
                      (GetGridLayerFlags(shadow) & ~GRID_FLAGS_SHADER_MASK) | 26u << GRID_FLAGS_SHADER_SHIFT);
}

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
    // Frames (drawn by the caller's frame) until the cell streaming has no
    // job left; false when it never ends.
    template <typename DrawFrame> bool SettleCells(DrawFrame frame, int frames = 20)
    {
        for (int i = 0; i < frames; ++i)
        {
            frame();
            if (World->GridCellCache->JobCount == 0)
                return true;
        }
        return false;
    }
    // The screen point where the world point projects, which must be on the screen.
    std::pair<int, int> Screen(float x, float y, float z) const
    {
        float sx = 0, sy = 0;
        EXPECT_TRUE(VELMOR::ProjectToScreen(*View, x, y, z, sx, sy));
        EXPECT_TRUE(sx >= 0 && sy >= 0 && sx < float(Width) && sy < float(Height)) << sx << ", " << sy;
        return {int(sx), int(sy)};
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

// Canyon01's grid layers lit as texels without fog, seen straight down on
// the first point of its road: the ground the effects laid on the road are
// drawn over. Works in content/sample.
struct CanyonRoadFixture : WorldPictureFixture
{
    static constexpr uint32_t CLEAR = 0x000000;
    // Across the road to a lane's middle, off the centre line: the marks
    // layer lays its paint over what is drawn on the road.
    static constexpr float LANE = 1.0f;
    SCanyonRoad Road;
    float EyeHeight = 16.0f;

    void OpenCanyon(const char* title, uint32_t width, uint32_t height)
    {
        ASSERT_NO_FATAL_FAILURE(ReadCanyonRoad(Road));
        Open(zvtest::SourceDir() / "content" / "sample", title, width, height);
        ASSERT_FALSE(HasFatalFailure());
        LightAsTexels(Render->SceneLight);
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        ASSERT_NO_FATAL_FAILURE(LoadCanyonLayers(World));
    }
    void LookDown()
    {
        const float eye[3] = {Road.X, EyeHeight, Road.Z}, down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
    }
    std::vector<uint32_t> RoadFrame(const char* picture = nullptr)
    {
        LookDown();
        return Frame(CLEAR, picture);
    }
    // A point on the road: along it from its first point, then across it.
    std::array<float, 3> OnRoad(float along, float across, float y = 0.0f) const
    {
        return {Road.X + along * Road.Tx + across * Road.Nx, y, Road.Z + along * Road.Tz + across * Road.Nz};
    }
    SChange Changed(const std::vector<uint32_t>& road, const std::vector<uint32_t>& drawn,
                    const std::array<float, 3>& p, int half) const
    {
        return Compare(road, drawn, Width, Height, Screen(p[0], p[1], p[2]), half);
    }
};
