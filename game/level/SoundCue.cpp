/*
 * Hands out sound-cue records from a fixed array through a stack of free indices, so the record
 * released last is the next one given.
 */
#include "game/level/SoundCue.h"

#include "game/level/Level.h"

CSoundCuePool::CSoundCuePool()
{
    for (uint32_t i = 0; i < SOUND_CUE_POOL_SIZE; ++i)
        Free[i] = uint16_t(SOUND_CUE_POOL_SIZE - 1 - i); // the first record goes out first
    FreeCount = SOUND_CUE_POOL_SIZE;
}

SSoundCue* CSoundCuePool::Acquire()
{
    if (FreeCount == 0)
        return nullptr;
    const uint16_t i = Free[--FreeCount];
    InUse[i] = 1;
    Records[i] = SSoundCue{};
    return &Records[i];
}

void CSoundCuePool::Release(SSoundCue* cue)
{
    if (cue < Records || cue >= Records + SOUND_CUE_POOL_SIZE)
        return;
    const auto i = uint16_t(cue - Records);
    // A second release would push the same index twice and later give one record to two cues.
    if (!InUse[i])
        return;
    if (HasChannel(cue->Channel))
        cue->Channel.Stop();
    cue->Channel = plat::audio::Channel();
    InUse[i] = 0;
    Free[FreeCount++] = i;
}

SSoundCue* NewSoundCue(CLevel& level, uint32_t id)
{
    if (level.SoundCues.Contains(id))
        return nullptr;
    SSoundCue* cue = level.SoundCuePool.Acquire();
    // When the map refuses the cue, its record goes back to the pool.
    if (cue && !level.SoundCues.Insert(id, cue))
    {
        level.SoundCuePool.Release(cue);
        return nullptr;
    }
    return cue;
}
