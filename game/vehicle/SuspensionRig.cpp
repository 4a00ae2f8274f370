/*
 * Models a car's sideways or lengthwise lean as a small Box2D scene. CreateRigWorld makes the
 * ground, which must exist before BuildSuspensionRig pins a chassis to it and hangs two sprung
 * wheels below. The pin stops the chassis from rising or sliding, so it can only turn, working one
 * spring against the other. Spring values depend on the pose through the joint's effective mass,
 * so they have to be set again as the rig moves. RigTorque and RigTilt convert between the car's
 * quantities and the rig's.
 */
#include "game/vehicle/SuspensionRig.h"

#include "engine/world/CameraManager.h"

#include <algorithm>

namespace VELMOR
{

namespace
{

constexpr float TWO_PI = 6.28318531f;
constexpr float RIG_GRAVITY = -9.81f;
constexpr float GROUND_HALF_LENGTH = 200.0f;
constexpr float GROUND_FRICTION = 0.6f;
constexpr float CHASSIS_HEIGHT = 1.0f;
constexpr float CHASSIS_HALF_LENGTH = 1.5f;
constexpr float CHASSIS_TOP = 0.5f;
constexpr float CHASSIS_FRICTION = 0.2f;
constexpr float WHEEL_OFFSET = 1.0f;
constexpr float WHEEL_HEIGHT = 0.35f;
constexpr float WHEEL_RADIUS = 0.4f;
constexpr float WHEEL_FRICTION = 0.9f;
constexpr float PIVOT_HEIGHT = 0.25f;
constexpr float TORQUE_SCALE = 10.0f;
constexpr float TORQUE_CAP = 100.0f;
constexpr float TILT_SCALE = 10.0f;
constexpr float TILT_CAP = 0.3f;

// Inverse mass and inverse inertia about the centre of mass; both 0 for a
// body that does not move.
void InverseMass(const b2Body& body, float& invMass, float& invInertia)
{
    invMass = invInertia = 0.0f;
    if (body.GetType() != b2_dynamicBody)
        return;
    b2MassData data;
    body.GetMassData(&data);
    if (data.mass > 0.0f)
        invMass = 1.0f / data.mass;
    // GetMassData gives the inertia about the body origin.
    const float centred = data.I - data.mass * b2Dot(data.center, data.center);
    // A remainder of zero, or below zero through rounding, leaves the inverse at 0, which the mass
    // formula reads as a body that cannot be turned.
    if (centred > 0.0f)
        invInertia = 1.0f / centred;
}

b2FixtureDef RigFixture(const b2Shape* shape, float density, float friction)
{
    b2FixtureDef def;
    // Only borrowed: CreateFixture clones the shape, so callers may pass one from their stack.
    def.shape = shape;
    def.density = density;
    def.friction = friction;
    def.restitution = 0.0f;
    def.isSensor = false;
    // Every rig fixture shares this category and accepts all others, so two rigs in one world
    // collide unless their origins are more than a chassis length, 3, apart.
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    return def;
}

b2Body* CreateRigBody(b2World& world, b2BodyType type, float x, float y)
{
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    def.linearDamping = 0.0f;
    def.angularDamping = 0.0f;
    def.awake = true;
    return world.CreateBody(&def);
}

b2Body* CreateRigWheel(b2World& world, float x)
{
    // The centre is at 0.35 and the radius is 0.4, so the wheel starts 0.05 into the ground and
    // has contact from the first step.
    b2Body* wheel = CreateRigBody(world, b2_dynamicBody, x, WHEEL_HEIGHT);
    b2CircleShape circle;
    circle.m_radius = WHEEL_RADIUS;
    const b2FixtureDef def = RigFixture(&circle, 1.0f, WHEEL_FRICTION);
    wheel->CreateFixture(&def);
    return wheel;
}

b2WheelJoint* JoinWheel(b2World& world, b2Body* chassis, b2Body* wheel, float frequencyHz, float dampingRatio)
{
    b2WheelJointDef def;
    def.bodyA = chassis;
    def.bodyB = wheel;
    // Taken from the wheel's present place, so the spring starts at zero offset. For the left
    // wheel this is (-1, -0.65) in the chassis frame.
    def.localAnchorA = chassis->GetLocalPoint(wheel->GetPosition());
    def.localAnchorB.SetZero();
    def.localAxisA.Set(0.0f, 1.0f);
    def.enableMotor = false;
    def.maxMotorTorque = 0.0f;
    def.motorSpeed = 0.0f;
    def.collideConnected = false;
    b2WheelJoint* joint = static_cast<b2WheelJoint*>(world.CreateJoint(&def));
    // Has to follow CreateJoint, since the effective mass is read from the joint's own bodies and
    // anchors.
    SetWheelJointSpring(*joint, frequencyHz, dampingRatio);
    return joint;
}

} // namespace

SSpringCoefficients SpringCoefficients(float mass, float frequencyHz, float dampingRatio)
{
    // Frequency is in cycles per second. Mass 1 at 2 Hz with ratio 0.5 gives omega 12.57,
    // stiffness about 158 and damping about 12.6.
    const float omega = TWO_PI * frequencyHz;
    return {mass * omega * omega, 2.0f * mass * dampingRatio * omega};
}

float WheelJointAxialMass(b2WheelJoint& joint)
{
    const b2Body& a = *joint.GetBodyA();
    const b2Body& b = *joint.GetBodyB();
    float mA, iA, mB, iB;
    InverseMass(a, mA, iA);
    InverseMass(b, mB, iB);
    // Lever arms from the centres of mass, as the solver takes them.
    const b2Rot qA = a.GetTransform().q, qB = b.GetTransform().q;
    const b2Vec2 rA = b2Mul(qA, joint.GetLocalAnchorA() - a.GetLocalCenter());
    const b2Vec2 rB = b2Mul(qB, joint.GetLocalAnchorB() - b.GetLocalCenter());
    const b2Vec2 d = b.GetWorldCenter() + rB - a.GetWorldCenter() - rA;
    const b2Vec2 axis = b2Mul(qA, joint.GetLocalAxisA());
    // The chassis arm reaches to the wheel's anchor, hence d + rA. In the built pose the arm is -1
    // and the wheel's is 0, so the inverse is about 0.667 + 1.989 + 0.865 = 3.52 and the mass
    // about 0.284.
    const float sAx = b2Cross(d + rA, axis);
    const float sBx = b2Cross(rB, axis);
    const float inverse = mA + mB + iA * sAx * sAx + iB * sBx * sBx;
    return inverse > 0.0f ? 1.0f / inverse : 0.0f;
}

void SetWheelJointSpring(b2WheelJoint& joint, float frequencyHz, float dampingRatio)
{
    const SSpringCoefficients spring =
        SpringCoefficients(WheelJointAxialMass(joint), frequencyHz, dampingRatio);
    joint.SetStiffness(spring.Stiffness);
    joint.SetDamping(spring.Damping);
}

b2World* CreateRigWorld()
{
    b2World* world = new b2World(b2Vec2(0.0f, RIG_GRAVITY));
    world->SetContinuousPhysics(true);
    // Must stay the first body made in this world, because RigGround identifies it by creation
    // order alone.
    b2Body* ground = CreateRigBody(*world, b2_staticBody, 0.0f, 0.0f);
    b2EdgeShape edge;
    edge.SetTwoSided(b2Vec2(-GROUND_HALF_LENGTH, 0.0f), b2Vec2(GROUND_HALF_LENGTH, 0.0f));
    const b2FixtureDef def = RigFixture(&edge, 0.0f, GROUND_FRICTION);
    ground->CreateFixture(&def);
    return world;
}

b2Body* RigGround(b2World& world)
{
    // The first body made; the world lists the newest first.
    b2Body* body = world.GetBodyList();
    while (body && body->GetNext())
        body = body->GetNext();
    return body;
}

SSuspensionRig BuildSuspensionRig(b2World& world, float originX, float frequencyHz, float dampingRatio)
{
    SSuspensionRig rig;
    rig.Chassis = CreateRigBody(world, b2_dynamicBody, originX, CHASSIS_HEIGHT);
    b2PolygonShape box;
    // The body origin is the middle of the box's bottom edge, which puts the centre of mass 0.25
    // above it.
    const b2Vec2 corners[4] = {{CHASSIS_HALF_LENGTH, CHASSIS_TOP},
                               {-CHASSIS_HALF_LENGTH, CHASSIS_TOP},
                               {-CHASSIS_HALF_LENGTH, 0.0f},
                               {CHASSIS_HALF_LENGTH, 0.0f}};
    box.Set(corners, 4);
    const b2FixtureDef def = RigFixture(&box, 1.0f, CHASSIS_FRICTION);
    rig.Chassis->CreateFixture(&def);
    rig.Wheels[0] = CreateRigWheel(world, originX - WHEEL_OFFSET);
    rig.Wheels[1] = CreateRigWheel(world, originX + WHEEL_OFFSET);
    rig.Joints[0] = JoinWheel(world, rig.Chassis, rig.Wheels[0], frequencyHz, dampingRatio);
    rig.Joints[1] = JoinWheel(world, rig.Chassis, rig.Wheels[1], frequencyHz, dampingRatio);

    b2RevoluteJointDef pivot;
    // Used without a null check, so the world must already hold its ground body.
    b2Body* ground = RigGround(world);
    pivot.bodyA = rig.Chassis;
    pivot.bodyB = ground;
    const b2Vec2 at(originX, PIVOT_HEIGHT);
    pivot.localAnchorA = rig.Chassis->GetLocalPoint(at);
    pivot.localAnchorB = ground->GetLocalPoint(at);
    pivot.referenceAngle = ground->GetAngle() - rig.Chassis->GetAngle();
    pivot.enableLimit = false;
    pivot.enableMotor = false;
    // Joined bodies do not collide, so a steeply tilted chassis passes through the ground edge
    // instead of landing on it.
    pivot.collideConnected = false;
    // The pivot is not kept in the rig; the world owns it and frees it with the bodies and wheel
    // joints, after which the rig's pointers are dead.
    world.CreateJoint(&pivot);
    return rig;
}

float RigTorque(float acceleration, float centreOfGravityHeight)
{
    // Acceleration 9 at height 0.5 gives 45; acceleration 25 would give 125 and is cut to 100.
    return std::clamp(acceleration * centreOfGravityHeight * TORQUE_SCALE, -TORQUE_CAP, TORQUE_CAP);
}

float RigTilt(float chassisAngle)
{
    // Box2D lets a body's angle grow past a full turn, so it is wrapped before scaling. An angle
    // of 0.02 gives 0.2, and the cap is reached at 0.03 radians.
    return std::clamp(WrapAngleDifference(chassisAngle, 0.0f) * TILT_SCALE, -TILT_CAP, TILT_CAP);
}

} // namespace VELMOR
