#include "game/race/GameControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/kernel/BRand.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InputBindings.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelSpline.h"
#include "game/level/LevelUpdate.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceMenus.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Channel.h"

namespace
{

constexpr float COUNTDOWN_START = 3.7f;
constexpr float LOWEST_REMAINING_START = 1000.0f;
constexpr float CHECKPOINT_REMAINING = 45.0f;
constexpr float SLALOM_REMAINING = 50.0f;
constexpr float NO_RECORD_REMAINING = 100.0f;
// The banner ends once its timer passes 5 s: 601 steps of 1/120 s. A step
// that cannot move it (no race step, a stopped race) must not hang the reset.
constexpr int32_t BANNER_FAST_FORWARD_STEPS = 601;
// A gate wider than this many cones is bad data, not a course.
constexpr int32_t SLALOM_CONES_PER_GATE_MAX = 100;
constexpr int32_t KEEP = -1;
constexpr int32_t ALL_PARTS = -1;
constexpr int32_t RECORD_TYPES = RACE_TIMETRIAL | RACE_CHECKPOINT;
constexpr int32_t FORCED_ROLLING_TYPES = RACE_ONEONONE | RACE_LICENSE | RACE_CREDITS;
constexpr int32_t TIMED_TYPES = RECORD_TYPES | FORCED_ROLLING_TYPES;

// The event whose times the race takes: only in an event session with an event.
const SEventInfo* SessionEvent(const SRaceSession& session)
{
    return session.Event && session.CurrentEvent ? session.CurrentEvent->event : nullptr;
}

// The car class (0 to 4) of the player's car, -1 when none is known.
int32_t PlayerCarClass(const CGameControl& race, const SRaceSession& session)
{
    const SCarInfo* car = nullptr;
    const CLevel& level = race.Level;
    if (level.GridSlots && race.PlayerIndex >= 0 && race.PlayerIndex < level.GridSlotCount)
        car = level.GridSlots[race.PlayerIndex].CarInfo;
    if (!car && session.SelectedCar)
        car = session.SelectedCar->car;
    if (!car || car->Class < 0 || car->Class >= CAR_CLASSES)
        return -1;
    return car->Class;
}

// Both orders the standings keep by progress and by track position go
// back to grid order.
void ResetOrdersToGrid(CLevel& level)
{
    if (!level.GridSlots)
        return;
    for (int32_t i = 0; i < level.GridSlotCount; ++i)
    {
        if (level.RaceOrder)
            level.RaceOrder[i] = &level.GridSlots[i];
        if (level.TrackOrder)
            level.TrackOrder[i] = &level.GridSlots[i];
    }
}

// The counters of a live start: the session's statistics and the race's
// objective flags.
void ClearRaceCounters(CGameControl& race, SRaceSession* session)
{
    if (session)
    {
        session->ClearRaceStatistics();
        if ((session->RaceType & RACE_STREAK) && race.StreakRaceIndex >= 0 &&
            race.StreakRaceIndex < RACE_STREAK_RESULTS)
            race.StreakResults[race.StreakRaceIndex] = SStreakResult{};
    }
    race.LastOvertakeFromLastTime = race.LastOvertakeTime = 0.0f;
    // Never in the lead yet: a player last of the grid from the start has
    // not fallen from first.
    race.LastLeadTime = -1.0f;
    race.OutOfFrameTime = 0.0f;
    race.LastPlaceOvertake = 0;
    race.LowestRemainingTime = LOWEST_REMAINING_START;
    race.PerfectRace = 1;
    race.PerfectLap = 0;
    // The objectives' challenger collision, reverse last checkpoint and
    // cone or tyre hit.
    race.PlayerTouchedCar = race.FinishedInReverse = race.PlayerHitDynamicObject = 0;
    race.ConesHit = 0;
    race.Overtaken = race.HasLed = 0;
    race.FailedObstacles = 0;
    race.BestStreak = 0;
    race.PhotoStyleBits = 0;
    std::fill(std::begin(race.PhotoStyles), std::end(race.PhotoStyles), 0u);
    race.ZoneIndex = -1;
    race.OutOfFrame = 0;
}

void ClearDisplayAndTimers(CGameControl& race)
{
    race.CarnageWindowTimer = 0.0f;
    race.CarnageCount = 0;
    race.CarnagePopUp = 0;
    race.CarnagePoints = 0;
    race.CarnagePopUpTimer = 0.0f;
    std::fill(std::begin(race.ChatTimers), std::end(race.ChatTimers), 0.0f);
    race.GapShown = 0;
    race.GapSeconds = race.GapTimer = 0.0f;
    race.SlalomGateTimer = 0.0f;
    race.BloodSplatRequest = 0;
    race.BonusPopup = SBonusPopup{};
    race.SlalomPopup = SSlalomPopup{};

    race.StepCounter = 0;
    race.TimeSinceFinish = 0.0f;
    race.RaceClock = 0.0f;
    race.ElapsedRaceTime = 0.0f;
    race.SecondRaceClock = race.SecondRaceClockCompanion = 0.0f;
    race.HintTimer = 0.0f;
    std::fill(std::begin(race.RespawnTimers), std::end(race.RespawnTimers), 0.0f);
    race.RespawnPending = 0;
    race.RespawnFade = 0.0f;
    race.HelicopterFrameOffset = race.HelicopterFrameTime = 0.0f;
    race.CameraProgress = race.CarPathDistance = race.HelicopterSpeed = 0.0f;
    race.StreakCounter = 0;
    race.SlalomStreakReward = 0;
    race.SlalomGate = -1;
    race.SlalomGateMarker = 0.0f;
    race.CameraYaw = RACE_CAMERA_SNAP;
    race.PlayerFinished = race.PlayerLost = 0;
    // The contact rules' cone, lap-hit, photo and elimination state.
    race.ConeHitCooldown = 0.0f;
    race.LapHits = race.TotalHits = 0;
    race.PerfectLapShown = 0;
    race.SlalomStreak = 0;
    race.LastSlalomGate = -1;
    std::fill(std::begin(race.PhotoFlags), std::end(race.PhotoFlags), uint8_t(0));
    race.PhotoIndex = 0;
    race.PhotoTimer = 0.0f;
    race.ZombieHitCooldown = 0.0f;
    race.BloodEffects = 0;
    race.EliminatedCars = 0;
    race.Respawned = 1;
    race.CameraSplineParam = -1.0f;
    race.Paused = race.BriefingShown = 0;
    // The banner's 5 s count from the start of every race that shows it.
    race.IntroBannerTimer = 0.0f;
}

// Reference best times from the race's progress record; a missing record
// gives none.
void TakeReferenceTimes(CGameControl& race, const SRaceProgress* progress, int32_t carClass, bool forReplay)
{
    if (forReplay)
        return;
    race.ClassBestTime = progress && carClass >= 0 ? progress->bestTimes[carClass] : 0.0f;
    race.RaceBestTime = progress ? progress->bestTime : 0.0f;
}

void TakeSectorTargets(CGameControl& race, const SRaceSession& session, const SRaceProgress* progress,
                       int32_t carClass, bool forReplay)
{
    const int32_t type = session.RaceType;
    const SEventInfo* event = SessionEvent(session);
    for (int32_t s = 0; s < RACE_SECTOR_MAX; ++s)
    {
        float target = 0.0f;
        if (type & RACE_TIMETRIAL)
        {
            if (event)
                target = event->SectionTimes[s];
            else if (progress && carClass >= 0)
                target = progress->sectionTimes[carClass][s];
        }
        else if (progress)
        {
            target = progress->bestLapSections[s];
        }
        race.TargetSectorTimes[s] = target;
        if ((type & RACE_TIMETRIAL) && event)
            race.BestSectorTimes[s] = target;
        else if (!forReplay)
            race.BestSectorTimes[s] = target;
        race.SectorTimes[s] = 0.0f;
    }
}

float RemainingTimeAtStart(const CGameControl& race, const SRaceSession& session, bool forReplay)
{
    const int32_t type = session.RaceType;
    const SEventInfo* event = SessionEvent(session);
    if (type & TIMED_TYPES)
    {
        if (event)
            return event->TargetTime;
        float remaining = forReplay ? race.RemainingTime : race.RaceBestTime;
        if ((type & RACE_TIMETRIAL) && session.SingleRace)
            remaining = race.ClassBestTime;
        if (type & RACE_CHECKPOINT)
            remaining = CHECKPOINT_REMAINING;
        return remaining;
    }
    if (type & RACE_SLALOM)
        return event ? event->TargetTime : SLALOM_REMAINING;
    return race.RemainingTime;
}

void SetStartByRaceType(CGameControl& race, const SRaceSession& session, bool forReplay)
{
    const SRaceInfo* record = session.CurrentRace;
    if (!record)
    {
        race.RemainingTime = NO_RECORD_REMAINING;
        return;
    }
    const int32_t type = session.RaceType;
    const int32_t carClass = PlayerCarClass(race, session);
    const SRaceProgress* progress = nullptr;
    if (race.GameData)
        progress = race.GameData->Profile.raceProgress.FindAs<SRaceProgress>(record->Id);
    TakeReferenceTimes(race, progress, carClass, forReplay);

    // The entity serves race after race: a rolling start is this race's own.
    race.RollingStart = 0;
    if (type & RECORD_TYPES)
    {
        race.RollingStart = 1;
        TakeSectorTargets(race, session, progress, carClass, forReplay);
    }
    else if (type & FORCED_ROLLING_TYPES)
    {
        race.RollingStart = !session.Online && (record->Flags & RACE_FLAG_FORCE_ROLLING_START) ? 1 : 0;
    }
    race.RemainingTime = RemainingTimeAtStart(race, session, forReplay);
}

// The sample of the racing line nearest to the point, at a whole metre.
const SRacingLineSample* NearestLineSample(const CLevel& level, const SVec3& point)
{
    const int32_t count = int32_t(level.RacingLineLength);
    const float t =
        FindNearestSplineParam(point, level.RacingLine->Spline, -1.0f, nullptr, level.ClosedLoop != 0);
    const float distance = GetSplineDistanceAtParam(level.RacingLine->Spline, t);
    const int32_t i = std::isfinite(distance) ? std::clamp(int32_t(distance), 0, count - 1) : 0;
    return &level.RacingLineSamples[i];
}

// The horizontal direction across the road at the gate, towards the right
// edge: ROAD_CENTER's where the level has it, else the sample's side.
void AcrossRoad(const CLevel& level, const SVec3& point, const SRacingLineSample& sample, float direction[2])
{
    direction[0] = sample.Side[0];
    direction[1] = sample.Side[2];
    const SLevelSpline* centre = level.RoadCenter;
    if (!centre || !centre->Spline.Points || GetSplineSegmentCount(centre->Spline) == 0)
        return;
    float t = FindNearestSplineParam(point, centre->Spline, -1.0f, nullptr, level.ClosedLoop != 0);
    SVec3 tangent{};
    if (!GetUsableSplineTangent(centre->Spline, t, tangent))
        return;
    const float length = std::hypot(tangent.x, tangent.z);
    if (!(length > 0.0f))
        return;
    direction[0] = tangent.z / length;
    direction[1] = -tangent.x / length;
}

void SpawnCone(CGameControl& race, float x, float z, uint32_t gate, int32_t j)
{
    auto* cone = new STrackObject{};
    cone->TypeId = race.ConeObjectType;
    cone->X = x;
    cone->Z = z;
    auto* proxy = new CLevel::SGenericProxy;
    proxy->SlalomGate = 1;
    proxy->DownTimer = -1.0f;
    proxy->GateIndex = gate;
    SpawnTrackObject(cone, race.Level, true, true, proxy);
    // A type without a body of its own takes no proxy.
    if (cone->Proxy != proxy)
        delete proxy;
    if (VELMOR::SModel* model = cone->Model)
    {
        VELMOR::CWorld* world = VELMOR::FindRootWorld();
        // Each cone of a gate gets a material of its own, so that a hit one flashes alone.
        VELMOR::ChangeNodeMaterials(world, model, 1, KEEP, KEEP, KEEP, KEEP, ALL_PARTS, true);
        VELMOR::SetNodeMaterialSlot(world, model, j, false, KEEP, KEEP);
    }
}

} // namespace

void CGameControl::PlaceSlalomCones()
{
    const SLevelSpline* gates = Level.SlalomSpline;
    if (!gates || !gates->Spline.Points || !Level.RacingLine || !Level.RacingLineSamples ||
        int32_t(Level.RacingLineLength) <= 0)
        return;
    const float width = ConeSpacing;
    if (!(width > 0.0f) || !std::isfinite(width))
        return;
    if (!Level.TrackObjectTypes.Find(ConeObjectType))
    {
        std::fprintf(stderr, "slalom: the track defines no object type %08X for the cones; no cones\n",
                     ConeObjectType);
        return;
    }

    const uint32_t stride = GetSplineStride(gates->Spline);
    const uint32_t count = GetSplinePointCount(gates->Spline);
    if (stride < 3)
        return;
    bool right = !SlalomFirstGateLeft;
    for (uint32_t k = 0; k < count; ++k, right = !right)
    {
        const float* p = gates->Spline.Points + size_t(k) * stride;
        const SVec3 point{p[0], p[1], p[2]};
        const SRacingLineSample& sample = *NearestLineSample(Level, point);
        const float lateral =
            sample.Side[0] * (point.x - sample.Position[0]) + sample.Side[2] * (point.z - sample.Position[2]);
        const float a = lateral - sample.LeftWall;
        const float w = right ? (sample.RightWall - sample.LeftWall) - a : a;
        const float cones = std::floor(w / width + 0.5f);
        if (!(cones >= 1.0f))
            continue;
        const int32_t n = int32_t(std::min(cones, float(SLALOM_CONES_PER_GATE_MAX)));
        const float spacing = w / float(n);
        float across[2];
        AcrossRoad(Level, point, sample, across);
        const float sign = right ? 1.0f : -1.0f;
        float x = point.x, z = point.z;
        for (int32_t j = 0; j < n; ++j)
        {
            SpawnCone(*this, x, z, k, j);
            x += sign * spacing * across[0];
            z += sign * spacing * across[1];
        }
    }
}

void CGameControl::ResetRace(bool forReplay, bool restart)
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    if (render)
        render->SetPostProcessEnabled(true);
    GameData = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    SRaceSession* session = GameData ? &GameData->Session : nullptr;
    CSoundManagerPC* sounds = GetSoundManager();

    if (restart || forReplay)
        sounds->StopMusic(0);
    StepParity = 1;
    if (Level.RacingLineLength > 0.0f)
        ResetOrdersToGrid(Level);
    // Every random decision of the race from here on repeats in its replays
    // and on every peer. The first reset runs on the loader thread: the main
    // thread draws nothing from BRand while the race is busy, so the seed holds.
    BRand::Seed(GameData ? GameData->RaceSeed : BRand::START_SEED);
    StopHelicopterSounds();
    // The input manager, the menus and the kernel's pause belong to the main
    // thread, whose loop runs on while the first reset runs on the loader:
    // there, what the reset asks of them waits for the race's first step.
    uint8_t inputWork = 0;
    if (!forReplay)
    {
        inputWork |= RESET_INPUT_DRIVING;
        ClearRaceCounters(*this, session);
    }

    CameraResetRequest = 1;
    ResetLevelForRestart(Level);
    if (VELMOR::CWorld* world = root ? root->World : nullptr)
    {
        VELMOR::ResetParticleEmitters(VELMOR::GetParticleManager(world));
        VELMOR::ClearSkidMarks(VELMOR::GetSkidMarks(world));
    }
    CreatePhysicsWorld();
    BuildLevelCollision(Level);
    for (int32_t i = 0; Vehicles && i < CarCount; ++i)
    {
        Vehicles[i].Reset(false);
        Vehicles[i].RaceTime = 0.0f;
    }
    if (session && session->RaceType == RACE_SLALOM)
        PlaceSlalomCones();

    if (ReplayBuffer)
        ReplayBuffer->Rewind(!forReplay);
    ReplayPlayback = forReplay ? 1 : 0;
    ClearDisplayAndTimers(*this);
    if (session)
        SetStartByRaceType(*this, *session, forReplay);
    else
        RemainingTime = NO_RECORD_REMAINING;

    for (int32_t i = 0; Vehicles && i < CarCount; ++i)
        Vehicles[i].Simulate(Level.RacingLine, true);
    if (root)
        root->Pause = Paused;
    GetKernel()->GamePaused = Paused != 0;

    RaceRunning = 0;
    Countdown = COUNTDOWN_START;
    CameraSplineParam = -1.0f;
    PlayerPosition = 0;
    BonusWindowTimer = 0.0f;
    BonusOvertakes = 0;
    ViewedCar = PlayerIndex;
    for (VELMOR::SModel* sign : BendSigns)
        if (sign)
            sign->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    for (SBendIndicatorSlot& slot : BendIndicatorSlots)
        slot = SBendIndicatorSlot{};
    if (Level.RacingLineLength > 0.0f)
        UpdateStandings();

    if (forReplay && IntroBannerForReplay)
    {
        // The intro is skipped at full speed, through the very steps the
        // live race ran behind it.
        ReplayRequested = 0;
        ReplayPlayback = 1;
        IntroBannerShown = 1;
        for (int32_t step = 0; IntroBannerShown && step < BANNER_FAST_FORWARD_STEPS; ++step)
            Update();
    }
    if (restart)
        IntroBannerForReplay = 0;

    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    if ((raceType & RACE_LICENSE) && !restart && !forReplay)
    {
        Paused = BriefingShown = 1;
        inputWork |= RESET_INPUT_BRIEFING;
    }
    if (raceType & RACE_CREDITS)
        inputWork |= RESET_INPUT_CAPTURE;
    if (OnLoaderThread())
        PendingResetInput |= inputWork;
    else
        ApplyResetInput(inputWork);
    if (sounds->Ready)
        sounds->MasterVolume = 1.0f;
}

void CGameControl::ApplyResetInput(uint8_t work)
{
    CInputManager& input = Input ? *Input : *GetInputManager();
    if ((work & RESET_INPUT_DRIVING) && GameData)
    {
        BindDrivingActions(input, GameData->Profile.block.bindings);
        // The game data binds a context only when it is not the one it
        // knows bound: keep it told.
        GameData->InputContext = INPUT_CONTEXT_DRIVING;
    }
    if (work & RESET_INPUT_BRIEFING)
    {
        BindMenuActions(input);
        if (GameData)
            GameData->InputContext = INPUT_CONTEXT_MENU;
        if (Menus)
            Menus->PushPausePage();
        if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
            root->Pause = 1;
        GetKernel()->GamePaused = true;
    }
    if (work & RESET_INPUT_CAPTURE)
        input.ArmCapture();
}

void CGameControl::StopHelicopterSounds()
{
    for (int32_t i = 0; i < 2; ++i)
    {
        if (HelicopterChannels[i])
            HelicopterChannels[i]->Stop();
        HelicopterChannels[i] = nullptr;
        HelicopterSounds[i] = nullptr;
    }
}
