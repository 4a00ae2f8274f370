/*
 * Checks one car step and its results over time: wheel loads, drag, creeping, rolling-start
 * placement, slipstream, retirement, timers, drift scoring and skid levels. Make lays the racing
 * line and builds the cars, and has to run before a test touches a car. Short checks set the body
 * with Put and call Simulate directly; longer ones let the harness run, with a Script that sets
 * the bodies again as the steps go on. The motion is therefore prescribed, and tyre forces can't
 * disturb the distances and speeds the expected numbers rest on.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/SkidMarks.h"
#include "game/data/GameData.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Wheel.h"
#include "support/DrivingHarness.h"
#include "support/TestCar.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float DT = zvtest::DRIVING_STEP;

// Hand-built cars (1200 kg, the test tyres, no engine curve) on a 1 km
// straight racing line along +x, their bodies dynamic boxes of their mass.
class VehicleStepTest : public testing::Test
{
protected:
    // Can be called again within a test to start over with new cars. playerKind is handed to
    // MakeCars; tests that pass DRIVER_COMPUTER run their single car without a local player.
    void Make(int32_t count, int32_t playerKind = DRIVER_LOCAL)
    {
        ASSERT_TRUE(Drive.SetStraightLine(1000.0f));
        Race.MakeCars(count, playerKind);
        for (int32_t i = 0; i < count; ++i)
            zvtest::BuildSteppedTestCar(Race.Cars[i], Race.World.get(), &Marks, i);
    }
    CVehicle& Car(int32_t i = 0) { return Race.Cars[i]; }
    // Puts a car at x along the line, z aside, moving along +x at speed.
    void Put(CVehicle& car, float x, float z, float speed, float angle = 0.0f)
    {
        // The velocity points along +x whatever the angle, so a non-zero angle is also the car's
        // slip angle.
        car.Body->SetTransform(b2Vec2(x, z), angle);
        car.Body->SetLinearVelocity(b2Vec2(speed, 0.0f));
        car.Body->SetAngularVelocity(0.0f);
    }

    zvtest::DrivingHarness Drive;
    // A reference into Drive, which therefore has to be declared before it.
    zvtest::VehicleRaceStandIn& Race = Drive.Race;
    VELMOR::CSkidMarks Marks;
};

TEST_F(VehicleStepTest, WheelLoadsShareTheMassOnWheelsByPitchAndRoll)
{
    Make(1);
    // Every row adds up to 5880 N. Pitch 0.3 moves 30 percent of 1470 from the front wheels (0 and
    // 1) to the rear, giving 1029 and 1911; roll 0.2 moves 20 percent from wheels 0 and 2 to 1 and
    // 3.
    const struct
    {
        float Pitch, Roll;
        float Loads[4];
    } cases[] = {
        {0.0f, 0.0f, {1470.0f, 1470.0f, 1470.0f, 1470.0f}},
        {0.3f, 0.0f, {1029.0f, 1029.0f, 1911.0f, 1911.0f}},
        {0.0f, 0.2f, {1176.0f, 1764.0f, 1176.0f, 1764.0f}},
    };
    for (const auto& c : cases)
    {
        Car().SetWheelLoads(c.Pitch, c.Roll);
        for (int32_t w = 0; w < 4; ++w)
            EXPECT_NEAR(Car().Wheels[w]->Load, c.Loads[w], 0.05f)
                << c.Pitch << " " << c.Roll << " wheel " << w;
    }
    // A definition without a wheelbase divides by nothing: the loads stay.
    Car().Wheelbase = 0.0f;
    Car().SetWheelLoads(0.0f, 0.0f);
    // 1176 is left over from the last row, roll 0.2. A new calculation with no pitch or roll would
    // have given 1470.
    EXPECT_NEAR(Car().Wheels[0]->Load, 1176.0f, 0.05f);
}

TEST_F(VehicleStepTest, SlipstreamCutsTheDragByAQuarterFromOneUp)
{
    Make(1, DRIVER_COMPUTER);
    Car().DragCoefficient = 0.4f;
    const struct
    {
        // The factor is 1 - 0.25 x amount, with the amount capped at 1. Full drag at 20 m/s is 0.4
        // x 400 = 160 N; an amount of 0.5 leaves 140 N, and 2 cuts no more than 1 does.
        float Amount, Factor;
    } cases[] = {{0.0f, 1.0f}, {0.5f, 0.875f}, {1.0f, 0.75f}, {2.0f, 0.75f}};
    for (const auto& c : cases)
    {
        Put(Car(), 100.0f, 0.0f, 20.0f);
        Car().SlipstreamAmount = c.Amount;
        Car().Simulate(Drive.RacingLine(), false);
        EXPECT_NEAR(Car().DragForce[0], -c.Factor * 0.4f * 20.0f * 20.0f, 0.01f) << c.Amount;
        EXPECT_NEAR(Car().DragForce[1], 0.0f, 1e-4f);
    }
}

TEST_F(VehicleStepTest, AStandingCarCreepsToAStopAndRemoteCarsGetNoForces)
{
    Make(2);
    Car(1).DriverKind = DRIVER_REMOTE;
    for (int32_t i = 0; i < 2; ++i)
    {
        Put(Car(i), 100.0f + 20.0f * float(i), 0.0f, 2.0f);
        // The wheels spin backwards: the tyres push against the motion.
        for (SWheel* wheel : Car(i).Wheels)
            wheel->AngularSpeed = -20.0f;
    }
    for (int32_t step = 0; step < 3; ++step)
    {
        const float v0 = Car(0).Body->GetLinearVelocity().x;
        Car(0).Simulate(Drive.RacingLine(), false);
        // Read before the world step, so it shows only what Simulate itself did to the velocity:
        // 2.0 becomes 1.98 in the first step. Forces would take effect in the world step below.
        EXPECT_NEAR(Car(0).Body->GetLinearVelocity().x, 0.99f * v0, 1e-5f);
        Car(1).Simulate(Drive.RacingLine(), false);
        Race.World->Step(DT, 8, 3);
    }
    // The remote car's own step neither creeps nor pushes it.
    EXPECT_FLOAT_EQ(Car(1).Body->GetLinearVelocity().x, 2.0f);
    // The tyre forces are still worked out for the remote car; they just aren't applied to its
    // body, whose velocity stayed at 2.0 through three world steps.
    EXPECT_NE(Car(1).TotalForce[0], 0.0f);
    EXPECT_FLOAT_EQ(Car(1).Body->GetAngularVelocity(), 0.0f);
}

TEST_F(VehicleStepTest, PlacementOnlyOnARollingStart)
{
    Make(3);
    CGameData data;
    // Behind is how far back along the line the car is put from x = 400, Side how far from the
    // line it ends up. Even grid indexes other than the player's go to +3, odd ones to -3; in a
    // one-on-one race both cars stay on the line, the player 20 m further back.
    const struct
    {
        bool Rolling;
        int32_t Car;
        int32_t RaceType;
        float Behind;
        float Side;
    } cases[] = {
        {false, 1, RACE_STANDARD, 0.0f, 0.0f},
        {true, 0, RACE_STANDARD, 150.0f, 0.0f},  // the player stays on the line
        {true, 1, RACE_STANDARD, 150.0f, -3.0f}, // odd grid index: (p.x + 3 t.z, p.z - 3 t.x)
        {true, 2, RACE_STANDARD, 150.0f, 3.0f},
        {true, 0, RACE_ONEONONE, 170.0f, 0.0f},
        {true, 1, RACE_ONEONONE, 150.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        Race.RollingStart = c.Rolling;
        data.Session.RaceType = c.RaceType;
        CVehicle& car = Car(c.Car);
        car.GameData = &data;
        // Every row starts without the line position found for the row before.
        car.LineParameter = -1.0f;
        car.SelectedGear = car.EngagedGear = 1;
        // One metre aside, turned and at rest in first gear, so that position, heading, speed and
        // gear all have to change for a placed car.
        Put(car, 400.0f, 1.0f, 0.0f, 0.2f);
        car.Simulate(Drive.RacingLine(), true);
        const b2Vec2 p = car.Body->GetPosition();
        if (!c.Rolling)
        {
            EXPECT_FLOAT_EQ(p.x, 400.0f);
            EXPECT_FLOAT_EQ(car.Body->GetAngle(), 0.2f);
            EXPECT_EQ(car.SelectedGear, 1);
            // Without a rolling start the body and gears stay, but the call still finds the car's
            // place on the line.
            EXPECT_NEAR(car.LineDistance, 400.0f, 0.01f);
            continue;
        }
        EXPECT_NEAR(p.x, 400.0f - c.Behind, 0.01f) << c.Car << " " << c.RaceType;
        EXPECT_NEAR(p.y, c.Side, 0.01f) << c.Car << " " << c.RaceType;
        EXPECT_NEAR(car.Body->GetAngle(), 0.0f, 1e-5f);
        EXPECT_NEAR(car.Body->GetLinearVelocity().x, 50.0f, 1e-4f);
        EXPECT_NEAR(car.LineDistance, 400.0f - c.Behind, 0.01f);
        EXPECT_EQ(car.SelectedGear, 3);
        EXPECT_EQ(car.EngagedGear, 3);
        EXPECT_NEAR(car.ForwardSpeed, 50.0f, 1e-4f);
        // Speed is in km/h, ForwardSpeed in m/s: 50 x 3.6 = 180.
        EXPECT_NEAR(car.Speed, 180.0f, 1e-3f);
    }
    // Before the line's start the distance goes round the line.
    Race.RollingStart = true;
    data.Session.RaceType = RACE_STANDARD;
    Put(Car(0), 100.0f, 0.0f, 0.0f);
    Car(0).LineParameter = -1.0f;
    Car(0).Simulate(Drive.RacingLine(), true);
    // 100 - 150 = -50, which wraps round the 1000 m line to 950.
    EXPECT_NEAR(Car(0).LineDistance, 950.0f, 0.01f);
}

TEST_F(VehicleStepTest, SlipstreamBuildsInTwoSecondsAndFadesInFour)
{
    Make(2);
    Race.Running = true;
    // Both cars held at 20 m/s, the player 6 m behind the other.
    Drive.Script = [this](int32_t car, int32_t, SControlSample&)
    {
        CVehicle& c = Race.Cars[car];
        const float x = (car == 0 ? 200.0f : 206.0f) + 20.0f * float(Drive.StepCount) * DT;
        Put(c, x, 0.0f, 20.0f);
    };
    // One step runs before the order is linked, so the cars already have their places on the line
    // when CarAhead is set.
    Drive.Step();
    Drive.LinkTrackOrder();
    ASSERT_EQ(Car(0).CarAhead, &Car(1));
    // The amount grows by 1 a second up to 2. After about 1.9 s it is just short of the cap; the
    // next 0.2 s would take it to 2.1, so it is held at exactly 2.
    Drive.Run(1.9f);
    EXPECT_GT(Car(0).SlipstreamAmount, 1.8f);
    EXPECT_LT(Car(0).SlipstreamAmount, 2.0f);
    EXPECT_EQ(Car(0).SlipstreamSource, &Car(1));
    Drive.Run(0.2f);
    EXPECT_FLOAT_EQ(Car(0).SlipstreamAmount, 2.0f);
    EXPECT_GT(Car(0).SlipstreamTime, 1.0f);

    // The other car pulls away.
    Drive.Script = [this](int32_t car, int32_t, SControlSample&)
    {
        // The gap jumps from 6 m to 100 m, out of the slipstream at once.
        const float x = (car == 0 ? 200.0f : 300.0f) + 20.0f * float(Drive.StepCount) * DT;
        Put(Race.Cars[car], x, 0.0f, 20.0f);
    };
    // Fading takes 0.5 a second, so some 0.05 of the 2 is left after 3.9 s. Once it reaches 0, the
    // time and the source are cleared too.
    Drive.Run(3.9f);
    EXPECT_GT(Car(0).SlipstreamAmount, 0.0f);
    Drive.Run(0.2f);
    EXPECT_EQ(Car(0).SlipstreamAmount, 0.0f);
    EXPECT_EQ(Car(0).SlipstreamTime, 0.0f);
    EXPECT_EQ(Car(0).SlipstreamSource, nullptr);
}

TEST_F(VehicleStepTest, NoCarAheadLinkAfterAFullResetMeansNoSlipstream)
{
    Make(2);
    Race.Running = true;
    Drive.Script = [this](int32_t car, int32_t, SControlSample&)
    {
        // At 5 m the gap is even smaller than in the test above. Only the link is absent, since
        // LinkTrackOrder isn't called, so the link and not the distance decides.
        const float x = (car == 0 ? 200.0f : 205.0f) + 20.0f * float(Drive.StepCount) * DT;
        Put(Race.Cars[car], x, 0.0f, 20.0f);
    };
    Drive.Run(1.0f);
    EXPECT_EQ(Car(0).CarAhead, nullptr);
    EXPECT_EQ(Car(0).SlipstreamAmount, 0.0f);
    EXPECT_EQ(Car(0).SlipstreamSource, nullptr);
}

TEST_F(VehicleStepTest, ARetiredCarFadesForTwoSecondsThenStands)
{
    Make(1, DRIVER_COMPUTER);
    Race.Running = true;
    Car().Retire(false);
    // Keeps the car moving and turning during the fade, so the stop at the end can't come from its
    // slowing down by itself.
    Drive.Script = [this](int32_t, int32_t, SControlSample&)
    {
        Race.Cars[0].Body->SetLinearVelocity(b2Vec2(10.0f, 0.0f));
        Race.Cars[0].Body->SetAngularVelocity(0.5f);
    };
    Drive.Run(1.95f);
    EXPECT_GT(Car().RetireFadeTimer, 0.0f);
    EXPECT_GT(Car().Speed, 0.0f);
    // The script has to go before the fade ends, or it would set the speed again after the car has
    // been stopped.
    Drive.Script = nullptr;
    Drive.Run(0.1f);
    EXPECT_EQ(Car().RetireFadeTimer, 0.0f);
    EXPECT_EQ(Car().Body->GetLinearVelocity().x, 0.0f);
    // Held: whatever moves it, its next step stops it again.
    Car().Body->SetLinearVelocity(b2Vec2(5.0f, 1.0f));
    Car().Simulate(Drive.RacingLine(), false);
    EXPECT_EQ(Car().Body->GetLinearVelocity().Length(), 0.0f);
    EXPECT_EQ(Car().Body->GetAngularVelocity(), 0.0f);
    EXPECT_EQ(Car().RetireFadeTimer, 0.0f);
}

TEST_F(VehicleStepTest, TimersFallToZero)
{
    Make(1, DRIVER_COMPUTER);
    // Half a step is left, so plain subtraction would go below zero; the timer has to end at
    // exactly 0. The three others cover a normal countdown and a timer already at 0.
    Car().WallContactTimer = 0.5f * DT;
    Car().ScrapeTimer = 2.0f * DT;
    Car().ImpactSoundCooldown = 1.0f;
    Car().CarContactTimer = 0.0f;
    Car().Simulate(Drive.RacingLine(), true);
    EXPECT_EQ(Car().WallContactTimer, 0.0f);
    EXPECT_FLOAT_EQ(Car().ScrapeTimer, DT);
    EXPECT_FLOAT_EQ(Car().ImpactSoundCooldown, 1.0f - DT);
    EXPECT_EQ(Car().CarContactTimer, 0.0f);
}

// The player's car sliding 0.3 rad off its path at 60 km/h for a while,
// then straight for half a second: the line distance advances by the given
// metres by the time the drift is judged. Samples before 110 m have the
// start radius, the rest the end radius.
class DriftScoringTest : public VehicleStepTest
{
protected:
    // Position and speed are set independently. The body reports 60 km/h all along, while x is
    // spread evenly over the steps to cover exactly the given advance, so the length of a drift
    // and its duration can be chosen apart.
    void DriftAndStraighten(float startRadius, float endRadius, float advance, float driftSeconds,
                            CGameData* data = nullptr)
    {
        Make(1);
        Car().GameData = data;
        Race.Running = true;
        SRacingLineSample* samples = Race.Level.RacingLineSamples;
        // The car starts at 100 m, so it begins on the start radius and crosses to the end radius
        // after 10 m. An advance of 8 never gets there.
        for (int32_t i = 0; i < int32_t(Race.Level.RacingLineLength); ++i)
            samples[i].Radius = i < 110 ? startRadius : endRadius;
        const int32_t driftSteps = int32_t(driftSeconds / DT);
        // Drift, half a second straight, and four steps to spare for the judging. Past the total,
        // std::min keeps the car at its last position.
        const int32_t total = driftSteps + int32_t(0.5f / DT) + 4;
        Drive.Script = [=, this](int32_t, int32_t step, SControlSample&)
        {
            const float x = 100.0f + advance * float(std::min(step, total)) / float(total);
            Put(Race.Cars[0], x, 0.0f, 60.0f / 3.6f, step < driftSteps ? 0.3f : 0.0f);
        };
        Drive.Run(float(total + 2) * DT);
    }
    // Game data with the drift achievements' states, 14 one short.
    static void AddDriftAchievements(CGameData& data)
    {
        for (int32_t number : {13, 14, 26})
            data.Profile.achievements.Insert(uint32_t(number), new SAchievementState{number, 0, 0, 0});
        // One below the 100 at which it unlocks, so a single perfect drift has to complete it.
        data.Profile.achievements.FindAs<SAchievementState>(14)->progress = 99;
    }
};

TEST_F(DriftScoringTest, ATwelveMetreDriftPaysTwelveAndTheExperiencePoints)
{
    Race.XpMultiplier = 1.5f;
    DriftAndStraighten(80.0f, 80.0f, 12.4f, 0.6f);
    const SDriftBonus& bonus = Race.Drift;
    EXPECT_EQ(bonus.Active, 1);
    EXPECT_EQ(bonus.Points, 12);
    // 100 experience points x 1.5. The distance points aren't multiplied: a little over 12 m is
    // cut down to 12.
    EXPECT_EQ(bonus.PerfectPoints, 150);
    EXPECT_EQ(bonus.Perfect, 0);
    EXPECT_EQ(Car().DriftTime, 0.0f);
    EXPECT_EQ(Car().DriftEndTimer, 0.0f);
}

TEST_F(DriftScoringTest, NoDriftStartsOnAStraightAndShortOnesDoNotCount)
{
    // 40 m is as long as the perfect drifts below, so only the huge radius of a straight keeps
    // this one from starting. The second run has the bend but covers just 8 m.
    DriftAndStraighten(2e30f, 2e30f, 40.0f, 0.6f);
    EXPECT_EQ(Race.Drift.Active, 0);
    EXPECT_EQ(Car().DriftLevel, 0.0f);
    DriftAndStraighten(80.0f, 80.0f, 8.0f, 0.6f);
    EXPECT_EQ(Race.Drift.Active, 0);
}

TEST_F(DriftScoringTest, APerfectDriftUnlocksAndCounts)
{
    CGameData data;
    AddDriftAchievements(data);
    // Both flags together cut the distance pay to a third and send the money to ChallengeMoneyWon.
    data.Session.Online = data.Session.Event = true;
    // 26 wants 2.5 s of drift left when judged, after the half second straight.
    DriftAndStraighten(60.0f, 60.0f, 40.0f, 3.1f, &data);
    EXPECT_EQ(Race.Drift.Perfect, 1);
    for (int32_t number : {13, 14, 26})
        EXPECT_EQ(data.Profile.achievements.FindAs<SAchievementState>(uint32_t(number))->unlocked, 1)
            << number;
    EXPECT_EQ(data.Profile.achievements.FindAs<SAchievementState>(14)->progress, 100u);
    EXPECT_EQ(data.Session.Statistics.PerfectDrifts, 1);
    EXPECT_EQ(data.Session.Statistics.Drifts, 1);
    EXPECT_EQ(data.Profile.block.totalPerfectDrifts, 1);
    EXPECT_EQ(data.Profile.block.totalPowerDrifts, 1);
    // Online with an event the distance pays a third.
    EXPECT_EQ(Race.Drift.Points, 13);
    EXPECT_EQ(Race.Drift.PerfectPoints, 100);
    // 13 for the distance, 39 / 3, plus 100 experience points.
    EXPECT_EQ(data.Session.ChallengeMoneyWon, 113);
}

TEST_F(DriftScoringTest, PerfectNeedsWideBendsAtBothEnds)
{
    CGameData data;
    AddDriftAchievements(data);
    DriftAndStraighten(60.0f, 40.0f, 40.0f, 0.6f, &data);
    EXPECT_EQ(Race.Drift.Active, 1);
    EXPECT_EQ(Race.Drift.Perfect, 0);
    // Judged 39.1 m on: its points and 100 experience points.
    EXPECT_EQ(Race.Drift.Points, 39);
    EXPECT_EQ(data.Profile.achievements.FindAs<SAchievementState>(13)->unlocked, 0);
    EXPECT_EQ(data.Session.Statistics.PerfectDrifts, 0);
    EXPECT_EQ(data.Session.Statistics.Drifts, 1);
    // Offline the money goes to MoneyWon: 39 + 100. Missing the perfect rating doesn't cost the
    // drift its ordinary pay.
    EXPECT_EQ(data.Session.MoneyWon, 139);
}

TEST_F(DriftScoringTest, WithoutAStateRecordThePerfectDriftRaisesNothing)
{
    CGameData data;
    DriftAndStraighten(60.0f, 60.0f, 40.0f, 0.6f, &data);
    EXPECT_EQ(Race.Drift.Perfect, 1);
    // The list has to stay empty: a perfect drift doesn't create missing achievement states,
    // though the session statistics still count it.
    EXPECT_EQ(data.Profile.achievements.GetCount(), 0u);
    EXPECT_EQ(data.Session.Statistics.PerfectDrifts, 1);
}

TEST_F(VehicleStepTest, WithoutARacingLineTheLineValuesStayZero)
{
    Make(1, DRIVER_COMPUTER);
    // Takes away the line that Make has just laid.
    Drive.SetLine({}, false);
    ASSERT_EQ(Drive.RacingLine(), nullptr);
    ASSERT_EQ(Race.Level.RacingLineSamples, nullptr);
    Race.Running = true;
    // Aside and turned, so that a lateral offset and heading error would be non-zero if a line
    // were there to measure against.
    Put(Car(), 100.0f, 3.0f, 15.0f, 0.3f);
    Drive.Run(1.0f);
    EXPECT_EQ(Car().LineDistance, 0.0f);
    EXPECT_EQ(Car().LateralOffset, 0.0f);
    EXPECT_EQ(Car().HeadingError, 0.0f);
    EXPECT_EQ(Car().CurvatureRadius, 0.0f);
    EXPECT_TRUE(std::isfinite(Car().Body->GetPosition().x));
    // The placement call of a rolling start leaves the car where it is.
    Race.RollingStart = true;
    const b2Vec2 before = Car().Body->GetPosition();
    // The line pointer is null and the placement flag set, so the call must return without moving
    // the body.
    Car().Simulate(nullptr, true);
    EXPECT_EQ(Car().Body->GetPosition().x, before.x);
}

TEST_F(VehicleStepTest, SkidLevelsWithoutASoundDevice)
{
    Make(1, DRIVER_COMPUTER);
    ASSERT_FALSE(GetSoundManager()->Ready);
    Car().SoundSkidLonThreshold = 0.1f; // slot 0's threshold
    Car().SoundSkidLatLimit = 0.4f;     // slot 0's range
    Car().SoundSkidLonLimit = 0.2f;     // slot 1's threshold
    Car().SoundSkidLatThreshold = 0.5f; // slot 1's range
    for (int32_t i = 0; i < 600; ++i)
        Car().UpdateSounds(DT, 0.5f, 1.0f);
    // Slot 1 is held at 0.2 + 0.5 = 0.7 although its input is 1.0. Slot 0 tops out at 0.1 + 0.4 =
    // 0.5, so both gains are full at 0.5, and so is their mean on the wheels.
    EXPECT_NEAR(Car().SkidLevels[1], 0.7f, 1e-5f);
    for (const SWheel* wheel : Car().Wheels)
        EXPECT_NEAR(wheel->SkidLevel, 0.5f, 1e-3f);
    // Sliding less: the lateral level settles at 0.2, a quarter of the
    // range, and the longitudinal slot falls silent.
    for (int32_t i = 0; i < 1200; ++i)
        Car().UpdateSounds(DT, 0.2f, 0.0f);
    // (0.2 - 0.1) / 0.4 is a quarter, which gives slot 0 a gain of 0.125; averaged with the silent
    // slot 1 that makes 0.0625.
    EXPECT_NEAR(Car().Wheels[2]->SkidLevel, 0.0625f, 1e-3f);
}

} // namespace
