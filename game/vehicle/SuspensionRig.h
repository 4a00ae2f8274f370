#pragma once
// A car's suspension seen from one side: a chassis on two wheels, each on a
// vertical wheel joint, the chassis turning about a pivot on the ground. The
// car keeps two of them in its private world, front to rear and left to right.
#include <box2d/box2d.h>

namespace VELMOR
{

// Stiffness and damping of a spring of the given frequency and damping ratio
// on a mass: k = m (2 pi f)^2, c = 2 m zeta (2 pi f).
struct SSpringCoefficients
{
    float Stiffness;
    float Damping;
};
SSpringCoefficients SpringCoefficients(float mass, float frequencyHz, float dampingRatio);

// The joint's effective mass along its axis in the bodies' current pose,
// 1 / (mA + mB + iA sAx^2 + iB sBx^2) with inverse masses and inverse
// inertias about the centres; 0 when nothing can move along the axis.
float WheelJointAxialMass(b2WheelJoint& joint);

// The library's wheel joint takes a stiffness and a damping; the car's data
// gives a frequency and a damping ratio, so the spring is set from them with
// the joint's current effective mass before every rig step.
void SetWheelJointSpring(b2WheelJoint& joint, float frequencyHz, float dampingRatio);

struct SSuspensionRig
{
    b2Body* Chassis = nullptr;
    b2Body* Wheels[2] = {};       // A behind or left of the chassis centre, B ahead or right
    b2WheelJoint* Joints[2] = {}; // chassis to wheel A, chassis to wheel B
};

// The rig world: gravity (0, -9.81), continuous physics, one static ground
// edge from (-200, 0) to (200, 0). The caller owns the world.
b2World* CreateRigWorld();
// The ground body of a rig world made by CreateRigWorld.
b2Body* RigGround(b2World& world);

// One rig on the world's ground with its chassis at (originX, 1): the
// chassis, its wheels at originX -+ 1, the two wheel joints and the pivot at
// (originX, 0.25), in that order. Both springs are set for the frequency and
// the damping ratio.
SSuspensionRig BuildSuspensionRig(b2World& world, float originX, float frequencyHz, float dampingRatio);

// What the car step pushes on a chassis: acceleration x centre-of-gravity
// height x 10, capped at 100 either way.
float RigTorque(float acceleration, float centreOfGravityHeight);
// What a chassis angle does to the wheel loads: the angle wrapped into
// -pi .. pi, times 10, capped at 0.3 either way.
float RigTilt(float chassisAngle);

} // namespace VELMOR
