/*
 * Carries the driver's pedals through gearbox, brakes, clutch and engine for one car step.
 * UpdateGearbox smooths the throttle and picks SelectedGear; UpdatePedals works the brake, handles
 * reverse and copies the choice to EngagedGear, the gear the torque code obeys. UpdateDrivetrain
 * turns the speed difference across the clutch into wheel torque and returns the driven wheels'
 * mean slip, and UpdateEngineSpeed integrates the engine against that ClutchTorque. The last two
 * therefore need EngagedGear set first, and the engine needs the drivetrain run before it.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/ModelRecords.h"
#include "game/data/GameData.h"
#include "game/vehicle/Wheel.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float THROTTLE_RISE = 5.0f;  // per second toward the pedal
constexpr float THROTTLE_FALL = 10.0f; // per second toward 0 without it
constexpr float BRAKE_RISE = 4.0f;
constexpr float BRAKE_FALL = 40.0f;
// Seconds for which ShiftTimer holds off the next shift, by gearbox and by who asked for it.
constexpr float SHIFT_BLOCK_MANUAL_GEARBOX = 0.25f;
constexpr float SHIFT_BLOCK_MANUAL_SHIFT = 1.5f;
constexpr float SHIFT_BLOCK_AUTOMATIC = 0.5f;
constexpr float DOWNSHIFT_HOLD = 1.0f;
constexpr float SHIFT_SOUND_VOLUME = 0.25f;
constexpr float REV_TIMER_END = 1.2f;
constexpr float REVERSE_BRAKE = 0.5f;
constexpr float REVERSE_SPEED_LIMIT = 10.0f; // m/s
constexpr float CREEP_FORWARD_SPEED = 2.0f;  // m/s
constexpr float COMPUTER_BRAKE_LIGHT = 0.2f;
constexpr float REAR_HANDBRAKE_SHARE = 0.45f;
constexpr float CLUTCH_SCALE = 0.1f;
constexpr float IDLE_SPEED = 5.0f; // rad/s
constexpr float IDLE_THROTTLE = 0.1f;
constexpr float LIMITER_START = 0.95f;
constexpr float LIMITER_DROP = 0.2f;
constexpr float NEUTRAL_FRICTION = 3.0f;
constexpr float KMH_PER_MPS = 3.6f;
constexpr float RPM_SMOOTHING_BASE = 0.0005f;

// Stops at the target instead of passing it: 0.9 toward 1.0 by a step of 0.25 gives 1.0.
float MoveToward(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

} // namespace

// Gear 1 is entry 0. Neutral, reverse and gears past the last give 0, which callers take as no
// ratio; the drivetrain reads the reverse entry directly.
float CVehicle::GearRatio(int32_t gear) const
{
    if (gear >= 1 && gear <= std::min(GearCount, VEHICLE_FORWARD_GEAR_MAX))
        return GearRatios[gear - 1];
    return 0.0f;
}

bool CVehicle::IsAutomaticGearbox() const
{
    // Without the game data the profile's default, automatic.
    return !GameData || (GameData->Profile.block.automaticGearbox & 0xFF) != 0;
}

bool CVehicle::DrivesBySample() const
{
    return DriverKind <= DRIVER_REMOTE && !AutoDriven && Controls;
}

// The roles follow SelectedGear, so once UpdatePedals engages reverse, a brake pedal still held
// becomes the drive pedal at the next call.
void CVehicle::GetPedals(float* drive, float* brake) const
{
    const float throttle = DrivesBySample() ? Controls->Throttle : ThrottleCommand;
    const float pedal = DrivesBySample() ? Controls->Brake : BrakeCommand;
    // In reverse the brake pedal drives and the accelerator brakes.
    const bool reverse = SelectedGear < 0;
    *drive = reverse ? pedal : throttle;
    *brake = reverse ? throttle : pedal;
}

void CVehicle::UpdateGearbox(float dt)
{
    float drive, brake;
    GetPedals(&drive, &brake);
    if (!Retired && drive != 0.0f)
        Throttle = MoveToward(Throttle, drive, THROTTLE_RISE * dt);
    else
        Throttle = MoveToward(Throttle, 0.0f, THROTTLE_FALL * dt);

    // Both timers stop at exactly 0, which the comparisons with 0.0f below rely on.
    DownshiftHold = std::max(DownshiftHold - dt, 0.0f);
    ShiftTimer = std::max(ShiftTimer - dt, 0.0f);

    const bool automatic = IsAutomaticGearbox();
    const bool running = Race && Race->IsRaceRunning();
    const bool rolling = Race && Race->HasRollingStart();
    bool up = false, down = false, manual = false;
    const int32_t g = SelectedGear;
    if (DriverKind >= DRIVER_REMOTE || automatic || !running || AutoDriven)
    {
        const float w = EngineSpeed;
        const float r = GearRatio(g);
        const float torque = PowerCurve.Evaluate(w);
        // A gear without a ratio has no shift speeds to compare.
        if (r != 0.0f)
        {
            const float gf = float(g);
            const float downSpeed = DownshiftSpeed * (1.0f - gf * DownshiftFactor);
            const float upper = GearRatio(g + 1);
            // The threshold falls with the gear: UpshiftSpeed 600 and factor 0.1 give 480 in
            // second. The engine speed after the shift must also stay above the downshift speed
            // and find more torque there, or the box would hunt between two gears.
            if (g < GearCount && UpshiftAllowed && upper != 0.0f &&
                w > UpshiftSpeed * (1.0f - gf * UpshiftFactor))
            {
                const float next = upper / r * w;
                up = next > downSpeed && PowerCurve.Evaluate(next) > torque;
            }
            const float lower = GearRatio(g - 1);
            if (g > 1 && lower != 0.0f)
                down =
                    PowerCurve.Evaluate(lower / r * w) > torque || (w < downSpeed && DownshiftHold == 0.0f);
        }
        up = up || g == 0;
    }
    if (DriverKind == DRIVER_LOCAL && Controls)
    {
        if (Controls->ShiftUp && g < GearCount)
            up = manual = true;
        // From first gear this asks for gear 0, which has no ratio, so Shift refuses it.
        if (Controls->ShiftDown && g >= 0)
            down = manual = true;
    }

    if (!running && !rolling)
    {
        SelectedGear = 0;
        if (DriverKind >= DRIVER_COMPUTER)
            BlipBeforeStart(dt);
        return;
    }
    if (SelectedGear < 0)
        return;
    if (SelectedGear == 0)
        SelectedGear = 1;
    // A driver's own shift in an automatic box goes through at once; other shifts wait for the
    // timer.
    if (ShiftTimer != 0.0f && !(manual && automatic))
        return;
    const float block =
        !automatic ? SHIFT_BLOCK_MANUAL_GEARBOX : (manual ? SHIFT_BLOCK_MANUAL_SHIFT : SHIFT_BLOCK_AUTOMATIC);
    if (up)
    {
        if (Shift(SelectedGear + 1, block))
        {
            DownshiftHold = DOWNSHIFT_HOLD;
            PlayShiftSound(GearShiftSound + 1, true);
        }
    }
    else if (down && Shift(SelectedGear - 1, block))
        PlayShiftSound(GearShiftSound, false);
}

// Alternates full and closed throttle, overriding the smoothed value. RevTimer counts up from a
// negative pause to 0, then on to 1.2 at a rate set by RevRandomness: 0.5 gives rate 5, so 0.24 s
// of throttle. A random draw of 0.5 then sets a pause of 0.55 s.
void CVehicle::BlipBeforeStart(float dt)
{
    if (RevTimer <= 0.0f)
    {
        Throttle = 0.0f;
        RevTimer += dt;
        return;
    }
    Throttle = 1.0f;
    RevTimer += (RevRandomness * 8.0f + 1.0f) * dt;
    if (RevTimer >= REV_TIMER_END)
        RevTimer = -(0.1f + 0.9f * BRand::NextFloat());
}

bool CVehicle::Shift(int32_t gear, float block)
{
    // Only between two gears that have ratios: a zero ratio would send the
    // engine speed to infinity or to 0.
    const float from = GearRatio(SelectedGear);
    const float to = GearRatio(gear);
    if (from == 0.0f || to == 0.0f)
        return false;
    // The wheels keep their speed, so the engine takes the new ratio's speed: 600 rad/s going from
    // ratio 3 to 2 becomes 400. A refused shift leaves timer, gear and speed untouched.
    ShiftTimer = block;
    SelectedGear = gear;
    EngineSpeed = EngineSpeed * to / from;
    return true;
}

void CVehicle::PlayShiftSound(int32_t sound, bool reuseChannel)
{
    if (DriverKind != DRIVER_LOCAL || !Race || !Race->IsRaceRunning() || Race->IsReplay() || sound < 0)
        return;
    CSoundManagerPC* sounds = GetSoundManager();
    if (!sounds->Ready)
        return;
    if (SSoundRecord* record =
            sounds->PlaySound(uint32_t(sound), false, reuseChannel, Race->GetGameSoundBank()))
        record->Channel.SetVolume(SHIFT_SOUND_VOLUME);
}

void CVehicle::UpdatePedals(float dt)
{
    float drive, q;
    GetPedals(&drive, &q);
    // The pedal sets how fast the brake builds, not where it ends: half a pedal still reaches 1,
    // in 0.5 s instead of 0.25 s.
    if (q != 0.0f)
        Brake = std::clamp(Brake + BRAKE_RISE * dt * q, 0.0f, 1.0f);
    else
        Brake = MoveToward(Brake, 0.0f, BRAKE_FALL * dt);

    if (BrakeLightPart)
    {
        // A sampled pedal lights the lamp at once; a commanded brake must first build past 0.2, so
        // brief touches do not show.
        bool off = q == 0.0f;
        if (!off && !DrivesBySample())
            off = Brake <= COMPUTER_BRAKE_LIGHT;
        uint32_t& word = BrakeLightPart->Word1;
        word = off ? (word | VELMOR::PART_HIDDEN) : (word & ~VELMOR::PART_HIDDEN);
    }

    const bool running = Race && Race->IsRaceRunning();
    const bool rolling = Race && Race->HasRollingStart();
    if (!running && !rolling)
    {
        EngagedGear = 0;
        return;
    }
    const float v = ForwardSpeed;
    // Holding the brake below 10 m/s selects reverse once Brake passes 0.5; at higher speed it
    // just slows the car. Finished cars stay out of reverse.
    if (SelectedGear >= 0 && Brake > REVERSE_BRAKE)
    {
        if (v < REVERSE_SPEED_LIMIT && !Finished)
        {
            SelectedGear = EngagedGear = -1;
            return;
        }
    }
    else if (SelectedGear == -1 && Brake != 0.0f && q != 0.0f)
    {
        // Only a pressed accelerator (the brake pedal in reverse) ends the
        // reverse: the brake left over from engaging it decays for a step or
        // two, and would otherwise flip a held reverse back to first gear.
        if (v > -REVERSE_SPEED_LIMIT)
            SelectedGear = 1;
    }
    else
    {
        // A computer driver's sample carries no brake.
        const float sampleBrake = DriverKind <= DRIVER_REMOTE && Controls ? Controls->Brake : 0.0f;
        // In reverse the sample's brake is the drive pedal, so letting go of it brings an
        // automatic car back to first gear.
        if (sampleBrake == 0.0f && v < CREEP_FORWARD_SPEED && IsAutomaticGearbox())
            SelectedGear = 1;
    }
    EngagedGear = SelectedGear;
}

float CVehicle::UpdateDrivetrain(float dt)
{
    // The code below uses all four wheels unchecked; with one missing, the torques keep their last
    // values.
    for (const SWheel* wheel : Wheels)
        if (!wheel)
            return 0.0f;
    Wheels[0]->BrakeAmount = Wheels[1]->BrakeAmount = Brake;
    Wheels[2]->BrakeAmount = Wheels[3]->BrakeAmount = std::max(Brake, REAR_HANDBRAKE_SHARE * Handbrake);

    int32_t first = 0, count = 4;
    if (Transmission == TRANSMISSION_REAR)
        first = 2, count = 2;
    else if (Transmission == TRANSMISSION_FRONT)
        first = 0, count = 2;
    float ws = 0.0f, s = 0.0f;
    for (int32_t i = first; i < first + count; ++i)
    {
        ws += Wheels[i]->AngularSpeed;
        s += Wheels[i]->SlipRatio;
    }
    ws /= float(count);
    s /= float(count);

    const int32_t g = EngagedGear;
    const float w = EngineSpeed;
    const float reverse = GearRatios[VEHICLE_REVERSE_ENTRY];
    if (g >= 1)
    {
        const float r = GearRatio(g);
        // The clutch passes torque one way: wheels turning faster than the engine get 0, not
        // engine braking. With w 600, ratio 10 and wheels at 50, the difference is 100; a
        // ClutchFrictionKv of 2 gives 20 at the clutch and 200 at the wheels.
        ClutchTorque = std::max(0.0f, w - r * ws) * ClutchFrictionKv * CLUTCH_SCALE;
        DriveTorque = ClutchTorque * r;
        // Spinning wheels raise the engine speed without the car gaining any, so strong slip
        // blocks the automatic upshift.
        UpshiftAllowed = std::fabs(s) < 1.0f;
    }
    else if (g < 0)
    {
        ClutchTorque = std::max(0.0f, w - ws * reverse) * ClutchFrictionKv * CLUTCH_SCALE;
        DriveTorque = ClutchTorque * reverse;
        UpshiftAllowed = 1;
    }
    else
        ClutchTorque = DriveTorque = 0.0f;

    const float share = DriveTorque / float(count);
    for (int32_t i = 0; i < int32_t(VEHICLE_WHEEL_COUNT); ++i)
    {
        SWheel& wheel = *Wheels[i];
        const bool driven = i >= first && i < first + count;
        wheel.WheelTorque = wheel.RoadTorque + (driven ? share : 0.0f);
        wheel.AngularAcceleration = wheel.WheelTorque * wheel.InverseInertia;
        wheel.AngularSpeed += dt * wheel.AngularAcceleration;
    }
    return s;
}

// dt must be above 0, because the acceleration divides by it. The slip is the mean that
// UpdateDrivetrain returns.
void CVehicle::UpdateEngineSpeed(float dt, float slip)
{
    float w = EngineSpeed;
    const float w0 = w;
    const float tp = PowerCurve.Evaluate(w) * Throttle;
    const float tf = std::min(EngineFrictionKv * w, EngineFrictionTorque);
    const float step = EngineInertia > 0.0f ? dt / EngineInertia : 0.0f;
    const float drive = TorqueFactor * tp;
    const int32_t g = EngagedGear;
    const float c = ClutchTorque;
    if (g >= 1)
    {
        const float r = GearRatio(g);
        // Wheel slip takes load off the engine, so it revs up in a wheelspin; the load cannot drop
        // below 0.
        const float slipLoss = r != 0.0f ? ClutchFrictionKv * std::fabs(slip) * SlipToRpm / r : 0.0f;
        const float load = std::max(0.0f, c - slipLoss);
        float increment = step * (drive - Throttle * tf - load);
        if (GlobalHandlingValue == 0.0f)
            increment *= 0.99f * Throttle + 0.01f;
        w += increment;
    }
    else if (g == 0)
    {
        const float friction = GlobalHandlingValue != 0.0f ? NEUTRAL_FRICTION : 1.0f;
        w += step * (drive - friction * tf * (1.0f - Throttle) - c);
    }
    else
        w += step * (drive - Throttle * tf - c);

    if ((w < IDLE_SPEED && Throttle < IDLE_THROTTLE) || w < 0.0f)
        w = 0.0f;
    // Throws the speed back by a random amount so that the limiter stutters: with a top of 1000, a
    // speed of 960 and a draw of 0.5 give 850.
    if (w > LIMITER_START * TopEngineSpeed)
        w = TopEngineSpeed * (LIMITER_START - LIMITER_DROP * BRand::NextFloat());

    EngineSpeed = w;
    EngineAcceleration = (w - w0) / dt;
    EngineRpm = w * VEHICLE_RPM_PER_RADIAN;
    Speed = std::fabs(ForwardSpeed) * KMH_PER_MPS;
    // The power of dt makes the smoothing independent of the step length: two half steps close the
    // same gap as one full step. At 0.1 s about 53 percent of it closes.
    SmoothedRpm += (EngineRpm - SmoothedRpm) * (1.0f - std::pow(RPM_SMOOTHING_BASE, dt));
}
