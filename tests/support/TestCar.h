#pragma once
// A car of a test race built by hand as a car definition would make it:
// 1200 kg, five gears and a reverse, a dynamic body in the given world,
// and four wheels with the tyre figures' curves (longitudinal 10, 1.9,
// 1.0, 0.97; lateral 8, 1.3, 1.0, -1.0), a 2.7 m wheelbase, 1.4 m track,
// 0.5 m wheels at the resting load, skid trails in the given skid marks.
// The car frees its wheels; its body goes with the world.
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/SkidMarks.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "tools/SampleModels.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zvtest
{

constexpr float TEST_CAR_MASS = 1200.0f;
constexpr float TEST_WHEEL_RADIUS = 0.5f;
constexpr float TEST_REVERSE_RATIO = -12.0f;

inline void BuildTestCar(CVehicle& car, b2World* world, VELMOR::CSkidMarks* marks)
{
    car.TotalMass = TEST_CAR_MASS;
    car.GlobalHandlingValue = 1.0f;
    car.GlobalHandlingEnhance = 1.0f;
    car.HandBrakeEnhance = 0.4f;
    car.DrawLevel = 1;
    car.GearCount = 5;
    const float ratios[VEHICLE_GEAR_ENTRIES] = {12.0f, 8.0f, 6.0f, 4.5f,
                                                3.5f,  0.0f, 0.0f, TEST_REVERSE_RATIO};
    std::copy_n(ratios, VEHICLE_GEAR_ENTRIES, car.GearRatios);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    car.Body = world->CreateBody(&def);
    for (int32_t w = 0; w < int32_t(VEHICLE_WHEEL_COUNT); ++w)
    {
        SWheel* wheel = new SWheel;
        car.Wheels[w] = wheel;
        wheel->Car = &car;
        wheel->Index = w;
        wheel->LongitudinalCurve = new STyreCurve;
        wheel->LongitudinalCurve->Init(10.0f, 1.9f, 1.0f, 0.97f, 6.0f);
        wheel->LateralCurve = new STyreCurve;
        wheel->LateralCurve->Init(8.0f, 1.3f, 1.0f, -1.0f, 6.0f);
        wheel->LongitudinalPeakSlip = wheel->LongitudinalCurve->PeakSlip;
        wheel->LateralPeakSlip = wheel->LateralCurve->PeakSlip;
        wheel->SkidTrail = new VELMOR::SSkidTrail;
        wheel->SkidTrail->Manager = marks;
        wheel->SkidTrail->TextureHalf = uint8_t(w % 2);
        wheel->AxleCoordinate = w < 2 ? 1.3f : -1.4f;
        wheel->PivotSide = w % 2 == 0 ? 0.7f : -0.7f;
        wheel->Inset = w < 2 ? (w == 0 ? 0.1f : -0.1f) : 0.0f;
        wheel->Radius = TEST_WHEEL_RADIUS;
        wheel->Load = car.TotalMass * 2.45f;
        wheel->GripFactor = 1.0f;
        wheel->BrakeTorque = 1500.0f;
        wheel->RollingResistance = 0.01f;
        wheel->SkidLevel = 0.5f;
        wheel->SetSteerAngle(0.0f);
    }
}

// An instance of a sample car's model in its first livery, loaded now, as
// the car definition loads it; null when it cannot be had. Destroyed with
// DestroyModelInstance (a car does it for its own).
inline VELMOR::SModel* LoadSampleCarModel(VELMOR::CWorld* world, const zvtools::SSampleCar& car)
{
    const std::string path = "Graphics\\Cars\\" + car.File + ".mdl";
    const std::string set = car.Body + " " + car.LiverySuffix;
    VELMOR::SModelLoadRequest request{};
    request.Share = request.Hold = request.Mark = 1;
    return VELMOR::LoadModel(car.Body.c_str(), set.c_str(), world, path.c_str(), &request);
}

// The car drifting round a wide bend under throttle, a step of dt at a
// time: the body's motion in the car's frame, steering, a pull of the
// handbrake now and then, every wheel spinning faster than the road.
inline void DriftTestCar(CVehicle& car, uint32_t step, float dt)
{
    const float t = float(step % 2400) * dt;
    car.ForwardSpeed = 22.0f + 2.0f * std::sin(t);
    car.SideSpeed = 5.0f * std::cos(0.5f * t);
    car.Speed = car.ForwardSpeed * 3.6f;
    car.Throttle = 0.8f;
    car.Handbrake = step % 240 < 30 ? 1.0f : 0.0f;
    car.EngagedGear = 3;
    car.SteerAngle = 0.2f * std::sin(0.3f * t);
    car.Body->SetAngularVelocity(0.6f);
    for (int32_t w = 0; w < int32_t(VEHICLE_WHEEL_COUNT); ++w)
    {
        SWheel& wheel = *car.Wheels[w];
        wheel.SetSteerAngle(w < 2 ? car.SteerAngle : 0.0f);
        wheel.AngularSpeed = (car.ForwardSpeed + 4.0f) / TEST_WHEEL_RADIUS;
    }
}

} // namespace zvtest
