// The end-of-race page over a finished race of 16 cars with 10 in: its
// Enter without a movie (buttons, standings, header, banner, tiles) and one
// update step (rows sliding and filled, the header rewritten). The goals
// are 0.5 ms and 25 µs on one core.
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/race/GameControl.h"
#include "support/FinishedRace.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int32_t CARS = 16, FINISHED = 10;

// A race as its finish leaves it for the page; freed with the fixture.
struct SFinishedRace
{
    SFinishedRace()
    {
        zvtest::MakeFinishedRace(Race, CARS, FINISHED, 3, 70.0f);
        Data.Session.RaceType = RACE_STANDARD; // neither single nor event: no movie
        Control.loading = false;
        Page.owner = &Control;
        Page.data = &Data;
        Page.race = &Race;
    }
    ~SFinishedRace()
    {
        if (Page.loaded)
            Page.Unload();
        zvtest::FreeFinishedRace(Race);
    }
    CGameData Data;
    CGameControl Race;
    CMenuControl Control{true, false, false};
    SEndRaceMenu Page;
};

void BM_EndRaceEnter(benchmark::State& state)
{
    SFinishedRace f;
    for (auto _ : state)
    {
        f.Page.Enter(1);
        benchmark::DoNotOptimize(f.Page.itemCount);
        f.Page.Unload();
    }
}
BENCHMARK(BM_EndRaceEnter)->Unit(benchmark::kMicrosecond);

void BM_EndRaceStep(benchmark::State& state)
{
    SFinishedRace f;
    f.Page.Enter(1);
    for (int i = 0; i < 40; ++i)
        f.Page.Update(1.0f / 120.0f, true);
    for (auto _ : state)
    {
        f.Page.Update(1.0f / 120.0f, true);
        benchmark::DoNotOptimize(f.Page.cellText[0][0][0]);
    }
}
BENCHMARK(BM_EndRaceStep)->Unit(benchmark::kMicrosecond);

} // namespace
