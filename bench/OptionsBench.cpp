// One update step of the options page as the menu entity runs it, on its
// controls tab with the capture armed for a row: the tab colours, the
// choices written back, the tab bar and the capture check. The goal is
// 20 µs a step on one core.
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"
#include "game/pages/OptionsMenu.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_OptionsStepCapturing(benchmark::State& state)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    auto* data = new CGameData;
    auto* control = new CMenuControl(false, false, false);
    if (!kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, data) || !kernel->RegisterEntity(ENTITY_KEY_MENU, control))
    {
        state.SkipWithError("the entities could not be registered");
        return;
    }
    SetDefaultProfileBlock(data->Profile.block, 0);
    InitMenuTextEntries();
    control->loading = false;
    SOptionsMenu page;
    page.owner = control;
    page.Enter(1);
    control->displaySlots[0] = &page;
    control->activeSlot = 0;
    page.poppingIn = false;
    page.items[page.tabs[OPTIONS_TAB_CONTROLS]].clicked = true;
    page.Update(1.0f / 120.0f, true);
    page.items[page.keyboardBinding[3]].clicked = true;
    page.Update(1.0f / 120.0f, true);
    if (!GetInputManager()->IsCaptureArmed())
        state.SkipWithError("the capture is not armed");
    for (auto _ : state)
    {
        page.Update(1.0f / 120.0f, true);
        benchmark::DoNotOptimize(page.pageSelection);
    }
    GetInputManager()->DisarmCapture();
    page.Unload();
    control->displaySlots[0] = nullptr;
    kernel->RemoveAllEntities();
    GetInputManager()->Shutdown(false);
}
BENCHMARK(BM_OptionsStepCapturing)->Unit(benchmark::kMicrosecond);

} // namespace
