// The menu's input for a page of 256 items, as the menu entity runs it:
// two fixed steps, the first with a key command whose focus search finds
// nothing straight ahead and runs both passes over every item, the second
// with none, each then updating every item's state. The goal for two steps'
// input and one draw of such a page is 0.3 ms on one core.
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuPage.h"
#include "tests/support/MenuGridPage.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_MenuInputTwoSteps(benchmark::State& state)
{
    CInputManager* input = GetInputManager();
    input->BindAction(INPUT_DEVICE_KEYBOARD, HashName("MENU_UP"), INPUT_KIND_BUTTON, 200);
    SInputAction* up = input->FindAction(HashName("MENU_UP"));

    CMenuControl control(false, false, false);
    auto* page = new SMenuPage;
    zvtest::FillMenuGrid(*page);
    page->loaded = true;
    control.displaySlots[0] = page;
    control.activeSlot = 0;
    control.keyboardNavigation = true;
    float cursor[2] = {0.0f, 0.0f};
    for (auto _ : state)
    {
        // UP from the top row: the first pass finds nothing, the second runs.
        page->focusedItem = 7;
        up->Held = up->Pressed = true;
        up->Value = 1.0f;
        HandleMenuInput(&control, cursor, false, false, false);
        up->Held = up->Pressed = false;
        HandleMenuInput(&control, cursor, false, false, false);
        benchmark::DoNotOptimize(page->focusedItem);
    }
    delete page;
    input->Shutdown(false);
}
BENCHMARK(BM_MenuInputTwoSteps)->Unit(benchmark::kMicrosecond);

} // namespace
