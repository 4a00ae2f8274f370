#pragma once
// Cars as their definition load leaves them, for tests, fuzz targets and
// benchmarks that need no definition file.
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

namespace zvtest
{

// A 4 x 2 m body of 1000 kg with the default rig values, four bare wheels,
// a start at (5 x grid, 2) facing 0.5.
inline void DefineCar(CVehicle& car, int32_t grid)
{
    car.GridIndex = grid;
    car.GeneralSize[0] = 4.0f, car.GeneralSize[1] = 1.4f, car.GeneralSize[2] = 2.0f;
    car.TotalMass = 1000.0f;
    car.DamperFRHz = car.DamperLRHz = 4.0f;
    car.DampingFR = car.DampingLR = 7.0f;
    car.StartPosition[0] = 5.0f * float(grid), car.StartPosition[1] = 2.0f;
    car.StartAngle = 0.5f;
    for (int32_t i = 0; i < int32_t(VEHICLE_WHEEL_COUNT); ++i)
    {
        car.Wheels[i] = new SWheel;
        car.Wheels[i]->Car = &car;
        car.Wheels[i]->Index = i;
    }
}

// An engine and gearbox for a car built by hand (zvtest::BuildTestCar gives
// its gears): a torque curve rising from 150 to 250 N m and falling to 180
// at 700 rad/s, rear drive, the default shift values and rigs, its rig
// world made.
inline void GiveTestEngine(CVehicle& car)
{
    const float torque[5] = {150.0f, 220.0f, 250.0f, 230.0f, 180.0f};
    car.PowerCurve.Build(5, torque, 0.0f, 700.0f);
    car.TopEngineSpeed = 700.0f;
    car.EngineInertia = 0.2f;
    car.EngineFrictionTorque = 30.0f;
    car.EngineFrictionKv = 0.05f;
    car.TorqueFactor = 1.0f;
    car.ClutchFrictionKv = 5.0f;
    car.SlipToRpm = 1.0f;
    car.UpshiftSpeed = 5500.0f / VEHICLE_RPM_PER_RADIAN;
    car.DownshiftSpeed = 2500.0f / VEHICLE_RPM_PER_RADIAN;
    car.UpshiftFactor = car.DownshiftFactor = 0.1f;
    car.Transmission = TRANSMISSION_REAR;
    car.CGH = 0.5f;
    car.DamperFRHz = car.DamperLRHz = 4.0f;
    car.DampingFR = car.DampingLR = 7.0f;
    car.SelectedGear = car.EngagedGear = 3;
    car.UpshiftAllowed = 1;
    for (SWheel* wheel : car.Wheels)
        if (wheel)
            wheel->InverseInertia = 1.0f;
    car.CreateRigs();
}

// The car step's parts that these give, in the step's order: the rig world,
// steering aside the gearbox and pedals, the rig torques with this step's
// accelerations, brakes and drivetrain, the four wheels, the engine speed.
inline void StepCarParts(CVehicle& car, float dt)
{
    float pitch = 0.0f, roll = 0.0f;
    car.StepRigWorld(dt);
    car.UpdateGearbox(dt);
    car.UpdatePedals(dt);
    car.ApplyRigTorques(&pitch, &roll);
    const float slip = car.UpdateDrivetrain(dt);
    for (SWheel* wheel : car.Wheels)
        wheel->Update();
    car.UpdateEngineSpeed(dt, slip);
}

} // namespace zvtest
