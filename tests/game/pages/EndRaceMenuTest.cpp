/*
 * Drives the end-of-race page without a screen: a test sets up a session and a race, opens the
 * page through the menu control, clicks buttons by setting item flags and steps it by hand.
 * Results are read back from the page's items and text buffers and from the race, session and
 * control it changes. The table tests build each case on a fresh session by calling TearDown and
 * SetUp themselves, while the page object lives on. What the race is told is seen through an exit
 * counter and a list of recorded resets.
 */
#include "game/pages/EndRaceMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Videos.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/level/TrackRecords.h"
#include "game/menu/MenuControl.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "support/KernelRace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The race's Exit only counted: the page calls it when it leaves the race.
class ExitCountingRace : public CGameControl
{
public:
    bool Exit() override
    {
        ++Exits;
        return true;
    }
    int32_t Exits = 0;
};

// The page with its resets recorded in place of the race's.
struct SRecordingEndRace : SEndRaceMenu
{
    // The base method is not called, so the race stays as it was and the flags it holds can be
    // checked after a reset. Each entry keeps the argument order: for replay first, then restart.
    void ResetTheRace(bool forReplay, bool restart) override { Resets.emplace_back(forReplay, restart); }
    std::vector<std::pair<bool, bool>> Resets;
};

// Half a second is 60 steps, which is how the loop bounds below are to be read.
constexpr float STEP = 1.0f / 120.0f;
// Each id is also stored as its own text, so a label can be compared directly with the id the page
// looked up.
const char* const TEXTS[] = {
    "TAB_ENDRACE", "CHAT",       "QUITEVENT", "RESTART",      "TRYAGAIN",          "NEXTRACE",
    "OK",          "VIEWREPLAY", "FAILED",    "INPROGRESS",   "MSGBOX_TITLE_QUIT", "MSGBOX_BODY_QUIT",
    "RACETIME",    "FASTLAP",    "CLEARED",   "STREAK_TOTAL", "ONLINE_RANK"};

// The race's slots and session point into members of this fixture, so those members have to stay
// in place until TearDown has taken the race down.
class EndRaceMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the helper returns only from the helper; the wrapper ends SetUp
        // too, before the pointers are used.
        ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(Data, Race));
        Race->GameData = Data;
        Control = new CMenuControl(true, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, Control));
        Control->activeSlot = 0;
        Page.owner = Control;
        Page.data = Data;
        Page.race = Race;
        for (const char* id : TEXTS)
        {
            // The fixture keeps no pointer to the copy or its entry; FreeStringTable in TearDown
            // is the only cleanup.
            char* copy = new char[std::strlen(id) + 1];
            std::strcpy(copy, id);
            g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
        }
        // The starting point is a single standard race. MakeStreak turns it into an event, and
        // tests of other types overwrite RaceType before they open the page.
        Data->Session.RaceType = RACE_STANDARD;
        Data->Session.SingleRace = true;
        // With three races, index 1 is a middle race and index 2 the last one.
        Event.RaceCount = 3;
        Event.EventType = RACE_STREAK;
        Event.ObjectiveConditions[0] = 3;
        Progress.event = &Event;
        // At step 0 a restart or replay is only requested, not carried out; tests that want the
        // direct reset set the index to 1 after opening.
        GetKernel()->StepIndex = 0;
    }
    // Runs from the page inwards: the page is unloaded while control and race still exist, the
    // race's arrays are freed while the race can still be reached, and the entities go after that.
    void TearDown() override
    {
        if (Page.loaded)
            Page.Unload();
        // A pushed page may still be on the stack, and it belongs to the fixture, so the stack is
        // emptied before the control goes.
        Control->stackDepth = 0;
        GetKernel()->StepIndex = 0;
        FreeGridSlots(Race->Level);
        // Tests without MakeCars have no array here, and deleting null does nothing.
        delete[] Race->Vehicles;
        // Pointer and count are cleared together so that nothing later in the teardown walks the
        // freed vehicles.
        Race->Vehicles = nullptr;
        Race->CarCount = 0;
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
    }

    // raceIndex counts from zero: 1 is race 2 of 3. It overrides what SetUp chose, so it has to be
    // called again after each SetUp.
    void MakeStreak(int32_t raceIndex)
    {
        Data->Session.SingleRace = false;
        Data->Session.Event = true;
        Data->Session.RaceType = RACE_STREAK;
        Data->Session.CurrentEvent = &Progress;
        Race->StreakRaceIndex = raceIndex;
    }
    // N cars; the results order is the grid order, the first `finished` done.
    void MakeCars(int32_t cars, int32_t finished, int32_t player)
    {
        // Call this once between SetUp and TearDown: the arrays are allocated without freeing
        // earlier ones.
        CLevel& level = Race->Level;
        level.GridSlots = new SGridSlot[size_t(cars)]{};
        level.RaceOrder = new SGridSlot* [size_t(cars)] {};
        level.TrackOrder = new SGridSlot* [size_t(cars)] {};
        level.FinishOrder = new SGridSlot* [size_t(cars)] {};
        level.ResultsOrder = new SGridSlot* [size_t(cars)] {};
        level.GridSlotCount = cars;
        level.ResultsOrderCount = cars;
        Race->Vehicles = new CVehicle[size_t(cars)];
        Race->CarCount = cars;
        // Sized before the loop, because the slots keep pointers to its elements; resizing it
        // later would leave them dangling.
        Cars.assign(size_t(cars), SCarInfo{});
        for (int32_t i = 0; i < cars; ++i)
        {
            SGridSlot& slot = level.GridSlots[i];
            slot.Car = &Race->Vehicles[i];
            slot.CarInfo = &Cars[size_t(i)];
            // The player's slot gets kind 0, the others 2; this is what tells the page whose row
            // to colour.
            slot.DriverKind = i == player ? 0 : 2;
            std::snprintf(slot.DriverName, sizeof slot.DriverName, "Driver%d", i);
            std::snprintf(Cars[size_t(i)].CarName, sizeof Cars[size_t(i)].CarName, "Car%d", i);
            // Unfinished cars get a finish time too: with two finished, car 4 holds 64 s but must
            // not show it, so the flag and not the time has to decide.
            Race->Vehicles[i].Finished = i < finished;
            Race->Vehicles[i].FinishTime = 60.0f + float(i);
            // The order holds pointers into GridSlots, so a test can clear an entry without losing
            // the slot.
            level.ResultsOrder[i] = &slot;
        }
    }
    // Pushes the page and runs its pop-in, so a click right after it is accepted. The asserts here
    // return only from this helper, not from the test.
    void Open()
    {
        ASSERT_TRUE(PushPage(Control, &Page, 1));
        ASSERT_TRUE(Page.loaded);
        // The bound of 40 steps, a third of a second, turns a pop-in that never ends into a failed
        // assert instead of a hang.
        for (int i = 0; i < 40 && Page.poppingIn; ++i)
            Page.Update(STEP, true);
        ASSERT_FALSE(Page.poppingIn);
    }
    // A click on button b (0 to 3), then the leave to its end.
    void Choose(int32_t b)
    {
        // The first update takes the click and starts the leave; up to 60 more finish it. What the
        // button does to the race is therefore checked after Choose, not after the click.
        Page.items[Page.firstButton + b].clicked = true;
        Page.Update(STEP, true);
        for (int i = 0; i < 60 && Page.leaving; ++i)
            Page.Update(STEP, true);
    }
    std::string Label(int32_t b) const
    {
        const SStringEntry* text = Page.items[Page.firstButton + b].text;
        return text && text->Text ? text->Text : "";
    }
    bool Shown(int32_t b) const { return Page.items[Page.firstButton + b].visible; }
    const char* Cell(int32_t row, int32_t cell) const { return Page.cellText[row][cell]; }
    // A result row takes five items and its second one stands for the whole row: row 2 is read at
    // firstResult + 11.
    bool CellShown(int32_t row) const { return Page.items[Page.firstResult + row * 5 + 1].visible; }
    // White text and green text both have a full green channel, so a low value shows only that the
    // row is in the third colour, not that a high one is green.
    float CellGreen(int32_t row) const { return Page.items[Page.firstResult + row * 5 + 1].textColour[1]; }

    CGameData* Data = nullptr;
    ExitCountingRace* Race = nullptr;
    CMenuControl* Control = nullptr;
    // Survives the TearDown and SetUp calls inside the table tests, so anything recorded in it has
    // to be cleared by hand between cases.
    SRecordingEndRace Page;
    SEventInfo Event{};
    SEventProgress Progress;
    std::vector<SCarInfo> Cars;
};

TEST_F(EndRaceMenuTest, ButtonsAndFocusFollowTheSituation)
{
    struct SCase
    {
        const char* Name;
        int32_t Streak; // -1 single race, else the race index of a three-race streak
        bool Failed, Online;
        const char* First;
        const char* Second;
        bool Replay, Quit;
        int32_t Focus;
    };
    // The second button reads NEXTRACE only while a race remains: index 1 leaves one, index 2 is
    // the last and reads OK. A failed streak race moves the quit choice to the first button, so
    // the fourth is hidden.
    const SCase cases[] = {
        {"single race", -1, false, false, "RESTART", "OK", true, false, 1},
        {"streak race 2 of 3", 1, false, false, "RESTART", "NEXTRACE", true, true, 1},
        {"last streak race", 2, false, false, "RESTART", "OK", true, false, 1},
        {"failed streak race", 1, true, false, "QUITEVENT", "TRYAGAIN", false, false, 1},
        {"failed single race", -1, true, false, "RESTART", "OK", true, false, 0},
        {"online race", -1, false, true, "CHAT", "OK", false, false, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        if (c.Streak >= 0)
            MakeStreak(c.Streak);
        Data->Session.Online = c.Online;
        Race->PlayerLost = c.Failed;
        // Entered without the stack and never updated, since labels, visibility and focus are
        // settled on entry.
        Page.Enter(1);
        EXPECT_EQ(Label(0), c.First);
        EXPECT_EQ(Label(1), c.Second);
        // The label is set even when the button is hidden, so visibility is checked separately.
        EXPECT_EQ(Label(2), "VIEWREPLAY");
        EXPECT_EQ(Shown(2), c.Replay);
        EXPECT_EQ(Shown(3), c.Quit);
        EXPECT_EQ(Page.focusedItem, Page.firstButton + c.Focus);
        // Leaves a set-up fixture after the last case, which the framework's own TearDown then
        // takes down.
        TearDown();
        SetUp(); // a fresh session and race for the next case
    }
}

TEST_F(EndRaceMenuTest, TheResultMovieFollowsTheRaceTypeSessionAndResult)
{
    struct SCase
    {
        int32_t Type;
        bool Single, Online, Event, Perfect, Failed, Replaying;
        int32_t Place;
        const char* Movie; // null: none
    };
    // Order matters between the flags: a perfect but failed single race still gets the plain
    // finish movie. In survival only first place escapes the fail movie, while an event race that
    // is neither failed nor perfect is cleared even in fourth place.
    const SCase cases[] = {
        {RACE_STANDARD, true, false, false, false, false, false, 3, "02_Finished.bik"},
        {RACE_STANDARD, true, false, false, true, false, false, 1, "01_Perfect_Race.bik"},
        {RACE_STANDARD, true, false, false, true, true, false, 1, "02_Finished.bik"},
        {RACE_SURVIVAL, false, true, false, false, false, false, 2, "04_Fail.bik"},
        {RACE_SURVIVAL, false, true, false, false, false, false, 1, "02_Finished.bik"},
        {RACE_STANDARD, false, false, true, false, true, false, 1, "04_Fail.bik"},
        {RACE_STANDARD, false, false, true, true, false, false, 1, "01_Perfect_Race.bik"},
        {RACE_STANDARD, false, false, true, false, false, false, 4, "03_Cleared.bik"},
        {RACE_TIMETRIAL, true, false, false, false, false, false, 1, nullptr},
        {RACE_STANDARD, true, false, false, false, false, true, 3, nullptr},
    };
    for (const SCase& c : cases)
    {
        SRaceSession session;
        session.RaceType = c.Type;
        session.SingleRace = c.Single;
        session.Online = c.Online;
        session.Event = c.Event;
        SEndRaceSituation s;
        s.Perfect = c.Perfect;
        s.Failed = c.Failed;
        s.Replaying = c.Replaying;
        const char* movie = ResultMovieName(session, s, c.Place);
        // A std::string cannot be built from null, so a dash stands for no movie on both sides.
        EXPECT_EQ(std::string(movie ? movie : "-"), std::string(c.Movie ? c.Movie : "-"))
            << c.Type << " place " << c.Place;
    }
}

TEST_F(EndRaceMenuTest, RestartAndReplayWaitForTheSecondStepOfAFrame)
{
    struct SCase
    {
        int32_t Button;
        uint32_t StepIndex;
        bool Reset, ForReplay;
        bool RestartFlag, ReplayFlag, Playback;
    };
    // At step 0 the button only raises its request flag and no reset happens; at step 1 the reset
    // is made at once and the flag stays down. Playback is switched on only by the direct replay.
    const SCase cases[] = {
        {0, 0, false, false, true, false, false},
        {0, 1, true, false, false, false, false},
        {2, 0, false, false, false, true, false},
        {2, 1, true, true, false, false, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "button " << c.Button << " step " << c.StepIndex);
        Open();
        GetKernel()->StepIndex = c.StepIndex;
        Choose(c.Button);
        EXPECT_FALSE(Page.loaded);
        // Has to be fatal, as the first entry is read next.
        ASSERT_EQ(Page.Resets.size(), c.Reset ? 1u : 0u);
        // The two arguments are opposites: a restart records (false, true), a replay (true,
        // false).
        if (c.Reset)
            EXPECT_EQ(Page.Resets[0], std::make_pair(c.ForReplay, !c.ForReplay));
        EXPECT_EQ(Race->RestartRequested != 0, c.RestartFlag);
        EXPECT_EQ(Race->ReplayRequested != 0, c.ReplayFlag);
        EXPECT_EQ(Race->ReplayPlayback != 0, c.Playback);
        EXPECT_EQ(Data->Session.Restarted, c.Button == 0) << "only RESTART marks the session";
        EXPECT_EQ(Race->Exits, 0);
        TearDown();
        Page.Resets.clear();
        SetUp();
    }
}

// Three openings share one race and control, so the race index and exit count carry over from one
// part to the next.
TEST_F(EndRaceMenuTest, ContinuingAStreakAdvancesOrRetriesTheEvent)
{
    // Race 2 of 3: on to the next race.
    MakeStreak(1);
    Open();
    Choose(1);
    EXPECT_EQ(Race->StreakRaceIndex, 2);
    EXPECT_TRUE(Control->nextRace);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_EQ(Race->Exits, 1);

    // The last race's OK: the index reaches the race count, back to the front end.
    Control->raceRequested = false;
    Open();
    ASSERT_EQ(Label(1), "OK");
    Choose(1);
    // The index was 2 from the part before and becomes 3, equal to RaceCount, so no next race is
    // asked for.
    EXPECT_EQ(Race->StreakRaceIndex, 3);
    EXPECT_FALSE(Control->nextRace);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_EQ(Race->Exits, 2);

    // A failed race: TRYAGAIN restarts it without advancing or marking a restart.
    Race->StreakRaceIndex = 1;
    Race->PlayerLost = 1;
    Control->raceRequested = false;
    Open();
    ASSERT_EQ(Label(1), "TRYAGAIN");
    Choose(1);
    EXPECT_EQ(Race->StreakRaceIndex, 1);
    // The step index is still 0, so the restart shows as a request and not as a recorded reset.
    EXPECT_TRUE(Race->RestartRequested);
    EXPECT_FALSE(Data->Session.Restarted);
    EXPECT_FALSE(Control->raceRequested);
    // Still the count from the two parts before: trying again stays in the race.
    EXPECT_EQ(Race->Exits, 2);
}

TEST_F(EndRaceMenuTest, OkOfASingleRaceLeavesTheRaceAndTheQuitBoxAsksFirst)
{
    Open();
    Choose(1);
    EXPECT_FALSE(Page.loaded);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_FALSE(Control->nextRace);
    EXPECT_EQ(Race->Exits, 1);

    MakeStreak(1);
    Control->raceRequested = false;
    Open();
    // Called directly in place of the message box, with the chosen button's index: 1 cancels, 0
    // confirms.
    QuitRaceCallback(1, &Page); // CANCEL
    EXPECT_FALSE(Page.leaving);
    QuitRaceCallback(0, &Page);
    EXPECT_TRUE(Page.leaving);
    for (int i = 0; i < 60 && Page.leaving; ++i)
        Page.Update(STEP, true);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_EQ(Race->Exits, 2);
    EXPECT_EQ(Race->StreakRaceIndex, 1) << "quitting does not advance";
}

TEST_F(EndRaceMenuTest, StandingsFillTheFinishedRowsWithThePlayersColour)
{
    struct SCase
    {
        const char* Name;
        int32_t Type, Cars, Finished, Player;
        bool PlayerGreen;
    };
    // The player index counts from zero, so 2 is third place. Third of eight keeps the full green
    // channel, while fourth, and second of two, lose it.
    const SCase cases[] = {
        {"standard, third", RACE_STANDARD, 8, 3, 2, true},
        {"standard, fourth", RACE_STANDARD, 8, 5, 3, false},
        {"one on one, second", RACE_ONEONONE, 2, 2, 1, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Data->Session.RaceType = c.Type;
        MakeCars(c.Cars, c.Finished, c.Player);
        Open();
        // The page lays out 16 rows whatever the number of cars, or 2 for one on one; rows without
        // a finished car are hidden.
        EXPECT_EQ(Page.standingRows, c.Type == RACE_ONEONONE ? 2 : 16);
        for (int32_t i = 0; i < c.Cars; ++i)
            EXPECT_EQ(CellShown(i), i < c.Finished) << "row " << i;
        EXPECT_STREQ(Cell(0, 0), "1");
        EXPECT_STREQ(Cell(0, 1), "Driver0");
        EXPECT_STREQ(Cell(0, 2), "Car0");
        EXPECT_STREQ(Cell(0, 3), "01:00.00");
        EXPECT_EQ(CellGreen(c.Player) > 0.9f, c.PlayerGreen);
        EXPECT_GT(CellGreen(0), 0.9f) << "the others stay white";
        TearDown();
        SetUp();
    }
}

// Unlike the standard standings, every car's row is visible here, finished or not. Car 3 is
// retired and reads FAILED, car 4 is neither finished nor retired, and car 1 shows its 61 s.
TEST_F(EndRaceMenuTest, SurvivalPlacesCountFromTheBackAndShowFailedOrRunningCars)
{
    Data->Session.RaceType = RACE_SURVIVAL;
    MakeCars(6, 2, 0);
    Race->Vehicles[3].Retired = 1;
    Open();
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(CellShown(i));
    EXPECT_STREQ(Cell(0, 0), "5");
    EXPECT_STREQ(Cell(3, 3), "FAILED");
    EXPECT_STREQ(Cell(4, 3), "INPROGRESS");
    EXPECT_STREQ(Cell(1, 3), "01:01.00");
}

TEST_F(EndRaceMenuTest, AMissingSlotOrCarLeavesItsRowEmpty)
{
    // All four cars have finished, so a hidden row can only come from the gaps made below: a null
    // slot, a slot without a car, and an order one entry short.
    MakeCars(4, 4, 0);
    Race->Level.ResultsOrder[1] = nullptr;
    Race->Level.GridSlots[2].Car = nullptr;
    Race->Level.ResultsOrderCount = 3; // the fourth is past the order
    Open();
    EXPECT_TRUE(CellShown(0));
    EXPECT_FALSE(CellShown(1));
    EXPECT_FALSE(CellShown(2));
    EXPECT_FALSE(CellShown(3));
}

TEST_F(EndRaceMenuTest, AResultMovieHoldsThePageUntilItEndsFailsOrIsClosed)
{
    Open();
    // A local made to look like an open movie: the page tests Movie for null, so its own address
    // is enough.
    VELMOR::SVideo video{};
    video.Movie = reinterpret_cast<plat::movie::Movie*>(&video); // only looked at
    Page.resultMovie = &video;
    Page.resultMoviePlaying = true;
    Control->resultMoviePlaying = true;
    // Set while the movie plays and not repeated afterwards; the leave is expected only in the
    // update that finds the movie closed.
    Page.items[Page.firstButton + 1].clicked = true;
    Page.Update(STEP, true);
    EXPECT_FALSE(Page.leaving) << "no input while the movie plays";

    // A truncated file stops decoding: the renderer reports the slot closed.
    video.Movie = nullptr;
    Page.Update(STEP, true);
    EXPECT_FALSE(Control->resultMoviePlaying);
    EXPECT_TRUE(Page.leaving);
    Page.resultMovie = nullptr; // not the renderer's, nothing to give back
}

TEST_F(EndRaceMenuTest, TheLastStreakRaceListsTheEventsRacesAndTheirTotal)
{
    SRaceInfo first{}, third{};
    std::strcpy(first.RaceName, "Docks");
    std::strcpy(third.RaceName, "Canyon %n"); // data, never a format
    Event.Races[0] = &first;
    Event.Races[2] = &third; // the second race's file matched nothing
    MakeStreak(2);
    // These times are exact in binary, so the texts cannot be off by a hundredth. They add up to
    // 211.75 s, which is 03:31.75.
    const float times[3] = {61.5f, 70.25f, 80.0f};
    const int32_t places[3] = {0, 2, 4};
    // Places are stored from zero: 0, 2 and 4 read 1st, 3rd and 5th. The second race has no
    // record, so only its name is empty.
    for (int32_t i = 0; i < 3; ++i)
        Race->StreakResults[i] = {places[i], times[i], 0};
    Open();
    ASSERT_EQ(Page.streakRows, 3);
    EXPECT_EQ(Page.standingRows, 0) << "no standings on the last race";
    const char* expected[3][3] = {
        {"Docks", "1st", "01:01.50"}, {"", "3rd", "01:10.25"}, {"Canyon %n", "5th", "01:20.00"}};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_STREQ(Page.cellText[i][c], expected[i][c]) << "row " << i << " cell " << c;
    // Streak rows take four items each, not five, so the total's items follow at firstResult + 12
    // and its time is the third of them.
    const SMenuItem& total = Page.items[Page.firstResult + 4 * 3 + 2];
    EXPECT_TRUE(total.visible);
    EXPECT_STREQ(Page.streakTotalText, "03:31.75");
    EXPECT_NEAR(total.y * 720.0f, 240.0f + 72.0f, 1e-3f);
    // The rows slide in: the last row's offset (20) is gone after 0.04 s more.
    for (int i = 0; i < 8; ++i)
        Page.Update(STEP, true);
    EXPECT_EQ(Page.items[Page.firstResult + 8].offsetX, 0.0f);
}

TEST_F(EndRaceMenuTest, HelicopterPhotosListTheirBonusesAndPayThemOnce)
{
    Data->Session.RaceType = RACE_HELICOPTER;
    Data->Session.MoneyWon = 1000;
    // Flags count photos from one and styles from zero: photo 1 has flag 1 and style word 0, photo
    // 3 flag 3 and style word 2.
    Race->PhotoFlags[1] = Race->PhotoFlags[3] = 1;
    Race->PhotoStyles[0] = (1u << 2) | (1u << 5);
    Race->PhotoStyles[1] = 1u << 7; // photo 2 was not taken: not listed, not paid
    Race->PhotoStyles[2] = 1u << 9;
    const float m = Race->GetXpMultiplier();
    // With a zero multiplier all the points would be zero and the checks below would prove
    // nothing.
    ASSERT_GT(m, 0.0f);
    const int32_t first = PhotoBonusPoints(Race->PhotoStyles[0], m), third = PhotoBonusPoints(1u << 9, m);
    // Each bonus is cut to a whole number before adding, so the sum is twice the truncated value,
    // not the truncated double.
    EXPECT_EQ(first, 2 * int32_t(m * 100.0f));
    EXPECT_EQ(third, int32_t(m * 50.0f));
    Open();
    char expected[32];
    // The space ends the hex escape, which would otherwise swallow any hex digits after it.
    std::snprintf(expected, sizeof expected, "\x80 %i", first);
    EXPECT_STREQ(Page.photoText[0][11], expected);
    EXPECT_STREQ(Page.photoText[1][11], "") << "photo 2 has no list";
    std::snprintf(expected, sizeof expected, "\x80 %i", third);
    // Text 11 is the photo's total and text 10 the bonus right above it; with a single bonus both
    // read the same.
    EXPECT_STREQ(Page.photoText[2][10], expected);
    EXPECT_STREQ(Page.photoText[2][11], expected);
    // Opening runs many updates, so an exact sum also shows that the bonuses are added only once.
    EXPECT_EQ(Data->Session.MoneyWon, 1000 + first + third);
    EXPECT_FALSE(Shown(2)) << "no replay after a helicopter race";
}

TEST_F(EndRaceMenuTest, TheOnlineRankSlidesInGreenWhenNotWorse)
{
    struct SCase
    {
        int32_t Rank, Previous;
        uint32_t Green, Red; // the colour's bytes
    };
    // Green needs a smaller rank number than before, or no earlier rank (0). An unchanged rank, 5
    // after 5, takes the same colour as a worse one.
    const SCase cases[] = {{5, 9, 0x80, 0x00}, {9, 5, 0x34, 0x80}, {4, 0, 0x80, 0x00}, {5, 5, 0x34, 0x80}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Rank << " after " << c.Previous);
        Data->Session.RaceType = RACE_TIMETRIAL;
        Data->Session.LeaderboardRank = c.Rank;
        Data->Session.PreviousRank = c.Previous;
        // Pushed without Open, whose pop-in steps would already have moved the texts from their
        // starting positions.
        ASSERT_TRUE(PushPage(Control, &Page, 1));
        ASSERT_GE(Page.rankItem, 0);
        EXPECT_FALSE(Page.items[Page.rankItem].visible);
        Page.Update(STEP, true);
        const SMenuItem& upper = Page.items[Page.rankItem];
        const SMenuItem& lower = Page.items[Page.rankItem + 1];
        EXPECT_TRUE(upper.visible);
        EXPECT_NEAR(upper.textColour[1] * 255.0f, float(c.Green), 0.5f);
        EXPECT_NEAR(upper.textColour[0] * 255.0f, float(c.Red), 0.5f);
        // The first update shows the texts but does not move them yet: they start 50 pixels above
        // and below their meeting point at 16.
        EXPECT_NEAR(upper.y * 720.0f, 16.0f - 50.0f, 1e-3f);
        EXPECT_NEAR(lower.y * 720.0f, 16.0f + 50.0f, 1e-3f);
        for (int i = 0; i < 30; ++i) // 0.25 s: half way
            Page.Update(STEP, true);
        // One step moves a text 50 / 60, about 0.83 pixels, so the tolerance of half a pixel still
        // catches a slide that is one step off.
        EXPECT_NEAR(upper.y * 720.0f, 16.0f - 25.0f, 0.5f);
        EXPECT_NEAR(lower.y * 720.0f, 16.0f + 25.0f, 0.5f);
        // Makes 70 steps since the slide began, 0.58 s, so the texts have met and must stay
        // together.
        for (int i = 0; i < 40; ++i) // merged after 0.5 s
            Page.Update(STEP, true);
        EXPECT_NEAR(upper.y, lower.y, 1e-6f);
        EXPECT_FLOAT_EQ(upper.textColour[3], 1.0f);
        char expected[32];
        std::snprintf(expected, sizeof expected, "ONLINE_RANK #%d", c.Rank);
        EXPECT_STREQ(Page.rankText, expected);
        TearDown();
        SetUp();
    }
}

TEST_F(EndRaceMenuTest, TheResultHeaderShowsTheRaceTypesResult)
{
    struct SCase
    {
        const char* Name;
        int32_t Type;
        bool Failed;
        float Finish, PreviousBest;
        const char* A;
        // An empty string is different from null: the item is then visible with no text.
        const char* B;   // null: hidden
        int32_t Verdict; // -1: none shown
    };
    // Times are cut, not rounded: 75.257 s reads 01:15.25. Without an earlier best the whole time
    // counts as the gain and the verdict is 1; otherwise the difference is shown, such as 59 -
    // 60.5 as a minus and 00:01.50.
    const SCase cases[] = {
        {"standard", RACE_STANDARD, false, 75.257f, 0.0f, "RACETIME: 01:15.25", "FASTLAP: 00:30.50", -1},
        {"one on one", RACE_ONEONONE, false, 61.0f, 0.0f, "RACETIME: 01:01.00", "", -1},
        {"survival", RACE_SURVIVAL, false, 61.0f, 0.0f, "2/5", nullptr, -1},
        {"time trial, first time", RACE_TIMETRIAL, false, 61.0f, 0.0f, "01:01.00", "-  01:01.00", 1},
        {"time trial, slower", RACE_TIMETRIAL, false, 61.0f, 60.0f, "01:01.00", "+ 00:01.00", 0},
        {"checkpoint, first time", RACE_CHECKPOINT, false, 61.0f, 0.0f, "CLEARED", "-  01:01.00", 1},
        {"checkpoint, slower", RACE_CHECKPOINT, false, 61.0f, 60.0f, "CLEARED", "+ 00:01.00", 0},
        {"checkpoint, faster", RACE_CHECKPOINT, false, 59.0f, 60.5f, "CLEARED", "-  00:01.50", 1},
        {"checkpoint, failed", RACE_CHECKPOINT, true, 59.0f, 60.5f, "FAILED", nullptr, -1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Data->Session.RaceType = c.Type;
        Data->Session.SingleRace = false;
        // The session points to this local, which lasts until after the TearDown at the end of the
        // iteration.
        SRaceInfo info{};
        info.Laps = 5;
        Data->Session.CurrentRace = &info;
        // Comes before the lines that change vehicle 0, as it creates the vehicles and gives them
        // their own finish times.
        MakeCars(3, 1, 0);
        Race->Vehicles[0].FinishTime = c.Finish;
        Race->Vehicles[0].LapsDone = 2;
        Race->LapTimeBest = 30.5f;
        Race->SavedClassBestTime = c.PreviousBest;
        Race->PlayerLost = c.Failed;
        Race->FinalPosition = Race->PlayerPosition = 2;
        Open();
        ASSERT_GE(Page.headerA, 0);
        EXPECT_STREQ(Page.headerText[0], c.A);
        if (c.B)
        {
            ASSERT_GE(Page.headerB, 0);
            EXPECT_TRUE(Page.items[Page.headerB].visible);
            EXPECT_STREQ(Page.headerText[1], c.B);
        }
        else if (Page.headerB >= 0)
            EXPECT_FALSE(Page.items[Page.headerB].visible);
        // With -1 nothing is checked here, so a verdict that appears by mistake would not fail the
        // case.
        if (c.Verdict >= 0)
        {
            ASSERT_GE(Page.headerVerdict, 0);
            EXPECT_EQ(Page.items[Page.headerVerdict].normalFrame, c.Verdict);
        }
        // Not every race type has a place digit; where there is one, position 2 must pick frame 1.
        if (Page.headerDigit >= 0)
        {
            EXPECT_EQ(Page.items[Page.headerDigit].normalFrame, 1);
            EXPECT_EQ(Page.items[Page.headerSuffix].normalFrame, 2);
        }
        TearDown();
        SetUp();
    }
}

} // namespace
