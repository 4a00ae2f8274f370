/*
 * Fills one car's control sample and drives the force feedback of the local player. SampleControls
 * decides where the sample comes from: the input devices for a live local car, the replay buffer
 * at the race clock during playback. Live samples are stamped with that same clock and appended to
 * the buffer until the player finishes, which is what lets a replay find them again. Cars with
 * other drivers keep their sample, apart from the handbrake in some cases.
 */
#include <algorithm>
#include <cmath>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

namespace
{

constexpr float RUMBLE_SLIP = 0.5f;
constexpr float RUMBLE_SCALE = 0.1f;
constexpr float RUMBLE_FREQUENCY = 1.5f;
constexpr float RUMBLE_DURATION = -0.1f; // negative restarts a running effect
constexpr float KNOCK_STRONG = 5000.0f;
// A knock of 2500 plays at strength 0.25. Weak knocks stay below 0.5, and from 5000 on the
// strength jumps to 1.
constexpr float KNOCK_SCALE = 1.0f / 10000.0f;
constexpr float KNOCK_FREQUENCY = 0.5f;
constexpr float KNOCK_DURATION = -0.3f;
constexpr float KNOCK_STRONG_FREQUENCY = 0.1f;
constexpr float KNOCK_STRONG_DURATION = -0.5f;
constexpr float SPRING_THROTTLE = 0.25f;
constexpr float SPRING_BASE = 0.25f;
constexpr float SPRING_SPEED = 150.0f; // km/h per unit of strength
constexpr float SPRING_SPEED_MAX = 0.5f;
constexpr float SPRING_SLIP = 20.0f;
constexpr float SPRING_SLIP_MAX = 0.5f;

struct SDrivingActionIds
{
    // The initialiser in ActionIds fills these by position, so the order here and there must stay
    // the same.
    uint32_t Up, Down, Left, Right, ShiftUp, ShiftDown, Handbrake, Respawn;
};

const SDrivingActionIds& ActionIds()
{
    // The names are hashed on the first call and kept, so sampling does not hash strings each
    // time.
    static const SDrivingActionIds ids = {
        HashName("UP"),       HashName("DOWN"),       HashName("LEFT"),      HashName("RIGHT"),
        HashName("SHIFT_UP"), HashName("SHIFT_DOWN"), HashName("HANDBRAKE"), HashName("RESPAWN"),
    };
    return ids;
}

// RIGHT - LEFT. Where LEFT's record takes an axis that RIGHT is bound to as
// well, only LEFT's record receives the axis and its value is signed:
// positive is right. RIGHT's own record (its keys) still adds in.
float SampleSteer(CInputManager& input, const SDrivingActionIds& ids)
{
    const float left = input.GetActionValue(ids.Left);
    const float right = input.GetActionValue(ids.Right);
    const SInputAction* leftRecord = input.FindAction(ids.Left);
    if (!leftRecord || !leftRecord->FromAxis || !leftRecord->AxisShared)
        return right - left;
    // If both actions resolve to the same record, its value is already in left and adding it again
    // would count it twice.
    const float ownRight = input.FindAction(ids.Right) == leftRecord ? 0.0f : right;
    // Axis and keys can add up past full lock: 0.6 on the stick plus a pressed key gives 1.6, held
    // to 1.
    return std::clamp(left + ownRight, -1.0f, 1.0f);
}

void SampleLiveInput(CInputManager& input, SControlSample& sample)
{
    const SDrivingActionIds& ids = ActionIds();
    sample.Steer = SampleSteer(input, ids);
    sample.Brake = input.GetActionValue(ids.Down);
    sample.Throttle = input.GetActionValue(ids.Up);
    sample.Handbrake = input.GetActionValue(ids.Handbrake);
    const SInputAction* respawn = input.FindAction(ids.Respawn);
    const SInputAction* shiftUp = input.FindAction(ids.ShiftUp);
    const SInputAction* shiftDown = input.FindAction(ids.ShiftDown);
    // Respawn follows the held state, whereas the gear shifts below use Pressed. An action without
    // a record reads as not pressed.
    sample.Respawn = respawn && respawn->Held;
    sample.ShiftUp = shiftUp && shiftUp->Pressed;
    sample.ShiftDown = shiftDown && shiftDown->Pressed;
}

void PlayCarForces(CInputManager& input, CVehicle& car)
{
    // The rumble grows from zero above the threshold: a slip of 2.5 gives 0.1 * 2.0 = 0.2, and
    // full strength is reached at 10.5.
    if (car.SmoothedRearSlip > RUMBLE_SLIP)
        input.PlayForceEffect(std::min(RUMBLE_SCALE * (car.SmoothedRearSlip - RUMBLE_SLIP), 1.0f),
                              RUMBLE_FREQUENCY, RUMBLE_DURATION);
    if (car.ImpactStrength != 0.0f)
    {
        if (car.ImpactStrength < KNOCK_STRONG)
            input.PlayForceEffect(car.ImpactStrength * KNOCK_SCALE, KNOCK_FREQUENCY, KNOCK_DURATION);
        else
            input.PlayForceEffect(1.0f, KNOCK_STRONG_FREQUENCY, KNOCK_STRONG_DURATION);
        // Clearing the impact marks it as played; otherwise the same knock would restart on every
        // sample.
        car.ImpactStrength = 0.0f;
    }
}

// Stiffer with speed and throttle, light when the front tyres slide.
float SpringStrength(const CVehicle& car)
{
    // Either wheel may be missing and then adds no slip. Absolute values keep opposite slips from
    // cancelling out.
    const float frontSlip = (car.Wheels[0] ? std::fabs(car.Wheels[0]->CombinedSlip) : 0.0f) +
                            (car.Wheels[1] ? std::fabs(car.Wheels[1]->CombinedSlip) : 0.0f);
    // Full throttle at 75 km/h with a front slip of 0.01 gives 0.25 + 0.25 + 0.5 - 0.2 = 0.8. The
    // speed part is full from 75 km/h, and the slip part takes off at most 0.5, from a slip of
    // 0.025.
    return SPRING_THROTTLE * car.Throttle + SPRING_BASE +
           std::min(car.Speed / SPRING_SPEED, SPRING_SPEED_MAX) -
           std::min(SPRING_SLIP * frontSlip, SPRING_SLIP_MAX);
}

} // namespace

void CGameControl::SampleControls(int32_t carIndex)
{
    if (!Vehicles || carIndex < 0 || carIndex >= CarCount || !ControlSamples)
        return;
    CVehicle& car = Vehicles[carIndex];
    SControlSample& sample = ControlSamples[carIndex];
    if (car.DriverKind != DRIVER_LOCAL)
    {
        // A live remote car keeps the received state; computers steer
        // through their own targets.
        if (ReplayPlayback || car.DriverKind != DRIVER_REMOTE)
            sample.Handbrake = 0.0f;
        return;
    }
    if (ReplayPlayback)
    {
        // Without a buffer the sample keeps its last values. Returning here also means that
        // playback neither reads the devices nor plays forces.
        if (ReplayBuffer)
            sample = ReplayBuffer->Seek(RaceClock);
        return;
    }

    CInputManager& input = Input ? *Input : *GetInputManager();
    sample.Time = RaceClock;
    SampleLiveInput(input, sample);
    // After the finish the running effect is stopped, and impacts are no longer consumed.
    if (!PlayerFinished)
        PlayCarForces(input, car);
    else
        input.ResetForceEffect();
    // The steering spring stays active after the finish, unlike the effects above.
    if (input.HasJoystick())
        input.SetSpringStrength(SpringStrength(car));
    // Recording ends with the player's finish, so the buffer holds the driven race alone.
    if (!PlayerFinished && ReplayBuffer)
        ReplayBuffer->Append(sample);
}
