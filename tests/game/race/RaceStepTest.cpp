// The race step on hand-built races: the kernel owns the game data and the
// race; the cars are the driving tests' hand-built cars in the race's own
// world; the race hears its sounds and frames its car through a test
// subclass.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeSprite.h"
#include "engine/world/CameraManager.h"
#include "engine/world/SkidMarks.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/race/RaceMenus.h"
#include "game/race/RaceNetwork.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleNetState.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/System.h"
#include "support/AllocationCounter.h"
#include "support/DrivingHarness.h"
#include "support/KernelRace.h"
#include "support/RecordingRaceNetwork.h"

namespace
{

// SetUp gives the kernel this same step, so that one Update moves the race on by 1/120 s.
constexpr float STEP = 1.0f / 120.0f;
// SetUp hands this bank number to the race, and HeardRace counts only sounds played from it.
constexpr int32_t EFFECTS = 3;

int32_t Steps(float seconds)
{
    // Rounding matters because the quotient may fall just under a whole number: 3.7 s must be 444
    // steps, not 443.
    return int32_t(std::lround(seconds / STEP));
}

// The race with its sounds written down and its main view given by the test.
class HeardRace : public CGameControl
{
public:
    // Nothing is played; the call is only noted. The range check keeps an unexpected sound number
    // from writing outside Counts.
    SSoundRecord* PlayRaceSound(int32_t bank, int32_t subSound, bool) override
    {
        if (bank == EffectsBank && subSound >= 0 && subSound < SOUNDS)
        {
            ++Counts[subSound];
            // The growing list would allocate, so the allocation test turns it off and relies on
            // the counts.
            if (KeepOrder)
                Effects.push_back(subSound);
        }
        return nullptr;
    }
    // The screen position is written even when the answer is false, so a test sets InView and the
    // position independently.
    bool IsCarInMainView(const CVehicle&, float& x, float& y) override
    {
        x = ScreenX;
        y = ScreenY;
        return InView;
    }
    // A fixed multiplier makes the rewards whole numbers that can be worked out by hand.
    float GetXpMultiplier() const override { return Multiplier; }
    int32_t CountEffect(int32_t sound) const { return Counts[sound]; }

    static constexpr int32_t SOUNDS = 64;
    std::vector<int32_t> Effects; // in order, while KeepOrder is set
    bool KeepOrder = true;
    int32_t Counts[SOUNDS] = {};
    bool InView = true;
    float ScreenX = 640.0f, ScreenY = 360.0f;
    float Multiplier = 6.0f;
};

// Stands in for the menus: pause pages and requests to leave are counted, and the other calls do
// nothing.
class CountingMenus : public IRaceMenus
{
public:
    bool CreateRaceMenu() override { return true; }
    void WaitForRaceMenuLoader() override {}
    void PushPausePage() override { ++PausePages; }
    void PushEndOfRacePage() override {}
    void ClosePausePage() override {}
    void RequestLeaveRace() override { ++LeaveRequests; }
    void StartSplatAnimation() override {}
    int PausePages = 0;
    int LeaveRequests = 0;
};

class RaceStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        // Must match STEP, or the step numbers the tests work out would stand for other times.
        GetKernel()->FixedStep = STEP;
        // Fills Data and Race with objects the kernel owns. If that fails, SetUp returns here,
        // before the null pointers are used.
        ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(Data, Race));
        Race->SetInput(&Input);
        Race->GameData = Data;
        Race->EffectsBank = EFFECTS;
        SetDefaultProfileBlock(Data->Profile.block, 0);
        Data->Session.RaceType = RACE_STANDARD;
        Data->Session.Online = false;
        Data->Session.MoneyWon = 0;
    }
    void TearDown() override
    {
        // This ends the kernel's hold on the game data and the race. Tests with several cases call
        // TearDown and SetUp themselves, after which Data and Race point to new objects and no
        // older pointer may be used.
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // The cars as the loader and the reset leave them: car 0 the player's,
    // the others computers, all at rest in the race's world.
    void MakeRace(int32_t cars)
    {
        // The world comes first because the cars' bodies are created in it.
        Race->CreatePhysicsWorld();
        Race->CarCount = cars;
        Race->Vehicles = new CVehicle[size_t(cars)];
        Race->ControlSamples = new SControlSample[size_t(cars)];
        Race->ReplayBuffer = new CReplayBuffer;
        Race->ReplayBuffer->Rewind(true);
        for (int32_t i = 0; i < cars; ++i)
        {
            CVehicle& car = Race->Vehicles[i];
            zvtest::BuildSteppedTestCar(car, Race->PhysicsWorld, &Marks, i);
            // Ten metres between neighbours keeps the cars from touching at the start, where a
            // contact would disturb the rules under test.
            car.Body->SetTransform(b2Vec2(float(i) * 10.0f, 0.0f), 0.0f);
            car.Race = Race;
            car.GameData = Data;
            // Each car reads its own sample, so input meant for the player can't drive another
            // car.
            car.Controls = &Race->ControlSamples[i];
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
            car.LastCheckpoint = -1;
        }
        Race->PlayerIndex = 0;
        // The start tests count from this value: the whole seconds 3, 2 and 1 are reached after
        // 0.7, 1.7 and 2.7 s.
        Race->Countdown = 3.7f;
        Race->Loaded = 1;
        Race->Busy = 0;
        // A negative time means that the player hasn't led yet.
        Race->LastLeadTime = -1.0f;
    }
    // A race already past its start.
    void MakeRunningRace(int32_t cars, int32_t raceType)
    {
        Data->Session.RaceType = raceType;
        MakeRace(cars);
        // Skips the countdown, so the race rules apply from the first Update.
        Race->RaceRunning = 1;
    }
    // A named spline of the level through (x, z) points every `spacing`
    // metres; the level frees it with its other splines.
    SLevelSpline* AddSpline(const char* name, float from, float to, float spacing)
    {
        std::vector<std::pair<float, float>> points;
        // The small margin keeps the last point although x is a running sum: 0 to 400 by 10 has to
        // give 41 points.
        for (float x = from; x <= to + 0.01f; x += spacing)
            points.push_back({x, 0.0f});
        SLevelSpline* spline = zvtest::MakeStraightPiecesSpline(points, false);
        Race->Level.NamedSplines.Insert(HashName(name), spline);
        return spline;
    }
    // SLALOM_SPLINE: one point per gate, along x every 20 m from 20 m.
    void AddSlalomGates(uint32_t count)
    {
        auto* gates = new SLevelSpline{};
        gates->Spline.Shape = MakeSplineShape(4, SPLINE_STEP_POLYLINE, count);
        // Four floats per point, zeroed, of which only the first, x, is filled in below.
        gates->Spline.Points = new float[count * 4]{};
        gates->Records = new SSplinePointRecord[count]{};
        // Gate 0 is at 20 m, gate 1 at 40 m and gate 6 at 140 m.
        for (uint32_t k = 0; k < count; ++k)
            gates->Spline.Points[k * 4] = 20.0f * float(k + 1);
        Race->Level.NamedSplines.Insert(HashName("SLALOM_SPLINE"), gates);
        // The named table and this field point to one and the same spline.
        Race->Level.SlalomSpline = gates;
    }
    // The level's racing line along x from 0 to 400 m in pieces of 10 m:
    // the parameter is a tenth of x.
    void AddRacingLine()
    {
        // The rules that need a place on the track depend on this line, so the tests that use them
        // add it before their first step. ASSERT_EQ leaves only this helper on a failure, not the
        // test that called it.
        ASSERT_EQ(BuildRacingLine(Race->Level, AddSpline("RACING_LINE", 0.0f, 400.0f, 10.0f)),
                  ERacingLineBuild::Built);
    }
    void Run(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
            Race->Update();
    }
    void Press(const char* action, OIS::KeyCode key)
    {
        // Binding and pressing go together, so a test needs no key set-up. The press counts as new
        // until ClearStepFlags, which a test calls before a further step that mustn't see it
        // again.
        Input.BindAction(INPUT_DEVICE_KEYBOARD, HashName(action), INPUT_KIND_BUTTON, key);
        Input.keyPressed(OIS::KeyEvent(nullptr, key, 0));
    }
    void GiveAchievement(int32_t number)
    {
        auto* state = new SAchievementState;
        state->number = number;
        // Unlocked answers false for a missing record, so a test that expects an unlock has to add
        // the record first.
        Data->Profile.achievements.Insert(uint32_t(number), state);
    }
    bool Unlocked(int32_t number) const
    {
        const auto* state = Data->Profile.achievements.FindAs<SAchievementState>(uint32_t(number));
        return state && state->unlocked;
    }
    CVehicle& Player() { return Race->Vehicles[0]; }

    // Members, so that the kernel's last Exit still finds them.
    zvtest::RecordingRaceNetwork Net;
    CountingMenus Menus;
    CInputManager Input;
    VELMOR::CSkidMarks Marks;
    CGameData* Data = nullptr;
    HeardRace* Race = nullptr;
};

TEST_F(RaceStep, TheCountdownBeepsAtThreeTwoAndOneThenGivesTheStartSignal)
{
    MakeRace(2);
    std::vector<int32_t> beepSteps;
    int32_t startStep = -1;
    // Ends at the start signal, or after 4 s if none comes, so that a broken countdown fails
    // instead of hanging.
    for (int32_t step = 0; step < Steps(4.0f) && startStep < 0; ++step)
    {
        // Only the sounds added after this index belong to the current step, which is how each one
        // gets its step number.
        const size_t before = Race->Effects.size();
        Race->Update();
        for (size_t k = before; k < Race->Effects.size(); ++k)
        {
            if (Race->Effects[k] == 29)
                beepSteps.push_back(step);
            if (Race->Effects[k] == 19)
                startStep = step;
        }
        // The race time must not move while the countdown runs.
        if (!Race->RaceRunning)
            EXPECT_FLOAT_EQ(Race->ElapsedRaceTime, 0.0f);
    }
    // 3.7 s: the beeps at 0.7, 1.7 and 2.7 s, the start at 3.7 s.
    ASSERT_EQ(beepSteps.size(), 3u);
    // 0.7 s is step 84. One step of tolerance covers the rounding of a countdown taken down in
    // small float steps.
    EXPECT_NEAR(beepSteps[0], Steps(0.7f), 1);
    EXPECT_NEAR(beepSteps[1], Steps(1.7f), 1);
    EXPECT_NEAR(beepSteps[2], Steps(2.7f), 1);
    EXPECT_NEAR(startStep, Steps(3.7f), 1);
    EXPECT_TRUE(Race->RaceRunning);
    // The countdown ends at exactly zero, not a fraction below it.
    EXPECT_FLOAT_EQ(Race->Countdown, 0.0f);
    EXPECT_EQ(Race->Effects.back(), 19);
}

TEST_F(RaceStep, AnOfflineRollingStartBeginsAtTheLineWithoutACountdown)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    MakeRace(1);
    Race->RollingStart = 1;
    // Five seconds is longer than the whole countdown, so a countdown that ran by mistake would
    // have started the race.
    Run(Steps(5.0f));
    EXPECT_FALSE(Race->RaceRunning);
    EXPECT_FLOAT_EQ(Race->Countdown, 3.7f);
    EXPECT_TRUE(Race->Effects.empty());

    Player().LastCheckpoint = 0; // the car crossed the line
    Race->Update();
    EXPECT_TRUE(Race->RaceRunning);
    EXPECT_EQ(Race->Effects, std::vector<int32_t>{19});
    Run(Steps(1.0f));
    // The step that starts the race counts too, so one second of further steps makes 121 in all.
    EXPECT_NEAR(Race->ElapsedRaceTime, 1.0f + STEP, 1e-3f);
    // The time trial's clock runs for the sector the car is in.
    EXPECT_NEAR(Race->SectorTimes[0], 1.0f + STEP, 1e-3f);
    // A checkpoint index from the track's table of 32 past the 16 sectors
    // times nothing.
    Player().LastCheckpoint = 20;
    // A copy of all sectors is compared after ten more steps, because a write for index 20 might
    // land in any of them.
    float before[RACE_SECTOR_MAX];
    std::copy(std::begin(Race->SectorTimes), std::end(Race->SectorTimes), before);
    Run(10);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(Race->SectorTimes)));
}

TEST_F(RaceStep, OnlineTheCountdownWaitsForEveryPeerAndPauseKeepsTheRaceRunning)
{
    Race->SetRaceNetwork(&Net);
    Race->SetRaceMenus(&Menus);
    Data->Session.Online = true;
    MakeRace(2);
    Race->Vehicles[1].DriverKind = DRIVER_REMOTE;
    // With a peer not ready the countdown must hold at its full value, while the network is still
    // served: one ready call, one forced room state and one update per step.
    Net.AllReady = false;
    Run(100);
    EXPECT_FLOAT_EQ(Race->Countdown, 3.7f);
    EXPECT_EQ(Net.ReadyCalls, 100);
    EXPECT_EQ(Net.RoomForced, 100);
    EXPECT_EQ(Net.Updates, 100);

    Net.AllReady = true;
    // Two steps more than 3.7 s, so rounding in the countdown can't leave the race unstarted.
    Run(Steps(3.7f) + 2);
    ASSERT_TRUE(Race->RaceRunning);
    const float clock = Race->RaceClock;
    Press("Pause", OIS::KC_P);
    Race->Update();
    // Without this the second Update would take the same press as a new one and might open another
    // page.
    Input.ClearStepFlags();
    Race->Update();
    EXPECT_EQ(Menus.PausePages, 1);
    EXPECT_FALSE(Race->Paused);
    EXPECT_FALSE(GetKernel()->GamePaused);
    // Both steps after the press moved the clock, so the page didn't hold up the race.
    EXPECT_NEAR(Race->RaceClock, clock + 2.0f * STEP, 1e-5f);
    EXPECT_EQ(Race->CountEffect(15), 1);
}

TEST_F(RaceStep, OfflinePauseStopsTheRaceBehindThePausePage)
{
    Race->SetRaceMenus(&Menus);
    MakeRunningRace(1, RACE_STANDARD);
    Race->Update();
    Press("Escape", OIS::KC_ESCAPE);
    Race->Update();
    Input.ClearStepFlags();
    // Read after the step that took the key, so the ten steps that follow must leave it as it is.
    const float clock = Race->RaceClock;
    const int32_t counter = Race->StepCounter;
    Run(10);
    EXPECT_EQ(Menus.PausePages, 1);
    EXPECT_TRUE(Race->Paused);
    EXPECT_TRUE(GetKernel()->GamePaused);
    EXPECT_FLOAT_EQ(Race->RaceClock, clock);
    EXPECT_EQ(Race->StepCounter, counter);
    // The pause flag belongs to the kernel, not to the race, so the test clears it itself.
    GetKernel()->GamePaused = false;
}

TEST_F(RaceStep, TheRemainingTimeLosesOnlyBelowHalfASecondOver)
{
    struct SCase
    {
        int32_t RaceType;
        float Seconds;
        bool Lost;
    };
    const SCase cases[] = {
        {RACE_CHECKPOINT, 0.4f, false},
        {RACE_CHECKPOINT, 0.6f, true},
        {RACE_SLALOM, 0.4f, false},
        {RACE_SLALOM, 0.6f, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.RaceType);
        SCOPED_TRACE(c.Seconds);
        // Each case needs a fresh race, since a lost or finished one would carry its flags into
        // the next.
        TearDown();
        SetUp();
        MakeRunningRace(1, c.RaceType);
        // Starting from zero makes the seconds run equal to the time over.
        Race->RemainingTime = Race->LowestRemainingTime = 0.0f;
        Run(Steps(c.Seconds));
        EXPECT_EQ(Race->PlayerLost != 0, c.Lost);
        // The loss finishes the player's car, which stops the clock there.
        EXPECT_EQ(Race->PlayerFinished != 0, c.Lost);
        // A lost race stops one step past half a second, at about -0.508 s, though 0.6 s were run.
        // Otherwise the clock reads -0.4 s.
        const float end = c.Lost ? -0.5f - STEP : -c.Seconds;
        EXPECT_NEAR(Race->RemainingTime, end, STEP);
        EXPECT_NEAR(Race->LowestRemainingTime, end, STEP);
    }
}

TEST_F(RaceStep, TheLastSevenSecondsTickOncePerWholeSecond)
{
    MakeRunningRace(1, RACE_CHECKPOINT);
    Race->RemainingTime = 7.5f;
    Run(Steps(3.0f)); // 7.5 -> 4.5: past 7, 6 and 5
    EXPECT_EQ(Race->CountEffect(26), 3);
}

TEST_F(RaceStep, SlalomGatesStreakPayEveryFifthAndAGateInPenaltyOnlyCounts)
{
    MakeRunningRace(1, RACE_SLALOM);
    // Gates every 20 m.
    AddRacingLine();
    AddSlalomGates(7);
    // No gate passed yet; the first to come is gate 0.
    Race->SlalomGate = Race->LastSlalomGate = -1;
    auto passGate = [&](int32_t gate)
    {
        // Just past the gate, at rest; the car step finds its parameter.
        Player().Body->SetTransform(b2Vec2(20.0f * float(gate + 1) + 1.0f, 0.0f), 0.0f);
        Player().Body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        // The car was moved by hand, so its old place on the line no longer holds and must be
        // looked for again.
        Player().LineParameter = -1.0f;
        Race->Update(); // the car step places the car on the line
        Race->Update(); // the rule sees it past the gate
    };

    // One second outlasts the two steps of passGate, so gate 0 falls wholly within the penalty. It
    // is counted with sound 31, but sound 36 and the streak are withheld.
    Race->ConeHitCooldown = 1.0f; // a cone was hit: the penalty runs
    passGate(0);
    EXPECT_EQ(Race->SlalomGate, 0);
    EXPECT_EQ(Race->CountEffect(31), 1);
    EXPECT_EQ(Race->CountEffect(36), 0);
    EXPECT_EQ(Race->SlalomStreak, 0);
    EXPECT_FLOAT_EQ(Race->SlalomGateMarker, 1.0f);

    Race->ConeHitCooldown = 0.0f;
    // Gates 1 to 4 make a streak of four, one short of the reward, so no money has been paid yet.
    for (int32_t gate = 1; gate <= 4; ++gate)
        passGate(gate);
    EXPECT_EQ(Race->SlalomGate, 4);
    EXPECT_EQ(Race->SlalomStreak, 4);
    EXPECT_EQ(Data->Session.MoneyWon, 0);
    passGate(5);
    EXPECT_EQ(Race->SlalomStreak, 5);
    EXPECT_EQ(Race->BestStreak, 5);
    EXPECT_EQ(Race->SlalomStreakReward, 5);
    EXPECT_EQ(Data->Session.Statistics.BestSlalomStreak, 5);
    EXPECT_EQ(Data->Session.MoneyWon, 180); // trunc(6 x 30)
    EXPECT_TRUE(Race->SlalomPopup.Active);
    EXPECT_EQ(Race->SlalomPopup.Money, 180);
    // One for each of gates 1 to 5; gate 0 in the penalty had none.
    EXPECT_EQ(Race->CountEffect(36), 5);
    EXPECT_EQ(Race->CountEffect(4), 1);

    // The last gate passed, nothing more to pass.
    passGate(6);
    // The track has gates 0 to 6, so this puts the car beyond the last. The rule must not look for
    // an eighth gate, and the index stays at 6.
    passGate(7);
    EXPECT_EQ(Race->SlalomGate, 6);
}

TEST_F(RaceStep, AHelicopterRaceIsLostAfterTwoSecondsOutOfViewInOneGo)
{
    MakeRunningRace(2, RACE_HELICOPTER);
    Race->InView = false;
    Run(Steps(1.5f));
    Race->InView = true;
    // A single step in view clears the time of this absence, but not the total that OutOfFrameTime
    // keeps.
    Race->Update();
    EXPECT_FLOAT_EQ(Race->HelicopterFrameTime, 0.0f);
    Race->InView = false;
    Run(Steps(1.5f));
    EXPECT_FALSE(Race->PlayerLost); // 3 s in all, never 2 s at once
    EXPECT_NEAR(Race->OutOfFrameTime, 3.0f, 1e-3f);
    // 1.5 s and 0.5 s make the two seconds in one go; the extra step covers rounding.
    Run(Steps(0.5f) + 1);
    EXPECT_TRUE(Race->PlayerLost);
    EXPECT_TRUE(Race->Vehicles[0].Retired);
    // A car out of view gets an offset of 1, whatever screen position the view returned.
    EXPECT_FLOAT_EQ(Race->HelicopterFrameOffset, 1.0f);
}

TEST_F(RaceStep, TheHelicopterFrameCountsTheEdgeAndTheCentre)
{
    MakeRunningRace(1, RACE_HELICOPTER);
    // 1152 is 512 right of the centre at 640, and 512 / 640 is 0.8.
    Race->ScreenX = 640.0f + 0.8f * 640.0f; // 0.8 off the centre: at the edge
    Race->Update();
    EXPECT_NEAR(Race->HelicopterFrameOffset, 0.8f, 1e-5f);
    EXPECT_TRUE(Race->OutOfFrame);
    EXPECT_NEAR(Race->OutOfFrameTime, STEP, 1e-6f);
    Race->ScreenX = 660.0f;
    Race->ScreenY = 380.0f; // 0.056 off: near the centre
    Run(10);
    EXPECT_NEAR(Data->Session.Statistics.GreenTime, 10.0f * STEP, 1e-5f);
    // Still the single step from the edge: the ten steps near the centre added nothing to it.
    EXPECT_NEAR(Race->OutOfFrameTime, STEP, 1e-6f);
}

TEST_F(RaceStep, AReplayOfAHelicopterRaceNeitherCountsNorLosesTheFrame)
{
    MakeRunningRace(1, RACE_HELICOPTER);
    Race->ReplayPlayback = 1;
    Race->InView = false;
    // Longer than the two seconds that would lose a race being driven.
    Run(Steps(3.0f));
    EXPECT_FALSE(Race->PlayerLost);
    EXPECT_FALSE(Race->Vehicles[0].Retired);
    EXPECT_FLOAT_EQ(Race->OutOfFrameTime, 0.0f);
    EXPECT_FLOAT_EQ(Race->HelicopterFrameTime, 0.0f);
}

TEST_F(RaceStep, ALicenceStopInTheTargetZoneFinishesTheRace)
{
    struct SCase
    {
        int32_t Targets, Boundaries;
        float Speed; // m/s
        bool Finishes;
    };
    // The first case meets all conditions. Each of the others breaks one: a boundary is touched,
    // no target is touched, or the car still moves at 1 m/s.
    const SCase cases[] = {{1, 0, 0.0f, true}, {1, 1, 0.0f, false}, {0, 0, 0.0f, false}, {1, 0, 1.0f, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Targets * 100 + c.Boundaries * 10 + int32_t(c.Speed));
        TearDown();
        SetUp();
        // The session holds only plain pointers to this record and to the event below, both of
        // which end with the loop pass.
        auto info = std::make_unique<SEventInfo>();
        info->ObjectiveTypes[0] = OBJ_STOPINTARGETZONE;
        SEventProgress event;
        event.event = info.get();
        Data->Session.CurrentEvent = &event;
        MakeRunningRace(1, RACE_LICENSE);
        // The race starts as lost, so the case that finishes must also take the loss back.
        Race->PlayerLost = 1;
        Player().LicenseAreaContacts[0] = c.Targets;
        Player().LicenseAreaContacts[1] = c.Boundaries;
        // The rule reads the speed of the car's last step.
        Player().Body->SetLinearVelocity(b2Vec2(c.Speed, 0.0f));
        // The car's speed is in km/h, hence the factor 3.6 on m/s.
        Player().Speed = c.Speed * 3.6f;
        Race->Update();
        EXPECT_EQ(Race->PlayerFinished != 0, c.Finishes);
        EXPECT_EQ(Race->PlayerLost != 0, !c.Finishes);
        // Cleared before the event goes out of scope, so neither the next TearDown nor a later
        // case finds a dangling pointer.
        Data->Session.CurrentEvent = nullptr;
    }
}

TEST_F(RaceStep, AStuckCarHeldOnRespawnIsPutBackOnTheLineAfterTheFade)
{
    MakeRunningRace(1, RACE_STANDARD);
    AddRacingLine();
    // Facing back along the line at rest: stuck.
    Player().Body->SetTransform(b2Vec2(100.0f, 3.0f), 3.14159265f);
    // The replay's samples hold respawn all along.
    SControlSample held{};
    held.Respawn = 1;
    // Four seconds of samples outlast the 3.5 s loop below, so the hold can't end for lack of
    // input.
    for (int32_t i = 0; i < Steps(4.0f); ++i)
    {
        held.Time = float(i) * STEP;
        Race->ReplayBuffer->Append(held);
    }
    Race->ReplayBuffer->Rewind(false);
    Race->ReplayPlayback = 1;

    // The steps at which the respawn was first pending and then carried out; -1 means not yet
    // seen. The difference between them is the length of the fade.
    int32_t pendingStep = -1, respawnStep = -1;
    for (int32_t step = 0; step < Steps(3.5f) && respawnStep < 0; ++step)
    {
        Race->Update();
        if (pendingStep < 0 && Race->RespawnPending)
            pendingStep = step;
        if (pendingStep >= 0 && !Race->RespawnPending)
            respawnStep = step;
    }
    // 0.75 s to be stuck, then 1.0 s held; then a fade of 60 steps.
    ASSERT_GE(pendingStep, 0);
    // 0.75 s and 1.0 s together are 210 steps. The tolerance of 3 allows for both timers crossing
    // their limits a step late.
    EXPECT_NEAR(pendingStep, Steps(1.75f), 3);
    ASSERT_GE(respawnStep, 0);
    EXPECT_EQ(respawnStep - pendingStep, 60);
    EXPECT_TRUE(Race->Respawned);
    EXPECT_FLOAT_EQ(Race->RespawnTimers[0], 0.0f);
    EXPECT_FLOAT_EQ(Race->RespawnTimers[1], 0.0f);
    EXPECT_FLOAT_EQ(Race->CameraYaw, RACE_CAMERA_SNAP);
    // On the line where the car stood, heading along it.
    ASSERT_NE(Player().Body, nullptr);
    EXPECT_NEAR(Player().Body->GetPosition().x, 100.0f, 1.0f);
    EXPECT_NEAR(Player().Body->GetPosition().y, 0.0f, 1e-3f);
    EXPECT_NEAR(Player().Body->GetAngle(), 0.0f, 1e-3f);
}

TEST_F(RaceStep, AStuckCarNotHeldIsLeftWhereItIs)
{
    MakeRunningRace(1, RACE_STANDARD);
    AddRacingLine();
    Player().Body->SetTransform(b2Vec2(100.0f, 3.0f), 3.14159265f);
    // Well past the 1.75 s after which a held respawn would have begun, so it is the missing hold
    // that prevents it.
    Run(Steps(3.0f));
    EXPECT_FLOAT_EQ(Race->RespawnTimers[0], 1.0f); // at most 1.0
    EXPECT_FLOAT_EQ(Race->RespawnTimers[1], 0.0f);
    EXPECT_FALSE(Race->RespawnPending);
}

TEST_F(RaceStep, FallingFromTheLeadToLastOfSixteenWithinTenSeconds)
{
    struct SCase
    {
        float SecondsInBetween;
        int32_t Cars;
        bool Unlocks;
    };
    // 9 s is within the limit and 10.5 s beyond it. In the third case the time is short enough,
    // but last of eight is not last of sixteen.
    const SCase cases[] = {{9.0f, 16, true}, {10.5f, 16, false}, {2.0f, 8, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.SecondsInBetween);
        TearDown();
        SetUp();
        GiveAchievement(41);
        MakeRunningRace(c.Cars, RACE_STANDARD);
        Player().Position = 1;
        Race->Update();
        EXPECT_NEAR(Race->LastLeadTime, 0.0f, 1e-6f);
        // The clock is moved by hand, so the seconds between leading and being last need no steps.
        Race->ElapsedRaceTime += c.SecondsInBetween;
        Player().Position = c.Cars;
        Race->Update();
        EXPECT_EQ(Unlocked(41), c.Unlocks);
    }
}

TEST_F(RaceStep, ACleanRunGrowsAlongTheLapAndACollisionEndsIt)
{
    GiveAchievement(23);
    GiveAchievement(29);
    MakeRunningRace(1, RACE_STANDARD);
    AddRacingLine();
    Player().Body->SetTransform(b2Vec2(50.0f, 0.0f), 0.0f);
    Player().Body->SetLinearVelocity(b2Vec2(30.0f, 0.0f));
    // The car finds its place on the line, as the steps before a start do.
    Run(2);
    SRaceStatistics& stats = Data->Session.Statistics;
    stats = SRaceStatistics{};
    // The 0.03 km of the coming second carry the total from 99.99 past 100, while the run stays
    // far below the 5 km of the other achievement.
    Data->Profile.block.totalDistance = 99.99f;
    Run(Steps(1.0f));
    // About 30 m in the second, in km.
    EXPECT_NEAR(stats.PerfectDistance, 0.030f, 0.005f);
    EXPECT_FLOAT_EQ(stats.BestPerfectDistance, stats.PerfectDistance);
    EXPECT_NEAR(Data->Profile.block.totalDistance, 99.99f + stats.PerfectDistance, 1e-4f);
    EXPECT_TRUE(Unlocked(23)); // 100 km over the profile
    EXPECT_FALSE(Unlocked(29));

    const float best = stats.BestPerfectDistance;
    // A running contact timer marks a collision: it clears the current run and leaves the best one
    // alone.
    Player().CarContactTimer = 1.0f;
    Race->Update();
    EXPECT_FLOAT_EQ(stats.PerfectDistance, 0.0f);
    EXPECT_FLOAT_EQ(stats.BestPerfectDistance, best);

    stats.PerfectDistance = 4.999f; // a run of 5 km
    // Both timers must be at zero, or the run just set would be cleared again. Half a second at
    // about 30 m/s then adds some 0.015 km and passes 5 km.
    Player().CarContactTimer = Player().WallContactTimer = 0.0f;
    Run(Steps(0.5f));
    EXPECT_TRUE(Unlocked(29));
}

TEST_F(RaceStep, BonusWindowsPayOvertakesAndSlipstreamsAtTheirClose)
{
    struct SCase
    {
        int32_t Overtakes;
        bool Slipstream;
        int32_t Money;
        int32_t Achievement;
    };
    // Two or more overtakes pay 300 each. A single one pays 300 only with a slipstream, and the
    // slipstream adds nothing to a double overtake.
    const SCase cases[] = {
        {2, false, 600, 17}, {3, false, 900, 17},
        {1, true, 300, 18},  {2, true, 600, 17}, // a double overtake takes the window
        {1, false, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Overtakes);
        TearDown();
        SetUp();
        GiveAchievement(17);
        GiveAchievement(18);
        GiveAchievement(19);
        MakeRunningRace(1, RACE_STANDARD);
        Race->BonusWindowTimer = 0.25f;
        Race->BonusOvertakes = c.Overtakes;
        Race->Slipstreaming = c.Slipstream;
        // The window is 30 steps long. After 28 nothing may have been paid, and four more take it
        // safely past its close.
        Run(Steps(0.25f) - 2);
        EXPECT_EQ(Data->Session.MoneyWon, 0);
        Run(4);
        EXPECT_EQ(Data->Session.MoneyWon, c.Money);
        EXPECT_EQ(Race->BonusOvertakes, 0);
        EXPECT_EQ(Race->BonusPopup.Active != 0, c.Money != 0);
        if (c.Money)
        {
            EXPECT_EQ(Race->BonusPopup.Kind, c.Achievement == 17 ? BONUS_OVERTAKE : BONUS_SLIPSTREAM);
            EXPECT_EQ(Race->BonusPopup.Points, c.Money);
        }
        EXPECT_EQ(Unlocked(17), c.Achievement == 17);
        EXPECT_EQ(Unlocked(18), c.Achievement == 18);
        EXPECT_EQ(Data->Session.Statistics.DoubleOvertakes, c.Achievement == 17 ? 1 : 0);
        EXPECT_EQ(Data->Session.Statistics.SlipstreamOvertakes, c.Achievement == 18 ? 1 : 0);
        const auto* progress = Data->Profile.achievements.FindAs<SAchievementState>(19u);
        // This achievement counts slipstreams, so one that gave way to a double overtake leaves
        // its progress at zero.
        EXPECT_EQ(progress->progress, c.Achievement == 18 ? 1u : 0u);
    }
}

TEST_F(RaceStep, TheFiftiethSlipstreamUnlocksItsAchievement)
{
    GiveAchievement(18);
    GiveAchievement(19);
    // One short of the fifty needed, so a single paid slipstream completes it.
    Data->Profile.achievements.FindAs<SAchievementState>(19u)->progress = 49;
    MakeRunningRace(1, RACE_STANDARD);
    Race->BonusWindowTimer = 0.1f;
    // Exactly one overtake, since two would make the window pay as a double overtake and the
    // slipstream wouldn't count.
    Race->BonusOvertakes = 1;
    Race->Slipstreaming = 1;
    Run(Steps(0.2f));
    EXPECT_TRUE(Unlocked(19));
    EXPECT_FALSE(Race->Slipstreaming);
}

TEST_F(RaceStep, ACarnageComboPaysItsTriangleNumberWhenTheWindowCloses)
{
    MakeRunningRace(1, RACE_STANDARD);
    Race->Level.EnableDynamicCrowd = 1;
    // Four in one window pay 1 + 2 + 3 + 4 = 10.
    Race->CarnageCount = 4;
    Race->CarnageWindowTimer = 0.1f;
    Run(Steps(0.2f));
    EXPECT_EQ(Data->Session.MoneyWon, 10);
    EXPECT_EQ(Race->CarnagePoints, 10);
    EXPECT_EQ(Race->CarnageCount, 0);
    EXPECT_EQ(Race->CountEffect(11), 1);
    EXPECT_TRUE(Race->CarnagePopUp);
    // The window closed about halfway through these 24 steps and the timer still reads 4, so the
    // race step sets it but doesn't run it down.
    EXPECT_FLOAT_EQ(Race->CarnagePopUpTimer, 4.0f);
    EXPECT_FLOAT_EQ(Race->CarnageWindowTimer, 0.0f);
}

TEST_F(RaceStep, OnlineCarStatesGoOutEveryFourthStep)
{
    Race->SetRaceNetwork(&Net);
    Data->Session.Online = true;
    MakeRunningRace(3, RACE_STANDARD);
    Race->Vehicles[1].DriverKind = DRIVER_REMOTE;
    Run(9);
    // Steps 0, 4 and 8, the one local car each time.
    ASSERT_EQ(Net.Sent.size(), 3u);
    // Car 1 is remote and car 2 a computer, so neither is sent by this machine. The clock in each
    // state is the one before its step is added: 0, 4 and 8 steps.
    for (size_t k = 0; k < Net.Sent.size(); ++k)
    {
        const std::vector<uint8_t>& bytes = Net.Sent[k];
        ASSERT_EQ(bytes.size(), VEHICLE_NET_STATE_SIZE);
        SVehicleNetState state;
        ASSERT_TRUE(ReadVehicleNetState(bytes.data(), bytes.size(), &state));
        EXPECT_EQ(state.CarIndex, 0);
        EXPECT_NEAR(state.RaceClock, float(4 * k) * STEP, 1e-5f);
    }
    EXPECT_EQ(Net.Reliability, ERacePacketReliability::UnreliableSequenced);
    EXPECT_EQ(Net.Channel, 0);
}

TEST_F(RaceStep, AQuickMessageRightAfterAnOvertakeAtSpeedUnlocksItsAchievement)
{
    struct SCase
    {
        float SinceOvertake;
        float Speed;
        bool Unlocks;
    };
    const SCase cases[] = {{0.5f, 80.0f, true}, {0.8f, 80.0f, false}, {0.5f, 20.0f, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.SinceOvertake);
        SCOPED_TRACE(c.Speed);
        TearDown();
        SetUp();
        // The recorder is a member of the fixture and SetUp doesn't renew it, so the last case's
        // message has to be removed by hand.
        Net.Chat.clear();
        GiveAchievement(44);
        // The messages count from zero, so QuickMessage2 sends entry 1.
        std::snprintf(Data->Profile.block.quickChat[1], sizeof Data->Profile.block.quickChat[1], "Good race");
        Race->SetRaceNetwork(&Net);
        Data->Session.Online = true;
        MakeRunningRace(2, RACE_STANDARD);
        Race->ElapsedRaceTime = 20.0f;
        // Puts the overtake the given time before the present moment: 19.5 s is recent enough,
        // 19.2 s is not.
        Race->LastOvertakeTime = 20.0f - c.SinceOvertake;
        // The car step takes its speed from the body.
        Player().Body->SetLinearVelocity(b2Vec2(c.Speed / 3.6f, 0.0f));
        Press("QuickMessage2", OIS::KC_2);
        Race->Update();
        // The input manager outlives the case as well. The key must come up and its flags be
        // cleared, or the next press wouldn't be a new one.
        Input.keyReleased(OIS::KeyEvent(nullptr, OIS::KC_2, 0));
        Input.ClearStepFlags();
        ASSERT_EQ(Net.Chat.size(), 1u);
        EXPECT_EQ(Net.Chat[0], "Good race");
        EXPECT_EQ(Unlocked(44), c.Unlocks);
    }
}

TEST_F(RaceStep, RacingStepsAllocateNothing)
{
    // The test's own recorders would grow their lists while allocations are counted, so both keep
    // only counts here.
    Net.KeepBytes = false;
    Race->KeepOrder = false;
    Race->SetRaceNetwork(&Net);
    Data->Session.Online = true;
    MakeRunningRace(4, RACE_STANDARD);
    AddRacingLine();
    Race->Vehicles[1].DriverKind = DRIVER_REMOTE;
    // The cars stand on the racing line, 8 m apart, so they have a place on the track from the
    // first step.
    for (int32_t i = 0; i < 4; ++i)
        Race->Vehicles[i].Body->SetTransform(b2Vec2(20.0f + 8.0f * float(i), 0.0f), 0.0f);
    Race->Level.EnableDynamicCrowd = 1;
    Run(10); // first uses: the action ids, the sounds' manager
    zvtest::allocs::Start();
    for (int32_t step = 0; step < 600; ++step)
    {
        if (step % 100 == 0)
        {
            // Windows open and close, a countdown of the last seconds runs.
            Race->BonusWindowTimer = 0.1f;
            // Alternates between one overtake, which pays nothing, and two, which do: step 0 gives
            // 1, step 100 gives 2, step 200 gives 1 again.
            Race->BonusOvertakes = 1 + step % 200 / 100;
            Race->CarnageWindowTimer = 0.1f;
            Race->CarnageCount = 3;
        }
        Race->Update();
    }
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u) << counted.Bytes << " bytes";
    // The player's car alone is local: steps 0, 4 ... 608.
    EXPECT_EQ(Net.SentCount, 153);
    // Shows that windows really paid, so the zero allocations cover the rewards too.
    EXPECT_GT(Data->Session.MoneyWon, 0);
}

TEST_F(RaceStep, TheLastPeerLeftAloneLeavesTheRace)
{
    Race->SetRaceNetwork(&Net);
    Race->SetRaceMenus(&Menus);
    Data->Session.Online = true;
    MakeRunningRace(3, RACE_STANDARD);
    // One user left in the room is not enough to leave as long as another car still races.
    Net.RoomUsers = 1;
    Race->Update();
    EXPECT_EQ(Menus.LeaveRequests, 0); // the computers still race
    // The two cars drop out in different ways, one disconnected and one finished, and both must
    // count as no longer racing.
    Race->Vehicles[1].Disconnected = 1;
    Race->Vehicles[2].Finished = 1;
    Race->Update();
    EXPECT_EQ(Menus.LeaveRequests, 1);
    EXPECT_TRUE(Race->Stopped);
}

TEST_F(RaceStep, ACreditsRunWithoutItsMovieEndsAsIfTheMovieHadStopped)
{
    Race->SetRaceMenus(&Menus);
    Data->Session.RaceType = RACE_CREDITS;
    MakeRace(1);
    Race->RollingStart = 1;
    // With no movie to wait for, the very first step has to ask to leave and stop the race.
    Race->RaceMovie = nullptr;
    Race->Update();
    EXPECT_EQ(Menus.LeaveRequests, 1);
    EXPECT_TRUE(Race->Stopped);
}

TEST_F(RaceStep, TheBannerEndsAfterFiveSecondsBeforeTheCountdownRuns)
{
    MakeRace(1);
    Race->IntroBannerShown = 1;
    // The race takes over the sprite: the end of the banner clears the pointer, and the test
    // doesn't delete it.
    Race->IntroSprites[0] = new HGE_Sprite(0, 0.0f, 0.0f, 16.0f, 16.0f);
    Run(Steps(4.95f));
    EXPECT_TRUE(Race->IntroBannerShown);
    EXPECT_FLOAT_EQ(Race->Countdown, 3.7f);
    // 594 steps and 12 more are 5.05 s, so the five-second limit falls inside this run.
    Run(Steps(0.1f));
    EXPECT_FALSE(Race->IntroBannerShown);
    EXPECT_EQ(Race->IntroSprites[0], nullptr);
    Run(10);
    EXPECT_LT(Race->Countdown, 3.7f);
}

TEST_F(RaceStep, CameraModeTogglesTheCameraUnlessTheViewIsExtended)
{
    // Both settings are given here because the test depends on them: the toggle starts from camera
    // 0 with the normal view.
    Data->Profile.block.cameraOption = 0;
    Data->Profile.block.extendedView = 0;
    MakeRunningRace(1, RACE_STANDARD);
    Press("CameraMode", OIS::KC_C);
    Race->Update();
    EXPECT_EQ(Data->Profile.block.cameraOption, 1);
    EXPECT_FLOAT_EQ(Race->CameraYaw, RACE_CAMERA_SNAP);
    EXPECT_FLOAT_EQ(VELMOR::GetCameraManager()->FieldOfViewDegrees, 37.0f);

    // The extended view keeps the camera and widens the field on a large track.
    Input.keyReleased(OIS::KeyEvent(nullptr, OIS::KC_C, 0));
    Input.ClearStepFlags();
    Data->Profile.block.extendedView = 1;
    // Large enough for the wider field of 45 degrees; the extended view alone is not what is
    // tested.
    Race->Level.TrackDiagonal = 700.0f;
    Press("CameraMode", OIS::KC_C);
    Race->Update();
    EXPECT_EQ(Data->Profile.block.cameraOption, 1);
    EXPECT_FLOAT_EQ(VELMOR::GetCameraManager()->FieldOfViewDegrees, 45.0f);
    // This flag overrides the extended view, so the field goes back to 37 degrees though the track
    // is as large as before.
    Race->NoWideCamera = 1;
    Race->Update();
    EXPECT_FLOAT_EQ(VELMOR::GetCameraManager()->FieldOfViewDegrees, 37.0f);
}

TEST_F(RaceStep, AWetTrackTakesGripByTheRain)
{
    SRaceInfo record{};
    // The record marks the race as wet, and the rain level set below gives the amount.
    record.Weather = 1;
    Data->Session.CurrentRace = &record;
    MakeRunningRace(1, RACE_STANDARD);
    Race->Level.RainLevel = 0.5f;
    Race->Update();
    for (const SWheel* wheel : Player().Wheels)
        EXPECT_FLOAT_EQ(wheel->GripFactor, 0.85f);
    // The record is local to the test, so the session must let go of it before it ends.
    Data->Session.CurrentRace = nullptr;
}

TEST_F(RaceStep, ThePagesRequestsRestartOrReplayAtTheStepsEnd)
{
    MakeRunningRace(1, RACE_STANDARD);
    // Playback is on at first, so the restart can be seen to end it as well.
    Race->ReplayPlayback = 1;
    Race->RestartRequested = 1;
    Race->Update();
    EXPECT_FALSE(Race->RestartRequested);
    EXPECT_FALSE(Race->ReplayPlayback);
    // A request is a flag that the step clears once it is carried out, so it acts a single time.
    Race->ReplayRequested = 1;
    Race->Update();
    EXPECT_FALSE(Race->ReplayRequested);
    EXPECT_TRUE(Race->ReplayPlayback);
}

TEST_F(RaceStep, NothingRunsWhileBusyOrStoppedAndTheSecondStepOfAFrameWaits)
{
    Race->SetRaceNetwork(&Net);
    MakeRunningRace(1, RACE_STANDARD);
    // Busy holds back even the network, unlike Stopped below.
    Race->Busy = 1;
    Race->Update();
    EXPECT_EQ(Net.Updates, 0);
    Race->Busy = 0;
    Race->Stopped = 1;
    Race->Update();
    EXPECT_EQ(Net.Updates, 1); // the network is served while stopped
    EXPECT_EQ(Race->StepCounter, 0);
    Race->Stopped = 0;

    // The first step of a frame runs and flips the parity; the second waits.
    Race->StepParity = 0;
    GetKernel()->StepIndex = 0;
    Race->Update();
    GetKernel()->StepIndex = 1;
    // The counter stays at 1 here and goes on to 2 only with the next frame's first step.
    Race->Update();
    EXPECT_EQ(Race->StepCounter, 1);
    GetKernel()->StepIndex = 0;
    Race->Update();
    EXPECT_EQ(Race->StepCounter, 2);
    // The replay's fast-forward past the banner runs every step.
    Race->ReplayPlayback = Race->IntroBannerShown = 1;
    // Step index 1 would wait in a normal race, so the counter reaching 3 shows the exception at
    // work.
    GetKernel()->StepIndex = 1;
    Race->Update();
    EXPECT_EQ(Race->StepCounter, 3);
    // The index is the kernel's, so it goes back to the first step before TearDown.
    GetKernel()->StepIndex = 0;
}

} // namespace
