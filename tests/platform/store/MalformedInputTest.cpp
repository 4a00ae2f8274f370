// The local store's state file is fed seeded mutants of a valid one; the
// store must start from each (with what it could read, or empty) and go on.
#include "platform/store/Store.h"
#include "platform/store/UserStats.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace store = plat::store;

TEST(MalformedInput, StoreStateFilesReturnForEveryMutant)
{
    zvtest::TempDir dir;
    std::string oldXdg;
    if (const char* old = std::getenv("XDG_DATA_HOME"))
        oldXdg = old;
    setenv("XDG_DATA_HOME", dir.Str().c_str(), 1);
    store::SetSwitches({});

    // What the store itself saves, in its own line form.
    const std::string valid = zvtest::STORE_STATE;
    // The valid file is read: its mutants reach the same reader.
    dir.Write("Zorvane/LocalStore/state.txt", valid);
    ASSERT_TRUE(store::Init());
    EXPECT_STREQ(store::GetFriendPersonaName(12), "Bo");
    store::Shutdown();

    zvtest::SMutationPlan plan;
    plan.Seed = 1401;
    plan.HeaderBytes = 0;
    plan.RandomCount = 300;
    plan.AllTruncationsUpTo = 0;
    plan.SampledTruncations = 60;
    zvtest::ForEachTextMutant(valid, plan,
                              [&](const std::string&, const std::string& text)
                              {
                                  dir.Write("Zorvane/LocalStore/state.txt", text);
                                  ASSERT_TRUE(store::Init());
                                  bool achieved = false;
                                  store::GetAchievement("ACH_WIN_RACE", &achieved);
                                  store::GetFriendPersonaName(12);
                                  const int32_t details[2] = {5, 6};
                                  store::SeedLeaderboardEntry("LAP_BERLIN", store::LeaderboardSort::Ascending,
                                                              99, "Cy", 100, details, 2);
                                  store::RunCallbacks();
                                  store::Shutdown();
                              });

    store::SetSwitches({});
    if (oldXdg.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
}
