#pragma once
#include <cstdint>

#include "platform/store/StoreCallbacks.h"
#include "platform/store/UserStats.h"

class CSortedMap;

// The store's side of the achievements: the game's id, whether the user's
// statistics have arrived, and the three store callbacks, which stay
// registered for the life of the object. The profile keeps a local state
// for every achievement, so one earned before the statistics arrive is not
// lost: the two sides are reconciled when they arrive.
//
// Achievements are numbered from 0 and named "ACHIEVEMENT%02i" in the store.
class CSteamAchievements
{
public:
    // states: the profile's achievement number -> SAchievementState;
    // catalogue: achievement ID -> SAchievementInfo; the session's race
    // type (read) and experience (an online achievement adds its prize).
    // Construct after the store has started, on the main thread.
    CSteamAchievements(CSortedMap& states, const CSortedMap& catalogue, const int32_t& sessionRaceType,
                       int32_t& sessionExperience);
    CSteamAchievements(const CSteamAchievements&) = delete;
    CSteamAchievements& operator=(const CSteamAchievements&) = delete;

    // The one way the game earns an achievement.
    void UnlockAchievement(int32_t number);

    // Callback handlers: the statistics arrived (reconciles the local states
    // with the store's), were stored, an achievement was stored.
    void RequestStats(const plat::store::SUserStatsReceived* event);
    void StatsStored(const plat::store::SUserStatsStored* event);
    void OnAchievementStored(const plat::store::SUserAchievementStored* event);

    // The only achievement a licence race with its in-race menu can give.
    static constexpr int32_t LICENSE_ACHIEVEMENT = 5;

    uint64_t GameId;            // the app id in the low 32 bits
    bool StatsReceived = false; // the user's statistics arrived successfully

private:
    template <class T> using Listener = plat::store::Callback<CSteamAchievements, T>;

    CSortedMap& States;
    const CSortedMap& Catalogue;
    const int32_t& SessionRaceType;
    int32_t& SessionExperience;

    Listener<plat::store::SUserStatsReceived> StatsReceivedCallback;
    Listener<plat::store::SUserStatsStored> StatsStoredCallback;
    Listener<plat::store::SUserAchievementStored> AchievementStoredCallback;
};
