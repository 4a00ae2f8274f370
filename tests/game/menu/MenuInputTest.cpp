#include "game/menu/MenuInput.h"

#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zvtest::SProbePage;

const char* const MENU_ACTIONS[] = {"MENU_UP",    "MENU_DOWN", "MENU_LEFT", "MENU_RIGHT",
                                    "MENU_ENTER", "MENU_BACK", "MENU_START"};

// A loaded page in the active slot, the menu actions bound, the shared
// input globals fresh.
class MenuInput : public zvtest::MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        Control->activeSlot = 0;
        Control->displaySlots[0] = &Page;
        Page.loaded = true;
    }

    void Set(const char* name, bool held, bool pressed, float value = 1.0f)
    {
        zvtest::SetMenuAction(name, held, pressed, value);
    }
    void ReleaseAll()
    {
        for (const char* name : MENU_ACTIONS)
            Set(name, false, false);
    }

    // A button in virtual pixels, its anchor at its top left corner.
    int32_t AddButton(float x, float y, float w = 100.0f, float h = 40.0f, bool toggle = false)
    {
        SMenuItem* item = Page.AppendItem();
        item->kind = MENU_ITEM_BUTTON;
        item->x = x / 1280.0f;
        item->y = y / 720.0f;
        item->width = w / 1280.0f;
        item->height = h / 720.0f;
        item->anchorX = item->anchorY = 0.0f;
        item->visible = item->enabled = true;
        item->toggle = toggle;
        return Page.itemCount - 1;
    }

    SProbePage Page;
};

TEST_F(MenuInput, CommandsFromTheMenuActions)
{
    const struct
    {
        const char* action;
        bool pressed;
        float value;
        int32_t command;
    } cases[] = {
        {"MENU_DOWN", true, 0.39f, MENU_CMD_NONE},    {"MENU_DOWN", true, 0.4f, MENU_CMD_DOWN},
        {"MENU_DOWN", false, 0.4f, MENU_CMD_NONE},    {"MENU_DOWN", true, -0.4f, MENU_CMD_UP},
        {"MENU_DOWN", true, -0.39f, MENU_CMD_NONE},   {"MENU_RIGHT", true, -0.4f, MENU_CMD_LEFT},
        {"MENU_RIGHT", true, -0.39f, MENU_CMD_RIGHT}, {"MENU_LEFT", true, 1.0f, MENU_CMD_LEFT},
        {"MENU_UP", true, 1.0f, MENU_CMD_UP},         {"MENU_ENTER", true, 1.0f, MENU_CMD_ENTER},
        {"MENU_ENTER", false, 1.0f, MENU_CMD_NONE},   {"MENU_BACK", true, 1.0f, MENU_CMD_BACK},
        {"MENU_START", true, 1.0f, MENU_CMD_START},
    };
    AddButton(100, 100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.value << (c.pressed ? " pressed" : " held"));
        ReleaseAll();
        Set(c.action, true, c.pressed, c.value);
        Control->keyboardNavigation = false;
        Step();
        EXPECT_EQ(Control->menuCommand, c.command);
        EXPECT_EQ(Control->keyboardNavigation, c.command != MENU_CMD_NONE);
    }

    // Up replaces down's command when both are pressed.
    ReleaseAll();
    Set("MENU_DOWN", true, true, 1.0f);
    Set("MENU_UP", true, true);
    Step();
    EXPECT_EQ(Control->menuCommand, MENU_CMD_UP);

    // A rebinding waiting for its key: no navigation.
    ReleaseAll();
    Set("MENU_DOWN", true, true, 1.0f);
    Control->keyCapture = true;
    Step();
    EXPECT_EQ(Control->menuCommand, MENU_CMD_NONE);
}

TEST_F(MenuInput, EnterOnAButtonPressesNowAndClicksNext)
{
    const int32_t b = AddButton(100, 100);
    Page.focusedItem = b;
    Set("MENU_ENTER", true, true);
    Step();
    EXPECT_TRUE(Page.items[b].pressed);
    EXPECT_FALSE(Page.items[b].clicked);
    Page.items[b].pressed = false; // the page acts on it

    Set("MENU_ENTER", true, false);
    Step();
    EXPECT_TRUE(Page.items[b].clicked);
    EXPECT_FALSE(Page.items[b].pressed);
    EXPECT_FALSE(Page.items[b].down);
    // The cursor sits on the focused item's centre.
    EXPECT_FLOAT_EQ(Cursor[0], 150.0f);
    EXPECT_FLOAT_EQ(Cursor[1], 120.0f);
    EXPECT_FLOAT_EQ(Control->cursorX, 150.0f);
}

TEST_F(MenuInput, MouseClicksOnButtonsAndToggles)
{
    const int32_t button = AddButton(100, 100);
    const int32_t toggle = AddButton(300, 100, 100, 40, true);
    SMenuItem& b = Page.items[button];
    SMenuItem& t = Page.items[toggle];

    Mouse(150, 120, true);
    EXPECT_TRUE(b.pressed && b.down && b.hovered);
    EXPECT_FALSE(b.clicked);
    Mouse(150, 120, false);
    EXPECT_TRUE(b.clicked);
    EXPECT_FALSE(b.down || b.pressed);
    EXPECT_EQ(Page.focusedItem, button);

    // Off -> on: down 1, clicked 0; on -> off: down 0, clicked 1.
    Mouse(350, 120, true);
    EXPECT_TRUE(t.down);
    EXPECT_FALSE(t.clicked);
    EXPECT_TRUE(t.pressed);
    EXPECT_EQ(Page.focusedItem, toggle);
    Mouse(350, 120, false);
    EXPECT_TRUE(t.down);
    Mouse(350, 120, true);
    EXPECT_FALSE(t.down);
    EXPECT_TRUE(t.clicked);
    Mouse(600, 600, false);
    EXPECT_FALSE(t.hovered);
    EXPECT_FALSE(t.down);

    // Pressed outside, slid on, released there: neither pressed nor clicked.
    b.clicked = false;
    Mouse(10, 10, true);
    Mouse(150, 120, true);
    EXPECT_FALSE(b.pressed || b.down);
    Mouse(150, 120, false);
    EXPECT_FALSE(b.clicked);
    EXPECT_TRUE(b.hovered);

    // Pressed on, released outside: no click, the button lets go.
    Mouse(150, 120, true);
    Mouse(600, 600, false);
    EXPECT_FALSE(b.clicked || b.down || b.hovered);
}

TEST_F(MenuInput, NothingChangesWhilePoppingInOrLeaving)
{
    const int32_t b = AddButton(100, 100);
    const int32_t other = AddButton(100, 300);
    for (bool* flag : {&Page.poppingIn, &Page.leaving})
    {
        *flag = true;
        MouseWasHeld = false;
        Mouse(150, 120, true);
        EXPECT_FALSE(Page.items[b].pressed || Page.items[b].down || Page.items[b].hovered);
        Mouse(150, 120, false);
        EXPECT_FALSE(Page.items[b].clicked);
        // Keys do not move the focus either.
        Page.focusedItem = b;
        Control->keyboardNavigation = true;
        ReleaseAll();
        Set("MENU_DOWN", true, true, 1.0f);
        Step();
        EXPECT_EQ(Page.focusedItem, b);
        Page.items[b].links[MENU_CMD_DOWN] = other; // nor by a link
        Step();
        EXPECT_EQ(Page.focusedItem, b);
        Page.items[b].links[MENU_CMD_DOWN] = MENU_LINK_SEARCH;
        ReleaseAll();
        *flag = false;
    }
}

// Unscaled (-1) items hit-test with their width; 0.5 halves it.
TEST_F(MenuInput, HitWidthFollowsScale)
{
    const int32_t b = AddButton(100, 100, 200, 40);
    const struct
    {
        float scale, x;
        bool hit;
    } cases[] = {{-1.0f, 299.0f, true}, {-1.0f, 301.0f, false}, {0.5f, 199.0f, true}, {0.5f, 201.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.x);
        Page.items[b].scaleX = c.scale;
        Mouse(c.x, 110, false);
        EXPECT_EQ(Page.items[b].hovered, c.hit);
    }
}

// The stepping repeat of a held direction and the held repeat of a button,
// counted in steps between pulses as the float arithmetic gives them: the
// sums of 0.02 fall just short of 0 and of 0.3, so each waits a step more
// than the exact figures (41 and 15) would; 0.8 is reached on the 40th.
TEST_F(MenuInput, RepeatsPulseAtTheirPinnedSteps)
{
    const int32_t b = AddButton(100, 100);
    Page.items[b].repeat = true;
    Page.items[b].links[MENU_CMD_DOWN] = MENU_LINK_BLOCKED;
    Page.focusedItem = b;

    std::vector<int> downs;
    Set("MENU_DOWN", true, true, 1.0f);
    for (int step = 0; step < 120; ++step)
    {
        Step();
        if (Control->menuCommand == MENU_CMD_DOWN)
            downs.push_back(step);
        Set("MENU_DOWN", true, false, 1.0f);
    }
    ASSERT_GE(downs.size(), 4u);
    EXPECT_EQ(downs[0], 0);
    EXPECT_EQ(downs[1] - downs[0], 42);
    EXPECT_EQ(downs[2] - downs[1], 16);
    EXPECT_EQ(downs[3] - downs[2], 16);
    ReleaseAll();

    std::vector<int> pulses;
    MouseWasHeld = false;
    for (int step = 0; step < 120; ++step)
    {
        Mouse(150, 120, true);
        if (Page.items[b].pressed)
            pulses.push_back(step);
        Page.items[b].pressed = false;
    }
    ASSERT_GE(pulses.size(), 4u);
    EXPECT_EQ(pulses[0], 0);
    EXPECT_EQ(pulses[1] - pulses[0], 40);
    EXPECT_EQ(pulses[2] - pulses[1], 16);
    EXPECT_EQ(pulses[3] - pulses[2], 16);
}

// Pages set the focus and links from saved data: values at or past the item
// count are none.
TEST_F(MenuInput, FocusAndLinksPastTheItemsCountAsNone)
{
    const int32_t a = AddButton(100, 100);
    const int32_t below = AddButton(100, 300);
    Page.focusedItem = 300;
    Set("MENU_ENTER", true, true);
    Step(); // no item is focused: nothing is pressed, nothing is read past the items
    EXPECT_FALSE(Page.items[a].pressed || Page.items[below].pressed);
    ReleaseAll();

    Page.focusedItem = a;
    Page.items[a].links[MENU_CMD_DOWN] = 200;
    Set("MENU_DOWN", true, true, 1.0f);
    Step();
    EXPECT_EQ(Page.focusedItem, below); // the search ran
    ReleaseAll();

    // A completed key click with an after-click link outside the items keeps the focus.
    Page.focusedItem = a;
    Page.items[a].activateLink = 256;
    Set("MENU_ENTER", true, true);
    Step();
    Set("MENU_ENTER", true, false);
    Step();
    EXPECT_TRUE(Page.items[a].clicked);
    EXPECT_EQ(Page.focusedItem, a);

    // A valid one moves it once the click completes.
    Page.items[a].clicked = false;
    Page.items[a].activateLink = below;
    ReleaseAll();
    Step();
    Set("MENU_ENTER", true, true);
    Step();
    EXPECT_EQ(Page.focusedItem, a);
    Set("MENU_ENTER", true, false);
    Step();
    EXPECT_TRUE(Page.items[a].clicked);
    EXPECT_EQ(Page.focusedItem, below);
}

TEST_F(MenuInput, BoxTakesTheInputWhileOpen)
{
    const int32_t b = AddButton(100, 100);
    SProbePage box;
    box.loaded = true;
    const int32_t ok = box.itemCount;
    SMenuItem* item = box.AppendItem();
    *item = Page.items[b];
    Control->displaySlots[MENU_BOX_SLOT] = &box;
    Control->messageBoxOpen = true;
    Mouse(150, 120, true);
    EXPECT_TRUE(box.items[ok].pressed);
    EXPECT_FALSE(Page.items[b].pressed);
    EXPECT_EQ(Control->activeSlot, 0);
}

// FindNeighbourItem from the cursor: a table of layouts in virtual pixels.
TEST_F(MenuInput, FocusSearch)
{
    struct SLayoutItem
    {
        float cx, cy; // focus point
        bool visible;
        int32_t upLink;
    };
    const struct
    {
        const char* what;
        std::vector<SLayoutItem> items; // item 0 is focused, at (640, 360)
        int32_t command;
        int32_t expected;
    } cases[] = {
        {"straight up at 100 beats 45 degrees up-left at 60",
         {{640, 360, true, -1}, {640 - 42.43f, 360 - 42.43f, true, -1}, {640, 260, true, -1}},
         MENU_CMD_UP,
         2},
        {"the first pass leaves out a near diagonal",
         {{640, 360, true, -1}, {640 - 14.14f, 360 - 14.14f, true, -1}, {640, 260, true, -1}},
         MENU_CMD_UP,
         2},
        {"only items behind: the focus stays",
         {{640, 360, true, -1}, {640, 500, true, -1}, {700, 362, true, -1}},
         MENU_CMD_UP,
         0},
        {"second pass takes a wide angle", {{640, 360, true, -1}, {740, 300, true, -1}}, MENU_CMD_UP, 1},
        {"link -2 blocks", {{640, 360, true, -2}, {640, 260, true, -1}}, MENU_CMD_UP, 0},
        {"a link wins over geometry",
         {{640, 360, true, 2}, {640, 300, true, -1}, {100, 700, true, -1}},
         MENU_CMD_UP,
         2},
        {"a link to a hidden item searches",
         {{640, 360, true, 2}, {640, 300, true, -1}, {100, 700, false, -1}},
         MENU_CMD_UP,
         1},
        {"equal scores: the lower index",
         {{640, 360, true, -1}, {700, 360, true, -1}, {700, 360, true, -1}},
         MENU_CMD_RIGHT,
         1},
        {"a coinciding point never wins",
         {{640, 360, true, -1}, {640, 360, true, -1}, {540, 360, true, -1}},
         MENU_CMD_LEFT,
         2},
        {"left and down",
         {{640, 360, true, -1}, {500, 360, true, -1}, {640, 500, true, -1}},
         MENU_CMD_DOWN,
         2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Page.itemCount = 0;
        for (const SLayoutItem& l : c.items)
        {
            const int32_t j = AddButton(l.cx - 10.0f, l.cy - 10.0f, 20.0f, 20.0f);
            Page.items[j].visible = l.visible;
            Page.items[j].links[MENU_CMD_UP] = l.upLink;
        }
        Page.focusedItem = 0;
        Control->cursorX = 640.0f;
        Control->cursorY = 360.0f;
        Control->menuCommand = c.command;
        FindNeighbourItem(Control);
        EXPECT_EQ(Page.focusedItem, c.expected);
    }
}

} // namespace
