// One fixed step of a car's own simulation, as the car step makes it. The
// four wheel updates: slips, tyre forces (every wheel drifting past its
// friction limit, so each evaluates its curves four times), torques and the
// skid marks the sliding wheels extend, with the car model moving under
// them. The goal for the whole car step (rigs, drivetrain and the four
// wheels) is 10 µs a car: 16 cars in a third of the 0.5 ms race step.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/SkidMarks.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "tests/support/NullDeviceEngine.h"
#include "tests/support/TestCar.h"
#include "tests/support/VehicleFixtures.h"
#include "tests/support/VehicleRaceStandIn.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
constexpr float STEP = 1.0f / 120.0f;

// A test race with one hand-built car wearing a sample car's model, in a
// world on the null device.
class CBenchCar
{
public:
    CBenchCar()
    {
        namespace fs = std::filesystem;
        Previous = fs::current_path();
        fs::current_path(fs::path(ZV_SOURCE_DIR) / "content" / "sample");
        GetKernel()->FixedStep = STEP;
        Race.MakeCars(1);
        Car = &Race.Cars[0];
        zvtest::BuildTestCar(*Car, Race.World.get(), VELMOR::GetSkidMarks(Engine.World));
        Car->Model = zvtest::LoadSampleCarModel(Engine.World, zvtools::SampleCars().front());
        if (Car->Model)
        {
            VELMOR::SetModelMatrix(Car->Model, &Placement);
            Matrix = VELMOR::GetNodeWorldMatrix(Car->Model, VELMOR::GetModelRoot(Car->Model));
        }
    }
    ~CBenchCar()
    {
        Race.Cars.reset();
        std::filesystem::current_path(Previous);
    }
    bool Ready() const { return Engine.DisplayMade && Matrix; }

    // The car drifting, its model placed where the body went.
    void Drive(uint32_t step)
    {
        zvtest::DriftTestCar(*Car, step, STEP);
        const float t = float(step % 2400) * STEP;
        Matrix[12] = 20.0f * std::cos(0.05f * t) + 800.0f;
        Matrix[14] = 20.0f * std::sin(0.05f * t) - 800.0f;
    }
    void UpdateWheels()
    {
        for (SWheel* wheel : Car->Wheels)
            wheel->Update();
    }

    std::filesystem::path Previous;
    zvtest::NullDeviceEngine Engine;
    zvtest::VehicleRaceStandIn Race;
    CVehicle* Car = nullptr;
    SMatrix44 Placement = MatrixIdentity();
    float* Matrix = nullptr;
};

void BM_FourWheelUpdates(benchmark::State& state)
{
    CBenchCar bench;
    if (!bench.Ready())
    {
        state.SkipWithError("no null-device display or no sample car model");
        return;
    }
    uint32_t step = 0;
    for (auto _ : state)
    {
        bench.Drive(step++);
        bench.UpdateWheels();
        benchmark::DoNotOptimize(bench.Car->Wheels[0]->RoadTorque);
    }
    state.counters["marking"] = float(bench.Car->Wheels[2]->SkidTrail->Drawing);
}
BENCHMARK(BM_FourWheelUpdates)->Unit(benchmark::kMicrosecond);

// The car step's own parts for the same car in a running race: the rig
// world's step, gearbox and pedals, the rig torques, brakes and drivetrain,
// the four wheels (as above) and the engine speed; with wheels false the
// same without the wheel updates.
void CarStep(benchmark::State& state, bool wheels)
{
    CBenchCar bench;
    if (!bench.Ready())
    {
        state.SkipWithError("no null-device display or no sample car model");
        return;
    }
    bench.Race.Running = true;
    CVehicle& car = *bench.Car;
    zvtest::GiveTestEngine(car);
    car.Controls->Throttle = 0.8f;
    uint32_t step = 0;
    for (auto _ : state)
    {
        bench.Drive(step++);
        if (wheels)
            zvtest::StepCarParts(car, STEP);
        else
        {
            float pitch, roll;
            car.StepRigWorld(STEP);
            car.UpdateGearbox(STEP);
            car.UpdatePedals(STEP);
            car.ApplyRigTorques(&pitch, &roll);
            car.UpdateEngineSpeed(STEP, car.UpdateDrivetrain(STEP));
        }
        benchmark::DoNotOptimize(car.EngineSpeed);
    }
    state.counters["gear"] = float(car.SelectedGear);
}
void BM_CarStep(benchmark::State& state)
{
    CarStep(state, true);
}
void BM_RigsAndDrivetrain(benchmark::State& state)
{
    CarStep(state, false);
}
BENCHMARK(BM_CarStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RigsAndDrivetrain)->Unit(benchmark::kMicrosecond);

} // namespace
