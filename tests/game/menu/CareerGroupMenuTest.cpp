// The career group page over a hand-made career: the columns by their
// groups' progress, the focus, a tile chosen, the slide out, the unlock
// pulse and the money line.
#include "game/menu/CareerGroupMenu.h"

#include "CareerFixture.h"
#include "game/menu/MenuInput.h"
#include "game/menu/SharedTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using zvtest::CAREER_STEP;

// Runs the career group page with probe pages in place of the main menu and the event page, so no
// drawing is needed. A test first adds groups and events to the game data and only then pushes the
// pages, because the columns and the focus are worked out from that data on entry. Time passes by
// calling the page's Update at 120 steps a second. Choices are given as item flags, a menu command
// or mouse calls and acted on in the next Update; the results are read from the item array, the
// control's page stack, the profile and the session.
class CareerGroupMenuTest : public zvtest::CareerFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: it provides the Control that the lines below link the pages to.
        CareerFixture::SetUp();
        Main = std::make_unique<zvtest::SProbePage>(nullptr, "main");
        Events = std::make_unique<zvtest::SProbePage>(nullptr, "events");
        Page = std::make_unique<SCareerGroupMenu>();
        Control->mainMenu = Main.get();
        Control->careerEventMenu = Events.get();
        Control->careerGroupMenu = Page.get();
    }
    void TearDown() override
    {
        // The pages are freed with the fixture object, before the base destructor deletes the
        // kernel, so Control's plain pointers to them are cleared while they are still valid.
        Control->mainMenu = Control->careerEventMenu = Control->careerGroupMenu = nullptr;
        CareerFixture::TearDown();
    }
    // Six groups: the first unlocked with 2 of 3 events open, the others locked.
    void SixGroups()
    {
        SGroupProgress* first = Group("Beginners", false);
        Event(first, "First Laps", false);
        Event(first, "Second", false);
        Event(first, "Third", true);
        // Objectives done out of the group's three events. Event has already raised unlockedEvents
        // to 2, as "Third" is added locked and does not count.
        first->primaryDone = 2;
        first->secondaryDone = 1;
        // The event takes its group's name. Event ids are hashes of the names, so each name must
        // differ for the catalogue to keep the events apart.
        for (const char* name : {"G1", "G2", "G3", "G4", "G5"})
            Event(Group(name, true), name, true);
    }
    // The main menu below the page, as the main menu's entry leaves them.
    void Open()
    {
        // The order fixes the stack: main at index 0, the group page at 1. Back then leaves a
        // depth of 1, and a chosen tile puts the event page at index 2.
        PushPage(Control, Main.get(), 0);
        PushPage(Control, Page.get(), 1);
        ASSERT_TRUE(Page->loaded);
    }
    // Steps this page alone, not the pages around it on the stack. 30 steps are 0.25 s, 60 are
    // half a second.
    void Run(int32_t steps, bool focused = true)
    {
        for (int32_t i = 0; i < steps; ++i)
            Page->Update(CAREER_STEP, focused);
    }
    // A reference into the page's own array, so a test can set hovered or down as well as read the
    // result. Columns lie one after another, each CAREER_GROUP_COLUMN_ITEMS long; neither argument
    // is range checked.
    SMenuItem& ColumnItem(int32_t column, int32_t n)
    {
        return Page->items[Page->firstRowItem + CAREER_GROUP_COLUMN_ITEMS * column + n];
    }
    // An item without a text record or string gives "", so a missing number fails its comparison
    // instead of crashing the test.
    std::string TextAt(int32_t column, int32_t n)
    {
        const SMenuItem& item = ColumnItem(column, n);
        return item.text && item.text->Text ? item.text->Text : "";
    }

    std::unique_ptr<zvtest::SProbePage> Main, Events;
    std::unique_ptr<SCareerGroupMenu> Page;
};

TEST_F(CareerGroupMenuTest, ColumnsShowTheirGroupsProgress)
{
    SixGroups();
    Open();
    EXPECT_EQ(Page->firstRowItem, CAREER_GROUP_FIRST_TILE);
    EXPECT_EQ(Page->pageMode, 3);
    ASSERT_NE(Page->tabName, nullptr);
    EXPECT_STREQ(Page->tabName->Text, "TAB_GROUPSELECTION");
    EXPECT_EQ(Page->focusedItem, CAREER_GROUP_FIRST_TILE);
    Run(40); // the pop-in and the columns' slide in
    EXPECT_FALSE(Page->poppingIn);
    EXPECT_NEAR(ColumnItem(0, COLUMN_TILE).offsetX, 0.0f, 0.01f);
    // The first item of the first column and the last item of the last one stand for the whole row
    // having arrived.
    EXPECT_NEAR(ColumnItem(5, COLUMN_TOTAL3).offsetX, 0.0f, 0.01f);

    // The open group: its frame, its three number pairs, no badge (one
    // secondary objective missing).
    const SMenuItem& tile = ColumnItem(0, COLUMN_TILE);
    EXPECT_EQ(tile.normalFrame, 1);
    EXPECT_TRUE(tile.enabled && tile.visible);
    EXPECT_EQ(tile.links[MENU_CMD_UP], Page->backItem);
    EXPECT_FALSE(ColumnItem(0, COLUMN_LOCK).visible);
    EXPECT_FALSE(ColumnItem(0, COLUMN_BADGE).visible);
    EXPECT_FALSE(ColumnItem(0, COLUMN_HIGHLIGHT).visible);
    // Three counts over the same total of 3 events: two events open, two primary objectives and
    // one secondary objective done.
    const char* expected[6] = {"2", "/3", "2", "/3", "1", "/3"};
    for (int32_t n = 0; n < 6; ++n)
    {
        EXPECT_EQ(TextAt(0, COLUMN_NUMBER1 + n), expected[n]) << n;
        EXPECT_TRUE(ColumnItem(0, COLUMN_NUMBER1 + n).visible);
    }
    // Locked groups: the tile in its locked frame, shown but not to be
    // chosen, the lock and nothing else.
    for (int32_t column = 1; column < CAREER_GROUP_COLUMNS; ++column)
    {
        EXPECT_EQ(ColumnItem(column, COLUMN_TILE).normalFrame, 0);
        EXPECT_TRUE(ColumnItem(column, COLUMN_TILE).visible);
        EXPECT_FALSE(ColumnItem(column, COLUMN_TILE).enabled);
        EXPECT_EQ(ColumnItem(column, COLUMN_TILE).links[MENU_CMD_UP], Page->backItem);
        EXPECT_TRUE(ColumnItem(column, COLUMN_LOCK).visible);
        for (int32_t n : {COLUMN_PROGRESS_PANEL, COLUMN_BADGE, COLUMN_HEADING, COLUMN_NUMBER1, COLUMN_TOTAL3})
            EXPECT_FALSE(ColumnItem(column, n).visible) << column << " " << n;
    }

    // Highlighted: the frame in the group's colour.
    ColumnItem(0, COLUMN_TILE).hovered = true;
    // The highlight follows the hovered flag only when the page updates, so one step is needed
    // before reading it.
    Run(1);
    EXPECT_TRUE(ColumnItem(0, COLUMN_HIGHLIGHT).visible);
    // The fixture's default colour is 0xFF3366CC, alpha first: red 0x33 is 51 / 255 = 0.2, and
    // alpha 0xFF gives the 1.0 checked next.
    EXPECT_NEAR(ColumnItem(0, COLUMN_HIGHLIGHT).downColour[0], 0x33 / 255.0f, 1e-3f);
    EXPECT_EQ(ColumnItem(0, COLUMN_HIGHLIGHT).downColour[3], 1.0f);

    // Every objective done: the badge.
    Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(0)->secondaryDone = 3;
    // Both objective counts now equal the 3 events while unlockedEvents is still 2, so the badge
    // depends on the objectives and not on every event being open.
    Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(0)->primaryDone = 3;
    Run(1);
    EXPECT_TRUE(ColumnItem(0, COLUMN_BADGE).visible);
}

TEST_F(CareerGroupMenuTest, TheMouseHighlightsAndChoosesOnlyAnOpenTile)
{
    SixGroups();
    Open();
    Run(40);
    // The mouse checks need the page in the active slot, so slot 0 is made active and confirmed to
    // hold it.
    Control->activeSlot = 0;
    ASSERT_EQ(Control->displaySlots[0], Page.get());
    // Over the locked tile 1: no highlight, and a press arms nothing.
    Mouse(164.0f + 166.0f + 65.0f, 350.0f, false);
    // Tiles start at x = 164 + 166 * column, so 164 + 166 + 65 = 395 lies within tile 1, and 229
    // further down within tile 0.
    Mouse(164.0f + 166.0f + 65.0f, 350.0f, true);
    EXPECT_FALSE(ColumnItem(1, COLUMN_TILE).hovered);
    EXPECT_FALSE(ColumnItem(1, COLUMN_TILE).down);
    Mouse(164.0f + 166.0f + 65.0f, 350.0f, false);
    // A step after the release shows that no choice was left waiting for the next Update.
    Run(1);
    EXPECT_FALSE(Page->leaving);
    // Over the open tile 0: highlighted with its frame, then chosen.
    Mouse(164.0f + 65.0f, 350.0f, false);
    EXPECT_TRUE(ColumnItem(0, COLUMN_TILE).hovered);
    Run(1);
    EXPECT_TRUE(ColumnItem(0, COLUMN_HIGHLIGHT).visible);
    Mouse(164.0f + 65.0f, 350.0f, true);
    // The press alone is enough: the tile is chosen in the Update that follows, before any
    // release.
    Run(1);
    EXPECT_TRUE(Page->leaving);
    EXPECT_EQ(Control->pageStack[Control->stackDepth - 1], Events.get());
}

TEST_F(CareerGroupMenuTest, FewerGroupsHideTheirColumnsAndTheFocusStaysInside)
{
    Event(Group("A", false), "a", false);
    Event(Group("B", false), "b", false);
    Data->Profile.block.currentGroup = 4; // a group the profile had, gone now
    Open();
    // Group 4 has no column when only two groups exist, so the focus falls back to the first tile.
    EXPECT_EQ(Page->focusedItem, CAREER_GROUP_FIRST_TILE);
    Run(40);
    EXPECT_TRUE(ColumnItem(1, COLUMN_TILE).visible);
    for (int32_t column = 2; column < CAREER_GROUP_COLUMNS; ++column)
        for (int32_t n = 0; n < CAREER_GROUP_COLUMN_ITEMS; ++n)
            EXPECT_FALSE(ColumnItem(column, n).visible || ColumnItem(column, n).enabled)
                << column << " " << n;

    Page->Enter(0);
    Data->Profile.block.currentGroup = 1;
    Page->Enter(1);
    // Entered again with current group 1, the page focuses that column's tile, one column's worth
    // of items after the first.
    EXPECT_EQ(Page->focusedItem, CAREER_GROUP_FIRST_TILE + CAREER_GROUP_COLUMN_ITEMS);
}

TEST_F(CareerGroupMenuTest, ChoosingATileOpensItsEventsAndResetsTheScrollOfAnotherGroup)
{
    struct SCase
    {
        int32_t Selected, Chosen, ScrollAfter;
    };
    Event(Group("A", false), "a", false);
    Event(Group("B", false), "b", false);
    // Group 1's list starts scrolled to 2. Choosing group 1 when it is already current keeps the
    // 2; coming from group 0 resets it to 0; choosing group 0 leaves group 1's scroll alone.
    for (const SCase c : {SCase{1, 1, 2}, SCase{0, 1, 0}, SCase{1, 0, 2}})
    {
        SCOPED_TRACE(c.Chosen);
        // The page object is reused, so each case empties the stack first; otherwise the depth of
        // 3 checked below would not hold.
        Control->stackDepth = 0;
        Data->Profile.block.currentGroup = c.Selected;
        Data->Profile.block.eventListScroll[1] = 2;
        Open();
        Run(40);
        ColumnItem(c.Chosen, COLUMN_TILE).down = true;
        Run(1);
        EXPECT_TRUE(Page->leaving);
        EXPECT_EQ(Data->Profile.block.currentGroup, c.Chosen);
        EXPECT_EQ(Data->Profile.block.eventListScroll[1], c.ScrollAfter);
        ASSERT_EQ(Control->stackDepth, 3);
        EXPECT_EQ(Control->pageStack[2], Events.get());
        EXPECT_TRUE(Events->loaded);
        // The chosen column stays while the others slide off both sides.
        Run(30);
        EXPECT_NEAR(ColumnItem(c.Chosen, COLUMN_TILE).offsetX, 0.0f, 0.01f);
        // The sign gives the side: with column 0 chosen, column 1 goes right; with column 1
        // chosen, column 0 goes left. Offsets are fractions of the 1280 wide screen, so 1.414 is
        // about 1810 pixels, well outside it.
        EXPECT_NEAR(ColumnItem(c.Chosen == 0 ? 1 : 0, COLUMN_TILE).offsetX, c.Chosen == 0 ? 1.414f : -1.414f,
                    0.01f);
        // With the 30 steps before, this is 61 steps or 0.508 s, just past the half second the
        // leave takes, after which the page unloads itself.
        Run(31);
        EXPECT_FALSE(Page->loaded);
    }
}

TEST_F(CareerGroupMenuTest, BackSlidesTheColumnsOutAroundColumnTwo)
{
    SixGroups();
    Open();
    Run(40);
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    // The page consumes the command, so it cannot act a second time on a later step or page.
    EXPECT_EQ(Control->menuCommand, MENU_CMD_NONE);
    EXPECT_TRUE(Page->leaving);
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_TRUE(Main->loaded);
    Run(30); // the leave at 0.25 s: fade level 0.5
    EXPECT_NEAR(Page->alpha, 0.5f, 0.01f);
    // Columns 0 and 1 go left and the rest go right. Column 2 moves too, unlike a chosen column,
    // which stays in place.
    for (int32_t column = 0; column < CAREER_GROUP_COLUMNS; ++column)
        for (int32_t n : {COLUMN_TILE, COLUMN_TOTAL3})
            EXPECT_NEAR(ColumnItem(column, n).offsetX, column < 2 ? -1.414f : 1.414f, 0.01f) << column;
    Run(31);
    EXPECT_FALSE(Page->loaded);
    EXPECT_FALSE(Page->leaving);
}

TEST_F(CareerGroupMenuTest, UnlockedGroupPulsesOnce)
{
    SixGroups();
    // The pending value is the group's index added to GROUP_UNLOCK_SHOWN, here group 1. It must be
    // set before Open, as the page picks it up on entry.
    Data->Session.GroupUnlocked = GROUP_UNLOCK_SHOWN + 1;
    Open();
    ASSERT_EQ(Page->pulseGroup, 1);
    const int32_t first = Page->firstOverlayItem;
    // Column 1's left edge, 164 + 166 = 330, as a fraction of the screen width.
    EXPECT_FLOAT_EQ(Page->items[first].x, 330.0f / 1280.0f);
    EXPECT_EQ(Page->items[first + 2].scaleX, 2.5f);
    EXPECT_EQ(Page->items[first].downColour[3], 0.0f);
    struct SPoint
    {
        int32_t Steps;
        float Scales[3];
        float Alpha;
    };
    int32_t done = 0;
    // Steps count from the start of the pulse. The third overlay shrinks evenly from 2.5 to 1 in
    // 60 steps, so at 30 it is (2.5 + 1) / 2 = 1.75; from 60 to 120 the scale rests while the
    // alpha fades out.
    for (const SPoint& p : {SPoint{30, {1.25f, 1.5f, 1.75f}, 0.7071f}, SPoint{60, {1.0f, 1.0f, 1.0f}, 1.0f},
                            SPoint{120, {1.0f, 1.0f, 1.0f}, 0.0f}})
    {
        // Only the difference is run, 30, 30 and then 60 steps, and without focus, which the pulse
        // does not need.
        Run(p.Steps - done, false);
        done = p.Steps;
        for (int32_t n = 0; n < 3; ++n)
        {
            const SMenuItem& overlay = Page->items[first + n];
            EXPECT_NEAR(overlay.scaleX, p.Scales[n], 1e-3f) << p.Steps << " " << n;
            EXPECT_NEAR(overlay.downColour[3], p.Alpha, 1e-3f) << p.Steps;
            // The shift holds the point (72, 88) of the picture still while it scales: at 1.75 it
            // is 72 - 126 = -54 pixels across.
            EXPECT_NEAR(overlay.offsetX, (72.0f - p.Scales[n] * 72.0f) / 1280.0f, 1e-4f);
            EXPECT_NEAR(overlay.offsetY, (88.0f - p.Scales[n] * 88.0f) / 720.0f, 1e-4f);
        }
    }
    // The unload ends the pulse: the page built again has none.
    Page->Unload();
    EXPECT_EQ(Data->Session.GroupUnlocked, -1);
    Page->Enter(1);
    EXPECT_EQ(Page->pulseGroup, -1);
}

TEST_F(CareerGroupMenuTest, PulseOutsideTheColumnsPresentShowsNoOverlays)
{
    Event(Group("A", false), "a", false);
    Event(Group("B", false), "b", false);
    // With two groups only indexes 0 and 1 have columns, so an offset of 2 or 40 names no column,
    // and GROUP_UNLOCK_SHOWN - 1 lies below the first valid value.
    for (int32_t pending : {GROUP_UNLOCK_SHOWN + 2, GROUP_UNLOCK_SHOWN + 40, 1, GROUP_UNLOCK_SHOWN - 1})
    {
        SCOPED_TRACE(pending);
        Data->Session.GroupUnlocked = pending;
        Control->stackDepth = 0;
        Open();
        EXPECT_EQ(Page->pulseGroup, -1);
        Run(40);
        for (int32_t i = Page->firstOverlayItem; i < Page->itemCount; ++i)
            EXPECT_NE(Page->items[i].kind, MENU_ITEM_PICTURE) << i;
        // Unloaded by hand so that the next value is read by a fresh entry.
        Page->Unload();
    }
}

TEST_F(CareerGroupMenuTest, MoneyLineAfterItsPrefix)
{
    Event(Group("A", false), "a", false);
    struct SCase
    {
        int32_t Money;
        const char* Text;
    };
    // Dots part the digits in threes from the right: 5000 gives "5.000", a number under 1000 has
    // no dot, and zero still shows a digit.
    for (const SCase c : {SCase{1234567, "1.234.567"}, SCase{5000, "5.000"}, SCase{7, "7"}, SCase{0, "0"}})
    {
        Data->Profile.block.money = c.Money;
        Control->stackDepth = 0;
        Open();
        const SStringEntry* text = Page->items[CAREER_GROUP_MONEY_ITEM].text;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text->Text), std::string("   \x80    ") + c.Text);
        Page->Unload();
    }
}

} // namespace
