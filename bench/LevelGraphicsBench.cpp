// Canyon01's view on the GL backend (a hidden window under the offscreen
// video driver, drawn as the kernel's frame draws it) from a camera over
// the road looking along it: once with all that the level graphics load
// (the track file's strip effects, the sky and grain maps, the built-in and
// track emitters, sprites, grid layers, crowd gradient and sheets), once
// with its grid layers only. The goal: all of it within 1.5 times the
// layers alone.
#include "engine/kernel/Kernel.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "game/level/Level.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "tests/support/RaceStandIn.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
constexpr uint32_t WIDTH = 640, HEIGHT = 360;

void CanyonView(benchmark::State& state, bool everything)
{
    using namespace VELMOR;
    namespace fs = std::filesystem;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const fs::path previous = fs::current_path();
    fs::current_path(fs::path(ZV_SOURCE_DIR) / "content" / "sample");
    DeleteKernel();
    GetKernel()->SetPath("PATH_DATA", ".");
    GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    auto* race = new zvtest::RaceStandIn; // the kernel owns it
    GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race);
    CLevel& level = race->Level;

    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("LevelGraphicsBench", 0, 0, int(WIDTH), int(HEIGHT),
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SEngineRoot* root = GetEngineRoot();
    CRender* render = window ? CreateRender(".\\Shaders", window) : nullptr;
    CWorldKernelSeam seam;
    if (!render || !render->CreateDisplay(WIDTH, HEIGHT, 32, 32, false, false))
        state.SkipWithError("no GL display");
    else
    {
        render->Root = root;
        root->SetRootRenderer(render);
        CWorld* world = GetWorld(root);
        SetRenderWorldSeams(root);
        SetRenderViewSeams(root);
        SetQueuedPartDrawer(GetMeshPartDrawer());
        CRenderView* view =
            seam.CreateMainView(0, 0, float(WIDTH), float(HEIGHT), float(WIDTH) / float(HEIGHT), 3, 5000);
        GetCameraManager()->Attach(view);
        bool loaded = LoadTrackFile("Tracks\\Canyon01.trk", level) && level.RacingLineSamples;
        // The road's first point, 6 m up, looking a little down.
        float eye[3] = {0.0f, 6.0f, 0.0f};
        if (loaded)
        {
            eye[0] = level.RacingLineSamples[0].Position[0];
            eye[2] = level.RacingLineSamples[0].Position[2];
            if (!everything)
            {
                // The same layers with the same passes and flag words, nothing else.
                SLevelSettings settings = level.Settings;
                UnloadLevel(level);
                for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
                    level.Settings.GridLayers[j] = settings.GridLayers[j];
            }
            loaded = LoadLevelGraphics(level);
            if (!everything)
            {
                FreeParticleManager(world);
                FreeCrowdManager(world);
            }
        }
        if (!loaded)
            state.SkipWithError("Canyon01 refused");
        CCameraManager* camera = GetCameraManager();
        for (int i = 0; i < 3; ++i)
        {
            camera->TargetPosition[i] = eye[i];
            camera->TargetAngles[i] = 0.0f;
        }
        camera->TargetAngles[0] = 0.25f;
        camera->Smooth(50.0f);
        camera->Apply();
        auto frame = [&]
        {
            render->ClearBackBuffer(0xFF000000u, true, true);
            seam.PrepareWorldFrame();
            seam.RenderViews();
            render->SwapBuffer();
        };
        // The cells in view streamed in first.
        for (int i = 0; i < 40 && loaded; ++i)
            frame();
        for (auto _ : state)
            frame();
        GetCameraManager()->Attach(nullptr);
        UnloadLevel(level);
    }
    SetQueuedPartDrawer(nullptr);
    SetRenderViewSeams(nullptr);
    SetRenderWorldSeams(nullptr);
    DestroyEngineRoot();
    GetKernel()->RemoveAllEntities();
    DeleteKernel();
    if (window)
        SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    fs::current_path(previous);
}

void BM_CanyonViewGridLayersOnly(benchmark::State& state)
{
    CanyonView(state, false);
}
BENCHMARK(BM_CanyonViewGridLayersOnly)->Unit(benchmark::kMillisecond);

void BM_CanyonViewAllLevelGraphics(benchmark::State& state)
{
    CanyonView(state, true);
}
BENCHMARK(BM_CanyonViewAllLevelGraphics)->Unit(benchmark::kMillisecond);
} // namespace
