// The pause page's restart over a sample race loaded and running: in the
// frame's second step the race is put back at once (its countdown again,
// no deferred flag), with the session's restarted flag.
#include "game/pages/PauseMenu.h"

#include "../race/WholeRaceFixture.h"
#include "game/data/RaceType.h"
#include "game/menu/MenuControl.h"

namespace
{

class PauseMenuRestart : public zvtest::WholeRaceFixture
{
};

TEST_F(PauseMenuRestart, InTheSecondStepTheRaceIsResetAtOnce)
{
    const zvtest::SRaceCase c{"Standard", "CANYON01_PACK", RACE_STANDARD, nullptr, 20000};
    ASSERT_NO_FATAL_FAILURE(StartSession(c));
    Run(c.StepCap, [this] { return Race->RaceRunning && Race->ElapsedRaceTime > 1.0f; });
    ASSERT_TRUE(Race->RaceRunning) << Steps << " " << Where();

    // The page finds its menu under the in-race menu's key.
    auto* menu = new CMenuControl(true, false, false);
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, menu));
    SPauseMenu page;
    Race->Paused = 1;
    page.Enter(1);
    ASSERT_TRUE(page.loaded);
    page.poppingIn = false;
    page.leaving = true;
    page.pendingAction = PAUSE_PENDING_RESTART;
    page.transitionTime = 0.01f;
    GetKernel()->StepIndex.store(1);
    page.Update(GetKernel()->FixedStep, true);
    GetKernel()->StepIndex.store(0);

    EXPECT_FALSE(page.loaded);
    EXPECT_TRUE(Data->Session.Restarted);
    EXPECT_EQ(Race->RestartRequested, 0);
    EXPECT_EQ(Race->ReplayPlayback, 0);
    EXPECT_FALSE(Race->RaceRunning); // back before the start signal
    EXPECT_GT(Race->Countdown, 0.0f);
}

} // namespace
