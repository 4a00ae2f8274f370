// One fixed step of a sixteen-car race after its start, through the race's
// own step: sixteen sample cars loaded from their definitions and reset in
// the race's world on a closed 1.2 km racing line, the player's car
// sampled from the idle input and recorded, fifteen computer drivers, then
// the world (8, 3), the level, the clocks, the standings and the windows.
// Null device. The goal is 0.5 ms on one core.
#include "SampleCarGrid.h"
#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/level/RacingLine.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "tests/support/DrivingHarness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int32_t CARS = 16;

class CSixteenCarRace
{
public:
    CSixteenCarRace()
    {
        GetKernel()->FixedStep = zvtest::DRIVING_STEP;
        BRand::Seed(BRand::START_SEED);
        Race = std::make_unique<CGameControl>();
        CGameControl& race = *Race;
        race.CreatePhysicsWorld();
        SLevelSpline* line = zvtest::MakeStraightPiecesSpline(zvtest::OvalLinePoints(), true);
        race.Level.NamedSplines.Insert(HashName("RACING_LINE"), line);
        if (BuildRacingLine(race.Level, line) != ERacingLineBuild::Built)
            return;
        for (int32_t i = 0; i < int32_t(race.Level.RacingLineLength); ++i)
        {
            race.Level.RacingLineSamples[i].LeftLimit = -zvtest::OPEN_CORRIDOR;
            race.Level.RacingLineSamples[i].RightLimit = zvtest::OPEN_CORRIDOR;
        }
        race.CarCount = CARS;
        race.Vehicles = new CVehicle[CARS];
        race.ControlSamples = new SControlSample[CARS];
        race.ReplayBuffer = new CReplayBuffer;
        race.ReplayBuffer->Rewind(true);
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int32_t i = 0; i < CARS; ++i)
        {
            CVehicle& car = race.Vehicles[i];
            car.Race = &race;
            car.Controls = &race.ControlSamples[i];
            if (!zvbench::LoadGridCar(car, i, samples))
                return;
        }
        race.RaceRunning = 1;
        race.Loaded = 1;
        race.Busy = 0;
        // Under way.
        for (int32_t i = 0; i < 240; ++i)
            race.Update();
        Loaded = true;
    }
    ~CSixteenCarRace()
    {
        if (Race)
            Race->Exit();
        Race.reset();
    }

    zvbench::SampleContentEngine Content;
    std::unique_ptr<CGameControl> Race;
    bool Loaded = false;
};

void BM_RaceStep(benchmark::State& state)
{
    CSixteenCarRace race;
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
