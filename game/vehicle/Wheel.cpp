/*
 * Turns the car's motion into tyre forces for one wheel and draws the mark the tyre leaves.
 * SetSteerAngle fixes the wheel's direction and contact point, and Update needs both, along with
 * the load, before it runs. Update goes from the speed at the contact point to slip, from slip
 * through the tyre curves to forces, and leaves the results in fields that the car sums up. The
 * skid mark comes last, because its strength depends on the slip just found.
 */
#include "game/vehicle/Wheel.h"

#include "engine/kernel/Color.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/SkidMarks.h"
#include "game/level/Level.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Vehicle.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float SLIPSTREAM_GRIP_MIN = 0.2f;
constexpr float SLOW_SLIP_SPEED = 4.0f; // below it the slip denominator is a parabola, never below 2
// A combined slip below about 0.032 counts as none.
constexpr float COMBINED_SLIP_MIN_SQ = 0.001f;
constexpr float HANDBRAKE_SPEED = 35.0f;
constexpr float HANDBRAKE_SLIP_ANGLE = 0.5f;
constexpr float POWER_OVERSTEER = 0.8f;
constexpr float ROLLING_RESISTANCE_SCALE = 2000.0f;
constexpr float BRAKE_SIGN_SPEED = 50.0f;
constexpr float COMPUTER_BOOST_SECONDS = 30.0f;
// A quarter of 9.8, one wheel's share of the car's weight per kilogram: 2450 for a car of 1000.
constexpr float RESTING_LOAD_PER_KG = 2.45f;
constexpr float SKID_DIRECTION_MIN_SQ = 1e-05f;
constexpr float SKID_FULL_SPEED_KMH = 50.0f;
constexpr float SKID_WIDTH = 0.65f;
constexpr float SKID_DIRT_INTENSITY = 0.7f;
constexpr uint32_t SKID_DIRT_COLOUR = 0xEEEEEE;
constexpr float SKID_TINT_FADE = 0.002f;
constexpr float SKID_ALPHA_FACTOR = 0.4f;
constexpr float WET_LEVEL = 0.1f;
constexpr float WET_WHEEL = 0.1f;
constexpr float WET_MARK = 0.1f;

// Computer drivers of level 3 and up grip harder, much harder in the
// first 30 s of the race; the player, remote players and level 2 do not.
float DriverGrip(int32_t driverKind, float raceClock)
{
    if (driverKind < 3)
        return 1.0f;
    // The caller passes a clock of 0 when there is no race, so such a car gets the early boost
    // too.
    if (raceClock < COMPUTER_BOOST_SECONDS)
        return 1.5f;
    switch (driverKind)
    {
    case 4:
        return 1.1f;
    case 5:
        return 1.2f;
    case 6:
        return 1.25f;
    default:
        return 1.05f;
    }
}

// The ratio the rolling resistance works through: the engaged forward
// gear's, and minus the reverse ratio in neutral and reverse.
float RollingRatio(const CVehicle& car)
{
    if (car.EngagedGear >= 1)
        return car.GearRatio(car.EngagedGear);
    return -car.GearRatios[VEHICLE_REVERSE_ENTRY];
}

// Takes away share x force from a force, but never turns it round.
float ReduceForce(float force, float share)
{
    // A share of 0.8 leaves a fifth of the force, 1.3 leaves none.
    return force * std::max(1.0f - share, 0.0f);
}

// The car model's placement; a car without a model (in tests) marks in its
// own frame.
SMatrix44 ModelPlacement(const CVehicle& car)
{
    SMatrix44 placement = MatrixIdentity();
    if (car.Model)
        if (const float* m = VELMOR::GetNodeWorldMatrix(car.Model, VELMOR::GetModelRoot(car.Model)))
            std::copy_n(m, 16, placement.m);
    return placement;
}

// The wheel's mark: its width, colour and strength from the slip, the
// ground under the car and the tyre tint.
void UpdateSkidMark(SWheel& wheel, const float* contact, const float* direction)
{
    CVehicle& car = *wheel.Car;
    VELMOR::SSkidTrail& trail = *wheel.SkidTrail;
    const float fullSpeed = std::min(car.Speed / SKID_FULL_SPEED_KMH, 1.0f);
    const float restingLoad = car.TotalMass * RESTING_LOAD_PER_KG;
    // Slip counts in full from 0.1 up. At full throttle the mark is weakened below 50 km/h, to
    // half at 25; without throttle it is not. The result is scaled by the load against the resting
    // load.
    float intensity =
        std::min((1.0f - (1.0f - fullSpeed) * car.Throttle) * wheel.CombinedSlip * 10.0f, 1.0f) *
        wheel.SkidLevel * (restingLoad > 0.0f ? wheel.Load / restingLoad : 0.0f);
    // Steered front wheels leave a wider mark: 0.85 at an angle of 0.4.
    trail.Width = wheel.Index >= 2 ? SKID_WIDTH : std::fabs(wheel.SteerAngle * 0.5f) + SKID_WIDTH;
    if (car.DirtContacts > 0)
    {
        trail.Shade = 1.0f;
        trail.Colour = SKID_DIRT_COLOUR;
        // On dirt the mark keeps this strength even when the tyre does not slip.
        intensity = std::max(intensity, SKID_DIRT_INTENSITY);
    }
    else
    {
        trail.Shade = 0.5f;
        trail.Colour = 0;
    }
    // The tint replaces the colour chosen above and pulls the strength towards 0.7, fully so at a
    // tint of 1. It belongs to the car, so each wheel that draws a mark takes its share off it.
    if (car.TyreTint > 0.0f)
    {
        const float tint = car.TyreTint;
        trail.Colour = PackColorARGB({tint, 0.0f, 0.0f, 0.0f}); // red, 0x00RR0000
        intensity = tint * SKID_DIRT_INTENSITY + (1.0f - tint) * intensity;
        car.TyreTint = std::max(tint - SKID_TINT_FADE, 0.0f);
    }
    trail.AlphaFactor = SKID_ALPHA_FACTOR;
    // A car on the bridge (draw level 2) marks over it, drawn in the later
    // pass; below it its marks stay under the bridge.
    const uint8_t layer = car.DrawLevel >= 2 ? 0 : 1;
    if (car.Race)
    {
        const CLevel& level = car.Race->GetRaceLevel();
        // In rain the strength found so far is dropped: a wet wheel leaves no mark, a drier one a
        // faint mark.
        if (level.RainFlag && level.RainLevel > WET_LEVEL)
            intensity = wheel.Wetness > WET_WHEEL ? 0.0f : wheel.SmoothedWetness * WET_MARK;
    }
    static const float UP[3] = {0.0f, 1.0f, 0.0f};
    VELMOR::UpdateSkidTrail(&trail, contact, direction, UP, intensity, GetKernel()->FixedStep, layer);
}

} // namespace

// The sine is stored negated, and the formulas in Update count on that sign. The contact point
// swings round the pivot at the distance Inset.
void SWheel::SetSteerAngle(float angle)
{
    SteerAngle = angle;
    SteerSine = -std::sin(angle);
    SteerCosine = std::cos(angle);
    ContactForward = AxleCoordinate + Inset * SteerSine;
    ContactSide = PivotSide + Inset * SteerCosine;
}

void SWheel::Update()
{
    CVehicle& car = *Car;

    // Slips.
    float slipstream = std::min(car.SlipstreamAmount, 1.0f);
    if (slipstream < SLIPSTREAM_GRIP_MIN)
        slipstream = 0.0f;
    const float yawSpeed = car.Body ? car.Body->GetAngularVelocity() : 0.0f;
    // The contact point moves with the body's rotation too, so the yaw speed times its distance
    // from the centre is added to the car's speed.
    const float a = car.ForwardSpeed - yawSpeed * ContactSide;
    const float b = car.SideSpeed + yawSpeed * ContactForward;
    LongitudinalSpeed = (SteerCosine * a - SteerSine * b) * (car.GlobalHandlingValue + 0.1f * slipstream);
    LateralSpeed = (SteerCosine * b + SteerSine * a) * car.GlobalHandlingEnhance;
    const float rolling = std::fabs(LongitudinalSpeed);
    // Both branches give 4 at a speed of 4, so the slip has no jump there, and at rest the divisor
    // is 2 instead of 0.
    const float d =
        rolling >= SLOW_SLIP_SPEED ? rolling : LongitudinalSpeed * LongitudinalSpeed * 0.125f + 2.0f;
    SlipAngle = std::atan(-LateralSpeed / d);
    SurfaceSpeed = AngularSpeed * Radius;
    SlipSpeed = LongitudinalSpeed - SurfaceSpeed;
    // Positive when the tyre turns faster than the road passes: a speed of 20 with a surface speed
    // of 22 gives 0.1.
    SlipRatio = -SlipSpeed / d;
    // The weighted slips fade out below a speed of 2 and feed the skid values; the forces below
    // use the unweighted ones.
    WeightedSlipRatio = std::min(rolling * 0.5f, 1.0f) * SlipRatio;
    WeightedSlipAngle = std::min(std::fabs(LateralSpeed) * 0.5f, 1.0f) * SlipAngle;
    const float combinedSq = WeightedSlipRatio * WeightedSlipRatio + WeightedSlipAngle * WeightedSlipAngle;
    CombinedSlip = combinedSq > COMBINED_SLIP_MIN_SQ ? std::sqrt(combinedSq) : 0.0f;
    WeightedSlipRatioMagnitude = std::fabs(WeightedSlipRatio);

    // Forces in the wheel's frame.
    float fx = 0.0f;
    float fy = 0.0f;
    if (SlipRatio != 0.0f || SlipAngle != 0.0f)
    {
        fx = LongitudinalCurve->Evaluate(SlipRatio);
        fy = LateralCurve->Evaluate(SlipAngle);
        const float limit = LongitudinalCurve->Evaluate(LongitudinalPeakSlip) +
                            car.PacejkaModifier * LateralCurve->Evaluate(LateralPeakSlip);
        LimitTyreForce(fx, fy, limit);
        // The curve values are multiplied by load and grip after the limit, so the limit is in the
        // curves' own units.
        float grip = Load * GripFactor;
        grip *= DriverGrip(car.DriverKind, car.Race ? car.Race->GetRaceClock() : 0.0f);
        fx *= grip;
        fy *= grip;
        if (Index >= 2)
        {
            // The handbrake loosens the rear sideways hold unless the wheel is both faster than 35
            // and already beyond a slip angle of 0.5.
            if (std::sqrt(LongitudinalSpeed * LongitudinalSpeed + LateralSpeed * LateralSpeed) <=
                    HANDBRAKE_SPEED ||
                std::fabs(SlipAngle) <= HANDBRAKE_SLIP_ANGLE)
                fy = ReduceForce(fy, car.Handbrake * car.HandBrakeEnhance);
            if (car.GlobalHandlingValue == 0.0f && car.EngagedGear > 0 && !car.AutoDriven)
                fy = ReduceForce(fy, car.Throttle * POWER_OVERSTEER * std::fabs(SlipRatio));
        }
    }
    LongitudinalForce = fx;
    LateralForce = fy;

    // What the body and the wheel's spin get.
    ForceForward = SteerCosine * fx + SteerSine * fy;
    ForceSide = SteerCosine * fy - SteerSine * fx;
    YawTorque = fy * ContactForward - ContactSide * fx;
    // Fades the braking torque to 0 as the wheel stops turning, so that it does not flip its sign
    // from step to step.
    const float spinSign = std::clamp(AngularSpeed / BRAKE_SIGN_SPEED, -1.0f, 1.0f);
    const float resistance = BrakeTorque * BrakeAmount + (1.0f - car.Throttle) * RollingResistance *
                                                             ROLLING_RESISTANCE_SCALE * RollingRatio(car);
    RoadTorque = -Radius * fx - resistance * spinSign;

    // Skid mark.
    const SMatrix44 placement = ModelPlacement(car);
    const float* m = placement.m;
    float direction[3] = {LongitudinalSpeed * m[0] + LateralSpeed * m[8],
                          LongitudinalSpeed * m[1] + LateralSpeed * m[9],
                          LongitudinalSpeed * m[2] + LateralSpeed * m[10]};
    const float directionSq =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // A nearly still wheel gets a zero direction instead of a division by almost 0.
    const float directionScale = directionSq > SKID_DIRECTION_MIN_SQ ? 1.0f / std::sqrt(directionSq) : 0.0f;
    for (float& c : direction)
        c *= directionScale;
    SVec4 point;
    TransformPointVec3(point, placement, {ContactForward, 0.0f, ContactSide});
    const float contact[3] = {point.x, point.y, point.z};
    if (SkidTrail)
        UpdateSkidMark(*this, contact, direction);

    // Runs for a wheel without a skid trail too.
    EmitSurfaceEffects(contact, direction);
}
