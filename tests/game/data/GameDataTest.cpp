#include "game/data/GameData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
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
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        DeleteKernel();
        ASSERT_TRUE(plat::store::Init());
    }
    void TearDown() override
    {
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

    CGameData second;
    EXPECT_FALSE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, &second));
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA), data);
}

TEST_F(GameDataTest, HeldCallbacksRunOnlyAfterStart)
{
    CGameData data;
    StatsListener listener;
    data.HoldCallbacks = true;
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
    EXPECT_FALSE(data.BoardFindResult.IsActive());
    EXPECT_EQ(data.Catalogue.Races.GetCount(), 0u);
}

TEST_F(GameDataTest, DeletingWithARequestOutstandingDropsIt)
{
    auto* data = new CGameData();
    // A handler that would crash if it were ever called proves the
    // request is gone with the entity.
    const plat::store::CallHandle call = plat::store::FindLeaderboard("Global");
    ASSERT_NE(call, 0u);
    data->BoardFindResult.Set(call, data, nullptr);
    EXPECT_TRUE(data->BoardFindResult.IsActive());
    delete data;
    plat::store::RunCallbacks();
}

} // namespace
