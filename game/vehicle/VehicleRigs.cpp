/*
 * Builds a car's physics: one box body in the race's world, and a private world holding two
 * suspension rigs, one for pitch and one for roll. CreateBodies makes both parts. ApplyRigTorques
 * loads the rigs from the car's accelerations and reads their tilt, and StepRigWorld advances
 * them, so the tilt never acts on the race body. Reset deletes the rig world before CreateBodies
 * runs again.
 */
#include "game/vehicle/Vehicle.h"

#include "game/vehicle/SuspensionRig.h"

#include <box2d/box2d.h>

#include <algorithm>

namespace
{

// Box2D by default mixes friction as a geometric mean, so zero here makes a contact frictionless
// whatever the other surface has.
constexpr float RACE_BODY_FRICTION = 0.0f;
constexpr float RACE_BODY_RESTITUTION = 0.3f;
// A car that never read its sizes still gets a box the library accepts.
constexpr float MIN_HALF_EXTENT = 0.05f;
constexpr float FRONT_REAR_RIG_X = 0.0f;
// Both rigs stand in one world, so they are set 10 units apart.
constexpr float LEFT_RIGHT_RIG_X = 10.0f;
constexpr int32_t RIG_VELOCITY_ITERATIONS = 8;
constexpr int32_t RIG_POSITION_ITERATIONS = 3;

} // namespace

// Without a race world the car has no body, but its rigs are still made.
void CVehicle::CreateBodies()
{
    Body = nullptr;
    if (b2World* world = Race ? Race->GetPhysicsWorld() : nullptr)
    {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(StartPosition[0], StartPosition[1]);
        def.angle = StartAngle;
        def.linearVelocity.SetZero();
        def.angularVelocity = 0.0f;
        def.linearDamping = 0.0f;
        def.angularDamping = 0.0f;
        def.allowSleep = true;
        def.awake = true;
        def.fixedRotation = false;
        def.bullet = false;
        def.enabled = true;
        // Ties the body to this car's address, so the car must not move in memory while the body
        // exists.
        def.userData.pointer = reinterpret_cast<uintptr_t>(this);
        def.gravityScale = 1.0f;
        Body = world->CreateBody(&def);
        // Overrides the definition's allowSleep, so the body does not fall asleep when the car
        // stands still.
        Body->SetSleepingAllowed(false);
        Body->SetAwake(true);

        // SetAsBox takes half sizes. A car of 4.0 by 1.8 gives 2.0 and 0.9, an area of 7.2, and a
        // mass of 1260 then needs a density of 175.
        const float halfLength = std::max(GeneralSize[0] * 0.5f, MIN_HALF_EXTENT);
        const float halfWidth = std::max(GeneralSize[2] * 0.5f, MIN_HALF_EXTENT);
        b2PolygonShape box;
        box.SetAsBox(halfLength, halfWidth);
        b2FixtureDef fixture;
        // CreateFixture clones the shape, so a local one is enough.
        fixture.shape = &box;
        // So that the body's mass is the car's total mass.
        fixture.density = TotalMass / (4.0f * halfLength * halfWidth);
        fixture.friction = RACE_BODY_FRICTION;
        fixture.restitution = RACE_BODY_RESTITUTION;
        fixture.isSensor = false;
        fixture.filter.categoryBits = 1;
        fixture.filter.maskBits = 0xFFFF;
        fixture.filter.groupIndex = 0;
        Body->CreateFixture(&fixture);
    }
    CreateRigs();
}

void CVehicle::CreateRigs()
{
    // Overwrites the pointer without freeing it; an earlier rig world must already be deleted.
    RigWorld = VELMOR::CreateRigWorld();
    const VELMOR::SSuspensionRig frontRear =
        VELMOR::BuildSuspensionRig(*RigWorld, FRONT_REAR_RIG_X, DamperFRHz, DampingFR);
    const VELMOR::SSuspensionRig leftRight =
        VELMOR::BuildSuspensionRig(*RigWorld, LEFT_RIGHT_RIG_X, DamperLRHz, DampingLR);
    // These pointers own nothing and are valid only as long as RigWorld.
    FrontRearChassis = frontRear.Chassis;
    LeftRightChassis = leftRight.Chassis;
    for (int i = 0; i < 2; ++i)
    {
        FrontRearWheels[i] = frontRear.Wheels[i];
        FrontRearJoints[i] = frontRear.Joints[i];
        LeftRightWheels[i] = leftRight.Wheels[i];
        LeftRightJoints[i] = leftRight.Joints[i];
    }
}

void CVehicle::StepRigWorld(float dt)
{
    if (!RigWorld)
        return;
    // Set again before each step, so changed damper values act without rebuilding the rigs.
    for (b2WheelJoint* joint : FrontRearJoints)
        VELMOR::SetWheelJointSpring(*joint, DamperFRHz, DampingFR);
    for (b2WheelJoint* joint : LeftRightJoints)
        VELMOR::SetWheelJointSpring(*joint, DamperLRHz, DampingLR);
    RigWorld->Step(dt, RIG_VELOCITY_ITERATIONS, RIG_POSITION_ITERATIONS);
}

void CVehicle::ApplyRigTorques(float* pitch, float* roll)
{
    *pitch = *roll = 0.0f;
    if (!RigWorld)
        return;
    // Box2D gathers torque until the next step, so the angles read below still come from the
    // previous one.
    FrontRearChassis->ApplyTorque(VELMOR::RigTorque(ForwardAcceleration, CGH), true);
    LeftRightChassis->ApplyTorque(-VELMOR::RigTorque(SideAcceleration, CGH), true);
    *pitch = VELMOR::RigTilt(FrontRearChassis->GetAngle());
    *roll = VELMOR::RigTilt(LeftRightChassis->GetAngle());
}
