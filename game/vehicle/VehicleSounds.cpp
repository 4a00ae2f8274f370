#include "game/vehicle/Vehicle.h"

#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "platform/audio/Event.h"

namespace
{

void StopSlot(SVehicleSoundSlot& slot)
{
    if (slot.Record)
        slot.Channel.Stop();
    slot.Record = nullptr;
    slot.Channel = plat::audio::Channel();
}

} // namespace

void CVehicle::StopSounds()
{
    for (SVehicleSoundSlot& slot : SkidSounds)
        StopSlot(slot);
    StopSlot(ScrapeSound);
    StopSlot(SurfaceSound);
}

void CVehicle::UpdateEngineVolume()
{
    if (!EngineEvent)
        return;
    const CSoundManagerPC* sound = GetSoundManager();
    const float v = sound->EffectsVolume;
    float volume = 0.2f * v;
    if (DriverKind == DRIVER_LOCAL)
    {
        const float e = GameData ? GameData->Profile.block.boostVolume : 0.8f;
        volume = (0.6f * e + 0.2f) * v;
    }
    else if (GameData && (GameData->Session.RaceType & RACE_CREDITS))
        volume *= 2.0f;
    EngineEvent->SetVolume(volume);
}
