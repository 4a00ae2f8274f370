#include "game/data/SteamAchievements.h"

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SortedMap.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/data/RaceType.h"
#include "platform/os/DebugOutput.h"
#include "platform/store/Store.h"
#include "support/KernelFakes.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace store = plat::store;

namespace
{

constexpr int32_t PRIZE = 50;

// A local store in its own user folder, a kernel for the in-race menu's
// key, and the profile's states and the catalogue's records of a few
// achievements.
class SteamAchievementsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old;
        Dir = std::make_unique<zvtest::TempDir>(); // a fresh store for every case
        setenv("XDG_DATA_HOME", Dir->Str().c_str(), 1);
        store::SetSwitches({});
        ASSERT_TRUE(store::Init());
        plat::os::SetDebugOutputRecording(true);
    }
    void TearDown() override
    {
        Achievements.reset();
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        for (uint32_t i = 0; i < States.GetCount(); ++i)
            delete States.ValueAtAs<SAchievementState>(i);
        for (uint32_t i = 0; i < Infos.GetCount(); ++i)
            delete Infos.ValueAtAs<SAchievementInfo>(i);
        States.Clear();
        Infos.Clear();
        plat::os::SetDebugOutputRecording(false);
        store::Shutdown();
        store::SetSwitches({});
        if (OldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
    }

    SAchievementState* AddState(int32_t number, bool unlocked = false, bool withInfo = true,
                                bool online = false)
    {
        auto* state = new SAchievementState{number, uint8_t(unlocked), 0, 0};
        States.Insert(uint32_t(number), state);
        if (withInfo)
        {
            auto* info = new SAchievementInfo{};
            info->ID = number;
            info->Online = online;
            info->ExperiencePrize = PRIZE;
            Infos.Insert(uint32_t(number), info);
        }
        return state;
    }
    void Create()
    {
        Achievements = std::make_unique<CSteamAchievements>(States, Infos, RaceType, Experience);
    }
    // What the store holds for the user, as a later session would find it.
    void StoreAchievement(const char* name)
    {
        ASSERT_TRUE(store::RequestCurrentStats());
        store::RunCallbacks();
        ASSERT_TRUE(store::SetAchievement(name));
        ASSERT_TRUE(store::StoreStats());
        store::RunCallbacks();
        store::Shutdown();
        ASSERT_TRUE(store::Init());
        plat::os::TakeRecordedDebugOutput();
    }
    bool StoreHas(const char* name)
    {
        bool achieved = false;
        EXPECT_TRUE(store::GetAchievement(name, &achieved)) << "the store's statistics have not arrived";
        return achieved;
    }
    void DeliverStats()
    {
        ASSERT_TRUE(store::RequestCurrentStats());
        store::RunCallbacks();
    }
    void EnterLicenseRace()
    {
        RaceType = RACE_LICENSE;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, new zvtest::ProbeEntity(Journal, 4096)));
    }
    static size_t Count(const std::vector<std::string>& traces, const std::string& text)
    {
        return size_t(std::count(traces.begin(), traces.end(), text));
    }

    std::unique_ptr<zvtest::TempDir> Dir;
    std::string OldXdg;
    zvtest::CallJournal Journal;
    CSortedMap States;
    CSortedMap Infos;
    int32_t RaceType = RACE_STANDARD;
    int32_t Experience = 0;
    std::unique_ptr<CSteamAchievements> Achievements;
};

// One earned achievement against every combination that decides its fate:
// the local state, the store's flag, whether the statistics arrive before
// or after it is earned, a licence race with its in-race menu, and whether
// it is an online achievement. After both events the sides agree unless
// the licence race held the unlock back.
TEST_F(SteamAchievementsTest, ReconciliationTable)
{
    struct SCase
    {
        int32_t Number;
        bool Local;         // unlocked locally at the start
        bool InStore;       // achieved in the store at the start
        bool StatsFirst;    // the statistics arrive before the unlock
        bool LicenseRace;   // key 4096 registered and race type LICENSE
        bool Online;        // the catalogue's online flag
        bool EndLocal;      // unlocked locally at the end
        bool EndPending;    // pending locally at the end
        bool EndInStore;    // achieved in the store at the end
        int32_t Experience; // added to the session
        int32_t Stored;     // achievements the store reported stored
    };
    // clang-format off
    const SCase cases[] = {
        // n  local  store  first  lic    online | local  pend   store  xp     stored
        {7,  false, false, true,  false, false,   true,  false, true,  0,     1},
        {7,  false, false, true,  false, true,    true,  false, true,  PRIZE, 1},
        {7,  false, false, false, false, true,    true,  false, true,  PRIZE, 1}, // sent when the stats arrive
        {7,  false, false, true,  true,  true,    false, false, false, 0,     0},
        {7,  false, false, false, true,  true,    false, false, false, 0,     0},
        {5,  false, false, true,  true,  true,    true,  false, true,  PRIZE, 1}, // the licence's own
        {5,  false, false, false, true,  false,   true,  false, true,  0,     1},
        {7,  false, true,  true,  false, true,    true,  true,  true,  0,     0}, // taken from the store
        {7,  false, true,  false, false, true,    true,  false, true,  PRIZE, 0}, // the store's flag unknown then
        {7,  false, true,  true,  true,  false,   false, false, true,  0,     0}, // held back by the licence race
        {7,  false, true,  false, true,  false,   false, false, true,  0,     0},
        {7,  true,  false, true,  false, true,    true,  false, true,  0,     1}, // earned offline before
        {7,  true,  false, false, true,  true,    true,  false, true,  0,     1},
        {7,  true,  true,  true,  false, true,    true,  false, true,  0,     0},
        {7,  true,  true,  false, true,  false,   true,  false, true,  0,     0},
    };
    // clang-format on
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "n " << c.Number << " local " << c.Local << " store " << c.InStore << " stats first "
                     << c.StatsFirst << " licence " << c.LicenseRace << " online " << c.Online);
        TearDown();
        SetUp();
        RaceType = RACE_STANDARD;
        Experience = 0;
        char name[32];
        std::snprintf(name, sizeof(name), "ACHIEVEMENT%02i", c.Number);
        if (c.InStore)
            StoreAchievement(name);
        AddState(c.Number, c.Local, true, c.Online);
        AddState(c.Number + 1); // a neighbour that nothing touches
        if (c.LicenseRace)
            EnterLicenseRace();
        Create();

        if (c.StatsFirst)
            DeliverStats();
        Achievements->UnlockAchievement(c.Number);
        if (!c.StatsFirst)
            DeliverStats();
        store::RunCallbacks();

        const SAchievementState* state = States.FindAs<SAchievementState>(uint32_t(c.Number));
        EXPECT_TRUE(Achievements->StatsReceived);
        EXPECT_EQ(state->unlocked != 0, c.EndLocal);
        EXPECT_EQ(state->pending != 0, c.EndPending);
        EXPECT_EQ(StoreHas(name), c.EndInStore);
        EXPECT_EQ(Experience, c.Experience);
        const std::vector<std::string> traces = plat::os::TakeRecordedDebugOutput();
        EXPECT_EQ(Count(traces, "Stored Achievement for Steam\n"), size_t(c.Stored));
        EXPECT_EQ(Count(traces, "Received stats and achievements from Steam\n"), 1u);
        char neighbour[32];
        std::snprintf(neighbour, sizeof(neighbour), "ACHIEVEMENT%02i", c.Number + 1);
        EXPECT_FALSE(StoreHas(neighbour));
        EXPECT_FALSE(States.FindAs<SAchievementState>(uint32_t(c.Number + 1))->unlocked);
    }
}

TEST_F(SteamAchievementsTest, EarningTwiceReachesTheStoreOnceAndPaysOnce)
{
    AddState(20, false, true, true);
    Create();
    DeliverStats();
    Achievements->UnlockAchievement(20);
    store::RunCallbacks();
    Achievements->UnlockAchievement(20);
    store::RunCallbacks();
    const std::vector<std::string> traces = plat::os::TakeRecordedDebugOutput();
    EXPECT_EQ(Count(traces, "Stored stats for Steam\n"), 1u);
    EXPECT_EQ(Count(traces, "Stored Achievement for Steam\n"), 1u);
    EXPECT_EQ(Experience, PRIZE);
    EXPECT_TRUE(StoreHas("ACHIEVEMENT20"));
}

TEST_F(SteamAchievementsTest, ANumberWithoutStateOrCatalogueRecordIsHarmless)
{
    AddState(3, false, false); // state, no catalogue record
    Create();
    DeliverStats();
    Achievements->UnlockAchievement(99); // no state at all
    Achievements->UnlockAchievement(-1);
    EXPECT_FALSE(StoreHas("ACHIEVEMENT99"));
    Achievements->UnlockAchievement(3);
    EXPECT_TRUE(States.FindAs<SAchievementState>(3)->unlocked);
    EXPECT_TRUE(StoreHas("ACHIEVEMENT03"));
    EXPECT_EQ(Experience, 0);
}

TEST_F(SteamAchievementsTest, OnlyLicenseRacesWithTheInRaceMenuHoldUnlocksBack)
{
    // A licence session whose in-race menu is gone, and a menu in another
    // kind of race, both let achievements through.
    AddState(8);
    AddState(9);
    Create();
    DeliverStats();
    RaceType = RACE_LICENSE;
    Achievements->UnlockAchievement(8);
    EXPECT_TRUE(States.FindAs<SAchievementState>(8)->unlocked);
    RaceType = RACE_TIMETRIAL;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, new zvtest::ProbeEntity(Journal, 4096)));
    Achievements->UnlockAchievement(9);
    EXPECT_TRUE(States.FindAs<SAchievementState>(9)->unlocked);
}

TEST_F(SteamAchievementsTest, ReconciliationPairsEachStateWithItsOwnNameAcrossGaps)
{
    StoreAchievement("ACHIEVEMENT12");
    AddState(2, true);
    AddState(12); // numbers 0, 1, 3 ... 11 missing
    Create();
    DeliverStats();
    store::RunCallbacks();
    EXPECT_TRUE(StoreHas("ACHIEVEMENT02"));
    EXPECT_FALSE(StoreHas("ACHIEVEMENT01"));
    EXPECT_TRUE(States.FindAs<SAchievementState>(12)->unlocked);
}

TEST_F(SteamAchievementsTest, FailedOrForeignStatisticsChangeNothing)
{
    AddState(1, true);
    Create();
    store::SetSwitches({.RequestFail = true});
    DeliverStats();
    EXPECT_FALSE(Achievements->StatsReceived);
    std::vector<std::string> traces = plat::os::TakeRecordedDebugOutput();
    EXPECT_EQ(Count(traces, "RequestStats - failed, 2\n"), 1u);

    // Another game's statistics are not ours.
    store::SetSwitches({});
    store::SUserStatsReceived foreign{Achievements->GameId + 1, store::RESULT_OK, store::GetUserId()};
    Achievements->RequestStats(&foreign);
    EXPECT_FALSE(Achievements->StatsReceived);
    store::SUserStatsStored stored{Achievements->GameId + 1, store::RESULT_OK};
    Achievements->StatsStored(&stored);
    EXPECT_TRUE(plat::os::TakeRecordedDebugOutput().empty());

    // A store that cannot write reports the failed store.
    ASSERT_TRUE(store::RequestCurrentStats());
    store::SetSwitches({.IoFail = true});
    store::RunCallbacks(); // the reconciliation stores achievement 1
    store::RunCallbacks();
    traces = plat::os::TakeRecordedDebugOutput();
    EXPECT_EQ(Count(traces, "StatsStored - failed, 2\n"), 1u);
    EXPECT_EQ(Count(traces, "Stored Achievement for Steam\n"), 0u);
}

TEST_F(SteamAchievementsTest, CallbacksEndWithTheObject)
{
    AddState(4, true);
    Create();
    ASSERT_TRUE(store::RequestCurrentStats());
    Achievements.reset();
    store::RunCallbacks(); // would reach the freed object if still registered
    EXPECT_TRUE(plat::os::TakeRecordedDebugOutput().empty());
}

} // namespace
