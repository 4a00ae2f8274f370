#pragma once
// A race entity as the race core will be: an entity that embeds the level.
// Header only, for the level's tests and fuzz targets.
#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "game/level/Level.h"
#include "game/level/SoundCue.h"

#include <box2d/box2d.h>

#include <memory>
#include <vector>

namespace zvtest
{

class RaceStandIn : public VMRKERNEL::CEntity, public ILevelRace
{
public:
    RaceStandIn() : CEntity("RaceStandIn") { Level.OwnerRace = this; }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "RaceStandIn"; }
    CLevel& GetRaceLevel() override { return Level; }
    bool IsRaceLoaded() const override { return Loaded; }
    b2World* GetPhysicsWorld() override { return World.get(); }
    ILevelCrowd* GetLevelCrowd() override { return Crowd; }
    // What the environment update reads of the race.
    float GetElapsedRaceTime() const override { return ElapsedRaceTime; }
    bool IsReplayPlayback() const override { return ReplayPlayback; }
    bool IsRacePaused() const override { return Paused; }
    bool HasPlayerLost() const override { return PlayerLost; }
    float GetHelicopterFrameOffset() const override { return HelicopterFrameOffset; }
    int32_t GetEffectsBank() const override { return EffectsBank; }
    int32_t GetAmbientBank() const override { return AmbientBank; }

    // What the level update reads of the race.
    bool GetViewedCarPosition(float& x, float& z) override
    {
        x = ViewedCar[0];
        z = ViewedCar[1];
        return true;
    }
    float GetViewedCarSpeed() override { return ViewedCarSpeed; }
    bool GetPlayerCarSpeed(float& speed) override
    {
        speed = PlayerCarSpeed;
        return true;
    }
    float GetRaceClock() override { return RaceClock; }
    bool IsCrowdFrozen() override { return CrowdFrozen; }
    // The race's cue operation: a new record with the race's distances, or
    // the existing one moved; every call is recorded.
    SSoundCue* PlaySoundCue(const float position[3], uint32_t id, int32_t sound, float height,
                            float randomLow, float randomHigh, float targetVolume) override
    {
        Cues.push_back({id, sound, height, randomLow, targetVolume});
        if (auto* cue = Level.SoundCues.FindAs<SSoundCue>(id))
        {
            cue->OffsetX = position[0] - ViewedCar[0];
            cue->OffsetZ = position[2] - ViewedCar[1];
            cue->Height = height;
            return cue;
        }
        SSoundCue* cue = NewSoundCue(Level, id);
        if (!cue)
            return nullptr; // the pool is full
        cue->X = position[0];
        cue->Z = position[2];
        cue->Sound = sound;
        cue->MinDistance = 100.0f;
        cue->MaxDistance = 1000.0f;
        cue->Height = height;
        cue->TargetVolume = targetVolume;
        if (randomLow >= 0.0f)
            cue->RandomTime = GetKernel()->RandomFloat(randomLow, randomHigh);
        return cue;
    }

    // A fresh world as the race makes one at every reset: no gravity,
    // continuous physics.
    b2World& NewWorld()
    {
        World.reset();
        World = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
        World->SetContinuousPhysics(true);
        return *World;
    }

    struct SCueCall
    {
        uint32_t Id;
        int32_t Sound;
        float Height;
        float RandomLow;
        float TargetVolume;
    };

    CLevel Level;
    bool Loaded = false;
    ILevelCrowd* Crowd = nullptr;
    std::unique_ptr<b2World> World;
    float ViewedCar[2] = {};
    float ViewedCarSpeed = 0.0f;
    float PlayerCarSpeed = 100.0f;
    float RaceClock = 0.0f;
    bool CrowdFrozen = false;
    std::vector<SCueCall> Cues;
    // The environment update's race values.
    float ElapsedRaceTime = 0.0f;
    bool ReplayPlayback = false;
    bool Paused = false;
    bool PlayerLost = false;
    float HelicopterFrameOffset = 0.0f;
    int32_t EffectsBank = -1;
    int32_t AmbientBank = -1;
};

} // namespace zvtest
