/*
 * Checks the physics bodies a car builds for itself: its box in the race world, and a private rig
 * world whose two sprung chassis supply the pitch and roll. The sizes, mass and spring values must
 * be on the car before CreateBodies. After that StepRigWorld refreshes the springs and moves the
 * rigs, and ApplyRigTorques reads the tilt and pushes the chassis according to the car's
 * accelerations. A push therefore shows in the tilt only after the following step.
 */
#include "game/vehicle/SuspensionRig.h"
#include "game/vehicle/Vehicle.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

// A car as its definition leaves it: the sizes and the rig values.
CVehicle& DefinedCar(zvtest::VehicleRaceStandIn& race)
{
    race.MakeCars(1);
    CVehicle& car = race.Cars[0];
    car.GeneralSize[0] = 2.0f, car.GeneralSize[1] = 1.4f, car.GeneralSize[2] = 4.5f;
    car.TotalMass = 1200.0f;
    car.CGH = 0.5f;
    // Both axes get the same frequency and damping, which later tests rely on when they compare
    // pitch with roll.
    car.DamperFRHz = car.DamperLRHz = 4.0f;
    car.DampingFR = car.DampingLR = 7.0f;
    car.StartPosition[0] = 12.0f, car.StartPosition[1] = -7.0f;
    car.StartAngle = 0.75f;
    return car;
}

TEST(VehicleRigs, RaceBodyIsTheCarsBoxAtItsStart)
{
    zvtest::VehicleRaceStandIn race;
    CVehicle& car = DefinedCar(race);
    car.CreateBodies();
    ASSERT_NE(car.Body, nullptr);
    b2Body& body = *car.Body;
    EXPECT_EQ(body.GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(body.GetPosition().x, 12.0f);
    EXPECT_FLOAT_EQ(body.GetPosition().y, -7.0f);
    EXPECT_FLOAT_EQ(body.GetAngle(), 0.75f);
    EXPECT_EQ(body.GetUserData().pointer, reinterpret_cast<uintptr_t>(&car));
    // A sleeping body would be left out of the simulation, so the car must never be allowed to
    // doze off while standing.
    EXPECT_FALSE(body.IsSleepingAllowed());
    EXPECT_TRUE(body.IsAwake());
    EXPECT_NEAR(body.GetMass(), 1200.0f, 0.01f);

    const b2Fixture* fixture = body.GetFixtureList();
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(fixture->GetNext(), nullptr);
    // The density is worked out from the wanted mass: 1200 / (2 * 4.5) = 133.333. The height of
    // 1.4 plays no part in a flat world.
    EXPECT_NEAR(fixture->GetDensity(), 133.333f, 0.001f);
    EXPECT_FLOAT_EQ(fixture->GetFriction(), 0.0f);
    EXPECT_FLOAT_EQ(fixture->GetRestitution(), 0.3f);
    EXPECT_EQ(fixture->GetFilterData().categoryBits, 1);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0xFFFF);
    const b2PolygonShape& box = *static_cast<const b2PolygonShape*>(fixture->GetShape());
    ASSERT_EQ(box.m_count, 4);
    // 2 x 4.5: half-extents (x / 2, z / 2).
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(std::fabs(box.m_vertices[i].x), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(box.m_vertices[i].y), 2.25f);
    }
    ASSERT_NE(car.RigWorld, nullptr);
    EXPECT_EQ(car.RigWorld->GetBodyCount(), 7);
    // Both rigs share one world, set 10 apart, and do not follow the car's start at (12, -7).
    EXPECT_FLOAT_EQ(car.FrontRearChassis->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(car.LeftRightChassis->GetPosition().x, 10.0f);
}

TEST(VehicleRigs, WithoutARaceWorldOnlyTheRigsAreMade)
{
    CVehicle car;
    car.CreateBodies();
    EXPECT_EQ(car.Body, nullptr);
    ASSERT_NE(car.RigWorld, nullptr);
    // Starting from 1 shows that both outputs are written even for a car without data.
    float pitch = 1.0f, roll = 1.0f;
    car.StepRigWorld(STEP);
    car.ApplyRigTorques(&pitch, &roll);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(roll, 0.0f);
}

TEST(VehicleRigs, SpringsComeFromTheDataBeforeEveryStep)
{
    zvtest::VehicleRaceStandIn race;
    CVehicle& car = DefinedCar(race);
    car.CreateBodies();
    for (b2WheelJoint* joint :
         {car.FrontRearJoints[0], car.FrontRearJoints[1], car.LeftRightJoints[0], car.LeftRightJoints[1]})
    {
        // The figures fit k = m * w^2 and c = 2 * m * z * w with w = 2 * pi * 4 = 25.13, z = 7 and
        // an effective mass m of about 0.284.
        EXPECT_NEAR(joint->GetStiffness(), 179.40f, 0.01f);
        EXPECT_NEAR(joint->GetDamping(), 99.93f, 0.01f);
    }
    // A changed frequency reaches the front-rear springs at the next step,
    // with the joint's effective mass of that moment.
    car.DamperFRHz = 2.0f;
    car.StepRigWorld(STEP);
    for (b2WheelJoint* joint : car.FrontRearJoints)
    {
        // The mass is read after the step but the springs were set before it, hence the tolerance.
        const VELMOR::SSpringCoefficients k =
            VELMOR::SpringCoefficients(VELMOR::WheelJointAxialMass(*joint), 2.0f, 7.0f);
        EXPECT_NEAR(joint->GetStiffness(), k.Stiffness, 0.05f);
        // Stiffness goes with the square of the frequency, so half the frequency leaves a quarter:
        // 179.40 / 4 = 44.85.
        EXPECT_NEAR(joint->GetStiffness(), 179.40f / 4.0f, 0.1f);
    }
    for (b2WheelJoint* joint : car.LeftRightJoints)
        EXPECT_NEAR(joint->GetStiffness(), 179.40f, 0.1f);
}

TEST(VehicleRigs, LevelAtRestAndTiltedByTheAccelerations)
{
    zvtest::VehicleRaceStandIn race;
    CVehicle& car = DefinedCar(race);
    car.CreateBodies();
    float pitch = 1.0f, roll = 1.0f;
    for (int i = 0; i < 600; ++i)
    {
        car.StepRigWorld(STEP);
        car.ApplyRigTorques(&pitch, &roll);
    }
    EXPECT_NEAR(pitch, 0.0f, 1e-4f);
    EXPECT_NEAR(roll, 0.0f, 1e-4f);

    // Accelerating pitches the front-rear chassis one way; a positive side
    // acceleration rolls the left-right chassis the other way (its torque
    // is subtracted).
    car.ForwardAcceleration = 10.0f;
    car.SideAcceleration = 10.0f;
    for (int i = 0; i < 240; ++i)
    {
        car.StepRigWorld(STEP);
        car.ApplyRigTorques(&pitch, &roll);
    }
    EXPECT_GT(pitch, 0.01f);
    EXPECT_LT(roll, -0.01f);
    // Equal accelerations on equally sprung rigs give equal tilts of opposite sign.
    EXPECT_NEAR(pitch, -roll, 1e-4f);
    EXPECT_NEAR(pitch, VELMOR::RigTilt(car.FrontRearChassis->GetAngle()), 1e-6f);
}

TEST(VehicleRigs, PushesPastTheCapActAsTheCap)
{
    // 20 m/s2 at a height of 0.5 is the cap of 100 exactly; 1000 m/s2 gives
    // the same chassis motion.
    zvtest::VehicleRaceStandIn races[2];
    CVehicle* cars[2];
    float pitch[2] = {}, roll[2] = {};
    for (int c = 0; c < 2; ++c)
    {
        // Each car needs a race of its own, because DefinedCar makes a new set of cars and returns
        // the first.
        cars[c] = &DefinedCar(races[c]);
        cars[c]->CreateBodies();
        cars[c]->ForwardAcceleration = c == 0 ? 20.0f : 1000.0f;
    }
    for (int i = 0; i < 60; ++i)
        for (int c = 0; c < 2; ++c)
        {
            cars[c]->StepRigWorld(STEP);
            cars[c]->ApplyRigTorques(&pitch[c], &roll[c]);
        }
    // Rules out two motionless rigs, which would also compare equal.
    EXPECT_GT(pitch[0], 0.01f);
    // Exact equality is right here: with the same capped push at each step, both rigs run through
    // identical arithmetic.
    EXPECT_EQ(pitch[0], pitch[1]);
    EXPECT_EQ(cars[0]->FrontRearChassis->GetAngle(), cars[1]->FrontRearChassis->GetAngle());
}

} // namespace
