/*
 * Decides what happens when a car crosses a checkpoint or the start line. PassCheckpoint sends
 * mark 0 to PassLine and higher marks to PassIntermediateCheckpoint. LastCheckpoint enforces the
 * order of gates, with -1 for a lap that no longer counts, and HighestCheckpoint lets each gate
 * pay out once per lap; PassLine resets both. Closed tracks finish in PassLine after the last lap,
 * open ones at their last checkpoint. Verdicts, bonuses and lap times are settled before
 * FinishVehicle is called.
 */
#include <algorithm>
#include <cmath>

#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/PartSetters.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/FlashSprites.h"
#include "game/race/GameControl.h"
#include "game/race/RaceTime.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr int32_t LAP_RACE_TYPES = RACE_STANDARD | RACE_STREAK | RACE_SURVIVAL;
constexpr float PERFECT_HITS = 0.5f;   // a lap below this many hits is perfect
constexpr float PHOTO_SHOWN = 5.0f;    // seconds the last photo shows
constexpr int32_t PHOTO_GATES_END = 4; // photo gates are checkpoints 1 to 3
constexpr float TIME_BONUS_SCALE = 1.5f;
constexpr float ACHIEVEMENT_38_MARGIN = 0.9f; // seconds left
constexpr float FLASH_LOW = 0.5f;
constexpr float FLASH_HIGH = 1.5f;
constexpr float HINT_SHOWN = 1.0f;
constexpr float PERFECT_LAP_POINTS = 250.0f;
constexpr float PERFECT_RACE_POINTS = 500.0f;
constexpr int32_t PODIUM = 3;
// Checkpoint material slot values: the verdicts of a time-trial sector.
constexpr int32_t SECTOR_FASTER = 0;
constexpr int32_t SECTOR_SLOWER = 8;
constexpr int32_t SECTOR_EQUAL = 16;
constexpr int32_t MATERIAL_SLOT_FIELD = 15;
// Achievements.
constexpr int32_t ACHIEVEMENT_PERFECT_LAP = 15;
constexpr int32_t ACHIEVEMENT_PERFECT_RACE = 16;
constexpr int32_t ACHIEVEMENT_SECTOR_EQUAL = 37;
constexpr int32_t ACHIEVEMENT_LAST_SECOND = 38;
constexpr int32_t ACHIEVEMENT_ONLINE_PERFECT_RACE = 51;
// Effects sub-sounds.
constexpr uint32_t SOUND_LAP = 5;
constexpr uint32_t SOUND_SECTOR_EQUAL = 6;
constexpr uint32_t SOUND_SECTOR_FASTER = 8;
constexpr uint32_t SOUND_SECTOR_SLOWER = 14;
constexpr uint32_t SOUND_PHOTO = 18;
constexpr uint32_t SOUND_CHECKPOINT = 37;

// A float as a whole number, truncated and held inside the int range: a
// value from data can be anything.
int32_t WholeOf(float value)
{
    // NaN is the one value that differs from itself; it counts as 0.
    if (!(value == value))
        return 0;
    const float t = std::trunc(value);
    // This is the largest float below 2^31. Anything above it would not fit the cast, which is
    // undefined for values out of range.
    if (t >= 2147483520.0f)
        return INT32_MAX;
    if (t <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(t);
}

bool IsLocalPlayer(const CVehicle& car)
{
    return car.DriverKind == DRIVER_LOCAL;
}

int32_t RaceTypeOf(const CGameData* data)
{
    return data ? data->Session.RaceType : RACE_NONE;
}

// The primary objective's condition of the session's event; none without one.
bool PrimaryCondition(const CGameData* data, int32_t& condition)
{
    // On false the condition is left untouched, so callers must test the result before using it.
    if (!data || !data->Session.CurrentEvent || !data->Session.CurrentEvent->event)
        return false;
    condition = data->Session.CurrentEvent->event->ObjectiveConditions[0];
    return true;
}

// Sets every model of checkpoint s to the slot value.
void MarkCheckpoint(CLevel& level, int32_t s, int32_t value)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world)
        return;
    // The count comes with the level, so it is held to the size of the marker array before it
    // drives the loop.
    const int32_t count =
        std::clamp(level.CheckpointMarkerCounts[s], 0, int32_t(LEVEL_CHECKPOINT_MARKER_MAX));
    for (int32_t k = 0; k < count; ++k)
        if (VELMOR::SModel* model = level.CheckpointMarkers[s][k])
            VELMOR::SetNodeMaterialSlot(world, model, value, false, 1, MATERIAL_SLOT_FIELD);
}

} // namespace

void CGameControl::CloseLapTimes()
{
    LapTimeLast = LapTimeCurrent;
    // A best time of 0 means none has been set yet, so the first lap always becomes the best.
    // Replays leave the best alone.
    if (!ReplayPlayback && (LapTimeBest == 0.0f || LapTimeCurrent < LapTimeBest))
        LapTimeBest = LapTimeCurrent;
    LapTimeCurrent = 0.0f;
}

void CGameControl::PassCheckpoint(CVehicle* car, float mark)
{
    // Only a mark inside the track's table names a checkpoint; anything else
    // (huge, NaN) has no integer form and counts nothing.
    if (!car || !(mark > -1.0f && mark < float(LEVEL_CHECKPOINT_MAX)))
        return;
    // The cast truncates towards zero: 3.7 is checkpoint 3, and -0.4 is still the line.
    const int32_t s = int32_t(mark);
    if (s != 0)
        PassIntermediateCheckpoint(*car, s);
    else
        PassLine(*car);
}

void CGameControl::PassIntermediateCheckpoint(CVehicle& car, int32_t s)
{
    const int32_t n = Level.CheckpointCount;
    const int32_t raceType = RaceTypeOf(GameData);
    // A lap that has been voided ignores further checkpoints until PassLine opens a new one.
    if (car.LastCheckpoint == -1)
        return;
    // Repeating a gate or stepping one back is allowed: 3 to 3 and 3 to 2 pass, 2 to 4 voids the
    // lap.
    if (std::abs(car.LastCheckpoint - s) > 1)
    {
        car.LastCheckpoint = -1; // a skipped checkpoint: this lap will not count
        return;
    }
    car.LastCheckpoint = s;

    // Going back and crossing a gate again earns nothing: rewards need a gate beyond the highest
    // one reached this lap.
    if (s > car.HighestCheckpoint)
    {
        if (!ReplayPlayback && !PlayerFinished && Level.TrackDiagonal >= RACE_LARGE_TRACK_DIAGONAL)
            ShowCheckpointGap(&car);
        car.HighestCheckpoint = s;
        if ((raceType & RACE_CHECKPOINT) && !PlayerLost && !PlayerFinished)
        {
            // The last checkpoint gives no time bonus.
            if (s < n - 1 && !ReplayPlayback)
            {
                // Whole seconds left count ten points each: 12.7 seconds with a multiplier of 1.5
                // gives 12 * 10 * 1.5 = 180. This has to be read before the gate's extra time is
                // added below.
                const int32_t points = WholeOf(GetXpMultiplier() * (float(WholeOf(RemainingTime)) * 10.0f));
                StartBonusPopup(BONUS_TIME, points, WholeOf(Level.CheckpointValues[s]), TIME_BONUS_SCALE);
                AddRaceMoney(points);
            }
            // Also judged on the time left on arrival; after the addition below the margin would
            // mean nothing.
            if (RemainingTime < ACHIEVEMENT_38_MARGIN)
                UnlockRaceAchievement(ACHIEVEMENT_LAST_SECOND);
            // A clock slightly below zero is lifted to 0 first, so the player receives the gate's
            // full time: -0.2 with a gate worth 20 becomes 20.
            RemainingTime = std::max(RemainingTime, 0.0f) + Level.CheckpointValues[s];
            MarkCheckpoint(Level, s, 0);
            PlayRaceEffect(SOUND_CHECKPOINT);
        }
        else if ((raceType & RACE_TIMETRIAL) && !PlayerLost && !PlayerFinished && s < RACE_SECTOR_MAX)
        {
            // The sector tables hold 16; later checkpoints get no verdict.
            const int32_t r = CompareRaceTimes(SectorTimes[s], BestSectorTimes[s]);
            int32_t value = SECTOR_FASTER;
            // A best time of 0 means there is no earlier time for this sector, so a first run
            // counts as faster although the comparison says slower.
            if (r < 0 || (r > 0 && BestSectorTimes[s] == 0.0f))
                PlayRaceEffect(SOUND_SECTOR_FASTER);
            else if (r > 0)
            {
                value = SECTOR_SLOWER;
                PlayRaceEffect(SOUND_SECTOR_SLOWER);
            }
            else
            {
                value = SECTOR_EQUAL;
                PlayRaceEffect(SOUND_SECTOR_EQUAL);
                UnlockRaceAchievement(ACHIEVEMENT_SECTOR_EQUAL);
            }
            MarkCheckpoint(Level, s, value);
        }
        else if ((raceType & RACE_HELICOPTER) && s < PHOTO_GATES_END && !PlayerFinished)
            TakePhoto(s);
    }

    // An open track is not driven back to its line, so its last checkpoint ends the race. This
    // stands outside the block above and relies on Finished to run once per car.
    if (!Level.ClosedLoop && s >= n - 1 && !car.Finished)
    {
        if (IsLocalPlayer(car))
        {
            CloseLapTimes();
            if (car.SelectedGear < 0)
                FinishedInReverse = 1;
            // The single run of an open track is both lap and race, so its hits decide the perfect
            // race directly: 0.4 is still perfect, 0.5 is not.
            PerfectRace = LapHits < PERFECT_HITS;
        }
        FinishVehicle(&car);
    }
}

void CGameControl::TakePhoto(int32_t gate)
{
    // Gates 1 to 3 map to photos 0 to 2. PhotoFlags is indexed by gate, whereas PhotoIndex and the
    // screenshot use the photo number.
    const int32_t photo = gate - 1;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    // Without a renderer no picture is taken, but the photo is still flagged, scored and paid.
    if (VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr)
        render->RequestScreenShot(uint32_t(photo));
    PhotoFlags[gate] = 1;
    PhotoTimer = PHOTO_SHOWN;
    PhotoIndex = photo;
    if (CarCount > 0 && Vehicles && Vehicles[0].Body)
    {
        // The physics plane is flat: its y becomes the world's z, and the effect is placed at
        // height 0.
        const b2Vec2 at = Vehicles[0].Body->GetPosition();
        const float position[3] = {at.x, 0.0f, at.y};
        PlayOneShotEffect(Level, position, Vehicles[0].DrawLevel);
    }
    const int32_t points = ScorePhotoBonus(photo);
    // The popup's current value and scale are passed back in, so a photo bonus changes only the
    // kind and the points.
    StartBonusPopup(BONUS_PHOTO, points, BonusPopup.Value, BonusPopup.Scale);
    AddRaceMoney(points);
    PlayRaceEffect(SOUND_PHOTO);
}

void CGameControl::PassLine(CVehicle& car)
{
    const int32_t n = Level.CheckpointCount;
    const int32_t raceType = RaceTypeOf(GameData);
    const bool player = IsLocalPlayer(car);
    // Crossing the line in mid-lap changes nothing, not even the gate order. A voided lap (-1)
    // passes on: it is not counted below, but the reset at the end lets a new lap start.
    if (car.LastCheckpoint != -1 && car.LastCheckpoint != n - 1)
        return; // the lap was not completed

    // With four checkpoints the car must have last passed number 3 for the lap to count.
    if (car.LastCheckpoint == n - 1 && !car.Finished && !car.Retired)
    {
        ++car.LapsDone;
        if (ViewedCar >= 0 && ViewedCar < CarCount && &car == &Vehicles[ViewedCar])
            CrowdFlashTime = GetKernel()->RandomFloat(FLASH_LOW, FLASH_HIGH);
        // The crossing that completes the last lap shows no gap.
        if (!ReplayPlayback && car.LapsDone < Laps)
            ShowCheckpointGap(&car);
        if (player)
        {
            if (PassedFromLastInTime())
                LastPlaceOvertake = 1;
            if (raceType & LAP_RACE_TYPES)
            {
                // The lap's hits join the race total here, before LapHits is cleared for the next
                // lap.
                TotalHits += LapHits;
                if (LapHits < PERFECT_HITS && Level.ClosedLoop)
                {
                    PerfectLap = PerfectLapShown = 1;
                    // When this lap completes a perfect race, the lap bonus is skipped and the
                    // race bonus further down is paid instead. In a three-lap race the third
                    // perfect lap takes that path.
                    const bool endsPerfectRace = car.LapsDone >= Laps && PerfectRace;
                    if (!endsPerfectRace && !ReplayPlayback)
                    {
                        UnlockRaceAchievement(ACHIEVEMENT_PERFECT_LAP);
                        const int32_t points = WholeOf(GetXpMultiplier() * PERFECT_LAP_POINTS);
                        StartBonusPopup(BONUS_PERFECT_LAP, points);
                        AddRaceMoney(points);
                    }
                }
                else
                    PerfectLap = 0;
            }
            // A lap that is not perfect ends the chance of a perfect race for good; later perfect
            // laps do not set the flag again.
            if (!PerfectLap)
                PerfectRace = 0;
            LapHits = 0.0f;
            if (car.LapsDone < Laps)
                PlayRaceEffect(SOUND_LAP);
            HintTimer = HINT_SHOWN;
            CloseLapTimes();
            if (GameData)
            {
                SRaceStatistics& statistics = GameData->Session.Statistics;
                // The minimum has to be taken before the lap's drift count returns to zero.
                statistics.FewestLapDrifts = std::min(statistics.FewestLapDrifts, statistics.LapDrifts);
                statistics.LapDrifts = 0;
            }
        }
    }

    if (!car.Finished && car.LapsDone >= Laps)
    {
        if (player && car.SelectedGear < 0)
            FinishedInReverse = 1;
        if ((raceType & LAP_RACE_TYPES) && player && !ReplayPlayback)
        {
            // The loss is settled first, because a lost race pays no perfect-race bonus even
            // without a hit.
            if (HasPlayerLostAtFinish(car))
                PlayerLost = 1;
            if (!PlayerLost && PerfectRace)
            {
                UnlockRaceAchievement(ACHIEVEMENT_PERFECT_RACE);
                if (GameData && GameData->Session.Online && GameData->Session.Event)
                    UnlockRaceAchievement(ACHIEVEMENT_ONLINE_PERFECT_RACE);
                const int32_t points = WholeOf(GetXpMultiplier() * PERFECT_RACE_POINTS);
                StartBonusPopup(BONUS_PERFECT_RACE, points);
                AddRaceMoney(points);
            }
        }
        // Comes after the verdicts above, so PlayerLost and FinishedInReverse are already set when
        // the car finishes.
        FinishVehicle(&car);
    }

    // Runs for any car that gets this far, computers included, since anyone's crossing can leave
    // another car last.
    if (raceType & RACE_SURVIVAL)
        EliminateBehind(car);

    // Besides starting the gate order afresh, this lifts the -1 of a voided lap.
    car.LastCheckpoint = car.HighestCheckpoint = 0;
}

bool CGameControl::PassedFromLastInTime() const
{
    if (!GameData || !GameData->Session.Event || GameData->Session.Online)
        return false;
    const SEventProgress* progress = GameData->Session.CurrentEvent;
    const SEventInfo* event = progress ? progress->event : nullptr;
    if (!event || event->ObjectiveTypes[1] != OBJ_LASTPOSITIONOVERTAKE)
        return false;
    // Without an overtake from last place there is nothing to judge.
    if (!(LastOvertakeFromLastTime > 0.0f))
        return false;
    // With a condition of 10, an overtake at 50 seconds still counts at a crossing at 58, since 8
    // is within the limit, but not at 61.
    return float(event->ObjectiveConditions[1]) >= ElapsedRaceTime - LastOvertakeFromLastTime;
}

bool CGameControl::HasPlayerLostAtFinish(const CVehicle& car) const
{
    if (!GameData)
        return false;
    const SRaceSession& session = GameData->Session;
    // Outside events the player must reach the podium: third is enough, fourth loses. Online
    // events accept first place alone.
    if (!session.Event)
        return car.Position > PODIUM;
    if (session.Online)
        return car.Position > 1;
    int32_t condition = 0;
    if (!PrimaryCondition(GameData, condition))
        return false;
    // Survival events ask for a number of laps instead of a place.
    if (session.RaceType & RACE_SURVIVAL)
        return car.LapsDone < condition;
    // The condition is the number of places that pass: with 3, third place gives 2 and passes,
    // fourth gives 3 and loses.
    return car.Position - 1 >= condition;
}

void CGameControl::EliminateBehind(CVehicle& car)
{
    // Cars already eliminated no longer count, and the last one left cannot be knocked out.
    const int32_t left = CarCount - EliminatedCars;
    if (left <= 1 || !Vehicles)
        return;
    int32_t level = 0; // cars as far as this one or further
    for (int32_t i = 0; i < CarCount; ++i)
        if (Vehicles[i].LapsDone >= car.LapsDone)
            ++level;
    // Waits until all but one of the remaining cars have done as many laps as this one. With six
    // cars and one eliminated, five are left, so the fourth to complete the lap knocks out the
    // fifth.
    if (level < left - 1)
        return;
    for (int32_t i = 0; i < CarCount; ++i)
    {
        CVehicle& other = Vehicles[i];
        // Retired cars are skipped unless they are marked as disconnected. Clearing that mark
        // below makes sure such a car is added to EliminatedCars once.
        if (other.LapsDone >= car.LapsDone || (other.Retired && !other.Disconnected))
            continue;
        other.Retire(false);
        other.Disconnected = 0;
        ++EliminatedCars;
        if (IsLocalPlayer(other))
        {
            int32_t condition = 0;
            const bool online = GameData && GameData->Session.Online;
            // The lap count of the car that just crossed is compared, not that of the eliminated
            // player. Online, being eliminated is a loss whatever the laps.
            const bool below = PrimaryCondition(GameData, condition) && car.LapsDone < condition;
            PlayerLost = below || online;
            FinishVehicle(&other);
            // The player's elimination ends the pass; cars later in the list are not looked at.
            return;
        }
    }
}
