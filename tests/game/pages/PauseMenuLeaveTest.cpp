// The pause page through the in-race menu loaded for real with this
// folder's factory: the race's pause pushes the page, the options page
// comes and goes back to it, QUIT and the box's OK leave it, the in-race
// menu's step then ends it, and its exit makes the front end, which stacks
// the main menu and the arcade page in arcade mode.
#include "game/pages/PauseMenu.h"

#include <gtest/gtest.h>

#include "../menu/MenuLoadFixture.h"
#include "game/data/RaceType.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MessageBox.h"
#include "game/menu/RaceMenuLink.h"
#include "game/pages/PageFactory.h"
#include "game/race/GameControl.h"

namespace
{

class PauseMenuLeave : public zvtest::MenuLoadFixture
{
protected:
    void SetUp() override
    {
        zvtest::MenuLoadFixture::SetUp();
        SetMenuPageFactory(&Pages);
        GetKernel()->FixedStep = 1.0f / 120.0f;
    }
    // Menu steps until the menu asks to end; false when it never does.
    static bool StepUntilDone(CMenuControl* menu, int32_t limit)
    {
        for (int32_t n = 0; n < limit; ++n)
        {
            if (menu->Update())
                return true;
            GetInputManager()->ClearStepFlags();
        }
        return false;
    }
    CPageFactory Pages;
};

TEST_F(PauseMenuLeave, OptionsComeBackAndQuitReachesTheFrontEndsArcadePage)
{
    auto* race = new CGameControl;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race));
    race->Init();
    Data->Session = SRaceSession{};
    Data->Session.SingleRace = true;
    Data->Session.RaceType = RACE_STANDARD;

    CMenuControl* menu = MakeMenu(true);
    menu->Start();
    ASSERT_TRUE(WaitLoaded(menu));
    auto* page = dynamic_cast<SPauseMenu*>(menu->pauseMenu);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(menu->messageBox, nullptr);

    // A running race: the loading picture is gone. What it does on Escape.
    race->Busy = 0;
    race->LoadingPictureFade = 0.0f;
    race->Paused = 1;
    GetKernel()->GamePaused = true;
    GetRaceMenuLink()->PushPausePage();
    ASSERT_TRUE(page->loaded);
    EXPECT_FALSE(StepUntilDone(menu, 40)); // the pop-in
    ASSERT_FALSE(page->poppingIn);

    // The clicks as the menu's input leaves them, before the page's step.
    const float dt = GetKernel()->FixedStep;

    // OPTIONS: the options page comes; its back button pops it and the pause
    // page is entered again, the race still paused.
    SMenuPage* options = menu->optionsMenu;
    ASSERT_NE(options, nullptr);
    page->items[page->firstButton + 2].clicked = true;
    page->Update(dt, true);
    EXPECT_TRUE(options->loaded);
    EXPECT_FALSE(StepUntilDone(menu, 120));
    EXPECT_FALSE(page->loaded);
    ASSERT_TRUE(options->loaded);
    ASSERT_FALSE(options->poppingIn);
    options->items[options->backItem].clicked = true;
    options->Update(dt, true);
    EXPECT_FALSE(StepUntilDone(menu, 120));
    EXPECT_FALSE(options->loaded);
    ASSERT_TRUE(page->loaded);
    EXPECT_EQ(race->Paused, 1);
    EXPECT_TRUE(GetKernel()->GamePaused);
    EXPECT_FALSE(StepUntilDone(menu, 40));             // the pop-in
    page->items[page->firstButton + 3].clicked = true; // QUIT
    page->Update(dt, true);
    ASSERT_TRUE(menu->messageBoxOpen);
    EXPECT_FALSE(StepUntilDone(menu, 40)); // the box's pop-in
    SMessageBox* box = menu->messageBox;
    ASSERT_GE(box->okItem, 0);
    box->items[box->okItem].clicked = true;
    box->Update(dt, false);
    ASSERT_TRUE(StepUntilDone(menu, 200));
    EXPECT_FALSE(page->loaded);
    EXPECT_TRUE(Data->RaceLeft);
    EXPECT_TRUE(menu->raceRequested);

    EndEntity(menu);
    auto* frontEnd = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(ENTITY_KEY_MENU));
    ASSERT_NE(frontEnd, nullptr);
    frontEnd->initialised = true;
    EXPECT_FALSE(frontEnd->inRace);
    EXPECT_TRUE(frontEnd->returningFromRace);
    ASSERT_TRUE(WaitLoaded(frontEnd));
    ASSERT_EQ(frontEnd->stackDepth, 2);
    EXPECT_EQ(frontEnd->pageStack[0], frontEnd->mainMenu);
    EXPECT_EQ(frontEnd->pageStack[1], frontEnd->arcadeMenu);
    EXPECT_EQ(frontEnd->arcadeMenu->pageMode, ARCADE_MODE_ARCADE);
    EndEntity(frontEnd);
}

} // namespace
