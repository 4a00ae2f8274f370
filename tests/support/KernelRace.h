#pragma once
// The game data and a race registered with the kernel, which owns both as in
// the program.
#include <gtest/gtest.h>

#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/race/GameControl.h"

namespace zvtest
{

// A fresh kernel started as the program starts it, but without a window,
// reading its content below dataFolder (the sample content's folders); a
// screen size given is the kernel's (the program's is 1280 x 720).
inline bool StartRaceKernel(const char* dataFolder, int32_t width = 0, int32_t height = 0)
{
    DeleteKernel();
    VMRKERNEL::CKernel* kernel = GetKernel();
    if (width > 0 && height > 0)
    {
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, width);
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, height);
    }
    kernel->SetPath("PATH_DATA", dataFolder);
    kernel->SetPath("PATH_SOUND", ".\\Sound");
    kernel->SetPath("PATH_GRAPHICS", "Graphics");
    kernel->SetPath("PATH_SCRIPTS", "Scripts");
    kernel->SetStateBool(VMRKERNEL::KERNEL_BOOL_CREATE_WINDOW, false);
    kernel->EntityMode = true;
    return kernel->Init();
}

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
