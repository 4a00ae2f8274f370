#pragma once
// What the sixteen-car race benchmarks share: the sample content as the
// working folder with a null-device engine over it, and the sample cars
// loaded on a grid of two by two along the oval's lower straight.
#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/level/RacingLine.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "tests/support/DrivingHarness.h"
#include "tests/support/NullDeviceEngine.h"
#include "tools/SampleModels.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace zvbench
{

// The working folder and the engine, both undone when it goes (after
// whatever was built on them, when it is the first member).
class SampleContentEngine
{
public:
    SampleContentEngine() : Previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(std::filesystem::path(ZV_SOURCE_DIR) / "content" / "sample");
        Engine = zvtest::StartSampleContentEngine();
    }
    ~SampleContentEngine()
    {
        Engine.reset();
        DeleteKernel();
        std::filesystem::current_path(Previous);
    }
    SampleContentEngine(const SampleContentEngine&) = delete;
    SampleContentEngine& operator=(const SampleContentEngine&) = delete;

    std::filesystem::path Previous;
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
};

// Car i's place on the grid.
inline void GridStart(int32_t i, float start[2])
{
    start[0] = -140.0f + 18.0f * float(i / 2);
    start[1] = i % 2 ? -97.0f : -93.0f;
}

// Car i loaded from the sample definitions at its grid place and reset: the
// player first, then computer drivers of every level in turn. False when
// the car or its body did not load.
inline bool LoadGridCar(CVehicle& car, int32_t i, const std::vector<zvtools::SSampleCar>& samples)
{
    car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER + (i - 1) % 6;
    float start[2];
    GridStart(i, start);
    car.Load(samples[size_t(i) % samples.size()].File.c_str(), start, 0.0f, 0, i);
    if (!car.PowerCurve.Values)
        return false;
    car.Reset(false);
    return car.Body != nullptr;
}

// Sixteen sample cars loaded from their definitions and reset in the race's
// world on a closed 1.2 km racing line, run 240 steps so they are under way.
inline constexpr int32_t CARS = 16;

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
            if (!LoadGridCar(car, i, samples))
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

    SampleContentEngine Content;
    std::unique_ptr<CGameControl> Race;
    bool Loaded = false;
};

} // namespace zvbench
