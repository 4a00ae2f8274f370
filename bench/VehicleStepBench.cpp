// The cars' share of one fixed step of a race: sixteen sample cars loaded
// from their definitions, reset and running round a closed 1.2 km racing
// line, each taking its whole car step (line position, rigs, slipstream,
// gearbox and pedals, loads, tyres and forces, engine, skid levels, drift
// scoring). The race world's step, once for all cars, runs outside the
// timing. The goal is 0.3 ms for the sixteen, 60% of the race step's 0.5 ms.
#include "SampleCarGrid.h"
#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "tests/support/DrivingHarness.h"

#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr int32_t CARS = 16;

class CRaceOfSixteen
{
public:
    CRaceOfSixteen()
    {
        Drive = std::make_unique<zvtest::DrivingHarness>();
        BRand::Seed(BRand::START_SEED);
        if (!Drive->SetLine(zvtest::OvalLinePoints(), true))
            return;
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        race.MakeCars(CARS);
        race.Running = true;
        race.RaceClock = 40.0f;
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int32_t i = 0; i < CARS; ++i)
        {
            if (!zvbench::LoadGridCar(race.Cars[i], i, samples))
                return;
        }
        Drive->LinkEachStep = true;
        Drive->Script = [](int32_t car, int32_t step, SControlSample& s)
        {
            s.Throttle = 1.0f;
            s.Steer = 0.3f * std::sin(0.01f * float(step) + float(car));
        };
        // Under way.
        for (int32_t i = 0; i < 240; ++i)
            Drive->Step();
        Loaded = true;
    }
    ~CRaceOfSixteen() { Drive.reset(); }

    zvbench::SampleContentEngine Content;
    std::unique_ptr<zvtest::DrivingHarness> Drive;
    bool Loaded = false;
};

void BM_SixteenCarSteps(benchmark::State& state)
{
    CRaceOfSixteen race;
    if (!race.Loaded)
    {
        state.SkipWithError("the sample cars or the racing line did not load");
        return;
    }
    zvtest::DrivingHarness& drive = *race.Drive;
    zvtest::VehicleRaceStandIn& r = drive.Race;
    int32_t step = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < CARS; ++i)
        {
            drive.Script(i, step, r.Samples[i]);
            r.Cars[i].Simulate(drive.RacingLine(), false);
        }
        state.PauseTiming();
        r.World->Step(zvtest::DRIVING_STEP, 8, 3);
        // Round and round: a car that left the line starts again at the grid.
        if (++step % 1200 == 0)
            for (int32_t i = 0; i < CARS; ++i)
            {
                CVehicle& car = r.Cars[i];
                float start[2];
                zvbench::GridStart(i, start);
                car.Body->SetTransform(b2Vec2(start[0], start[1]), 0.0f);
                car.Body->SetLinearVelocity(b2Vec2(30.0f, 0.0f));
                car.LineParameter = -1.0f;
            }
        drive.LinkTrackOrder();
        r.StepParity = !r.StepParity;
        state.ResumeTiming();
    }
    state.counters["kmh"] = r.Cars[1].Speed;
    state.counters["gear"] = float(r.Cars[1].EngagedGear);
}
BENCHMARK(BM_SixteenCarSteps)->Unit(benchmark::kMicrosecond);

} // namespace
