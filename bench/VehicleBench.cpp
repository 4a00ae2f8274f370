// A car's own share of a fixed step, as the car step makes it. The goal
// for it (rigs, drivetrain and the four wheels) is 10 µs a car: 16 cars in
// a third of the 0.5 ms race step.
//
// BM_FourWheelUpdates: the wheels alone (slips, tyre forces with every
// wheel drifting past its friction limit, so each evaluates its curves four
// times, torques and the skid marks the sliding wheels extend), on a car
// built by hand under a moving sample car model.
// BM_CarStep: a sample car loaded from its definition and reset, in the car
// step's order: the rig world's step, gearbox and pedals, the rig torques,
// brakes, clutch and wheel spin, the four wheel updates, the engine speed.
// The race world is not stepped (it is the race's, once for all cars): the
// body is given a drift's motion each step instead.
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
#include "tests/support/VehicleRaceStandIn.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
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

// The Condor, loaded and reset on the grid of a running race, its player
// flooring it in third.
class CSampleCarStep
{
public:
    CSampleCarStep()
    {
        namespace fs = std::filesystem;
        Previous = fs::current_path();
        fs::current_path(fs::path(ZV_SOURCE_DIR) / "content" / "sample");
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        Race = std::make_unique<zvtest::VehicleRaceStandIn>();
        Race->MakeCars(1);
        Race->Running = true;
        Race->RaceClock = 40.0f;
        Car = &Race->Cars[0];
        const float start[2] = {800.0f, -800.0f};
        Car->Load("Condor", start, 0.0f, 0, 0);
        if (!Car->Model || !Car->PowerCurve.Values)
            return;
        Car->Reset(false);
        Car->Controls->Throttle = 1.0f;
        Car->SelectedGear = Car->EngagedGear = 3;
        Car->EngineSpeed = 500.0f;
        for (SWheel* wheel : Car->Wheels)
            wheel->AngularSpeed = 50.0f;
        Loaded = Car->Body && Car->RigWorld;
    }
    ~CSampleCarStep()
    {
        Race.reset();
        Engine.reset();
        DeleteKernel();
        std::filesystem::current_path(Previous);
    }

    void Step(uint32_t step)
    {
        // What the race world's step would have left: a drift round a bend.
        const float t = float(step % 2400) * STEP;
        const float heading = Car->Body->GetAngle();
        const float forward = 25.0f + 3.0f * std::sin(t), side = 4.0f * std::cos(0.5f * t);
        const float c = std::cos(heading), s = std::sin(heading);
        Car->Body->SetLinearVelocity(b2Vec2(forward * c - side * s, forward * s + side * c));
        Car->Body->SetAngularVelocity(0.5f);
        Car->Controls->Steer = 0.5f * std::sin(0.3f * t);
        Car->SteerAngle = Car->Controls->Steer * Car->SteerAngleLimit;

        Car->StepRigWorld(STEP);
        Car->UpdateGearbox(STEP);
        Car->UpdatePedals(STEP);
        const float oldForward = Car->ForwardSpeed, oldSide = Car->SideSpeed;
        Car->ForwardSpeed = forward;
        Car->SideSpeed = side;
        Car->ForwardAcceleration += 0.85f * ((forward - oldForward) / STEP - Car->ForwardAcceleration);
        Car->SideAcceleration += 0.85f * ((side - oldSide) / STEP - Car->SideAcceleration);
        float pitch = 0.0f, roll = 0.0f;
        Car->ApplyRigTorques(&pitch, &roll);
        for (int32_t w = 0; w < int32_t(VEHICLE_WHEEL_COUNT); ++w)
            Car->Wheels[w]->SetSteerAngle(w < 2 ? Car->SteerAngle : 0.0f);
        const float slip = Car->UpdateDrivetrain(STEP);
        for (SWheel* wheel : Car->Wheels)
            wheel->Update();
        Car->UpdateEngineSpeed(STEP, slip);
    }

    std::filesystem::path Previous;
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<zvtest::VehicleRaceStandIn> Race;
    CVehicle* Car = nullptr;
    bool Loaded = false;
};

void BM_CarStep(benchmark::State& state)
{
    CSampleCarStep bench;
    if (!bench.Loaded)
    {
        state.SkipWithError("the sample car did not load");
        return;
    }
    uint32_t step = 0;
    for (auto _ : state)
    {
        bench.Step(step++);
        benchmark::DoNotOptimize(bench.Car->EngineSpeed);
    }
    state.counters["gear"] = float(bench.Car->EngagedGear);
    state.counters["rpm"] = bench.Car->EngineRpm;
}
BENCHMARK(BM_CarStep)->Unit(benchmark::kMicrosecond);

} // namespace
