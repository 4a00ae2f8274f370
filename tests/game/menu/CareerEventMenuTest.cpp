// The career event page over a hand-made group: the rows by their events'
// progress, the numbering, the focus, scrolling, an event chosen, the
// reveal of newly unlocked events, the money flash and the tab name.
#include "game/menu/CareerEventMenu.h"

#include "CareerFixture.h"
#include "engine/kernel/SoundManager.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "support/EffectsBank.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using zvtest::CAREER_STEP;
// The mask keeps the low 16 bits, 0x0019, as the sound's number within its bank. The bank's own
// number goes into the upper 16 bits when the record is looked up.
constexpr uint32_t REVEAL_SOUND = 0x12340019u & 0xFFFFu;

// Puts the page under test between two probe pages, one standing in for the page below it and one
// for the overview it opens, so pushes and pops can be followed without real neighbours. A test
// first fills Record with events, then calls Open to stack and load the page, runs 31 steps to get
// past the pop-in, and only then sets a pressed flag or a menu command, which the next step
// handles. Control, Data and the makers of groups and events come from CareerFixture.
class CareerEventMenuTest : public zvtest::CareerFixture
{
protected:
    // The base goes first, because Control and the Group call below depend on it. Control gets
    // plain pointers to the pages; the unique_ptrs of this fixture keep the ownership.
    void SetUp() override
    {
        CareerFixture::SetUp();
        Below = std::make_unique<zvtest::SProbePage>(nullptr, "group");
        Overview = std::make_unique<zvtest::SProbePage>(nullptr, "overview");
        Page = std::make_unique<SCareerEventMenu>();
        Control->careerGroupMenu = Below.get();
        Control->careerEventOverviewMenu = Overview.get();
        Control->careerEventMenu = Page.get();
        Record = Group("Beginners", false);
    }
    // Control's pointers are cleared before the page is destroyed, so none is left dangling. The
    // page goes while the base fixture still stands; the two probes live on until the fixture
    // object itself ends.
    void TearDown() override
    {
        Control->careerGroupMenu = Control->careerEventOverviewMenu = Control->careerEventMenu = nullptr;
        Page.reset();
        CareerFixture::TearDown();
    }
    // Setting the depth to 0 lets one test open the page several times. The probe takes stack
    // index 0 and the page index 1, so an overview pushed later lands at index 2 and a pop leaves
    // a depth of 1. A failed ASSERT here returns from Open alone; the test body goes on.
    void Open()
    {
        Control->stackDepth = 0;
        PushPage(Control, Below.get(), 0);
        PushPage(Control, Page.get(), 1);
        ASSERT_TRUE(Page->loaded);
    }
    void Run(int32_t steps, bool focused = true)
    {
        for (int32_t i = 0; i < steps; ++i)
            Page->Update(CAREER_STEP, focused);
    }
    // The page keeps its items in one flat array, with a block of CAREER_EVENT_ROW_ITEMS for each
    // row on screen; n is an EVENT_ROW_ constant. Item n of row 2 is the first row item plus two
    // blocks plus n. k counts rows on screen, not events, so after scrolling by 2 row 0 holds the
    // third event. It returns a reference so that tests can set pressed.
    SMenuItem& RowItem(int32_t k, int32_t n)
    {
        return Page->items[CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS * k + n];
    }
    // The reveal copies are laid out like the rows, so the same EVENT_ROW_ constants pick the
    // matching part of a copy. j counts the reveals, not the rows: reveal 0 can lie over row 1.
    SMenuItem& RevealItem(int32_t j, int32_t n)
    {
        return Page->items[CAREER_EVENT_FIRST_REVEAL_ITEM + CAREER_EVENT_ROW_ITEMS * j + n];
    }
    // A missing entry and an entry without text both come back as an empty string, so a comparison
    // with "" does not tell them apart.
    std::string TextOf(const SMenuItem& item) { return item.text && item.text->Text ? item.text->Text : ""; }
    std::string RowText(int32_t k, int32_t n) { return TextOf(RowItem(k, n)); }
    // n plain unlocked events, named "E<n>" by the count made so far.
    void Events(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            // Counting before naming makes the first name E1. A test that adds events by hand sets
            // Made to their number, so that the names keep step with the list: with Made at 2 the
            // next two are E3 and E4.
            ++Made;
            Event(Record, ("E" + std::to_string(Made)).c_str(), false);
        }
    }
    // Steps until the reveal clock reaches the time.
    void RunUntil(float timer)
    {
        // The loop has no step limit, so the reveal clock must be able to run. The clock stands
        // still during the pop-in but starts once the steps made here have ended it. It may stop
        // up to one step past the time asked for.
        while (Page->animTime2 < timer)
            Run(1);
    }
    int32_t Made = 0;

    std::unique_ptr<zvtest::SProbePage> Below, Overview;
    std::unique_ptr<SCareerEventMenu> Page;
    // The group that the tests fill. Its SGroupInfo is reached through a const pointer, so tests
    // that change the ids, the name or the index cast the const away.
    SGroupProgress* Record = nullptr;
};

// Four events give four kinds of row: an open one, a locked master, a special one and one whose
// race type is not in the page's table. The item checks that follow go through them in that order.
TEST_F(CareerEventMenuTest, RowsShowTheirEvents)
{
    SEventProgress* first = Event(Record, "First Laps", false);
    // The primary objective done gives medal frame 2. The special event further down has just its
    // secondary done and gets frame 1.
    first->primaryDone = 1;
    SEventProgress* master = Event(Record, "Master", true, 4);
    Info(master)->MasterEvent = true;
    // This number is what the locked row shows beside its star, as "  x 2".
    Info(master)->SecondaryRequiredToUnlock = 2;
    SEventProgress* special = Event(Record, "Special", false, 4);
    Info(special)->SpecialEvent = true;
    special->secondaryDone = 1;
    SEventProgress* odd = Event(Record, "Odd", false, 3); // no race type of the table
    // The group's own count feeds the header's star counter, "x 1"; it is set by hand and not
    // summed from the events above.
    Record->secondaryDone = 1;
    Open();
    Run(31);

    EXPECT_EQ(RowText(0, EVENT_ROW_NUMBER), "1");
    EXPECT_EQ(RowText(0, EVENT_ROW_NAME), "First Laps");
    // Items keep their places as fractions of a 1280 x 720 screen, so the strip at pixel 236, 234
    // is compared after the same division.
    EXPECT_FLOAT_EQ(RowItem(0, EVENT_ROW_STRIP).x, 236.0f / 1280.0f);
    EXPECT_FLOAT_EQ(RowItem(0, EVENT_ROW_STRIP).y, 234.0f / 720.0f);
    EXPECT_TRUE(RowItem(0, EVENT_ROW_STRIP).enabled);
    EXPECT_EQ(RowText(0, EVENT_ROW_RACE_TYPE), "RACETYPE_STANDARD");
    EXPECT_EQ(RowItem(0, EVENT_ROW_RACE_ICON).normalFrame, 5);
    EXPECT_TRUE(RowItem(0, EVENT_ROW_MEDAL).visible);
    EXPECT_EQ(RowItem(0, EVENT_ROW_MEDAL).normalFrame, 2);
    EXPECT_FALSE(RowItem(0, EVENT_ROW_MASTER).visible);

    // Locked: shown, not to be chosen, in its forced frame, "LOCKED".
    const SMenuItem& locked = RowItem(1, EVENT_ROW_STRIP);
    EXPECT_TRUE(locked.visible);
    EXPECT_FALSE(locked.enabled);
    EXPECT_TRUE(locked.marked);
    EXPECT_EQ(locked.markedFrame, 3);
    EXPECT_EQ(RowText(1, EVENT_ROW_RACE_TYPE), "LOCKED");
    EXPECT_FLOAT_EQ(RowItem(1, EVENT_ROW_NAME).textColour[0], 0.4f);
    EXPECT_EQ(RowText(1, EVENT_ROW_NUMBER), "M");
    EXPECT_TRUE(RowItem(1, EVENT_ROW_MASTER).visible);
    // EXPECT_FLOAT_EQ allows just a few units in the last place, so the page must use 0.502
    // itself; 128 / 255, about 0.50196, would fail.
    EXPECT_FLOAT_EQ(RowItem(1, EVENT_ROW_MASTER).downColour[3], 0.502f);
    EXPECT_EQ(RowText(1, EVENT_ROW_REQUIREMENT), "  x 2");
    EXPECT_TRUE(RowItem(1, EVENT_ROW_STAR).visible);
    EXPECT_FLOAT_EQ(RowItem(1, EVENT_ROW_STAR).downColour[3], 0.627f);
    EXPECT_FALSE(RowItem(1, EVENT_ROW_RACE_ICON).visible);

    // A special event counts from the last normal row above it, in the group's colour.
    EXPECT_EQ(RowText(2, EVENT_ROW_NUMBER), "S1");
    // The group's colour is checked through one channel each: 0xCC / 255 is 0.8 for the number's
    // blue, 0x66 / 255 is 0.4 for the strip's green.
    EXPECT_NEAR(RowItem(2, EVENT_ROW_NUMBER).textColour[2], 0xCC / 255.0f, 1e-3f);
    EXPECT_NEAR(RowItem(2, EVENT_ROW_STRIP).downColour[1], 0x66 / 255.0f, 1e-3f);
    EXPECT_EQ(RowItem(2, EVENT_ROW_RACE_ICON).normalFrame, 32);
    EXPECT_EQ(RowItem(2, EVENT_ROW_MEDAL).normalFrame, 1);
    // A race type outside the table keeps what the row showed.
    EXPECT_EQ(RowText(3, EVENT_ROW_NUMBER), "4");
    EXPECT_EQ(RowItem(3, EVENT_ROW_RACE_ICON).normalFrame, 0);
    EXPECT_EQ(RowText(3, EVENT_ROW_RACE_TYPE), "");
    (void)odd;

    // Rows past the last event must hide every item they have, not just the strip, or stray icons
    // and texts would stay on the screen.
    for (int32_t k = 4; k < CAREER_EVENT_ROWS; ++k)
        for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
            EXPECT_FALSE(RowItem(k, n).visible) << k << " " << n;
    // Four events fit into the rows on screen, so neither arrow has anywhere to lead.
    EXPECT_FALSE(Page->items[CAREER_EVENT_SCROLL_UP_ITEM].visible);
    EXPECT_FALSE(Page->items[CAREER_EVENT_SCROLL_DOWN_ITEM].visible);
    EXPECT_EQ(TextOf(Page->items[CAREER_EVENT_STAR_COUNT_ITEM]), "x 1");
    // The header's items where the page's item enumeration has them.
    EXPECT_FLOAT_EQ(Page->items[CAREER_EVENT_ORNAMENT_ITEM].x, 43.0f / 1280.0f);
    EXPECT_FLOAT_EQ(Page->items[CAREER_EVENT_ORNAMENT_ITEM + 3].y, 652.0f / 720.0f);
    EXPECT_FLOAT_EQ(Page->items[CAREER_EVENT_SIDE_PANEL_ITEM].x, 140.0f / 1280.0f);
    EXPECT_FLOAT_EQ(Page->items[CAREER_EVENT_SCROLL_DOWN_ITEM].y, 640.0f / 720.0f);
    // Three of the four events are unlocked; the locked master counts in the total only.
    EXPECT_EQ(TextOf(Page->items[CAREER_EVENT_EVENT_COUNT_ITEM]), "EVENTS 3/4");
}

TEST_F(CareerEventMenuTest, SpecialFirstRowIsS0AndAnEventWithoutProgressIsNoRow)
{
    // With no normal row above it the count starts from zero, which gives S0.
    Info(Event(Record, "Special", false))->SpecialEvent = true;
    // The special event holds the first place, so the next plain one is named E2 to match its
    // number.
    Made = 1;
    Events(1);
    // An event id the profile has no record of.
    auto* group = const_cast<SGroupInfo*>(Record->group);
    // The id is appended straight to the group's list, with no progress record made for it. It
    // takes list place 2 and leaves a gap there.
    group->EventIds[group->EventCount++] = 0x12345678u;
    Events(1);
    Open();
    Run(31);
    EXPECT_EQ(RowText(0, EVENT_ROW_NUMBER), "S0");
    EXPECT_EQ(RowText(1, EVENT_ROW_NUMBER), "2");
    for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
        EXPECT_FALSE(RowItem(2, n).visible) << n;
    // The event after the gap is named E3 but numbered 4: the unknown id keeps its place in the
    // numbering although its row is empty.
    EXPECT_EQ(RowText(3, EVENT_ROW_NUMBER), "4");
    // Not to be chosen either.
    RowItem(2, EVENT_ROW_STRIP).pressed = true;
    Run(1);
    EXPECT_FALSE(Page->leaving);
}

TEST_F(CareerEventMenuTest, TheMouseCannotHighlightOrChooseALockedRow)
{
    Events(1);
    Event(Record, "Locked", true);
    Open();
    Run(31);
    // The mouse helper goes through Control, so the page must be the one in the active display
    // slot; the assertion below makes sure of it.
    Control->activeSlot = 0;
    ASSERT_EQ(Control->displaySlots[0], Page.get());
    // The first row starts at 234 and the rows are 42 apart, so 234 + 42 + 18 = 294 lies 18 pixels
    // into the second row.
    const float lockedY = 234.0f + 42.0f + 18.0f;
    // The pointer is first moved there with the button up and then pressed, so both the highlight
    // and the press get their chance to act on the locked row.
    Mouse(600.0f, lockedY, false);
    Mouse(600.0f, lockedY, true);
    EXPECT_FALSE(RowItem(1, EVENT_ROW_STRIP).hovered);
    EXPECT_FALSE(RowItem(1, EVENT_ROW_STRIP).pressed);
    Run(1);
    EXPECT_FALSE(Page->leaving);
    // The button is let go before the pointer moves on; the press on the open row must be a new
    // one.
    Mouse(600.0f, lockedY, false);
    // The open row above: highlighted, and a press chooses it.
    Mouse(600.0f, 234.0f + 18.0f, false);
    EXPECT_TRUE(RowItem(0, EVENT_ROW_STRIP).hovered);
    Mouse(600.0f, 234.0f + 18.0f, true);
    Run(1);
    EXPECT_TRUE(Page->leaving);
}

// Ten rows are on screen, so twelve events leave a largest offset of 12 - 10 = 2. The third press
// on the arrow is there to show that the offset stays at 2.
TEST_F(CareerEventMenuTest, TwelveEventsScrollByOneAndStopAtBothEnds)
{
    Events(12);
    Open();
    Run(31);
    SMenuItem& up = Page->items[CAREER_EVENT_SCROLL_UP_ITEM];
    SMenuItem& down = Page->items[CAREER_EVENT_SCROLL_DOWN_ITEM];
    EXPECT_FALSE(up.visible);
    EXPECT_TRUE(down.visible);
    const int32_t expected[] = {1, 2, 2};
    for (int32_t offset : expected)
    {
        down.pressed = true;
        Run(1);
        EXPECT_EQ(Page->pageState, offset);
        // The offset is written to the profile with each press, which is where the page finds it
        // again when it is next opened.
        EXPECT_EQ(Data->Profile.block.eventListScroll[0], offset);
    }
    // At offset 2 the top row shows event 3, and row 9 shows list place 2 + 9 = 11, the twelfth
    // event. Numbers follow the list, not the screen.
    EXPECT_EQ(RowText(0, EVENT_ROW_NUMBER), "3");
    EXPECT_EQ(RowText(9, EVENT_ROW_NAME), "E12");
    Run(1);
    EXPECT_TRUE(up.visible);
    EXPECT_FALSE(down.visible);
    up.pressed = true;
    Run(1);
    EXPECT_EQ(Page->pageState, 1);
    // The rows slide: row 0 in from the left, the others from one row below, easing back.
    EXPECT_NEAR(RowItem(0, EVENT_ROW_NAME).offsetX, -0.9f, 1e-4f);
    // One step after the press nine tenths of the slide are left. For the rows below the first
    // that is 0.9 of the 42 pixel row distance, or 0.0525 of the screen's height.
    EXPECT_NEAR(RowItem(5, EVENT_ROW_NAME).offsetY, -0.9f * 42.0f / 720.0f, 1e-5f);
    up.pressed = true;
    Run(1);
    // The second press finds the offset already at 0 and must leave it there.
    up.pressed = true;
    Run(1);
    EXPECT_EQ(Page->pageState, 0);
    EXPECT_EQ(Data->Profile.block.eventListScroll[0], 0);
}

// A stored offset can be out of date or out of range, so loading holds it between 0 and the event
// count less ten: 7 of twelve events becomes 2, -3 becomes 0, 1 stays. With five events everything
// fits and 4 becomes 0.
TEST_F(CareerEventMenuTest, StoredScrollIsBroughtIntoTheList)
{
    struct SCase
    {
        int32_t Events, Stored, Offset;
    };
    for (const SCase c : {SCase{12, 7, 2}, SCase{12, -3, 0}, SCase{12, 1, 1}, SCase{5, 4, 0}})
    {
        SCOPED_TRACE(c.Stored);
        auto* group = const_cast<SGroupInfo*>(Record->group);
        // Emptying the list lets one group serve all cases. Made is not reset, so the events of
        // the next case get new names.
        group->EventCount = 0;
        Events(c.Events);
        // The stored value must be in place before Open, since it is read when the page loads.
        Data->Profile.block.eventListScroll[0] = c.Stored;
        Open();
        EXPECT_EQ(Page->pageState, c.Offset);
        // The page is unloaded so that the next case loads it anew and reads the stored offset
        // again.
        Page->Unload();
    }
}

TEST_F(CareerEventMenuTest, FocusGoesToTheCurrentEventThenTheFirstUnlockedRow)
{
    SEventProgress* a = Event(Record, "A", true);
    Event(Record, "B", false);
    SEventProgress* c = Event(Record, "C", false);
    // The current event is the third row, while the first unlocked one is the second, so the two
    // rules for the focus give different items.
    Data->Session.CurrentEvent = c;
    Open();
    EXPECT_EQ(Page->focusedItem, CAREER_EVENT_FIRST_ROW_ITEM + 2 * CAREER_EVENT_ROW_ITEMS);
    // The back button leads down to the first unlocked row.
    EXPECT_EQ(Page->items[Page->backItem].links[MENU_CMD_DOWN],
              CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS);
    EXPECT_EQ(RowItem(1, EVENT_ROW_STRIP).links[MENU_CMD_UP], Page->backItem);

    Page->Unload();
    Data->Session.CurrentEvent = a; // locked, but the current event
    // Enter is called directly, as the page already has its place on the stack and just needs to
    // load again.
    Page->Enter(1);
    EXPECT_EQ(Page->focusedItem, CAREER_EVENT_FIRST_ROW_ITEM);

    Page->Unload();
    // Without a current event the second rule applies: row 0 is locked, so the focus falls on row
    // 1.
    Data->Session.CurrentEvent = nullptr;
    Page->Enter(1);
    EXPECT_EQ(Page->focusedItem, CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS);
}

// With no row to choose, the focus stays on the back button. Setting pressed on a locked row by
// hand shows that the page itself checks the lock and does not rely on the focus.
TEST_F(CareerEventMenuTest, NoUnlockedRowKeepsTheFocusOnBack)
{
    Event(Record, "A", true);
    Event(Record, "B", true);
    Open();
    EXPECT_EQ(Page->focusedItem, Page->backItem);
    Run(31);
    RowItem(0, EVENT_ROW_STRIP).pressed = true;
    Run(1);
    EXPECT_FALSE(Page->leaving);
}

// The title handed to the session is "Event " and the number as the row shows it, so normal,
// master and special rows give "Event 3", "Event M" and "Event S1".
TEST_F(CareerEventMenuTest, ChosenEventBecomesCurrentAndOpensTheOverview)
{
    struct SCase
    {
        int32_t Row;
        const char* Title;
    };
    Events(1);
    Info(Event(Record, "Special", false))->SpecialEvent = true;
    // E1 and the special event fill the first two places, so the next names start at E3 and agree
    // with their row numbers.
    Made = 2;
    Events(2); // E1, S1, E3, E4
    Info(Event(Record, "Master", false))->MasterEvent = true;
    for (const SCase c : {SCase{2, "Event 3"}, SCase{4, "Event M"}, SCase{1, "Event S1"}})
    {
        SCOPED_TRACE(c.Title);
        // Cleared for each case, so that the 8 found later was surely set by this choice and not
        // by the one before.
        Overview->pageFlags = 0;
        Open();
        Run(31);
        RowItem(c.Row, EVENT_ROW_STRIP).pressed = true;
        Run(1);
        // The page must take back the press, or the same row would be chosen again on a later
        // step.
        EXPECT_FALSE(RowItem(c.Row, EVENT_ROW_STRIP).pressed);
        EXPECT_TRUE(Page->leaving);
        EXPECT_STREQ(Data->Session.EventTitle, c.Title);
        ASSERT_NE(Data->Session.CurrentEvent, nullptr);
        // The list is not scrolled, so the row on screen is also the place in the group's id list.
        EXPECT_EQ(Data->Session.CurrentEvent->eventId, Record->group->EventIds[c.Row]);
        EXPECT_EQ(Overview->pageFlags, 8);
        ASSERT_EQ(Control->stackDepth, 3);
        EXPECT_EQ(Control->pageStack[2], Overview.get());
        // These steps let the leave run out, after which the page unloads itself. The next case
        // then opens a page that is not loaded.
        Run(61);
        EXPECT_FALSE(Page->loaded);
    }
}

// The page takes the command, setting it back to none so that the page below does not act on it
// too. One pop brings the depth from 2 to 1 and the group page is loaded again.
TEST_F(CareerEventMenuTest, BackPopsToTheGroupPage)
{
    Events(2);
    Open();
    Run(31);
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    EXPECT_EQ(Control->menuCommand, MENU_CMD_NONE);
    EXPECT_TRUE(Page->leaving);
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_TRUE(Below->loaded);
}

TEST_F(CareerEventMenuTest, NewlyUnlockedEventsAreRevealedOneAfterTheOther)
{
    zvtest::TempDir dir;
    // The working directory is moved to the temporary folder, so files made for this test stay out
    // of the source tree.
    zvtest::ScopedChdir chdir{dir.Path()};
    const int32_t bank = zvtest::LoadTestEffectsBank(dir, 26);
    ASSERT_GE(bank, 0);
    GetSoundManager()->DefineSound(REVEAL_SOUND, false, false, bank, 1.0f, 10.0f);
    g_MenuSoundBank = bank;
    // Tells whether the sound has been started since the last call: a channel that is found is
    // stopped, so the next call reports a new start only. It also checks the playing frequency on
    // the way.
    auto soundPlayed = [&]
    {
        // The shift binds tighter than the or, so bank 1 gives 0x00010019: the bank above, the
        // sound's number below.
        SSoundRecord* record = GetSoundManager()->GetSound(REVEAL_SOUND | uint32_t(bank) << 16);
        if (!record || !record->Channel.IsValid())
            return false;
        float frequency = 0.0f;
        record->Channel.GetFrequency(&frequency);
        EXPECT_FLOAT_EQ(frequency, 22050.0f);
        record->Channel.Stop();
        return true;
    };

    Events(6);
    // Events 1 to 5 are entered as newly unlocked and event 0 is not. That is one more than there
    // are reveal rows, which tests both ends of the selection.
    for (uint32_t i = 1; i < 6; ++i)
        Data->Session.UnlockedEvents[Data->Session.UnlockedEventCount++] =
            Data->Profile.eventProgress.FindAs<SEventProgress>(Record->group->EventIds[i]);
    Open();
    Run(29); // the pop-in: the reveal's clock stands still
    ASSERT_TRUE(Page->poppingIn);
    EXPECT_EQ(Page->animTime2, 0.0f);
    for (int32_t j = 0; j < CAREER_EVENT_REVEAL_ROWS; ++j)
        EXPECT_TRUE(RevealItem(j, EVENT_ROW_STRIP).visible);
    // At most four: the fifth unlocked row has none, and row 0 was not unlocked.
    EXPECT_FLOAT_EQ(RevealItem(0, EVENT_ROW_STRIP).y, RowItem(1, EVENT_ROW_STRIP).y);
    EXPECT_FLOAT_EQ(RevealItem(3, EVENT_ROW_STRIP).y, RowItem(4, EVENT_ROW_STRIP).y);
    EXPECT_FALSE(RevealItem(0, EVENT_ROW_STRIP).enabled);
    // Row 5 has no reveal to wait for and is fully shown from the start, while row 1 stays
    // transparent until its own reveal fades it in.
    EXPECT_EQ(RowItem(5, EVENT_ROW_NAME).textColour[3], 1.0f);
    EXPECT_EQ(RowItem(1, EVENT_ROW_NAME).textColour[3], 0.0f);
    EXPECT_FALSE(soundPlayed());

    // Reveal 0 (row 1) passes p 0.2 at clock 0.7, reveal 1 (row 2) 0.25 s later.
    RunUntil(0.7f);
    EXPECT_FALSE(soundPlayed());
    // The clock has reached 0.7, but the step that got there still worked with an earlier time.
    // Two more steps take the time used past the sound's threshold.
    Run(2);
    EXPECT_TRUE(soundPlayed());
    const float p = Page->animTime2 - 2.0f * CAREER_STEP - 0.5f; // the clock the last step used
    const float halfPi = 3.14159265f / 2.0f;
    // With p at 0.2 the strip's alpha is 1 - sin(0.314) = 0.69, the highlight has moved 0.16 at an
    // alpha of 0.48, and the name stands at scale 1.3 with an alpha of 0.8.
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_STRIP).downColour[3], 1.0f - std::sin(p * halfPi), 1e-3f);
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_HIGHLIGHT).offsetX, 0.8f * p, 1e-3f);
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_HIGHLIGHT).downColour[3], 0.5f * std::cos(p * halfPi), 1e-3f);
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_NAME).offsetY, -0.1f * p, 1e-4f);
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_NAME).scaleX, 1.0f + 1.5f * p, 1e-3f);
    EXPECT_NEAR(RevealItem(0, EVENT_ROW_NAME).textColour[3], 1.0f - p, 1e-3f);
    EXPECT_EQ(RevealItem(0, EVENT_ROW_NAME).textBlend, 2);
    EXPECT_EQ(RevealItem(0, EVENT_ROW_STRIP).textBlend, 0);
    EXPECT_EQ(TextOf(RevealItem(0, EVENT_ROW_NAME)), "E2");
    EXPECT_TRUE(RevealItem(0, EVENT_ROW_NAME).typewriter);
    // The row's own name gains exactly what the copy loses, p against 1 - p, so the two
    // cross-fade.
    EXPECT_NEAR(RowItem(1, EVENT_ROW_NAME).textColour[3], p, 1e-3f);
    EXPECT_EQ(RowItem(2, EVENT_ROW_NAME).textColour[3], 0.0f); // its reveal not begun
    Run(1);
    EXPECT_FALSE(soundPlayed()); // once per reveal row
    RunUntil(1.2f);
    EXPECT_FALSE(soundPlayed());
    Run(2);
    EXPECT_TRUE(soundPlayed()); // reveal 1, its copy sliding the other way
    // Reveal 1 counts its p from clock 1.0, so it passes 0.2 at 1.2, the time awaited above.
    EXPECT_NEAR(RevealItem(1, EVENT_ROW_HIGHLIGHT).offsetX,
                -0.8f * (Page->animTime2 - 2.0f * CAREER_STEP - 1.0f), 1e-3f);
    RunUntil(3.5f);
    // By this time the last reveal has ended: its copy is gone and the row beneath is fully shown.
    EXPECT_NEAR(RevealItem(3, EVENT_ROW_STRIP).downColour[3], 0.0f, 1e-3f);
    EXPECT_EQ(RowItem(4, EVENT_ROW_NAME).textColour[3], 1.0f);

    // The bank number and the sound manager are global and would carry over into later tests, so
    // both are put back here.
    g_MenuSoundBank = -1;
    GetSoundManager()->Release();
}

TEST_F(CareerEventMenuTest, MoneyFlashCrossFadesTheMoneyLines)
{
    Events(1);
    Open();
    EXPECT_EQ(Page->moneyFlash, 0.0f);
    // Control holds the address of the page's flash value, so code that has only Control can start
    // the flash.
    EXPECT_EQ(Control->moneyCountUpTimer, &Page->moneyFlash);
    Run(31);
    Page->moneyFlash = 0.5f + 1.5f * CAREER_STEP; // 0.5 once the step's fall is done
    Run(1);
    // The lines follow the flash as the step found it; the next step shows 0.5.
    Run(1);
    const SMenuItem& money = Page->items[CAREER_EVENT_MONEY_ITEM];
    const SMenuItem& previous = Page->items[CAREER_EVENT_PREVIOUS_MONEY_ITEM];
    // The addresses are compared, as both lines show the shared global entries and not copies of
    // their texts.
    ASSERT_EQ(money.text, &g_MoneyText);
    ASSERT_EQ(previous.text, &g_PreviousMoneyText);
    // The two alphas add up to 1, so one amount fades out as the other fades in; at a flash of 0.5
    // they are 0.75 and 0.25.
    EXPECT_NEAR(money.textColour[3], 0.75f, 1e-3f);
    EXPECT_NEAR(previous.textColour[3], 0.25f, 1e-3f);
    EXPECT_NEAR(previous.offsetX, 0.05f, 1e-3f);
    EXPECT_EQ(money.offsetY, 0.0f);
    // Enough steps for the flash to run out. It must stop at exactly 0, with the current amount
    // fully shown.
    Run(120);
    EXPECT_EQ(Page->moneyFlash, 0.0f);
    EXPECT_EQ(Page->items[CAREER_EVENT_MONEY_ITEM].textColour[3], 1.0f);
}

// Up to ten characters the scale stays at 0.65; at twenty it is down by 0.22 to 0.43. Much longer
// names would end near or below zero at that rate, so the scale is held at 0.2.
TEST_F(CareerEventMenuTest, TabNameShrinksForLongNamesButNotBelowAFifth)
{
    struct SCase
    {
        size_t Length;
        float Scale;
    };
    for (const SCase c : {SCase{9, 0.65f}, SCase{10, 0.65f}, SCase{20, 0.43f}, SCase{39, 0.2f},
                          SCase{45, 0.2f}, SCase{63, 0.2f}})
    {
        auto* group = const_cast<SGroupInfo*>(Record->group);
        std::snprintf(group->GroupName, sizeof group->GroupName, "%s", std::string(c.Length, 'n').c_str());
        Page->Enter(0);
        ASSERT_NE(Page->tabName, nullptr);
        // The longest case has 63 characters and its terminator. The length check shows that
        // neither the group's buffer nor the tab's text cuts it short.
        EXPECT_EQ(std::strlen(Page->tabName->Text), c.Length);
        EXPECT_NEAR(Page->tabName->Scale, c.Scale, 1e-4f) << c.Length;
    }
}

TEST_F(CareerEventMenuTest, EmblemOnlyForAGroupIndexOfTheIconSlots)
{
    Events(1);
    HGE_Animation icon(0, 1, 0.0f, 0.0f, 0.0f, 104.0f, 120.0f);
    // Just the first and the last icon slot get a sprite, so the two valid indices have something
    // to show.
    Control->sprites.groupIconSmallSprites[0] = &icon;
    Control->sprites.groupIconSmallSprites[31] = &icon;
    auto* group = const_cast<SGroupInfo*>(Record->group);
    // 32 is the first index past the slots. It, -1 and the huge value must be turned away before
    // the array is read, and the emblem is then hidden.
    for (int32_t index : {0, 31, 32, -1, 1000000})
    {
        group->GroupIndex = index;
        Open();
        EXPECT_EQ(Page->items[CAREER_EVENT_EMBLEM_ITEM].visible, index == 0 || index == 31) << index;
        Page->Unload();
    }
    // The sprite is a local of this test, so Control must let go of it before the test returns.
    Control->sprites.groupIconSmallSprites[0] = Control->sprites.groupIconSmallSprites[31] = nullptr;
}

} // namespace
