/*
 * Drives a car's sounds from its motion and passes the skid strength on to its wheels.
 * UpdateSounds smooths the levels, starts or stops a slot as its level crosses a threshold, then
 * sets position, volume and pitch of the channels that sound. A slot is in use exactly while its
 * Record is set. The engine is an event of its own, outside the slots, so StopSounds leaves it
 * running.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/CameraManager.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"
#include "platform/audio/Sound.h"

#include <box2d/box2d.h>

#include <algorithm>

namespace
{

constexpr uint32_t SOUND_RAIN_ON_TYRES = 54;
constexpr uint32_t SOUND_GRAVEL_SKID = 55;
constexpr uint32_t SOUND_DIRT_SKID = 64;
constexpr int32_t SOUND_SKID_BASE = 41;
// Applied once per call and not scaled by dt: from 1.0 the level takes 77 calls to fall below
// 0.02.
constexpr float SURFACE_SOUND_DECAY = 0.95f;
constexpr float SURFACE_SOUND_MIN = 0.02f;
constexpr float SURFACE_SOUND_HEIGHT = 60.0f;
constexpr float SOUND_MIN_DISTANCE = 10.0f;
constexpr float SOUND_MAX_DISTANCE = 170.0f;
constexpr float SKID_GAIN_MAX = 0.5f;
constexpr float SKID_GAINS_LOUD = 0.75f; // past it both slots are turned down
constexpr float TUNNEL_DIRECT = 0.5f;
constexpr float TUNNEL_REVERB = 0.8f;

// Can be called on an empty slot. The fresh Channel drops the old handle, so nothing later reaches
// a stopped channel.
void StopSlot(SVehicleSoundSlot& slot)
{
    if (slot.Record)
        slot.Channel.Stop();
    slot.Record = nullptr;
    slot.Channel = plat::audio::Channel();
}

// Starts the sound paused in an empty slot; a bank without it leaves the
// slot empty.
void StartSlot(SVehicleSoundSlot& slot, CSoundManagerPC& sounds, uint32_t sound, int32_t bank)
{
    if (slot.Record)
        return;
    // Paused so that nothing is heard before PlaceSlot has set place, volume and pitch.
    if (SSoundRecord* record = sounds.PlaySound(sound, true, false, bank))
    {
        slot.Record = record;
        slot.Channel = record->Channel;
    }
}

// The sound's own rate, not the channel's current one; otherwise the pitch factors would build up
// from call to call.
float DefaultFrequency(const SVehicleSoundSlot& slot)
{
    float f0 = 44100.0f;
    if (slot.Record && slot.Record->Sound)
        slot.Record->Sound->GetDefaults(&f0, nullptr, nullptr, nullptr);
    return f0;
}

// Places a started slot's channel and lets it sound.
void PlaceSlot(SVehicleSoundSlot& slot, const plat::audio::Vector& at, float volume, float frequency,
               bool inTunnel)
{
    plat::audio::Channel& c = slot.Channel;
    c.Set3DAttributes(&at, nullptr);
    c.Set3DMinMaxDistance(SOUND_MIN_DISTANCE, SOUND_MAX_DISTANCE);
    c.SetVolume(volume);
    c.SetFrequency(frequency);
    // Written outside a tunnel too, because the zeros clear what the tunnel had set.
    c.Set3DOcclusion(inTunnel ? TUNNEL_DIRECT : 0.0f, inTunnel ? TUNNEL_REVERB : 0.0f);
    // Comes last, so a new sound is first heard with its settings in place.
    c.SetPaused(false);
}

} // namespace

void CVehicle::StopSounds()
{
    for (SVehicleSoundSlot& slot : SkidSounds)
        StopSlot(slot);
    StopSlot(ScrapeSound);
    StopSlot(SurfaceSound);
}

float CVehicle::BoostVolume() const
{
    return GameData ? GameData->Profile.block.boostVolume : 0.8f;
}

// With a boost of 0.8 the local player's engine gets 0.68 of the effects volume. Other cars get
// 0.2, or 0.4 in a RACE_CREDITS race.
void CVehicle::UpdateEngineVolume()
{
    if (!EngineEvent)
        return;
    const float v = GetSoundManager()->EffectsVolume;
    float volume = 0.2f * v;
    if (DriverKind == DRIVER_LOCAL)
        volume = (0.6f * BoostVolume() + 0.2f) * v;
    else if (GameData && (GameData->Session.RaceType & RACE_CREDITS))
        volume *= 2.0f;
    EngineEvent->SetVolume(volume);
}

void CVehicle::UpdateSounds(float dt, float lateralSkid, float longitudinalSkid)
{
    CSoundManagerPC* sounds = GetSoundManager();
    // Levels and gains are kept without a sound device too: the skid marks
    // take them. Only the channels need one.
    const bool enabled = sounds->Ready;
    const int32_t bank = Race ? Race->GetGameSoundBank() : -1;
    const b2Vec2 p = Body ? Body->GetPosition() : b2Vec2(0.0f, 0.0f);
    const b2Vec2 v = Body ? Body->GetLinearVelocity() : b2Vec2(0.0f, 0.0f);
    const bool inTunnel = TunnelContacts != 0;

    // 1. The engine.
    SmoothedLoad = VELMOR::SmoothApproach(SmoothedLoad, (1.0f - 2.0f * ShiftTimer) * Throttle, dt, 0.99f);
    if (enabled && EngineEvent)
    {
        plat::audio::EventParameter* parameter = nullptr;
        // SoundRpmIdle is the floor, so the parameter does not drop below it at low revs.
        if (EngineEvent->GetParameterByIndex(0, &parameter) == plat::audio::Result::Ok)
            parameter->SetValue(std::max(SoundRpmScale * SmoothedRpm, SoundRpmIdle));
        // ShiftTimer lowers the load while it runs: at 0.25 the throttle counts half, at 0.5 not
        // at all.
        if (EngineEvent->GetParameterByIndex(1, &parameter) == plat::audio::Result::Ok)
            parameter->SetValue(SmoothedLoad);
        // The physics plane's y becomes the sound space's z; height is the middle value.
        const plat::audio::Vector at{p.x, 0.0f, p.y};
        const plat::audio::Vector velocity{v.x, 0.0f, v.y};
        EngineEvent->Set3DAttributes(&at, &velocity, nullptr);
    }

    // 2. Rain on the tyres.
    SurfaceSoundLevel *= SURFACE_SOUND_DECAY;
    // In rain the wheel's wetness replaces the decayed level. The decay only shows once the flag
    // is off.
    if (Race && Race->GetRaceLevel().RainFlag && Wheels[0])
        SurfaceSoundLevel = Wheels[0]->SmoothedWetness;
    // Ends the fade, which by multiplication alone would not reach zero.
    if (SurfaceSoundLevel < SURFACE_SOUND_MIN)
    {
        StopSlot(SurfaceSound);
        SurfaceSoundLevel = 0.0f;
    }
    else if (enabled)
    {
        StartSlot(SurfaceSound, *sounds, SOUND_RAIN_ON_TYRES, bank);
        // Still empty if the bank lacks the sound. The pitch rises with speed, by 7.5 percent at
        // 75 and at most 15 percent from 150 on.
        if (SurfaceSound.Record)
            PlaceSlot(SurfaceSound, {p.x, SURFACE_SOUND_HEIGHT, p.y}, SurfaceSoundLevel,
                      DefaultFrequency(SurfaceSound) * (1.0f + 0.15f * std::min(Speed / 150.0f, 1.0f)),
                      inTunnel);
    }

    // Stay zero for a retired car, so its wheels get a skid level of 0 at the end.
    float gains[2] = {0.0f, 0.0f};
    if (Retired)
    {
        // 3. The engine fades with the retirement; the rest stops.
        if (enabled && EngineEvent)
        {
            // With a boost of 0.8 the local engine starts its fade at 0.6 of the effects volume
            // and is at 0.3 when the timer reads 1.0.
            const float e = DriverKind == DRIVER_LOCAL ? 0.5f * BoostVolume() + 0.2f : 0.2f;
            EngineEvent->SetVolume(0.5f * RetireFadeTimer * e * sounds->EffectsVolume);
        }
        StopSounds();
    }
    else
    {
        // 4. The slots' levels. The thresholds and ranges cross over
        // between the two slots' names.
        const float thresholds[2] = {SoundSkidLonThreshold, SoundSkidLonLimit};
        const float ranges[2] = {SoundSkidLatLimit, SoundSkidLatThreshold};
        SkidLevels[0] = VELMOR::SmoothApproach(SkidLevels[0], lateralSkid, dt, 0.95f);
        const float r1 = ranges[1];
        // This level moves at fixed rates, rising twice as fast as it falls. Its cap lies where
        // the gain below reaches its maximum, so a harder skid cannot prolong the fade afterwards.
        if (longitudinalSkid > SkidLevels[1])
            SkidLevels[1] = std::min(SkidLevels[1] + 4.0f * r1 * dt, thresholds[1] + r1);
        else
            SkidLevels[1] = std::max(SkidLevels[1] - 2.0f * r1 * dt, 0.0f);

        // 5. Start or stop each slot; its gain.
        const int32_t own[2] = {SoundSkidLat, SoundSkidLon};
        for (int32_t i = 0; i < 2; ++i)
        {
            SVehicleSoundSlot& slot = SkidSounds[i];
            if (SkidLevels[i] < thresholds[i])
            {
                // Only a sounding slot loses its level. Clearing a silent one as well would keep
                // it from ever building up to the threshold.
                if (slot.Record)
                {
                    StopSlot(slot);
                    SkidLevels[i] = 0.0f;
                }
                continue;
            }
            // The surface is looked at only when the slot starts, so a running skid keeps its
            // sound when the ground changes. Gravel goes before dirt.
            if (enabled && !slot.Record)
            {
                uint32_t sound = uint32_t(own[i] + SOUND_SKID_BASE);
                if (GravelContacts != 0)
                    sound = SOUND_GRAVEL_SKID + uint32_t(GetKernel()->RandomInt(0, 4));
                else if (DirtContacts != 0)
                    sound = SOUND_DIRT_SKID + uint32_t(GetKernel()->RandomInt(0, 4));
                StartSlot(slot, *sounds, sound, bank);
            }
            // Halfway through the range the gain is 0.25. A range of zero gives the full 0.5 and
            // avoids the division.
            const float over = SkidLevels[i] - thresholds[i];
            gains[i] = ranges[i] > 0.0f ? SKID_GAIN_MAX * std::min(over / ranges[i], 1.0f) : SKID_GAIN_MAX;
        }

        // 6 and 7. Place the sounding slots.
        const float sum = gains[0] + gains[1];
        // Two full gains sum to 1.0, so each loses 0.125 and together they make 0.75. One slot
        // alone stays at or below 0.5 and is not cut. The wheels below get the mean of the uncut
        // gains.
        const float cut = sum > SKID_GAINS_LOUD ? (sum - SKID_GAINS_LOUD) * 0.5f : 0.0f;
        for (int32_t i = 0; i < 2; ++i)
            if (SkidSounds[i].Record && SkidLevels[i] >= thresholds[i])
                PlaceSlot(SkidSounds[i], {p.x, 0.0f, p.y}, gains[i] - cut,
                          DefaultFrequency(SkidSounds[i]) *
                              (1.0f + 0.1f * std::min(SkidLevels[i] - thresholds[i], 1.0f)),
                          inTunnel);
    }

    // 8. The skid marks' strength.
    for (SWheel* wheel : Wheels)
        if (wheel)
            wheel->SkidLevel = (gains[0] + gains[1]) * 0.5f;
}
