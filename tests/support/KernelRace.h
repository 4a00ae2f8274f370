#pragma once
// The game data and a race registered with the kernel, which owns both as in
// the program.
#include <gtest/gtest.h>

#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/race/GameControl.h"

namespace zvtest
{

// A fatal test failure when either does not register: call it under
// ASSERT_NO_FATAL_FAILURE. The race finds the data itself on Init.
template <class RaceType> void RegisterDataAndRace(CGameData*& data, RaceType*& race)
{
    data = new CGameData;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    race = new RaceType;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race));
}

} // namespace zvtest
