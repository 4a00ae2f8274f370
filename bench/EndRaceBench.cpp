// The end-of-race page over a finished race of 16 cars with 10 in: its
// Enter without a movie (buttons, standings, header, banner, tiles) and one
// update step (rows sliding and filled, the header rewritten). The goals
// are 0.5 ms and 25 µs on one core.
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/TrackRecords.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

constexpr int32_t CARS = 16, FINISHED = 10;

// A race as its finish leaves it for the page; freed with the fixture.
struct SFinishedRace
{
    SFinishedRace()
    {
        CLevel& level = Race.Level;
        level.GridSlots = new SGridSlot[CARS]{};
        level.RaceOrder = new SGridSlot* [CARS] {};
        level.TrackOrder = new SGridSlot* [CARS] {};
        level.FinishOrder = new SGridSlot* [CARS] {};
        level.ResultsOrder = new SGridSlot* [CARS] {};
        level.GridSlotCount = level.ResultsOrderCount = CARS;
        Race.Vehicles = new CVehicle[CARS];
        Race.CarCount = CARS;
        Race.PlayerIndex = 3;
        for (int32_t i = 0; i < CARS; ++i)
        {
            level.GridSlots[i].Car = &Race.Vehicles[i];
            level.GridSlots[i].DriverKind = i == 3 ? 0 : 2;
            std::snprintf(level.GridSlots[i].DriverName, sizeof level.GridSlots[i].DriverName, "Driver %d",
                          i);
            Race.Vehicles[i].Finished = i < FINISHED;
            Race.Vehicles[i].FinishTime = 70.0f + float(i);
            level.ResultsOrder[i] = &level.GridSlots[i];
        }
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
        FreeGridSlots(Race.Level);
        delete[] Race.Vehicles;
        Race.Vehicles = nullptr;
        Race.CarCount = 0;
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
