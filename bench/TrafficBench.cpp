// One fixed step of a sample track's traffic, as the level update makes
// it: spawns, removals and every vehicle's move (path search, offsets,
// transforms, the boat's wake, the helicopter's rotor). Canyon01 runs road
// cars and a train, Harbour01 a boat with its wake, Harbour02 a
// helicopter, with the vehicle counts their scripts ask for. The goal is
// 10 µs a step.
#include "bench/SampleTrackFolder.h"
#include "engine/kernel/Kernel.h"
#include "game/level/Level.h"
#include "game/level/TrackFile.h"
#include "game/level/Traffic.h"
#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr float STEP = 1.0f / 120.0f;
// A minute of racing first, so the paths hold the vehicles a race shows.
constexpr int WARM_UP_STEPS = 120 * 60;

void UpdateTraffic(benchmark::State& state, const std::string& track)
{
    zvbench::SampleTrackFolder folder("zv_traffic_bench");
    zvtest::RaceStandIn* race = folder.Race;
    zvtest::NullDeviceEngine engine;
    CLevel& level = race->Level;
    if (!engine.DisplayMade)
        state.SkipWithError("no null-device display");
    else if (!LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), level) ||
             level.TrafficSources.GetCount() == 0)
        state.SkipWithError("track or its traffic refused");
    else
    {
        for (int i = 0; i < WARM_UP_STEPS; ++i)
            UpdateLevelTraffic(level, STEP);
        double vehicles = 0.0;
        for (auto _ : state)
        {
            UpdateLevelTraffic(level, STEP);
            for (uint32_t s = 0; s < level.TrafficSources.GetCount(); ++s)
                vehicles += level.TrafficSources.ValueAtAs<STrafficSource>(s)->Vehicles.GetCount();
        }
        state.counters["vehicles"] = benchmark::Counter(vehicles, benchmark::Counter::kAvgIterations);
    }

    UnloadLevel(level);
}

} // namespace

BENCHMARK_CAPTURE(UpdateTraffic, Canyon01, std::string("Canyon01"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateTraffic, Harbour01, std::string("Harbour01"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateTraffic, Harbour02, std::string("Harbour02"))->Unit(benchmark::kMicrosecond);
