#pragma once
#include <cstdint>

// One timed control record: what the car applies in a fixed step. The race
// owns one per car (grid order) and fills it before the car's step; the
// replay buffer keeps the local player's.
struct SControlSample
{
    float Time = 0.0f;      // race clock when taken; negative ends a recording
    float Steer = 0.0f;     // RIGHT - LEFT, -1 to 1, positive steers right
    float Brake = 0.0f;     // 0 to 1
    float Handbrake = 0.0f; // 0 to 1
    float Throttle = 0.0f;  // 0 to 1
    uint8_t ShiftUp = 0;    // pressed in this step
    uint8_t ShiftDown = 0;  // pressed in this step
    uint8_t Respawn = 0;    // held
};
static_assert(sizeof(SControlSample) == 24);
