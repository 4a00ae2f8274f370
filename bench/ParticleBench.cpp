/*
 * Measures the processor time of a whole particle frame at three sizes and derives the cost of one
 * particle from it. The emitters are set up once, spread over a small grid in front of a fixed
 * camera, and then run untimed until they have filled. The same frame routine serves the warm-up
 * and the timed loop, so both drive the manager in the same way.
 */
#include "engine/kernel/CrtRand.h"
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "platform/gfx/NullSystem.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
constexpr uint32_t EMITTERS = 16;

// A frame of particles on the null device (its call record off): the
// simulation and the three passes over 16 emitters in view (rotating, fading
// smoke in an atlas; line sparks; rain), each at its alive limit, so every
// frame ages, replaces and writes the whole live count.
void BM_ParticleFrame(benchmark::State& state)
{
    using namespace VELMOR;
    // The total over all emitters: 1024 gives 64 each and 16384 gives 1024, while 65536 would need
    // 4096 each and is cut to 31 * 128 = 3968, or 63488 in all.
    const uint32_t wanted = uint32_t(state.range(0));
    zvtest::NullDeviceEngine engine({1280, 720, false});
    CRender* render = engine.Render;
    CWorld* world = engine.World;
    CRenderView* view = render->CreateView(nullptr, 0);
    const float eye[4] = {0.0f, 5.0f, -30.0f, 1.0f}, target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(eye, eye + 4, view->Position);
    std::copy(target, target + 4, view->Target);
    view->CameraMode = CAMERA_MODE_LOOK_AT;
    UpdateViewCamera(*view);
    CParticleManager* m = GetParticleManager(world);
    // A fixed seed repeats the same random sequence in every run.
    CrtSrand(1);
    // One emitter holds at most 31 blocks of 128.
    const uint16_t limit =
        uint16_t(std::min<uint32_t>(wanted / EMITTERS, EMITTER_MAX_BLOCKS * PARTICLES_PER_BLOCK));
    for (uint32_t i = 0; i < EMITTERS; ++i)
    {
        SParticleEmitter* e = CreateParticleEmitter(m, "bench", nullptr);
        SParticleSettings* s = e->Settings;
        // Sixteen emitters make six of smoke, five of sparks and five of rain.
        switch (i % 3)
        {
        case 0: // smoke
            // Smoke adds to the flags the emitter came with; the other two kinds replace them.
            s->EmissionFlags |= PARTICLE_ROTATE_PARTICLES | PARTICLE_FRAME_RANDOM | PARTICLE_RANDOM_CONE;
            s->Rows = s->Columns = 2;
            s->FrameCount = 4;
            s->Drift[1] = 0.5f;
            break;
        case 1: // sparks
            s->EmissionFlags =
                PARTICLE_LINES | PARTICLE_RANDOM_CONE | PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE;
            s->RenderFlags = PARTICLE_BLEND_ADDITIVE;
            s->ConeAngle = 90.0f;
            s->Gravity = 9.8f;
            s->Stretch = 3.0f;
            break;
        default: // rain
            s->EmissionFlags =
                PARTICLE_LINES | PARTICLE_PLANE_XZ | PARTICLE_PLANE_DISC | PARTICLE_COLOUR_SEQUENCE;
            s->RenderFlags = PARTICLE_BLEND_BLEND | PARTICLE_RENDER_RAIN;
            s->ShapeSize = 10.0f;
            break;
        }
        s->AliveLimit = s->EmissionCap = limit;
        s->RateMin = s->RateMax = float(limit) * 4.0f;
        s->Life = 1000.0f;
        SetEmitterSettings(e, s);
        // The casts come before the subtraction because unsigned values would wrap below zero.
        // Emitter 6 lands at x 2, y -1.
        e->Position[0] = float(int(i % 4) * 4 - 6);
        e->Position[1] = float(int(i / 4) * 3 - 4);
        SetEmitterShootRate(e, 1.0f);
    }
    auto frame = [m, view]
    {
        m->FrameTime = 1.0f / 60.0f;
        // Cleared once a frame, ahead of the three passes, which share one simulation.
        m->Simulated = 0;
        UpdateParticles(m, view, true, false);
        UpdateParticles(m, view, false, true);
        UpdateParticles(m, view, false, false);
    };
    // Half a second of simulated time lets the emitters fill before the live count is taken.
    for (int i = 0; i < 30; ++i)
        frame();
    uint32_t live = 0;
    for (uint32_t i = 0; i < m->EmitterCount; ++i)
        live += m->EmitterList[i]->Live;
    for (auto _ : state)
        frame();
    state.counters["live"] = double(live);
    // Inverting the rate gives time per particle: 1000 live in a 50 µs frame show as 50 ns.
    state.counters["per_particle"] = benchmark::Counter(
        double(live), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleFrame)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);

} // namespace
