/*
 * Converts a car's motion, engine speed and controls to the 36 bytes of message 144 and back, and
 * applies a received state to a car. Outgoing, MakeNetState gathers the record and
 * WriteVehicleNetState lays it out in bytes. Incoming, ReadVehicleNetState checks only size and
 * id, and ApplyNetState checks slot and ranges before it changes the car. BlendNetState then moves
 * the body, and has to run before the car's notes on its last state are updated, because it still
 * needs the previous ones.
 */
#include "game/vehicle/VehicleNetState.h"

#include "game/vehicle/Vehicle.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Message 144's byte offsets.
constexpr size_t AT_ID = 0;
// The one-byte id pushes the clock to byte 1, so the four-byte values are unaligned and have to be
// taken byte by byte.
constexpr size_t AT_CLOCK = 1;
constexpr size_t AT_CAR = 5;
constexpr size_t AT_POSITION_X = 6;
constexpr size_t AT_POSITION_Y = 10;
constexpr size_t AT_VELOCITY_X = 14;
constexpr size_t AT_VELOCITY_Y = 18;
constexpr size_t AT_ANGLE = 22;
constexpr size_t AT_SPIN = 26;
constexpr size_t AT_ENGINE = 30;
constexpr size_t AT_STEER = 32;
constexpr size_t AT_BRAKE = 33;
constexpr size_t AT_HANDBRAKE = 34;
constexpr size_t AT_THROTTLE = 35;

// Builds the word from its lowest byte up, so the host's byte order does not matter. Each byte is
// widened before its shift, since a byte of 0x80 or more moved up 24 bits would overflow a signed
// int.
uint32_t ReadWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

float ReadFloat(const uint8_t* at)
{
    const uint32_t word = ReadWord(at);
    float value;
    // Copies the bit pattern without breaking the aliasing rules: bytes 00 00 80 3F make
    // 0x3F800000, which is 1.0. NaN and infinity come through here unchanged and are refused
    // later, in ApplyNetState.
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void WriteWord(uint8_t* at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(word >> (8 * i));
}

void WriteFloat(uint8_t* at, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    WriteWord(at, word);
}

constexpr float STATE_INTERVAL = 0.033333335f; // a sender's 30 states a second
// Share of the gap to a received state that one message closes.
constexpr float STATE_BLEND = 0.1f;
// Far beyond anything a car on a track can be or do; a peer's values past
// them would overflow in the blend and the physics step.
constexpr float MAX_POSITION = 1.0e5f;         // metres from the origin
constexpr float MAX_SPEED = 1.0e4f;            // metres per second
constexpr float MAX_ANGLE = 1.0e6f;            // radians, the body angle is not wrapped
constexpr float MAX_ANGULAR_VELOCITY = 1.0e3f; // radians per second

bool Within(float v, float limit)
{
    return std::fabs(v) <= limit; // false for NaN
}

// Truncated toward zero as the message carries its whole numbers; held inside
// the field's range (NaN as 0) so that no conversion overflows.
template <typename T> T Truncated(float value)
{
    // Tested first because a NaN would pass through the clamp, and converting it to an integer is
    // undefined.
    if (std::isnan(value))
        return T(0);
    // The 8 and 16 bit limits used here are exact as floats. A 32 bit maximum would round up and
    // let the conversion overflow.
    const float low = float(std::numeric_limits<T>::min()), high = float(std::numeric_limits<T>::max());
    return T(std::clamp(value, low, high));
}

} // namespace

// On false the caller's record is left untouched. On true its floats may still hold any bit
// pattern, so range checks are left to whoever uses them.
bool ReadVehicleNetState(const uint8_t* data, size_t size, SVehicleNetState* state)
{
    // Null and size are tested before the id, so no byte is read from a missing or short buffer.
    if (!data || size != VEHICLE_NET_STATE_SIZE || data[AT_ID] != VEHICLE_NET_STATE_MESSAGE)
        return false;
    state->MessageId = data[AT_ID];
    state->RaceClock = ReadFloat(data + AT_CLOCK);
    state->CarIndex = data[AT_CAR];
    state->PositionX = ReadFloat(data + AT_POSITION_X);
    state->PositionY = ReadFloat(data + AT_POSITION_Y);
    state->VelocityX = ReadFloat(data + AT_VELOCITY_X);
    state->VelocityY = ReadFloat(data + AT_VELOCITY_Y);
    state->Angle = ReadFloat(data + AT_ANGLE);
    state->AngularVelocity = ReadFloat(data + AT_SPIN);
    // Low byte first: 0x2C and 0x01 give 300.
    state->EngineSpeed = uint16_t(data[AT_ENGINE] | data[AT_ENGINE + 1] << 8);
    // The byte is reinterpreted as signed, so 0x81 comes back as -127.
    state->Steer = int8_t(data[AT_STEER]);
    state->Brake = data[AT_BRAKE];
    state->Handbrake = data[AT_HANDBRAKE];
    state->Throttle = data[AT_THROTTLE];
    return true;
}

// The buffer must have room for all 36 bytes. The id is taken from the record, whose default is
// 144, and is not checked here.
void WriteVehicleNetState(const SVehicleNetState& state, uint8_t* data)
{
    data[AT_ID] = state.MessageId;
    WriteFloat(data + AT_CLOCK, state.RaceClock);
    data[AT_CAR] = state.CarIndex;
    WriteFloat(data + AT_POSITION_X, state.PositionX);
    WriteFloat(data + AT_POSITION_Y, state.PositionY);
    WriteFloat(data + AT_VELOCITY_X, state.VelocityX);
    WriteFloat(data + AT_VELOCITY_Y, state.VelocityY);
    WriteFloat(data + AT_ANGLE, state.Angle);
    WriteFloat(data + AT_SPIN, state.AngularVelocity);
    data[AT_ENGINE] = uint8_t(state.EngineSpeed);
    data[AT_ENGINE + 1] = uint8_t(state.EngineSpeed >> 8);
    data[AT_STEER] = uint8_t(state.Steer);
    data[AT_BRAKE] = state.Brake;
    data[AT_HANDBRAKE] = state.Handbrake;
    data[AT_THROTTLE] = state.Throttle;
}

// Returns false with the car unchanged when the state is refused. A car without a body still takes
// the engine speed and controls.
bool CVehicle::ApplyNetState(const SVehicleNetState& state)
{
    // Peer data: only the car's own grid slot, and only finite values in a
    // car's range.
    const int32_t count = Race ? Race->GetCarCount() : 0;
    // Without a race the count is 0 and every index is refused, which is why Race can be used
    // without a test further down.
    if (int32_t(state.CarIndex) >= count || int32_t(state.CarIndex) != GridIndex)
        return false;
    if (!std::isfinite(state.RaceClock) || !Within(state.PositionX, MAX_POSITION) ||
        !Within(state.PositionY, MAX_POSITION) || !Within(state.VelocityX, MAX_SPEED) ||
        !Within(state.VelocityY, MAX_SPEED) || !Within(state.Angle, MAX_ANGLE) ||
        !Within(state.AngularVelocity, MAX_ANGULAR_VELOCITY))
        return false;

    BlendNetState(state);
    // Engine speed and controls are taken outright; only the body's motion is blended.
    EngineSpeed = float(state.EngineSpeed);
    if (Controls)
    {
        // A full 127 gives exactly 1.0, the value UpdateSteering handles as a digital key.
        Controls->Steer = float(state.Steer) / 127.0f;
        Controls->Brake = float(state.Brake) / 255.0f;
        Controls->Handbrake = float(state.Handbrake) / 255.0f;
        Controls->Throttle = float(state.Throttle) / 255.0f;
    }
    StateReceived = 1;
    LastState = state;
    // The receiver's own clock, not the sender's stamp, so the next blend measures the gap between
    // arrivals.
    LastStateTime = Race->GetRaceClock();
    return true;
}

// The first state after a reset, and one stamped later than the local clock, are taken outright.
// Others pull the body a tenth of the way.
void CVehicle::BlendNetState(const SVehicleNetState& state)
{
    if (!Body)
        return;
    const float clock = Race ? Race->GetRaceClock() : 0.0f;
    b2Vec2 position(state.PositionX, state.PositionY);
    b2Vec2 velocity(state.VelocityX, state.VelocityY);
    float spin = state.AngularVelocity;
    if (StateReceived && !(state.RaceClock > clock))
    {
        const b2Vec2 p = Body->GetPosition();
        const b2Vec2 v = Body->GetLinearVelocity();
        const float w = Body->GetAngularVelocity();
        // With the body at x = 100 and the state at 110, the new x is 101.
        position = p + STATE_BLEND * (position - p);
        velocity = v + STATE_BLEND * (velocity - v);
        spin = w + STATE_BLEND * (spin - w);
        // A state older than one sending interval carries velocities that
        // would overshoot: they are spread over the gap.
        const float age = clock - LastStateTime;
        // A gap of 0.1 s gives a k of 3, so a blended velocity of 30 becomes 10. Gaps up to one
        // interval leave the velocities alone, and the position is not scaled in either case.
        const float k = age / STATE_INTERVAL;
        if (age != 0.0f && k > 1.0f)
        {
            velocity *= 1.0f / k;
            spin /= k;
        }
    }
    // The angle is set outright even when the position is blended.
    Body->SetTransform(position, state.Angle);
    Body->SetAngularVelocity(spin);
    Body->SetLinearVelocity(velocity);
}

// Starts from the record's defaults, so a car without a body or controls sends zeros in those
// fields.
void CVehicle::MakeNetState(SVehicleNetState* state) const
{
    *state = SVehicleNetState{};
    state->RaceClock = Race ? Race->GetRaceClock() : 0.0f;
    // Must match the receiving car's GridIndex, or ApplyNetState refuses the state; one byte holds
    // slots 0 to 255.
    state->CarIndex = uint8_t(GridIndex);
    if (Body)
    {
        const b2Vec2 p = Body->GetPosition(), v = Body->GetLinearVelocity();
        state->PositionX = p.x;
        state->PositionY = p.y;
        state->VelocityX = v.x;
        state->VelocityY = v.y;
        state->Angle = Body->GetAngle();
        state->AngularVelocity = Body->GetAngularVelocity();
    }
    // 612.9 is sent as 612, and a negative speed as 0.
    state->EngineSpeed = Truncated<uint16_t>(EngineSpeed);
    if (Controls)
    {
        // Half steering is 63.5, sent as 63 and read back as about 0.496.
        state->Steer = Truncated<int8_t>(Controls->Steer * 127.0f);
        state->Brake = Truncated<uint8_t>(Controls->Brake * 255.0f);
        state->Handbrake = Truncated<uint8_t>(Controls->Handbrake * 255.0f);
        state->Throttle = Truncated<uint8_t>(Controls->Throttle * 255.0f);
    }
}
