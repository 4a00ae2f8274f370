#include "engine/kernel/CrtRand.h"
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "platform/gfx/NullSystem.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
// One view build of a patch-mode crowd on the null device: 8192 spectators
// (every work block full) on 4 sheets along both sides of a road in view,
// 16 cars' hit points among them pushing and turning them, odd frame
// counters so every spectator animates.
void BM_CrowdPatchQuads(benchmark::State& state)
{
    using namespace VELMOR;
    zvtest::NullDeviceEngine engine({1280, 720, false});
    SEngineRoot* root = engine.Root;
    CRender* render = engine.Render;
    CWorld* world = engine.World;
    CRenderView* view = render->CreateView(nullptr, 0);
    const float eye[4] = {0.0f, 20.0f, -60.0f, 1.0f}, target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(eye, eye + 4, view->Position);
    std::copy(target, target + 4, view->Target);
    view->CameraMode = CAMERA_MODE_LOOK_AT;
    UpdateViewCamera(*view);
    CrtSrand(1);
    CCrowdManager* crowd = GetCrowdManager(world);
    for (const char* name : {"CrowdPeople", "PeopleB", "PeopleC", "PeopleD"})
        CreateCrowdSheet(crowd, name, 4, 4, 16, 1, 30, 1.0f, 0.8f);
    // 18 stands of 8 x 8 m asking for 1000 each: 17 get 15 blocks, the last one.
    for (int i = 0; i < 18; ++i)
    {
        const float x = (i % 2 ? 12.0f : -20.0f), z = float(i / 2) * 8.0f - 36.0f;
        const float t[3][4] = {{x, 0, z, 0}, {x + 8, 0, z, 0}, {x, 0, z + 8, 0}};
        AddCrowdMember(crowd, t, 1000.0f / 32.0f);
    }
    BuildCrowdQuads(crowd, *view);
    uint32_t counter = 1;
    for (auto _ : state)
    {
        for (int h = 0; h < 16; ++h)
        {
            const float pos[4] = {float(h % 2 ? 10 : -10), 0.0f, float(h * 4 - 32), 0.0f};
            const float dir[4] = {h % 2 ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f};
            AddCrowdHitPoint(crowd, pos, dir, 60.0f, 10.0f);
        }
        root->FrameCounter = counter += 2;
        BuildCrowdQuads(crowd, *view);
        crowd->HitPointCount = 0;
    }
    state.counters["spectators"] = double(crowd->SpectatorCount);
}
BENCHMARK(BM_CrowdPatchQuads)->Unit(benchmark::kMicrosecond);

} // namespace
