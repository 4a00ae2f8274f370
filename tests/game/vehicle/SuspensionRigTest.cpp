#include "game/vehicle/SuspensionRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using namespace VELMOR;

constexpr float STEP = 1.0f / 120.0f;

struct RigWorld
{
    std::unique_ptr<b2World> World{CreateRigWorld()};
    SSuspensionRig FrontRear = BuildSuspensionRig(*World, 0.0f, 4.0f, 7.0f);
    SSuspensionRig LeftRight = BuildSuspensionRig(*World, 10.0f, 4.0f, 7.0f);

    void Step(int steps, float pitchTorque = 0.0f)
    {
        for (int i = 0; i < steps; ++i)
        {
            for (SSuspensionRig* rig : {&FrontRear, &LeftRight})
                for (b2WheelJoint* joint : rig->Joints)
                    SetWheelJointSpring(*joint, 4.0f, 7.0f);
            World->Step(STEP, 8, 3);
            if (pitchTorque != 0.0f)
                FrontRear.Chassis->ApplyTorque(pitchTorque, true);
        }
    }
};

TEST(SuspensionRigTest, SpringsAtRestComeFromTheJointsEffectiveMass)
{
    // Chassis 3 x 0.5 of density 1: mass 1.5, inertia 1.15625 about its
    // centre; wheel of radius 0.4: mass 0.16 pi. The wheel centre lies 1 to
    // the side of the chassis centre, across the vertical axis, so
    // m = 1 / (1 / 1.5 + 1 / (0.16 pi) + 1 / 1.15625) = 0.2840.
    RigWorld rig;
    for (SSuspensionRig* r : {&rig.FrontRear, &rig.LeftRight})
        for (b2WheelJoint* joint : r->Joints)
        {
            EXPECT_NEAR(joint->GetStiffness(), 179.40f, 0.01f);
            EXPECT_NEAR(joint->GetDamping(), 99.93f, 0.01f);
        }
    const SSpringCoefficients spring = SpringCoefficients(1.0f, 1.0f, 0.5f);
    EXPECT_NEAR(spring.Stiffness, 4.0f * M_PI * M_PI, 1e-4);
    EXPECT_NEAR(spring.Damping, 2.0f * M_PI, 1e-5);
}

TEST(SuspensionRigTest, BodiesStandAsBuilt)
{
    RigWorld rig;
    EXPECT_FLOAT_EQ(rig.FrontRear.Chassis->GetPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(rig.FrontRear.Chassis->GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(rig.LeftRight.Chassis->GetPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(rig.FrontRear.Wheels[0]->GetPosition().x, -1.0f);
    EXPECT_FLOAT_EQ(rig.FrontRear.Wheels[1]->GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(rig.LeftRight.Wheels[0]->GetPosition().x, 9.0f);
    EXPECT_FLOAT_EQ(rig.LeftRight.Wheels[1]->GetPosition().y, 0.35f);
    EXPECT_NEAR(rig.FrontRear.Chassis->GetMass(), 1.5f, 1e-5f);
    EXPECT_NEAR(rig.FrontRear.Wheels[0]->GetMass(), M_PI * 0.16f, 1e-5f);
    // Ground, two chassis and four wheels; per rig two wheel joints and a pivot.
    EXPECT_EQ(rig.World->GetBodyCount(), 7);
    EXPECT_EQ(rig.World->GetJointCount(), 6);
    EXPECT_EQ(RigGround(*rig.World)->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(rig.World->GetGravity().y, -9.81f);
}

TEST(SuspensionRigTest, ChassisStaysLevelWithoutTorque)
{
    RigWorld rig;
    rig.Step(600);
    for (SSuspensionRig* r : {&rig.FrontRear, &rig.LeftRight})
    {
        EXPECT_NEAR(r->Chassis->GetAngle(), 0.0f, 1e-5f);
        EXPECT_NEAR(RigTilt(r->Chassis->GetAngle()), 0.0f, 1e-4f);
    }
}

TEST(SuspensionRigTest, SpringIsSetFromThePoseAndTheDataEachTime)
{
    // A steady pitch torque turns the chassis; the wheel slides along the
    // turned axis, so the effective mass stays that of the rest pose, and a
    // new frequency or damping ratio takes effect at the next setting.
    RigWorld rig;
    b2WheelJoint& joint = *rig.FrontRear.Joints[0];
    const float atRest = WheelJointAxialMass(joint);
    rig.Step(240, 50.0f);
    const float angle = rig.FrontRear.Chassis->GetAngle();
    EXPECT_GT(angle, 0.005f);
    EXPECT_LT(angle, 0.5f);
    // The left-right rig stands apart and feels nothing.
    EXPECT_NEAR(rig.LeftRight.Chassis->GetAngle(), 0.0f, 1e-5f);
    const float moved = WheelJointAxialMass(joint);
    EXPECT_NEAR(moved, atRest, 1e-3f);
    SetWheelJointSpring(joint, 2.0f, 0.5f);
    const SSpringCoefficients expected = SpringCoefficients(moved, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(joint.GetStiffness(), expected.Stiffness);
    EXPECT_FLOAT_EQ(joint.GetDamping(), expected.Damping);
    EXPECT_LT(joint.GetStiffness(), 179.40f / 3.0f);
}

TEST(SuspensionRigTest, TorqueAndTiltAreScaledAndCapped)
{
    struct Case
    {
        float Acceleration, Height, Torque;
    };
    for (const Case& c : {Case{10.0f, 0.5f, 50.0f}, Case{-10.0f, 0.5f, -50.0f}, Case{0.0f, 0.5f, 0.0f},
                          Case{30.0f, 0.5f, 100.0f}, Case{-30.0f, 0.5f, -100.0f}})
        EXPECT_FLOAT_EQ(RigTorque(c.Acceleration, c.Height), c.Torque) << c.Acceleration;

    struct Tilt
    {
        float Angle, Value;
    };
    for (const Tilt& t : {Tilt{0.05f, 0.3f}, Tilt{0.02f, 0.2f}, Tilt{-0.02f, -0.2f}, Tilt{-0.05f, -0.3f},
                          Tilt{0.0f, 0.0f}, Tilt{0.02f + 6.28318531f, 0.2f}, Tilt{3.1f, 0.3f}})
        EXPECT_NEAR(RigTilt(t.Angle), t.Value, 1e-5f) << t.Angle;
}

} // namespace
