#include "game/vehicle/Wheel.h"

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/SkidMarks.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Vehicle.h"
#include "support/NullDeviceEngine.h"
#include "support/TestCar.h"
#include "support/TestSupport.h"
#include "support/VehicleRaceStandIn.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float MASS = zvtest::TEST_CAR_MASS;
constexpr float RADIUS = zvtest::TEST_WHEEL_RADIUS;
constexpr float REVERSE = zvtest::TEST_REVERSE_RATIO;

// One car of the test race with four hand-built wheels, a body in the
// race's world and skid trails in a manager of its own.
class WheelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        race.MakeCars(1);
        car = &race.Cars[0];
        zvtest::BuildTestCar(*car, race.World.get(), &marks);
        race.RaceClock = 60.0f;
    }

    SWheel& Wheel(int32_t w) { return *car->Wheels[w]; }
    // The car moving at (forward, side) m/s, km/h to match, turning at yaw rad/s.
    void Move(float forward, float side, float yaw = 0.0f)
    {
        car->ForwardSpeed = forward;
        car->SideSpeed = side;
        car->Speed = std::fabs(forward) * 3.6f;
        car->Body->SetAngularVelocity(yaw);
    }
    // The slip the skid trail was given in its first update.
    float FirstSkidSlip(int32_t w) const
    {
        const float dt = GetKernel()->FixedStep;
        return car->Wheels[w]->SkidTrail->Intensity / (1.0f - std::pow(VELMOR::SKID_SLIP_KEEP, dt));
    }

    const VELMOR::SSkidTrail& Trail(int32_t w) const { return *car->Wheels[w]->SkidTrail; }
    // Every wheel locked, the car sliding forward and sideways.
    void Slide(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
            for (int32_t w = 0; w < 4; ++w)
            {
                Move(10.0f, 6.0f);
                Wheel(w).AngularSpeed = 0.0f;
                Wheel(w).Update();
            }
    }

    VELMOR::CSkidMarks marks;
    zvtest::VehicleRaceStandIn race;
    CVehicle* car = nullptr;
};

// Rolling freely, the tyre has nothing to push against: only the brakes
// and the rolling resistance work on the wheel's spin.
TEST_F(WheelTest, AtRestOrRollingFreelyNoForceOnlyTheBrakeTerm)
{
    const struct
    {
        const char* name;
        float speed, brake, throttle;
        int32_t gear;
        float ratio; // what the rolling resistance works through
    } cases[] = {
        {"standing, neutral", 0.0f, 0.0f, 0.0f, 0, -REVERSE},
        {"rolling in second, braking", 10.0f, 0.5f, 0.0f, 2, 8.0f},
        {"rolling in fifth, half throttle", 30.0f, 0.0f, 0.5f, 5, 3.5f},
        {"rolling in neutral", 10.0f, 0.2f, 0.0f, 0, -REVERSE},
        {"rolling backwards in reverse", -10.0f, 1.0f, 0.0f, -1, -REVERSE},
        {"spinning fast, full throttle", 40.0f, 0.0f, 1.0f, 3, 6.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Move(c.speed, 0.0f);
        car->EngagedGear = c.gear;
        car->Throttle = c.throttle;
        SWheel& wheel = Wheel(2);
        wheel.BrakeAmount = c.brake;
        wheel.AngularSpeed = c.speed / RADIUS;
        wheel.Update();
        EXPECT_EQ(wheel.SlipRatio, 0.0f);
        EXPECT_EQ(wheel.SlipAngle, 0.0f);
        EXPECT_EQ(wheel.LongitudinalForce, 0.0f);
        EXPECT_EQ(wheel.LateralForce, 0.0f);
        EXPECT_EQ(wheel.ForceForward, 0.0f);
        EXPECT_EQ(wheel.ForceSide, 0.0f);
        EXPECT_EQ(wheel.YawTorque, 0.0f);
        const float sign = std::clamp(wheel.AngularSpeed / 50.0f, -1.0f, 1.0f);
        const float resistance = 1500.0f * c.brake + (1.0f - c.throttle) * 0.01f * 2000.0f * c.ratio;
        EXPECT_NEAR(wheel.RoadTorque, -resistance * sign, 1e-3f);
    }
}

TEST_F(WheelTest, SlipsAndTheirDenominator)
{
    SWheel& wheel = Wheel(2);
    // Standing still the denominator is 2: the slip ratio is the surface speed / 2.
    Move(0.0f, 0.0f);
    wheel.AngularSpeed = 3.0f;
    wheel.Update();
    EXPECT_FLOAT_EQ(wheel.SurfaceSpeed, 1.5f);
    EXPECT_FLOAT_EQ(wheel.SlipSpeed, -1.5f);
    EXPECT_FLOAT_EQ(wheel.SlipRatio, 0.75f);
    EXPECT_GT(wheel.LongitudinalForce, 0.0f); // the spinning tyre pushes the car on
    EXPECT_LT(wheel.RoadTorque, 0.0f);        // and the road holds the spin back

    const struct
    {
        float forward, denominator;
    } denominators[] = {{0.0f, 2.0f},     {2.0f, 2.5f}, {-2.0f, 2.5f},
                        {3.9f, 3.90125f}, {4.0f, 4.0f}, {-6.0f, 6.0f}};
    for (const auto& c : denominators)
    {
        SCOPED_TRACE(c.forward);
        Move(c.forward, 1.0f);
        wheel.AngularSpeed = 0.0f;
        wheel.Update();
        EXPECT_NEAR(wheel.SlipAngle, std::atan(-1.0f / c.denominator), 1e-6f);
        EXPECT_NEAR(wheel.SlipRatio, -c.forward / c.denominator, 1e-6f);
    }

    // A car turning on the spot: the front wheels move sideways at yaw x
    // their forward coordinate, the rear ones the other way.
    Move(0.0f, 0.0f, 1.0f);
    for (int32_t w = 0; w < 4; ++w)
    {
        Wheel(w).AngularSpeed = 0.0f;
        Wheel(w).Update();
        EXPECT_NEAR(Wheel(w).LateralSpeed, Wheel(w).ContactForward, 1e-6f) << w;
        EXPECT_NEAR(Wheel(w).LongitudinalSpeed, -Wheel(w).ContactSide, 1e-6f) << w;
    }
    EXPECT_LT(Wheel(0).YawTorque, 0.0f); // the tyres resist the turn
    EXPECT_LT(Wheel(3).YawTorque, 0.0f);
}

TEST_F(WheelTest, SteeringTurnsTheContactAndTheForce)
{
    SWheel& wheel = Wheel(0);
    wheel.SetSteerAngle(0.3f);
    EXPECT_FLOAT_EQ(wheel.SteerSine, -std::sin(0.3f));
    EXPECT_FLOAT_EQ(wheel.SteerCosine, std::cos(0.3f));
    EXPECT_FLOAT_EQ(wheel.ContactForward, 1.3f - 0.1f * std::sin(0.3f));
    EXPECT_FLOAT_EQ(wheel.ContactSide, 0.7f + 0.1f * std::cos(0.3f));

    Move(20.0f, 0.0f);
    wheel.AngularSpeed = 20.0f * std::cos(0.3f) / RADIUS;
    wheel.Update();
    // The wheel steered to the positive side sees the car's motion partly
    // across it and pushes the car that way, its force the wheel-frame one
    // turned back.
    EXPECT_NEAR(wheel.LateralSpeed, -20.0f * std::sin(0.3f), 1e-5f);
    EXPECT_GT(wheel.LateralForce, 0.0f);
    EXPECT_GT(wheel.ForceSide, 0.0f);
    const float fx = wheel.LongitudinalForce, fy = wheel.LateralForce;
    EXPECT_NEAR(wheel.ForceForward, std::cos(0.3f) * fx - std::sin(0.3f) * fy, 1e-2f);
    EXPECT_NEAR(wheel.ForceSide, std::cos(0.3f) * fy + std::sin(0.3f) * fx, 1e-2f);
    EXPECT_NEAR(wheel.YawTorque, fy * wheel.ContactForward - wheel.ContactSide * fx, 1e-2f);
}

// The same slips on every wheel, forces compared with the player's car.
TEST_F(WheelTest, ForceScalesWithLoadGripAndDriverKind)
{
    auto forces = [this](int32_t w)
    {
        Move(20.0f, -3.0f);
        Wheel(w).AngularSpeed = 22.0f / RADIUS;
        Wheel(w).Update();
        return std::make_pair(Wheel(w).LongitudinalForce, Wheel(w).LateralForce);
    };
    car->DriverKind = DRIVER_LOCAL;
    const auto [fx, fy] = forces(0);
    ASSERT_NE(fx, 0.0f);
    ASSERT_NE(fy, 0.0f);
    // Past the friction limit the force is as long as the limit, times the load.
    EXPECT_NEAR(std::hypot(fx, fy), MASS * 2.45f * 0.999178f, 0.1f);

    const struct
    {
        const char* name;
        float load, grip;
        int32_t kind;
        float clock, factor;
    } cases[] = {
        {"half the load", 0.5f, 1.0f, DRIVER_LOCAL, 60.0f, 0.5f},
        {"dirt grip", 1.0f, 0.5f, DRIVER_LOCAL, 60.0f, 0.5f},
        {"twice the load on gravel", 2.0f, 0.95f, DRIVER_LOCAL, 60.0f, 1.9f},
        {"the player at the start", 1.0f, 1.0f, DRIVER_LOCAL, 5.0f, 1.0f},
        {"remote player", 1.0f, 1.0f, DRIVER_REMOTE, 5.0f, 1.0f},
        {"computer level 2 at the start", 1.0f, 1.0f, 2, 5.0f, 1.0f},
        {"computer level 3", 1.0f, 1.0f, 3, 31.0f, 1.05f},
        {"computer level 4", 1.0f, 1.0f, 4, 31.0f, 1.1f},
        {"computer level 5", 1.0f, 1.0f, 5, 31.0f, 1.2f},
        {"computer level 6", 1.0f, 1.0f, 6, 31.0f, 1.25f},
        {"computer level 6 before 30 s", 1.0f, 1.0f, 6, 29.0f, 1.5f},
        {"computer level 3 before 30 s", 1.0f, 1.0f, 3, 29.0f, 1.5f},
        {"computer level 7", 1.0f, 1.0f, 7, 31.0f, 1.05f},
        {"computer level 6 at 30 s", 1.0f, 1.0f, 6, 30.0f, 1.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        car->DriverKind = c.kind;
        race.RaceClock = c.clock;
        Wheel(1).Load = MASS * 2.45f * c.load;
        Wheel(1).GripFactor = c.grip;
        const auto [gx, gy] = forces(1);
        EXPECT_NEAR(gx, fx * c.factor, std::fabs(fx) * 1e-5f);
        EXPECT_NEAR(gy, fy * c.factor, std::fabs(fy) * 1e-5f);
    }
}

// The handbrake and power oversteer take the rear tyres' side grip, at
// most all of it, never past it.
TEST_F(WheelTest, RearSideGripCutsStopAtZero)
{
    auto lateral = [this](int32_t w, float forward, float side, float spin)
    {
        Move(forward, side);
        Wheel(w).AngularSpeed = spin / RADIUS;
        Wheel(w).Update();
        return Wheel(w).LateralForce;
    };
    const float front = lateral(0, 20.0f, 2.0f, 20.0f);
    const float rear = lateral(2, 20.0f, 2.0f, 20.0f);
    ASSERT_LT(rear, 0.0f);

    const struct
    {
        const char* name;
        float handbrake, enhance;
        int32_t wheel;
        float forward, side, share;
    } handbrake[] = {
        {"rear, slow", 1.0f, 0.4f, 2, 20.0f, 2.0f, 0.4f},
        {"rear, half pulled", 0.5f, 0.4f, 3, 20.0f, -2.0f, 0.2f},
        {"rear, more than all", 1.0f, 3.0f, 2, 20.0f, 2.0f, 1.0f},
        {"front wheels keep theirs", 1.0f, 0.4f, 0, 20.0f, 2.0f, 0.0f},
        // Fast and sliding wide: no cut.
        {"fast, sliding", 1.0f, 0.4f, 2, 40.0f, 40.0f, 0.0f},
        // Fast but straight enough: cut.
        {"fast, straight", 1.0f, 0.4f, 2, 40.0f, 2.0f, 0.4f},
    };
    for (const auto& c : handbrake)
    {
        SCOPED_TRACE(c.name);
        car->Handbrake = 0.0f;
        const float before = lateral(c.wheel, c.forward, c.side, c.forward);
        car->Handbrake = c.handbrake;
        car->HandBrakeEnhance = c.enhance;
        const float after = lateral(c.wheel, c.forward, c.side, c.forward);
        EXPECT_NEAR(after, before * (1.0f - c.share), std::fabs(before) * 1e-5f);
        EXPECT_GE(after * before, 0.0f);
    }
    car->Handbrake = 0.0f;
    EXPECT_FLOAT_EQ(front, -lateral(1, 20.0f, -2.0f, 20.0f));

    // Power oversteer, only without longitudinal grip scale: the rear
    // wheels' roll then comes from their spin alone.
    const struct
    {
        const char* name;
        float handling, throttle, spin;
        int32_t gear;
        uint8_t autoDriven;
        float share;
    } oversteer[] = {
        {"spinning rear wheel", 0.0f, 1.0f, 1.0f, 2, 0, 0.8f * 0.5f},
        {"half throttle", 0.0f, 0.5f, 1.0f, 2, 0, 0.5f * 0.8f * 0.5f},
        {"spinning hard", 0.0f, 1.0f, 5.0f, 2, 0, 1.0f},
        {"neutral", 0.0f, 1.0f, 1.0f, 0, 0, 0.0f},
        {"reverse", 0.0f, 1.0f, 1.0f, -1, 0, 0.0f},
        {"computer driving", 0.0f, 1.0f, 1.0f, 2, 1, 0.0f},
        {"grip scale set", 0.95f, 1.0f, 1.0f, 2, 0, 0.0f},
    };
    for (const auto& c : oversteer)
    {
        SCOPED_TRACE(c.name);
        car->GlobalHandlingValue = c.handling;
        car->EngagedGear = c.gear;
        car->AutoDriven = c.autoDriven;
        car->Throttle = 0.0f;
        const float before = lateral(3, 1.0f, 3.0f, c.spin);
        car->Throttle = c.throttle;
        const float after = lateral(3, 1.0f, 3.0f, c.spin);
        ASSERT_NE(before, 0.0f);
        EXPECT_NEAR(after, before * (1.0f - c.share), std::fabs(before) * 1e-5f);
        EXPECT_GE(after * before, 0.0f);
    }
}

// A tyre whose curves give no grip (a row of zeros, a negative peak) gets
// no force, and nothing turns infinite or NaN.
TEST_F(WheelTest, NoGripGivesNoForce)
{
    const struct
    {
        const char* name;
        float b, c, d, e;
    } rows[] = {
        {"all zero", 0.0f, 0.0f, 0.0f, 0.0f},
        {"negative peak", 10.0f, 1.9f, -1.0f, 0.97f},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        SWheel& wheel = Wheel(2);
        wheel.LongitudinalCurve->Init(r.b, r.c, r.d, r.e, 6.0f);
        wheel.LateralCurve->Init(r.b, r.c, r.d, r.e, 6.0f);
        wheel.LongitudinalPeakSlip = wheel.LongitudinalCurve->PeakSlip;
        wheel.LateralPeakSlip = wheel.LateralCurve->PeakSlip;
        Move(15.0f, 4.0f);
        wheel.AngularSpeed = 40.0f;
        wheel.Update();
        EXPECT_EQ(wheel.LongitudinalForce, 0.0f);
        EXPECT_EQ(wheel.LateralForce, 0.0f);
        EXPECT_EQ(wheel.YawTorque, 0.0f);
        EXPECT_TRUE(std::isfinite(wheel.RoadTorque));
    }
}

TEST_F(WheelTest, SkidMarkOnDryRoad)
{
    // A black mark, wider at the steered front wheels.
    Wheel(0).SetSteerAngle(0.4f);
    Slide(1);
    const VELMOR::SSkidTrail& rear = Trail(2);
    EXPECT_EQ(rear.Colour, 0u);
    EXPECT_FLOAT_EQ(rear.Shade, 0.5f);
    EXPECT_FLOAT_EQ(rear.AlphaFactor, 0.4f);
    EXPECT_FLOAT_EQ(rear.Width, 0.65f);
    EXPECT_FLOAT_EQ(Trail(0).Width, 0.2f + 0.65f);
    EXPECT_EQ(rear.Layer, 1); // under the bridge
    // Locked and sliding: full slip times the skid level 0.5, at the resting
    // load; with no throttle the speed does not matter.
    EXPECT_NEAR(FirstSkidSlip(2), 0.5f, 1e-4f);
    Slide(40);
    EXPECT_TRUE(rear.Drawing);
    ASSERT_NE(rear.Strip, nullptr);
    // Without a model the contact point stays in the car's frame (the mark
    // lies 0.15 up along the normal).
    EXPECT_NEAR(rear.Strip->LastPoint[0], Wheel(2).ContactForward, 1e-5f);
    EXPECT_NEAR(rear.Strip->LastPoint[1], 0.15f, 1e-5f);
    EXPECT_NEAR(rear.Strip->LastPoint[2], Wheel(2).ContactSide, 1e-5f);

    // On a car on the bridge the mark goes to the later pass.
    car->DrawLevel = 2;
    Slide(1);
    EXPECT_EQ(rear.Layer, 0);
}

// Slowly and on the throttle the mark fades with the speed; twice the
// resting load leaves a darker one.
TEST_F(WheelTest, SkidMarkFollowsSpeedThrottleAndLoad)
{
    car->Throttle = 1.0f;
    Wheel(2).Load = 2.0f * MASS * 2.45f;
    Wheel(2).SkidLevel = 0.25f;
    Move(0.5f, 0.0f);
    Wheel(2).AngularSpeed = 2.0f / RADIUS;
    Wheel(2).Update();
    const float speedShare = 1.8f / 50.0f;
    ASSERT_GT(Wheel(2).CombinedSlip, 0.0f);
    EXPECT_NEAR(FirstSkidSlip(2), std::min(speedShare * Wheel(2).CombinedSlip * 10.0f, 1.0f) * 0.25f * 2.0f,
                1e-5f);
}

// On dirt: a light mark, at least 0.7 strong even without slip.
TEST_F(WheelTest, SkidMarkOnDirt)
{
    car->DirtContacts = 1;
    Move(0.0f, 0.0f);
    Wheel(2).Update();
    EXPECT_EQ(Trail(2).Colour, 0xEEEEEEu);
    EXPECT_FLOAT_EQ(Trail(2).Shade, 1.0f);
    EXPECT_NEAR(FirstSkidSlip(2), 0.7f, 1e-4f);
}

// Tinted: red, blended toward 0.7, the tint fading by 0.002 a wheel update.
TEST_F(WheelTest, SkidMarkTinted)
{
    car->TyreTint = 0.5f;
    Move(0.0f, 0.0f);
    Wheel(2).Update();
    EXPECT_EQ(Trail(2).Colour, 0x7F0000u);
    EXPECT_NEAR(FirstSkidSlip(2), 0.35f, 1e-4f);
    EXPECT_FLOAT_EQ(car->TyreTint, 0.498f);
    car->TyreTint = 0.001f;
    Wheel(3).Update();
    EXPECT_EQ(car->TyreTint, 0.0f);
    Wheel(3).Update();
    EXPECT_EQ(Trail(3).Colour, 0u);
}

// Wet: a wheel in a puddle leaves nothing, one just out of it a faint wet
// mark of its smoothed wetness; a light drizzle leaves the dry marks.
TEST_F(WheelTest, SkidMarkOnWetRoad)
{
    race.Level.RainFlag = 1;
    race.Level.RainLevel = 0.5f;
    Wheel(2).Wetness = 0.5f;
    Wheel(2).SmoothedWetness = 0.5f;
    Wheel(3).Wetness = 0.05f;
    Wheel(3).SmoothedWetness = 0.8f;
    Slide(1);
    EXPECT_EQ(Trail(2).Intensity, 0.0f);
    EXPECT_NEAR(FirstSkidSlip(3), 0.08f, 1e-5f);
    Slide(40);
    EXPECT_FALSE(Trail(2).Drawing);
    EXPECT_EQ(Trail(2).Strip, nullptr);

    race.Level.RainLevel = 0.1f;
    Slide(40);
    EXPECT_TRUE(Trail(2).Drawing);
}

// The mark lies where the contact point is on the car model.
class WheelOnModelTest : public WheelTest
{
protected:
    void TearDown() override { race.Cars.reset(); } // the model goes before the world

    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::NullDeviceEngine Engine;
};

TEST_F(WheelOnModelTest, SkidMarkFollowsTheCarModel)
{
    ASSERT_TRUE(Engine.DisplayMade);
    car->Model = zvtest::LoadSampleCarModel(Engine.World, zvtools::SampleCars().front());
    ASSERT_NE(car->Model, nullptr);
    // Turned a quarter round about y and moved to (100, 2, -50).
    SMatrix44 placement = MatrixRotationY(1.5707964f);
    placement.m[12] = 100.0f, placement.m[13] = 2.0f, placement.m[14] = -50.0f;
    VELMOR::SetModelMatrix(car->Model, &placement);
    const float* m = VELMOR::GetNodeWorldMatrix(car->Model, VELMOR::GetModelRoot(car->Model));
    ASSERT_NE(m, nullptr);
    Slide(40);
    const VELMOR::SSkidTrail& rear = Trail(2);
    ASSERT_TRUE(rear.Drawing);
    ASSERT_NE(rear.Strip, nullptr);
    const float x = Wheel(2).ContactForward, z = Wheel(2).ContactSide;
    EXPECT_NEAR(rear.Strip->LastPoint[0], x * m[0] + z * m[8] + m[12], 1e-4f);
    EXPECT_NEAR(rear.Strip->LastPoint[1], x * m[1] + z * m[9] + m[13] + 0.15f, 1e-4f);
    EXPECT_NEAR(rear.Strip->LastPoint[2], x * m[2] + z * m[10] + m[14], 1e-4f);
    // The car's side now lies along x, its nose along -z.
    EXPECT_NEAR(rear.Strip->LastPoint[0], 100.0f + z, 1e-4f);
    EXPECT_NEAR(rear.Strip->LastPoint[2], -50.0f - x, 1e-4f);
}

} // namespace
