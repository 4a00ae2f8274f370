/*
 * Judges the current event's two objectives for a car and writes the outcome to the career
 * progress. CheckEventObjectives saves the old done flags, asks IsObjectiveMet about the primary
 * and then the secondary, raises the group's counts for new completions and stores the flags.
 * IsObjectiveMet changes nothing: it compares the race's counters, times and flags with the
 * condition c, whose meaning depends on the kind. It needs a current event, which its caller has
 * checked.
 */
#include "game/race/GameControl.h"

#include <algorithm>

#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float METRES_PER_KM = 1000.0f;

} // namespace

bool CGameControl::IsObjectiveMet(const CVehicle* car, int32_t objective, int32_t kind, int32_t c) const
{
    const SRaceSession& session = GameData->Session;
    const SRaceStatistics& stats = session.Statistics;
    const SEventInfo& event = *session.CurrentEvent->event;
    const SCarInfo* info = CarInfoOf(car);
    // The streak's races so far; the block holds no more than 16.
    const int32_t races = std::clamp(StreakRaceIndex + 1, 0, RACE_STREAK_RESULTS);
    // Race indexes start at 0, so a streak of 3 races is over from index 2 on.
    const bool streakOver = event.EventType == RACE_STREAK && StreakRaceIndex >= event.RaceCount - 1;

    switch (kind)
    {
    case OBJ_CLEAR:
        return !PlayerLost;
    case OBJ_RANK:
    {
        const int32_t index = FinishIndexOf(car);
        // The index counts from 0 and c from 1: c = 3 accepts 0, 1 and 2. A negative index never
        // passes.
        return index >= 0 && index <= c - 1;
    }
    case OBJ_BEATRECORD:
        // As the secondary objective it asks for c seconds less: with RemainingTime 90 and c = 5
        // the limit is 85.
        return ElapsedRaceTime <= (objective == 0 ? RemainingTime : RemainingTime - float(c));
    case OBJ_STREAKRANK:
    {
        int32_t worst = 0;
        for (int32_t i = 0; i < races; ++i)
            worst = std::max(worst, StreakResults[i].FinishIndex);
        // One bad race decides: finish indexes 0, 3 and 1 give 3, which needs a c of at least 4.
        return worst <= c - 1;
    }
    case OBJ_SURVIVE:
        return car->LapsDone >= c;
    case OBJ_DRIFTS:
        return stats.Drifts >= c;
    case OBJ_DRIFTSPERLAP:
        return stats.FewestLapDrifts >= c;
    case OBJ_PERFECTDRIFTS:
        return stats.PerfectDrifts >= c;
    case OBJ_LEADINGTIME:
        // The fraction is dropped, so 9.9 s fails a condition of 10.
        return int32_t(stats.LeadingTime) >= c;
    case OBJ_NOCOLLISION:
        return int32_t(stats.BestPerfectDistance * METRES_PER_KM) >= c;
    case OBJ_PERFECTLAP:
        return PerfectLap != 0;
    case OBJ_PERFECTRACE:
        return PerfectRace != 0;
    case OBJ_SLIPSTREAMING:
        return stats.SlipstreamOvertakes >= c;
    case OBJ_DOUBLEOVERTAKES:
        return stats.DoubleOvertakes >= c;
    case OBJ_CLASS:
        return info && info->Class >= c - 1;
    case OBJ_CONESTIRES:
        return ConesHit == 0 && !PlayerHitDynamicObject;
    case OBJ_FIRSTPLACE:
        return HasLed && !Overtaken;
    case OBJ_NOOVERTAKE:
        return !Overtaken;
    case OBJ_BEATEACHSECTION:
        // A sector whose target is 0 is skipped, and index 0 is not compared.
        for (int32_t s = 1; s < RACE_SECTOR_MAX; ++s)
            if (TargetSectorTimes[s] != 0.0f && !(SectorTimes[s] <= TargetSectorTimes[s]))
                return false;
        return true;
    case OBJ_COMBINEDTIME:
    {
        float total = 0.0f;
        for (int32_t i = 0; i < races; ++i)
            total += StreakResults[i].Time;
        // A partial total could pass too early, so the verdict waits for the last race.
        return streakOver && total <= float(c);
    }
    case OBJ_PERFECTDRIFTEACHRACE:
        return streakOver && std::all_of(StreakResults, StreakResults + races,
                                         [c](const SStreakResult& race) { return race.PerfectDrifts >= c; });
    case OBJ_COUNTDOWN:
        return LowestRemainingTime >= float(c);
    case OBJ_REVERSELASTCHECKPOINT:
        return FinishedInReverse != 0;
    case OBJ_OBSTACLESTREAK:
        return BestStreak >= c;
    case OBJ_FAILEDOBSTACLES:
        return FailedObstacles < c;
    case OBJ_NOCHALLENGERCOLLISION:
        return !PlayerTouchedCar;
    case OBJ_NOREDZONE:
        return !OutOfFrame;
    case OBJ_REDZONESTAY:
        return OutOfFrameTime >= float(c);
    case OBJ_LASTPOSITIONOVERTAKE:
        return LastPlaceOvertake != 0;
    case OBJ_STOPINTARGETZONE:
        return ElapsedRaceTime <= float(c);
    case OBJ_USECAR:
        return info && info->Index == c;
    case OBJ_STILLPERFORM:
        // Here c is a bit mask, and one shared bit is enough.
        return (session.RaceType & RACE_HELICOPTER) && (PhotoStyleBits & uint32_t(c)) != 0;
    default:
        return false; // 26 and unknown kinds are never met
    }
}

void CGameControl::CheckEventObjectives(CVehicle* car)
{
    SRaceSession* session = GameData ? &GameData->Session : nullptr;
    SEventProgress* progress = session ? session->CurrentEvent : nullptr;
    if (!car || !progress || !progress->event)
        return;
    const SEventInfo& event = *progress->event;
    const SEventProgress& before = session->EventSnapshot;
    // Done in the profile before this check: a second check of the same
    // objective does not count it again.
    const bool wasDone[2] = {before.primaryDone || progress->primaryDone,
                             before.secondaryDone || progress->secondaryDone};
    // Cleared only after wasDone has read them.
    progress->primaryDone = progress->secondaryDone = 0;

    bool met[2];
    met[0] = IsObjectiveMet(car, 0, event.ObjectiveTypes[0], event.ObjectiveConditions[0]);
    // The secondary counts only together with the primary; if that fails, it is not evaluated.
    met[1] = met[0] && IsObjectiveMet(car, 1, event.ObjectiveTypes[1], event.ObjectiveConditions[1]);

    // The done counts of the career group in play.
    const CSortedMap& groups = GameData->Profile.groupProgress;
    const int32_t position = GameData->Profile.block.currentGroup;
    // A position outside the map gives null, and then no count is raised.
    SGroupProgress* group = position >= 0 && uint32_t(position) < groups.GetCount()
                                ? groups.ValueAtAs<SGroupProgress>(uint32_t(position))
                                : nullptr;
    if (group && met[0] && !wasDone[0])
        ++group->primaryDone;
    if (group && met[1] && !wasDone[1])
        ++group->secondaryDone;

    // Set after both judgements because OBJ_CLEAR reads it. A missed secondary does not lose the
    // race.
    if (!met[0])
        PlayerLost = 1;
    // A miss puts back the snapshot's flag, so failing an event again does not erase an earlier
    // completion.
    progress->primaryDone = met[0] ? 1 : before.primaryDone;
    progress->secondaryDone = met[1] ? 1 : before.secondaryDone;
}
