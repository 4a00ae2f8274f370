/*
 * Tests the game data entity against the real kernel and a running store: its registration, how it
 * holds back store callbacks until it is started, its start values, leaderboard requests and the
 * payment of event prizes. The fixture starts the store anew for each test and takes kernel and
 * store down afterwards in a fixed order. Store answers arrive when callbacks are pumped, so the
 * tests drive Update, PostUpdate or RunCallbacks by hand and then look at the listener's count or
 * the global leaderboard table. That table outlives a test, so the tests that read it reset it
 * first.
 */
#include "game/data/GameData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Leaderboards.h"
#include "game/data/Profile.h"
#include "platform/store/Store.h"
#include "platform/store/StoreCallbacks.h"
#include "platform/store/UserStats.h"
#include "support/TestSupport.h"

namespace
{

// Counts the store's stats-received callbacks.
class StatsListener : public plat::store::ICallbackTarget
{
public:
    // The store is handed this pointer, so the destructor has to take it back before the listener
    // goes away.
    StatsListener() { plat::store::RegisterCallback(this, plat::store::SUserStatsReceived::CALLBACK_ID); }
    ~StatsListener() { plat::store::UnregisterCallback(this, plat::store::SUserStatsReceived::CALLBACK_ID); }
    void OnStoreEvent(int, const void*, bool) override { ++Received; }
    int Received = 0;
};

// A fresh kernel with the store running in a user folder of its own.
class GameDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before Init, so that the store starts with the temporary folder already in place.
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        DeleteKernel();
        ASSERT_TRUE(plat::store::Init());
    }
    void TearDown() override
    {
        // Entities go while the kernel and the store are still up; the store is shut down after
        // both, and its folder variable is cleared last.
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        plat::store::Shutdown();
        unsetenv("XDG_DATA_HOME");
    }

    zvtest::TempDir Home;
};

TEST_F(GameDataTest, IsAnEntityUnderKey256Only)
{
    auto* data = new CGameData();
    EXPECT_EQ(data->GetTypeId(), HashName("CGameData"));
    EXPECT_STREQ(data->GetClassName(), "CGameData");
    EXPECT_EQ(data->GetTypeId(), HashName("CGameData"));
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA), data);

    // On the stack, so a kernel entry for it would outlive the test body. The refusal also has to
    // leave the first entity under the key.
    CGameData second;
    EXPECT_FALSE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, &second));
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA), data);
}

TEST_F(GameDataTest, HeldCallbacksRunOnlyAfterStart)
{
    CGameData data;
    StatsListener listener;
    data.HoldCallbacks = true;
    // Asked for while callbacks are held, so the answer has to wait through the first Update and
    // PostUpdate.
    ASSERT_TRUE(plat::store::RequestCurrentStats());

    EXPECT_FALSE(data.Update());
    EXPECT_FALSE(data.PostUpdate());
    EXPECT_EQ(listener.Received, 0);

    EXPECT_TRUE(data.Start());
    EXPECT_FALSE(data.HoldCallbacks);
    EXPECT_FALSE(data.Update()); // never finishes
    EXPECT_TRUE(data.PostUpdate());
    EXPECT_EQ(listener.Received, 1);
}

TEST_F(GameDataTest, ConstructionSetsTheDocumentedStartValues)
{
    CGameData data;
    EXPECT_EQ(data.InputContext, INPUT_CONTEXT_NONE);
    EXPECT_EQ(data.LanguageIndex, 0);
    EXPECT_FALSE(data.ResetProfile);
    EXPECT_FALSE(data.RaceLeft);
    EXPECT_FALSE(data.Leaderboards.IsDownloadPending());
    ASSERT_NE(data.Achievements, nullptr);
    EXPECT_EQ(data.Catalogue.Races.GetCount(), 0u);
}

TEST_F(GameDataTest, DeletingWithARequestOutstandingDropsIt)
{
    g_LeaderboardEntries = {};
    auto* data = new CGameData();
    data->DownloadLeaderboard(0, 0, true);
    ASSERT_TRUE(data->Leaderboards.IsDownloadPending());
    delete data;
    // The answer finds no holder: nothing writes into the freed entity,
    // and the table is left as it was.
    plat::store::RunCallbacks();
    plat::store::RunCallbacks();
    EXPECT_FALSE(g_LeaderboardEntries.Ready);
}

TEST_F(GameDataTest, UpdateRunsTheAnswersOfRequestsOnlyWhenNotHeld)
{
    g_LeaderboardEntries = {};
    CGameData data;
    data.HoldCallbacks = true;
    data.DownloadLeaderboard(0, 0, true);
    data.Update();
    data.Update();
    EXPECT_TRUE(data.Leaderboards.IsDownloadPending());
    data.Start();
    // Bounded at four updates, so a missing answer fails the check below instead of looping for
    // ever.
    for (int i = 0; i < 4 && !g_LeaderboardEntries.Ready; ++i)
        data.Update();
    EXPECT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_FALSE(data.Leaderboards.IsDownloadPending());
}

TEST_F(GameDataTest, AwardsAndAchievementsWorkOnTheSessionAndProfile)
{
    CGameData data;
    auto* info = new SEventInfo{};
    info->Id = 77;
    info->MoneyPrizes[0] = 1500;
    info->CarPrizes[0] = info->CarPrizes[1] = -1;
    info->LiveryPrizes[0] = info->LiveryPrizes[1] = -1;
    data.Catalogue.Events.Insert(77, info);
    auto* progress = new SEventProgress{info, 77, 0, 1, 0};
    data.Profile.eventProgress.Insert(77, progress);
    auto* state = new SAchievementState{};
    state->number = 3;
    data.Profile.achievements.Insert(3, state);

    data.Session.CurrentEvent = progress;
    // The snapshot matches the live progress except for the fourth value, 0 against 1, so the
    // objective counts as newly done and the 1500 is paid.
    data.Session.EventSnapshot = SEventProgress{info, 77, 0, 0, 0};
    EXPECT_TRUE(data.AwardEventObjective(0));
    EXPECT_EQ(data.Session.MoneyWon, 1500);
    // Paid once: a second call finds the objective paid already.
    data.Session.EventSnapshot.primaryDone = 1;
    EXPECT_TRUE(data.AwardEventObjective(0));
    EXPECT_EQ(data.Session.MoneyWon, 1500);

    data.UnlockAchievement(3);
    EXPECT_EQ(state->unlocked, 1);
}

} // namespace
