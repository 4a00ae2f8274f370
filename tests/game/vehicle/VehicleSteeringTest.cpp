#include "game/vehicle/Vehicle.h"

#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/level/LevelSpline.h"
#include "game/vehicle/DrivingFixture.h"
#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using zvtest::DRIVING_PI;
using zvtest::DRIVING_STEP;
using zvtest::DrivingRace;

class VehicleSteering : public ::testing::Test
{
protected:
    // The player's steering for a number of steps with the key or stick held.
    void Hold(float steer, int steps, const SLevelSpline* line = nullptr)
    {
        Race.Samples[0].Steer = steer;
        for (int i = 0; i < steps; ++i)
            Car.UpdateSteering(DRIVING_STEP, line);
    }

    CVehicle& MakeCar()
    {
        Race.MakeDrivingCars(1);
        return Race.Cars[0];
    }

    DrivingRace Race;
    CVehicle& Car = MakeCar();
};

TEST(MoveTowardZero, StepsTowardZeroAndStopsThere)
{
    EXPECT_FLOAT_EQ(MoveTowardZero(0.5f, 0.2f), 0.3f);
    EXPECT_FLOAT_EQ(MoveTowardZero(-0.5f, 0.2f), -0.3f);
    EXPECT_EQ(MoveTowardZero(0.1f, 0.2f), 0.0f);
    EXPECT_EQ(MoveTowardZero(-0.2f, 0.2f), 0.0f);
}

TEST_F(VehicleSteering, WithoutInputThePlayersWheelsAreStraightAtOnce)
{
    Car.SteerAngle = 0.3f;
    Hold(0.0f, 1);
    EXPECT_EQ(Car.SteerAngle, 0.0f);
}

TEST_F(VehicleSteering, AKeySteersRightSoftlyFirstAndFasterAsTheAngleGrows)
{
    // At rest f = 1.5; with the wheels straight the hardness leaves 0.9.
    Hold(1.0f, 1);
    const float first = -Car.SteerSpeed * 0.9f * 1.5f * DRIVING_STEP;
    EXPECT_NEAR(Car.SteerAngle, first, 1e-6f);
    const float before = Car.SteerAngle;
    Hold(1.0f, 1);
    EXPECT_LT(Car.SteerAngle - before, first) << "a larger angle steers faster";
    Hold(-1.0f, 400);
    EXPECT_GT(Car.SteerAngle, 0.0f) << "left steers to positive angles";
}

TEST_F(VehicleSteering, TheRateFactorSetsThePlayersLimit)
{
    struct SCase
    {
        float Speed; // m/s along the body
        float RearSlip;
        float Factor;
    };
    const SCase cases[] = {
        {0.0f, 0.0f, 1.5f},
        {60.0f, 0.0f, 0.2f},
        {25.0f, 0.0f, 0.5f},
        {0.0f, 0.5f, 1.0f},
        {10.0f, 2.0f, 0.2f + 0.5f * 0.6f},
    };
    for (const SCase& c : cases)
    {
        DrivingRace::Place(Car, 0, 0, 0, c.Speed, 0);
        Car.Wheels[2]->WeightedSlipAngle = Car.Wheels[3]->WeightedSlipAngle = c.RearSlip;
        Car.SteerAngle = 0.0f;
        Hold(1.0f, 600);
        EXPECT_NEAR(Car.SteerAngle, -c.Factor * Car.SteerAngleLimit, 1e-5f) << c.Speed << " m/s";
    }
}

TEST_F(VehicleSteering, AWheelSetsTheAngleFromTheStickAtOnce)
{
    zvtest::FakeInputFactory factory({{"Wheel", false, true, false}});
    CInputManager* input = GetInputManager();
    input->SetDeviceFactory(&factory);
    ASSERT_TRUE(input->Init(0));
    ASSERT_TRUE(input->IsJoystickWheel());
    // At rest f = 1.5 + 0.25; the stick's half turn maps to 0.625.
    Hold(0.5f, 1);
    const float u = (1.5f - 0.25f) * 0.5f;
    EXPECT_NEAR(Car.SteerAngle, -u * 1.75f * Car.SteerAngleLimit * u, 1e-6f);
    Hold(-1.0f, 1);
    EXPECT_NEAR(Car.SteerAngle, 1.75f * Car.SteerAngleLimit, 1e-6f);
    // A remote player's car has no wheel of ours.
    Car.DriverKind = DRIVER_REMOTE;
    Car.SteerAngle = 0.0f;
    Hold(-1.0f, 1);
    EXPECT_NEAR(Car.SteerAngle, Car.SteerSpeed * 0.9f * 1.5f * DRIVING_STEP, 1e-6f);
    input->Shutdown(false);
    DeleteKernel();
}

TEST_F(VehicleSteering, AComputerDriverSteersAtItsTargetHeading)
{
    Car.DriverKind = DRIVER_COMPUTER;
    Car.TargetHeading = 0.1f;
    Car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_FLOAT_EQ(Car.SteerAngle, 0.1f);

    // Far off, the angle moves 0.45 of the way, then settles at 1.0.
    Car.SteerAngle = 0.0f;
    Car.TargetHeading = -2.0f;
    Car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_FLOAT_EQ(Car.SteerAngle, -0.9f);
    for (int i = 0; i < 5; ++i)
        Car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_FLOAT_EQ(Car.SteerAngle, -1.0f);

    // In reverse the steering acts the other way round.
    Car.SelectedGear = -1;
    Car.SteerAngle = 0.0f;
    Car.TargetHeading = 0.1f;
    Car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_FLOAT_EQ(Car.SteerAngle, -0.1f);
}

TEST_F(VehicleSteering, AnAutoDrivenPlayerFollowsTheComputersRules)
{
    Car.AutoDriven = 1;
    Race.Samples[0].Steer = 1.0f;
    Car.TargetHeading = 0.1f;
    Car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_FLOAT_EQ(Car.SteerAngle, 0.1f);
}

TEST_F(VehicleSteering, InputTurningFurtherFromTheLineIsRefused)
{
    Race.StraightLine(200.0f);
    struct SCase
    {
        float Heading; // of the car, the line runs at 0
        float Steer;
        bool Refused;
    };
    // With f = 1.5 the offset limit is 0.1 x (1 + 3) = 0.4.
    const SCase cases[] = {
        {0.5f, -1.0f, true},                        // left, further away past the limit
        {0.5f, 1.0f, false},                        // right, back toward the line
        {0.2f, -1.0f, false},                       // within the limit
        {-0.5f, 1.0f, true},  {1.0f, -1.0f, false}, // not aligned: nothing refuses
    };
    for (const SCase& c : cases)
    {
        DrivingRace::Place(Car, 10, 0, c.Heading, 0, 0);
        Car.LineDistance = 10.0f;
        Car.SteerAngle = 0.0f;
        Hold(c.Steer, 1, &Race.Line);
        EXPECT_NEAR(Car.LookAheadHeading, 0.0f, 1e-5f);
        if (c.Refused)
            EXPECT_EQ(Car.SteerAngle, 0.0f) << c.Heading << " " << c.Steer;
        else
            EXPECT_NE(Car.SteerAngle, 0.0f) << c.Heading << " " << c.Steer;
    }
    // Facing backwards, the look-ahead heading turns round.
    Car.FacingBackwards = 1;
    Hold(0.0f, 1, &Race.Line);
    EXPECT_NEAR(Car.LookAheadHeading, DRIVING_PI, 1e-5f);
}

class VehicleAids : public VehicleSteering
{
protected:
    VehicleAids()
    {
        // A bend of radius 100 whose speed limit matches the car's speed.
        Race.CircleLine(100.0f, 20.0f);
        Car.SmoothedHeading = LineHeading();
    }

    // The line's heading 5 m on, where the aid aims.
    static float LineHeading() { return 5.0f / 100.0f + 0.5f * DRIVING_PI; }

    // At (100, 0) on the line, 20 m/s at `off` outside the line's heading,
    // the body along its velocity, steering toward the line.
    void Drift(float off, float speed = 20.0f)
    {
        const float thv = LineHeading() + off;
        DrivingRace::Place(Car, 100, 0, thv, speed * std::cos(thv), speed * std::sin(thv));
        Car.SteerAngle = off > 0.0f ? -0.1f : 0.1f;
    }
};

TEST_F(VehicleAids, TheBendingAidTurnsTheVelocityAndKeepsTheSpeed)
{
    Drift(0.3f);
    const b2Vec2 before = Car.Body->GetLinearVelocity();
    Car.ApplyDrivingAids(DRIVING_STEP);
    const b2Vec2 after = Car.Body->GetLinearVelocity();
    EXPECT_GT(Car.BendingAid, 0.0f);
    EXPECT_NEAR(after.Length(), before.Length(), 1e-3f);
    EXPECT_LT(std::atan2(after.y, after.x), std::atan2(before.y, before.x)) << "turned toward the line";
}

TEST_F(VehicleAids, NoBendingAidInFirstGearReverseOrSlow)
{
    struct SCase
    {
        int32_t Gear;
        float Speed;
    };
    const SCase cases[] = {{1, 20.0f}, {-1, 20.0f}, {0, 20.0f}, {3, 4.9f}};
    for (const SCase& c : cases)
    {
        Car.SelectedGear = Car.EngagedGear = c.Gear;
        Drift(0.3f, c.Speed);
        const b2Vec2 before = Car.Body->GetLinearVelocity();
        Car.ApplyDrivingAids(DRIVING_STEP);
        EXPECT_EQ(Car.BendingAid, 0.0f) << c.Gear << " " << c.Speed;
        EXPECT_EQ(Car.Body->GetLinearVelocity().x, before.x);
        EXPECT_EQ(Car.Body->GetLinearVelocity().y, before.y);
    }
}

TEST_F(VehicleAids, TheBendingAidStopsAtMaxDirHelper)
{
    Car.MaxDirHelper = 0.01f;
    Car.DirHelperSpeed = 5.0f;
    for (int i = 0; i < 60; ++i)
    {
        Drift(0.3f);
        Car.Body->SetTransform(Car.Body->GetPosition(), LineHeading()); // slip angle 0.3
        Car.ApplyDrivingAids(DRIVING_STEP);
        EXPECT_LE(Car.BendingAid, 0.01f);
    }
    EXPECT_EQ(Car.BendingAid, 0.01f);
    // Steering away from the line brings no help, and the aid fades.
    Drift(0.3f);
    Car.SteerAngle = 0.1f;
    Car.ApplyDrivingAids(DRIVING_STEP);
    EXPECT_LT(Car.BendingAid, 0.01f);
}

TEST_F(VehicleAids, TheYawRateFollowsTheSteeringByTheHandlingValue)
{
    Race.StraightLine(200.0f);
    struct SCase
    {
        float Handling;
        float Share; // of the way to the target in one step
    };
    const SCase cases[] = {
        {1.0f, 1.0f},
        {2.0f, 1.0f},
        {0.95f, 1.0f - std::pow(0.05f, DRIVING_STEP)},
        {0.0f, 1.0f - std::pow(0.5f, DRIVING_STEP)},
    };
    for (const SCase& c : cases)
    {
        Car.GlobalHandlingValue = c.Handling;
        DrivingRace::Place(Car, 10, 0, 0, 20, 0);
        Car.LineDistance = 10.0f;
        Car.SmoothedHeading = 0.0f;
        Car.DirectionHelper = 0.0f;
        Car.SteerAngle = 0.2f;
        Car.Body->SetAngularVelocity(0.5f);
        Car.ApplyDrivingAids(DRIVING_STEP);
        // No aid on the straight: Y = 0.1 / dt; 20 of 25 m/s.
        const float target = 0.2f * (0.1f / DRIVING_STEP) * 0.8f;
        EXPECT_NEAR(Car.Body->GetAngularVelocity(), 0.5f + (target - 0.5f) * c.Share, 1e-4f) << c.Handling;
    }
    // In neutral the yaw rate is left alone.
    Car.EngagedGear = 0;
    Car.Body->SetAngularVelocity(0.5f);
    Car.ApplyDrivingAids(DRIVING_STEP);
    EXPECT_EQ(Car.Body->GetAngularVelocity(), 0.5f);
}

TEST_F(VehicleAids, TheDirectionHelperAddsYawTowardTheSmoothedHeading)
{
    Race.StraightLine(200.0f);
    DrivingRace::Place(Car, 10, 0, 0.2f, 20, 0);
    Car.ForwardSpeed = 20.0f;
    Car.LineDistance = 10.0f;
    Car.GlobalHandlingValue = 1.0f;
    Car.SmoothedHeading = 0.0f;
    Car.SteerAngle = -0.1f; // toward the line
    Car.ApplyDrivingAids(DRIVING_STEP);
    EXPECT_NEAR(Car.DirectionHelper, 20.0f / 60.0f, 1e-6f);
    EXPECT_LT(Car.Body->GetAngularVelocity(), -0.1f * (0.1f / DRIVING_STEP) * 0.8f);
    // Steering away lets it fade.
    Car.SteerAngle = 0.1f;
    Car.Body->SetTransform(Car.Body->GetPosition(), 0.2f);
    Car.ApplyDrivingAids(DRIVING_STEP);
    EXPECT_NEAR(Car.DirectionHelper, 20.0f / 60.0f - 2.5f * DRIVING_STEP, 1e-6f);
}

TEST_F(VehicleAids, WithoutARacingLineTheAidsDoNothing)
{
    DrivingRace bare;
    bare.MakeDrivingCars(1);
    CVehicle& car = bare.Cars[0];
    DrivingRace::Place(car, 0, 0, 0.3f, 20, 0);
    car.SteerAngle = 0.2f;
    car.Body->SetAngularVelocity(0.25f);
    car.ApplyDrivingAids(DRIVING_STEP);
    EXPECT_EQ(car.Body->GetLinearVelocity().x, 20.0f);
    EXPECT_EQ(car.Body->GetAngularVelocity(), 0.25f);
    EXPECT_EQ(car.BendingAid, 0.0f);
    // The player's steering still works.
    car.SteerAngle = 0.0f;
    bare.Samples[0].Steer = 1.0f;
    car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_LT(car.SteerAngle, 0.0f);
}

} // namespace
