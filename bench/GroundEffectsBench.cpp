#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "engine/world/World.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr uint32_t WHEELS = 64; // 16 cars
constexpr float STEP = 1.0f / 120.0f;

// Where wheel w is at step n: the cars side by side down a long straight,
// 30 m/s, the wheels weaving a little so the marks curve.
void WheelAt(uint32_t w, uint64_t n, float* p)
{
    const float t = float(n % 20000) * STEP;
    p[0] = float(w % 4) * 0.8f + float(w / 4) * 4.0f + 0.5f * std::sin(t * 2.0f + float(w));
    p[1] = 0.0f;
    p[2] = t * 30.0f;
}

// One fixed step of 16 sliding cars: every wheel smooths its slip and
// extends its mark (a point committed every other step or so; the pools
// fill and the oldest strips are taken, as in a long race).
void BM_UpdateSkidTrail(benchmark::State& state)
{
    using namespace VELMOR;
    zvtest::NullDeviceEngine engine({0, 0, true});
    CWorld* world = engine.World;
    CSkidMarks* marks = GetSkidMarks(world);
    std::vector<SSkidTrail> trails(WHEELS);
    for (SSkidTrail& t : trails)
    {
        t.Manager = marks;
        t.Width = 0.3f;
        t.Shade = 0.5f;
        t.AlphaFactor = 1.0f;
        t.Colour = 0x202020;
    }
    const float forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    uint64_t n = 0;
    for (auto _ : state)
    {
        for (uint32_t w = 0; w < WHEELS; ++w)
        {
            float p[3];
            WheelAt(w, n, p);
            benchmark::DoNotOptimize(UpdateSkidTrail(&trails[w], p, forward, up, 1.0f, STEP, 0));
        }
        ++n;
    }
}
BENCHMARK(BM_UpdateSkidTrail)->Unit(benchmark::kMicrosecond);

// The wet factor under 64 wheels over the strips a track lays along its
// road: 24 groups of ribbons and patches (12 of them wet), 40 triangles
// each, the wheels spread along the straight.
void BM_GetStripEffectFactor(benchmark::State& state)
{
    using namespace VELMOR;
    zvtest::NullDeviceEngine engine({0, 0, true});
    CWorld* world = engine.World;
    CStripEffectManager* m = GetStripEffectManager(world);
    const float flow[4] = {0, 0, 1, 0};
    for (uint32_t g = 0; g < 24; ++g)
    {
        std::vector<float> points;
        const float z0 = float(g) * 25.0f;
        for (uint32_t q = 0; q < 20; ++q)
        {
            const float za = z0 + float(q), zb = za + 1.0f, x0 = -2.0f, x1 = 30.0f;
            const float quad[6][2] = {{x0, za}, {x0, zb}, {x1, zb}, {x0, za}, {x1, zb}, {x1, za}};
            for (const auto& c : quad)
                points.insert(points.end(), {c[0], 0.0f, c[1], 10.0f});
        }
        SStripEffect* s = AddStripEffect(flow, m, points.data(), 40, 1.0f, 0.0f, 1.0f, 0, 1, 0.0f);
        if (s)
            s->Kind = g % 2 ? STRIP_KIND_WET : 1;
    }
    uint64_t n = 0;
    for (auto _ : state)
    {
        float total = 0.0f;
        for (uint32_t w = 0; w < WHEELS; ++w)
        {
            float p[3];
            WheelAt(w, n * 7 + w * 13, p);
            p[2] = std::fmod(p[2], 600.0f);
            SStripEffect* strip = nullptr;
            total += GetStripEffectFactor(m, p, &strip);
        }
        benchmark::DoNotOptimize(total);
        ++n;
    }
}
BENCHMARK(BM_GetStripEffectFactor)->Unit(benchmark::kMicrosecond);
} // namespace
