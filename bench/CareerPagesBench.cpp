// One fixed step of each career page as the menu entity runs it: the event
// page over a group of twelve events with four newly unlocked ones in the
// middle of their reveal, and the group page over six groups with an
// unlock pulse under way. The goal for each step is 50 µs on one core.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"

#include <cstdio>

#include <benchmark/benchmark.h>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

// Six groups of twelve events, the first open with its events unlocked
// but the last; the last race unlocked four of them.
struct SCareer
{
    SCareer()
    {
        Menu = new CMenuControl(false, false, false);
        GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Menu);
        Data = new CGameData;
        GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data);
        InitMenuTextEntries();
        for (int32_t g = 0; g < 6; ++g)
        {
            auto* group = new SGroupInfo{};
            std::snprintf(group->GroupName, sizeof group->GroupName, "Group %d", int(g));
            group->EventColor = int32_t(0xFF40A0FFu);
            group->GroupIndex = g;
            Data->Catalogue.Groups.Insert(uint32_t(g), group);
            auto* record = new SGroupProgress{};
            record->group = group;
            record->groupIndex = g;
            record->locked = g > 0;
            Data->Profile.groupProgress.Insert(uint32_t(g), record);
            for (int32_t e = 0; e < 12; ++e)
            {
                char name[32];
                std::snprintf(name, sizeof name, "G%d_E%d", int(g), int(e));
                auto* event = new SEventInfo{};
                std::snprintf(event->EventName, sizeof event->EventName, "%s", name);
                event->EventType = 1 << (e % 9);
                event->MasterEvent = e == 11;
                event->SecondaryRequiredToUnlock = e == 11 ? 3 : 0;
                event->Id = HashName(name);
                Data->Catalogue.Events.Insert(event->Id, event);
                group->EventIds[group->EventCount++] = event->Id;
                auto* progress = new SEventProgress{};
                progress->event = event;
                progress->eventId = event->Id;
                progress->locked = g > 0 || e == 11;
                progress->primaryDone = e < 3;
                Data->Profile.eventProgress.Insert(event->Id, progress);
                if (g == 0 && e >= 2 && e < 6)
                    Data->Session.UnlockedEvents[Data->Session.UnlockedEventCount++] = progress;
            }
        }
    }
    ~SCareer()
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
    }
    CMenuControl* Menu = nullptr;
    CGameData* Data = nullptr;
};

void BM_CareerEventPageStep(benchmark::State& state)
{
    SCareer career;
    SCareerEventMenu page;
    page.Enter(1);
    for (int32_t i = 0; i < 40; ++i)
        page.Update(STEP, true);
    page.animTime2 = 1.6f;
    page.Update(STEP, true);
    int32_t reveals = 0;
    for (int32_t j = 0; j < CAREER_EVENT_REVEAL_ROWS; ++j)
        reveals += page.items[CAREER_EVENT_FIRST_REVEAL_ITEM + CAREER_EVENT_ROW_ITEMS * j].visible;
    if (!page.loaded || reveals != CAREER_EVENT_REVEAL_ROWS)
        state.SkipWithError("the page is not built with its four reveals");
    for (auto _ : state)
    {
        // Every reveal row under way: p from 0.1 to 1.
        page.animTime2 = 1.6f;
        page.Update(STEP, true);
        benchmark::DoNotOptimize(page.items[CAREER_EVENT_FIRST_REVEAL_ITEM].downColour[3]);
    }
}
BENCHMARK(BM_CareerEventPageStep)->Unit(benchmark::kMicrosecond);

void BM_CareerGroupPageStep(benchmark::State& state)
{
    SCareer career;
    career.Data->Session.GroupUnlocked = GROUP_UNLOCK_SHOWN + 1;
    SCareerGroupMenu page;
    page.Enter(1);
    for (int32_t i = 0; i < 40; ++i)
        page.Update(STEP, true);
    if (!page.loaded || page.pulseGroup != 1)
        state.SkipWithError("the page is not built with its pulse");
    for (auto _ : state)
    {
        page.animTime2 = 0.3f; // the pulse under way
        page.Update(STEP, true);
        benchmark::DoNotOptimize(page.items[page.firstOverlayItem].scaleX);
    }
}
BENCHMARK(BM_CareerGroupPageStep)->Unit(benchmark::kMicrosecond);

} // namespace
