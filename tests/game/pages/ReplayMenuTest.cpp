// The replay overlay over the end-of-race page: a replay that ends early
// keeps the overlay up for two seconds after Enter, a press during the
// pop-in waits for it, and the page below is entered again as it leaves.
#include "game/pages/ReplayMenu.h"

#include "../menu/MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "game/menu/MenuControl.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

class ReplayMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->FixedStep = STEP;
        Race = new CGameControl;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Control = new CMenuControl(true, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, Control));
        EndPage.owner = Control;
        Page.owner = Control;
        ASSERT_TRUE(PushPage(Control, &EndPage, 1));
        Control->activeSlot = 0;
        EndPage.Unload(); // the end page leaves as the overlay comes
        ASSERT_TRUE(PushPage(Control, &Page, 1));
    }
    void TearDown() override
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
    }
    // Steps while the overlay is loaded; the seconds it stayed.
    float RunUntilGone(float limit)
    {
        float t = 0.0f;
        while (Page.loaded && t < limit)
        {
            Page.Update(STEP, true);
            t += STEP;
        }
        return t;
    }
    void EndReplay()
    {
        Race->ReplayBuffer = new CReplayBuffer;
        Race->ReplayBuffer->Rewind(false);
        Race->ReplayBuffer->Seek(100.0f);
        ASSERT_TRUE(Race->ReplayBuffer->IsEnded());
    }

    CGameControl* Race = nullptr;
    CMenuControl* Control = nullptr;
    std::vector<std::string> Journal;
    zvtest::SProbePage EndPage{&Journal, "end"};
    SReplayMenu Page;
};

TEST_F(ReplayMenuTest, AShortReplayEndsTheOverlayTwoSecondsAfterEnter)
{
    ASSERT_NO_FATAL_FAILURE(EndReplay()); // ended before the overlay came
    float shown = 0.0f;
    while (Page.loaded && !Page.leaving && shown < 5.0f)
    {
        Page.Update(STEP, true);
        shown += STEP;
    }
    EXPECT_TRUE(Page.leaving);
    EXPECT_GT(shown, REPLAY_OVERLAY_MIN_TIME);
    EXPECT_LT(shown, REPLAY_OVERLAY_MIN_TIME + 2 * STEP);
    EXPECT_EQ(Journal.back(), "end:enter1"); // the end page is rebuilt as the overlay leaves
    const float leave = RunUntilGone(1.0f);
    EXPECT_FALSE(Page.loaded);
    EXPECT_NEAR(leave, 0.25f, 2 * STEP);
}

TEST_F(ReplayMenuTest, BackDuringThePopInWaitsForIt)
{
    Page.items[Page.firstButton].clicked = true;
    Page.Update(STEP, true);
    EXPECT_FALSE(Page.leaving);
    float t = STEP;
    while (!Page.leaving && t < 1.0f)
    {
        Page.Update(STEP, true);
        t += STEP;
    }
    EXPECT_TRUE(Page.leaving);
    EXPECT_NEAR(t, 0.25f, 2 * STEP);
    EXPECT_FLOAT_EQ(Page.alpha, 4.0f * Page.transitionTime);
}

} // namespace
