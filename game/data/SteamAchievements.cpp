/*
 * Keeps the profile's local achievement states and the store's flags in step. UnlockAchievement
 * marks the local state first and sends to the store only once the user's statistics have arrived.
 * RequestStats then compares both sides and copies whichever unlock the other lacks. The remaining
 * handlers only trace, and each handler ignores events of another game id.
 */
#include "game/data/SteamAchievements.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SortedMap.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/data/RaceType.h"
#include "platform/os/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

namespace store = plat::store;

namespace
{

// Pads to two digits: 7 gives "ACHIEVEMENT07", 123 gives "ACHIEVEMENT123".
void FormatName(char (&name)[32], int32_t number)
{
    std::snprintf(name, sizeof(name), "ACHIEVEMENT%02i", number);
}

// Traces go through a fixed 128-byte buffer.
__attribute__((format(printf, 1, 2))) void Trace(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    plat::os::DebugOutput(text);
}

// A licence race is running with its in-race menu.
bool InLicenseRace(int32_t raceType)
{
    return raceType == RACE_LICENSE && GetKernel()->FindEntity(ENTITY_KEY_RACEMENU) != nullptr;
}

} // namespace

// Keeps references, so the maps and the session's values must outlive this object, and the race
// type is read as it stands at each unlock. The listeners hold this object's address.
CSteamAchievements::CSteamAchievements(CSortedMap& states, const CSortedMap& catalogue,
                                       const int32_t& sessionRaceType, int32_t& sessionExperience)
    : GameId(store::GetAppId()), States(states), Catalogue(catalogue), SessionRaceType(sessionRaceType),
      SessionExperience(sessionExperience), StatsReceivedCallback(this, &CSteamAchievements::RequestStats),
      StatsStoredCallback(this, &CSteamAchievements::StatsStored),
      AchievementStoredCallback(this, &CSteamAchievements::OnAchievementStored)
{
}

void CSteamAchievements::UnlockAchievement(int32_t number)
{
    SAchievementState* state = States.FindAs<SAchievementState>(static_cast<uint32_t>(number));
    if (!state)
        return; // not in the catalogue the profile was repaired against
    if (number != LICENSE_ACHIEVEMENT && InLicenseRace(SessionRaceType))
        return;
    if (state->unlocked)
        return;
    // Set before the store is asked, so a repeated call stops at the check above and the prize is
    // added at most once per state.
    state->unlocked = 1;
    state->pending = 1;

    char name[32];
    FormatName(name, number);
    bool achieved = false;
    // An achievement the store already has earns no experience again. A failed query counts as not
    // achieved and goes on.
    if (store::GetAchievement(name, &achieved) && achieved)
        return;
    // Without statistics nothing is sent, but the local state stays unlocked, and RequestStats
    // sends it when they arrive.
    if (StatsReceived)
    {
        store::SetAchievement(name);
        store::StoreStats();
    }
    state->pending = 0;

    // Reached whether or not the store was told, so an online prize does not wait for the
    // statistics.
    const SAchievementInfo* info = Catalogue.FindAs<SAchievementInfo>(static_cast<uint32_t>(number));
    if (info && info->Online)
        SessionExperience += info->ExperiencePrize;
}

void CSteamAchievements::RequestStats(const store::SUserStatsReceived* event)
{
    if (event->GameId != GameId)
        return;
    if (event->Result != store::RESULT_OK)
    {
        Trace("RequestStats - failed, %d\n", event->Result);
        return;
    }
    Trace("Received stats and achievements from Steam\n");
    // Set only on success; after a failed result, unlocks go on being recorded locally.
    StatsReceived = true;

    // Each local state against the store's flag of its own number, so a gap
    // in the numbering pairs nothing wrongly. Unlocking adds no state, so
    // the walk by position stays valid.
    for (uint32_t i = 0; i < States.GetCount(); ++i)
    {
        const SAchievementState* state = States.ValueAtAs<SAchievementState>(i);
        if (!state)
            continue;
        char name[32];
        FormatName(name, state->number);
        bool achieved = false;
        // A name the store cannot answer for is skipped, leaving its local state as it was.
        if (!store::GetAchievement(name, &achieved))
            continue;
        const bool unlocked = state->unlocked != 0;
        if (unlocked == achieved)
            continue;
        // The store's unlock is taken over through the normal path, whose own store query ends it
        // before the prize. In the other direction the local unlock is sent directly, since
        // UnlockAchievement would return at once for a state already unlocked.
        if (achieved)
            UnlockAchievement(state->number);
        else
        {
            store::SetAchievement(name);
            store::StoreStats();
        }
    }
}

void CSteamAchievements::StatsStored(const store::SUserStatsStored* event)
{
    if (event->GameId != GameId)
        return;
    if (event->Result == store::RESULT_OK)
        Trace("Stored stats for Steam\n");
    else
        Trace("StatsStored - failed, %d\n", event->Result);
}

void CSteamAchievements::OnAchievementStored(const store::SUserAchievementStored* event)
{
    if (event->GameId == GameId)
        Trace("Stored Achievement for Steam\n");
}
