// One update step of each records page as the menu runs it: the
// leaderboards page with a table of ten players on a class tab (row texts,
// names, cars and times, the selectors and the tabs), and the achievements
// page with its glow and a scrolled grid of nine cells. The goal is 20 µs a
// step for each.
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/Leaderboards.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"
#include "game/pages/AchievementsMenu.h"
#include "game/pages/LeaderboardsMenu.h"
#include "platform/store/Store.h"
#include "tests/engine/render/HgeTestLayer.h"
#include "tests/support/ArcadeStandIns.h"

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

namespace
{

// The game data with three cities of races, eight cars and 60 achievements
// (every other one unlocked), and the front end's control.
struct SRecordsScene
{
    SRecordsScene()
    {
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data);
        GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control);
        InitMenuTextEntries();
        for (int32_t city = 0; city < 6; ++city)
        {
            zvtest::AddArcadeCity(*Data, city, ("City" + std::to_string(city)).c_str());
            for (int32_t r = 0; r < 3; ++r)
                zvtest::AddArcadeRace(*Data, city, r, ("Race" + std::to_string(city * 3 + r)).c_str());
        }
        for (int32_t c = 0; c < 8; ++c)
            zvtest::AddArcadeCar(*Data, ("CAR" + std::to_string(c)).c_str(), DEFAULT_CAR_INDEX + c, c % 5);
        for (int32_t id = 0; id < 60; ++id)
        {
            auto* info = new SAchievementInfo{};
            std::snprintf(info->Name, sizeof info->Name, "Achievement %d", int(id));
            std::snprintf(info->Description, sizeof info->Description, "What achievement %d asks", int(id));
            info->ID = id;
            Data->Catalogue.Achievements.Insert(uint32_t(id), info);
            auto* state = new SAchievementState{};
            state->number = id;
            state->unlocked = id % 2;
            Data->Profile.achievements.Insert(uint32_t(id), state);
        }
    }
    ~SRecordsScene()
    {
        Control->ReleaseMultiplayerSprites();
        GetKernel()->RemoveAllEntities();
    }
    zvtest::HgeTestLayer Layer;
    CGameData* Data = new CGameData;
    CMenuControl* Control = new CMenuControl(false, false, false);
};

void BM_LeaderboardsStep(benchmark::State& state)
{
    SRecordsScene scene;
    SLeaderboardsMenu page;
    page.owner = scene.Control;
    page.Enter(1);
    page.poppingIn = false;
    page.items[page.tabPanelItem + 3].clicked = true; // the second class's times
    page.Update(0.01f, true);
    g_LeaderboardEntries.Count = LEADERBOARD_TABLE_ENTRIES;
    for (int32_t k = 0; k < LEADERBOARD_TABLE_ENTRIES; ++k)
    {
        g_LeaderboardEntries.Entries[k] = {uint64_t(7000 + k), k + 1, 61000 + 997 * k, 1, 0};
        g_LeaderboardEntries.Details[k][0] = DEFAULT_CAR_INDEX + k % 8;
    }
    g_LeaderboardEntries.Ready = true;
    for (auto _ : state)
    {
        page.Update(1.0f / 120.0f, true);
        benchmark::DoNotOptimize(page.rowTexts[BANK_SCORE][9][0]);
    }
    if (std::string(page.rowTexts[BANK_SCORE][9]) != "01:09.97")
        state.SkipWithError("the rows did not show the table's times");
    page.Unload();
}
BENCHMARK(BM_LeaderboardsStep)->Unit(benchmark::kMicrosecond);

void BM_AchievementsStep(benchmark::State& state)
{
    SRecordsScene scene;
    SAchievementsMenu page;
    page.owner = scene.Control;
    page.Enter(1);
    page.poppingIn = false;
    page.pendingAction = 5;
    for (auto _ : state)
    {
        page.Update(1.0f / 120.0f, true);
        benchmark::DoNotOptimize(page.items[page.gridItem + 1].normalFrame);
    }
    if (std::string(page.items[page.gridItem + 2].text->Text) != "Achievement 15")
        state.SkipWithError("the grid did not show the scrolled row");
    page.Unload();
}
BENCHMARK(BM_AchievementsStep)->Unit(benchmark::kMicrosecond);

} // namespace
