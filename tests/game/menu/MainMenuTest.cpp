/*
 * Drives the main menu page without drawing it: the fixture gives a menu control sprites, texts
 * and sounds, pushes the page on its stack, and the tests then step it by hand in slices of 1/120
 * second. Input reaches the page as mouse positions, key actions, a menu command put in the
 * control, or an item's clicked flag. Results are read back from the items, the page's state and
 * selection, the control's page stack, message box and movie slots, and the sound channels. Tests
 * that send input let the pop-in finish first. The control outlives the page and box it points to,
 * so the tear-down has to clear those pointers.
 */
#include "game/menu/MainMenu.h"

#include "MenuFixture.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/Videos.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"
#include "support/EffectsBank.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr float STEP = 1.0f / 120.0f;
constexpr int32_t ENTRY = MAIN_MENU_FIRST_ENTRY;
constexpr int32_t SUB = MAIN_MENU_FIRST_SUB_ENTRY;

// The main menu of a front end with its sprites, texts and the menu's
// sounds on the recording audio backend; the page on screen and focused.
class MainMenuTest : public zvtest::MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SMenuSprites& s = Control->sprites;
        // Each role gets a sprite of its own, so a test can tell by the pointer alone whether the
        // bar, cap or logo was given the right one.
        for (HGE_Animation** role : {&s.highlightBarSprite, &s.highlightCapSprite, &s.logoSprite,
                                     &s.boxOkSprite, &s.boxCancelSprite, &s.boxPanelLargeSprite})
        {
            *role = new HGE_Animation(0, 1, 0.0f, 0.0f, 0.0f, 64.0f, 32.0f);
            Owned.push_back(*role);
        }
        for (int i = 1; i <= 7; ++i)
            AddText(("MAINMENU" + std::to_string(i)).c_str());
        for (int i = 1; i <= 5; ++i)
            AddText(("MAINMENUSUB" + std::to_string(i)).c_str());
        for (const char* id : {"TAB_HOME", "MSGBOX_TITLE_QUITWINDOWS", "MSGBOX_BODY_QUITWINDOWSMP"})
            AddText(id);
        Control->messageBox = &Box;
        Control->activeSlot = 0;

        // 26 sounds give the numbers 0 to 25, which covers the three the tests listen for: 7, 10
        // and 13.
        Bank = zvtest::LoadTestEffectsBank(Dir, 26);
        ASSERT_GE(Bank, 0);
        for (uint32_t n = 0; n < 26; ++n)
            GetSoundManager()->DefineSound(n, false, false, Bank, 1.0f, 10.0f);
        g_MenuSoundBank = Bank;

        // The push enters the page with mode 1, which builds its items at once, so the sprites,
        // texts and sound bank above must already be in place.
        ASSERT_TRUE(PushPage(Control, &Menu, 1));
        // The page may land in either display slot; the active one must be the slot that holds it.
        Control->activeSlot = Control->displaySlots[0] == &Menu ? 0 : 1;
    }
    void TearDown() override
    {
        // An open box is unloaded while the control and the sprites still exist.
        if (Box.loaded)
            Box.Unload();
        Control->messageBox = nullptr;
        // Tests point these roles at pages on their own stack, which are gone by now, so they are
        // cleared before the base runs.
        SMenuPage** roles[] = {
            &Control->mainMenu,         &Control->arcadeMenu,     &Control->garageMenu,
            &Control->careerGroupMenu,  &Control->optionsMenu,    &Control->leaderboardsMenu,
            &Control->achievementsMenu, &Control->onlineMainMenu, &Control->onlineArcadeList};
        for (SMenuPage** role : roles)
            *role = nullptr;
        Control->stackDepth = 0;
        // The slots still point at Menu, a member of this fixture, and must not keep it.
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
        // The sprites go only after no page is on display, and the control's roles are reset right
        // after so that none points at a deleted sprite.
        for (HGE_Animation* sprite : Owned)
            sprite->Delete();
        Control->sprites = SMenuSprites{};
        FreeStringTable();
        g_MenuSoundBank = -1;
        GetSoundManager()->Release();
        MenuFixture::TearDown();
    }
    static void AddText(const char* id)
    {
        // The text is a copy of its own id, so a title, body or item can be checked against the id
        // itself.
        auto* entry = new SStringEntry{new char[std::strlen(id) + 1], nullptr, 0, 1.0f, 1.0f};
        std::strcpy(entry->Text, id);
        g_StringTable.Insert(HashName(id), entry);
    }
    static SStringEntry* Text(const char* id) { return g_StringTable.FindAs<SStringEntry>(HashName(id)); }

    // Whether the menu sound played since the last look; the look stops it.
    bool Played(int32_t id)
    {
        // The menu's ids carry 0x1234 in the high half. Only the low half, the sound number, is
        // kept, and the bank loaded for the test takes the high half: with bank 2, 0x12340007
        // looks up 0x00020007.
        SSoundRecord* record = GetSoundManager()->GetSound(uint32_t(id & 0xFFFF) | uint32_t(Bank) << 16);
        if (!record || !record->Channel.IsValid())
            return false;
        // Stopping the channel makes the next look report only a sound started after this one.
        record->Channel.Stop();
        return true;
    }
    void ForgetSounds()
    {
        // Played is called for its side effect of stopping the sound; its answer is dropped.
        for (int32_t id : {0x12340007, 0x1234000a, 0x1234000d})
            Played(id);
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            Menu.Update(STEP, true);
    }
    void PopIn()
    {
        // 40 steps are a third of a second, longer than the pop-in lasts.
        Run(40);
        ASSERT_FALSE(Menu.poppingIn);
    }
    // One step of the menu with the mouse at a point, as the entity runs it.
    void MouseStep(float x, float y, bool held)
    {
        Mouse(x, y, held);
        // The menu has the focus only while no message box is open, so a click meant for the box
        // cannot also press an entry under it.
        Menu.Update(STEP, !Control->messageBoxOpen);
        // The box runs after the menu, so a box that the menu opens in this step gets its first
        // update in the same step.
        if (Box.loaded)
            Box.Update(STEP, false);
    }
    void ClickAt(float x, float y)
    {
        // The press and the release each need a step of their own to be seen as a click.
        MouseStep(x, y, true);
        MouseStep(x, y, false);
    }
    // A key's step: pressed, then held up in the next.
    void Key(const char* action)
    {
        zvtest::SetMenuAction(action, true, true);
        Step();
        Menu.Update(STEP, true);
        // The release gets its own step too, so that the same key sent again counts as a new
        // press.
        zvtest::SetMenuAction(action, false, false);
        Step();
        Menu.Update(STEP, true);
    }
    void Click(int32_t item)
    {
        // Sets the flag the menu reacts to, with no cursor or key involved. One step then handles
        // it.
        Menu.items[item].clicked = true;
        Menu.Update(STEP, true);
    }

    zvtest::TempDir Dir;
    // Members are built in the order declared and destroyed in reverse, so the working directory
    // is left before Dir is removed. This one must stay below Dir.
    zvtest::ScopedChdir Chdir{Dir.Path()};
    int32_t Bank = -1;
    CGameData* Data = nullptr;
    SMainMenu Menu;
    SMessageBox Box;
    std::vector<HGE_Animation*> Owned;
};

// Item positions are fractions of the screen. These two helpers turn them into pixels at 1280 x
// 720, so an x of 0.55 becomes 704.
float Px(const SMenuItem& item)
{
    return item.x * 1280.0f;
}

float Py(const SMenuItem& item)
{
    return item.y * 720.0f;
}

TEST_F(MainMenuTest, EnterBuildsTheColumnTheHiddenSubListsTheLogoAndTheVersionLine)
{
    const SMenuSprites& s = Control->sprites;
    ASSERT_EQ(Menu.itemCount, MAIN_MENU_ITEMS);
    EXPECT_EQ(Menu.tabName, Text("TAB_HOME"));
    EXPECT_TRUE(Menu.loaded);
    EXPECT_TRUE(Menu.poppingIn);
    EXPECT_EQ(Menu.focusedItem, ENTRY);
    EXPECT_EQ(Menu.pageState, MAIN_MENU_COLUMN);

    const SMenuItem& bar = Menu.items[MAIN_MENU_BAR_ITEM];
    const SMenuItem& cap = Menu.items[MAIN_MENU_CAP_ITEM];
    EXPECT_EQ(bar.sprite, s.highlightBarSprite);
    EXPECT_EQ(cap.sprite, s.highlightCapSprite);
    // The highlight waits hidden at mid-screen after Enter; it is the page's steps that place and
    // show it.
    for (const SMenuItem* item : {&bar, &cap})
    {
        EXPECT_EQ(item->kind, MENU_ITEM_PICTURE);
        EXPECT_FALSE(item->visible);
        EXPECT_EQ(item->x, 0.5f);
        EXPECT_EQ(item->anchorX, 0.5f);
    }
    for (int i = 0; i < 3; ++i)
    {
        const SMenuItem& logo = Menu.items[MAIN_MENU_LOGO_ITEM + i];
        EXPECT_EQ(logo.sprite, s.logoSprite);
        EXPECT_TRUE(logo.visible);
        EXPECT_FALSE(logo.enabled);
        EXPECT_FLOAT_EQ(Px(logo), 150.0f);
        EXPECT_FLOAT_EQ(Py(logo), 100.0f);
        // The three logo copies lie on one point and differ only in their starting scale: 1, 2 and
        // 3.
        EXPECT_EQ(logo.scaleX, float(i + 1));
    }

    const SMenuItem& version = Menu.items[MAIN_MENU_VERSION_ITEM];
    EXPECT_EQ(version.kind, MENU_ITEM_TEXT);
    EXPECT_FLOAT_EQ(Px(version), 1266.0f);
    EXPECT_FLOAT_EQ(Py(version), 700.0f);
    EXPECT_FALSE(version.wrapText);
    ASSERT_NE(version.text, nullptr);
    EXPECT_STREQ(version.text->Text, "Version 0.500");
    EXPECT_EQ(version.text->Font, g_InterfaceFonts[FONT_PROXIMATHINSMALL]);
    // Right-aligned, so the x of 1266 is where the text ends.
    EXPECT_EQ(version.text->Alignment, 1);

    // Two sub-lists share this array. The first has three rows from 396, level with entry 1; the
    // second has two rows from 468, level with its opener, entry 3, at 396 + 2 * 36.
    const float subY[5] = {396.0f, 432.0f, 468.0f, 468.0f, 504.0f};
    for (int i = 0; i < MAIN_MENU_ENTRIES + MAIN_MENU_SUB_ENTRIES; ++i)
    {
        SCOPED_TRACE(i);
        const bool sub = i >= MAIN_MENU_ENTRIES;
        const SMenuItem& entry = Menu.items[ENTRY + i];
        // Sub entries follow the seven column entries, so i = 7 gives MAINMENUSUB1 and i = 11
        // gives MAINMENUSUB5.
        const std::string id =
            sub ? "MAINMENUSUB" + std::to_string(i - 6) : "MAINMENU" + std::to_string(i + 1);
        EXPECT_EQ(entry.text, Text(id.c_str()));
        EXPECT_EQ(entry.kind, MENU_ITEM_BUTTON);
        EXPECT_EQ(entry.visible, !sub);
        EXPECT_TRUE(entry.enabled);
        EXPECT_FLOAT_EQ(Px(entry), sub ? 691.2f : 947.2f);
        EXPECT_FLOAT_EQ(Py(entry), sub ? subY[i - 7] : 396.0f + 36.0f * float(i));
        EXPECT_FLOAT_EQ(entry.width * 1280.0f, 300.0f);
        EXPECT_FLOAT_EQ(entry.height * 720.0f, 32.0f);
        EXPECT_EQ(entry.textOffsetX, 48.0f);
        EXPECT_EQ(entry.pressSound, 0x12340007);
        // RIGHT closes an open sub-list, so from a sub entry it must not move the focus as well.
        EXPECT_EQ(entry.links[MENU_CMD_RIGHT], sub ? MENU_LINK_BLOCKED : MENU_LINK_SEARCH);
    }
    // ENTER on an opener moves the focus to the first row of its list: entry 1 to sub entry 1,
    // entry 3 to sub entry 4.
    EXPECT_EQ(Menu.items[ENTRY].activateLink, SUB);
    EXPECT_EQ(Menu.items[ENTRY + 2].activateLink, SUB + 3);
    // The two lists are neighbours in the item array. Blocked links at the seam keep the focus
    // from crossing into the hidden one.
    EXPECT_EQ(Menu.items[SUB + 2].links[MENU_CMD_DOWN], MENU_LINK_BLOCKED);
    EXPECT_EQ(Menu.items[SUB + 3].links[MENU_CMD_UP], MENU_LINK_BLOCKED);

    // Mode 0 only names the page.
    SMainMenu named;
    named.Enter(0);
    EXPECT_EQ(named.tabName, Text("TAB_HOME"));
    EXPECT_EQ(named.itemCount, 0);
    EXPECT_FALSE(named.loaded);
}

TEST_F(MainMenuTest, TheBarStandsOnTheSelectedRowOfTheOpenList)
{
    struct SCase
    {
        int32_t State, Selection;
        float BarX, BarY, BarScaleX, CapX, CapY;
    };
    // A row is 36 of 720 pixels, or 0.05, so the bar's y is 0.571 + 0.05 * row: row 6 gives 0.871.
    // The cap sits 0.02 to the right and 0.005 higher. Sub selections 2 and 3 share a y, because
    // the second list starts on row 2.
    const SCase cases[] = {
        {MAIN_MENU_COLUMN, 0, 0.75f, 0.571f, 1.0f, 0.77f, 0.566f},
        {MAIN_MENU_COLUMN, 6, 0.75f, 0.871f, 1.0f, 0.77f, 0.866f},
        {MAIN_MENU_SUB_LIST, 2, 0.55f, 0.671f, 0.85f, 0.57f, 0.666f},
        {MAIN_MENU_SUB_LIST, 3, 0.55f, 0.671f, 0.85f, 0.57f, 0.666f},
        {MAIN_MENU_SUB_LIST, 4, 0.55f, 0.721f, 0.85f, 0.57f, 0.716f}, // sub entry 5: row 3, not 4
    };
    PopIn();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Selection);
        // State and selection are set directly; the single step below must derive the whole
        // highlight from these two.
        Menu.pageState = c.State;
        Menu.pageSelection = c.Selection;
        Run(1);
        const SMenuItem& bar = Menu.items[MAIN_MENU_BAR_ITEM];
        const SMenuItem& cap = Menu.items[MAIN_MENU_CAP_ITEM];
        EXPECT_TRUE(bar.visible);
        EXPECT_TRUE(cap.visible);
        EXPECT_FLOAT_EQ(bar.x, c.BarX);
        EXPECT_FLOAT_EQ(bar.y, c.BarY);
        EXPECT_FLOAT_EQ(bar.scaleX, c.BarScaleX);
        EXPECT_FLOAT_EQ(bar.scaleY, 1.0f);
        EXPECT_FLOAT_EQ(cap.x, c.CapX);
        EXPECT_FLOAT_EQ(cap.y, c.CapY);
    }
}

TEST_F(MainMenuTest, KeysMoveTheBarAndEnterOpensTheSubListWithTheFocusInIt)
{
    PopIn();
    const float firstY = Py(Menu.items[MAIN_MENU_BAR_ITEM]);
    Key("MENU_DOWN");
    EXPECT_EQ(Menu.pageSelection, 1);
    EXPECT_FLOAT_EQ(Py(Menu.items[MAIN_MENU_BAR_ITEM]) - firstY, 36.0f);
    Key("MENU_UP");
    EXPECT_EQ(Menu.pageSelection, 0);
    EXPECT_FLOAT_EQ(Py(Menu.items[MAIN_MENU_BAR_ITEM]), firstY);

    Key("MENU_ENTER");
    EXPECT_EQ(Menu.pageState, MAIN_MENU_SUB_LIST);
    EXPECT_EQ(Menu.focusedItem, SUB);
    // Only the first list's three rows show; the second list belongs to another opener.
    for (int i = 0; i < MAIN_MENU_SUB_ENTRIES; ++i)
        EXPECT_EQ(Menu.items[SUB + i].visible, i < 3) << i;
    // The bar takes its place in the step after the list opens.
    Run(1);
    EXPECT_FLOAT_EQ(Px(Menu.items[MAIN_MENU_BAR_ITEM]), 704.0f);
    EXPECT_FLOAT_EQ(Menu.items[MAIN_MENU_BAR_ITEM].scaleX, 0.85f);
    // The focus stays in the list.
    Key("MENU_DOWN");
    Key("MENU_DOWN");
    Key("MENU_DOWN");
    // Three presses move just two rows: the third meets the blocked link on the list's last row.
    EXPECT_EQ(Menu.focusedItem, SUB + 2);
    EXPECT_EQ(Menu.pageSelection, 2);
}

TEST_F(MainMenuTest, BackClosesAnOpenSubListAndIsOtherwiseIgnored)
{
    PopIn();
    ForgetSounds();
    // The command is put straight into the control. The page must use it up even when it does
    // nothing, as it is the only page on the stack.
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    EXPECT_EQ(Control->menuCommand, MENU_CMD_NONE);
    EXPECT_EQ(Menu.pageState, MAIN_MENU_COLUMN);
    EXPECT_FALSE(Menu.leaving);
    EXPECT_EQ(Control->stackDepth, 1);
    EXPECT_FALSE(Played(0x12340007));

    struct SCase
    {
        int32_t Command, Opener, Selection, Focus, SelectionAfter;
    };
    // Closing hands selection and focus back to the opener, whichever row was selected: with
    // opener 2 and sub row 4, both return to entry 2. RIGHT closes the list just as BACK does.
    const SCase cases[] = {
        {MENU_CMD_BACK, 2, 4, ENTRY + 2, 2},
        {MENU_CMD_RIGHT, 2, 3, ENTRY + 2, 2},
        {MENU_CMD_BACK, 0, 1, ENTRY, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Selection);
        Click(ENTRY + c.Opener);
        ASSERT_EQ(Menu.pageState, MAIN_MENU_SUB_LIST);
        Menu.pageSelection = c.Selection;
        Control->menuCommand = c.Command;
        Run(1);
        EXPECT_EQ(Menu.pageState, MAIN_MENU_COLUMN);
        EXPECT_EQ(Menu.pageSelection, c.SelectionAfter);
        EXPECT_EQ(Menu.focusedItem, c.Focus);
        for (int i = 0; i < MAIN_MENU_SUB_ENTRIES; ++i)
            EXPECT_FALSE(Menu.items[SUB + i].visible);
        EXPECT_TRUE(Played(0x12340007));
        EXPECT_FALSE(Menu.leaving);
    }
}

TEST_F(MainMenuTest, TheCursorMovesTheSelectionWithOneSoundPerChange)
{
    PopIn();
    Control->keyboardNavigation = false;
    ForgetSounds();
    // This x lies inside the column's boxes, 947.2 to 1247.2, and beyond the sub-lists, which end
    // at 991.2.
    const float x = 1000.0f;
    const int rows[] = {2, 2, 2, 4, 4, 0};
    // A sound is due only where the row differs from the one before. The first step counts too, as
    // the selection starts on row 0 and goes to 2.
    const bool sounds[] = {true, false, false, true, false, true};
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(i);
        // 16 is half the entry's height of 32, so the cursor is at the middle of the row: row 2
        // gives y 484.
        MouseStep(x, 396.0f + 36.0f * float(rows[i]) + 16.0f, false);
        EXPECT_EQ(Menu.pageSelection, rows[i]);
        EXPECT_EQ(Played(0x1234000d), sounds[i]);
        for (int e = 0; e < MAIN_MENU_ENTRIES; ++e)
            EXPECT_FLOAT_EQ(Menu.items[ENTRY + e].textColour[0], e == rows[i] ? 0.0667f : 0.8667f) << e;
    }
    // Off the entries the selection stays.
    MouseStep(200.0f, 200.0f, false);
    EXPECT_EQ(Menu.pageSelection, 0);
    EXPECT_FALSE(Played(0x1234000d));

    // An open sub-list takes the cursor: the column does not.
    ClickAt(x, 396.0f + 16.0f);
    ASSERT_EQ(Menu.pageState, MAIN_MENU_SUB_LIST);
    ForgetSounds();
    // x 720 is inside the sub-list and left of the column, so only a sub entry can take the
    // cursor.
    MouseStep(720.0f, 432.0f + 16.0f, false);
    EXPECT_EQ(Menu.pageSelection, 1);
    EXPECT_TRUE(Played(0x1234000d));
    EXPECT_FLOAT_EQ(Menu.items[SUB + 1].textColour[0], 0.0667f);
    MouseStep(x, 396.0f + 36.0f * 5.0f + 16.0f, false);
    EXPECT_EQ(Menu.pageSelection, 1);
    // A click on the column closes the list and does nothing else.
    ClickAt(x, 396.0f + 36.0f * 5.0f + 16.0f);
    EXPECT_EQ(Menu.pageState, MAIN_MENU_COLUMN);
    // The selection returns to the opener, row 0, and not to row 5, which was clicked.
    EXPECT_EQ(Menu.pageSelection, 0);
    EXPECT_FALSE(Menu.leaving);
}

TEST_F(MainMenuTest, TheLogoZoomsInAndReplaysOnEveryEnter)
{
    Run(30); // 0.25 s, the pop-in included
    struct SLogo
    {
        float Scale, Alpha;
    };
    // With p the share of a copy's zoom that is done, the alpha is p squared. At 0.25 s p is 0.5,
    // 0.625 and 5/6, which fits zooms of 0.5, 0.4 and 0.3 s. The scales are 2 - p, 4 - 3p and 6 -
    // 5p, so the second is 4 - 1.875 = 2.125.
    const SLogo at025[3] = {{1.5f, 0.25f}, {2.125f, 0.390625f}, {1.0f + 5.0f / 6.0f, 25.0f / 36.0f}};
    for (int i = 0; i < 3; ++i)
    {
        const SMenuItem& logo = Menu.items[MAIN_MENU_LOGO_ITEM + i];
        EXPECT_NEAR(logo.scaleX, at025[i].Scale, 1e-4f) << i;
        EXPECT_NEAR(logo.scaleY, at025[i].Scale, 1e-4f) << i;
        EXPECT_NEAR(logo.downColour[3], at025[i].Alpha, 1e-4f) << i;
    }
    // 90 steps in all, 0.75 s, which is past the end of the longest zoom.
    Run(60);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(Menu.items[MAIN_MENU_LOGO_ITEM + i].scaleX, 1.0f);
        EXPECT_FLOAT_EQ(Menu.items[MAIN_MENU_LOGO_ITEM + i].downColour[3], 1.0f);
    }

    // Back from a page pushed over it: the zoom starts again.
    SMenuPage options;
    Control->optionsMenu = &options;
    Click(ENTRY + 5);
    ASSERT_TRUE(Menu.leaving);
    // The pop enters the menu again, and that sets the animation time back to 0.
    PopPage(Control);
    EXPECT_EQ(Menu.animTime, 0.0f);
    Run(1);
    // One step into the first copy's zoom: 2 - (1/120) / 0.5, about 1.983.
    EXPECT_NEAR(Menu.items[MAIN_MENU_LOGO_ITEM].scaleX, 2.0f - STEP / 0.5f, 1e-4f);
}

// Where each entry leads, by the owner's page member it pushes.
struct SDestination
{
    const char* Name;
    int32_t Opener; // the column entry that opens the sub-list, -1 none
    int32_t Item;
    // A pointer to member lets the same table run with the role empty and with it filled.
    SMenuPage* CMenuControl::*Page;
    int32_t Mode; // the arcade page's mode after the push; -1 not the arcade page
};

TEST_F(MainMenuTest, EntriesPushTheirPagesAndAPageNotBuiltYetDoesNothing)
{
    const SDestination destinations[] = {
        {"career", -1, ENTRY + 1, &CMenuControl::careerGroupMenu, -1},
        {"garage", -1, ENTRY + 3, &CMenuControl::garageMenu, -1},
        {"achievements", -1, ENTRY + 4, &CMenuControl::achievementsMenu, -1},
        {"options", -1, ENTRY + 5, &CMenuControl::optionsMenu, -1},
        {"arcade race", 0, SUB + 0, &CMenuControl::arcadeMenu, ARCADE_MODE_ARCADE},
        {"time trial", 0, SUB + 1, &CMenuControl::arcadeMenu, ARCADE_MODE_TIME_TRIAL},
        {"leaderboards", 0, SUB + 2, &CMenuControl::leaderboardsMenu, -1},
        {"online hub", 2, SUB + 3, &CMenuControl::onlineMainMenu, -1},
        {"quick lobbies", 2, SUB + 4, &CMenuControl::onlineArcadeList, -1},
    };
    std::vector<std::string> journal;
    zvtest::SProbePage page(&journal, "pushed");
    for (bool built : {false, true})
    {
        for (const SDestination& d : destinations)
        {
            SCOPED_TRACE(std::string(d.Name) + (built ? ", built" : ", not built"));
            // Emptying the stack and pushing the menu again enters it afresh, so each case starts
            // from the closed column whatever the last one left behind.
            Control->stackDepth = 0;
            ASSERT_TRUE(PushPage(Control, &Menu, 1));
            Control->activeSlot = Control->displaySlots[0] == &Menu ? 0 : 1;
            PopIn();
            journal.clear();
            Control->*d.Page = built ? &page : nullptr;
            // 9 is a marker: where it is still there after the push, the menu has not touched that
            // field.
            page.pageMode = 9;
            page.pageFlags = 9;
            if (d.Opener >= 0)
                Click(ENTRY + d.Opener);
            Click(d.Item);
            EXPECT_EQ(Menu.leaving, built);
            // With no page in the role, the menu must stay alone on the stack and not start to
            // leave.
            EXPECT_EQ(Control->stackDepth, built ? 2 : 1);
            if (built)
            {
                EXPECT_EQ(Control->pageStack[1], &page);
                EXPECT_EQ(journal, std::vector<std::string>{"pushed:enter1"});
                // Only the arcade page is told its mode; it serves both the race and the time
                // trial, so the mode tells them apart.
                EXPECT_EQ(page.pageMode, d.Mode < 0 ? 9 : d.Mode);
                // The garage is the one page whose flags the menu clears.
                EXPECT_EQ(page.pageFlags, d.Page == &CMenuControl::garageMenu ? 0 : 9);
            }
            Control->*d.Page = nullptr;
        }
    }
}

TEST_F(MainMenuTest, QuitAsksFirstAndItsOkLeavesThePage)
{
    PopIn();
    ForgetSounds();
    Click(ENTRY + 6);
    ASSERT_TRUE(Control->messageBoxOpen);
    EXPECT_EQ(Control->messageBoxType, BOX_OKCANCEL);
    EXPECT_EQ(Control->messageBoxCallback, QuitGameCallback);
    EXPECT_EQ(Control->messageBoxCallbackArg, &Menu);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_QUITWINDOWS");
    EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_QUITWINDOWSMP");
    EXPECT_TRUE(Played(0x1234000a));
    EXPECT_FALSE(Menu.leaving);

    // CANCEL keeps the menu; OK makes it leave, and it unloads when faded.
    Control->menuCommand = MENU_CMD_BACK;
    // The box reads BACK as CANCEL. Only the box is stepped, so the menu cannot use up the command
    // first.
    for (int i = 0; i < 40; ++i)
        Box.Update(STEP, false);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_FALSE(Menu.leaving);
    Click(ENTRY + 6);
    // The second box gets time to come up before its OK is clicked.
    for (int i = 0; i < 40; ++i)
        Box.Update(STEP, false);
    const SMenuItem& ok = Box.items[Box.okItem];
    // 10 pixels in from the item's corner, inside the button. The box is updated within ClickAt,
    // so its callback has run on return.
    ClickAt(ok.x * 1280.0f + 10.0f, ok.y * 720.0f + 10.0f);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_TRUE(Menu.leaving);
    // Leaving takes time: the page fades out over these steps, then unloads and clears its leaving
    // flag.
    Run(40);
    EXPECT_FALSE(Menu.loaded);
    EXPECT_FALSE(Menu.leaving);
}

TEST_F(MainMenuTest, EnterQueuesItsLoopingMovieInTheSlotAfterTheCurrentOne)
{
    zvtest::NullDeviceEngine engine;
    ASSERT_TRUE(engine.DisplayMade);
    VELMOR::CVideos player;
    player.Plug(static_cast<VELMOR::CRenderPC*>(engine.Render));
    // The path is relative and the fixture has moved into its temporary directory, so movies are
    // looked for there.
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    Control->CloseAllMovies();

    // No movie file: nothing is queued or asked for.
    Control->currentMovie = Control->requestedMovie = -1;
    Menu.Enter(1);
    EXPECT_EQ(Control->requestedMovie, -1);
    for (int32_t slot = 0; slot < MENU_MOVIE_SLOTS; ++slot)
        EXPECT_EQ(Control->movieSlots[slot], nullptr) << slot;

    // From here on Enter finds a movie, and the same call that did nothing above must now queue
    // it.
    Dir.Write("Graphics/Movies/ZVN_Main_menu.bik",
              zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 16, 4, false, 0)));
    for (int32_t current : {-1, 3, 7})
    {
        SCOPED_TRACE(current);
        Control->CloseAllMovies();
        Control->currentMovie = current;
        Control->requestedMovie = -1;
        Menu.Enter(1);
        // The slot after the current one, wrapping past the last: no movie, -1, gives slot 0, and
        // 3 gives 4.
        const int32_t slot = (current + 1) % MENU_MOVIE_SLOTS;
        ASSERT_NE(Control->movieSlots[slot], nullptr);
        EXPECT_EQ(Control->requestedMovie, slot);
        EXPECT_TRUE(Control->movieQueued[slot]);
        // Enter only queues the movie and asks for it; starting it is left for later.
        EXPECT_FALSE(Control->movieStarted[slot]);
        EXPECT_TRUE(Control->movieLoop[slot]);
        EXPECT_EQ(Control->movieAlpha[slot], 0.5f);
    }
    // The movies are closed while the engine and the player, both locals of this test, still
    // exist.
    Control->CloseAllMovies();
    Control->currentMovie = Control->requestedMovie = -1;
}

} // namespace
