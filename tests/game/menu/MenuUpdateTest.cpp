// The menu entity's set-up and fixed step: the leave's timing against the
// kernel's step index, the quit, the pages' focus, the caret, the mouse
// taking the cursor over from key navigation, and the reward boxes' gate.
#include "MenuEntityFixture.h"
#include "MenuLoadFixture.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Videos.h"
#include "game/menu/MenuTexts.h"
#include "platform/audio/ChannelGroup.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UserFolder.h"
#include "platform/store/Store.h"
#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using zvtest::SProbePage;

// Update does nothing towards a leave while loading is true, so SetUp clears that flag after the
// base fixture is built. The probe page in slot 1 then counts as a running page until a test
// clears its loaded flag.
class MenuUpdateTest : public zvtest::MenuEntityFixture
{
protected:
    void SetUp() override
    {
        MenuEntityFixture::SetUp();
        Control->loading = false;
        Show(Page, 1);
    }

    // One fixed step at the step index of its frame.
    bool StepAt(uint32_t index)
    {
        // A frame has two fixed steps, numbered 0 and 1. The tests write the number by hand, so
        // they can start a sequence at either half of a frame.
        GetKernel()->StepIndex = index;
        return Control->Update();
    }
    // The existence of profile.dat stands for a save, so a test that checks for a second save has
    // to delete the file in between.
    bool ProfileSaved() const
    {
        return std::filesystem::exists(std::filesystem::path(plat::os::GetUserFolder()) / "profile.dat");
    }

    // The display slot holds a bare pointer to this page, which is why it is a member of the
    // fixture and not a local of SetUp.
    SProbePage Page;
};

TEST_F(MenuUpdateTest, InitSetsTheEntityUpForItsStart)
{
    // Init leaves the music volume as the profile has it but scales the effects volume: 0.8 here
    // arrives in the sound manager as 0.6.
    Data->Profile.block.musicVolume = 0.4f;
    Data->Profile.block.effectsVolume = 0.8f;
    // From here on the fields get values that differ from what Init must leave, so a reset that
    // was skipped shows up below.
    Control->raceRequested = Control->nextRace = Control->bannerActive = true;
    Control->leaveStepStamp = 1;
    Control->activeSlot = 0;
    Control->temporaryCarIndex = 5;
    Control->currentMovie = Control->requestedMovie = 3;
    Control->movieQueued[2] = Control->movieStarted[2] = true;
    Control->sprites.mpSpritesLoaded = true;
    ASSERT_TRUE(plat::store::Init());
    ASSERT_TRUE(Control->Init());
    EXPECT_TRUE(Data->Leaderboards.IsGlobalPending()) << "the global score goes up";
    plat::store::Shutdown();

    EXPECT_TRUE(Control->initialised);
    EXPECT_TRUE(Control->loading);
    EXPECT_FALSE(Control->loadingStarted);
    EXPECT_TRUE(Control->keyboardNavigation);
    EXPECT_EQ(Control->temporaryCarIndex, -1);
    EXPECT_FALSE(Control->sprites.mpSpritesLoaded);
    EXPECT_EQ(Control->activeSlot, 1);
    // Init has also emptied slot 1, which SetUp had filled. The page is therefore shown again
    // before the steps further down.
    for (SMenuPage* slot : Control->displaySlots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(Control->raceRequested || Control->nextRace || Control->bannerActive);
    EXPECT_EQ(Control->leaveStepStamp, -1);
    EXPECT_EQ(Control->currentMovie, -1);
    EXPECT_EQ(Control->requestedMovie, -1);
    EXPECT_FALSE(Control->movieQueued[2] || Control->movieStarted[2]);
    EXPECT_EQ(GetSoundManager()->MusicVolume, 0.4f);
    EXPECT_FLOAT_EQ(GetSoundManager()->EffectsVolume, 0.6f);
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_MENU) << "the front end binds the menu actions";
    EXPECT_NE(g_MoneyText.Text, nullptr) << "the menu's text entries are set up";

    // Nothing runs while Start's worker loads.
    Show(Page, 1);
    // Loading is still true after Init. The request would otherwise start a leave at some point,
    // so a stamp that stays -1 over both step indexes shows that Update returned early.
    Control->raceRequested = true;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FALSE(StepAt(i % 2));
    EXPECT_EQ(Control->leaveStepStamp, -1);
}

TEST_F(MenuUpdateTest, TheInRaceMenuLeavesTheBindingsAlone)
{
    auto* inRace = new CMenuControl(true, false, false);
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, inRace));
    // The context is set to driving before Init, so that a menu binding made by the in-race entity
    // would be seen as a change.
    Data->InputContext = INPUT_CONTEXT_DRIVING;
    ASSERT_TRUE(inRace->Init());
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_DRIVING);
    inRace->initialised = false; // nothing of its own to free
}

// A leave waits for the pages' fade, takes the step index, closes the
// movies and ends in the same step of the next frame.
TEST_F(MenuUpdateTest, ALeaveEndsOneFrameAfterThePagesHaveGone)
{
    // Both halves of a frame are tried as the start. From 0 the three fading steps run at 0, 1, 0
    // and the leave begins at 1; from 1 it begins at 0.
    for (uint32_t first : {0u, 1u})
    {
        SCOPED_TRACE(first);
        // -1 means that no leave is under way. The first pass ends with a step index in this
        // field, which would spoil the second.
        Control->leaveStepStamp = -1;
        Show(Page, 1);
        // The movie is a local object, and the leave has to empty its slot before the pass ends,
        // or the control would keep a pointer to a dead object.
        VELMOR::SVideo movie{};
        Control->movieSlots[0] = &movie;
        Control->movieQueued[0] = true;
        Control->raceRequested = true;
        uint32_t step = first;
        for (int i = 0; i < 3; ++i, ++step)
        {
            EXPECT_FALSE(StepAt(step % 2));
            EXPECT_EQ(Control->leaveStepStamp, -1) << "a page still runs";
            EXPECT_EQ(Control->movieSlots[0], &movie) << "no movie closes while pages fade";
        }
        Page.loaded = false; // its leave is over
        const uint32_t leftAt = step % 2;
        EXPECT_FALSE(StepAt(step++ % 2));
        // The stamp is the index at which the leave began. With a stamp of 1 the next step has
        // index 0 and does not match; the one after has 1 again, and Update returns true there.
        EXPECT_EQ(Control->leaveStepStamp, int32_t(leftAt));
        EXPECT_EQ(Control->movieSlots[0], nullptr);
        EXPECT_FALSE(Control->movieQueued[0]);
        EXPECT_FALSE(StepAt(step++ % 2));
        EXPECT_FALSE(ProfileSaved());
        EXPECT_TRUE(StepAt(step % 2)) << "the same step of the next frame";
        EXPECT_TRUE(ProfileSaved());
        // Without this the second pass would find the first pass's file and fail its check that
        // nothing is saved yet.
        std::filesystem::remove(std::filesystem::path(plat::os::GetUserFolder()) / "profile.dat");
    }
}

TEST_F(MenuUpdateTest, TheLastPageGoneWithoutARaceQuitsTheGame)
{
    // No page runs and no race is requested in either half of the test, so inRace alone decides
    // between carrying on and quitting.
    Control->inRace = true;
    Page.loaded = false;
    EXPECT_FALSE(StepAt(0)) << "the in-race menu does not quit the game";
    plat::os::SMessage message;
    EXPECT_FALSE(plat::os::PeekMessage(message));

    Control->inRace = false;
    // Quitting needs no stamp and no second frame: the same step saves the profile, posts the quit
    // message with code 0 and returns true.
    EXPECT_TRUE(StepAt(1));
    EXPECT_TRUE(ProfileSaved());
    ASSERT_TRUE(plat::os::PeekMessage(message));
    EXPECT_EQ(message.Message, uint32_t(plat::os::MSG_QUIT));
    EXPECT_EQ(message.WParam, 0u);
}

TEST_F(MenuUpdateTest, TheFrontEndPumpsARunningSessionOnceAStep)
{
    zvtest::FakeMenuNetwork network;
    SetMenuNetwork(&network);
    StepAt(0);
    StepAt(1);
    // Two steps at indexes 0 and 1 give two updates, so the session is pumped in both halves of a
    // frame, unlike the sounds.
    EXPECT_EQ(network.Updates, 2);
    network.Running = false;
    StepAt(0);
    EXPECT_EQ(network.Updates, 2);
    network.Running = true;
    Control->inRace = true; // the race pumps it then
    StepAt(1);
    EXPECT_EQ(network.Updates, 2);
    Control->inRace = false;
    // The fake network is a local, so the global pointer to it is cleared before it goes out of
    // scope.
    SetMenuNetwork(nullptr);
}

TEST_F(MenuUpdateTest, TheSoundsAreUpdatedOnTheFramesFirstStep)
{
    CSoundManagerPC* sounds = GetSoundManager();
    ASSERT_NE(sounds->MusicGroup, nullptr);
    float volume = 0.0f;
    sounds->MusicVolume = 0.25f;
    // The second step has to be tried first. After a step at index 0 the group would already have
    // the new volume, and the check would prove nothing.
    StepAt(1);
    sounds->MusicGroup->GetVolume(&volume);
    EXPECT_NE(volume, 0.25f) << "not in the frame's second step";
    StepAt(0);
    sounds->MusicGroup->GetVolume(&volume);
    // The group gets the product of music and master volume, not the bare 0.25.
    EXPECT_FLOAT_EQ(volume, 0.25f * sounds->MasterVolume);
}

TEST_F(MenuUpdateTest, TheActiveSlotsPageIsFocusedWhileNoBoxIsOpen)
{
    SProbePage other, boxSlot;
    Show(other, 0);
    Show(boxSlot, MENU_BOX_SLOT);
    Control->activeSlot = 1;
    EXPECT_FALSE(StepAt(0));
    EXPECT_TRUE(Page.LastFocused);
    EXPECT_FALSE(other.LastFocused);
    EXPECT_FALSE(boxSlot.LastFocused) << "the box runs its own input";

    Control->activeSlot = 0;
    EXPECT_FALSE(StepAt(1));
    EXPECT_TRUE(other.LastFocused);
    // The page that lost the focus has been told so, which means that unfocused pages are still
    // updated rather than skipped.
    EXPECT_FALSE(Page.LastFocused);

    // The flag alone takes the focus from the pages; no real box is open here.
    Control->messageBoxOpen = true;
    EXPECT_FALSE(StepAt(0));
    EXPECT_FALSE(other.LastFocused || Page.LastFocused || boxSlot.LastFocused);
    Control->messageBoxOpen = false;
}

TEST_F(MenuUpdateTest, TheCaretShowsForSeventyFiveStepsAndHidesForSeventyFive)
{
    ASSERT_TRUE(GetInputManager()->BeginTextEntry(32, "Hello"));
    char buffer[16];
    Control->textEntryBuffer = buffer;
    Control->textEntrySize = sizeof buffer;
    Control->textEntryActive = true;
    Control->caretCounter = 0;
    std::vector<int> changes; // steps at which the caret appeared or went
    // The counter starts at 0 with the caret visible, so the first step must not count as a
    // change.
    bool shown = true;
    for (int i = 0; i < 300; ++i)
    {
        StepAt(uint32_t(i % 2));
        const bool now = std::strcmp(buffer, "Hello|") == 0;
        ASSERT_TRUE(now || std::strcmp(buffer, "Hello") == 0) << buffer;
        if (now != shown)
            changes.push_back(i);
        shown = now;
    }
    // The caret is there in steps 0 to 74, gone in 75 to 149, back in 150 to 224 and gone again to
    // the end: two full cycles in 300 steps.
    EXPECT_EQ(changes, (std::vector<int>{75, 150, 225}));
    GetInputManager()->EndTextEntry();
}

TEST_F(MenuUpdateTest, TheTypedLineIsCutToThePagesBuffer)
{
    ASSERT_TRUE(GetInputManager()->BeginTextEntry(64, "a line longer than the page's buffer"));
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    Control->textEntryBuffer = buffer;
    Control->textEntrySize = 8; // the page offers eight of its twelve bytes
    Control->textEntryActive = true;
    StepAt(0);
    // Eight bytes hold seven characters and the terminator, so the copy ends after the space.
    EXPECT_STREQ(buffer, "a line ");
    EXPECT_EQ(std::string(buffer + 8, 4), "####");

    // A page that gives no size gets nothing written.
    Control->textEntrySize = 0;
    // The buffer is filled afresh, so that even a lone terminator written for a size of 0 would
    // show.
    std::memset(buffer, '#', sizeof buffer);
    StepAt(1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    GetInputManager()->EndTextEntry();
}

// The mouse on fake devices: two units of motion in a step keep the
// pointer where key navigation put the cursor, three hand it to the mouse.
class MenuMouseTest : public MenuUpdateTest
{
protected:
    void SetUp() override
    {
        MenuUpdateTest::SetUp();
        // The factory has to be in place before Init, which creates the devices from it; otherwise
        // Factory.Mouse would not be the mouse being read.
        GetInputManager()->SetDeviceFactory(&Factory);
        ASSERT_TRUE(GetInputManager()->Init(0));
        GetInputManager()->SetMouseArea(1280, 720);
    }
    void TearDown() override
    {
        // The manager lets go of the devices while their factory is still set, and the factory, a
        // member of this fixture, outlives both calls.
        GetInputManager()->Shutdown(false);
        GetInputManager()->SetDeviceFactory(nullptr);
        MenuUpdateTest::TearDown();
    }
    void Move(int dx, int dy)
    {
        // Relative and absolute values change together, as with a real mouse: the motion decides
        // who owns the cursor, and the position says where it goes.
        OIS::MouseState& state = Factory.Mouse->State();
        state.X.rel = dx;
        state.Y.rel = dy;
        state.X.abs += dx;
        state.Y.abs += dy;
    }

    zvtest::FakeInputFactory Factory;
};

TEST_F(MenuMouseTest, TwoUnitsKeepKeyNavigationThreeEndIt)
{
    // Key navigation holds the cursor on the focused item's point.
    Page.itemCount = 1;
    Page.focusedItem = 0;
    // Item positions are fractions of a 1280 by 720 screen, so this point is (300, 180), the same
    // as the cursor and the pointer below.
    Page.items[0].x = 300.0f / 1280.0f;
    Page.items[0].y = 0.25f;
    Page.items[0].width = Page.items[0].height = 0.0f;
    Control->keyboardNavigation = true;
    Control->cursorX = 300.0f;
    Control->cursorY = 180.0f;
    Factory.Mouse->State().X.abs = 300;
    Factory.Mouse->State().Y.abs = 180;
    // Both axes count and the sign does not matter: each of these pairs adds up to two units.
    for (auto [dx, dy] : {std::pair{2, 0}, {0, -2}, {1, 1}, {-1, -1}})
    {
        Move(dx, dy);
        StepAt(0);
        EXPECT_TRUE(Control->keyboardNavigation) << dx << "," << dy;
        // The pointer is put back on the cursor.
        EXPECT_EQ(Factory.Mouse->State().X.abs, 300);
        EXPECT_EQ(Factory.Mouse->State().Y.abs, 180);
    }
    // Two and one make three units once the sign is dropped. As the pointer was put back after
    // each earlier step, the cursor lands on exactly 302 and 179.
    Move(2, -1);
    StepAt(1);
    EXPECT_FALSE(Control->keyboardNavigation);
    EXPECT_EQ(Control->cursorX, 302.0f) << "the cursor follows the mouse";
    EXPECT_EQ(Control->cursorY, 179.0f);
}

TEST_F(MenuMouseTest, TheCursorIsTheMouseOnTheVirtualScreen)
{
    Control->keyboardNavigation = false;
    // The area is half of 1280 by 720, so a scaled cursor would come out at (640, 180) instead of
    // the values expected below.
    GetInputManager()->SetMouseArea(640, 360);
    Factory.Mouse->State().X.abs = 320;
    Factory.Mouse->State().Y.abs = 90;
    StepAt(0);
    // No renderer here: the back buffer counts as the virtual screen.
    EXPECT_EQ(Control->cursorX, 320.0f);
    EXPECT_EQ(Control->cursorY, 90.0f);
}

TEST_F(MenuUpdateTest, RewardBoxesOpenOneAtATimeInTheTablesOrder)
{
    // State 1 means that the career-end box is due and 2 that it has been shown; opening the box
    // moves the state on.
    Data->Session.CareerEndState = 1;
    Data->Session.GroupUnlocked = 150; // shown before
    Data->Session.Experience = 1;
    StepAt(0);
    EXPECT_FALSE(Control->messageBoxOpen) << "online experience is still being counted";
    Data->Session.Experience = 0;

    // The car comes before the career end.
    auto* car = new SCarInfo{};
    std::strcpy(car->CarName, "Sparrow");
    car->Index = 4;
    Data->Catalogue.Cars.Insert(CarKey("Sparrow"), car);
    // CarWon carries the car's Index, not its key, so it has to equal the 4 given to the catalogue
    // entry above.
    Data->Session.CarWon = 4;
    StepAt(1);
    ASSERT_TRUE(Control->messageBoxOpen);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_CARWON");
    // The career end is still due. One step opens a single box and leaves the others waiting.
    EXPECT_EQ(Data->Session.CareerEndState, 1);
    StepAt(0);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_CARWON") << "no box while one is open";
    // Unload closes the box and clears messageBoxOpen, which lets the next step look for another
    // reward.
    Box.Unload();
    StepAt(1);
    ASSERT_TRUE(Control->messageBoxOpen);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_ENDGAME");
    EXPECT_EQ(Data->Session.CareerEndState, 2);
    Box.Unload();
    StepAt(0);
    EXPECT_FALSE(Control->messageBoxOpen);

    // The in-race menu shows none.
    Data->Session.CareerEndState = 1;
    Control->inRace = true;
    StepAt(1);
    EXPECT_FALSE(Control->messageBoxOpen);
    Control->inRace = false;
}

} // namespace
