/*
 * Runs the judge of event objectives, CheckEventObjectives, against races set up by hand. A case
 * resets the shared state with Fresh, writes the objective into Event, arranges race flags,
 * counters or statistics, and calls the judge for the car in slot 0. The verdict is read back from
 * Progress, from the counters in Group and from PlayerLost. A table gives each listed kind a case
 * that meets it and one that misses it; the other tests cover how the two objectives depend on
 * each other, counting once, and a streak index far out of range.
 */
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "game/race/StandingsFixture.h"

namespace
{

// The session is wired to the fixture's own Event and Progress, so a test changes what the judge
// reads by writing to these members.
class EventObjectivesTest : public zvtest::StandingsFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since the lines below already write through its Data.
        StandingsFixture::SetUp();
        Progress.event = &Event;
        Data->Session.CurrentEvent = &Progress;
        Data->Session.Event = true;
        Data->Session.SingleRace = false;
        // Inserted under key 0 to match currentGroup, so that the judge's counts land in the
        // object the tests look at.
        auto* group = new SGroupProgress; // the profile owns it
        Data->Profile.groupProgress.Insert(0, group);
        Data->Profile.block.currentGroup = 0;
        // Kept for reading only and not deleted here. Fresh assigns a new value in place, so the
        // pointer stays good for the whole test.
        Group = group;
    }
    void TearDown() override
    {
        // Progress is a member of the fixture, so the session lets go of it before the base tears
        // down.
        Data->Session.CurrentEvent = nullptr;
        StandingsFixture::TearDown();
    }

    // A fresh race of three cars, the player in slot 0, and every flag and
    // counter an objective reads back at its start value.
    void Fresh()
    {
        MakeRace(3, 0);
        // Clears both objective slots, so a test that fills only the first has type 0 and
        // condition 0 in the second.
        Event = SEventInfo{};
        Event.RaceCount = 1;
        Event.EventType = RACE_STANDARD;
        // The assignment also wipes the event pointer, which is why it is set again right after.
        Progress = SEventProgress{};
        Progress.event = &Event;
        // The snapshot holds what was done before the session. Left over from an earlier case, it
        // would stop a newly met objective from being counted.
        Data->Session.EventSnapshot = SEventProgress{};
        Data->Session.Statistics = SRaceStatistics{};
        Data->Session.RaceType = RACE_STANDARD;
        Race->PlayerLost = Race->PerfectLap = Race->PerfectRace = Race->FinishedInReverse = 0;
        Race->PlayerTouchedCar = Race->PlayerHitDynamicObject = 0;
        Race->ConesHit = Race->BestStreak = Race->FailedObstacles = 0;
        Race->HasLed = Race->Overtaken = Race->OutOfFrame = Race->LastPlaceOvertake = 0;
        Race->OutOfFrameTime = Race->RemainingTime = Race->ElapsedRaceTime = 0.0f;
        Race->LowestRemainingTime = 0.0f;
        Race->PhotoStyleBits = 0;
        Race->StreakRaceIndex = 0;
        // A streak case may fill fewer entries than there are, and the rest must read as zero for
        // sums and ranks to come out right.
        std::memset(Race->StreakResults, 0, sizeof Race->StreakResults);
        std::memset(Race->SectorTimes, 0, sizeof Race->SectorTimes);
        std::memset(Race->TargetSectorTimes, 0, sizeof Race->TargetSectorTimes);
        *Group = SGroupProgress{};
    }
    // Lists car slots from the winner down. With {1, 0, 2} car 0 is second, which is rank 2 to an
    // objective counted from one.
    void Finished(std::initializer_list<int32_t> slots)
    {
        int32_t n = 0;
        for (int32_t slot : slots)
            Race->Level.FinishOrder[n++] = Slot(slot);
        // Only as many cars as listed have finished, so {0} is a race in which the player alone is
        // home.
        Race->Level.FinishOrderCount = n;
    }
    // Sets up a streak of three races. The index counts from zero, so 2 is the last race and 1
    // means one is still to come. It changes the event type Fresh has set, so it has to run after
    // Fresh, as it does inside `arrange`.
    void Streak(int32_t raceIndex, std::initializer_list<float> times, std::initializer_list<int32_t> drifts)
    {
        Event.EventType = RACE_STREAK;
        Event.RaceCount = 3;
        Race->StreakRaceIndex = raceIndex;
        int32_t i = 0;
        for (float t : times)
            Race->StreakResults[i++].Time = t;
        // Times and drifts fill the same entries independently, so the index starts over; an empty
        // list leaves its field at zero.
        i = 0;
        for (int32_t d : drifts)
            Race->StreakResults[i++].PerfectDrifts = d;
    }
    // The primary objective of the kind, judged after `arrange`.
    bool PrimaryMet(int32_t kind, int32_t condition, const std::function<void()>& arrange)
    {
        // Fresh wipes Event, so the objective is written after it, and `arrange` comes last so
        // that it can override both.
        Fresh();
        Event.ObjectiveTypes[0] = kind;
        Event.ObjectiveConditions[0] = condition;
        arrange();
        Race->CheckEventObjectives(&Car(0));
        // Holds in both directions: a missed primary objective loses the race, and a met one must
        // not.
        EXPECT_EQ(Race->PlayerLost != 0, !Progress.primaryDone) << "kind " << kind;
        return Progress.primaryDone != 0;
    }

    SEventInfo Event{};
    SEventProgress Progress{};
    SGroupProgress* Group = nullptr;
};

TEST_F(EventObjectivesTest, EveryKindIsMetByItsOwnRule)
{
    // Fresh assigns to Statistics in place, so this reference and the lambdas that capture it see
    // the reset values.
    SRaceStatistics& stats = Data->Session.Statistics;
    struct Row
    {
        int32_t Kind, Condition;
        std::function<void()> Meets, Misses;
    };
    // Most pairs sit on either side of the bar, so a comparison that is off by one or strict where
    // it should not be shows up. The lambdas run later, inside PrimaryMet.
    const Row rows[] = {
        {OBJ_CLEAR, 0, [] {}, [&] { Race->PlayerLost = 1; }},
        {OBJ_RANK, 2,
         [&] {
             // Second place is exactly the bar of 2.
             Finished({1, 0, 2});
         },
         [&] {
             Finished({1, 2, 0});
         }},
        {OBJ_BEATRECORD, 5,
         [&]
         {
             // An equal time is enough. As the primary objective the condition of 5 asks for no
             // margin, or 50.0 against 50.0 would miss.
             Race->RemainingTime = 50.0f;
             Race->ElapsedRaceTime = 50.0f;
         },
         [&]
         {
             Race->RemainingTime = 50.0f;
             Race->ElapsedRaceTime = 50.1f;
         }},
        {OBJ_STREAKRANK, 2,
         [&]
         {
             // FinishIndex counts from zero, so 1 is second place and meets rank 2. Entries up to
             // index 2 are judged, which leaves entry 3 out.
             Race->StreakRaceIndex = 2;
             Race->StreakResults[1].FinishIndex = 1;
             Race->StreakResults[3].FinishIndex = 7; // a race still to come
         },
         [&]
         {
             Race->StreakRaceIndex = 2;
             // The entry of the current race counts too: index 2 is third place, past the bar of
             // 2.
             Race->StreakResults[2].FinishIndex = 2;
         }},
        {OBJ_SURVIVE, 3, [&] { Car(0).LapsDone = 3; }, [&] { Car(0).LapsDone = 2; }},
        {OBJ_DRIFTS, 10, [&] { stats.Drifts = 10; }, [&] { stats.Drifts = 9; }},
        {OBJ_DRIFTSPERLAP, 4, [&] { stats.FewestLapDrifts = 4; }, [&] { stats.FewestLapDrifts = 3; }},
        {OBJ_PERFECTDRIFTS, 2, [&] { stats.PerfectDrifts = 2; }, [&] { stats.PerfectDrifts = 1; }},
        {OBJ_LEADINGTIME, 30, [&] { stats.LeadingTime = 30.9f; }, [&] { stats.LeadingTime = 29.99f; }},
        {OBJ_NOCOLLISION, 1500, [&] { stats.BestPerfectDistance = 1.5f; },
         [&] { stats.BestPerfectDistance = 1.49f; }},
        {OBJ_PERFECTLAP, 0, [&] { Race->PerfectLap = 1; }, [] {}},
        {OBJ_PERFECTRACE, 0, [&] { Race->PerfectRace = 1; }, [] {}},
        {OBJ_SLIPSTREAMING, 3, [&] { stats.SlipstreamOvertakes = 3; },
         [&] { stats.SlipstreamOvertakes = 2; }},
        {OBJ_DOUBLEOVERTAKES, 1, [&] { stats.DoubleOvertakes = 1; }, [] {}},
        {OBJ_CLASS, 3, [&] { CarInfos[0].Class = 2; }, [&] { CarInfos[0].Class = 1; }},
        {OBJ_CONESTIRES, 0, [] {}, [&] { Race->ConesHit = 1; }},
        {OBJ_FIRSTPLACE, 0, [&] { Race->HasLed = 1; },
         [&]
         {
             // Having led is not enough once the player has been overtaken.
             Race->HasLed = 1;
             Race->Overtaken = 1;
         }},
        {OBJ_NOOVERTAKE, 0, [] {}, [&] { Race->Overtaken = 1; }},
        {OBJ_BEATEACHSECTION, 0,
         [&]
         {
             // Matching the reference time is enough to pass a sector.
             Race->TargetSectorTimes[1] = Race->SectorTimes[1] = 10.0f;
             Race->TargetSectorTimes[0] = 5.0f; // sector 0 is not judged
             Race->SectorTimes[0] = 99.0f;
             Race->SectorTimes[2] = 99.0f; // no reference there
         },
         [&]
         {
             Race->TargetSectorTimes[1] = 10.0f;
             Race->SectorTimes[1] = 10.01f;
         }},
        {OBJ_COMBINEDTIME, 200,
         [&] {
             // 60 + 70 + 70 = 200, exactly the limit, with the last race run.
             Streak(2, {60.0f, 70.0f, 70.0f}, {});
         },
         [&] {
             // 130 is well under 200, so only the open streak can cause the miss.
             Streak(1, {60.0f, 70.0f}, {});
         }}, // the streak is not over yet
        {OBJ_PERFECTDRIFTEACHRACE, 2,
         [&] {
             Streak(2, {}, {2, 3, 2});
         },
         [&] {
             // One race with a single perfect drift spoils it, although the three add up to 5.
             Streak(2, {}, {2, 1, 2});
         }},
        {OBJ_COUNTDOWN, 5, [&] { Race->LowestRemainingTime = 5.0f; },
         [&] { Race->LowestRemainingTime = 4.9f; }},
        {OBJ_REVERSELASTCHECKPOINT, 0, [&] { Race->FinishedInReverse = 1; }, [] {}},
        {OBJ_OBSTACLESTREAK, 10, [&] { Race->BestStreak = 10; }, [&] { Race->BestStreak = 9; }},
        {OBJ_FAILEDOBSTACLES, 3, [&] { Race->FailedObstacles = 2; }, [&] { Race->FailedObstacles = 3; }},
        {OBJ_NOCHALLENGERCOLLISION, 0, [] {}, [&] { Race->PlayerTouchedCar = 1; }},
        {OBJ_NOREDZONE, 0, [] {}, [&] { Race->OutOfFrame = 1; }},
        {OBJ_REDZONESTAY, 4, [&] { Race->OutOfFrameTime = 4.0f; }, [&] { Race->OutOfFrameTime = 3.9f; }},
        {OBJ_LASTPOSITIONOVERTAKE, 0, [&] { Race->LastPlaceOvertake = 1; }, [] {}},
        {OBJ_STOPINTARGETZONE, 40, [&] { Race->ElapsedRaceTime = 40.0f; },
         [&] { Race->ElapsedRaceTime = 40.5f; }},
        {OBJ_USECAR, 50100, [] {}, [&] { CarInfos[0].Index = 50101; }},
        {OBJ_STILLPERFORM, 8 | 64,
         [&]
         {
             Data->Session.RaceType = RACE_HELICOPTER;
             // The condition is a mask. 64 | 512 shares only the bit 64 with 8 | 64, and one
             // common bit is enough.
             Race->PhotoStyleBits = 64 | 512;
         },
         [&]
         {
             Data->Session.RaceType = RACE_STANDARD; // only a helicopter race takes photos
             Race->PhotoStyleBits = 64;
         }},
    };
    // PrimaryMet starts from Fresh both times, so nothing the meeting case sets can help the
    // missing one.
    for (const Row& row : rows)
    {
        EXPECT_TRUE(PrimaryMet(row.Kind, row.Condition, row.Meets)) << "kind " << row.Kind << " meets";
        EXPECT_FALSE(PrimaryMet(row.Kind, row.Condition, row.Misses)) << "kind " << row.Kind << " misses";
    }
    // Kinds without a rule are never met.
    for (int32_t kind : {26, 33, -1, 1000})
        EXPECT_FALSE(PrimaryMet(kind, 0, [] {})) << kind;
}

TEST_F(EventObjectivesTest, TheSecondObjectiveCountsOnlyAfterTheFirstAndEachCountsOnce)
{
    Fresh();
    Event.ObjectiveTypes[0] = OBJ_RANK;
    Event.ObjectiveConditions[0] = 1;
    Event.ObjectiveTypes[1] = OBJ_BEATRECORD;
    Event.ObjectiveConditions[1] = 5;
    // 50 - 44 = 6 s to spare, more than the 5 s the second objective asks for. In the second slot
    // the condition is a margin in seconds.
    Race->RemainingTime = 50.0f;
    Race->ElapsedRaceTime = 44.0f; // 5 s inside the record: both kinds of the record are beaten
    Finished({0});
    Race->CheckEventObjectives(&Car(0));
    EXPECT_TRUE(Progress.primaryDone);
    EXPECT_TRUE(Progress.secondaryDone);
    EXPECT_EQ(Group->primaryDone, 1);
    EXPECT_EQ(Group->secondaryDone, 1);
    // Judged again: done already, not counted again.
    Race->CheckEventObjectives(&Car(0));
    EXPECT_EQ(Group->primaryDone, 1);
    EXPECT_EQ(Group->secondaryDone, 1);

    // Only 4 s inside: the record is beaten, its second bar is not.
    Fresh();
    // The same kind in both slots shows that the margin matters only in the second: 46 beats 50,
    // but 4 s is less than 5.
    Event.ObjectiveTypes[0] = OBJ_BEATRECORD;
    Event.ObjectiveTypes[1] = OBJ_BEATRECORD;
    Event.ObjectiveConditions[1] = 5;
    Race->RemainingTime = 50.0f;
    Race->ElapsedRaceTime = 46.0f;
    Race->CheckEventObjectives(&Car(0));
    EXPECT_TRUE(Progress.primaryDone);
    EXPECT_FALSE(Progress.secondaryDone);

    // The first missed: the second is not judged, the race is lost, and the
    // flags fall back to what the session started with.
    Fresh();
    Event.ObjectiveTypes[0] = OBJ_RANK;
    Event.ObjectiveConditions[0] = 1;
    Event.ObjectiveTypes[1] = OBJ_CLEAR;
    Finished({1, 0});
    // Set in the snapshot alone, so a true flag afterwards can only have come from the fallback
    // and not from judging.
    Data->Session.EventSnapshot.secondaryDone = 1;
    Progress.primaryDone = 0;
    Race->CheckEventObjectives(&Car(0));
    EXPECT_TRUE(Race->PlayerLost);
    EXPECT_FALSE(Progress.primaryDone);
    EXPECT_TRUE(Progress.secondaryDone);
    EXPECT_EQ(Group->primaryDone, 0);
    EXPECT_EQ(Group->secondaryDone, 0);

    // Done before the session: met again, counted no more.
    Fresh();
    Event.ObjectiveTypes[0] = OBJ_CLEAR;
    Event.ObjectiveTypes[1] = OBJ_CLEAR;
    // Progress itself still says not done, so the objective is judged and met; the snapshot is
    // what keeps the group's counter at 0.
    Data->Session.EventSnapshot.primaryDone = 1;
    Race->CheckEventObjectives(&Car(0));
    EXPECT_EQ(Group->primaryDone, 0);
    EXPECT_EQ(Group->secondaryDone, 1);
}

TEST_F(EventObjectivesTest, AStreakReadsNoMoreThanItsSixteenRaces)
{
    Fresh();
    Event.ObjectiveTypes[0] = OBJ_STREAKRANK;
    // The zeroed entries all read as first place, so rank 1 is met as long as nothing past the
    // array is read.
    Event.ObjectiveConditions[0] = 1;
    Race->StreakRaceIndex = 1000; // from a damaged progress block
    EXPECT_NO_FATAL_FAILURE(Race->CheckEventObjectives(&Car(0)));
    EXPECT_TRUE(Progress.primaryDone);
    Event.ObjectiveTypes[0] = OBJ_COMBINEDTIME;
    // With a limit of 0 the single second in entry 15 is enough to miss, which proves that the
    // last entry is added to the sum.
    Event.ObjectiveConditions[0] = 0;
    Event.EventType = RACE_STREAK;
    Race->StreakResults[15].Time = 1.0f;
    Race->CheckEventObjectives(&Car(0));
    EXPECT_FALSE(Progress.primaryDone); // the 16th race's time is counted, nothing past it

    // Without a current event nothing is judged.
    Data->Session.CurrentEvent = nullptr;
    // The miss just above has set the flag; it is cleared to show that this call leaves it alone.
    Race->PlayerLost = 0;
    Race->CheckEventObjectives(&Car(0));
    EXPECT_FALSE(Race->PlayerLost);
}

} // namespace
