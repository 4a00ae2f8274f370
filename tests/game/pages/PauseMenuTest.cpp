// The pause page over a registered race and in-race menu: resume after the
// leave with the pause and sound put back, restart and quit through the box,
// the online buttons, a typed character that is no command, the options
// page's round trip and the licence briefing behind the loading picture.
#include "game/pages/PauseMenu.h"

#include "game/pages/PageFrame.h"

#include "../menu/MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/RaceType.h"
#include "game/data/StringTable.h"
#include "game/menu/MessageBox.h"
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

class PauseMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Race = new CGameControl;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Control = new CMenuControl(true, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, Control));
        zvtest::BindTestMenuActions();
        Page.owner = Control;
        Control->messageBox = &Box;
        Control->displaySlots[MENU_BOX_SLOT] = &Box;
        Box.owner = Control;
        for (const char* id : {"CHAT", "RESTART", "RESUME", "OPTIONS", "QUIT"})
        {
            char* copy = new char[std::strlen(id) + 1];
            std::strcpy(copy, id);
            g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
        }
        GetSoundManager()->MasterVolume = 1.0f;
    }
    void TearDown() override
    {
        if (Page.loaded)
            Page.Unload();
        GetInputManager()->Shutdown(false);
        if (Box.loaded)
            Box.Unload();
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
        DeleteKernel();
    }
    // Paused as the race pauses for the page, then the page pushed.
    void Pause()
    {
        Race->Paused = 1;
        GetKernel()->GamePaused = true;
        ASSERT_TRUE(PushPage(Control, &Page, 1));
        Control->activeSlot = 0;
        Run(32); // the pop-in
        ASSERT_FALSE(Page.poppingIn);
    }
    void Run(int32_t steps)
    {
        // The menu entity runs loaded pages only.
        for (int32_t n = 0; n < steps && Page.loaded; ++n)
        {
            Page.Update(STEP, true);
            GetInputManager()->ClearStepFlags();
        }
    }
    void Click(int32_t button)
    {
        Page.items[Page.firstButton + button].clicked = true;
        Run(1);
    }
    // The box the page asked for, answered.
    void Answer(int32_t button)
    {
        ASSERT_EQ(Control->messageBoxCallback, &QuitGameCallback);
        ASSERT_EQ(Control->messageBoxCallbackArg, &Page);
        Control->messageBoxCallback(button, Control->messageBoxCallbackArg);
    }

    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    CMenuControl* Control = nullptr;
    SPauseMenu Page;
    SMessageBox Box;
};

TEST_F(PauseMenuTest, ResumeAfterTheLeaveClearsThePauseAndBringsTheSoundBack)
{
    ASSERT_NO_FATAL_FAILURE(Pause());
    EXPECT_EQ(Page.focusedItem, Page.firstButton + 1);
    Run(120); // the sound fades out while the page is up
    EXPECT_FLOAT_EQ(GetSoundManager()->MasterVolume, 0.0f);

    zvtest::SetMenuAction("MENU_START", true, true);
    Run(1);
    EXPECT_TRUE(Page.leaving);
    EXPECT_EQ(Page.pendingAction, PAUSE_PENDING_RESUME);
    EXPECT_EQ(Control->stackDepth, 0);
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_DRIVING);
    Run(28);
    EXPECT_TRUE(Page.loaded); // still leaving, the race still paused
    EXPECT_EQ(Race->Paused, 1);
    Run(4);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Race->Paused, 0);
    EXPECT_FALSE(GetKernel()->GamePaused);
    EXPECT_FLOAT_EQ(GetSoundManager()->MasterVolume, 1.0f);
}

TEST_F(PauseMenuTest, RestartAndQuitGoThroughTheBox)
{
    struct SCase
    {
        int32_t button;
        int32_t answer;
        bool leaves;
    };
    const SCase cases[] = {
        {0, MESSAGE_BOX_CANCEL, false},
        {0, MESSAGE_BOX_OK, true},
        {3, MESSAGE_BOX_CANCEL, false},
        {3, MESSAGE_BOX_OK, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.button * 10 + c.answer);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(Pause());
        Click(c.button);
        EXPECT_EQ(Page.pendingAction, c.button == 0 ? PAUSE_PENDING_RESTART : PAUSE_PENDING_QUIT);
        EXPECT_FALSE(Page.leaving); // the box decides
        ASSERT_NO_FATAL_FAILURE(Answer(c.answer));
        Run(60);
        EXPECT_EQ(Page.loaded, !c.leaves);
        if (c.button == 0)
        {
            EXPECT_EQ(Data->Session.Restarted, c.leaves);
            // Outside the frame's second step the restart waits for the race.
            EXPECT_EQ(Race->RestartRequested, c.leaves ? 1 : 0);
            EXPECT_EQ(Race->Paused, c.leaves ? 0 : 1);
        }
        else
        {
            EXPECT_EQ(Data->RaceLeft, c.leaves);
            EXPECT_EQ(Control->raceRequested, c.leaves);
        }
    }
}

TEST_F(PauseMenuTest, OnlineHasChatAndNoOptions)
{
    Data->Session.Online = true;
    ASSERT_NO_FATAL_FAILURE(Pause());
    const SMenuItem& first = Page.items[Page.firstButton];
    ASSERT_NE(first.text, nullptr);
    EXPECT_EQ(first.text, FindPageText("CHAT"));
    EXPECT_FALSE(Page.items[Page.firstButton + 2].visible);
    ASSERT_GE(Page.firstChat, 0);
    EXPECT_FALSE(Page.items[Page.firstChat].visible);
    Click(0);
    EXPECT_TRUE(Page.chatOpen);
    EXPECT_TRUE(Page.items[Page.firstChat].visible);
    EXPECT_TRUE(GetInputManager()->IsTextEntryOn());

    // A character typed this step: MENU_BACK is part of the typing.
    GetInputManager()->keyPressed(OIS::KeyEvent(nullptr, OIS::KC_Q, 'q'));
    ASSERT_TRUE(GetInputManager()->WasKeyTyped());
    zvtest::SetMenuAction("MENU_BACK", true, true);
    Page.Update(STEP, true);
    EXPECT_FALSE(Page.leaving);
}

TEST_F(PauseMenuTest, OptionsLeavesWithNothingToDoAndItsPopEntersThePageAgain)
{
    zvtest::SProbePage options;
    options.owner = Control;
    Control->optionsMenu = &options;
    ASSERT_NO_FATAL_FAILURE(Pause());
    Click(2);
    EXPECT_TRUE(Page.leaving);
    EXPECT_EQ(Page.pendingAction, PAUSE_PENDING_NONE);
    EXPECT_TRUE(options.loaded);
    Run(40);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Race->Paused, 1); // nothing carried out
    options.Unload();
    PopPage(Control);
    EXPECT_TRUE(Page.loaded);
    Control->optionsMenu = nullptr;
}

TEST_F(PauseMenuTest, LicenceBriefingShowsAtOnceBehindTheLoadingPicture)
{
    SEventInfo event{};
    SEventProgress progress;
    progress.event = &event; // no video: no movie slot is used
    Data->Session.CurrentEvent = &progress;
    Data->Session.RaceType = RACE_LICENSE;
    Race->BriefingShown = 1;
    Race->LoadingPictureFade = 0.75f;
    Page.Enter(1);
    EXPECT_TRUE(Page.loaded);
    EXPECT_FALSE(Page.poppingIn);
    EXPECT_EQ(Control->requestedMovie, -1);
    EXPECT_FALSE(Page.items[Page.firstButton].visible); // no RESTART in the briefing
    EXPECT_EQ(Page.pauseIcon, -1);
    Page.Update(STEP, true);
    EXPECT_FLOAT_EQ(Page.alpha, 0.25f);
    for (float a : Control->movieAlpha)
        EXPECT_EQ(a, 0.0f);                                 // no slot: no level written
    EXPECT_FLOAT_EQ(GetSoundManager()->MasterVolume, 1.0f); // the briefing keeps the sound
    Control->currentMovie = 3;                              // a movie in use takes the page's level
    Race->LoadingPictureFade = 0.5f;
    Page.Update(STEP, true);
    EXPECT_FLOAT_EQ(Control->movieAlpha[3], 0.5f);
    Control->currentMovie = -1;

    Race->LoadingPictureFade = 0.0f;
    Page.Unload();
    EXPECT_EQ(Race->BriefingShown, 0);
    Data->Session.CurrentEvent = nullptr;
}

} // namespace
