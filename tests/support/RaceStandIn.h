#pragma once
// A race entity as the race core will be: an entity that embeds the level.
// Header only, for the level's tests and fuzz targets.
#include "engine/kernel/Entity.h"
#include "game/level/Level.h"

#include <box2d/box2d.h>

#include <memory>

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
    float GetRaceClock() const override { return RaceClock; }
    bool IsReplayPlayback() const override { return ReplayPlayback; }
    bool IsRacePaused() const override { return Paused; }
    bool HasPlayerLost() const override { return PlayerLost; }
    float GetHelicopterFrameOffset() const override { return HelicopterFrameOffset; }
    int32_t GetEffectsBank() const override { return EffectsBank; }
    int32_t GetAmbientBank() const override { return AmbientBank; }

    // A fresh world as the race makes one at every reset: no gravity,
    // continuous physics.
    b2World& NewWorld()
    {
        World.reset();
        World = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
        World->SetContinuousPhysics(true);
        return *World;
    }

    CLevel Level;
    bool Loaded = false;
    ILevelCrowd* Crowd = nullptr;
    std::unique_ptr<b2World> World;
    // The environment update's race values.
    float ElapsedRaceTime = 0.0f;
    float RaceClock = 0.0f;
    bool ReplayPlayback = false;
    bool Paused = false;
    bool PlayerLost = false;
    float HelicopterFrameOffset = 0.0f;
    int32_t EffectsBank = -1;
    int32_t AmbientBank = -1;
};

} // namespace zvtest
