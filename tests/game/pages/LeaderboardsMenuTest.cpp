// The leaderboards page against the local store with seeded boards: rows of
// a download, times and points, the tabs' and arrows' requests (the delay
// after the city and race arrows), the city search, row clicks, the loading
// box and a download that never arrives.
#include "game/pages/LeaderboardsMenu.h"

#include "../../engine/render/HgeTestLayer.h"
#include "../menu/MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/Leaderboards.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "platform/store/Store.h"
#include "platform/store/UserStats.h"
#include "support/ArcadeStandIns.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace store = plat::store;

namespace
{

// Waiting times below are divided by this step to get a count: 0.45 seconds is about 54 steps and
// 0.1 seconds about 12.
constexpr float STEP = 1.0f / 120.0f;

// Item places the page keeps fixed (its layout's order).
constexpr int32_t ROW0 = 7, ROW_ITEMS = 6, TAB0 = ROW0 + 60 + 5 + 9 + 4;
// With seven items before the rows and ten rows of six, the city arrows come to 75 and 76, the
// race arrows to 79 and 80, and TAB0 to 85. An item added earlier in the page's layout shifts
// them.
constexpr int32_t CITY_LEFT = ROW0 + 60 + 5 + 3, CITY_RIGHT = CITY_LEFT + 1;
constexpr int32_t RACE_LEFT = CITY_LEFT + 4, RACE_RIGHT = RACE_LEFT + 1;

// Drives the page by setting item flags and stepping it by hand, over a store kept in a temporary
// folder. The order of the members matters: Folder must exist before Chdir moves into it, and both
// are in place before the constructor's body runs.
class LeaderboardsMenuTest : public zvtest::MenuFixture
{
protected:
    // The old kernel goes first, so that the graphics path and the fixed step land on a new one.
    LeaderboardsMenuTest()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
    }
    ~LeaderboardsMenuTest() override
    {
        FreeStringTable();
        DeleteKernel();
    }
    void SetUp() override
    {
        zvtest::MenuFixture::SetUp();
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old;
        // Must come before store::Init, so that the store works under the temporary folder and not
        // in the user's own data.
        setenv("XDG_DATA_HOME", Folder.Str().c_str(), 1);
        store::SetSwitches({});
        ASSERT_TRUE(store::Init());
        // These globals outlive a test. An empty table marked Ready means no download is under
        // way, and the zeroed selection starts the page at city 0 and race position 0.
        g_LeaderboardEntries = {};
        g_LeaderboardEntries.Ready = true;
        LeaderboardSelection() = {};
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        InitMenuTextEntries();
        zvtest::GiveBoxSprites(Control->sprites, BoxSprites);
        Control->messageBox = new SMessageBox;
        Control->messageBox->owner = Control;
        Page.owner = Control;
    }
    // The page is unloaded while its owner and the message box still exist, and the store shuts
    // down after the base fixture is done. OldXdg is empty both for an unset and for an empty
    // variable, so either one ends up unset.
    void TearDown() override
    {
        Page.Unload();
        delete Control->messageBox;
        Control->messageBox = nullptr;
        for (HGE_Animation* s : BoxSprites)
            s->Delete();
        zvtest::MenuFixture::TearDown();
        store::Shutdown();
        if (OldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
    }

    // Players from user 1000 on, named Rival<n>, their car detail given.
    void Seed(const std::string& board, store::LeaderboardSort sort, std::vector<int32_t> scores,
              int32_t car = 50100)
    {
        // User ids run on from one call to the next, so players seeded here never share one. The
        // name is built before NextUser++ moves on: id 1000 is Rival0, id 1001 is Rival1.
        for (int32_t score : scores)
        {
            const std::string name = "Rival" + std::to_string(NextUser - 1000);
            ASSERT_TRUE(
                store::SeedLeaderboardEntry(board.c_str(), sort, NextUser++, name.c_str(), score, &car, 1));
        }
    }
    // A class board is named by car class and race id, so class 1 and race id 7 give "1_7".
    // Classes count from 0, which puts class 0 on tab TAB0 + 1.
    std::string ClassBoard(int32_t carClass, const SRaceInfo* race)
    {
        return std::to_string(carClass) + "_" + std::to_string(race->Id);
    }
    // The 40 steps, a third of a second, leave time for the page to open and for its first
    // download to arrive.
    void Open()
    {
        Page.Enter(1);
        ASSERT_TRUE(Page.loaded);
        Run(40);
    }
    // Steps of the page with the game data's store pump between them.
    void Run(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            // The store's results are delivered before the page steps, so the page sees them in
            // the same round. While a message box is open the page is stepped as inactive.
            Data->Update();
            Page.Update(STEP, !Control->messageBoxOpen);
        }
    }
    // Sets the flag past any hit test, so even an item that is not selectable can be clicked and
    // the page's own checks are put to work.
    void Click(int32_t item)
    {
        Page.items[item].clicked = true;
        Run(1);
    }
    std::string Text(int32_t k, int32_t bank) { return Page.rowTexts[bank][k]; }
    // Part 0 is the row's bar, and parts 1 to 5 lie over it. Row 2, part 4 is item 7 + 6 * 2 + 4 =
    // 23.
    SMenuItem& RowItem(int32_t k, int32_t part) { return Page.items[ROW0 + ROW_ITEMS * k + part]; }
    // Names the board of the last request. It keeps its value when a click asks for nothing, which
    // the tests use to prove that no request went out.
    std::string AskedBoard() { return store::GetLeaderboardName(Data->Leaderboards.DownloadBoard); }

    zvtest::TempDir Folder;
    zvtest::ScopedChdir Chdir{Folder.Path()};
    zvtest::HgeTestLayer Layer;
    std::string OldXdg;
    std::vector<HGE_Animation*> BoxSprites;
    CGameData* Data = nullptr;
    SLeaderboardsMenu Page;
    store::UserId NextUser = 1000;
};

TEST(LeaderboardTimeTest, MinutesSecondsAndHundredthsUpToAnHour)
{
    struct SCase
    {
        int32_t Ms;
        const char* Text;
    };
    // Hundredths are cut, not rounded: 83456 ms is 1 minute, 23 seconds and 456 ms, shown as .45.
    // Times of an hour or more stay at 59:59.99, and negative ones show as zero.
    const SCase cases[] = {{83456, "01:23.45"},   {125, "00:00.12"},     {0, "00:00.00"},
                           {3599999, "59:59.99"}, {3600000, "59:59.99"}, {-5, "00:00.00"}};
    for (const SCase& c : cases)
    {
        char text[32];
        FormatLeaderboardTime(text, sizeof text, c.Ms);
        EXPECT_STREQ(text, c.Text) << c.Ms;
    }
}

TEST_F(LeaderboardsMenuTest, GlobalRowsShowPointsAndIconsAndTheRestAreBareBars)
{
    // The id matches the car detail that Seed gives by default, so the rows can find the car's
    // brand and name.
    zvtest::AddArcadeCar(*Data, "SPARROW", 50100, 0, false);
    Seed("Global", store::LeaderboardSort::Descending, {900, 800, 700});
    Open();
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(AskedBoard(), "Global");
    ASSERT_EQ(g_LeaderboardEntries.Count, 3);
    for (int32_t k = 0; k < LEADERBOARD_ROWS; ++k)
    {
        // An empty row keeps its bar visible but not selectable, and its other five parts are
        // hidden.
        const bool filled = k < 3;
        EXPECT_EQ(RowItem(k, 0).selectable, filled) << k;
        for (int32_t part = 1; part < ROW_ITEMS; ++part)
            EXPECT_EQ(RowItem(k, part).visible, filled) << k << " " << part;
        EXPECT_TRUE(RowItem(k, 0).visible);
    }
    EXPECT_EQ(Text(0, BANK_RANK), "1");
    EXPECT_EQ(Text(0, BANK_NAME), "Rival0");
    EXPECT_EQ(Text(0, BANK_CAR), "Brand - SPARROW");
    EXPECT_EQ(Text(2, BANK_SCORE), "700");
    EXPECT_FALSE(Control->messageBoxOpen);
}

TEST_F(LeaderboardsMenuTest, ClassTabAsksTheRaceBoardAtOnceAndShowsTimes)
{
    zvtest::AddArcadeCity(*Data, 5, "Harbour");
    const SRaceInfo* loop = zvtest::AddArcadeRace(*Data, 5, 0, "Harbour Loop");
    // Seeded slowest first, so the order of the rows below proves the ascending sort.
    Seed(ClassBoard(1, loop), store::LeaderboardSort::Ascending, {83456, 125});
    Open();
    Click(TAB0 + 2);                          // LDB_CLASS2
    EXPECT_FALSE(g_LeaderboardEntries.Ready); // asked in the same step
    Run(4);
    EXPECT_EQ(AskedBoard(), ClassBoard(1, loop));
    ASSERT_EQ(g_LeaderboardEntries.Count, 2);
    EXPECT_EQ(Text(0, BANK_SCORE), "00:00.12");
    EXPECT_EQ(Text(1, BANK_SCORE), "01:23.45");
    EXPECT_FALSE(RowItem(0, 4).visible); // no score icon on a time board
    EXPECT_EQ(Text(0, BANK_CAR), "");    // a car the catalogue lacks: no car text
    // The selection began at city 0, which was not added here, so the page has moved on to city 5
    // by itself.
    EXPECT_EQ(std::string(Page.cityText), "Harbour");
    EXPECT_EQ(std::string(Page.raceText), "Harbour Loop");
    EXPECT_TRUE(Page.items[CITY_LEFT].visible);
}

TEST_F(LeaderboardsMenuTest, CityClicksMakeOneRequestHalfASecondAfterTheLast)
{
    for (int32_t city = 0; city < 4; ++city)
        zvtest::AddArcadeCity(*Data, city, ("City" + std::to_string(city)).c_str());
    const SRaceInfo* races[4] = {};
    for (int32_t city = 0; city < 4; ++city)
        if (city != 2) // city 2 has no time-trial race
            races[city] = zvtest::AddArcadeRace(*Data, city, 0, ("Race" + std::to_string(city)).c_str());
    // Only city 1's board holds an entry, so a count of 1 at the end shows that the request went
    // to the city the clicks ended on.
    Seed(ClassBoard(0, races[1]), store::LeaderboardSort::Ascending, {60000});
    LeaderboardSelection().City = 3;
    Open();
    Click(TAB0 + 1);
    Run(4);
    // City 3, then on from the first: 0, 1, then 3 again past the raceless 2.
    Click(CITY_RIGHT);
    EXPECT_EQ(LeaderboardSelection().City, 0);
    Click(CITY_RIGHT);
    Click(CITY_LEFT);
    Click(CITY_RIGHT);
    EXPECT_EQ(LeaderboardSelection().City, 1);
    const std::string before = AskedBoard();
    // The two waits lie on either side of the half second: nothing is asked after 0.45 seconds,
    // and the request is out by 0.55.
    Run(int32_t(0.45f / STEP));
    EXPECT_TRUE(g_LeaderboardEntries.Ready); // nothing asked yet
    EXPECT_EQ(AskedBoard(), before);
    Run(int32_t(0.1f / STEP));
    EXPECT_EQ(AskedBoard(), ClassBoard(0, races[1]));
    EXPECT_EQ(g_LeaderboardEntries.Count, 1);
    Click(CITY_RIGHT);
    EXPECT_EQ(LeaderboardSelection().City, 3); // 2 skipped
    Click(CITY_LEFT);
    EXPECT_EQ(LeaderboardSelection().City, 1);
}

TEST_F(LeaderboardsMenuTest, RaceArrowsWrapWithinTheUnlockedRaces)
{
    zvtest::AddArcadeCity(*Data, 5, "Harbour");
    zvtest::AddArcadeRace(*Data, 5, 0, "Harbour Loop");
    zvtest::AddArcadeRace(*Data, 5, 1, "Harbour Locked", false);
    zvtest::AddArcadeRace(*Data, 5, 2, "Harbour Night");
    Open();
    Click(TAB0 + 3);
    // Positions count unlocked races only, so the locked race takes none and Harbour Night is
    // position 1. Left from position 0 wraps to it, and right wraps back to 0.
    Click(RACE_LEFT);
    EXPECT_EQ(LeaderboardSelection().RacePosition, 1);
    EXPECT_EQ(std::string(Page.raceText), "Harbour Night");
    Click(RACE_RIGHT);
    EXPECT_EQ(LeaderboardSelection().RacePosition, 0);
    EXPECT_EQ(std::string(Page.raceText), "Harbour Loop");
}

TEST_F(LeaderboardsMenuTest, WithoutARaceNothingIsAskedAndTheSearchEnds)
{
    // Cities without an unlocked time-trial race; city 5 does not exist.
    zvtest::AddArcadeCity(*Data, 0, "Harbour");
    zvtest::AddArcadeCity(*Data, 1, "Canyon");
    zvtest::AddArcadeRace(*Data, 1, 0, "Canyon Locked", false);
    Seed("Global", store::LeaderboardSort::Descending, {5});
    Open();
    Click(TAB0 + 1);
    // The table is emptied and marked Ready without a request, so no rows of the Global board stay
    // under the class tab and no loading box waits for an answer.
    EXPECT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(g_LeaderboardEntries.Count, 0);
    EXPECT_EQ(AskedBoard(), "Global"); // the last request stays the Global one
    Click(CITY_RIGHT);
    Click(CITY_LEFT);
    EXPECT_EQ(LeaderboardSelection().City, 5);
    EXPECT_EQ(std::string(Page.cityText), "");
    EXPECT_EQ(std::string(Page.raceText), "");
    // A full second, well past the delay after an arrow click, so a request still pending would
    // have opened the loading box by now.
    Run(120);
    EXPECT_FALSE(Control->messageBoxOpen);
}

TEST_F(LeaderboardsMenuTest, RowClicksOpenTheOverlayOnTheirPlayerOnly)
{
    Seed("Global", store::LeaderboardSort::Descending, {30, 20});
    Open();
    Click(ROW0 + ROW_ITEMS * 1);
    EXPECT_STREQ(store::GetLastOverlayDialog(), "steamid");
    EXPECT_EQ(store::GetLastOverlayUser(), g_LeaderboardEntries.Entries[1].User);
    // Resets the recorded user to 0, so that a call made by the next click would show.
    store::ActivateOverlayToUser("", 0);
    Click(ROW0 + ROW_ITEMS * 5); // a row past the entries
    EXPECT_EQ(store::GetLastOverlayUser(), 0u);
}

TEST_F(LeaderboardsMenuTest, TopAndAroundSwitchAtOnceAndTheHoldingChoiceStays)
{
    Seed("Global", store::LeaderboardSort::Descending, {10});
    Open();
    const int32_t top = Page.topItem, around = Page.topItem + 1;
    // The toggle has flipped the clicked choice before the page sees it.
    Page.items[top].down = false;
    // Clicking the choice that already holds must press it down again, or neither of the two would
    // be left down.
    Click(top);
    EXPECT_TRUE(Page.items[top].down);
    EXPECT_TRUE(Page.topPlayers);
    Page.items[around].down = true;
    Click(around);
    EXPECT_FALSE(Page.items[top].down);
    EXPECT_FALSE(Page.topPlayers);
    EXPECT_FALSE(g_LeaderboardEntries.Ready);
}

TEST_F(LeaderboardsMenuTest, AHeldDownloadShowsTheBoxAndEndsEmptyAfterTenSeconds)
{
    // With the callbacks held the request goes out but its answer never reaches the page, which
    // leaves only the page's own time limit to end the wait.
    Data->HoldCallbacks = true;
    Seed("Global", store::LeaderboardSort::Descending, {10});
    Open();
    EXPECT_FALSE(g_LeaderboardEntries.Ready);
    EXPECT_TRUE(Control->messageBoxOpen);
    EXPECT_NE(Control->messageBox->pendingTab, 0); // drawn over the page without darkening
    // Open has already used a third of a second, so this stops at about 9.8 seconds and the next
    // run at about 10.4. The limit counts on although the open box makes the page inactive.
    Run(int32_t(9.5f / STEP));
    EXPECT_FALSE(g_LeaderboardEntries.Ready);
    Run(int32_t(0.6f / STEP));
    EXPECT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(g_LeaderboardEntries.Count, 0);
    EXPECT_FALSE(Control->messageBoxOpen);
    // Now the page can be left.
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    EXPECT_TRUE(Page.leaving);
}

TEST_F(LeaderboardsMenuTest, LongNamesAreCutAt127)
{
    const std::string longName(300, 'n');
    const int32_t car = 50100;
    ASSERT_TRUE(store::SeedLeaderboardEntry("Global", store::LeaderboardSort::Descending, 4242,
                                            longName.c_str(), 1, &car, 1));
    auto* info = zvtest::AddArcadeCar(*Data, "SPARROW", 50100, 0, false);
    // Brand and name of 63 characters with " - " between them make 129, two more than the 127 that
    // the row's text keeps.
    std::snprintf(info->BrandName, sizeof info->BrandName, "%s", std::string(63, 'b').c_str());
    std::snprintf(info->CarName, sizeof info->CarName, "%s", std::string(63, 'c').c_str());
    Open();
    ASSERT_EQ(g_LeaderboardEntries.Count, 1);
    EXPECT_EQ(Text(0, BANK_NAME), std::string(127, 'n'));
    EXPECT_EQ(Text(0, BANK_CAR).size(), 127u);
}

} // namespace

namespace
{

TEST_F(LeaderboardsMenuTest, AReadyBoardClosesOnlyItsOwnLoadingBox)
{
    Seed("Global", store::LeaderboardSort::Descending, {10});
    Open();
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    // The address of this local is handed to the box as its argument, which sets it apart from a
    // box the page opened itself.
    int32_t other = 0;
    ShowMessageBox(Control, "Other", "Another page's box", BOX_OK, nullptr, nullptr, &other, false);
    Run(5);
    EXPECT_TRUE(Control->messageBoxOpen);
    // Closed by hand while other is still in scope, since the box holds its address.
    Control->messageBox->Unload();
}

} // namespace
