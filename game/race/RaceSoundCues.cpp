/*
 * Chooses the crowd, roar and rain sounds of a level from the spectator count, the viewed car's
 * speed and place on the line, and the rain intensity. The ApplySoundCueRules without arguments
 * reads the count and the crowd's centre and hands them to the one that holds the bands. That one
 * starts or moves cues through PlaySoundCue and ends them through StopSoundCue, and both look a
 * cue up in Level.SoundCues by its id. The rules can therefore run again and again: an id already
 * there is moved, not started twice.
 */
#include "game/race/GameControl.h"

#include <cmath>
#include <cstdint>

#include "engine/kernel/Kernel.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/SoundCue.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr uint32_t CUE_CROWD_SMALL = 0x42421234;  // 50 to 249 spectators
constexpr uint32_t CUE_CROWD_MEDIUM = 0x42421235; // 250 to 599
constexpr uint32_t CUE_CROWD_LARGE = 0x42421236;  // 600 or more
constexpr uint32_t CUE_CROWD_SECOND_A = 41;       // the large crowd's second cue
constexpr uint32_t CUE_CROWD_SECOND_B = 42;
constexpr uint32_t CUE_ROAR = 0x42421237;
constexpr uint32_t CUE_RAIN[4] = {0x42421238, 0x42421239, 0x42421240, 0x42421241}; // light .. downpour
// Indexed by the same level as CUE_RAIN and RAIN_THRESHOLDS, so the three tables must keep the
// same order.
constexpr int32_t RAIN_SOUNDS[4] = {2, 3, 0, 1};
constexpr float RAIN_THRESHOLDS[4] = {0.05f, 0.3f, 0.5f, 0.8f};

constexpr float CUE_DISTANCE_MIN = 100.0f;
constexpr float CUE_DISTANCE_MAX = 1000.0f;
constexpr float CROWD_RANDOM_LOW = 5.0f;
constexpr float CROWD_RANDOM_HIGH = 15.0f;
constexpr float ROAR_SPEED = 150.0f; // km/h
constexpr int32_t ROAR_CROWD = 500;

} // namespace

// For an id already in the pool the sound, volume and random range are ignored, so a caller's new
// random pick does not change a running cue. Callers must expect null when no cue could be had.
SSoundCue* CGameControl::PlaySoundCue(const float position[3], uint32_t id, int32_t sound, float height,
                                      float randomLow, float randomHigh, float targetVolume)
{
    float carX = 0.0f, carZ = 0.0f;
    GetViewedCarPosition(carX, carZ);
    if (SSoundCue* cue = Level.SoundCues.FindAs<SSoundCue>(id))
    {
        // Called again every frame: the cue only moves with the viewer.
        cue->OffsetX = position[0] - carX;
        cue->OffsetZ = position[2] - carZ;
        cue->Height = height;
        return cue;
    }
    // From the level's fixed pool; a full pool starts no cue.
    SSoundCue* cue = NewSoundCue(Level, id);
    if (!cue)
        return nullptr;
    cue->X = position[0];
    cue->Z = position[2];
    cue->Sound = sound;
    cue->MinDistance = CUE_DISTANCE_MIN;
    cue->MaxDistance = CUE_DISTANCE_MAX;
    cue->Height = height;
    cue->TargetVolume = targetVolume;
    // A negative randomLow leaves RandomTime as NewSoundCue set it. The rain passes -1 for this,
    // the crowd 5 to 15.
    if (randomLow >= 0.0f)
        cue->RandomTime = GetKernel()->RandomFloat(randomLow, randomHigh);
    return cue;
}

// Raises the flag but leaves the record in the pool. An id that is not there is no error, so the
// rules stop cues without asking whether they play.
SSoundCue* CGameControl::StopSoundCue(uint32_t id)
{
    SSoundCue* cue = Level.SoundCues.FindAs<SSoundCue>(id);
    if (cue)
        cue->StopFlag = 1;
    return cue;
}

void CGameControl::ApplySoundCueRules()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CCrowdManager* crowd = root && root->World ? VELMOR::GetCrowdManager(root->World) : nullptr;
    const bool carnage = Level.EnableDynamicCrowd != 0;
    // With no crowd manager the count stays 0 and the position the origin: no crowd cue or roar
    // starts, but the rain is still handled.
    int32_t n = 0;
    float p[3] = {};
    if (crowd)
    {
        n = int32_t(carnage ? crowd->AliveCount : crowd->SpectatorCount);
        for (int c = 0; c < 3; ++c)
            p[c] = crowd->Centroid[c];
    }
    ApplySoundCueRules(n, p);
}

void CGameControl::ApplySoundCueRules(int32_t n, const float p[3])
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    const bool carnage = Level.EnableDynamicCrowd != 0;
    // Drawn once per call so that sounds and volumes chosen together match: a large crowd on the
    // high side gets 16 at 0.45 with 12 at 0.75.
    const bool high = kernel->RandomInt(0, 100) > 50;
    const float lo = CROWD_RANDOM_LOW, hi = CROWD_RANDOM_HIGH;

    if (n < 50)
        StopSoundCue(CUE_CROWD_SMALL);
    else if (n < 250)
    {
        const int32_t sound = carnage ? (high ? 44 : 45) : (high ? 15 : 13);
        PlaySoundCue(p, CUE_CROWD_SMALL, sound, 0.0f, lo, hi, 0.85f);
        StopSoundCue(CUE_CROWD_MEDIUM);
    }
    else if (n < 600)
    {
        StopSoundCue(CUE_CROWD_SMALL);
        if (carnage)
            PlaySoundCue(p, CUE_CROWD_MEDIUM, high ? 45 : 46, 0.0f, lo, hi, 0.85f);
        else
            PlaySoundCue(p, CUE_CROWD_MEDIUM, high ? 16 : 17, 0.0f, lo, hi, high ? 0.45f : 0.65f);
        StopSoundCue(CUE_CROWD_LARGE);
    }
    else
    {
        StopSoundCue(CUE_CROWD_SMALL);
        if (carnage)
            PlaySoundCue(p, CUE_CROWD_LARGE, high ? 47 : 48, 0.0f, lo, hi, 0.85f);
        else
        {
            if (high)
                PlaySoundCue(p, CUE_CROWD_SECOND_A, 16, 0.0f, lo, hi, 0.45f);
            else
                PlaySoundCue(p, CUE_CROWD_SECOND_B, 17, 0.0f, lo, hi, 0.65f);
            PlaySoundCue(p, CUE_CROWD_LARGE, high ? 12 : 14, 0.0f, lo, hi, high ? 0.75f : 1.0f);
        }
    }

    // The roar at the line: a big crowd, a fast car near the line.
    const CVehicle* viewed =
        Vehicles && ViewedCar >= 0 && ViewedCar < CarCount ? &Vehicles[ViewedCar] : nullptr;
    const float length = Level.RacingLineLength;
    if (!carnage && n > ROAR_CROWD && viewed && length > 0.0f && viewed->Speed > ROAR_SPEED)
    {
        // fmod keeps the sign of the distance, so a car 30 m behind the line on a 4000 m lap gives
        // -30, which becomes 3970. That lies in the window, which runs from 3800 over the line to
        // 400.
        float at = std::fmod(viewed->LineDistance, length);
        if (at < 0.0f)
            at += length;
        if (at > 0.95f * length || at < 0.1f * length)
            PlaySoundCue(p, CUE_ROAR, 43, 0.0f, lo, hi, 1.0f);
    }

    // Rain: one cue of the four by intensity, the others stopped.
    if (!GameData || !GameData->Session.CurrentRace)
        return;
    const float w = Level.RainIntensity;
    int32_t level = -1;
    // The thresholds rise, so the last one passed wins: 0.6 passes three and gives level 2. Below
    // 0.05 the level stays -1.
    for (int32_t k = 0; k < 4; ++k)
        if (w >= RAIN_THRESHOLDS[k])
            level = k;
    float at[3] = {};
    // The rain is placed at the viewed car itself, so it follows the viewer instead of staying at
    // a spot on the track.
    GetViewedCarPosition(at[0], at[2]);
    for (int32_t k = 0; k < level; ++k)
        StopSoundCue(CUE_RAIN[k]);
    if (level >= 0)
        PlaySoundCue(at, CUE_RAIN[level], RAIN_SOUNDS[level], 0.0f, -1.0f, -1.0f, 1.0f);
    // At level -1 this loop starts at 0 and stops all four cues.
    for (int32_t k = level + 1; k < 4; ++k)
        StopSoundCue(CUE_RAIN[k]);
}
