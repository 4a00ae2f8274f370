// The local store's state file: the store starts from it (with what it
// could read, or empty), is used a little, and shuts down, which saves it.
#include "fuzz/support/FuzzSupport.h"
#include "platform/store/Store.h"
#include "platform/store/UserStats.h"
#include "support/ValidFiles.h"

#include <cstdlib>
#include <string>

namespace store = plat::store;

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("state.txt", std::string(zvtest::STORE_STATE));
    seeds.Add("empty.txt", std::string("zvstore 1\n"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static const bool ready = []
    {
        setenv("XDG_DATA_HOME", zvfuzz::WorkFolder().c_str(), 1);
        store::SetSwitches({});
        return true;
    }();
    (void)ready;
    zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Zorvane" / "LocalStore" / "state.txt", data, size);
    if (!store::Init())
        __builtin_trap(); // the store starts whatever its file holds
    bool achieved = false;
    store::GetAchievement("ACH_WIN_RACE", &achieved);
    store::GetFriendPersonaName(12);
    const int32_t details[2] = {5, 6};
    store::SeedLeaderboardEntry("LAP_BERLIN", store::LeaderboardSort::Ascending, 99, "Cy", 100, details, 2);
    store::RunCallbacks();
    store::Shutdown();
    return 0;
}
