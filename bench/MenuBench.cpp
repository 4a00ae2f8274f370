// The menu's input for a page of 256 items, as the menu entity runs it:
// two fixed steps, the first with a key command whose focus search finds
// nothing straight ahead and runs both passes over every item, the second
// with none, each then updating every item's state; and the draw of such a
// page (a sprite and a text on every item) into the recording device. The
// goal for two steps' input and one draw of such a page is 0.3 ms on one
// core.
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuPage.h"
#include "tests/engine/render/HgeTestLayer.h"
#include "tests/support/MenuGridPage.h"

#include <filesystem>
#include <memory>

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

// One draw of the grid page: every item a button with a frame of a sprite
// and a short label, as the garage and list pages fill theirs.
void BM_MenuDrawPage(benchmark::State& state)
{
    std::filesystem::current_path(std::filesystem::path(ZV_SOURCE_DIR) / "content" / "sample");
    GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, 1280);
    GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, 720);
    zvtest::HgeTestLayer layer;
    auto font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
    HGE_Animation strip(layer.Hge->Texture_Create(256, 64), 3, 0.0f, 0.0f, 0.0f, 60.0f, 30.0f);
    char label[] = "Row 42";
    SStringEntry text{label, font.get(), 0, 0.5f, 1.0f};

    CMenuControl control(false, false, false);
    control.loading = false;
    control.textEntryActive = true; // no cursor
    auto* page = new SMenuPage;
    zvtest::FillMenuGrid(*page);
    for (int32_t i = 0; i < page->itemCount; ++i)
    {
        page->items[i].sprite = &strip;
        page->items[i].text = &text;
        page->items[i].hoverFrame = 1;
        page->items[i].hovered = i % 5 == 0;
    }
    page->loaded = true;
    page->alpha = 1.0f;
    control.displaySlots[0] = page;
    control.mainMenu = page;
    for (auto _ : state)
    {
        layer.Device.Draws.clear();
        control.Draw();
        benchmark::DoNotOptimize(layer.Device.Draws.size());
    }
    delete page;
}
BENCHMARK(BM_MenuDrawPage)->Unit(benchmark::kMicrosecond);

} // namespace
