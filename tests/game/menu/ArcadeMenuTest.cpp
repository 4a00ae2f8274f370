// The arcade selection page over a small hand-made catalogue: the remembered
// choice brought into range (the fallback city too), the city arrows, the
// options, the car grid and its scrolling, the race information, what the
// session and the online user are told, and a start by keys alone.
#include "game/menu/ArcadeMenu.h"

#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuTexts.h"
#include "game/race/RaceNetwork.h"
#include "support/ArcadeStandIns.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace
{

// One simulation step of 1/120 s. Run counts in these steps, so the 32 steps of a pop-in come to
// about 0.27 s of page time.
constexpr float STEP = 1.0f / 120.0f;

// Each test fills Data with a catalogue, writes a remembered choice into the profile with
// Remember, opens Page, and then steps it by hand. Choices are read back from the profile record
// and the session, and what is shown from the page's items.
class ArcadeMenuTest : public zvtest::MenuFixture
{
protected:
    // The kernel is a global, so an old one is dropped before the path and the fixed step are set.
    // The members, Layer and Page among them, are already built when this body runs.
    ArcadeMenuTest()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
    }
    // This body runs before the members are destroyed, so Page and Layer still exist while the
    // kernel goes.
    ~ArcadeMenuTest() override
    {
        // Tests hand over the address of a FakeMenuNetwork on their own stack. It is gone by now,
        // and the global pointer must not reach the next test.
        SetMenuNetwork(nullptr);
        FreeStringTable();
        DeleteKernel();
    }
    // The base fixture is set up first, then the game data is registered with the kernel. If
    // registering fails, the fatal assertion here keeps the test body from running.
    void SetUp() override
    {
        zvtest::MenuFixture::SetUp();
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        InitMenuTextEntries();
        // These texts read as their own ids, so a test can expect "DIFFICULTY2" and see directly
        // which entry the page looked up.
        for (const char* id : {"TIME0", "TIME1", "WEATHER0", "WEATHER2", "DIFFICULTY0", "DIFFICULTY1",
                               "DIFFICULTY2", "TAB_ARCADE", "TAB_TIMETRIAL", "TAB_ARCADEONLINE"})
            Text(id, id);
    }

    // Enters a text under the hash of its id. The entry gets a heap copy with one byte more than
    // strlen for the terminator, so "TIME0" takes 6 bytes; the table is emptied by FreeStringTable
    // in the destructor.
    void Text(const char* id, const char* text)
    {
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    void City(int32_t index, const char* name) { zvtest::AddArcadeCity(*Data, index, name); }
    // The position is the race's place in its city's list, so position 1 in city 0 appears in the
    // second row of the arcade page. A multiplayer race counts in arcade mode too, while online
    // mode takes no others.
    SRaceInfo* Race(int32_t city, int32_t position, const char* name, bool unlocked = true,
                    bool multiplayer = false)
    {
        return zvtest::AddArcadeRace(*Data, city, position, name, unlocked, multiplayer);
    }
    void Car(const char* name, int32_t index, int32_t carClass, bool owned = true)
    {
        zvtest::AddArcadeCar(*Data, name, index, carClass, owned);
    }
    // Two cities: Harbour (0) with three races, Canyon (1) with one; a car
    // of class 0 and one of class 2.
    void SmallCatalogue()
    {
        City(0, "Harbour");
        City(1, "Canyon");
        Race(0, 0, "Harbour Loop");
        Race(0, 1, "Harbour Sprint");
        Race(0, 2, "Harbour Night");
        Race(1, 0, "Canyon Run");
        Car("SPARROW", 50100, 0);
        Car("KESTREL", 50101, 2);
    }
    // Hands out the live record in the profile, one per mode, which the page itself changes. A
    // reference taken before a step therefore shows the new choice after it.
    SArcadeSelection& Record(int32_t mode) { return Data->Profile.block.selection[mode]; }
    // The fields of a selection are, in order, city, race, racers, difficulty, car index and car
    // class. Call it before the page is entered, since Enter brings the record into range.
    void Remember(int32_t mode, SArcadeSelection sel) { Record(mode) = sel; }

    // Enter(1) loads the page at once, whereas Enter(0) only settles the choice and leaves it
    // unloaded. The assertions here end this helper alone: a test that calls it runs on after a
    // failure.
    void Open(int32_t mode)
    {
        Page.pageMode = mode;
        Page.Enter(1);
        ASSERT_TRUE(Page.loaded);
        Run(32); // the pop-in
        ASSERT_FALSE(Page.poppingIn);
    }
    // Steps the page and after each step waits until the picture workers and the device layer are
    // idle. Without the wait, checks on pictures and fades would depend on thread timing.
    void Run(int32_t steps, bool focused = true)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            Page.Update(STEP, focused);
            // The picture workers run beside the steps; let them end.
            while (Page.previewsLoading.load() || Page.carPreviewsLoading.load() || Layer.Hge->Busy.load())
                std::this_thread::yield();
        }
    }
    // A press of an item, as the input handling leaves it, and one step.
    void Press(int32_t item)
    {
        // The flag is set directly, so no cursor, focus or keyboard is involved. One step is
        // enough for the page to act on it, though parts of the display may need another step or
        // two.
        Page.items[item].pressed = true;
        Run(1);
    }
    SMenuItem& Item(int32_t index) { return Page.items[index]; }
    // Gives an empty string for an item with no text object or a null text, since a std::string
    // may not be built from null. An empty row and a missing text therefore compare alike.
    std::string TextOf(int32_t index)
    {
        const SMenuItem& item = Page.items[index];
        return item.text && item.text->Text ? item.text->Text : "";
    }
    // Reads the race information from its global texts instead of from page items. Which value an
    // index holds depends on the mode: 5 is the best time in a time trial and the class limit
    // online.
    std::string Info(int32_t k) { return g_ArcadeInfoTexts[k].Text; }

    // Chdir's initialiser reads Folder.Path(), so Folder has to be declared before it. Destruction
    // runs the other way round and ends Chdir while the folder still exists.
    zvtest::TempDir Folder;
    zvtest::ScopedChdir Chdir{Folder.Path()};
    zvtest::HgeTestLayer Layer;
    CGameData* Data = nullptr;
    // Declared last, so it is destroyed before Layer, whose device it draws its pictures from.
    SArcadeMenu Page;
};

} // namespace

// One page object goes through all the cases. Each round rebuilds the catalogue, opens the page on
// a remembered record and reads back what the record has become.
TEST_F(ArcadeMenuTest, TheRememberedChoiceIsBroughtIntoRange)
{
    // Remembered is the record as it comes from the file; the fields after it are the values
    // expected once the page is open.
    struct SCase
    {
        const char* Name;
        bool WithCity5;
        bool HarbourLocked;
        SArcadeSelection Remembered;
        int32_t City, Race, Racers, Difficulty, CarClass;
        const char* CityName;
    };
    // In "fields", race 7 is past Harbour's three races and becomes 0, not the last one, while
    // racers 9 is held to 4 and difficulty -3 to 0. In "negative", race -1 and racers -2 become 0
    // and difficulty 5 becomes 2.
    const SCase cases[] = {
        // A city the catalogue holds comes back with its race.
        {"kept", false, false, {1, 0, 2, 1, 50100, 4}, 1, 0, 2, 1, 0, "Canyon"},
        {"kept with its race", false, false, {0, 2, 1, 1, 50100, 4}, 0, 2, 1, 1, 0, "Harbour"},
        // Not there: city 5 when it exists, race 0.
        {"city 5", true, false, {9, 2, 1, 1, 50100, 4}, 5, 0, 1, 1, 0, "Delta"},
        // Neither: the first city in key order with a race for the mode.
        {"first with races", false, false, {9, 2, 1, 1, 50100, 4}, 0, 0, 1, 1, 0, "Harbour"},
        {"first unlocked", false, true, {9, 2, 1, 1, 50100, 4}, 1, 0, 1, 1, 0, "Canyon"},
        // The other fields from the file, each into its range.
        {"fields", false, false, {0, 7, 9, -3, 50100, 12}, 0, 0, 4, 0, 0, "Harbour"},
        {"negative", false, false, {0, -1, -2, 5, 99999, -4}, 0, 0, 0, 2, 0, "Harbour"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Catalogue, profile records and car views are all emptied, or the calls below would add
        // the same cities, races and cars to those of the round before.
        Data->Catalogue.FreeCatalogue();
        FreeProfileRecords(Data->Profile);
        Data->ProfileManager.ClearCarViews();
        City(0, "Harbour");
        City(1, "Canyon");
        if (c.WithCity5)
        {
            City(5, "Delta");
            Race(5, 0, "Delta Run");
        }
        Race(0, 0, "Harbour Loop", !c.HarbourLocked);
        Race(0, 1, "Harbour Sprint", !c.HarbourLocked);
        Race(0, 2, "Harbour Night", !c.HarbourLocked);
        Race(1, 0, "Canyon Run");
        Car("SPARROW", 50100, 0);
        Remember(ARCADE_MODE_ARCADE, c.Remembered);
        Open(ARCADE_MODE_ARCADE);
        const SArcadeSelection& sel = Record(ARCADE_MODE_ARCADE);
        EXPECT_EQ(sel.city, c.City);
        EXPECT_EQ(sel.race, c.Race);
        EXPECT_EQ(sel.racers, c.Racers);
        EXPECT_EQ(sel.difficulty, c.Difficulty);
        EXPECT_EQ(sel.carClass, c.CarClass); // the owned car's class in the end
        EXPECT_EQ(TextOf(ARCADE_ITEM_CITY_NAME), c.CityName);
        EXPECT_TRUE(Item(ARCADE_ITEM_ROW0 + c.Race).down);
        // The page has to let go of this round's races and cars before the next round frees the
        // catalogue.
        Page.Unload();
    }
}

// Harbour's only race is locked and Canyon has none, so no city qualifies and the page must still
// open, with nothing to choose.
TEST_F(ArcadeMenuTest, WithNoCityOfRacesTheListStaysEmptyAndNothingStarts)
{
    City(0, "Harbour");
    City(1, "Canyon");
    Race(0, 0, "Harbour Loop", false);
    Car("SPARROW", 50100, 0);
    Remember(ARCADE_MODE_ARCADE, {9, 3, 1, 1, 50100, 4});
    Open(ARCADE_MODE_ARCADE);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 0);
    EXPECT_EQ(Data->Session.CurrentRace, nullptr);
    for (int32_t i = 0; i < ARCADE_RACE_ROWS; ++i)
    {
        EXPECT_EQ(TextOf(ARCADE_ITEM_ROW0 + i), "");
        // An empty row may not take the focus, which is why the focus lands on the back button
        // further down.
        EXPECT_FALSE(Item(ARCADE_ITEM_ROW0 + i).selectable);
        EXPECT_FALSE(Item(ARCADE_ITEM_ROW0 + i).down);
    }
    EXPECT_EQ(TextOf(ARCADE_ITEM_CITY_NAME), "");
    EXPECT_FALSE(Item(ARCADE_ITEM_PREVIEW_MAIN).visible);
    EXPECT_EQ(Page.focusedItem, ARCADE_ITEM_BACK);
    // The arrows find no city with races: one turn, and the choice stays.
    Press(ARCADE_ITEM_CITY_RIGHT);
    Press(ARCADE_ITEM_CITY_LEFT);
    // The remembered city 9 is not in the catalogue, and the search for a city with races fails
    // too. The record is left at the fallback 5, though no such city exists here, and the arrows
    // do not move it.
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).city, 5);
    // Start without a current race must be ignored: no race is requested and the page does not
    // begin to leave.
    Press(ARCADE_ITEM_START);
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_FALSE(Page.leaving);
}

// City 2 has only a locked race and is passed over. City 3 has only a multiplayer race, which
// arcade mode accepts.
TEST_F(ArcadeMenuTest, CityArrowsSkipCitiesWithoutRacesForTheModeAndWrap)
{
    City(0, "Harbour");
    City(1, "Canyon");
    City(2, "Locked");
    City(3, "Delta");
    Race(0, 0, "Harbour Loop");
    Race(0, 1, "Harbour Sprint");
    Race(1, 0, "Canyon Run");
    Race(2, 0, "Locked Run", false);
    Race(3, 0, "Delta Run", true, true);
    Car("SPARROW", 50100, 0);
    Remember(ARCADE_MODE_ARCADE, {1, 0, 1, 1, 50100, 4});
    Open(ARCADE_MODE_ARCADE);
    struct SStep
    {
        int32_t Arrow;
        int32_t City;
    };
    // Starting from city 1, right skips 2 and lands on 3, and right again wraps to 0. Left wraps
    // back to 3, and left again skips 2 and lands on 1.
    const SStep steps[] = {{ARCADE_ITEM_CITY_RIGHT, 3},
                           {ARCADE_ITEM_CITY_RIGHT, 0},
                           {ARCADE_ITEM_CITY_LEFT, 3},
                           {ARCADE_ITEM_CITY_LEFT, 1}};
    for (const SStep& s : steps)
    {
        Record(ARCADE_MODE_ARCADE).race = 0;
        Press(s.Arrow);
        EXPECT_EQ(Record(ARCADE_MODE_ARCADE).city, s.City);
        EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 0);
    }
    // A race chosen in a city is forgotten when the city changes.
    Press(ARCADE_ITEM_CITY_LEFT);
    ASSERT_EQ(Record(ARCADE_MODE_ARCADE).city, 0);
    // Rows act as a group of switches. The page finds a row down that is not the recorded one,
    // takes it as the new choice and releases the old row.
    Item(ARCADE_ITEM_ROW0 + 1).down = true;
    Run(1);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 1);
    Press(ARCADE_ITEM_CITY_RIGHT);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 0);
    EXPECT_TRUE(Item(ARCADE_ITEM_ROW0).down);
    EXPECT_FALSE(Item(ARCADE_ITEM_ROW0 + 1).down);

    // Online, only the multiplayer race's city remains: every turn ends there.
    Page.Unload();
    Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50100, 4});
    Open(ARCADE_MODE_ONLINE);
    EXPECT_EQ(Record(ARCADE_MODE_ONLINE).city, 0); // kept: the city is in the catalogue
    // Left from 0 wraps straight to 3, the only city with a multiplayer race. Right from 3 then
    // goes once round the whole list and ends where it began.
    Press(ARCADE_ITEM_CITY_LEFT);
    EXPECT_EQ(Record(ARCADE_MODE_ONLINE).city, 3);
    Press(ARCADE_ITEM_CITY_RIGHT);
    EXPECT_EQ(Record(ARCADE_MODE_ONLINE).city, 3);
}

// The record holds an index from 0 to 4 into ARCADE_RACERS, not a number of racers: index 4 shows
// "10" and index 0 shows "1".
TEST_F(ArcadeMenuTest, RacersAndDifficultyWrapAndARaceRunAloneShowsOne)
{
    SmallCatalogue();
    Data->Catalogue.Races.FindAs<SRaceInfo>(HashName("Harbour Night"))->Laps = -1;
    Remember(ARCADE_MODE_ARCADE, {0, 0, 4, 0, 50100, 4});
    Open(ARCADE_MODE_ARCADE);
    EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_A_VALUE), "10");
    EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_B_VALUE), "DIFFICULTY0");
    Press(ARCADE_ITEM_OPTION_B_FIRST); // left at 0
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).difficulty, 2);
    EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_B_VALUE), "DIFFICULTY2");
    Press(ARCADE_ITEM_OPTION_B_SECOND);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).difficulty, 0);
    Press(ARCADE_ITEM_OPTION_A_SECOND); // right at 4
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).racers, 0);
    EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_A_VALUE), "1");
    Press(ARCADE_ITEM_OPTION_A_FIRST);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).racers, 4);
    // The index is 4 here, so the first press wraps it to 0 and each round shows entry racers - 1.
    // The loop leaves the index at 2, which the last check of this test relies on.
    for (int32_t racers = 1; racers <= 3; ++racers)
    {
        Press(ARCADE_ITEM_OPTION_A_SECOND);
        EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_A_VALUE), std::to_string(ARCADE_RACERS[racers - 1]));
    }
    EXPECT_TRUE(Item(ARCADE_ITEM_OPTION_A_FIRST).visible);

    // The race with negative laps: "1", the arrows hidden and off.
    Item(ARCADE_ITEM_ROW0 + 2).down = true;
    Run(1);
    EXPECT_EQ(TextOf(ARCADE_ITEM_OPTION_A_VALUE), "1");
    for (int32_t k : {ARCADE_ITEM_OPTION_A_FIRST, ARCADE_ITEM_OPTION_A_SECOND})
    {
        // An arrow that is hidden must be disabled as well, so that it cannot be used unseen.
        EXPECT_FALSE(Item(k).visible);
        EXPECT_FALSE(Item(k).enabled);
    }
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).racers, 2); // kept for the next race
}

// The SPARROW and CAR0 to CAR7 make nine cars of class 0 for a grid of eight cells. pageState is
// the position of the first car shown and moves by four.
TEST_F(ArcadeMenuTest, NineCarsScrollFourAtATimeAndBack)
{
    SmallCatalogue();
    for (int32_t i = 0; i < 8; ++i)
        Car(("CAR" + std::to_string(i)).c_str(), 50200 + i, 0);
    ASSERT_EQ(Data->Catalogue.CountAvailableCars(0), 9);
    Remember(ARCADE_MODE_ARCADE, {0, 0, 1, 1, 50100, 0});
    Open(ARCADE_MODE_ARCADE);
    // Writes the grid as one string, with the "Brand " prefix cut off and "- " for a hidden cell,
    // and checks on the way that a cell's name and button are shown or hidden together.
    auto shown = [&]
    {
        std::string cars;
        for (int32_t i = 0; i < ARCADE_GRID_CELLS; ++i)
        {
            const bool visible = Item(ARCADE_ITEM_CELL_BUTTON0 + i).visible;
            EXPECT_EQ(Item(ARCADE_ITEM_CELL_NAME0 + i).visible, visible);
            std::string name = TextOf(ARCADE_ITEM_CELL_NAME0 + i);
            if (name.rfind("Brand ", 0) == 0)
                name = name.substr(6);
            cars += visible ? name + " " : "- ";
        }
        return cars;
    };
    EXPECT_EQ(Page.pageState, 0);
    EXPECT_EQ(shown(), "SPARROW CAR0 CAR1 CAR2 CAR3 CAR4 CAR5 CAR6 ");
    EXPECT_FALSE(Item(ARCADE_ITEM_SCROLL_UP).visible);
    EXPECT_TRUE(Item(ARCADE_ITEM_SCROLL_DOWN).visible);
    Press(ARCADE_ITEM_SCROLL_DOWN);
    EXPECT_EQ(Page.pageState, 4);
    // The press has already moved pageState; the cells get two more steps to follow before they
    // are read.
    Run(2);
    // From position 4 only five of the nine cars remain, so the last three cells are hidden.
    EXPECT_EQ(shown(), "CAR3 CAR4 CAR5 CAR6 CAR7 - - - ");
    EXPECT_TRUE(Item(ARCADE_ITEM_SCROLL_UP).visible);
    EXPECT_FALSE(Item(ARCADE_ITEM_SCROLL_DOWN).visible);
    Press(ARCADE_ITEM_SCROLL_DOWN); // no further page
    EXPECT_EQ(Page.pageState, 4);
    Press(ARCADE_ITEM_SCROLL_UP);
    EXPECT_EQ(Page.pageState, 0);
    Press(ARCADE_ITEM_SCROLL_UP);
    EXPECT_EQ(Page.pageState, 0);

    // Entering shows the chosen car's grid page, the last one as full as it can be.
    struct SCase
    {
        int32_t CarIndex;
        int32_t PageState;
    };
    // The SPARROW is at position 0 and CARn at n + 1. So 50202 is at 3 and fits the first page,
    // 50203 is at 4 and opens the second, and 50207 at 8 also gives 4, because a start at 8 would
    // show a single car. Index 1 belongs to no car.
    for (const SCase& c : {SCase{50100, 0}, SCase{50202, 0}, SCase{50203, 4}, SCase{50207, 4}, SCase{1, 4}})
    {
        SCOPED_TRACE(c.CarIndex);
        Page.Unload();
        Remember(ARCADE_MODE_ARCADE, {0, 0, 1, 1, c.CarIndex, 0});
        Page.Enter(1);
        // Checked with no step run: Enter alone must have set the grid page.
        EXPECT_EQ(Page.pageState, c.PageState);
    }
}

TEST_F(ArcadeMenuTest, TheSessionAndTheNamesFollowTheChoices)
{
    SmallCatalogue();
    Remember(ARCADE_MODE_ARCADE, {0, 1, 1, 1, 50100, 4});
    Open(ARCADE_MODE_ARCADE);
    const CCatalogue& catalogue = Data->Catalogue;
    // The race is looked up the same way in the catalogue, so this compares pointers: the session
    // must refer to the catalogue's own object, not to a copy.
    EXPECT_EQ(Data->Session.CurrentRace, catalogue.GetCityRace(0, 1, false, false, false));
    EXPECT_EQ(Data->Session.SelectedCar, Data->ProfileManager.FindGarageEntry(50100));
    EXPECT_EQ(TextOf(ARCADE_ITEM_ROW0 + 1), "Harbour Sprint");
    EXPECT_FLOAT_EQ(Item(ARCADE_ITEM_ROW0 + 1).textColour[0], 0.2f);
    EXPECT_FLOAT_EQ(Item(ARCADE_ITEM_ROW0).textColour[0], 1.0f);
    EXPECT_FALSE(Item(ARCADE_ITEM_ROW0 + 3).selectable);
    // Harbour fills rows 0 to 2, so going down from row 2 must skip the empty rows and enter the
    // car grid.
    EXPECT_EQ(Item(ARCADE_ITEM_ROW0 + 2).links[MENU_CMD_DOWN], ARCADE_ITEM_CELL_BUTTON0);
    EXPECT_EQ(TextOf(ARCADE_ITEM_CELL_NAME0), "Brand SPARROW");
    EXPECT_EQ(TextOf(ARCADE_ITEM_CHOSEN_NAME), "Brand\nSPARROW");
    EXPECT_FLOAT_EQ(Item(ARCADE_ITEM_CELL_NAME0).textColour[3], 1.0f);
    EXPECT_TRUE(Item(ARCADE_ITEM_CELL_BUTTON0).down);
    // This link is what carries the focus from a chosen row to the grid when the page is used by
    // keys alone.
    EXPECT_EQ(Item(ARCADE_ITEM_ROW0).activateLink, ARCADE_ITEM_CELL_BUTTON0);
    // The tabs: class 0 (tab 4) down, class 2 open, the others closed.
    for (int32_t i = 0; i < ARCADE_CLASS_TABS; ++i)
    {
        // Tabs run against the classes: class 0 sits at tab 4 and class 2 at tab 2, as 4 - class
        // gives. A tab is enabled only if there is a car of its class.
        EXPECT_EQ(Item(ARCADE_ITEM_TAB0 + i).down, i == 4) << i;
        EXPECT_EQ(Item(ARCADE_ITEM_TAB0 + i).enabled, i == 4 || i == 2) << i;
    }
    // The pictures the workers were asked for: the race's three, the cars'.
    EXPECT_STREQ(Page.previewNames[0], "Maps/Harbour Sprint.dds");
    EXPECT_STREQ(Page.previewNames[1], "Maps/Harbour Sprint_overlay.dds");
    EXPECT_STREQ(Page.previewNames[2], "Cities/Harbour.png");
    EXPECT_TRUE(Item(ARCADE_ITEM_PREVIEW_MAIN).visible);
    EXPECT_GT(Item(ARCADE_ITEM_PREVIEW_MAIN).downColour[3], 0.5f);
    // The overlay is uncovered as the map fades in: its height follows the map's alpha, so an
    // alpha of 0.5 would show 164 of the 328 rows.
    EXPECT_FLOAT_EQ(Item(ARCADE_ITEM_PREVIEW_OVERLAY).sourceRect[3],
                    328.0f * Item(ARCADE_ITEM_PREVIEW_MAIN).downColour[3]);
    EXPECT_EQ(Page.carPreviews[0].entry, Data->ProfileManager.FindGarageEntry(50100));
    EXPECT_EQ(Page.carPreviews[MENU_CAR_PREVIEW_LARGE].entry, Data->ProfileManager.FindGarageEntry(50100));
    EXPECT_TRUE(Page.carPreviews[0].loaded.load());
    // A bar is 7.4 wide per point, so 5 points end at 37. It glides there, and the pop-in is too
    // short to finish, hence the wide tolerance.
    EXPECT_NEAR(Item(ARCADE_ITEM_BAR0 + 4).sourceRect[2], 5 * 7.4f, 2.0f); // most of the way

    // Another row, another tab, another car.
    Item(ARCADE_ITEM_ROW0 + 2).down = true;
    Run(1);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 2);
    EXPECT_EQ(Data->Session.CurrentRace, catalogue.GetCityRace(0, 2, false, false, false));
    EXPECT_FALSE(Item(ARCADE_ITEM_ROW0 + 1).down);
    Item(ARCADE_ITEM_TAB0 + 2).down = true;
    Run(1);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).carClass, 2);
    EXPECT_TRUE(Item(ARCADE_ITEM_TAB0 + 2).down);
    EXPECT_FALSE(Item(ARCADE_ITEM_TAB0 + 4).down);
    Run(2);
    EXPECT_EQ(TextOf(ARCADE_ITEM_CELL_NAME0), "Brand KESTREL");
    // Opening another class only changes what the grid lists. The chosen car stays the SPARROW
    // until a cell is taken, so the KESTREL's name is still dimmed.
    EXPECT_FLOAT_EQ(Item(ARCADE_ITEM_CELL_NAME0).textColour[3], 0.35f); // not the chosen car yet
    Item(ARCADE_ITEM_CELL_BUTTON0).down = true;
    Run(2);
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).carIndex, 50101);
    EXPECT_EQ(Data->Session.SelectedCar, Data->ProfileManager.FindGarageEntry(50101));
    EXPECT_EQ(TextOf(ARCADE_ITEM_CHOSEN_NAME), "Brand\nKESTREL");

    // The gearbox pair sets the profile's option, and shows it.
    Press(ARCADE_ITEM_GEAR_MANUAL);
    // Only the low byte of the option is compared; the check says nothing about the other bits.
    EXPECT_EQ(Data->Profile.block.automaticGearbox & 0xFF, 0);
    EXPECT_TRUE(Item(ARCADE_ITEM_GEAR_MANUAL).down);
    Press(ARCADE_ITEM_GEAR_AUTOMATIC);
    EXPECT_EQ(Data->Profile.block.automaticGearbox & 0xFF, 1);
    EXPECT_FALSE(Item(ARCADE_ITEM_GEAR_MANUAL).down);
}

TEST_F(ArcadeMenuTest, CityThirteenSparklesAndATimeTrialStartsItsKindOfRace)
{
    SmallCatalogue();
    City(13, "Glitter");
    Race(13, 0, "Glitter Run");
    Remember(ARCADE_MODE_TIME_TRIAL, {13, 0, 0, 0, 50100, 4});
    Open(ARCADE_MODE_TIME_TRIAL);
    EXPECT_FLOAT_EQ(Control->sparkleLevel, 1.0f);
    Press(ARCADE_ITEM_CITY_RIGHT);
    ASSERT_EQ(Record(ARCADE_MODE_TIME_TRIAL).city, 0);
    // Nothing is drawn in this test, so the level is cleared by hand. If it is still 0 after a
    // step, the page has stopped raising it for the new city.
    Control->sparkleLevel = 0.0f; // the draw lets it fall
    Run(1);
    EXPECT_FLOAT_EQ(Control->sparkleLevel, 0.0f);
    Press(ARCADE_ITEM_START);
    EXPECT_TRUE(Control->raceRequested);
    // The kind of race comes from the page's mode; the same button in arcade mode gives
    // RACE_STANDARD.
    EXPECT_EQ(Data->Session.RaceType, RACE_TIMETRIAL);
    EXPECT_EQ(Data->Session.CurrentRace->Id, HashName("Harbour Loop"));
}

TEST_F(ArcadeMenuTest, RaceInformationByUnitsAndTheBestTime)
{
    SmallCatalogue();
    Remember(ARCADE_MODE_TIME_TRIAL, {0, 0, 0, 0, 50100, 4});
    Open(ARCADE_MODE_TIME_TRIAL);
    EXPECT_EQ(Page.pageFlags, ARCADE_FLAG_ARCADE | ARCADE_FLAG_TIME_TRIAL);
    EXPECT_EQ(Info(0), "2.5 km");
    EXPECT_EQ(Info(1), "TIME1");
    EXPECT_EQ(Info(2), "WEATHER2");
    EXPECT_EQ(Info(5), "--:--.--");
    EXPECT_EQ(Info(4), "4");
    EXPECT_FALSE(Item(ARCADE_ITEM_OPTION_A_FIRST).visible);
    // This bit switches lengths to miles: 2.5 km is about 1.55 miles and is shown as 1.6.
    Data->Profile.block.optionWord |= 0x40000000u;
    auto* progress = Data->Profile.raceProgress.FindAs<SRaceProgress>(HashName("Harbour Loop"));
    // Best times are kept by car class, and the SPARROW is of class 0. 83.456 s is 1 min 23.456 s,
    // and the hundredths are cut off, not rounded, which gives 01:23.45.
    progress->bestTimes[0] = 83.456f;
    Run(1);
    EXPECT_EQ(Info(0), "1.6 mi");
    EXPECT_EQ(Info(5), "01:23.45");
    progress->bestTimes[0] = 1e30f; // from a file: no clock shows it
    Run(1);
    EXPECT_EQ(Info(5), "99:59.99");
    // Zero stands for no time, so the dashes come back even though class 3 has one.
    progress->bestTimes[0] = 0.0f;
    progress->bestTimes[3] = 60.0f; // another class's time is not this one
    Run(1);
    EXPECT_EQ(Info(5), "--:--.--");
}

// The lobby value is text and counts only if the whole of it is a class number. "2x" is refused
// despite its leading digit, as are 7, -1, an empty value and none at all.
TEST_F(ArcadeMenuTest, TheRoomsClassIsTakenOnlyWhenItIsAClass)
{
    SmallCatalogue();
    Car("FALCON", 50102, 2);
    zvtest::FakeMenuNetwork network;
    SetMenuNetwork(&network);
    struct SCase
    {
        const char* Lobby;
        int32_t CarClass, CarIndex, Limit;
    };
    // Taken: the class, its first car for a car of another class, the limit.
    // Not taken: the chosen car's class, the limit the previous class.
    const SCase cases[] = {
        {"2", 2, 50101, 2},  {"0", 0, 50100, 0}, {"7", 0, 50100, 4},     {"-1", 0, 50100, 4},
        {"2x", 0, 50100, 4}, {"", 0, 50100, 4},  {nullptr, 0, 50100, 4},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Lobby ? c.Lobby : "(none)");
        network.Lobby = c.Lobby;
        Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50100, 4});
        // None of the cases expects a limit of 1, so a limit that Enter failed to set would show
        // up.
        Data->Profile.block.onlineCarClass = 1;
        Page.pageFlags = 0;
        Page.pageMode = ARCADE_MODE_ONLINE;
        Page.Enter(0);
        EXPECT_EQ(Page.pageFlags, ARCADE_FLAG_ARCADE | ARCADE_FLAG_ONLINE);
        EXPECT_EQ(Record(ARCADE_MODE_ONLINE).carClass, c.CarClass);
        EXPECT_EQ(Record(ARCADE_MODE_ONLINE).carIndex, c.CarIndex);
        EXPECT_EQ(Data->Profile.block.onlineCarClass, c.Limit);
        EXPECT_FALSE(Page.loaded);
    }
    // The limit from the file comes into range as well.
    network.Lobby = nullptr;
    // The page shows the limit plus one, which would overflow at the largest 32-bit value, so the
    // limit has to be brought down to 4 first.
    Data->Profile.block.onlineCarClass = 2147483647;
    Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50100, 4});
    Page.pageFlags = ARCADE_FLAG_ROOM;
    Page.Enter(0);
    EXPECT_EQ(Data->Profile.block.onlineCarClass, 4);
    Page.pageFlags = 0;
    // Still joining: the room's value is not read.
    network.Lobby = "2";
    network.Joining = true;
    Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50100, 4});
    Page.Enter(0);
    EXPECT_EQ(Record(ARCADE_MODE_ONLINE).carClass, 0);
}

// The fake network records what the page publishes for the local user: word 0 is the car index and
// word 1 its livery, while word 5 holds the countdown as the bits of a float.
TEST_F(ArcadeMenuTest, OnlineTheLocalUserCarriesTheChoiceAndTheHostCountsDown)
{
    SmallCatalogue();
    Race(0, 3, "Harbour Online", true, true);
    zvtest::FakeMenuNetwork network;
    network.Host = true;
    // 0.05 s is six steps, well inside the 32 that Open runs, so the countdown must stop at
    // exactly 0 and not go below it.
    network.Words[5] = std::bit_cast<uint32_t>(0.05f);
    SetMenuNetwork(&network);
    Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50101, 4});
    // Set before Open, because the page passes the livery on while it is being opened and stepped.
    Data->ProfileManager.FindGarageEntry(50101)->selectedLivery = 3;
    Page.pageFlags = ARCADE_FLAG_ROOM;
    Open(ARCADE_MODE_ONLINE);
    EXPECT_EQ(network.Words[0], 50101u);
    EXPECT_EQ(network.Words[1], 3u); // the car's selected livery
    EXPECT_EQ(network.Words[2], 0u);
    EXPECT_EQ(network.Words[3], 0u);
    EXPECT_EQ(std::bit_cast<float>(network.Words[5]), 0.0f); // ran out during the pop-in
    EXPECT_TRUE(network.Ready[READY_EVENT_ROOM]);
    EXPECT_TRUE(network.Complete[READY_EVENT_ROOM]);
    // Race 0 counts only the races the mode allows. "Harbour Online" is at position 3 in the city
    // but is its first multiplayer race.
    EXPECT_EQ(Data->Session.CurrentRace->Id, HashName("Harbour Online"));
    // The class arrows are hidden in a running room; the class value is the limit + 1.
    EXPECT_FALSE(Item(ARCADE_ITEM_OPTION_A_FIRST).visible);
    EXPECT_EQ(Info(5), std::to_string(Data->Profile.block.onlineCarClass + 1));
    // With no room page, neither the hand-over nor the start leaves.
    network.Users = 2;
    Run(2);
    EXPECT_FALSE(Page.leaving);
    Press(ARCADE_ITEM_START);
    EXPECT_FALSE(Page.leaving);
    EXPECT_FALSE(Control->raceRequested);
    // Back in a running room asks first.
    Control->messageBox = nullptr; // no box page: the request is all there is
    Press(ARCADE_ITEM_BACK);
    EXPECT_EQ(Page.pendingTab, -1);
    EXPECT_FALSE(Page.leaving);
}

// The first arrow raises the limit and the second lowers it. Neither wraps, unlike the racers
// arrows in the same place in arcade mode.
TEST_F(ArcadeMenuTest, OnlineClassArrowsStayBetweenZeroAndTheCarsClass)
{
    SmallCatalogue();
    zvtest::FakeMenuNetwork network;
    network.InRoom = false;
    SetMenuNetwork(&network);
    Remember(ARCADE_MODE_ONLINE, {0, 0, 0, 0, 50101, 2});
    // Set to 0 so that Enter is seen to replace it with the class from the remembered record,
    // which is 2.
    Data->Profile.block.onlineCarClass = 0;
    Open(ARCADE_MODE_ONLINE);
    EXPECT_EQ(Data->Profile.block.onlineCarClass, 2); // the class before the car's
    for (int32_t i = 0; i < 2; ++i)
        Press(ARCADE_ITEM_OPTION_A_FIRST);
    EXPECT_EQ(Data->Profile.block.onlineCarClass, 2);
    EXPECT_EQ(Info(5), "3");
    // Four presses from 2 give 1 and 0 and then stay at 0.
    for (int32_t i = 0; i < 4; ++i)
        Press(ARCADE_ITEM_OPTION_A_SECOND);
    EXPECT_EQ(Data->Profile.block.onlineCarClass, 0);
    EXPECT_EQ(Info(4), "3");
}

TEST_F(ArcadeMenuTest, GarageAndBackWithoutTheirPages)
{
    SmallCatalogue();
    Remember(ARCADE_MODE_ARCADE, {0, 0, 1, 1, 50101, 4});
    Open(ARCADE_MODE_ARCADE);
    // No garage page yet: the record is written, the page stays.
    Press(ARCADE_ITEM_GARAGE);
    // The garage's selection is one more record in the same profile array, so the chosen car is
    // handed over there whether or not the page can open.
    EXPECT_EQ(Record(GARAGE_SELECTION_RECORD).carIndex, 50101);
    EXPECT_FALSE(Page.leaving);
    zvtest::SProbePage garage;
    Control->garageMenu = &garage;
    Press(ARCADE_ITEM_GARAGE);
    EXPECT_TRUE(Page.leaving);
    EXPECT_TRUE(garage.loaded);
    EXPECT_EQ(garage.pageFlags, 0);
    // The probe page is local to this test while Control belongs to the fixture, so the pointer is
    // taken back before the probe goes.
    Control->garageMenu = nullptr;
}

// The arcade page is pushed over a page that is still leaving, as in the real menu, and is then
// driven only through HandleMenuInput.
TEST_F(ArcadeMenuTest, ThreeEntersFromTheFirstFocusStartTheRace)
{
    SmallCatalogue();
    Remember(ARCADE_MODE_ARCADE, {0, 1, 1, 1, 50100, 4});
    zvtest::SProbePage main;
    ASSERT_TRUE(PushPage(Control, &main, 1));
    Control->activeSlot = 0;
    main.poppingIn = false; // already on screen, leaving for the arcade page
    main.transitionTime = 0.25f;
    main.leaving = true;
    Page.pageMode = ARCADE_MODE_ARCADE;
    ASSERT_TRUE(PushPage(Control, &Page, 1));
    ASSERT_EQ(Page.focusedItem, ARCADE_ITEM_ROW0 + 1);
    // The arcade page gets the focus only once its slot is the active one. Forty steps, a third of
    // a second, must be enough for the old page to leave and the new one to take over.
    for (int32_t i = 0; i < 40; ++i)
    {
        Step();
        main.Update(STEP, false);
        Run(1, Control->activeSlot == 1);
    }
    ASSERT_EQ(Control->displaySlots[Control->activeSlot], &Page);
    Control->keyboardNavigation = true;
    // One key press and release at a time, the pages stepping after the input.
    auto enter = [&]
    {
        // One step with the key going down and two with it up. The release matters: the next call
        // has to count as a new press, not as a key still held.
        for (bool held : {true, false, false})
        {
            zvtest::SetMenuAction("MENU_ENTER", held, held);
            HandleMenuInput(Control, Cursor, false, false, false);
            Run(1);
        }
    };
    enter();
    EXPECT_EQ(Page.focusedItem, ARCADE_ITEM_CELL_BUTTON0);
    // Enter on a row that is already chosen must not switch it off; it only moves the focus along
    // the row's link.
    EXPECT_EQ(Record(ARCADE_MODE_ARCADE).race, 1); // the row stays chosen
    EXPECT_TRUE(Item(ARCADE_ITEM_ROW0 + 1).down);
    enter();
    EXPECT_EQ(Page.focusedItem, ARCADE_ITEM_START);
    EXPECT_FALSE(Control->raceRequested);
    enter();
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_TRUE(Page.leaving);
    EXPECT_EQ(Data->Session.RaceType, RACE_STANDARD);
    EXPECT_TRUE(Data->Session.SingleRace);
    EXPECT_EQ(Data->Session.CurrentRace, Data->Catalogue.GetCityRace(0, 1, false, false, false));
    EXPECT_EQ(Data->Session.SelectedCar->raced, 1);
    // The leave ends with nothing on screen while the race is handed over.
    Run(40);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Control->displaySlots[Control->activeSlot], nullptr);
    EXPECT_FLOAT_EQ(Page.alpha, 0.0f);
}

// Both ways out must give the same result: the arcade page leaves the stack and the main menu is
// on top again. The second round pushes the same page object once more.
TEST_F(ArcadeMenuTest, TheTabBarAndTheBackButtonLeadBackToTheMainMenu)
{
    SmallCatalogue();
    Remember(ARCADE_MODE_ARCADE, {0, 0, 1, 1, 50100, 4});
    zvtest::SProbePage main;
    ASSERT_TRUE(PushPage(Control, &main, 1));
    Control->activeSlot = 0;
    for (bool byTab : {true, false})
    {
        SCOPED_TRACE(byTab ? "tab" : "back");
        Page.pageMode = ARCADE_MODE_ARCADE;
        ASSERT_TRUE(PushPage(Control, &Page, 1));
        // The breadcrumb after the page's own items: the main menu's tab, then its own.
        EXPECT_EQ(Page.firstTabItem, ARCADE_ITEM_COUNT);
        EXPECT_EQ(Page.tabCount, 2);
        Run(32);
        // The first breadcrumb tab belongs to the main menu, so pressing it means going back one
        // level.
        Press(byTab ? Page.firstTabItem : ARCADE_ITEM_BACK);
        EXPECT_TRUE(Page.leaving);
        EXPECT_EQ(Control->stackDepth, 1);
        EXPECT_EQ(Control->pageStack[0], &main);
        EXPECT_FALSE(Control->raceRequested);
        // The leave has to be complete before the next round, which pushes this page again and
        // needs it unloaded.
        Run(40);
        EXPECT_FALSE(Page.loaded);
    }
}

TEST_F(ArcadeMenuTest, PerformanceBarsAreHeldToTen)
{
    SmallCatalogue();
    SCarInfo* car = Data->ProfileManager.FindCarByIndex(50100);
    ASSERT_NE(car, nullptr);
    // Both values lie outside the scale and are written before the page opens. 50 is held to 10
    // and fills 10 * 7.4 = 74, and -7 is held to 0.
    car->Performance[0] = 50;
    car->Performance[1] = -7;
    Remember(ARCADE_MODE_ARCADE, {0, 0, 1, 1, 50100, 4});
    Open(ARCADE_MODE_ARCADE);
    // 400 steps are over three seconds, enough for the gliding bars to settle within the narrow
    // tolerance of 0.1.
    Run(400);
    EXPECT_NEAR(Item(ARCADE_ITEM_BAR0).sourceRect[2], 74.0f, 0.1f);
    EXPECT_NEAR(Item(ARCADE_ITEM_BAR0 + 1).sourceRect[2], 0.0f, 0.1f);
}
