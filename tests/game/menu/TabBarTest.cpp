/*
 * Drives the tab bar of stacked menu pages and the message box callbacks that leave online play,
 * pop a page or start a race. The fixture stacks probe pages that build three items of their own
 * and then the bar, sets a tab's pressed flag or moves the mouse, and runs one update. The outcome
 * is read from the stack depth, the journal of page entries, the message box state on the menu
 * control and the counters of a fake network. Stacking adds to whatever depth the control holds,
 * so a test that stacks again in a loop sets the depth back to zero first.
 */
#include "game/menu/TabBar.h"

#include "MenuFixture.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/GameData.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPageFactory.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"
#include "game/race/RaceNetwork.h"
#include "support/EffectsBank.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

// What the tab bar and its callbacks ask of online play.
struct SFakeNetwork : IMenuNetwork
{
    bool IsRunning() override { return Running; }
    void UpdateNetwork() override {}
    void ShutdownNetwork() override
    {
        ++Shutdowns;
        Running = false;
    }
    // Being in a room follows Running, so a shutdown also ends the room as far as the menu can
    // tell.
    bool IsInRoom() override { return Running; }
    bool IsJoining() override { return false; }
    int32_t GetRoomUserCount() override { return 2; }
    void SetGameLocked(bool locked) override { Locked = locked; }
    const char* GetLobbyData(const char*) override { return nullptr; }
    bool HasLocalUser() override { return true; }
    // Nine words are kept. A read beyond index 8 gives 0 and a write there is dropped, so a wrong
    // index cannot reach past the array.
    uint32_t GetLocalUserWord(uint32_t index) override { return index < 9 ? Words[index] : 0; }
    void SetLocalUserWord(uint32_t index, uint32_t value) override
    {
        if (index < 9)
            Words[index] = value;
    }
    bool IsMeshHost() override { return Host; }
    // Calls are recorded in order with their flag, so a test can tell clearing the event (false)
    // from setting it.
    void SetReadyEvent(uint32_t id, bool ready) override { ReadyCalls.push_back({id, ready}); }
    void ForceReadyEventComplete(uint32_t) override {}
    bool IsReadyEventComplete(uint32_t) override { return false; }
    void WaitForRemoteUsers(uint32_t) override {}

    bool Running = true;
    bool Host = false;
    bool Locked = false;
    int Shutdowns = 0;
    uint32_t Words[9] = {};
    std::vector<std::pair<uint32_t, bool>> ReadyCalls;
};

int g_CancelOptionsCalls = 0;
void CancelOptions(int32_t, void*)
{
    ++g_CancelOptionsCalls;
}

// The tests build their pages themselves, so no page is made here. The callback matters by its
// address: the options test compares the one stored on the control with it.
struct SFakeFactory : IMenuPageFactory
{
    SMenuPage* CreatePage(EMenuPage, CMenuControl*) override { return nullptr; }
    MessageBoxCallback GetCancelOptionsCallback() override { return CancelOptions; }
};

// A stand-in page as the pages the main menu leads to are built: its own
// items, then the tab bar; the tab bar's presses in every step it runs.
struct STabPage : zvtest::SProbePage
{
    STabPage(std::vector<std::string>* journal, const char* name) : SProbePage(journal, name)
    {
        // The label points into this page's own Name, so the page must stay at one address; Pages
        // therefore holds pointers, and growing that vector moves no page.
        Label = {const_cast<char*>(Name.c_str()), nullptr, 2, 1.0f, 1.0f};
        ItemsToBuild = 3;
    }
    void Enter(int32_t mode) override
    {
        SProbePage::Enter(mode);
        // Set in both modes, because a bar takes the labels of the pages below it too: the home
        // page is entered with mode 0, yet its label is the text of the first tab on the page
        // above.
        tabName = &Label;
        if (mode == 1)
            BuildTabBar();
    }
    void Update(float dt, bool focused) override
    {
        // A press is not handled while the page is in transition or unfocused. That is why Stack
        // runs the pop-in to its end before a test presses anything.
        if (TransitionStep(dt) || !focused)
            return;
        HandleTabBar();
    }
    SStringEntry Label;
};

class TabBarTest : public zvtest::MenuFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: Control and the kernel used below are ready only after it.
        MenuFixture::SetUp();
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        // With the snapshot equal to the profile, the options count as unchanged. The
        // changed-options test breaks this equality by adding 1 to the money.
        Data->ProfileSnapshot.block = Data->Profile.block;
        // Three frames, 0 to 2, of 102 x 24 pixels. The tab size the first test expects is the
        // size of this sprite, and down frame 2 is its last frame.
        TabSprite = new HGE_Animation(0, 3, 0.0f, 0.0f, 0.0f, 102.0f, 24.0f);
        Control->sprites.tabButtonSprite = TabSprite;
        Control->messageBox = &Box;
        Control->activeSlot = 0;
        // No body text exists for leaving a room: both kinds of leave box show
        // MSGBOX_BODY_LEAVINGMP.
        for (const char* id : {"MSGBOX_TITLE_LEAVINGMP", "MSGBOX_BODY_LEAVINGMP", "MSGBOX_TITLE_LEAVINGROOM",
                               "MSGBOX_TITLE_CANCELOPTIONS", "MSGBOX_BODY_CANCELOPTIONS"})
            AddText(id);
        for (int i = 0; i < 6; ++i)
            Pages.push_back(std::make_unique<STabPage>(&Journal, Names[i]));
        SetMenuNetwork(&Network);
        SetMenuPageFactory(&Factory);
        g_CancelOptionsCalls = 0;
        // The bank index is needed twice below, to define the sound and as the menu's sound bank,
        // so loading comes before both.
        Bank = zvtest::LoadTestEffectsBank(Dir, 26);
        ASSERT_GE(Bank, 0);
        GetSoundManager()->DefineSound(LEAVE_BOX_SOUND & 0xFFFF, false, false, Bank, 1.0f, 10.0f);
        g_MenuSoundBank = Bank;
    }
    void TearDown() override
    {
        // The network and the factory are members of this fixture, so the menu code lets go of
        // them before the rest is taken down.
        SetMenuNetwork(nullptr);
        SetMenuPageFactory(nullptr);
        if (Box.loaded)
            Box.Unload();
        // The pages are the test's: the entity's exit must not see them.
        SMenuPage** roles[] = {&Control->arcadeMenu,  &Control->arcadeOnlineMenu,
                               &Control->optionsMenu, &Control->careerEventOverviewMenu,
                               &Control->garageMenu,  &Control->onlineChallengeLobby};
        for (SMenuPage** role : roles)
            *role = nullptr;
        // The box is a member of the fixture, not a heap object the control could free. It is
        // unloaded above while the control still knows it.
        Control->messageBox = nullptr;
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
        // The control drops its pointer before the sprite is deleted, so the exit in the base
        // teardown cannot reach a freed sprite.
        Control->sprites.tabButtonSprite = nullptr;
        TabSprite->Delete();
        FreeStringTable();
        g_MenuSoundBank = -1;
        GetSoundManager()->Release();
        // The base teardown goes last, since the lines above still write to Control.
        MenuFixture::TearDown();
    }
    // Whether the leave box's sound played since the last look; the look stops it.
    bool BoxSoundPlayed()
    {
        // Sounds are found by bank and number: the low half of the id is kept and the bank takes
        // the upper half. With bank 1, 0x12340006 becomes 0x00010006.
        SSoundRecord* record = GetSoundManager()->GetSound((LEAVE_BOX_SOUND & 0xFFFF) | uint32_t(Bank) << 16);
        // A sound that is not defined, or has no valid channel, counts as not played.
        if (!record || !record->Channel.IsValid())
            return false;
        record->Channel.Stop();
        return true;
    }
    static void AddText(const char* id)
    {
        // The text is the id itself, so a test can compare a box's title or body with the id it
        // expects. The entries stay in the global table until FreeStringTable in TearDown.
        auto* entry = new SStringEntry{new char[std::strlen(id) + 1], nullptr, 0, 1.0f, 1.0f};
        std::strcpy(entry->Text, id);
        g_StringTable.Insert(HashName(id), entry);
    }
    // Stacks `depth` pages, the last entered as the page on screen and
    // focused, its pop-in done.
    STabPage& Stack(int32_t depth)
    {
        // Pages below the top are entered with mode 0 and build no tab bar. The top one is entered
        // with mode 1, when the labels of the others are already in place on the stack.
        for (int32_t i = 0; i < depth; ++i)
            PushPage(Control, Pages[i].get(), i == depth - 1 ? 1 : 0);
        STabPage& top = *Pages[depth - 1];
        // The top page may sit in either display slot, depending on the pushes before it, so the
        // focus is set to the slot that holds it.
        Control->activeSlot = Control->displaySlots[0] == &top ? 0 : 1;
        // 40 steps of 1/120 s are a third of a second.
        for (int i = 0; i < 40; ++i)
            top.Update(STEP, true);
        // Entries from the stacking would look like jumps: the top page has just logged its own
        // enter1.
        Journal.clear();
        return top;
    }
    void Press(STabPage& page, int32_t tab)
    {
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_LT(tab, page.tabCount);
        // Tabs follow the page's own items, so tab 1 of a page with three items is item 4. The
        // single focused step below handles the press.
        page.items[page.firstTabItem + tab].pressed = true;
        page.Update(STEP, true);
    }
    // The page of the stack index entered again, as a jump to it does.
    bool JumpedTo(int32_t index) const
    {
        // Both halves are needed: a jump to index 1 leaves a depth of 2 and logs "second:enter1".
        // The depth alone would not show that the page was entered again.
        return Control->stackDepth == index + 1 &&
               std::find(Journal.begin(), Journal.end(), std::string(Names[index]) + ":enter1") !=
                   Journal.end();
    }

    // The upper half is dropped wherever the sound is looked up here, so a match cannot depend on
    // it.
    static constexpr int32_t LEAVE_BOX_SOUND = 0x12340006;
    zvtest::TempDir Dir;
    // Declared after Dir, because it starts from Dir's path. Destruction runs the other way, so
    // the working directory is left before the directory object goes.
    zvtest::ScopedChdir Chdir{Dir.Path()};
    int32_t Bank = -1;
    // Indexed by stack position. Six names are enough for the deepest rule cases, which stack six
    // pages.
    static constexpr const char* Names[6] = {"home", "second", "third", "fourth", "fifth", "sixth"};
    CGameData* Data = nullptr;
    HGE_Animation* TabSprite = nullptr;
    SMessageBox Box;
    std::vector<std::string> Journal;
    std::vector<std::unique_ptr<STabPage>> Pages;
    SFakeNetwork Network;
    SFakeFactory Factory;
};

TEST_F(TabBarTest, APagePushedFromTheMainMenuShowsTheBreadcrumbAfterItsOwnItems)
{
    STabPage& page = Stack(2);
    // One tab per stacked page, the page on screen included. Three own items and two tabs make the
    // five items checked below.
    ASSERT_EQ(page.tabCount, 2);
    EXPECT_EQ(page.firstTabItem, 3);
    EXPECT_EQ(page.itemCount, 5);
    const SMenuItem& home = page.items[3];
    const SMenuItem& own = page.items[4];
    // Positions are stored as fractions of a 1280 x 720 screen. Tab i starts at 308 + 110 * i
    // pixels: 308, 418, then 528, leaving 8 pixels between tabs 102 wide.
    EXPECT_FLOAT_EQ(home.x * 1280.0f, 308.0f);
    EXPECT_FLOAT_EQ(own.x * 1280.0f, 418.0f);
    for (const SMenuItem* tab : {&home, &own})
    {
        EXPECT_FLOAT_EQ(tab->y * 720.0f, 25.0f);
        EXPECT_FLOAT_EQ(tab->width * 1280.0f, 102.0f);
        EXPECT_FLOAT_EQ(tab->height * 720.0f, 24.0f);
        EXPECT_EQ(tab->anchorX, 0.0f);
        EXPECT_EQ(tab->anchorY, 0.0f);
        EXPECT_EQ(tab->scaleX, 1.0f);
        EXPECT_EQ(tab->kind, MENU_ITEM_BUTTON);
        EXPECT_EQ(tab->sprite, TabSprite);
        EXPECT_TRUE(tab->visible);
    }
    EXPECT_TRUE(home.enabled);
    EXPECT_FALSE(home.down);
    EXPECT_EQ(home.downFrame, 0) << "the first tab keeps frame 0 in every state";
    EXPECT_FLOAT_EQ(home.textColour[0], 0.8667f);
    EXPECT_EQ(home.text, &Pages[0]->Label);
    // The tab of the page on screen is disabled and held down, which marks where the player is and
    // keeps it from taking a press.
    EXPECT_FALSE(own.enabled);
    EXPECT_TRUE(own.down);
    EXPECT_EQ(own.downFrame, 2);
    EXPECT_EQ(own.textColour[0], 0.0f);
    EXPECT_EQ(own.textColour[3], 1.0f);
    EXPECT_EQ(own.text, &page.Label);

    // Deeper: every tab below the top takes a press and shows its down frame.
    STabPage& fourth = *Pages[3];
    // Pushed onto the two pages already there, so the fourth page finds three labels below its
    // own. It alone gets mode 1 and builds a bar.
    PushPage(Control, Pages[2].get(), 0);
    PushPage(Control, &fourth, 1);
    ASSERT_EQ(fourth.tabCount, 4);
    EXPECT_FLOAT_EQ(fourth.items[fourth.firstTabItem + 2].x * 1280.0f, 528.0f);
    EXPECT_TRUE(fourth.items[fourth.firstTabItem + 1].enabled);
    EXPECT_EQ(fourth.items[fourth.firstTabItem + 1].downFrame, 2);
    EXPECT_FALSE(fourth.items[fourth.firstTabItem + 3].enabled);
}

TEST_F(TabBarTest, APressJumpsAndTheTabOfThePageOnScreenCannotBePressed)
{
    STabPage& page = Stack(3);
    // Index 2 is the top of three pages. Its tab spans 528 to 630 across and 25 to 49 down, so the
    // mouse at 578, 37 is inside it.
    const SMenuItem& own = page.items[page.firstTabItem + 2];
    // The page's own tab: pressing it does nothing.
    Mouse((own.x * 1280.0f) + 50.0f, 37.0f, true);
    page.Update(STEP, true);
    Mouse((own.x * 1280.0f) + 50.0f, 37.0f, false);
    page.Update(STEP, true);
    EXPECT_EQ(Control->stackDepth, 3);
    EXPECT_FALSE(page.leaving);

    // Tab 1 reacts on the press already.
    Mouse(418.0f + 50.0f, 37.0f, true);
    page.Update(STEP, true);
    EXPECT_TRUE(JumpedTo(1));
    EXPECT_TRUE(page.leaving);
    // The press is used up, so it cannot fire again in a later step.
    EXPECT_FALSE(page.items[page.firstTabItem + 1].pressed);
}

TEST_F(TabBarTest, LeavingByATabWithoutOnlineContextDiscardsATemporaryCar)
{
    auto* lent = new SGarageEntry;
    lent->temporary = 1;
    Data->Profile.garage.Insert(7, lent);
    Data->Profile.garage.Insert(8, new SGarageEntry);
    // Both runs clear the index, but only the entry marked temporary leaves the garage. Car 8
    // shows that the mark decides, not the index.
    for (int32_t car : {7, 8})
    {
        SCOPED_TRACE(car);
        Control->stackDepth = 0;
        Control->temporaryCarIndex = car;
        STabPage& page = Stack(2);
        Press(page, 0);
        EXPECT_TRUE(JumpedTo(0));
        EXPECT_EQ(Control->temporaryCarIndex, -1);
    }
    EXPECT_FALSE(Data->Profile.garage.Contains(7));
    EXPECT_TRUE(Data->Profile.garage.Contains(8)) << "an own car is no temporary one";
}

// What a tab press does on each kind of page on screen.
struct SRuleCase
{
    const char* Name;
    SMenuPage* CMenuControl::*Role; // the page's class, by the owner's member; null any other page
    int32_t Flags;
    // Pages on the stack, so the valid tabs run from 0 to Depth - 1 and the last is the page's
    // own.
    int32_t Depth;
    int32_t Tab;
    MessageBoxCallback Box; // the confirmation asked, null none
    const char* Title;
    // False together with a null Box means the press is ignored: no question and no move.
    bool Jumps;
    int32_t ArcadeMode, ArcadeFlags; // -1 left as it was
};

TEST_F(TabBarTest, EachPageKindAsksOrJumpsByItsRule)
{
    // Most rules depend on how far down the tab lies. In the challenge room at depth 6, tabs 0 and
    // 2 ask before leaving the room, tab 3 jumps at once and tab 4, just below the page's own,
    // does nothing. Flag 16 wins over flag 4: the garage with both set asks to leave multiplayer,
    // not the room.
    const SRuleCase cases[] = {
        {"online arcade room, tab 0", &CMenuControl::arcadeOnlineMenu, 0, 4, 0, LeaveMultiplayerToTabCallback,
         "MSGBOX_TITLE_LEAVINGMP", false, -1, -1},
        {"online arcade room, tab 1", &CMenuControl::arcadeOnlineMenu, 0, 4, 1, LeaveMultiplayerToTabCallback,
         "MSGBOX_TITLE_LEAVINGMP", false, -1, -1},
        {"online arcade room, tab 2", &CMenuControl::arcadeOnlineMenu, 0, 4, 2, nullptr, nullptr, true, 2,
         16},
        {"options, unchanged", &CMenuControl::optionsMenu, 0, 2, 0, nullptr, nullptr, true, -1, -1},
        {"options, tab 1", &CMenuControl::optionsMenu, 0, 3, 1, nullptr, nullptr, false, -1, -1},
        {"overview in a room, tab 2", &CMenuControl::careerEventOverviewMenu, 4, 5, 2, LeaveRoomCallback,
         "MSGBOX_TITLE_LEAVINGROOM", false, -1, -1},
        {"overview in a room, tab 3", &CMenuControl::careerEventOverviewMenu, 4, 5, 3, nullptr, nullptr,
         false, -1, -1},
        {"overview offline", &CMenuControl::careerEventOverviewMenu, 8, 5, 3, nullptr, nullptr, true, -1, -1},
        {"garage in a room, tab 1", &CMenuControl::garageMenu, 4, 4, 1, LeaveRoomCallback,
         "MSGBOX_TITLE_LEAVINGROOM", false, -1, -1},
        {"garage in a room, tab 2", &CMenuControl::garageMenu, 4, 4, 2, nullptr, nullptr, true, -1, -1},
        {"garage of the arcade room, tab 0", &CMenuControl::garageMenu, 4 | 16, 4, 0,
         LeaveMultiplayerCallback, "MSGBOX_TITLE_LEAVINGMP", false, -1, -1},
        {"challenge room, tab 0", &CMenuControl::onlineChallengeLobby, 0, 6, 0, LeaveRoomCallback,
         "MSGBOX_TITLE_LEAVINGROOM", false, -1, -1},
        {"challenge room, tab 2", &CMenuControl::onlineChallengeLobby, 0, 6, 2, LeaveRoomCallback,
         "MSGBOX_TITLE_LEAVINGROOM", false, -1, -1},
        {"challenge room, tab 3", &CMenuControl::onlineChallengeLobby, 0, 6, 3, nullptr, nullptr, true, -1,
         -1},
        {"challenge room, tab 4", &CMenuControl::onlineChallengeLobby, 0, 6, 4, nullptr, nullptr, false, -1,
         -1},
        {"online arcade context, tab 1", nullptr, 16, 3, 1, LeaveMultiplayerCallback,
         "MSGBOX_TITLE_LEAVINGMP", false, -1, -1},
        {"online arcade context, tab 2", nullptr, 16, 4, 2, nullptr, nullptr, true, -1, -1},
    };
    // This page stays off the stack. Only its mode and flags are looked at, which a jump back from
    // the online arcade room to tab 2 sets to 2 and 16.
    STabPage arcade(nullptr, "arcade");
    for (const SRuleCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Control->stackDepth = 0;
        Control->arcadeMenu = &arcade;
        // Neither 5 nor 1 is a value the table expects to be written, so a case marked -1 fails if
        // the press touches the arcade page.
        arcade.pageMode = 5;
        arcade.pageFlags = 1;
        STabPage& page = Stack(c.Depth);
        if (c.Role)
            Control->*c.Role = &page;
        page.pageFlags = c.Flags;
        // No tab has this number, so finding c.Tab here later proves that the press stored it for
        // the callback.
        page.pendingTab = -7;
        Press(page, c.Tab);

        EXPECT_EQ(Control->messageBoxOpen, c.Box != nullptr);
        // Asked in every case, also where no box is expected, since the look itself silences the
        // channel for the next case.
        EXPECT_EQ(BoxSoundPlayed(), c.Box != nullptr);
        if (c.Box)
        {
            EXPECT_EQ(Control->messageBoxCallback, c.Box);
            EXPECT_EQ(Control->messageBoxCallbackArg, &page);
            EXPECT_EQ(Control->messageBoxType, BOX_OKCANCEL);
            EXPECT_STREQ(g_MessageBoxTitle, c.Title);
            EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_LEAVINGMP");
            EXPECT_EQ(page.pendingTab, c.Tab);
            EXPECT_EQ(Control->stackDepth, c.Depth) << "nothing moves until the box is answered";
            EXPECT_FALSE(page.leaving);
        }
        // For cases that must not jump, this holds because the depth stays above Tab + 1: the
        // options page at depth 3 with tab 1 would need a depth of 2.
        EXPECT_EQ(JumpedTo(c.Tab), c.Jumps);
        EXPECT_EQ(page.leaving, c.Jumps);
        if (!c.Box && !c.Jumps)
            EXPECT_EQ(Control->stackDepth, c.Depth);
        EXPECT_EQ(arcade.pageMode, c.ArcadeMode < 0 ? 5 : c.ArcadeMode);
        EXPECT_EQ(arcade.pageFlags, c.ArcadeFlags < 0 ? 1 : c.ArcadeFlags);

        // The next case may expect no open box, so this one is closed first.
        if (Box.loaded)
            Box.Unload();
        // Cases of equal depth share a page. Left set, arcadeOnlineMenu would still name Pages[3]
        // when the garage cases at depth 4 run, and the wrong rule could apply.
        if (c.Role)
            Control->*c.Role = nullptr;
    }
}

TEST_F(TabBarTest, ChangedOptionsAskBeforeTabZeroAndWithoutTheOptionsCallbackTheTabJustGoes)
{
    STabPage& options = Stack(3);
    Control->optionsMenu = &options;
    // One unit of money is enough to make the profile differ from its snapshot.
    Data->Profile.block.money += 1;
    Press(options, 0);
    EXPECT_TRUE(Control->messageBoxOpen);
    EXPECT_EQ(Control->messageBoxCallback, CancelOptions);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_CANCELOPTIONS");
    EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_CANCELOPTIONS");
    EXPECT_EQ(Control->stackDepth, 3);
    EXPECT_FALSE(options.leaving);
    Box.Unload();

    // No options callback connected: nothing could restore the settings.
    SetMenuPageFactory(nullptr);
    // The profile still differs from the snapshot, so the missing callback is the one thing that
    // turns the question into a jump.
    Press(options, 0);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_TRUE(JumpedTo(0));
}

TEST_F(TabBarTest, TheLeaveCallbacksShutOnlinePlayDownAndMoveOnOkOnly)
{
    STabPage arcade(nullptr, "arcade");
    Control->arcadeMenu = &arcade;
    struct SCase
    {
        const char* Name;
        MessageBoxCallback Callback;
        int32_t Button;
        int32_t Depth;
        int32_t PendingTab;
        int32_t JumpedTo; // -1 no move
        bool ShutsDown;
        bool ArcadeOffline;
    };
    // Button 0 is OK and 1 is CANCEL. A pending tab of -1 means the back action, which goes one
    // page down: from depth 4 to index 2. The last case has just two pages, where the room
    // callback neither moves nor shuts anything down.
    const SCase cases[] = {
        {"multiplayer, OK to tab 1", LeaveMultiplayerCallback, 0, 4, 1, 1, true, true},
        {"multiplayer, OK from back", LeaveMultiplayerCallback, 0, 4, -1, 2, true, true},
        {"multiplayer, CANCEL", LeaveMultiplayerCallback, 1, 4, 1, -1, false, false},
        {"room, OK to tab 0", LeaveRoomCallback, 0, 4, 0, 0, true, false},
        {"room, OK from back", LeaveRoomCallback, 0, 4, -1, 2, true, false},
        {"room, CANCEL", LeaveRoomCallback, 1, 4, 0, -1, false, false},
        {"room, OK two pages deep", LeaveRoomCallback, 0, 2, 0, -1, false, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Control->stackDepth = 0;
        // 16 is neither result of going offline, which leaves mode 2 and flags 0. Leaving a room
        // must keep both at 16.
        arcade.pageMode = arcade.pageFlags = 16;
        // Just the count is reset. Running stays false after the first shutdown, and the later OK
        // cases still expect one call of their own.
        Network.Shutdowns = 0;
        STabPage& page = Stack(c.Depth);
        page.pendingTab = c.PendingTab;
        // Called directly with the button's number, without opening a box, so the answer is tested
        // apart from the question.
        c.Callback(c.Button, &page);
        EXPECT_EQ(Network.Shutdowns, c.ShutsDown ? 1 : 0);
        EXPECT_EQ(page.leaving, c.JumpedTo >= 0);
        if (c.JumpedTo >= 0)
            EXPECT_TRUE(JumpedTo(c.JumpedTo));
        else
            EXPECT_EQ(Control->stackDepth, c.Depth);
        EXPECT_EQ(arcade.pageMode, c.ArcadeOffline ? 2 : 16);
        EXPECT_EQ(arcade.pageFlags, c.ArcadeOffline ? 0 : 16);
    }
    Control->arcadeMenu = nullptr;
}

TEST_F(TabBarTest, LeavingARoomByBackAlsoGivesTheLentCarBack)
{
    auto* lent = new SGarageEntry;
    lent->temporary = 1;
    Data->Profile.garage.Insert(3, lent);
    // The index names the garage key of the lent car. Leaving must both remove that entry and set
    // the index to -1.
    Control->temporaryCarIndex = 3;
    STabPage& page = Stack(3);
    page.pendingTab = -1;
    LeaveRoomCallback(0, &page);
    EXPECT_EQ(Control->temporaryCarIndex, -1);
    EXPECT_FALSE(Data->Profile.garage.Contains(3));
    EXPECT_TRUE(JumpedTo(1));
}

TEST_F(TabBarTest, TheGroupCompleteBoxPopsItsPageOnOk)
{
    STabPage& page = Stack(3);
    // Set by hand so the check at the end can show that OK also ends a pop-in still under way.
    page.poppingIn = true;
    GroupCompleteCallback(1, &page);
    EXPECT_EQ(Control->stackDepth, 3);
    EXPECT_FALSE(page.leaving);
    GroupCompleteCallback(0, &page);
    EXPECT_TRUE(JumpedTo(1));
    EXPECT_TRUE(page.leaving);
    EXPECT_FALSE(page.poppingIn);
}

TEST_F(TabBarTest, TheCreditsRunStartsOnOkAndWithoutCreditsTheBonusBoxFollows)
{
    STabPage& page = Stack(1);
    // With no CREDITS race to find, OK moves the state from 2 to 3 and asks for no race.
    Data->Session.CareerEndState = 2;
    StartCreditsRun(0, &page);
    EXPECT_FALSE(page.leaving) << "no CREDITS race in the catalogue";
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_EQ(Data->Session.CareerEndState, 3);

    auto* credits = new SRaceInfo{};
    // The race is looked up by the hash of its name, so the id must be made with HashName as well.
    credits->Id = HashName("CREDITS");
    Data->Catalogue.Races.Insert(credits->Id, credits);
    // The first call left the state at 3. Back at 2, the last check can show that starting the run
    // does not advance it.
    Data->Session.CareerEndState = 2;
    StartCreditsRun(1, &page);
    EXPECT_FALSE(page.leaving);
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_EQ(Data->Session.CurrentRace, nullptr);

    StartCreditsRun(0, &page);
    EXPECT_TRUE(page.leaving);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_EQ(Data->Session.RaceType, RACE_CREDITS);
    EXPECT_TRUE(Data->Session.SingleRace);
    EXPECT_EQ(Data->Session.CurrentRace, credits);
    EXPECT_EQ(Data->Session.CareerEndState, 2) << "the run itself leaves the state to the return";
}

TEST_F(TabBarTest, TheHostStartsTheChallengeRaceOfTheChosenCard)
{
    auto* event = new SEventInfo{};
    event->Id = HashName("DUEL");
    event->EventType = RACE_ONEONONE;
    Data->Catalogue.Events.Insert(event->Id, event);
    // The start follows a chain: the selected card id 77 finds this card, the card names the
    // event, and the event's id finds the progress record that becomes the session's current
    // event.
    auto* card = new SCardInfo{};
    card->Id = 77;
    card->Event = event;
    Data->Catalogue.Cards.Insert(card->Id, card);
    auto* progress = new SEventProgress;
    progress->event = event;
    progress->eventId = event->Id;
    Data->Profile.eventProgress.Insert(event->Id, progress);
    SGarageEntry car;
    // The session keeps a pointer to this local, which is cleared again before the test ends.
    Data->Session.SelectedCar = &car;

    // No card chosen: nothing starts, is locked or counted.
    EXPECT_FALSE(StartOnlineEventRace(Control));
    EXPECT_FALSE(Control->raceRequested);
    EXPECT_FALSE(Network.Locked);
    EXPECT_EQ(Data->Profile.block.challengesJoined, 0);

    Data->Profile.block.selectedCardId = 77;
    // Both sides lock the game and start the race; they differ in the counter that grows,
    // challengesHosted for the host and challengesJoined for a guest.
    for (bool host : {true, false})
    {
        SCOPED_TRACE(host ? "host" : "guest");
        Control->raceRequested = false;
        Network.Host = host;
        Network.Locked = false;
        Network.ReadyCalls.clear();
        // Taken before the call, because the counters carry over from one run to the next.
        const int32_t hosted = Data->Profile.block.challengesHosted;
        const int32_t joined = Data->Profile.block.challengesJoined;
        EXPECT_TRUE(StartOnlineEventRace(Control));
        EXPECT_TRUE(Control->raceRequested);
        EXPECT_TRUE(Network.Locked);
        EXPECT_EQ(Data->Profile.block.challengesHosted, hosted + (host ? 1 : 0));
        EXPECT_EQ(Data->Profile.block.challengesJoined, joined + (host ? 0 : 1));
        ASSERT_EQ(Network.ReadyCalls.size(), 1u);
        EXPECT_EQ(Network.ReadyCalls[0].first, READY_EVENT_RACE_START);
        EXPECT_FALSE(Network.ReadyCalls[0].second);
        float countdown = 0.0f;
        // The word holds the bits of a float, so they are copied and not converted: converting the
        // integer would give a very different number from 60.
        std::memcpy(&countdown, &Network.Words[5], sizeof countdown);
        EXPECT_EQ(countdown, 60.0f);
        EXPECT_TRUE(Data->Session.Online);
        EXPECT_TRUE(Data->Session.Event);
        EXPECT_EQ(Data->Session.CurrentEvent, progress);
        EXPECT_EQ(Data->Session.RaceType, RACE_ONEONONE);
    }

    // Without the player's car the session could not start: nothing is asked for.
    Data->Session.SelectedCar = nullptr;
    // The last run of the loop left this true, which would hide whether the refused call sets it.
    Control->raceRequested = false;
    EXPECT_FALSE(StartOnlineEventRace(Control));
    EXPECT_FALSE(Control->raceRequested);
}

} // namespace
