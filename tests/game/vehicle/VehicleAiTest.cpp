/*
 * Puts cars on a circular racing line and checks the decisions their computer drivers leave in the
 * car's fields: target speed, pedals, target heading and lateral target. A test writes the body
 * state and the fields derived from it, calls DriveAi or PlanAiOvertake directly and reads the
 * result. The physics world is never stepped, so a car stays where it was put. The gap and line
 * queries, which look at other cars and at the bends ahead, are tested on their own as well.
 */
#include "game/vehicle/Vehicle.h"

#include "game/data/GameData.h"
#include "game/vehicle/DrivingFixture.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using zvtest::DRIVING_PI;
using zvtest::DRIVING_STEP;
using zvtest::DrivingRace;

TEST(VehicleBrakeDistance, FrictionAndSpeedSquaredDrag)
{
    DrivingRace race;
    race.MakeDrivingCars(1);
    const CVehicle& car = race.Cars[0];
    // Friction alone needs v^2 / (2 x 9.81 x grip), here 2500 / 19.62 = 127.4 m; drag takes off
    // the other 6.4 m. From 30 to 10 m/s it is 800 / 19.62 = 40.8 m against 39.9.
    EXPECT_NEAR(car.GetBrakeDistance(50.0f, 0.0f, 1.0f), 120.98f, 0.01f);
    EXPECT_NEAR(car.GetBrakeDistance(100.0f / 3.6f, 0.0f, 1.0f), 38.68f, 0.01f);
    EXPECT_NEAR(car.GetBrakeDistance(30.0f, 10.0f, 1.0f), 39.91f, 0.015f);
    // Almost no grip gives a flat 1 m instead of the 9174 m that friction alone would need.
    EXPECT_EQ(car.GetBrakeDistance(30.0f, 0.0f, 0.005f), 1.0f);
}

TEST(VehicleBrakeDistance, LowGripOrABadMassStaysFinite)
{
    DrivingRace race;
    race.MakeDrivingCars(1);
    CVehicle& car = race.Cars[0];
    // Grip 0.32 or less gives no drag term: constant friction alone.
    for (float grip : {0.32f, 0.2f, -0.5f})
    {
        const float d = car.GetBrakeDistance(50.0f, 0.0f, grip);
        EXPECT_TRUE(std::isfinite(d)) << grip;
        // The size of the grip counts, not its sign: -0.5 gives 2500 / 9.81 = 254.8 m.
        EXPECT_NEAR(d, 2500.0f / (2.0f * 9.81f * std::fabs(grip)), 0.5f) << grip;
    }
    for (float mass : {0.0f, -1.0f, NAN, INFINITY})
    {
        car.TotalMass = mass;
        EXPECT_TRUE(std::isfinite(car.GetBrakeDistance(50.0f, 0.0f, 1.0f))) << mass;
    }
}

// Circle must come before OnLine, since it creates the cars and their bodies. The default kind 4
// takes the line's speed limit as it is, and the clock at 31 s is past the first 30 s, in which
// the kinds tested below all aim for the same speed.
class VehicleAi : public ::testing::Test
{
protected:
    // A bend of radius 60 (a line of 376 m) with a speed limit of 30 m/s.
    void Circle(int32_t cars, int32_t kind = 4)
    {
        Race.MakeDrivingCars(cars, kind);
        Race.CircleLine(60.0f, 30.0f);
        Race.Running = true;
        Race.RaceClock = 31.0f;
        for (int32_t i = 0; i < cars; ++i)
        {
            Race.Cars[i].DriverKind = kind;
            OnLine(Race.Cars[i], 0.0f, 20.0f);
        }
    }

    // A car at line distance d, on the line, moving along it.
    static void OnLine(CVehicle& car, float d, float speed, float lateral = 0.0f)
    {
        // Distance over radius is the angle round the circle; a quarter turn more gives the
        // tangent, the direction of travel. The radius is fixed at 60, so a test with another
        // circle has to correct the position itself.
        const float a = d / 60.0f;
        const float heading = a + 0.5f * DRIVING_PI;
        const float r = 60.0f + lateral;
        DrivingRace::Place(car, r * std::cos(a), r * std::sin(a), heading, speed * std::cos(heading),
                           speed * std::sin(heading));
        car.LineDistance = d;
        car.LateralOffset = car.LateralTarget = lateral;
        car.LookAheadHeading = heading;
    }

    DrivingRace Race;
};

TEST_F(VehicleAi, LineMinimaWrapAndKeepTheEarlierOfEqualValues)
{
    Circle(1);
    CVehicle& car = Race.Cars[0];
    const int32_t n = int32_t(Race.Level.RacingLineLength);
    SRacingLineSample* s = Race.Level.RacingLineSamples;
    s[n - 1].SpeedLimit = 12.0f;
    s[1].SpeedLimit = 11.0f;
    s[1].Radius = 0.0f;
    s[2].Radius = -0.0f;
    float radius = 1.0f;
    // Five samples from n - 2 are n - 2, n - 1, 0, 1 and 2, so the walk crosses the seam and meets
    // 12 before 11.
    EXPECT_EQ(car.GetLineMinimaAhead(5, n - 2, &radius), 11.0f);
    EXPECT_EQ(radius, 0.0f);
    // 0 and -0 compare equal, so only the sign bit tells which sample the minimum came from.
    EXPECT_FALSE(std::signbit(radius)) << "the later -0 does not replace the earlier 0";
    EXPECT_EQ(car.GetLineMinimaAhead(1, n - 1), 12.0f);
    EXPECT_EQ(car.GetLineMinimaAhead(0, 0, &radius), 2.0e30f);
    EXPECT_EQ(radius, 2.0e30f);
    // More samples than the line has read each once.
    EXPECT_EQ(car.GetLineMinimaAhead(10 * n, -7), 11.0f);
}

TEST_F(VehicleAi, GapsLieWithinHalfALapAndBehindIsNeverAhead)
{
    Circle(3);
    Race.LinkRing();
    CVehicle* cars = Race.Cars.get();
    const float length = Race.Level.RacingLineLength;
    cars[0].LineDistance = 10.0f;
    cars[1].LineDistance = length - 5.0f; // ahead in the ring, 15 m behind on the line
    cars[2].LineDistance = 30.0f;         // behind in the ring, 20 m ahead on the line
    CVehicle* other = nullptr;
    // 372 - 10 = 362 m is more than half the 377 m lap, so one lap comes off: -15.
    EXPECT_NEAR(cars[0].GetGapAhead(&other), -15.0f, 1e-3f);
    EXPECT_EQ(other, &cars[1]);
    EXPECT_NEAR(cars[0].GetGapBehind(&other), 20.0f - length, 1e-3f);
    EXPECT_EQ(other, &cars[2]);
    EXPECT_NEAR(cars[2].GetGapAhead(), -20.0f, 1e-3f);
    EXPECT_NEAR(cars[1].GetGapAhead(), 35.0f, 1e-3f);

    // Retired cars are passed over.
    cars[1].Retired = 1;
    EXPECT_NEAR(cars[0].GetGapAhead(&other), 20.0f, 1e-3f);
    EXPECT_EQ(other, &cars[2]);

    // Without a link there is no car to measure: the answer is 1000 m and the out pointer is
    // cleared, so the caller's old pointer does not survive.
    cars[0].CarAhead = cars[0].CarBehind = nullptr;
    other = &cars[1];
    EXPECT_EQ(cars[0].GetGapAhead(&other), 1000.0f);
    EXPECT_EQ(other, nullptr);
    other = &cars[1];
    EXPECT_EQ(cars[0].GetGapBehind(&other), 1000.0f);
    EXPECT_EQ(other, nullptr);
}

TEST_F(VehicleAi, RingWalksEndOnBrokenOrAllRetiredRings)
{
    Circle(4);
    CVehicle* cars = Race.Cars.get();
    struct SCase
    {
        const char* Name;
        CVehicle* Links[4]; // car ahead (and behind) of each car
        uint8_t Retired[4];
        float Gap;
        int32_t Found; // -1 none
    };
    const SCase cases[] = {
        // 1 and 2 point at each other, never back to car 0.
        {"ring skipping the car", {&cars[1], &cars[2], &cars[1], &cars[0]}, {0, 1, 1, 0}, 1000.0f, -1},
        {"null link", {&cars[1], nullptr, &cars[3], &cars[0]}, {0, 1, 1, 0}, 1000.0f, -1},
        {"all others retired", {&cars[1], &cars[2], &cars[3], &cars[0]}, {0, 1, 1, 1}, 0.0f, 0},
    };
    for (const SCase& c : cases)
    {
        for (int32_t i = 0; i < 4; ++i)
        {
            cars[i].CarAhead = cars[i].CarBehind = c.Links[i];
            cars[i].Retired = c.Retired[i];
        }
        // Preset to a real car, so a walk that finds nothing must be seen to clear it.
        CVehicle* found = &cars[3];
        EXPECT_EQ(cars[0].GetGapAhead(&found), c.Gap) << c.Name;
        EXPECT_EQ(found, c.Found < 0 ? nullptr : &cars[c.Found]) << c.Name;
        EXPECT_EQ(cars[0].GetGapBehind(), c.Gap) << c.Name;
        // These two only have to return: an unbounded walk along the broken links would never end.
        cars[0].PlanAiOvertake(DRIVING_STEP);
        cars[0].DriveAi(DRIVING_STEP);
    }
}

TEST_F(VehicleAi, LevelsApplyFromThirtySecondsOn)
{
    struct SCase
    {
        int32_t Kind;
        float At31; // target speed from the 30 m/s limit, bend radius 60
    };
    const SCase cases[] = {{2, 25.0f}, {3, 28.0f}, {4, 30.0f}, {5, 33.5f}, {6, 37.0f}, {7, 30.0f}};
    for (const SCase& c : cases)
    {
        DrivingRace race;
        race.MakeDrivingCars(1, c.Kind);
        race.CircleLine(60.0f, 30.0f);
        race.Running = true;
        CVehicle& car = race.Cars[0];
        car.DriverKind = c.Kind;
        OnLine(car, 0.0f, 20.0f);
        race.RaceClock = 31.0f;
        car.DriveAi(DRIVING_STEP);
        EXPECT_NEAR(car.TargetSpeed, c.At31, 1e-4f) << c.Kind;
        // The clock goes back on the same car: the level is applied afresh on each call, and
        // before 30 s every kind here gets the 37 m/s that only kind 6 keeps afterwards.
        race.RaceClock = 29.0f;
        car.DriveAi(DRIVING_STEP);
        EXPECT_NEAR(car.TargetSpeed, 37.0f, 1e-4f) << c.Kind << " before 30 s";
    }
}

TEST_F(VehicleAi, SurfacesAndTightBendsLowerTheTarget)
{
    Circle(1);
    CVehicle& car = Race.Cars[0];
    car.DirtContacts = 1;
    car.GravelContacts = 1;
    car.DriveAi(DRIVING_STEP);
    EXPECT_NEAR(car.TargetSpeed, 24.0f, 1e-4f);
    car.DirtContacts = 0;
    car.DriveAi(DRIVING_STEP);
    EXPECT_NEAR(car.TargetSpeed, 28.5f, 1e-4f);
    car.GravelContacts = 0;
    // Under 40 m of radius the lateral offset costs half its size.
    Race.CircleLine(30.0f, 30.0f);
    // At distance 0 the heading is the same on a circle of any radius; the position, still that of
    // radius 60, is replaced below. The target then loses 2 / 2 = 1 m/s.
    OnLine(car, 0.0f, 20.0f);
    car.LateralOffset = -2.0f;
    car.Body->SetTransform(b2Vec2(32.0f, 0.0f), car.Body->GetAngle());
    car.DriveAi(DRIVING_STEP);
    EXPECT_NEAR(car.TargetSpeed, 29.0f, 1e-4f);
}

TEST_F(VehicleAi, TheRubberBandSlowsACarFarAheadOfTheField)
{
    Circle(2);
    Race.LinkRing();
    CVehicle& car = Race.Cars[1];
    OnLine(Race.Cars[0], 20.0f, 20.0f);
    // Both leads are less than half the 377 m lap, so the car counts as ahead and not as nearly a
    // lap behind. At 150 m the target falls to 25.5 m/s.
    for (float behind : {50.0f, 150.0f})
    {
        OnLine(car, 20.0f + behind, 20.0f);
        car.DriveAi(DRIVING_STEP);
        EXPECT_NEAR(car.TargetSpeed, behind > 100.0f ? 0.85f * 30.0f : 30.0f, 1e-4f) << behind;
    }
}

TEST_F(VehicleAi, PedalsFollowTheSpeedError)
{
    // Throttle is the missing speed / 10 and brake the excess / 5, both capped at 1: 5 / 10 = 0.5
    // and 2 / 5 = 0.4. An excess of 0.05 m/s touches neither pedal, though 0.05 / 5 would be 0.01.
    struct SCase
    {
        float Speed;
        float Throttle;
        float Brake;
    };
    // Target 30 m/s.
    const SCase cases[] = {
        {25.0f, 0.5f, 0.0f}, {10.0f, 1.0f, 0.0f}, {30.05f, 0.0f, 0.0f},
        {32.0f, 0.0f, 0.4f}, {40.0f, 0.0f, 1.0f},
    };
    Circle(1);
    CVehicle& car = Race.Cars[0];
    for (const SCase& c : cases)
    {
        OnLine(car, 0.0f, c.Speed);
        car.DriveAi(DRIVING_STEP);
        EXPECT_NEAR(car.ThrottleCommand, c.Throttle, 1e-4f) << c.Speed;
        EXPECT_NEAR(car.BrakeCommand, c.Brake, 1e-4f) << c.Speed;
        EXPECT_EQ(car.Handbrake, 0.0f);
    }
}

TEST_F(VehicleAi, TheDriverAimsAtItsLateralTargetAhead)
{
    Circle(1);
    CVehicle& car = Race.Cars[0];
    car.DriveAi(DRIVING_STEP);
    // Look-ahead 0.35 x 20 + 2 = 9 m on along the circle.
    EXPECT_FLOAT_EQ(car.LookAheadDistance, 9.0f);
    const float a = 9.0f / 60.0f;
    // The aim point is 0.15 rad on round the circle. Seen from (60, 0), the chord to it turns by
    // half that angle, so the heading is pi / 2 + 0.075 = 1.646.
    const float expected = std::atan2(60.0f * std::sin(a), 60.0f * std::cos(a) - 60.0f);
    EXPECT_NEAR(car.TargetHeading, expected, 2e-3f);
}

TEST_F(VehicleAi, BeforeAStandingStartTheDriverSetsNothing)
{
    Circle(1);
    Race.Running = false;
    CVehicle& car = Race.Cars[0];
    // Both values are marks that show what DriveAi touches: it releases the handbrake but leaves
    // the throttle as it was.
    car.Handbrake = 1.0f;
    car.ThrottleCommand = 0.25f;
    car.DriveAi(DRIVING_STEP);
    EXPECT_EQ(car.Handbrake, 0.0f);
    EXPECT_EQ(car.ThrottleCommand, 0.25f);
}

TEST_F(VehicleAi, DuringARollingStartTheDriverDrivesButDoesNotPlan)
{
    Circle(1);
    Race.Running = false;
    Race.RollingStart = true;
    CVehicle& car = Race.Cars[0];
    // A planner step would move this value, so finding it unchanged shows that the planner did not
    // run.
    car.LateralTarget = 0.5f;
    car.DriveAi(DRIVING_STEP);
    EXPECT_EQ(car.LateralTarget, 0.5f);
    EXPECT_NEAR(car.ThrottleCommand, 1.0f, 1e-6f) << "30 m/s wanted at 20";
    Race.Running = true;
    car.DriveAi(DRIVING_STEP);
    EXPECT_NE(car.LateralTarget, 0.5f);
}

TEST_F(VehicleAi, AFinishedCarOnAClosedLoopKeepsRacing)
{
    Circle(1);
    CVehicle& car = Race.Cars[0];
    car.Finished = 1;
    car.DriveAi(DRIVING_STEP);
    EXPECT_NEAR(car.TargetSpeed, 30.0f, 1e-4f);
    EXPECT_EQ(car.BrakeCommand, 0.0f);
}

TEST_F(VehicleAi, TheRaceTypeDecidesFinishingAndPlanningAtTheStart)
{
    Circle(1);
    CGameData data;
    CVehicle& car = Race.Cars[0];
    car.GameData = &data;
    // A checkpoint race ends the driving even on a closed loop.
    data.Session.RaceType = RACE_CHECKPOINT;
    car.Finished = 1;
    car.DriveAi(DRIVING_STEP);
    EXPECT_FLOAT_EQ(car.BrakeCommand, 0.1f);
    car.Finished = 0;
    // One on one, the planner runs during the rolling start too.
    data.Session.RaceType = RACE_ONEONONE;
    Race.Running = false;
    Race.RollingStart = true;
    car.LateralTarget = 0.5f;
    car.DriveAi(DRIVING_STEP);
    EXPECT_NE(car.LateralTarget, 0.5f);
    // The car belongs to the fixture and outlives the local data, so the pointer must not stay
    // behind.
    car.GameData = nullptr;
}

TEST_F(VehicleAi, AFinishedCarOnAnOpenTrackRollsOut)
{
    Circle(1);
    Race.Level.ClosedLoop = 0;
    CVehicle& car = Race.Cars[0];
    car.Finished = 1;
    car.DriveAi(DRIVING_STEP);
    EXPECT_EQ(car.ThrottleCommand, 0.0f);
    EXPECT_FLOAT_EQ(car.BrakeCommand, 0.1f);
    // This is the line's direction at the car itself; a car still racing at this speed would aim
    // about 0.075 rad further round.
    EXPECT_NEAR(car.TargetHeading, 0.5f * DRIVING_PI, 1e-5f);
}

TEST_F(VehicleAi, ACarFacingTheWrongWayTurnsRound)
{
    Circle(1);
    CVehicle& car = Race.Cars[0];
    struct SCase
    {
        float Off; // body angle from the look-ahead heading, pi
        float Speed;
        bool Turning;
        float Throttle;
        float Brake;
    };
    const SCase cases[] = {
        {0.75f, 0.0f, true, 0.0f, 1.0f},  // starts turning: reverse
        {0.65f, -3.0f, true, 0.0f, 1.0f}, // still beyond 0.6 pi
        {0.55f, -3.0f, true, 1.0f, 0.0f}, // forward
        {0.55f, 8.0f, true, 0.0f, 0.0f},  // too fast for either pedal
        {0.25f, 3.0f, false, -1.0f, -1.0f},
    };
    // The order of the rows matters: they share one car, and TurningAround carries over from each
    // row to the next while pose and speed are set anew. The turn begun at 0.75 pi is thus still
    // under way at 0.55 pi and ends by 0.25 pi.
    for (const SCase& c : cases)
    {
        OnLine(car, 0.0f, 0.0f);
        const float heading = car.LookAheadHeading;
        car.Body->SetTransform(car.Body->GetPosition(), heading + c.Off * DRIVING_PI);
        car.ForwardSpeed = c.Speed;
        car.DriveAi(DRIVING_STEP);
        EXPECT_EQ(car.TurningAround != 0, c.Turning) << c.Off;
        if (c.Turning)
        {
            EXPECT_EQ(car.TargetHeading, heading) << c.Off;
            EXPECT_EQ(car.ThrottleCommand, c.Throttle) << c.Off;
            EXPECT_EQ(car.BrakeCommand, c.Brake) << c.Off;
        }
        else
        {
            // 0.35 x 3 + 2 = 3.05 m falls below the shortest look-ahead, 5 m.
            EXPECT_EQ(car.LookAheadDistance, 5.0f);
            EXPECT_NE(car.TargetHeading, heading) << "the aim point's heading";
        }
    }
}

class VehicleOvertake : public VehicleAi
{
protected:
    // The lateral target after many planner steps from 0 at the clock.
    float Plan(CVehicle& car, int steps)
    {
        // Keeps the largest size the target reaches on either side, so a weave is measured by its
        // widest swing and not by where it happens to end.
        float most = 0.0f;
        for (int i = 0; i < steps; ++i)
        {
            Race.RaceClock = float(i) * DRIVING_STEP;
            car.PlanAiOvertake(DRIVING_STEP);
            most = std::max(most, std::fabs(car.LateralTarget));
        }
        return most;
    }
};

TEST_F(VehicleOvertake, AloneTheCarWeavesWithinTheCorridor)
{
    Circle(1);
    Race.SetCorridor(-8.0f, 8.0f);
    CVehicle& car = Race.Cars[0];
    car.TargetSpeed = 30.0f;
    const float most = Plan(car, 120 * 20);
    EXPECT_GT(most, 0.3f);
    EXPECT_LE(most, 1.25f);
    EXPECT_EQ(car.TargetSpeed, 30.0f);

    // A corridor off to one side: the target is brought inside at once.
    Race.SetCorridor(1.0f, 3.0f);
    // The target starts outside the new corridor, and a single step must bring it to at least 1
    // rather than let it creep there at the usual rate.
    car.LateralTarget = car.LateralOffset = 0.0f;
    car.PlanAiOvertake(DRIVING_STEP);
    EXPECT_GE(car.LateralTarget, 1.0f);
    for (int i = 0; i < 600; ++i)
    {
        car.PlanAiOvertake(DRIVING_STEP);
        EXPECT_GE(car.LateralTarget, 1.0f);
        EXPECT_LE(car.LateralTarget, 3.0f);
    }
}

TEST_F(VehicleOvertake, BlockedOnBothSidesBySlowCarsAimsAtTheNearerEdge)
{
    Circle(3);
    CVehicle& car = Race.Cars[0];
    CVehicle& left = Race.Cars[1];
    CVehicle& right = Race.Cars[2];
    car.CarAhead = &left, left.CarAhead = &right, right.CarAhead = &car;
    car.CarBehind = &right, right.CarBehind = &left, left.CarBehind = &car;
    OnLine(car, 0.0f, 12.0f);
    OnLine(left, 5.0f, 8.0f, -1.0f);
    OnLine(right, 5.0f, 8.0f, 1.0f);
    // 0.3 lies nearer to the positive edge: 4.2 m from 4.5 against 4.8 m from -4.5. The step is
    // 4.2 x 0.5 x 8 / 120 = 0.14, so the target becomes 0.44.
    car.LateralTarget = 0.3f;
    car.TargetSpeed = 30.0f;
    Race.RaceClock = 0.0f;
    car.PlanAiOvertake(DRIVING_STEP);
    // Margins with the wheels straight: hi = 5 - 0.5; eight times the rate.
    EXPECT_NEAR(car.LateralTarget, 0.3f + (4.5f - 0.3f) * 0.5f * 8.0f * DRIVING_STEP, 1e-5f);
    EXPECT_EQ(car.TargetSpeed, 10.0f);

    // Faster cars alongside leave the speed but still block both sides.
    left.ForwardSpeed = right.ForwardSpeed = 11.0f;
    // Both values are set back because the first step changed them. The pull is now toward 0 and
    // without the factor eight: 0.3 x 0.5 / 120 = 0.00125.
    car.LateralTarget = 0.3f;
    car.TargetSpeed = 30.0f;
    car.PlanAiOvertake(DRIVING_STEP);
    EXPECT_NEAR(car.LateralTarget, 0.3f - 0.3f * 0.5f * DRIVING_STEP, 1e-6f)
        << "toward the weave at its rate";
    EXPECT_EQ(car.TargetSpeed, 10.0f);
}

TEST_F(VehicleOvertake, ACarAheadOnOneSideIsPassedOnTheOther)
{
    Circle(2);
    Race.LinkRing();
    CVehicle& car = Race.Cars[0];
    CVehicle& ahead = Race.Cars[1];
    OnLine(car, 0.0f, 30.0f);
    OnLine(ahead, 30.0f, 20.0f, 1.0f);
    car.TargetSpeed = 30.0f;
    // At clock 0 the weave pulls toward 0, as in the blocked case above, so a target below 0 comes
    // from giving way to the car at +1 m.
    Race.RaceClock = 0.0f;
    car.PlanAiOvertake(DRIVING_STEP);
    EXPECT_LT(car.LateralTarget, 0.0f) << "away from the car ahead";
    EXPECT_EQ(car.TargetSpeed, 30.0f) << "a free side keeps the speed";
}

TEST_F(VehicleOvertake, TwentyCarsAlongsideFillTheListAndNoMore)
{
    Circle(20);
    Race.LinkRing();
    for (int32_t i = 1; i < 20; ++i)
        OnLine(Race.Cars[i], 0.0f + 0.1f * float(i), 5.0f, (i % 2) ? -2.0f : 2.0f);
    // The other nineteen cars stand within 1.9 m ahead, alternately 2 m to either side and at 5
    // m/s, so this car at 12 m/s finds both sides blocked.
    CVehicle& car = Race.Cars[0];
    OnLine(car, 0.0f, 12.0f);
    car.TargetSpeed = 30.0f;
    car.PlanAiOvertake(DRIVING_STEP);
    EXPECT_TRUE(std::isfinite(car.LateralTarget));
    EXPECT_EQ(car.TargetSpeed, 10.0f);
    car.DriveAi(DRIVING_STEP);
}

TEST(VehicleAiNoLine, WithoutARacingLineTheDriverBrakesToAStop)
{
    DrivingRace race;
    race.MakeDrivingCars(2);
    race.LinkRing();
    race.Running = true;
    race.RaceClock = 40.0f;
    CVehicle& car = race.Cars[1];
    DrivingRace::Place(car, 0, 0, 0.5f, 20, 0);
    car.LateralTarget = 0.5f;
    car.DriveAi(DRIVING_STEP);
    EXPECT_EQ(car.ThrottleCommand, 0.0f);
    EXPECT_EQ(car.BrakeCommand, 1.0f);
    EXPECT_EQ(car.TargetSpeed, 0.0f);
    EXPECT_EQ(car.TargetHeading, 0.5f);
    car.PlanAiOvertake(DRIVING_STEP);
    EXPECT_EQ(car.LateralTarget, 0.5f);
    EXPECT_EQ(car.GetLineMinimaAhead(20, 3), 2.0e30f);
    race.Cars[0].LineDistance = 12.0f;
    // Cars[0] is next in the ring of two; with no line to wrap round, the gap is the plain
    // difference 12 - 0.
    EXPECT_EQ(car.GetGapAhead(), 12.0f);
    car.UpdateSteering(DRIVING_STEP, nullptr);
    EXPECT_TRUE(std::isfinite(car.SteerAngle));
}

// No program path runs these steps yet: the frame test cannot see them, so
// the steps of a crowded field are counted here.
TEST_F(VehicleOvertake, TheDriversStepsAllocateNothing)
{
    Circle(20);
    Race.LinkRing();
    for (int32_t i = 0; i < 20; ++i)
        OnLine(Race.Cars[i], 2.0f * float(i), 15.0f + float(i % 4), float(i % 3) - 1.0f);
    Race.Cars[0].DriverKind = DRIVER_LOCAL;
    Race.Samples[0].Steer = 0.5f;
    auto step = [&]
    {
        for (int32_t i = 0; i < 20; ++i)
        {
            CVehicle& car = Race.Cars[i];
            if (car.DriverKind >= DRIVER_COMPUTER)
                car.DriveAi(DRIVING_STEP);
            car.UpdateSteering(DRIVING_STEP, nullptr);
            car.ApplyDrivingAids(DRIVING_STEP);
        }
    };
    step(); // the input manager is made on first use
    // Counting starts after one complete step, so that first-use allocations stay out; the 120
    // steps that follow make one second of driving.
    zvtest::allocs::Start();
    for (int i = 0; i < 120; ++i)
        step();
    EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
}

} // namespace
