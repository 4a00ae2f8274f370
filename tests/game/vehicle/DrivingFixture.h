#pragma once
// A test race for the steering, the driving aids and the computer drivers:
// cars with a plain body in the stand-in's zero-gravity world, their fields
// set directly as a car step would leave them, and a racing line either
// built from a straight spline or laid out by hand as a circle.
#include "engine/kernel/Spline.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/VehicleRaceStandIn.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>

namespace zvtest
{

constexpr float DRIVING_STEP = 1.0f / 120.0f;
constexpr float DRIVING_PI = 3.14159265f;

class DrivingRace : public VehicleRaceStandIn
{
public:
    ~DrivingRace() override
    {
        Level.RacingLine = nullptr;
        FreeSplineLengthTable(Line.Spline);
    }

    // count cars, each with a 1200 kg body at rest at the origin facing +x,
    // four wheels and the sample definition's steering and aid values.
    void MakeDrivingCars(int32_t count, int32_t playerKind = DRIVER_LOCAL)
    {
        MakeCars(count, playerKind);
        for (int32_t i = 0; i < count; ++i)
        {
            CVehicle& car = Cars[i];
            car.TotalMass = 1200.0f;
            b2BodyDef def;
            def.type = b2_dynamicBody;
            car.Body = World->CreateBody(&def);
            b2PolygonShape box;
            box.SetAsBox(2.25f, 1.0f);
            car.Body->CreateFixture(&box, 1200.0f / 9.0f);
            for (uint32_t w = 0; w < VEHICLE_WHEEL_COUNT; ++w)
            {
                car.Wheels[w] = new SWheel;
                car.Wheels[w]->Index = int32_t(w);
                car.Wheels[w]->Car = &car;
            }
            car.SteerAngleLimit = 0.5f;
            car.SteerSpeed = 3.5f * car.SteerAngleLimit;
            car.SteerReturnSpeed = 2.0f;
            car.SteerHardness = 0.1f;
            car.MaxSteeringOffset = 0.1f;
            car.LookAheadDrift = 0.5f;
            car.BendingAidSpeedMps = 60.0f;
            car.MaxBendingEnhance = 100.0f;
            car.MaxDirHelper = 0.1f;
            car.DirHelperSpeed = 0.05f;
            car.DisableBendingEnhanceSpeed = 2.5f;
            car.GlobalHandlingValue = 0.95f;
            car.LookAheadDistance = 10.0f;
            car.SelectedGear = car.EngagedGear = 3;
            car.CarAhead = car.CarBehind = &car;
        }
    }

    // Links the cars in a ring in grid order: car i + 1 is ahead of car i.
    void LinkRing()
    {
        for (int32_t i = 0; i < CarCount; ++i)
        {
            Cars[i].CarAhead = &Cars[(i + 1) % CarCount];
            Cars[i].CarBehind = &Cars[(i + CarCount - 1) % CarCount];
        }
    }

    // A straight open racing line along +x from the origin, built from its
    // spline as a track's would be; the corridor is +-limit.
    void StraightLine(float length, float limit = 5.0f)
    {
        for (int i = 0; i < 4; ++i)
        {
            const float t = float(i) / 3.0f;
            float* p = &Points[4 * i];
            p[0] = length * t, p[1] = 0.0f, p[2] = 0.0f, p[3] = 0.0f;
        }
        std::memset(&Line, 0, sizeof(Line));
        Line.Spline.Shape = MakeSplineShape(4, SPLINE_STEP_CUBIC, 4);
        Line.Spline.Points = Points;
        BuildSplineLengthTable(Line.Spline);
        Line.Length = GetSplineDistanceAtParam(Line.Spline, -1.0f);
        BuildRacingLine(Level, &Line);
        SetCorridor(-limit, limit);
    }

    // A closed circle of the radius round the origin, counter-clockwise
    // from (radius, 0, 0); sample i at angle i / radius. Every sample gets
    // the speed limit given and the corridor +-limit.
    void CircleLine(float radius, float speedLimit, float limit = 5.0f)
    {
        const float length = 2.0f * DRIVING_PI * radius;
        const int32_t n = int32_t(length);
        FreeRacingLineSamples(Level);
        Level.RacingLineSamples = new SRacingLineSample[size_t(n)]{};
        Level.RacingLineLength = length;
        Level.ClosedLoop = 1;
        for (int32_t i = 0; i < n; ++i)
        {
            SRacingLineSample& s = Level.RacingLineSamples[i];
            const float a = float(i) / radius;
            s.Position[0] = radius * std::cos(a);
            s.Position[2] = radius * std::sin(a);
            // Side (tz, 0, -tx) of the tangent (-sin a, 0, cos a).
            s.Side[0] = std::cos(a);
            s.Side[2] = std::sin(a);
            s.SpeedLimit = speedLimit;
            s.Radius = radius;
        }
        SetCorridor(-limit, limit);
    }

    void SetCorridor(float left, float right)
    {
        const int32_t n = int32_t(Level.RacingLineLength);
        for (int32_t i = 0; i < n; ++i)
        {
            Level.RacingLineSamples[i].LeftLimit = left;
            Level.RacingLineSamples[i].RightLimit = right;
        }
    }

    // The body's state and the fields the car step derives from it.
    static void Place(CVehicle& car, float x, float z, float angle, float vx, float vz)
    {
        car.Body->SetTransform(b2Vec2(x, z), angle);
        car.Body->SetLinearVelocity(b2Vec2(vx, vz));
        car.Body->SetAngularVelocity(0.0f);
        const float c = std::cos(angle), s = std::sin(angle);
        car.ForwardSpeed = vx * c + vz * s;
        car.SideSpeed = -vx * s + vz * c;
        car.Speed = std::fabs(car.ForwardSpeed) * 3.6f;
        car.Heading = std::fmod(angle + 2.0f * DRIVING_PI, 2.0f * DRIVING_PI);
    }

    float Points[16]{};
    SLevelSpline Line{};
};

} // namespace zvtest
