#pragma once
// A race entity as the race core will be: an entity that embeds the level.
// Header only, for the level's tests and fuzz targets.
#include "engine/kernel/Entity.h"
#include "game/level/Level.h"

namespace zvtest
{

class RaceStandIn : public VMRKERNEL::CEntity, public ILevelRace
{
public:
    RaceStandIn() : CEntity("RaceStandIn") {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "RaceStandIn"; }
    CLevel& GetRaceLevel() override { return Level; }
    bool IsRaceLoaded() const override { return Loaded; }

    CLevel Level;
    bool Loaded = false;
};

} // namespace zvtest
