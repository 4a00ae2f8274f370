/*
 * Checks the life of a menu page and of the page stack that shows it. A page finds its owner, pops
 * in over a quarter of a second, fades out again when asked to leave, and hands the focus to the
 * other display slot when it unloads. The stack tests then drive PushPage, PopPage and PopToPage
 * on the fixture's Control, which holds the stack, its depth, two display slots and the index of
 * the active one. Probe pages write their Enter and Unload calls to a journal, so the tests can
 * compare the order of calls as well as the final state.
 */
#include "game/menu/MenuPage.h"

#include "MenuFixture.h"
#include "game/menu/MenuControl.h"

#include <gtest/gtest.h>

namespace
{

using zvtest::MenuFixture;
using zvtest::SProbePage;

// One update at 120 per second. Thirty of these make the 0.25 s transition (30 / 120), which is
// where the step counts below come from.
constexpr float STEP = 1.0f / 120.0f;

using MenuPage = MenuFixture;

// Items are sampled from the start, middle and very end of the array, so a clearing loop that
// stops short shows up.
TEST_F(MenuPage, ConstructorClearsColoursAndInitBaseFindsTheOwner)
{
    SProbePage page;
    EXPECT_EQ(page.owner, Control);
    EXPECT_EQ(page.items[17].downColour[3], 0.0f);
    EXPECT_EQ(page.items[255].textColour[0], 0.0f);
    EXPECT_TRUE(page.items[100].keepSpriteRect);
    EXPECT_EQ(page.backdropLevel, 1.0f);
    EXPECT_EQ(page.carPreviewLivery, -1);

    // Each field checked after InitBase is first given a value other than its default; otherwise a
    // reset that skipped it would go unnoticed.
    page.itemCount = 5;
    page.focusedItem = 3;
    page.alpha = 0.5f;
    page.pendingTab = 2;
    page.loaded = page.poppingIn = page.leaving = true;
    page.transitionTime = page.animTime3 = 0.1f;
    page.backdropLevel = 0.0f;
    page.carPreviewLivery = 4;
    page.InitBase();
    EXPECT_EQ(page.itemCount, 0);
    EXPECT_EQ(page.focusedItem, 0);
    EXPECT_EQ(page.alpha, 0.0f);
    EXPECT_EQ(page.pendingTab, 0);
    EXPECT_FALSE(page.loaded || page.poppingIn || page.leaving);
    EXPECT_EQ(page.transitionTime, 0.0f);
    EXPECT_EQ(page.animTime3, 0.0f);
    EXPECT_EQ(page.backdropLevel, 1.0f);
    EXPECT_EQ(page.carPreviewLivery, -1);
}

// Without a front end the in-race menu owns the page; an entity of another
// kind under the key is no owner.
TEST(MenuPageOwner, FallsBackToTheRaceMenu)
{
    auto* race = new CMenuControl(true, false, false);
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, race));
    SProbePage page;
    EXPECT_EQ(page.owner, race);
    // With the entities gone, a second InitBase has to look the owner up again and end with null,
    // not keep the pointer found by the constructor.
    GetKernel()->RemoveAllEntities();
    page.InitBase();
    EXPECT_EQ(page.owner, nullptr);
}

TEST_F(MenuPage, PopInTakesThirtyStepsWithAlphaFourTimesTheTime)
{
    SProbePage page;
    page.Enter(1);
    int steps = 0;
    // The bound of 100 keeps a pop-in that never ends from hanging the run; the count of 30 below
    // then fails instead.
    while (page.poppingIn && steps < 100)
    {
        page.Update(STEP, true);
        ++steps;
        EXPECT_FLOAT_EQ(page.alpha, 4.0f * page.transitionTime);
    }
    EXPECT_EQ(steps, 30);
    // These comparisons are exact, although thirty rounded additions of 1/120 need not sum to
    // 0.25. The page has to finish on the end values themselves, because the fade-out starts from
    // them.
    EXPECT_EQ(page.transitionTime, 0.25f);
    EXPECT_EQ(page.alpha, 1.0f);
}

// A leave asked for during the pop-in waits for it and fades from 0.25.
TEST_F(MenuPage, LeaveDuringPopInStartsFromAQuarterSecond)
{
    std::vector<std::string> journal;
    SProbePage page(&journal);
    // The page counts as the one in slot 0, so the hand-over at its unload is visible as a change
    // to slot 1.
    Control->activeSlot = 0;
    page.Enter(1);
    // Ten steps are 10 / 120 = 0.083 s, a third of the pop-in, so the leave request arrives well
    // before the end.
    for (int i = 0; i < 10; ++i)
        page.Update(STEP, true);
    page.leaving = true;
    while (page.poppingIn)
        page.Update(STEP, true);
    EXPECT_EQ(page.transitionTime, 0.25f);
    EXPECT_TRUE(page.leaving);
    // The first step after the pop-in is the first of the fade: the time drops to 0.25 - 1/120 =
    // 0.2417 and alpha to about 0.967.
    page.Update(STEP, true);
    EXPECT_FLOAT_EQ(page.transitionTime, 0.25f - STEP);
    EXPECT_FLOAT_EQ(page.alpha, 4.0f * page.transitionTime);
    // Starts at 1 because the single update above already belongs to the fade.
    int steps = 1;
    while (page.leaving && steps < 100)
    {
        page.Update(STEP, true);
        ++steps;
    }
    // Repeated subtraction of a rounded step can leave a tiny rest above zero after the thirtieth
    // update, and one more is then needed to end the leave.
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 31);
    EXPECT_FALSE(page.loaded);
    EXPECT_EQ(Control->activeSlot, 1); // its unload handed the focus over
    EXPECT_EQ(journal.back(), "page:unload");
}

TEST_F(MenuPage, AppendItemRefusesThe257th)
{
    SProbePage page;
    for (int i = 0; i < MENU_PAGE_ITEMS; ++i)
        ASSERT_EQ(page.AppendItem(), &page.items[i]);
    // A marker in the last item: it would be lost if the refused append cleared or reused that
    // item.
    page.items[255].x = 0.5f;
    EXPECT_EQ(page.AppendItem(), nullptr);
    EXPECT_EQ(page.itemCount, MENU_PAGE_ITEMS);
    EXPECT_EQ(page.items[255].x, 0.5f);
}

TEST_F(MenuPage, PushPutsThePageInTheInactiveSlotAndEntersIt)
{
    std::vector<std::string> journal;
    SProbePage a(&journal, "a"), b(&journal, "b");
    ASSERT_TRUE(PushPage(Control, &a, 1));
    EXPECT_EQ(Control->displaySlots[0], &a); // the active slot starts as 1
    Control->activeSlot = 0;                 // first push: the caller makes it active
    // With slot 0 active, the page goes to slot 1 - 0 = 1. The last argument is handed on to
    // Enter, which is why the journal ends in enter1 for a and enter0 for b.
    ASSERT_TRUE(PushPage(Control, &b, 0));
    EXPECT_EQ(Control->displaySlots[1], &b);
    EXPECT_EQ(Control->stackDepth, 2);
    EXPECT_EQ(Control->pageStack[1], &b);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:enter1", "b:enter0"}));
}

TEST_F(MenuPage, PopPageAtDepthOneEmptiesAndAtZeroDoesNothing)
{
    std::vector<std::string> journal;
    SProbePage a(&journal, "a"), b(&journal, "b");
    PushPage(Control, &a, 1);
    Control->activeSlot = 0;
    PushPage(Control, &b, 1);
    // b's arrival: a leaves and unloads, b becomes active.
    a.Unload();
    journal.clear();

    PopPage(Control); // back to a, entered again in the inactive slot
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_EQ(Control->displaySlots[1 - Control->activeSlot], &a);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:enter1"}));

    // Makes the returning page the active one by hand, as the unload of the page it replaces would
    // do.
    Control->activeSlot = 1 - Control->activeSlot;
    SMenuPage* shown = Control->displaySlots[Control->activeSlot];
    // Popping the last page empties only the inactive slot. The page on screen keeps its active
    // slot although the stack no longer holds it.
    PopPage(Control);
    EXPECT_EQ(Control->stackDepth, 0);
    EXPECT_EQ(Control->displaySlots[1 - Control->activeSlot], nullptr);
    EXPECT_EQ(Control->displaySlots[Control->activeSlot], shown);

    journal.clear();
    // A pop on an empty stack must not take the depth below zero or call any page.
    PopPage(Control);
    EXPECT_EQ(Control->stackDepth, 0);
    EXPECT_TRUE(journal.empty());
}

// A loaded page coming back to the top (its leave had not ended) is unloaded first.
TEST_F(MenuPage, PopPageUnloadsAStillLoadedTopFirst)
{
    std::vector<std::string> journal;
    SProbePage a(&journal, "a"), b(&journal, "b");
    PushPage(Control, &a, 1);
    Control->activeSlot = 0;
    PushPage(Control, &b, 1);
    journal.clear();
    PopPage(Control);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:unload", "a:enter1"}));
}

TEST_F(MenuPage, PopToTheTopReentersIntoTheActiveSlot)
{
    std::vector<std::string> journal;
    SProbePage a(&journal, "a"), b(&journal, "b"), c(&journal, "c");
    PushPage(Control, &a, 0);
    PushPage(Control, &b, 0);
    PushPage(Control, &c, 1);
    Control->activeSlot = 1; // c is on screen in slot 1
    journal.clear();

    // Index 2 is already the top of three pages, so the depth stays 3. The page is unloaded before
    // it is entered again, and that unload moves the active slot from 1 to 0, where the page then
    // sits.
    ASSERT_TRUE(PopToPage(Control, 2));
    EXPECT_EQ(journal, (std::vector<std::string>{"c:unload", "c:enter1"}));
    EXPECT_EQ(Control->stackDepth, 3);
    EXPECT_EQ(Control->activeSlot, 0);
    EXPECT_EQ(Control->displaySlots[0], &c);
    EXPECT_EQ(Control->displaySlots[1], nullptr);

    journal.clear();
    // Index 0 leaves a depth of 1 and puts the page in the inactive slot, 1 - 0 = 1. It is entered
    // with 1 although it was pushed with 0, so the argument of the push is not remembered.
    ASSERT_TRUE(PopToPage(Control, 0));
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_EQ(Control->displaySlots[1], &a);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:enter1"}));
}

// Refused calls write nothing: a 17th push, a null page, a stack index
// outside 0 .. depth - 1 (a stale tab, or -1 for back).
TEST_F(MenuPage, RefusedStackCallsWriteNothing)
{
    std::vector<std::string> journal;
    // One page more than the stack holds. Only that last one gets a journal, so an Enter on the
    // refused page would leave a trace.
    SProbePage pages[MENU_STACK_SIZE + 1];
    for (int i = 0; i < MENU_STACK_SIZE; ++i)
        ASSERT_TRUE(PushPage(Control, &pages[i], 0));
    Control->activeSlot = 0;
    // With slot 0 active, slot 1 is where an accepted push would land, so its content is noted
    // before the refused calls.
    SMenuPage* const slot1 = Control->displaySlots[1];
    pages[MENU_STACK_SIZE].Journal = &journal;

    // The lambdas capture nothing and so convert to plain function pointers. They share one
    // signature, and each ignores the argument it has no use for.
    const struct
    {
        const char* what;
        bool (*call)(CMenuControl*, SMenuPage*);
    } cases[] = {
        {"17th push", [](CMenuControl* c, SMenuPage* p) { return PushPage(c, p, 1); }},
        {"null push", [](CMenuControl* c, SMenuPage*) { return PushPage(c, nullptr, 1); }},
        {"pop to -1", [](CMenuControl* c, SMenuPage*) { return PopToPage(c, -1); }},
        {"pop to depth", [](CMenuControl* c, SMenuPage*) { return PopToPage(c, c->stackDepth); }},
        {"pop to 40", [](CMenuControl* c, SMenuPage*) { return PopToPage(c, 40); }},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.what);
        EXPECT_FALSE(t.call(Control, &pages[MENU_STACK_SIZE]));
        EXPECT_EQ(Control->stackDepth, MENU_STACK_SIZE);
        EXPECT_EQ(Control->displaySlots[1], slot1);
        EXPECT_EQ(Control->activeSlot, 0);
        EXPECT_TRUE(journal.empty());
    }
    // A null control is refused by all three calls; for PopPage it is enough that the call
    // returns.
    EXPECT_FALSE(PushPage(nullptr, &pages[0], 1));
    EXPECT_FALSE(PopToPage(nullptr, 0));
    PopPage(nullptr);
}

} // namespace
