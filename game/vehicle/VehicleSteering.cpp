/*
 * Works out a car's steering angle and bends its motion toward the racing line. UpdateSteering
 * turns a player's control, or for other cars the error to TargetHeading, into SteerAngle.
 * ApplyDrivingAids reads that angle together with the car's distance along the line, then turns
 * the body's velocity and sets its spin. Its two strengths, BendingAid and DirectionHelper, carry
 * over from call to call, so the help builds up and fades gradually.
 */
#include "engine/kernel/InputManager.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/vehicle/LineSample.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float PI = 3.14159265f;
constexpr float HALF_PI = 1.57079633f;
// Beyond this a player's steered direction counts as not aligned with the
// line, and nothing refuses the input.
constexpr float ALIGNED_LIMIT = 0.7f;

// A local driving wheel selects the analog-wheel rules.
bool HasSteeringWheel()
{
    const CInputManager* input = GetInputManager();
    return input->HasJoystick() && input->IsJoystickWheel();
}

} // namespace

// Never crosses zero: with a step of 0.02, 0.05 becomes 0.03 and 0.01 becomes exactly 0. The step
// must not be negative.
float MoveTowardZero(float value, float step)
{
    if (value > step)
        return value - step;
    if (value < -step)
        return value + step;
    return 0.0f;
}

// A missing wheel counts as zero slip, and the sum is still halved.
float CVehicle::RearSlipAngle() const
{
    const float a = Wheels[2] ? Wheels[2]->WeightedSlipAngle : 0.0f;
    const float b = Wheels[3] ? Wheels[3]->WeightedSlipAngle : 0.0f;
    return 0.5f * (a + b);
}

// Steering gets slower with speed and rear slip. Without slip the factor is 1.5 at rest, 0.5 at 25
// m/s and 0.2 from 50 m/s on. A steering wheel adds 0.25 at rest, fading out at 50.
float CVehicle::SteeringRateFactor(bool wheel) const
{
    const float v = Body ? Body->GetLinearVelocity().Length() : 0.0f;
    float f = (1.0f - std::min(v / 50.0f, 1.0f)) * (1.0f - std::min(std::fabs(RearSlipAngle()), 1.0f));
    f = std::max(f, 0.2f);
    f += 0.5f * std::max(0.0f, 1.0f - v / 25.0f);
    if (wheel)
        f += 0.25f * std::max(0.0f, 1.0f - v / 50.0f);
    return f;
}

void CVehicle::UpdateSteering(float dt, const SLevelSpline* racingLine)
{
    const bool player = DrivesBySample();
    // Only the local player's own device can be a wheel.
    const bool wheel = player && DriverKind == DRIVER_LOCAL && HasSteeringWheel();
    const float angle = Body ? Body->GetAngle() : Heading;

    float u;
    if (player)
    {
        // Controls is used without a test, so DrivesBySample may be true only for a car that has
        // them.
        u = Controls->Steer;
        // Lifts the middle of a wheel's travel: 0.5 becomes 0.625, while 1.0 stays 1.0.
        if (wheel)
            u = std::clamp((1.5f - 0.5f * std::fabs(u)) * u, -1.1f, 1.1f);
    }
    else
    {
        u = WrapAngle(TargetHeading - angle);
        if (SelectedGear < 0)
            u = -u; // steering acts the other way round going backwards
        // Softens jumps of more than 0.2: from an angle of 0, a wanted 1.0 becomes 0.45.
        if (std::fabs(u - SteerAngle) > 0.2f)
            u = SteerAngle + 0.45f * (u - SteerAngle);
        if (u > 1.2f)
            u = 1.0f;
        else if (u < -1.2f)
            u = -1.0f;
    }

    const float f = SteeringRateFactor(wheel);

    bool aligned = false;
    // A length of at least 1 keeps the fmod below valid, and the distance lookup needs the length
    // table.
    if (player && racingLine && racingLine->Length >= 1.0f && racingLine->Spline.LengthTable)
    {
        float d = std::fmod(LineDistance, racingLine->Length);
        // fmod keeps the sign, so -3 on a line of 1000 has to be brought to 997.
        if (d < 0.0f)
            d += racingLine->Length;
        float t = GetSplineParamAtDistance(racingLine->Spline, d);
        SVec3 tangent;
        // Without a usable tangent LookAheadHeading keeps its last value, and aligned stays false,
        // so no input is refused.
        if (GetUsableSplineTangent(racingLine->Spline, t, tangent))
        {
            LookAheadHeading = std::atan2(tangent.z, tangent.x) + (FacingBackwards ? PI : 0.0f);
            aligned = SelectedGear >= 0 &&
                      std::fabs(WrapAngle(SteerAngle + Heading - LookAheadHeading)) <= ALIGNED_LIMIT;
        }
    }

    // Digital keys steer softly near the centre.
    float hardened = u;
    // Exactly full input is taken as a key. With a hardness of 0.6 the rate is 0.4 of full at the
    // centre, 0.7 at a quarter of the limit and 1.0 at the limit.
    if (u == 1.0f || u == -1.0f)
    {
        const float limit = SteerAngleLimit > 0.0f ? SteerAngleLimit : 1.0f;
        hardened = u * (std::sqrt(std::fabs(SteerAngle) / limit) * SteerHardness + (1.0f - SteerHardness));
    }

    if (player)
    {
        // The reachable angle shrinks with the input: half input allows half of it.
        const float limit = f * SteerAngleLimit * std::fabs(u);
        const float s = SteerSpeed * dt;
        float steer = SteerAngle;
        if (u == 0.0f)
            steer = MoveTowardZero(steer, f * SteerReturnSpeed * dt);
        else
        {
            bool refused = false;
            // Looks one step ahead. The input is refused only if it would turn the car further
            // from the line and also past the allowed offset, which is 1.4 times MaxSteeringOffset
            // at the lowest f of 0.2. A refused input eases the angle toward zero instead.
            if (aligned)
            {
                const float trial = WrapAngle(Heading + steer + (u < 0.0f ? s : -s));
                const float deviation = std::fabs(WrapAngle(steer + Heading - LookAheadHeading));
                const float away = std::fabs(WrapAngle(trial - LookAheadHeading));
                refused = away > deviation && away > MaxSteeringOffset * (1.0f + 2.0f * f);
            }
            if (refused)
                steer = MoveTowardZero(steer, s);
            else
                steer -= SteerSpeed * hardened * dt * f;
        }
        // A wheel sets the angle directly and replaces the result above, refusal included. Because
        // limit already contains the input, the angle grows with its square. Positive input gives
        // a negative angle, as with keys.
        if (wheel)
            steer = -u * limit;
        SteerAngle = std::clamp(WrapAngle(steer), -limit, limit);
        return;
    }

    // Other cars take the angle straight from u, with its sign kept, and get four times the
    // player's limit.
    const float limit = 4.0f * f * SteerAngleLimit * std::fabs(u);
    SteerAngle = std::clamp(WrapAngle(u), -limit, limit);
}

void CVehicle::ApplyDrivingAids(float dt)
{
    // dt divides the yaw term below, so zero must not get through; written this way the test stops
    // NaN too.
    if (!Body || !Race || !(dt > 0.0f))
        return;
    const CLevel& level = Race->GetRaceLevel();
    const int32_t n = int32_t(level.RacingLineLength);
    if (n <= 0 || !level.RacingLineSamples)
        return;
    const SRacingLineSample* samples = level.RacingLineSamples;

    b2Vec2 v = Body->GetLinearVelocity();
    const float speed = v.Length();
    const float thv = std::atan2(v.y, v.x);
    const float a = Body->GetAngle();
    const float w = Body->GetAngularVelocity();
    // Turns the line's direction round when the car moves backwards, so that it can be compared
    // with the direction of travel.
    const float back = MovingBackwards ? PI : 0.0f;

    const float s2 = Wheels[2] ? Wheels[2]->WeightedSlipAngle : 0.0f;
    const float s3 = Wheels[3] ? Wheels[3]->WeightedSlipAngle : 0.0f;
    const float rearSlide = std::min(0.25f * (s2 + s3), 1.0f);

    // Looks further along the line the faster the car goes: a factor of 0.5 at speed 20 plus a
    // constant of 5 reaches 15 ahead. The distance, cut to a whole number, serves as the sample
    // index.
    const float drift = std::fabs(LookAheadDrift * ForwardSpeed);
    const float ahead = MovingBackwards ? LineDistance - drift - LookAheadDriftConstant
                                        : drift + LineDistance + LookAheadDriftConstant;
    const float targetHeading = SampleHeading(samples[WrapSampleIndex(int32_t(ahead), n)]) + back;
    SmoothedHeading = VELMOR::SmoothApproachAngle(SmoothedHeading, targetHeading, dt, 0.95f);

    const SRacingLineSample& near =
        samples[WrapSampleIndex(int32_t(LineDistance + (MovingBackwards ? -5.0f : 5.0f)), n)];
    const float th2 = SampleHeading(near) + back;
    const b2Vec2 d2(std::cos(th2), std::sin(th2));

    // Speed weight from 0 to 1. A zero BendingAidSpeedMps means full weight and avoids the
    // division.
    const float kv =
        BendingAidSpeedMps > 0.0f ? std::min(std::fabs(ForwardSpeed) / BendingAidSpeedMps, 1.0f) : 1.0f;
    const float delta = WrapAngle(th2 - thv);
    const float turn = std::fabs(delta) / HALF_PI * kv;

    // The aid is strongest near the sample's speed limit. Going 28 over gives x = 0.8, q = 0.2 and
    // qf = 0.4; from 35 over or 40 under it is zero.
    const float x = ForwardSpeed > near.SpeedLimit ? (ForwardSpeed - near.SpeedLimit) / 35.0f
                                                   : (near.SpeedLimit - ForwardSpeed) / 40.0f;
    const float q = 1.0f - std::min(x, 1.0f);
    const float qf = q < 0.5f ? 2.0f * q : 1.0f;
    // Reaches 1 at a radius of 200, where the target below becomes zero, so gentle bends and
    // straights get no aid.
    const float rf = std::min(near.Radius / 200.0f, 1.0f);

    float target = 0.0f;
    // More than a radian off the line, the aid is dropped at once instead of fading.
    if (std::fabs(delta) >= 1.0f)
        BendingAid = 0.0f;
    else
    {
        // With delta 0.5, radius 50, full speed weight and the speed at the limit: 0.375 * 0.75 *
        // 1 * 0.318, about 0.09.
        const float b = 1.0f - std::fabs(delta);
        target = b * (0.5f * b + 0.5f) * (1.0f - rf) * qf * turn;
    }
    // No help unless the driver steers, and none against the steering.
    if (std::fabs(SteerAngle) < 0.01f ||
        std::fabs(WrapAngle(th2 - (thv + SteerAngle * dt))) > std::fabs(delta))
        target = 0.0f;
    // The handbrake with sliding rear wheels can raise the target to at most twice its value.
    target = std::min(target * (1.0f + Handbrake * rearSlide), 1.0f);

    float aid = BendingAid;
    // Falling closes 90 percent of the gap in a second, whatever the step length.
    if (target <= aid)
        aid += (target - aid) * (1.0f - std::pow(0.1f, dt));
    else
    {
        float rate = DirHelperSpeed;
        // A fast helper rises at only 0.05 a second until the car is above speed 25 and sliding;
        // from there the rate grows with the square of the slip.
        if (DirHelperSpeed > 0.1f)
        {
            float g = 0.0f;
            if (Speed > 25.0f)
            {
                float slip = std::fabs(WrapAngle(thv - a));
                // Sliding backwards counts by its distance from straight back: 3.0 becomes about
                // 0.14.
                if (slip > HALF_PI)
                    slip = PI - slip;
                g = slip * slip;
            }
            rate = g * qf * (DirHelperSpeed - 0.05f) + 0.05f;
        }
        aid = std::min(aid + rate * dt, target);
    }
    aid = std::min(aid, MaxDirHelper);
    // Applied after the smoothing and stored, so the aid has to build up from zero again after
    // first gear or a near stop.
    if (EngagedGear < 2 || speed < 5.0f)
        aid = 0.0f;
    BendingAid = aid;

    // The speed is kept; only its direction turns toward the line.
    v = (1.0f - aid) * v + (aid * speed) * d2;
    Body->SetLinearVelocity(v);

    const float e1 = WrapAngle(SmoothedHeading - a);
    // Steering that brings the car closer to the smoothed line heading switches the helper to kv
    // at once. Steering away only lets it fade.
    if (SelectedGear < 0)
        DirectionHelper = 0.0f;
    else if (std::fabs(WrapAngle(SmoothedHeading - (a + SteerAngle * dt))) <= std::fabs(e1))
        DirectionHelper = kv;
    else
        DirectionHelper = std::max(DirectionHelper - DisableBendingEnhanceSpeed * dt, 0.0f);

    // In neutral or reverse the spin is left alone, though the velocity above has already been
    // written.
    if (EngagedGear <= 0)
        return;
    // Divided by dt, so shorter steps give larger values: the constant 0.1 alone is 6 at 60 steps
    // a second. MaxBendingEnhance is the cap.
    const float yaw =
        std::min((aid * 0.1f + 0.1f + DirectionHelper * 3.5f * std::fabs(e1)) / dt, MaxBendingEnhance);
    // The wanted spin grows with speed up to 25 and is zero at a standstill, so steering cannot
    // turn a standing car.
    const float wt = SteerAngle * yaw * std::min(std::fabs(ForwardSpeed) / 25.0f, 1.0f);
    float nw;
    // A value above zero is the share of the gap closed in one second; at 1 or more the wanted
    // spin is reached at once.
    if (GlobalHandlingValue == 0.0f)
        nw = VELMOR::SmoothApproach(w, wt, dt, 0.5f);
    else
        nw = w + (wt - w) * (1.0f - std::pow(1.0f - std::min(GlobalHandlingValue, 1.0f), dt));
    Body->SetAngularVelocity(nw);
    if (nw != 0.0f)
        Body->SetAwake(true);
}
