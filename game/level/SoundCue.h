#pragma once
#include <cstdint>

#include "platform/audio/Channel.h"

// A positional ambient sound of the race (crowds, rain, the roar at the
// line, cue zones): the race makes, moves and stops it; the level update
// starts, fades and releases it. The level's cue map owns the records.
struct SSoundCue
{
    plat::audio::Channel Channel; // a default handle until the level starts it
    int32_t Sound = 0;            // sub-sound of the race's ambient bank
    float X = 0.0f;               // position on the ground plane
    float Z = 0.0f;
    float OffsetX = 0.0f; // from the viewed car's body
    float OffsetZ = 0.0f;
    float Height = 0.0f;
    float Volume = 0.0f;
    float TargetVolume = 1.0f;
    float Timer = 0.0f;
    float RandomTime = -1.0f; // -1: the cue never ends by itself
    float MinDistance = 20.0f;
    float MaxDistance = 500.0f;
    int32_t OverlapCount = 0; // cue zones the player's car is in
    uint8_t StopFlag = 0;     // fade out, then stop and release
};

// Whether the holder has a channel (it may have stopped playing since).
inline bool HasChannel(const plat::audio::Channel& channel)
{
    return !(channel == plat::audio::Channel());
}

// Stops the channel of the holder (any record with a Channel), when it has
// one, and deletes the holder; null does nothing. Returns null for the
// caller's pointer.
template <class Holder> Holder* DeleteChannelHolder(Holder* holder)
{
    if (holder && HasChannel(holder->Channel))
        holder->Channel.Stop();
    delete holder;
    return nullptr;
}
