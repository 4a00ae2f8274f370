// The career event overview over a hand-made catalogue: the help box once
// per race type, the car choice by the event's restriction (lent cars,
// class caps), the grid's scrolling, the texts' scales and prizes, the
// start, an event without a race, and the page inside an online room.
#include "game/menu/CareerEventOverview.h"

#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/RaceType.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/TabBar.h"
#include "game/race/RaceNetwork.h"
#include "support/ArcadeStandIns.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace
{

// The same step goes to the kernel and to each Page.Update, so both reckon with one frame length.
constexpr float STEP = 1.0f / 120.0f;

using FakeNetwork = zvtest::FakeMenuNetwork;

// Links a hand-made track, race, event and progress record together and makes the last the
// session's current event, with one owned car chosen. A test changes these first, since the page
// works out its car, texts and tabs on entering; it then calls Open, acts through Press or a menu
// command, and reads the outcome from the page's items, the session and Control. Run waits for the
// picture loaders after each step, so no check races with a loading thread. Online tests hand the
// page a fake network through SetMenuNetwork.
class CareerEventOverviewTest : public zvtest::MenuFixture
{
protected:
    // The old kernel is dropped, so settings and entities of an earlier test cannot leak in. The
    // path and the fixed step are then set on the new one that GetKernel supplies, before SetUp
    // registers the game data with it.
    CareerEventOverviewTest()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
    }
    // The fake networks are locals of the tests and are gone by now, so the global pointer is
    // cleared first. The string table and the kernel are global too and must not reach the next
    // test.
    ~CareerEventOverviewTest() override
    {
        SetMenuNetwork(nullptr);
        FreeStringTable();
        DeleteKernel();
    }
    void SetUp() override
    {
        zvtest::MenuFixture::SetUp();
        Data = new CGameData;
        // Registering makes the data reachable through the kernel; Data is a shortcut to the same
        // object. If this fails, gtest skips the test body.
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        InitMenuTextEntries();
        Control->messageBox = &Box;
        Control->displaySlots[MENU_BOX_SLOT] = &Box;
        Box.owner = Control;
        // Each text is its own id, so a test can tell from the shown text which id the page looked
        // up.
        for (const char* id :
             {"MSGBOX_TITLE_HELP4", "MSGBOX_BODY_HELP4", "MSGBOX_TITLE_HELP1", "MSGBOX_BODY_HELP1",
              "MSGBOX_TITLE_LEAVINGMP", "MSGBOX_BODY_LEAVINGMP", "EVENTCOMPLETED", "STARTEVENT"})
            Text(id, id);

        auto* track = new STrackInfo{};
        std::snprintf(track->CityName, sizeof track->CityName, "Harbour");
        std::snprintf(track->CityIconName, sizeof track->CityIconName, "Cities/Harbour.png");
        Data->Catalogue.Tracks.Insert(HashName("Harbour"), track);
        // The track is handed to the catalogue, but Race, Event and Progress are members of the
        // fixture and are linked by address alone.
        Race.Track = track;
        Race.Laps = 3;
        // Three laps of 2.4 km give the 7.2 km that the descriptor test expects.
        Race.LapLengthKm = 2.4f;
        Race.Drivers = 6;
        Event.RaceCount = 1;
        Event.Races[0] = &Race;
        Event.EventType = RACE_STANDARD;
        Event.Id = 77;
        Event.MoneyPrizes[0] = 1000;
        Event.MoneyPrizes[1] = 500;
        std::snprintf(Event.EventName, sizeof Event.EventName, "First Laps");
        std::snprintf(Event.MiniatureName, sizeof Event.MiniatureName, "Maps/Harbour01.dds");
        Progress.event = &Event;
        Progress.eventId = Event.Id;
        Data->Session.CurrentEvent = &Progress;
        // Help already seen for every type unless a test clears its bit.
        Data->Profile.block.optionWord = 0x3FF;
        Car("SPARROW", 50100, 0);
        Selection() = {0, 0, 0, 0, 50100, 4};
    }
    // The previews are unloaded in any case, also when the page has already unloaded itself at the
    // end of a leave. Both calls come before the base takes down what the page was working with.
    void TearDown() override
    {
        if (Page.loaded)
            Page.Unload();
        Page.UnloadPreviews();
        zvtest::MenuFixture::TearDown();
    }

    // The entry gets a heap copy, terminator included, because it stays in the global table until
    // the destructor frees that table and may outlast the caller's string.
    void Text(const char* id, const char* text)
    {
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    SStringEntry* Entry(const char* id) { return g_StringTable.FindAs<SStringEntry>(HashName(id)); }
    // All performance points get the same value, so it does not matter which bar a test reads.
    // With owned false the car is in the catalogue but has no garage entry.
    void Car(const char* name, int32_t index, int32_t carClass, bool owned = true, int32_t performance = 3)
    {
        SCarInfo* car = zvtest::AddArcadeCar(*Data, name, index, carClass, owned);
        for (int32_t& points : car->Performance)
            points = performance;
    }
    SArcadeSelection& Selection() { return Data->Profile.block.selection[CAREER_SELECTION_RECORD]; }

    // Enters the page directly and not through the stack, so a test that looks at the stack must
    // build it beforehand. The 32 steps end the pop-in, and the second assertion fails if that
    // ever takes longer. A failed assertion returns from Open, not from the test.
    void Open(int32_t flags = OVERVIEW_FLAG_CAREER)
    {
        Page.pageFlags = flags;
        Page.owner = Control;
        Page.Enter(1);
        ASSERT_TRUE(Page.loaded);
        Run(32); // the pop-in
        ASSERT_FALSE(Page.poppingIn);
    }
    void Run(int32_t steps, bool focused = true)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            Page.Update(STEP, focused);
            // Pictures load on other threads. Waiting here until none is busy makes the state
            // after a step the same on every run.
            while (Page.previewsLoading.load() || Page.carPreviewsLoading.load() || Layer.Hge->Busy.load())
                std::this_thread::yield();
        }
    }
    // Sets the flag a click would leave behind; the one step that follows is the one that acts on
    // it.
    void Press(int32_t item)
    {
        Page.items[item].pressed = true;
        Run(1);
    }
    // The first item of the kind at a point in virtual pixels; -1 none.
    int32_t At(float x, float y, int32_t kind) const
    {
        for (int32_t i = 0; i < Page.itemCount; ++i)
        {
            const SMenuItem& item = Page.items[i];
            if (item.kind == kind && std::fabs(item.x * 1280.0f - x) < 0.01f &&
                std::fabs(item.y * 720.0f - y) < 0.01f)
                return i;
        }
        return -1;
    }
    std::string TextAt(float x, float y) const
    {
        const int32_t i = At(x, y, MENU_ITEM_TEXT);
        return i >= 0 && Page.items[i].text && Page.items[i].text->Text ? Page.items[i].text->Text : "<none>";
    }
    // The tabs are stored from the highest class down: class 4 is the first tab item and class 0
    // the fifth.
    SMenuItem& Tab(int32_t carClass) { return Page.items[Page.ClassTabItem() + 4 - carClass]; }
    // Each car cell takes three items in a row. The button is the first and the car's name, read
    // by CellText, the third.
    SMenuItem& CellButton(int32_t i) { return Page.items[Page.CarCellItem() + 3 * i]; }
    std::string CellText(int32_t i)
    {
        const SStringEntry* e = Page.items[Page.CarCellItem() + 3 * i + 2].text;
        return e && e->Text ? e->Text : "";
    }
    void CloseBox()
    {
        if (Control->messageBoxOpen)
            Box.Unload();
    }

    // Members are destroyed in reverse order, so the page goes before the box and the event data
    // it points to, and the directory change ends before its folder is removed.
    zvtest::TempDir Folder;
    zvtest::ScopedChdir Chdir{Folder.Path()};
    zvtest::HgeTestLayer Layer;
    CGameData* Data = nullptr;
    SMessageBox Box;
    SRaceInfo Race{};
    SEventInfo Event{};
    SEventProgress Progress{};
    SCareerEventOverviewMenu Page;
};

} // namespace

// The race type is itself the bit that marks its help as seen: a first slalom turns 0x40000000
// into 0x40000004 and opens the box for HELP4. The other types have several bits or lie outside
// the ten help bits; taking those as flags would overwrite options kept in the same word.
TEST_F(CareerEventOverviewTest, HelpOpensOncePerSingleRaceTypeBit)
{
    struct SCase
    {
        const char* Name;
        int32_t Type;
        uint32_t WordBefore;
        bool Opens;
        uint32_t WordAfter;
    } const cases[] = {
        {"slalom, first time", RACE_SLALOM, 0x40000000u, true, 0x40000004u},
        {"slalom, again", RACE_SLALOM, 0x40000004u, false, 0x40000004u},
        // A type that is not one bit of 1 to 512 opens no box and leaves
        // the word, whose high bits are options.
        {"two bits", 3, 0, false, 0},
        {"the miles bit", 0x40000000, 0, false, 0},
        {"negative", -1, 0, false, 0},
        {"above credits", 1024, 0, false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A box opened by the case before would make the next check read as opened.
        CloseBox();
        Event.EventType = c.Type;
        Data->Profile.block.optionWord = c.WordBefore;
        Page.Enter(1);
        EXPECT_EQ(Control->messageBoxOpen, c.Opens);
        EXPECT_EQ(Data->Profile.block.optionWord, c.WordAfter);
        if (c.Opens)
        {
            EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_HELP4");
            EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_HELP4");
            EXPECT_EQ(Control->messageBoxType, BOX_SMALL_OK);
            EXPECT_EQ(Control->messageBoxCallback, nullptr);
        }
        Page.Unload();
    }
    // The help button opens it again, whatever the word says.
    CloseBox();
    Event.EventType = RACE_STANDARD;
    Open();
    Press(Page.HelpItem());
    EXPECT_TRUE(Control->messageBoxOpen);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_HELP1");
}

// A negative restriction lends the car of that index, here 50103, which the player does not own.
// The car gets a garage entry for as long as the page is open and takes over the selection.
TEST_F(CareerEventOverviewTest, LentCarStandsAloneAndGoesBack)
{
    Car("KESTREL", 50101, 0);
    Car("HERON", 50102, 2);
    Car("LENT", 50103, 3, false);
    Selection().carIndex = 50101;
    Event.CarRestriction = -50103;
    Open();
    EXPECT_EQ(Control->temporaryCarIndex, 50103);
    EXPECT_EQ(Selection().carIndex, 50103);
    EXPECT_EQ(Selection().carClass, 3);
    ASSERT_NE(Data->ProfileManager.FindGarageEntry(50103), nullptr);
    // With a lent car there is nothing to choose, so the focus goes straight to the start button.
    EXPECT_EQ(Page.focusedItem, 3); // the start button
    EXPECT_EQ(CellText(0), "Brand LENT");
    EXPECT_TRUE(CellButton(0).visible);
    // The cell shows the car but cannot be pressed, and the player's own cars are left out of the
    // grid.
    EXPECT_FALSE(CellButton(0).enabled);
    for (int32_t i = 1; i < OVERVIEW_CAR_CELLS; ++i)
        EXPECT_FALSE(CellButton(i).visible) << i;
    for (int32_t c = 0; c < 5; ++c)
    {
        EXPECT_EQ(Tab(c).down, c == 3) << c;
        EXPECT_EQ(Tab(c).enabled, c == 3) << c;
    }
    // A press on another tab changes nothing.
    Tab(0).down = true;
    Run(1);
    EXPECT_EQ(Selection().carClass, 3);
    EXPECT_EQ(Data->Session.SelectedCar, Data->ProfileManager.FindGarageEntry(50103));

    Press(1); // back
    EXPECT_TRUE(Page.leaving);
    // Leaving takes the lent car back: the index returns to -1 and the garage entry is removed, so
    // the player does not keep the car.
    EXPECT_EQ(Control->temporaryCarIndex, -1);
    EXPECT_EQ(Data->ProfileManager.FindGarageEntry(50103), nullptr);
}

// A lent index that the catalogue does not have must not produce a garage entry. The page then
// acts as if there were no restriction: the player's car stays chosen and the tabs stay open.
TEST_F(CareerEventOverviewTest, LentCarMissingFromTheCatalogueIsNotLent)
{
    Selection().carIndex = 50100;
    Event.CarRestriction = -99999;
    Open();
    EXPECT_EQ(Control->temporaryCarIndex, -1);
    EXPECT_EQ(Selection().carIndex, 50100);
    EXPECT_EQ(Data->Session.SelectedCar, Data->ProfileManager.FindGarageEntry(50100));
    EXPECT_TRUE(Tab(0).enabled);
}

// A positive restriction closes the lower classes. The value is one above the lowest open class,
// so 3 leaves classes 2 to 4.
TEST_F(CareerEventOverviewTest, ClassCapGreysTheClassesBelow)
{
    Car("HERON", 50102, 2);
    Car("OWL", 50104, 4);
    Selection().carIndex = 50100; // class 0: below the cap
    Event.CarRestriction = 3;
    Open();
    // The chosen car was of class 0, so the page moves the selection to class 2, the lowest one
    // open, and to the car owned there.
    EXPECT_EQ(Selection().carClass, 2);
    EXPECT_EQ(Selection().carIndex, 50102);
    for (int32_t c = 0; c < 5; ++c)
    {
        SCOPED_TRACE(c);
        const bool capped = c < 2;
        EXPECT_EQ(Tab(c).enabled, !capped);
        EXPECT_FLOAT_EQ(Tab(c).downColour[0], capped ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(Tab(c).downColour[3], capped ? 0.5f : 1.0f);
        EXPECT_EQ(Tab(c).down, c == 2);
    }
    // Another open class can be chosen; a capped one cannot.
    Tab(4).down = true;
    Run(1);
    EXPECT_EQ(Selection().carClass, 4);
    Tab(0).down = true;
    Run(1);
    EXPECT_EQ(Selection().carClass, 4);

    // A cap past the classes there are: the top class alone.
    Event.CarRestriction = 9;
    // The restriction is worked out on entering, so the page has to be opened again for the new
    // value to count.
    Page.Unload();
    Open();
    // 9 would make 8 the lowest class; it is held to 4, so at least the top class stays open.
    EXPECT_EQ(Selection().carClass, 4);
    EXPECT_TRUE(Tab(4).enabled);
    EXPECT_FALSE(Tab(3).enabled);
}

TEST_F(CareerEventOverviewTest, TenCarsScrollByRowsOfFour)
{
    // Together with the Sparrow from SetUp this makes ten cars of class 0, two more than the eight
    // cells hold.
    for (int32_t i = 1; i < 10; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "CAR%i", i);
        Car(name, 50100 + i, 0);
    }
    Open();
    const int32_t up = Page.ControlItem(), down = up + 1;
    EXPECT_EQ(Page.pageState, 0);
    EXPECT_FALSE(Page.items[up].visible);
    EXPECT_TRUE(Page.items[down].visible);
    Press(down);
    // One press moves by a row of four cars, which leaves 10 - 4 = 6 of them in the grid.
    EXPECT_EQ(Page.pageState, 4);
    EXPECT_TRUE(Page.items[up].visible);
    EXPECT_FALSE(Page.items[down].visible);
    Press(down); // 4 + 8 is not below 10
    EXPECT_EQ(Page.pageState, 4);
    // Cell 5 at offset 4 holds list place 9, the last car; cell 6 and those after it have none.
    EXPECT_EQ(CellText(5), "Brand CAR9");
    EXPECT_FALSE(CellButton(6).visible);
    Press(up);
    EXPECT_EQ(Page.pageState, 0);
    // The press at the top must leave the offset at 0 and not take it to -4.
    Press(up);
    EXPECT_EQ(Page.pageState, 0);
}

TEST_F(CareerEventOverviewTest, TextsScalesMoneyAndPrizes)
{
    struct SCase
    {
        size_t NameLength;
        float Scale;
    } const names[] = {{30, 0.55f}, {26, 0.75f}};
    // The longer name gets the smaller scale, 0.55 at 30 characters against 0.75 at 26, and the
    // text itself must not be cut.
    for (const SCase& c : names)
    {
        std::string name(c.NameLength, 'N');
        std::snprintf(Event.EventName, sizeof Event.EventName, "%s", name.c_str());
        Page.Enter(0);
        Page.Enter(1);
        const int32_t item = At(996, 92, MENU_ITEM_TEXT);
        ASSERT_GE(item, 0);
        EXPECT_FLOAT_EQ(Page.items[item].text->Scale, c.Scale) << c.NameLength;
        EXPECT_EQ(std::string(Page.items[item].text->Text), name);
        Page.Unload();
    }
    EXPECT_EQ(TextAt(996, 70), "Harbour");

    struct SMoney
    {
        int32_t Money;
        const char* Shown;
    } const money[] = {{1234567, "   \x80    1.234.567"}, {999, "   \x80    999"}, {0, "   \x80    0"}};
    // The amount gets a dot between groups of three digits, so 999 has none and 1234567 has two.
    // The page is entered anew for each amount, as the text is made on entering.
    for (const SMoney& m : money)
    {
        Data->Profile.block.money = m.Money;
        Page.Enter(1);
        EXPECT_EQ(TextAt(1094, 22), m.Shown);
        Page.Unload();
    }

    // Objective 1 done, 2 not.
    Progress.primaryDone = 1;
    Page.Enter(1);
    EXPECT_EQ(Page.items[At(150, 250, MENU_ITEM_TEXT)].text, Entry("EVENTCOMPLETED"));
    EXPECT_EQ(TextAt(260, 250), " 500");
    const SMenuItem& icon1 = Page.items[At(68, 158, MENU_ITEM_PICTURE)];
    const SMenuItem& icon2 = Page.items[At(68, 200, MENU_ITEM_PICTURE)];
    EXPECT_FLOAT_EQ(icon1.downColour[3], 1.0f);
    // The icon of an open objective is dimmed in both colour and alpha, while the finished one
    // keeps full alpha.
    EXPECT_FLOAT_EQ(icon2.downColour[0], 208.0f / 255.0f);
    EXPECT_FLOAT_EQ(icon2.downColour[3], 144.0f / 255.0f);
    // The banner and its icon by race type; the descriptors below.
    EXPECT_EQ(Page.items[At(68, 114, MENU_ITEM_PICTURE)].normalFrame, 5);
    EXPECT_EQ(TextAt(110, 302), "3");
    EXPECT_EQ(TextAt(110, 356), "7.2 km");
    EXPECT_EQ(TextAt(258, 302), "6");
}

// Starting copies what the race needs into the session: event mode on, single race off, and the
// race type from the event. The request flag on Control then tells that a race is wanted.
TEST_F(CareerEventOverviewTest, StartHandsTheEventToTheRace)
{
    Open();
    EXPECT_EQ(Data->Session.CurrentRace, &Race);
    EXPECT_TRUE(Page.items[3].enabled);
    Press(3);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_TRUE(Page.leaving);
    EXPECT_TRUE(Data->Session.Event);
    EXPECT_FALSE(Data->Session.SingleRace);
    EXPECT_EQ(Data->Session.RaceType, RACE_STANDARD);
    // The leave ends: the page unloads, the active slot flips, and the page
    // there is not shown either while the race is handed over.
    zvtest::SProbePage below;
    const int32_t slot = Control->activeSlot;
    // Open does not go through Control, so the page and a neighbour are put into the display slots
    // by hand for the end of the leave to work on.
    Control->displaySlots[slot] = &Page;
    Control->displaySlots[1 - slot] = &below;
    Run(40);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Control->activeSlot, 1 - slot);
    EXPECT_EQ(Control->displaySlots[1 - slot], nullptr);
}

TEST_F(CareerEventOverviewTest, EventWithoutRaceCannotStart)
{
    // The race count stays at 1, so the page has to look at the pointer itself and not just at the
    // count.
    Event.Races[0] = nullptr;
    Open();
    Run(10);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_FALSE(Page.items[Page.PreviewItem() + k].visible) << k;
    EXPECT_FALSE(Page.previewsLoading.load());
    // The empty name shows that no picture was asked for, which is also why no loader is running.
    EXPECT_EQ(Page.previewNames[0][0], 0);
    EXPECT_EQ(TextAt(110, 302), ""); // laps
    EXPECT_EQ(TextAt(258, 302), ""); // racers
    EXPECT_FALSE(Page.items[3].enabled);
    Press(3);
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_FALSE(Page.leaving);
    EXPECT_EQ(Data->Session.CurrentRace, nullptr);
}

// Ratings outside 0 to 10 are brought into that range before a bar is drawn. 50 gives the full
// width of 74 and -7 a width of 0, so the source rectangle never runs over the bar's picture or
// turns negative.
TEST_F(CareerEventOverviewTest, PerformanceBarsAreHeldToTen)
{
    Car("WILD", 50109, 1, true, 50);
    Selection().carIndex = 50109;
    Open();
    // The bars move towards their value over time, so many steps are run before the width is
    // compared, and a tenth of a pixel is allowed.
    Run(400);
    const int32_t bars = Page.ControlItem() + 5;
    EXPECT_NEAR(Page.items[bars].sourceRect[2], 74.0f, 0.1f);
    // The rating is changed while the page is open, and the bar follows without a new Enter.
    Data->ProfileManager.FindCarByIndex(50109)->Performance[0] = -7;
    Run(400);
    EXPECT_NEAR(Page.items[bars].sourceRect[2], 0.0f, 0.1f);
}

TEST_F(CareerEventOverviewTest, OnlineRoomLeavesAsksAndStarts)
{
    FakeNetwork network;
    SetMenuNetwork(&network);
    zvtest::SProbePage hub, cards;
    hub.owner = cards.owner = Control;
    // The stack is built by hand because the answer to the box depends on its depth and Open does
    // not push anything.
    Control->pageStack[0] = &hub;
    Control->pageStack[1] = &cards;
    Control->pageStack[2] = &Page;
    Control->stackDepth = 3;
    Open(OVERVIEW_FLAG_ONLINE);
    EXPECT_EQ(TextAt(1050, 669), "<none>");        // no text item there: the start is a button
    EXPECT_EQ(At(68, 158, MENU_ITEM_PICTURE), -1); // no objectives online

    // BACK asks first; OK on a stack of three shuts online play and pops.
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    ASSERT_TRUE(Control->messageBoxOpen);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_LEAVINGMP");
    EXPECT_EQ(Control->messageBoxCallback, LeaveRoomCallback);
    EXPECT_EQ(Page.pendingTab, -1);
    // Asking is not leaving: until the box is answered the stack keeps its three pages.
    EXPECT_EQ(Control->stackDepth, 3);
    // While the box is open the page leaves the commands to it.
    Control->menuCommand = MENU_CMD_BACK;
    // Without the focus the page must not take the command, or the open box would never get to see
    // it.
    Run(1, false);
    EXPECT_EQ(Control->menuCommand, MENU_CMD_BACK);
    Control->menuCommand = MENU_CMD_NONE;
    Box.Unload();
    // The callback is called as the box would call it on OK. It shuts the network down once and
    // pops one page, from three to two.
    LeaveRoomCallback(MESSAGE_BOX_OK, &Page);
    EXPECT_EQ(network.Shutdowns, 1);
    EXPECT_EQ(Control->stackDepth, 2);
    EXPECT_TRUE(Page.leaving);
}

TEST_F(CareerEventOverviewTest, OnlineCompleteRoomStartsTheEventRace)
{
    FakeNetwork network;
    SetMenuNetwork(&network);
    auto* card = new SCardInfo{};
    card->Event = &Event;
    ASSERT_TRUE(Data->Catalogue.Cards.Insert(9, card));
    // Online the event is reached through the chosen card. The page looks up the profile's record
    // by the event's id, which is why the session ends with this record and not with the fixture's
    // Progress.
    Data->Profile.block.selectedCardId = 9;
    auto* record = new SEventProgress{};
    record->event = &Event;
    record->eventId = Event.Id;
    ASSERT_TRUE(Data->Profile.eventProgress.Insert(Event.Id, record));
    Open(OVERVIEW_FLAG_ONLINE);
    Run(2);
    EXPECT_FALSE(Control->raceRequested); // one player
    // Start leads to the challenge room, when there is one.
    zvtest::SProbePage lobby;
    Control->onlineChallengeLobby = &lobby;
    // While the room is not complete, the start button opens the challenge lobby and requests no
    // race. The depth goes from 0 to 1, as the page itself was never pushed.
    Press(3);
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_EQ(Control->pageStack[0], &lobby);
    EXPECT_TRUE(Page.leaving);
    Control->onlineChallengeLobby = nullptr;
    Control->stackDepth = 0;
    Open(OVERVIEW_FLAG_ONLINE);
    // Two players and a completed ready room start the race without a press. The room is also
    // locked, so nobody can join once the race is on its way.
    network.Users = 2;
    network.Complete[READY_EVENT_ROOM] = true;
    Run(1);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_TRUE(Page.leaving);
    EXPECT_TRUE(network.Locked);
    EXPECT_TRUE(Data->Session.Online);
    EXPECT_EQ(Data->Session.CurrentEvent, record);
}

TEST_F(CareerEventOverviewTest, OnlineHostCountdownAndLostSession)
{
    FakeNetwork network;
    network.Host = true;
    network.Users = 2;
    const float start = 0.02f;
    // The shared words are integers, so the countdown travels as the bits of a float; memcpy moves
    // them without a cast between pointer types. 0.02 s is under three steps of 1/120 s, so it
    // runs out within Open.
    std::memcpy(&network.Words[5], &start, sizeof start);
    SetMenuNetwork(&network);
    zvtest::SProbePage hub, lobby;
    Control->pageStack[0] = &lobby;
    Control->pageStack[1] = &hub;
    Control->pageStack[2] = &Page;
    Control->stackDepth = 3;
    Open(OVERVIEW_FLAG_ONLINE);
    // The host's countdown below 15 s runs out: the room is made ready.
    EXPECT_TRUE(network.Ready[READY_EVENT_ROOM]);
    EXPECT_TRUE(network.Complete[READY_EVENT_ROOM]);
    float left = 1.0f;
    std::memcpy(&left, &network.Words[5], sizeof left);
    // The countdown must stop at exactly 0 and not go below.
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(network.Words[0], 50100u); // the car chosen

    // The session lost: the error taken, the box shut, back to the hub.
    network.Complete[READY_EVENT_ROOM] = false;
    // A box is opened first, to show that losing the session closes it and does not leave it over
    // the hub.
    ShowMessageBox(Control, "t", "b", BOX_OK, nullptr, nullptr, nullptr, false);
    network.Error = NET_ERROR_SESSION_LOST;
    Run(1);
    // The error is taken from the network when it is handled, so it is not handled again on the
    // next step.
    EXPECT_EQ(network.Error, 0);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_EQ(network.Shutdowns, 1);
    // The page is popped and the hub, placed at index 1, is on top. The hub then has its own error
    // box to show.
    EXPECT_EQ(Control->stackDepth, 2);
    EXPECT_EQ(Control->pageStack[1], &hub);
    EXPECT_EQ(Control->hubErrorBox, 1);
    EXPECT_TRUE(Page.leaving);
}

TEST_F(CareerEventOverviewTest, StackedTabLabelGarageAndUnload)
{
    // Stacked below another page: only the tab label, the session's title.
    Data->Session.SetEventTitle("3");
    Page.Enter(0);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Page.itemCount, 0);
    ASSERT_NE(Page.tabName, nullptr);
    EXPECT_STREQ(Page.tabName->Text, "Event 3");
    EXPECT_FLOAT_EQ(Page.tabName->Scale, 0.65f);
    Page.pageFlags = OVERVIEW_FLAG_ONLINE;
    Page.Enter(0);
    EXPECT_FLOAT_EQ(Page.tabName->Scale, 0.5f);

    // The garage gets the chosen car and the flags it needs, then is pushed.
    struct SCase
    {
        int32_t Flags, GarageFlags;
    } const cases[] = {{OVERVIEW_FLAG_CAREER, 0},
                       {OVERVIEW_FLAG_CAREER | OVERVIEW_FLAG_ONLINE_ARCADE, OVERVIEW_FLAG_ONLINE_ARCADE},
                       {OVERVIEW_FLAG_ONLINE, OVERVIEW_FLAG_ONLINE}};
    zvtest::SProbePage garage;
    Control->garageMenu = &garage;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Flags);
        Control->stackDepth = 0;
        // -1 can match none of the expected flags, so even the 0 of the first case must have been
        // written by the page.
        garage.pageFlags = -1;
        Open(c.Flags);
        Press(2);
        // The online flags are passed on to the garage and the career flag is dropped.
        EXPECT_EQ(garage.pageFlags, c.GarageFlags);
        EXPECT_EQ(Data->Profile.block.selection[4].carIndex, 50100);
        EXPECT_EQ(Control->stackDepth, 1);
        EXPECT_TRUE(Page.leaving);
        Run(40); // the leave ends: the page unloads itself
        EXPECT_FALSE(Page.loaded);
        // The names in the cells point into this block, so the item pointers checked below must be
        // cleared along with it.
        EXPECT_EQ(Page.carTexts, nullptr);
        for (int32_t i = 0; i < OVERVIEW_CAR_CELLS; ++i)
            EXPECT_EQ(Page.items[Page.CarCellItem() + 3 * i + 2].text, nullptr);
    }
    // The garage probe is a local, so Control's pointer to it is cleared; the same step sets up
    // the case without a garage page.
    Control->garageMenu = nullptr;
    // Without a garage page the button does nothing.
    Control->stackDepth = 0;
    Open();
    Press(2);
    EXPECT_FALSE(Page.leaving);
}
