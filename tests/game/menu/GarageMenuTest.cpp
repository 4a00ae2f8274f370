// The garage page's life cycle and its list: entry in both modes, the
// record 4 car and class words from the file, empty and long classes, the
// scroll arrows, sort options, mode and class tabs, choosing a row, and a
// second visit starting afresh.
#include "game/menu/GarageMenu.h"

#include "GarageFixture.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"
#include "game/race/RaceNetwork.h"
#include "support/ArcadeStandIns.h"
#include "tools/PictureWriter.h"

#include <bit>
#include <string>

namespace
{

// Walks the garage page through whole visits and checks its items, its public state and the
// profile records it writes. Record 4 holds the garage's chosen car and class, and record 5 the
// shop's. Tests fill in cars and records before Open(), as entry may correct them, and then act
// through Click(), Toggle() or a command on the shared menu control. Tests that open the page more
// than once use Unload() or let the page leave by itself in between, except the arcade room test.
// The network tests install a fake room before Open().
class GarageMenuTest : public zvtest::GarageFixture
{
protected:
    // Cars named CAR00.. of class 1, owned, Index 100 + i.
    void OwnedCars(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof name, "CAR%02i", i);
            // Two-digit names sort in the same order as the indices up to CAR99, so row k shows
            // car 100 + k when the list is sorted by name and not scrolled.
            Car(name, 100 + i, 1, 10, true);
        }
    }
    bool Shown(int32_t item) { return Item(item).visible; }
};

TEST_F(GarageMenuTest, EnterModeZeroBuildsNothingAndAnUnownedCarBecomesTheDefault)
{
    // The page falls back to this car, so it has to be owned.
    Car("SPARROW", GARAGE_DEFAULT_CAR, 0, -1, true);
    Record(4) = {0, 0, 0, 0, 777, 3}; // a car the player does not own
    Page.Enter(0);
    EXPECT_EQ(Page.itemCount, 0);
    EXPECT_FALSE(Page.loaded);
    // Mode 0 must leave the record alone; the correction of the car belongs to a real entry.
    EXPECT_EQ(Record(4).carIndex, 777);

    Open();
    // At least, not exactly: the page may hold more items than the named ones.
    EXPECT_GE(Page.itemCount, GARAGE_ITEM_COUNT);
    EXPECT_EQ(Record(4).carIndex, GARAGE_DEFAULT_CAR);
    EXPECT_EQ(Record(4).carClass, 3);                   // its class kept
    EXPECT_TRUE(Item(GARAGE_ITEM_CLASS_TAB0 + 1).down); // tab i is class 4 - i
}

TEST_F(GarageMenuTest, ClassWordsOutsideTheTabsBecomeTheCarsClassOrZero)
{
    Car("SPARROW", GARAGE_DEFAULT_CAR, 2, -1, true);
    struct SCase
    {
        int32_t Car, Class, Expected;
    };
    // The third case has no car at all. Entry first puts the default car in the record, and the
    // class then comes from that car, which gives 2 again.
    const SCase cases[] = {{GARAGE_DEFAULT_CAR, 9, 2}, {GARAGE_DEFAULT_CAR, -7, 2}, {-1, 9, 2}};
    for (const SCase& c : cases)
    {
        Record(4) = {0, 0, 0, 0, c.Car, c.Class};
        // Record 5 has neither a car nor a valid class, so nothing can supply one and it becomes
        // 0.
        Record(5) = {0, 0, 0, 0, -1, 9};
        Open();
        EXPECT_EQ(Record(4).carClass, c.Expected);
        EXPECT_EQ(Record(5).carClass, 0);
        // For class 2 only tab 2 may be down, since 4 - 2 = 2.
        for (int32_t i = 0; i < GARAGE_CLASS_TABS; ++i)
            EXPECT_EQ(Item(GARAGE_ITEM_CLASS_TAB0 + i).down, 4 - i == c.Expected) << i;
        Page.Unload();
    }
}

TEST_F(GarageMenuTest, AnEmptyClassShowsThirteenDisabledRowsAndNoArrows)
{
    Car("SPARROW", GARAGE_DEFAULT_CAR, 0, -1, true);
    Record(4) = {0, 0, 0, 0, -1, 4};
    Data->ProfileManager.FindGarageEntry(GARAGE_DEFAULT_CAR)->car = nullptr; // not even the default
    Record(4).carIndex = 12345;
    Open();
    // Sets the class again after Open(), because entry may have changed it.
    Record(4).carClass = 4;
    // Tab 0 is class 4, which has no cars, so pressing it builds the empty list.
    Toggle(GARAGE_ITEM_CLASS_TAB0);
    EXPECT_EQ(g_GarageOwnedCount, 0);
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
    {
        EXPECT_FALSE(Item(GARAGE_ITEM_ROW0 + k).enabled) << k;
        // An unused row has no text object at all, which TextOf() could not tell from an empty
        // text.
        EXPECT_EQ(Item(GARAGE_ITEM_ROW0 + k).text, nullptr) << k;
        EXPECT_FALSE(Shown(GARAGE_ITEM_LOGO0 + k)) << k;
    }
    EXPECT_FALSE(Shown(GARAGE_ITEM_SCROLL_UP));
    EXPECT_FALSE(Shown(GARAGE_ITEM_SCROLL_DOWN));
}

TEST_F(GarageMenuTest, FourteenCarsScrollByOneAndASortOptionKeepsTheOffset)
{
    // One car more than the 13 rows, so the only offsets are 0 and 1.
    OwnedCars(14);
    Record(4) = {0, 0, 0, 0, 100, 1};
    Open();
    EXPECT_EQ(RowName(0), "CAR00");
    EXPECT_FALSE(Shown(GARAGE_ITEM_SCROLL_UP));
    EXPECT_TRUE(Shown(GARAGE_ITEM_SCROLL_DOWN));
    EXPECT_TRUE(Item(GARAGE_ITEM_ROW0).down); // the chosen car
    EXPECT_EQ(Item(GARAGE_ITEM_ROW0).textColour[0], 0.0f);

    Click(GARAGE_ITEM_SCROLL_DOWN);
    EXPECT_EQ(Page.scrollOffset, 1);
    EXPECT_EQ(RowName(0), "CAR01");
    EXPECT_EQ(RowName(12), "CAR13");
    EXPECT_TRUE(Shown(GARAGE_ITEM_SCROLL_UP));
    EXPECT_FALSE(Shown(GARAGE_ITEM_SCROLL_DOWN));
    // Click() sets the flag even on a hidden arrow, so this shows that the offset itself is
    // limited and not just the arrow hidden.
    Click(GARAGE_ITEM_SCROLL_DOWN); // at the end
    EXPECT_EQ(Page.scrollOffset, 1);

    // Open the drop-down, choose key 2 (all tie): the offset stays.
    Click(GARAGE_ITEM_SORT_OPEN_ARROW);
    EXPECT_TRUE(Shown(GARAGE_ITEM_SORT_OPTION0 + 2));
    EXPECT_FALSE(Shown(GARAGE_ITEM_SORT_OPEN_ARROW));
    Click(GARAGE_ITEM_SORT_OPTION0 + 2);
    EXPECT_EQ(Data->Profile.block.garageSortKey, 2);
    // The cars share the same performance values, so the new key leaves their order as it was, and
    // row 0 still shows CAR01.
    EXPECT_EQ(Page.scrollOffset, 1);
    EXPECT_FALSE(Shown(GARAGE_ITEM_SORT_OPTION0 + 2));
    EXPECT_TRUE(Shown(GARAGE_ITEM_SORT_OPEN_ARROW));

    Click(GARAGE_ITEM_SCROLL_UP);
    EXPECT_EQ(Page.scrollOffset, 0);
    EXPECT_FALSE(Shown(GARAGE_ITEM_SCROLL_UP));
}

TEST_F(GarageMenuTest, SortTextsFollowTheKeyAndTheMode)
{
    OwnedCars(2);
    Record(4) = {0, 0, 0, 0, 100, 1};
    Data->Profile.block.garageSortKey = 1;
    Open();
    // Key 1 has a text of its own in garage mode, where it sorts owned cars by how they were
    // acquired; in the shop the same key sorts by price.
    EXPECT_EQ(TextOf(GARAGE_ITEM_SORT_CURRENT), "SORTING1bis");
    EXPECT_EQ(TextOf(GARAGE_ITEM_SORT_OPTION0 + 1), "SORTING1bis");
    Toggle(GARAGE_ITEM_SHOP_TAB);
    EXPECT_EQ(TextOf(GARAGE_ITEM_SORT_CURRENT), "SORTING1");
    EXPECT_EQ(TextOf(GARAGE_ITEM_SORT_OPTION0 + 1), "SORTING1");
    Data->Profile.block.garageSortKey = 5; // no such text: none shown
    Run(1);
    EXPECT_EQ(Item(GARAGE_ITEM_SORT_CURRENT).text, nullptr);
}

TEST_F(GarageMenuTest, AModeSwitchKeepsTheListsClassUntilAClassTab)
{
    Car("OWNED", 100, 1, 10, true);
    Car("FORSALE1", 101, 1, 500, false);
    Car("FORSALE3", 102, 3, 700, false);
    // Called after the cars are added, so that both of those for sale get into the shop's list.
    Shop();
    Record(4) = {0, 0, 0, 0, 100, 1};
    // Differs from record 4's class on purpose: the list and the pressed tab can then disagree
    // after the switch.
    Record(5) = {0, 0, 0, 0, -1, 3};
    Open();
    Toggle(GARAGE_ITEM_SHOP_TAB);
    EXPECT_EQ(Page.shopMode, GARAGE_MODE_SHOP);
    EXPECT_TRUE(Item(GARAGE_ITEM_SHOP_TAB).down);
    EXPECT_FALSE(Item(GARAGE_ITEM_GARAGE_TAB).down);
    EXPECT_EQ(RowName(0), "FORSALE1"); // built for class 1
    EXPECT_EQ(TextOf(GARAGE_ITEM_LOGO0), "500 \x80");
    EXPECT_TRUE(Item(GARAGE_ITEM_CLASS_TAB0 + 1).down); // record 5's class 3

    // Choosing the row of another class's list ends the step.
    Toggle(GARAGE_ITEM_ROW0);
    EXPECT_EQ(Record(5).carIndex, 101);
    EXPECT_TRUE(Item(GARAGE_ITEM_ROW0).down);
    // Further steps must not undo the choice, although the car is of class 1 and the record still
    // says 3.
    Run(2);
    EXPECT_TRUE(Item(GARAGE_ITEM_ROW0).down);

    // Class 3's tab is already down, so the test goes through class 1 to make pressing it a real
    // change that rebuilds the list.
    Toggle(GARAGE_ITEM_CLASS_TAB0 + 3); // class 1
    Toggle(GARAGE_ITEM_CLASS_TAB0 + 1); // class 3
    EXPECT_EQ(Record(5).carClass, 3);
    EXPECT_EQ(RowName(0), "FORSALE3");
    EXPECT_TRUE(Item(GARAGE_ITEM_CLASS_TAB0 + 1).down);
    EXPECT_FALSE(Item(GARAGE_ITEM_CLASS_TAB0 + 3).down);
}

TEST_F(GarageMenuTest, ChoosingARowClearsBothCarsBadges)
{
    OwnedCars(3); // AddCarToGarage marks them new
    // Car 100 is the chosen one and 101 the one chosen next, so both the car left and the car
    // taken have a badge to lose.
    Entry(100)->newLivery = 1;
    Entry(101)->newLivery = 1;
    Record(4) = {0, 0, 0, 0, 100, 1};
    Open();
    EXPECT_TRUE(Shown(GARAGE_ITEM_NEW_CAR0 + 1));
    EXPECT_TRUE(Shown(GARAGE_ITEM_NEW_LIVERY0 + 1));
    EXPECT_EQ(TextOf(GARAGE_ITEM_LOGO0), "GARAGESTATUS2");
    Toggle(GARAGE_ITEM_ROW0 + 1);
    EXPECT_EQ(Record(4).carIndex, 101);
    for (int32_t index : {100, 101})
    {
        // The new-car badge follows this flag: it is cleared for 100 and 101, while car 102, which
        // was not touched, keeps both flag and badge.
        EXPECT_EQ(Entry(index)->permanent, 0) << index;
        EXPECT_EQ(Entry(index)->newLivery, 0) << index;
    }
    EXPECT_EQ(Entry(102)->permanent, 1);
    EXPECT_FALSE(Item(GARAGE_ITEM_ROW0).down);
    EXPECT_TRUE(Item(GARAGE_ITEM_ROW0 + 1).down);
    EXPECT_FALSE(Shown(GARAGE_ITEM_NEW_CAR0 + 1));
    EXPECT_TRUE(Shown(GARAGE_ITEM_NEW_CAR0 + 2));
}

TEST_F(GarageMenuTest, BackConfirmAndTheBackCommandPopTheSameWay)
{
    OwnedCars(2);
    Record(4) = {0, 0, 0, 0, 100, 1};
    // Way 0 is the back button, 1 the confirm button and 2 the back command, which reaches the
    // page through the menu control instead of an item.
    for (int32_t way = 0; way < 3; ++way)
    {
        Open();
        Toggle(GARAGE_ITEM_ROW0 + 1);
        if (way == 2)
        {
            Control->menuCommand = MENU_CMD_BACK;
            Run(1);
        }
        else
            Click(way == 0 ? GARAGE_ITEM_BACK : GARAGE_ITEM_CONFIRM);
        // Either state will do right after the step: still popping out, or already unloaded.
        EXPECT_TRUE(Page.leaving || !Page.loaded) << way;
        // 40 steps are a third of a second, enough for the page to pop out and unload.
        Run(40);
        EXPECT_FALSE(Page.loaded) << way;
        // Going back keeps the chosen car just as confirming does; there is no cancel.
        EXPECT_EQ(Record(4).carIndex, 101) << way;
        // Restores the first car, so that choosing row 1 is a change again in the next round.
        Record(4).carIndex = 100;
    }
}

TEST_F(GarageMenuTest, ASecondVisitKeepsNoShopModeScrollOrOpenSortMenu)
{
    OwnedCars(20);
    Record(4) = {0, 0, 0, 0, 100, 1};
    Open();
    Click(GARAGE_ITEM_SCROLL_DOWN);
    Click(GARAGE_ITEM_SORT_OPEN_ARROW);
    Toggle(GARAGE_ITEM_SHOP_TAB);
    Click(GARAGE_ITEM_SORT_CURRENT);
    // These two make sure the page really is in the state that must not survive; without them the
    // checks after the second Open() could pass for nothing.
    ASSERT_TRUE(Shown(GARAGE_ITEM_SORT_OPTION0));
    ASSERT_EQ(Page.shopMode, GARAGE_MODE_SHOP);
    Page.Unload();
    Open();
    EXPECT_EQ(Page.shopMode, GARAGE_MODE_GARAGE);
    EXPECT_EQ(Page.pageMode, GARAGE_RECORD_GARAGE);
    EXPECT_EQ(Page.scrollOffset, 0);
    EXPECT_FALSE(Shown(GARAGE_ITEM_SORT_OPTION0));
    EXPECT_TRUE(Item(GARAGE_ITEM_GARAGE_TAB).down);
    EXPECT_FALSE(Item(GARAGE_ITEM_SHOP_TAB).down);
}

TEST_F(GarageMenuTest, BrandLogosLoadOnceAndAMissingOneIsTriedInTheNextStep)
{
    // Only Strato gets a file at first, so the third car's brand has no logo to load.
    Folder.Write("Graphics/Interface/Garage/Logos/Strato.png",
                 zvtools::WritePng(zvtools::SImage(64, 32, {200, 30, 30, 255})));
    Car("FIRST", 100, 1, 10, true, "Strato");
    Car("SECOND", 101, 1, 10, true, "Strato");
    Car("THIRD", 102, 1, 10, true, "Aviona");
    Record(4) = {0, 0, 0, 0, 100, 1};
    Open();
    // A failed load leaves no record in the table, so the count is 1 for two brands and the
    // missing one can be tried again.
    EXPECT_EQ(Page.brandLogos.GetCount(), 1u);
    const HTEXTURE strato = Page.rowLogos[0]->Quad.tex;
    EXPECT_NE(strato, 0u);
    EXPECT_EQ(Page.rowLogos[1]->Quad.tex, strato); // one texture a brand
    EXPECT_EQ(Page.rowLogos[0]->Width, 64.0f);
    EXPECT_EQ(Page.rowLogos[2]->Quad.tex, 0u);

    Folder.Write("Graphics/Interface/Garage/Logos/Aviona.png",
                 zvtools::WritePng(zvtools::SImage(48, 32, {20, 30, 200, 255})));
    // A single step is enough to find the new file, and the logo already loaded stays in the table
    // beside it.
    Run(1);
    EXPECT_EQ(Page.brandLogos.GetCount(), 2u);
    EXPECT_NE(Page.rowLogos[2]->Quad.tex, 0u);
    EXPECT_EQ(Page.rowLogos[2]->Width, 48.0f);
    Page.Unload();
    EXPECT_EQ(Page.brandLogos.GetCount(), 0u);
}

TEST_F(GarageMenuTest, InTheArcadeRoomTheHostsCountdownEndsTheVisitOnceOthersAreThere)
{
    OwnedCars(1);
    Record(4) = {0, 0, 0, 0, 100, 1};
    zvtest::FakeMenuNetwork room;
    room.Host = true;
    // Word 5 is the countdown in seconds, stored as the bits of a float. 0.05 s is 6 steps of
    // 1/120 s, so it runs out within the 32 steps of Open().
    room.Words[5] = std::bit_cast<uint32_t>(0.05f);
    SetMenuNetwork(&room);
    Page.pageFlags = GARAGE_FLAG_ARCADE_ROOM;
    Open();
    // Alone in the room: the countdown forces the ready event, the page stays.
    EXPECT_TRUE(room.Complete[READY_EVENT_ROOM]);
    EXPECT_TRUE(room.Ready[READY_EVENT_ROOM]);
    // The countdown stops at exactly 0 and does not go negative in the steps left over.
    EXPECT_EQ(std::bit_cast<float>(room.Words[5]), 0.0f);
    EXPECT_FALSE(Page.leaving);
    // With a second user the countdown that has already run out takes effect in the next step.
    room.Users = 2;
    Run(1);
    EXPECT_TRUE(Page.leaving);

    // Offline the same flags do nothing.
    SetMenuNetwork(nullptr);
    Open();
    Run(5);
    EXPECT_FALSE(Page.leaving);
}

TEST_F(GarageMenuTest, ALostSessionEndsTheVisitAndShutsTheNetworkDown)
{
    // Overrides just the three calls this test watches, and counts shutdowns so that a repeated
    // one would show.
    struct SLostNetwork : zvtest::FakeMenuNetwork
    {
        int32_t GetErrorCode() override { return Error; }
        void ClearErrorCode() override { Error = 0; }
        void ShutdownNetwork() override { ++Shutdowns; }
        int32_t Error = 0;
        int Shutdowns = 0;
    } room;
    OwnedCars(1);
    Record(4) = {0, 0, 0, 0, 100, 1};
    SetMenuNetwork(&room);
    Page.pageFlags = GARAGE_FLAG_CHALLENGE_ROOM;
    Open();
    EXPECT_FALSE(Page.leaving);
    // Raised only after a normal entry, so the leaving below can be put down to the error.
    room.Error = NET_ERROR_SESSION_LOST;
    Run(1);
    EXPECT_TRUE(Page.leaving);
    // The page clears the code once it has acted on it, which keeps the same error from being
    // handled again.
    EXPECT_EQ(room.Error, 0);
    EXPECT_EQ(room.Shutdowns, 1);
    EXPECT_EQ(Control->hubErrorBox, 1);
    // room is a local object, so the global pointer has to be reset before the test returns and
    // the fixture is torn down.
    SetMenuNetwork(nullptr);
}

} // namespace
