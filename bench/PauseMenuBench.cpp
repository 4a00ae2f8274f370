// One fixed step of the pause page as the in-race menu runs it, the page up
// and idle over a registered race with the game's sound fading: the sound
// and backdrop, the movie level, the buttons' look-up and the two menu
// actions. The goal is 10 µs a step.
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/pages/PauseMenu.h"
#include "game/race/GameControl.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_PauseStep(benchmark::State& state)
{
    DeleteKernel();
    VMRKERNEL::CKernel* kernel = GetKernel();
    kernel->FixedStep = 1.0f / 120.0f;
    kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, new CGameData);
    auto* race = new CGameControl;
    kernel->RegisterEntity(ENTITY_KEY_GAMECONTROL, race);
    auto* control = new CMenuControl(true, false, false);
    kernel->RegisterEntity(ENTITY_KEY_RACEMENU, control);
    CInputManager* input = GetInputManager();
    input->BindAction(INPUT_DEVICE_KEYBOARD, HashName("MENU_START"), INPUT_KIND_BUTTON, 1);
    input->BindAction(INPUT_DEVICE_KEYBOARD, HashName("MENU_BACK"), INPUT_KIND_BUTTON, 2);

    SPauseMenu page;
    page.owner = control;
    race->Paused = 1;
    PushPage(control, &page, 1);
    control->activeSlot = 0;
    for (int32_t n = 0; n < 40; ++n)
        page.Update(kernel->FixedStep, true);
    float cursor[2] = {640.0f, 360.0f};
    for (auto _ : state)
    {
        HandleMenuInput(control, cursor, false, false, false);
        page.Update(kernel->FixedStep, true);
        benchmark::DoNotOptimize(page.alpha);
    }
    if (page.loaded)
        page.Unload();
    input->Shutdown(false);
    kernel->RemoveAllEntities();
    DeleteKernel();
}
BENCHMARK(BM_PauseStep)->Unit(benchmark::kMicrosecond);

} // namespace
