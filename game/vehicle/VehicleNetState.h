#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t VEHICLE_NET_STATE_MESSAGE = 144;
constexpr uint32_t VEHICLE_NET_STATE_SIZE = 36;

// A remote car's state as message 144 carries it, with its message id. The
// fields sit at the message's byte offsets (little-endian, no padding), so
// the record is the message; readers still take a received buffer field by
// field, never by casting it.
#pragma pack(push, 1)
struct SVehicleNetState
{
    uint8_t MessageId = VEHICLE_NET_STATE_MESSAGE;
    float RaceClock = 0.0f;
    uint8_t CarIndex = 0; // grid slot
    float PositionX = 0.0f;
    float PositionY = 0.0f;
    float VelocityX = 0.0f;
    float VelocityY = 0.0f;
    float Angle = 0.0f;
    float AngularVelocity = 0.0f;
    uint16_t EngineSpeed = 0; // radians per second, truncated
    int8_t Steer = 0;         // x 127, truncated
    uint8_t Brake = 0;        // x 255
    uint8_t Handbrake = 0;    // x 255
    uint8_t Throttle = 0;     // x 255
};
#pragma pack(pop)

static_assert(sizeof(SVehicleNetState) == VEHICLE_NET_STATE_SIZE);
static_assert(offsetof(SVehicleNetState, RaceClock) == 1);
static_assert(offsetof(SVehicleNetState, CarIndex) == 5);
static_assert(offsetof(SVehicleNetState, PositionX) == 6);
static_assert(offsetof(SVehicleNetState, AngularVelocity) == 26);
static_assert(offsetof(SVehicleNetState, EngineSpeed) == 30);
static_assert(offsetof(SVehicleNetState, Steer) == 32);
static_assert(offsetof(SVehicleNetState, Throttle) == 35);

// Message 144 read from and written to its bytes, field by field at its
// offsets (little-endian). Reading takes exactly the message's size and id.
bool ReadVehicleNetState(const uint8_t* data, size_t size, SVehicleNetState* state);
void WriteVehicleNetState(const SVehicleNetState& state, uint8_t* data);
