#pragma once
// A test driver for the local player's car: it reads the car and its race's
// racing line and moves the sticks, triggers and buttons of a fake pad, so
// the car's control sample comes from CGameControl::SampleControls through
// the real input manager and the default gamepad bindings, as a player's
// would. Header-only: it reaches the level and the car, which the support
// library does not link.
#include <ois/OISJoyStick.h>

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/data/InputBindings.h"
#include "game/data/Profile.h"
#include "game/level/Level.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"
#include "support/FakeInputDevices.h"

namespace zvtest
{

// The pad the autopilot holds: the default bindings read a pad's layout.
inline const SFakeJoystickSpec& AutopilotPad()
{
    static const SFakeJoystickSpec pad = {"Autopilot pad", true, false, false};
    return pad;
}

// Binds the driving actions as a fresh profile has them: the default
// keyboard set and the default gamepad set.
inline void BindDefaultDrivingActions(CInputManager& input)
{
    SProfileBlock block;
    SetDefaultProfileBlock(block, 0);
    SetDefaultGamepadBindings(block.bindings[1], input);
    BindDrivingActions(input, block.bindings);
}

// The driving actions the autopilot chose in its last step.
struct SAutopilotActions
{
    float Throttle = 0.0f;
    float Brake = 0.0f;
    float Steer = 0.0f; // positive right
    bool Handbrake = false;
    bool Reversing = false;   // backing out of a stand
    float AimBearing = 0.0f;  // radians off the nose, positive left
    float TargetSpeed = 0.0f; // m/s
};

class RaceAutopilot
{
public:
    // The default gamepad set's inputs for the actions it drives.
    static constexpr int AXIS_STEER = 1;    // LEFT and RIGHT share it, positive right
    static constexpr int AXIS_BRAKE = 4;    // DOWN
    static constexpr int AXIS_THROTTLE = 5; // UP
    static constexpr int BUTTON_HANDBRAKE = 9;
    static constexpr float AXIS_RANGE = 32767.0f;

    // The input manager must have the pad open and the driving actions
    // bound. The autopilot learns each axis's dead zone and scale from the
    // input manager's own answer to two probes, then lets go.
    RaceAutopilot(CInputManager& input, FakeJoyStick& pad) : Input(input), Pad(pad)
    {
        if (Pad.State().mAxes.size() < 8)
            Pad.State().mAxes.resize(8);
        Calibrate(AXIS_STEER, HashName("LEFT"));
        Calibrate(AXIS_BRAKE, HashName("DOWN"));
        Calibrate(AXIS_THROTTLE, HashName("UP"));
        Release();
    }
    RaceAutopilot(const RaceAutopilot&) = delete;
    RaceAutopilot& operator=(const RaceAutopilot&) = delete;

    // One step's actions for the car, from the level's racing line (a car
    // without a line or a body lets everything go). Call it before the
    // race samples the car's controls.
    void Drive(const CVehicle& car, const CLevel& level, float dt)
    {
        const int32_t n = int32_t(level.RacingLineLength);
        if (!car.Body || !level.RacingLineSamples || n < 2)
        {
            Release();
            return;
        }
        const b2Vec2 p = car.Body->GetPosition();
        const float heading = car.Body->GetAngle();
        const float v = car.ForwardSpeed;
        float d = std::fmod(car.LineDistance, float(n));
        if (d < 0.0f)
            d += float(n);

        // Steering: pure pursuit of a point on the line ahead. The car's
        // steering reaches at most its lock times the stick's travel times
        // a factor that falls with speed, so the stick is set for the angle
        // wanted at this speed.
        const float lookAhead = std::clamp(LookAheadBase + LookAheadPerMps * std::fabs(v), 6.0f, 40.0f);
        const SRacingLineSample& aim = level.RacingLineSamples[Wrap(int32_t(d + lookAhead), n)];
        const float toAim = std::atan2(aim.Position[2] - p.y, aim.Position[0] - p.x);
        const float alpha = WrapAngle(toAim - heading);
        const float wheelbase = car.Wheelbase > 0.5f ? car.Wheelbase : 2.6f;
        const float lock = car.SteerAngleLimit > 0.01f ? car.SteerAngleLimit : 0.5f;
        const float angle = std::atan(2.0f * wheelbase * std::sin(alpha) / lookAhead);
        // A positive steer angle turns the car towards a larger body angle,
        // which is steering left.
        float steer = std::clamp(-SteerGain * angle / (lock * SteeringReach(std::fabs(v))), -1.0f, 1.0f);

        // Speed: the lowest of what each bend ahead allows, braking into it;
        // a bend allows what the tyres hold and what the steering reaches.
        const float brakeReach = v * v / (2.0f * Deceleration) + 30.0f;
        float target = TopSpeed;
        for (int32_t k = 0; k < int32_t(brakeReach); k += 2)
        {
            const float corner =
                CornerSpeed(LineCurvature(level, Wrap(int32_t(d) + k, n), n), lock / wheelbase);
            target = std::min(target, std::sqrt(corner * corner + 2.0f * Deceleration * float(k)));
        }
        // A pace to keep (the helicopter race's camera): no faster than it
        // once level with it, flat out to catch up.
        if (Paced)
        {
            float gap = std::remainder(PaceDistance - d, float(n));
            target = std::min(target, std::max(PaceSpeed + PaceGain * gap, 0.0f));
            Paced = false;
        }
        float throttle = 0.0f, brake = 0.0f;
        const float error = target - v;
        if (error > 1.0f)
            throttle = 1.0f;
        else if (error > -1.0f)
            throttle = 0.5f;
        else
            brake = std::clamp(-error * 0.25f, 0.2f, 1.0f);

        // Stuck nose-in against something (a wall after a spin): back out,
        // turning towards the aim, then go again.
        StandTime = (std::fabs(v) < 0.5f && throttle > 0.0f && !Last.Reversing) ? StandTime + dt : 0.0f;
        if (StandTime > STAND_LIMIT)
        {
            ReverseTime = REVERSE_TIME;
            StandTime = 0.0f;
        }
        bool reversing = false;
        if (ReverseTime > 0.0f)
        {
            ReverseTime -= dt;
            reversing = true;
            throttle = 0.0f;
            brake = 1.0f;
            // Backing up, the nose swings against the wheels: towards the aim.
            steer = alpha > 0.0f ? 1.0f : -1.0f;
        }
        // The handbrake only where the aim lies well behind the car's side
        // at speed: a hairpin taken too fast.
        const bool handbrake = !reversing && std::fabs(alpha) > 1.2f && v > 12.0f;
        Apply({throttle, brake, steer, handbrake, reversing, alpha, target});
    }

    // For the next Drive only: keep level with a point that moves along the
    // racing line at this distance (m) and speed (m/s).
    void Pace(float lineDistance, float speed)
    {
        Paced = true;
        PaceDistance = lineDistance;
        PaceSpeed = speed;
    }

    // Every axis back to rest and the handbrake released.
    void Release() { Apply(SAutopilotActions{}); }

    const SAutopilotActions& Actions() const { return Last; }

    // Driving style; the defaults follow the sample tracks' lines on every
    // sample car.
    float CornerGrip = 0.35f;     // lateral g the bends are taken at
    float Deceleration = 4.0f;    // m/s^2 assumed when braking for a bend
    float TopSpeed = 60.0f;       // m/s
    float SteerGain = 1.0f;       // of the pure-pursuit angle over the steering's reach
    float SteerMargin = 0.7f;     // of the steering's reach a bend may take
    float LookAheadBase = 5.0f;   // m
    float LookAheadPerMps = 0.5f; // m per m/s
    float PaceGain = 0.5f;        // m/s of target speed per metre behind the pace

private:
    static int32_t Wrap(int32_t i, int32_t n) { return ((i % n) + n) % n; }
    // What the car's steering makes of the stick at speed v (m/s): the
    // share of its lock it reaches at full travel.
    static float SteeringReach(float v)
    {
        return std::max(1.0f - std::min(v / 50.0f, 1.0f), 0.2f) + 0.5f * std::max(0.0f, 1.0f - v / 25.0f);
    }
    // The line's heading at sample i, from its side vector (tz, 0, -tx).
    static float LineHeading(const CLevel& level, int32_t i)
    {
        const SRacingLineSample& s = level.RacingLineSamples[i];
        return std::atan2(s.Side[0], -s.Side[2]);
    }
    // Curvature (1/m) at sample i: the turn of the line over the 20 m
    // round it. A line of straight pieces turns at its knots only, which
    // this spreads over the window.
    static float LineCurvature(const CLevel& level, int32_t i, int32_t n)
    {
        const float turn =
            WrapAngle(LineHeading(level, Wrap(i + 10, n)) - LineHeading(level, Wrap(i - 10, n)));
        return std::fabs(turn) / 20.0f;
    }
    // The fastest a bend of this curvature is taken: within the tyres'
    // grip, and slow enough for the steering to reach the curvature (the
    // lock over the wheelbase is its reach at standstill).
    float CornerSpeed(float curvature, float reachAtRest) const
    {
        if (curvature < 1e-4f)
            return TopSpeed;
        float s = std::min(TopSpeed, std::sqrt(CornerGrip * 9.81f / curvature));
        while (s > 5.0f && SteerMargin * reachAtRest * SteeringReach(s) < curvature)
            s -= 0.5f;
        return s;
    }
    static float WrapAngle(float a) { return std::remainder(a, 6.28318531f); }

    struct SAxisMap
    {
        float Zero = 0.0f;        // raw value where the action starts
        float Scale = AXIS_RANGE; // raw units per unit of action
    };

    void Move(int axis, float raw)
    {
        Pad.State().mAxes[size_t(axis)].abs = int(std::lround(std::clamp(raw, -AXIS_RANGE, AXIS_RANGE)));
        Input.axisMoved(OIS::JoyStickEvent(&Pad, Pad.State()), axis);
    }
    // The axis maps raw r to (r - zero) / scale above its dead zone; two
    // probes inside the travel give both.
    void Calibrate(int axis, uint32_t action)
    {
        const SInputAction* record = Input.FindAction(action);
        if (!record)
            return;
        const float a = 0.5f * AXIS_RANGE, b = 0.9f * AXIS_RANGE;
        Move(axis, a);
        const float ra = record->Target;
        Move(axis, b);
        const float rb = record->Target;
        if (rb - ra > 1e-4f)
        {
            Maps[axis].Scale = (b - a) / (rb - ra);
            Maps[axis].Zero = a - ra * Maps[axis].Scale;
        }
        Move(axis, 0.0f);
    }
    float Raw(int axis, float value) const
    {
        if (value == 0.0f)
            return 0.0f;
        const float magnitude = Maps[axis].Zero + std::fabs(value) * Maps[axis].Scale;
        // A hair past the edge so that rounding never lands in the dead zone.
        return std::copysign(magnitude + 1.0f, value);
    }
    void Apply(const SAutopilotActions& a)
    {
        Move(AXIS_STEER, Raw(AXIS_STEER, a.Steer));
        Move(AXIS_BRAKE, Raw(AXIS_BRAKE, a.Brake));
        Move(AXIS_THROTTLE, Raw(AXIS_THROTTLE, a.Throttle));
        if (a.Handbrake != Last.Handbrake || !Started)
        {
            const OIS::JoyStickEvent event(&Pad, Pad.State());
            if (a.Handbrake)
                Input.buttonPressed(event, BUTTON_HANDBRAKE);
            else
                Input.buttonReleased(event, BUTTON_HANDBRAKE);
        }
        Started = true;
        Last = a;
    }

    static constexpr float STAND_LIMIT = 1.5f;  // s at a stand under throttle before backing out
    static constexpr float REVERSE_TIME = 2.0f; // s

    CInputManager& Input;
    FakeJoyStick& Pad;
    SAxisMap Maps[8];
    SAutopilotActions Last;
    bool Started = false;
    float StandTime = 0.0f;
    float ReverseTime = 0.0f;
    bool Paced = false;
    float PaceDistance = 0.0f;
    float PaceSpeed = 0.0f;
};

} // namespace zvtest
