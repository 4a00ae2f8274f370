// One fixed step of a sixteen-car race after its start, through the race's
// own step: sixteen sample cars loaded from their definitions and reset in
// the race's world on a closed 1.2 km racing line, the player's car
// sampled from the idle input and recorded, fifteen computer drivers, then
// the world (8, 3), the level, the clocks, the standings and the windows.
// Null device. The goal is 0.5 ms on one core.
#include "SampleCarGrid.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_RaceStep(benchmark::State& state)
{
    zvbench::CSixteenCarRace race;
    if (!race.Loaded)
    {
        state.SkipWithError("the sample cars or the racing line did not load");
        return;
    }
    CGameControl& r = *race.Race;
    for (auto _ : state)
        r.Update();
    state.counters["kmh"] = r.Vehicles[1].Speed;
    state.counters["steps"] = float(r.StepCounter);
}
BENCHMARK(BM_RaceStep)->Unit(benchmark::kMicrosecond);

} // namespace
