#pragma once
#include <cstdint>

#include "platform/audio/Channel.h"

class CLevel;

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

// Records in use at once: the race's crowd, roar and rain cues, thunder,
// the level's own and the cue zones the player's car is in.
constexpr uint32_t SOUND_CUE_POOL_SIZE = 64;

// The records of the level's cue map come from here and go back here, so
// that a cue started mid-race takes no memory. A full pool starts no cue.
class CSoundCuePool
{
public:
    CSoundCuePool();
    CSoundCuePool(const CSoundCuePool&) = delete;
    CSoundCuePool& operator=(const CSoundCuePool&) = delete;

    // A record with the defaults, or null when every record is in use.
    SSoundCue* Acquire();
    // Stops the record's channel, when it has one, and takes it back; a
    // record of no pool, or one already back, is left alone.
    void Release(SSoundCue* cue);
    uint32_t GetFreeCount() const { return FreeCount; }

private:
    SSoundCue Records[SOUND_CUE_POOL_SIZE];
    uint8_t InUse[SOUND_CUE_POOL_SIZE] = {};
    uint16_t Free[SOUND_CUE_POOL_SIZE] = {}; // indices of the records not in use
    uint32_t FreeCount = 0;
};

// A new cue from the level's pool in the level's cue map under the id; null
// (nothing taken) when the pool is full or the id already has a cue.
SSoundCue* NewSoundCue(CLevel& level, uint32_t id);
