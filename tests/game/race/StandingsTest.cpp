/*
 * Drives the race standings on small hand-built races and checks what an update or a finish leaves
 * in the race, the session, the profile, the menus and the network. A case usually builds a race,
 * places the cars, calls UpdateStandings for places and then FinishVehicle for results, payment
 * and achievements, in that order, because a finish works from the places already found. Session,
 * profile and network state carries over from one race to the next within a test, so loops clear
 * the fields they judge before they build on them. Later cases cover the time trial board, the
 * host's order message, the chat log and the allocations of the running race.
 */
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/race/RaceMessages.h"
#include "game/race/StandingsFixture.h"
#include "platform/store/Store.h"
#include "platform/store/UserStats.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"

namespace
{

using zvtest::StandingsFixture;

// Reads the race's pointer lists as slot numbers, so an expected order can be written as plain
// integers and a failed check prints something readable.
class StandingsTest : public StandingsFixture
{
protected:
    // Subtracting the start of GridSlots turns a pointer into its grid index, so the pointers in
    // the first `count` entries must point into that same array. A pointer to the third slot gives
    // 2.
    std::vector<int32_t> Order(SGridSlot* const* order, int32_t count)
    {
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < count; ++i)
            slots.push_back(int32_t(order[i] - Race->Level.GridSlots));
        return slots;
    }
    std::vector<int32_t> RaceOrder() { return Order(Race->Level.RaceOrder, Race->CarCount); }
    // The length comes from FinishOrderCount and not from CarCount, because this list can hold
    // fewer cars than the race; entries past the count are not read.
    std::vector<int32_t> FinishOrder()
    {
        return Order(Race->Level.FinishOrder, Race->Level.FinishOrderCount);
    }
    std::vector<int32_t> ResultsOrder()
    {
        return Order(Race->Level.ResultsOrder, Race->Level.ResultsOrderCount);
    }
    // A career session whose current event is `progress` of `event`.
    void EnterCareerEvent(SEventInfo& event, SEventProgress& progress)
    {
        progress.event = &event;
        // The session keeps a pointer to the caller's progress, which in these tests is a local
        // variable. A test must set CurrentEvent back to null before that variable goes out of
        // scope.
        Data->Session.CurrentEvent = &progress;
        Data->Session.Event = true;
        Data->Session.SingleRace = false;
    }
};

TEST(WrapLapDistanceTest, BringsADistanceIntoHalfALapEitherWayOnceAndLeavesALapWithoutLength)
{
    struct Case
    {
        float Distance, Lap, Expected;
    };
    // The result lies above minus half a lap and up to plus half a lap, so both 500 and -500 on a
    // lap of 1000 come out as 500. For 2510 the two whole laps go first, and the 510 left is past
    // the half, which gives -490.
    const Case cases[] = {
        {980.0f, 1000.0f, -20.0f},
        {-980.0f, 1000.0f, 20.0f},
        {500.0f, 1000.0f, 500.0f},
        {-500.0f, 1000.0f, 500.0f},
        {2510.0f, 1000.0f, 510.0f - 1000.0f},
        {30.0f, 1000.0f, 30.0f},
        // A track without a racing line has no lap: nothing to wrap into.
        {980.0f, 0.0f, 980.0f},
        {-5.0f, -1.0f, -5.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WrapLapDistance(c.Distance, c.Lap), c.Expected) << c.Distance << " on " << c.Lap;
    // A huge distance is one remainder, not billions of steps.
    const float huge = WrapLapDistance(3.0e38f, 1000.0f);
    // At this size neighbouring floats lie far more than a lap apart, so the exact remainder means
    // little. What must hold is that the result is in range.
    EXPECT_TRUE(huge > -500.0f && huge <= 500.0f) << huge;
    EXPECT_TRUE(std::isnan(WrapLapDistance(std::nanf(""), 1000.0f)));
    // An infinite distance has no remainder, so it ends as NaN just like a distance that was NaN
    // to begin with.
    EXPECT_TRUE(std::isnan(WrapLapDistance(std::numeric_limits<float>::infinity(), 1000.0f)));
}

TEST_F(StandingsTest, TheLineCountsALapEachWayAndLapsMayGoNegative)
{
    struct Case
    {
        float Previous, Now;
        int32_t LapsBefore, LapsAfter;
    };
    // The size of the jump tells a crossing from a move along the lap. From 950 to 20 is a drop of
    // 930 and counts as driving forwards over the line, while from 450 to 50 is a drop of 400 and
    // leaves the laps alone.
    const Case cases[] = {
        {950.0f, 20.0f, 0, 1},  // forwards over the line
        {20.0f, 950.0f, 1, 0},  // backwards: the lap is gone again
        {20.0f, 950.0f, 0, -1}, // backwards before the first crossing
        {500.0f, 520.0f, 2, 2}, // along the lap
        {450.0f, 50.0f, 0, 0},  // a jump that is no crossing
    };
    for (const Case& c : cases)
    {
        MakeRace(1);
        // Both distances are set by hand, since the update compares the earlier one with the
        // present one to find a crossing.
        Car(0).PreviousLineDistance = c.Previous;
        Car(0).LineDistance = c.Now;
        Car(0).LineLaps = c.LapsBefore;
        Race->UpdateStandings();
        EXPECT_EQ(Car(0).LineLaps, c.LapsAfter) << c.Previous << " -> " << c.Now;
    }
}

TEST_F(StandingsTest, RaceOrderSortsByProgressWhileFinishedCarsKeepTheirPlaces)
{
    MakeRace(4);
    // Slot 2 leads by a lap; slot 1 and 3 as placed.
    PlaceInOrder({1, 3, 0, 2}, 800.0f);
    // Laps weigh more than distance: slot 2 was placed last, yet one lap more puts it ahead of
    // slot 1, which leads the other three on the track.
    Car(2).LineLaps = 1;
    Race->UpdateStandings();
    EXPECT_EQ(RaceOrder(), (std::vector<int32_t>{2, 1, 3, 0}));
    // Position counts from 1 while the index in RaceOrder counts from 0, so `place` starts at 1
    // and grows with the walk.
    for (int32_t place = 1; int32_t slot : RaceOrder())
        EXPECT_EQ(Car(slot).Position, place++);
    EXPECT_EQ(Race->Level.FinishOrderCount, 0);

    // Slot 1 finishes second; slot 3 then passes it on the track but not in
    // the standings.
    Car(1).Finished = 1;
    // One lap and 100 is more progress than slot 1 has with no lap, so a plain sort would put slot
    // 3 ahead. The finished car holds its second place against that.
    Car(3).LineLaps = 1;
    Car(3).LineDistance = 100.0f;
    Race->UpdateStandings();
    EXPECT_EQ(RaceOrder(), (std::vector<int32_t>{2, 1, 3, 0}));
    // In a standard race the finish order lists the finished car alone, although slot 2 is still
    // ahead of it and running.
    EXPECT_EQ(FinishOrder(), (std::vector<int32_t>{1}));
    EXPECT_EQ(Car(1).Position, 2);
}

TEST_F(StandingsTest, SurvivalAndOneOnOneFinishOrdersHoldEveryCar)
{
    struct Case
    {
        int32_t RaceType;
        std::vector<int32_t> Finish;
    };
    // In the two special types the cars still running follow the finished one in their race order:
    // slot 0 is done, then come 2 and 1 as placed. A standard race stops after slot 0.
    const Case cases[] = {
        {RACE_STANDARD, {0}},
        // Slot 0 finished first and keeps its place ahead of the others.
        {RACE_SURVIVAL, {0, 2, 1}},
        {RACE_ONEONONE, {0, 2, 1}},
    };
    for (const Case& c : cases)
    {
        MakeRace(3);
        Data->Session.RaceType = c.RaceType;
        PlaceInOrder({2, 0, 1});
        Car(0).Finished = 1;
        Race->UpdateStandings();
        EXPECT_EQ(FinishOrder(), c.Finish) << c.RaceType;
    }
}

TEST_F(StandingsTest, TrackOrderAndNeighboursFollowTheLapAcrossTheLine)
{
    MakeRace(3);
    Car(0).LineDistance = 990.0f;
    Car(1).LineDistance = 10.0f;
    Car(2).LineDistance = 500.0f;
    Race->UpdateStandings();
    // 500, then 990, then 10 just past the line: each car's ahead is the
    // next one along the lap.
    EXPECT_EQ(Order(Race->Level.TrackOrder, 3), (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(Car(2).CarAhead, &Car(0));
    EXPECT_EQ(Car(0).CarAhead, &Car(1));
    // The neighbours form a ring: from 10 the next car along the lap is the one at 500, so the
    // last entry of the track order has the first one ahead of it.
    EXPECT_EQ(Car(1).CarAhead, &Car(2));
    EXPECT_EQ(Car(2).CarBehind, &Car(1));
    EXPECT_EQ(Car(0).CarBehind, &Car(2));

    // Without a racing line (L = 0) the order is by plain distance, and the
    // update ends.
    Race->Level.RacingLineLength = 0.0f;
    Race->UpdateStandings();
    // The distances 10, 500 and 990 now sort as plain numbers, which gives slots 1, 2 and 0. With
    // no length there is nothing that could carry 10 past 990.
    EXPECT_EQ(Order(Race->Level.TrackOrder, 3), (std::vector<int32_t>{1, 2, 0}));
}

TEST_F(StandingsTest, PlacesGainedOpenTheBonusWindowAndPlacesLostMarkTheObjectives)
{
    // The player drives slot 3 of four, so the first placing puts the player last.
    MakeRace(4, 3);
    Race->ElapsedRaceTime = 12.0f;
    PlaceInOrder({0, 1, 2, 3});
    Race->UpdateStandings();
    // The first update has no place to compare with.
    EXPECT_EQ(Race->PlayerPosition, 4);
    EXPECT_FALSE(Race->Overtaken);
    EXPECT_EQ(Race->BonusOvertakes, 0);

    // From last place, in the slipstream.
    Car(3).SlipstreamAmount = 0.8f;
    PlaceInOrder({0, 1, 3, 2});
    Race->UpdateStandings();
    EXPECT_EQ(Race->PlayerPosition, 3);
    EXPECT_EQ(Race->BonusOvertakes, 1);
    // A gained place opens a window of a quarter of a second. LastOvertakeFromLastTime is stamped
    // along with LastOvertakeTime here because the player moved from fourth of four to third.
    EXPECT_FLOAT_EQ(Race->BonusWindowTimer, 0.25f);
    EXPECT_FLOAT_EQ(Race->LastOvertakeTime, 12.0f);
    EXPECT_FLOAT_EQ(Race->LastOvertakeFromLastTime, 12.0f);
    EXPECT_TRUE(Race->Slipstreaming);

    // A second gain inside the window counts on; not from last place.
    Race->ElapsedRaceTime = 12.1f;
    PlaceInOrder({0, 3, 1, 2});
    Race->UpdateStandings();
    EXPECT_EQ(Race->BonusOvertakes, 2);
    EXPECT_FLOAT_EQ(Race->LastOvertakeTime, 12.1f);
    // This gain went from third to second, so the stamp for leaving last place stays at 12.0 while
    // the general one moves on to 12.1.
    EXPECT_FLOAT_EQ(Race->LastOvertakeFromLastTime, 12.0f);

    // Lost again inside the window: the window ends, no overtaken mark.
    PlaceInOrder({0, 1, 3, 2});
    Race->UpdateStandings();
    EXPECT_EQ(Race->BonusOvertakes, 0);
    // Closing the window matters for the next loss: with the timer at zero, the drop back to
    // fourth counts as being overtaken.
    EXPECT_FLOAT_EQ(Race->BonusWindowTimer, 0.0f);
    EXPECT_FALSE(Race->Overtaken);
    // Lost outside a window.
    PlaceInOrder({0, 1, 2, 3});
    Race->UpdateStandings();
    EXPECT_TRUE(Race->Overtaken);

    // A replay gains places without stamping the times.
    Race->ReplayPlayback = 1;
    Race->ElapsedRaceTime = 30.0f;
    PlaceInOrder({0, 1, 3, 2});
    Race->UpdateStandings();
    // The count starts again at 1, since the loss had cleared it. The clock says 30.0, but the
    // stamp stays at the 12.1 of the live race.
    EXPECT_EQ(Race->BonusOvertakes, 1);
    EXPECT_FLOAT_EQ(Race->LastOvertakeTime, 12.1f);
}

TEST_F(StandingsTest, LeadingBeforeTheFirstLapAndThenLosingTheLeadMarksOvertaken)
{
    MakeRace(3, 0);
    PlaceInOrder({0, 1, 2});
    Race->UpdateStandings();
    EXPECT_TRUE(Race->HasLed);
    EXPECT_FALSE(Race->Overtaken);
    // Leading only after a lap is done does not count as having led.
    Race->HasLed = 0;
    Car(0).LapsDone = 1;
    Race->UpdateStandings();
    EXPECT_FALSE(Race->HasLed);

    // Back at no laps done, the same first place sets the mark again, and the loss of the lead
    // that follows needs it to be set.
    Car(0).LapsDone = 0;
    Race->UpdateStandings();
    ASSERT_TRUE(Race->HasLed);
    // Passed inside a window of the player's own: still marked, the lead is gone.
    Race->BonusWindowTimer = 0.0f;
    PlaceInOrder({1, 0, 2});
    Race->UpdateStandings();
    EXPECT_EQ(Race->PlayerPosition, 2);
    EXPECT_TRUE(Race->Overtaken);
}

TEST_F(StandingsTest, TheFinishStampsTheCarCopiesTheResultsAndEndsThePlayersRace)
{
    MakeRace(3, 1);
    PlaceInOrder({1, 0, 2});
    // The places are worked out before the finish, since FinalPosition and the win count rest on
    // the player being first.
    Race->UpdateStandings();
    Race->ElapsedRaceTime = 83.5f;
    Race->ClassBestTime = 81.0f;
    Race->SectorTimes[3] = 20.5f;
    Data->Session.MoneyWon = 1200;
    // A total that does not start at zero shows that the prize is added and not written over: 100
    // and 1200 make 1300, while the purse goes from 0 to 1200.
    Data->Profile.block.totalMoneyEarned = 100;

    Race->FinishVehicle(&Car(1));
    EXPECT_TRUE(Car(1).Finished);
    // On a live finish both times take the elapsed race time. They are separate fields, and a
    // replay fills FinishTime alone.
    EXPECT_FLOAT_EQ(Car(1).FinishTime, 83.5f);
    EXPECT_FLOAT_EQ(Car(1).RaceTime, 83.5f);
    EXPECT_EQ(ResultsOrder(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(Race->PlayerFinished);
    EXPECT_EQ(Race->FinalPosition, 1);
    EXPECT_FLOAT_EQ(Race->SavedClassBestTime, 81.0f);
    EXPECT_FLOAT_EQ(Race->ResultSectorTimes[3], 20.5f);
    EXPECT_EQ(Data->Profile.block.totalArcadeWins, 1);
    EXPECT_EQ(Data->Profile.block.money, 1200);
    EXPECT_EQ(Data->Profile.block.totalMoneyEarned, 1300);
    EXPECT_EQ(Menus.EndPages, 1);
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_MENU);
    // Achievement 30 needs a million earned in total, and 1300 is far below it.
    EXPECT_FALSE(Unlocked(30));

    // Finished again: only the standings move; nothing is paid twice.
    Race->ElapsedRaceTime = 85.0f;
    Race->FinishVehicle(&Car(1));
    EXPECT_FLOAT_EQ(Car(1).RaceTime, 83.5f);
    EXPECT_EQ(Data->Profile.block.money, 1200);
    EXPECT_EQ(Data->Profile.block.totalArcadeWins, 1);
    EXPECT_EQ(Menus.EndPages, 1);

    // A computer car behind: its own time, the results grow; nothing paid.
    Race->ElapsedRaceTime = 90.0f;
    Race->FinishVehicle(&Car(0));
    EXPECT_FLOAT_EQ(Car(0).RaceTime, 90.0f);
    // The results list is in order of finishing, so the player's slot 1 stays in front and slot 0
    // is appended.
    EXPECT_EQ(ResultsOrder(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Data->Profile.block.money, 1200);
    EXPECT_EQ(Menus.EndPages, 1);
}

TEST_F(StandingsTest, ALostRaceKeepsTheMoneyOutOfTheEarningsAndAMillionEarnedUnlocks)
{
    MakeRace(2, 0);
    Data->Session.MoneyWon = 500;
    Race->PlayerLost = 1;
    Race->FinishVehicle(&Car(0));
    // The purse takes the 500 even after a loss; what a loss withholds is the addition to the
    // lifetime total.
    EXPECT_EQ(Data->Profile.block.money, 500);
    EXPECT_EQ(Data->Profile.block.totalMoneyEarned, 0);

    MakeRace(2, 0);
    Race->PlayerLost = 0;
    // The 500 set above is still the session's prize, so 999800 becomes 1000300 and passes the
    // million within this one finish.
    Data->Profile.block.totalMoneyEarned = 999800;
    Race->FinishVehicle(&Car(0));
    EXPECT_EQ(Data->Profile.block.totalMoneyEarned, 1000300);
    EXPECT_TRUE(Unlocked(30));
}

TEST_F(StandingsTest, AReplayFinishWritesNoResults)
{
    MakeRace(2, 0);
    Race->ReplayPlayback = 1;
    Race->ElapsedRaceTime = 40.0f;
    Data->Session.MoneyWon = 900;
    Race->FinishVehicle(&Car(0));
    EXPECT_TRUE(Car(0).Finished);
    // The car itself is stamped in a replay as well. RaceTime, the results list, the purse, the
    // wins and the end page are what the replay leaves alone.
    EXPECT_FLOAT_EQ(Car(0).FinishTime, 40.0f);
    EXPECT_FLOAT_EQ(Car(0).RaceTime, 0.0f);
    EXPECT_EQ(Race->Level.ResultsOrderCount, 0);
    EXPECT_TRUE(Race->PlayerFinished);
    EXPECT_EQ(Data->Profile.block.money, 0);
    EXPECT_EQ(Data->Profile.block.totalArcadeWins, 0);
    EXPECT_EQ(Menus.EndPages, 0);
}

TEST_F(StandingsTest, TheCityBitOnlyForCitiesTheProgressWordHolds)
{
    // The entry is looked up once and used across the races below, so MakeRace must leave the
    // profile's achievements in place or this pointer would go stale.
    auto* cities = Data->Profile.achievements.FindAs<SAchievementState>(20);
    struct Case
    {
        int32_t City;
        uint32_t Before, After;
        bool Unlocks;
    };
    // The city number picks the bit: city 3 gives 8. City 9 adds 0x200 to 0x1FF and completes the
    // ten low bits, which unlocks the achievement. City 31 still fits the unsigned word as its top
    // bit but completes nothing.
    const Case cases[] = {
        {3, 0, 8, false},  {9, 0x1FF, 0x3FF, true}, {31, 0, 0x80000000u, false},
        {32, 5, 5, false}, // past the word: no bit, and no undefined shift
        {-1, 5, 5, false}, {1000, 5, 5, false},
    };
    for (const Case& c : cases)
    {
        MakeRace(1, 0);
        cities->progress = c.Before;
        cities->unlocked = 0;
        Track.CityIndex = c.City;
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(cities->progress, c.After) << c.City;
        EXPECT_EQ(cities->unlocked != 0, c.Unlocks) << c.City;
    }
}

TEST_F(StandingsTest, WinsGiveTheQuickWinAndTheHardestDifficultyAchievements)
{
    struct Case
    {
        float Overtake, Finish;
        int32_t Difficulty, Class, RaceType;
        bool Quick, Hardest;
    };
    // The quick win looks at the time between the last overtake and the finish: 4 seconds is quick
    // enough and 6 is not. The hardest-difficulty win needs difficulty 2, class 0 and a race that
    // is no time trial; the second, third and fourth rows each miss one of these.
    const Case cases[] = {
        {56.0f, 60.0f, 2, 0, RACE_STANDARD, true, true},
        {54.0f, 60.0f, 2, 1, RACE_STANDARD, false, false},
        {0.0f, 4.0f, 1, 0, RACE_STANDARD, false, false}, // no overtake at all
        {58.0f, 60.0f, 2, 0, RACE_TIMETRIAL, true, false},
    };
    for (const Case& c : cases)
    {
        for (int32_t n : {22, 36})
            Data->Profile.achievements.FindAs<SAchievementState>(uint32_t(n))->unlocked = 0;
        MakeRace(2, 0);
        PlaceInOrder({0, 1});
        Data->Session.RaceType = c.RaceType;
        Data->Profile.block.selection[0].difficulty = c.Difficulty;
        CarInfos[0].Class = c.Class;
        // This is set before the update and survives it, because the first update of a race has no
        // earlier place to compare with and so stamps no overtake. An overtake time of 0 stands
        // for none, which is why 0.0 and 4.0 give no quick win.
        Race->LastOvertakeTime = c.Overtake;
        Race->ElapsedRaceTime = c.Finish;
        Race->UpdateStandings();
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(Unlocked(22), c.Quick) << c.Overtake;
        EXPECT_EQ(Unlocked(36), c.Hardest) << c.Difficulty << " " << c.Class;
    }
}

TEST_F(StandingsTest, TheRoomCardPaysByPlaceTwiceForAWinAndNothingToTheLast)
{
    auto* card = new SCardInfo{}; // the catalogue owns it
    card->Id = 0xCA4D;
    card->ExperiencePrize = 10;
    card->MoneyPrize = 100;
    card->CarPrize = -1;
    card->LiveryPrize = -1;
    Data->Catalogue.Cards.Insert(card->Id, card);
    Data->Profile.block.selectedCardId = card->Id;
    // The selected card is in the profile and the room's card is in the network state; both name
    // the same catalogue entry here.
    Network.CardId = card->Id;

    struct Case
    {
        int32_t Place;
        int32_t Experience, Money, Challenges;
    };
    // Four cars: shares N - P + 1, doubled for the win.
    const Case cases[] = {
        {1, 2 * 10 * 4, 2 * 4 * 100, 1},
        {2, 10 * 3, 3 * 100, 0},
        {4, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        MakeRace(4, 0);
        GoOnline(false, true);
        Data->Session.RaceType = RACE_STANDARD;
        // The finish adds to these totals, so they go back to zero for each place; otherwise the
        // second case would still hold the winner's 800.
        Data->Session.Experience = 0;
        Data->Profile.block.money = Data->Profile.block.totalMoneyEarned = 0;
        Data->Profile.block.challengesWon = 0;
        Data->Profile.achievements.FindAs<SAchievementState>(52)->unlocked = 0;
        PlacePlayer(c.Place);
        Race->UpdateStandings();
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(Data->Session.Experience, c.Experience) << c.Place;
        EXPECT_EQ(Data->Profile.block.money, c.Money) << c.Place;
        EXPECT_EQ(Data->Profile.block.totalMoneyEarned, c.Money) << c.Place;
        EXPECT_EQ(Data->Profile.block.challengesWon, c.Challenges) << c.Place;
        EXPECT_EQ(Unlocked(52), c.Place == 1);
        EXPECT_TRUE(Unlocked(42)); // any online event finish
    }
    // The win awarded the card into the collection.
    const auto* held = Data->Profile.cards.FindAs<SCardEntry>(card->Id);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->won);
}

TEST_F(StandingsTest, ChallengesWonUnlockTheirThresholdsUpToTheHundredth)
{
    auto* card = new SCardInfo{};
    card->Id = 0xCA4E;
    // The room names this card, so it has to be in the catalogue before the finish looks it up.
    card->CarPrize = card->LiveryPrize = -1;
    Data->Catalogue.Cards.Insert(card->Id, card);
    Network.CardId = card->Id;
    struct Case
    {
        int32_t WonBefore;
        int32_t HighestUnlocked; // 52 when no threshold is reached
    };
    // The finish adds one win before it compares, so 4 before means the fifth win and unlocks 53,
    // while 3 before makes four and stays at 52. In the same way 98 becomes 99 and stops at 58,
    // and 99 becomes 100 and reaches 59.
    const Case cases[] = {{3, 52},  {4, 53},  {9, 54},  {19, 55}, {29, 56},
                          {39, 57}, {49, 58}, {98, 58}, {99, 59}};
    for (const Case& c : cases)
    {
        // The flags are cleared for each case because an unlock from an earlier one would still be
        // set and would hide a wrong threshold.
        for (int32_t n = 52; n <= 59; ++n)
            Data->Profile.achievements.FindAs<SAchievementState>(uint32_t(n))->unlocked = 0;
        MakeRace(3, 0);
        GoOnline(false, true);
        Data->Profile.block.challengesWon = c.WonBefore;
        // First place is written straight into the race, since no update ran before this finish to
        // work it out.
        Race->PlayerPosition = 1;
        Race->FinishVehicle(&Car(0));
        // The thresholds add up: the hundredth win unlocks the whole run from 52 to 59 in one
        // finish, even when the lower ones had been cleared.
        for (int32_t n = 52; n <= 59; ++n)
            EXPECT_EQ(Unlocked(n), n <= c.HighestUnlocked) << c.WonBefore + 1 << " won, achievement " << n;
    }
}

TEST_F(StandingsTest, OnlineWinsCountOutsideEventsAndBeatingAHigherHostUnlocks)
{
    MakeRace(2, 0);
    GoOnline(true, false);
    Race->PlayerPosition = 1;
    Race->FinishVehicle(&Car(0));
    EXPECT_EQ(Data->Profile.block.onlineArcadeWins, 1);
    EXPECT_FALSE(Unlocked(42));

    // Online the pause page gives way to the results.
    MakeRace(2, 0);
    Race->Paused = 1;
    Race->FinishVehicle(&Car(0));
    EXPECT_EQ(Menus.PausesClosed, 1);
    EXPECT_FALSE(Race->Paused);
    // The page count runs on over the test, so the finish of the first race accounts for one of
    // the two.
    EXPECT_EQ(Menus.EndPages, 2);

    // The lower rank has to come first. Achievement 50 is not cleared between the passes, so once
    // the host of rank 5 has unlocked it, a check that it is still locked would fail.
    for (uint32_t hostRank : {3u, 5u})
    {
        MakeRace(2, 0);
        GoOnline(false, true);
        Network.LocalRank = 4;
        Network.HostRank = hostRank;
        Race->PlayerPosition = 1;
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(Unlocked(50), hostRank > 4) << hostRank;
    }
    // The two wins come from the races before the loop; the two event races in the loop add none.
    EXPECT_EQ(Data->Profile.block.onlineArcadeWins, 2); // event wins are no arcade wins
}

TEST_F(StandingsTest, StreakRacesRecordTheirResultOnlyInsideTheBlock)
{
    SEventInfo event{};
    event.EventType = RACE_STREAK;
    // With eight races in the streak the last index is 7, so the cases at 0, 3 and 4 record a
    // result without bringing the streak to its end.
    event.RaceCount = 8;
    event.ObjectiveConditions[0] = 2; // a place within the first two
    SEventProgress progress{};
    EnterCareerEvent(event, progress);
    Data->Session.RaceType = RACE_STREAK;

    struct Case
    {
        int32_t RaceIndex;
        std::vector<int32_t> Ahead; // who finished before the player
        bool Lost;
    };
    // With a limit of two places, one car ahead still passes and is recorded as FinishIndex 1,
    // while two cars ahead lose the race and leave its entry empty. The indexes 16 and -1 stand
    // for entries outside the block, and no entry may change for them.
    const Case cases[] = {
        {0, {}, false}, {3, {1}, false}, {4, {1, 2}, true}, {16, {}, false}, {-1, {}, false}};
    for (const Case& c : cases)
    {
        MakeRace(3, 0);
        std::memset(Race->StreakResults, 0, sizeof Race->StreakResults);
        Race->StreakRaceIndex = c.RaceIndex;
        Race->PlayerLost = 0;
        PlaceInOrder({1, 2, 0});
        Race->UpdateStandings();
        // The cars ahead finish at 70 and the player at 75, so a recorded 75 can only be the
        // player's own time.
        Race->ElapsedRaceTime = 70.0f;
        for (int32_t ahead : c.Ahead)
            Race->FinishVehicle(&Car(ahead));
        Race->ElapsedRaceTime = 75.0f;
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(Race->PlayerLost != 0, c.Lost) << c.RaceIndex;
        for (int32_t i = 0; i < RACE_STREAK_RESULTS; ++i)
        {
            const bool written = i == c.RaceIndex && !c.Lost;
            // FinishIndex counts the cars that finished before the player, so a win is 0, the same
            // as an untouched entry. The time is what tells the two apart.
            EXPECT_EQ(Race->StreakResults[i].FinishIndex, written ? int32_t(c.Ahead.size()) : 0) << i;
            EXPECT_FLOAT_EQ(Race->StreakResults[i].Time, written ? 75.0f : 0.0f) << i;
        }
    }
    Data->Session.CurrentEvent = nullptr;
}

TEST_F(StandingsTest, TheLastRaceOfAStreakJudgesTheEventAndItsAchievementUnlessTheRaceWasLeft)
{
    SEventInfo event{};
    event.EventType = RACE_STREAK;
    event.RaceCount = 3;
    event.ObjectiveTypes[0] = event.ObjectiveTypes[1] = OBJ_CLEAR;
    event.ObjectiveConditions[0] = 3;
    event.CarPrizes[0] = event.CarPrizes[1] = event.LiveryPrizes[0] = event.LiveryPrizes[1] = -1;
    SEventProgress progress{};
    EnterCareerEvent(event, progress);
    Data->Session.RaceType = RACE_STREAK;
    struct Case
    {
        int32_t RaceIndex;
        bool Left;
        bool Judged, Achievement;
    };
    // Three races make index 2 the last one, so index 1 leaves the objectives open. Leaving the
    // last race still gets the event judged but withholds achievement 28.
    const Case cases[] = {{1, false, false, false}, {2, true, true, false}, {2, false, true, true}};
    for (const Case& c : cases)
    {
        // The done flags and the session's copy of them both start empty, so each case judges an
        // event that has not been met yet.
        progress.primaryDone = progress.secondaryDone = 0;
        Data->Session.EventSnapshot = SEventProgress{};
        Data->Profile.achievements.FindAs<SAchievementState>(28)->unlocked = 0;
        Data->RaceLeft = c.Left;
        MakeRace(2, 0);
        Race->StreakRaceIndex = c.RaceIndex;
        Race->FinishVehicle(&Car(0));
        EXPECT_EQ(progress.primaryDone != 0, c.Judged) << c.RaceIndex;
        EXPECT_EQ(Unlocked(28), c.Achievement) << c.RaceIndex << " " << c.Left;
    }
    Data->Session.CurrentEvent = nullptr;
}

TEST_F(StandingsTest, AnOfflineEventPaysItsObjectivesOnceAndKeepsTheEventForTheResults)
{
    SEventInfo event{};
    event.EventType = RACE_STANDARD;
    event.RaceCount = 1;
    // Both objectives are met by leading from start to finish: the first asks for first place, and
    // the second for not being overtaken.
    event.ObjectiveTypes[0] = OBJ_RANK;
    event.ObjectiveConditions[0] = 1;
    event.ObjectiveTypes[1] = OBJ_NOOVERTAKE;
    event.MoneyPrizes[0] = 3000;
    event.MoneyPrizes[1] = 700;
    event.CarPrizes[0] = event.CarPrizes[1] = -1;
    event.LiveryPrizes[0] = event.LiveryPrizes[1] = -1;
    SEventProgress progress{};
    EnterCareerEvent(event, progress);

    // The progress lives outside the loop, so the second run finds both objectives done already.
    // The first pays 3000 + 700 = 3700 and the second nothing, though both judge the objectives as
    // met.
    for (int run = 0; run < 2; ++run)
    {
        MakeRace(2, 0);
        PlaceInOrder({0, 1});
        Race->UpdateStandings();
        Data->Session.MoneyWon = 0;
        Race->FinishVehicle(&Car(0));
        EXPECT_TRUE(progress.primaryDone);
        EXPECT_TRUE(progress.secondaryDone);
        EXPECT_TRUE(Data->Session.EventSnapshot.primaryDone);
        // Paid the first time only.
        EXPECT_EQ(Data->Session.MoneyWon, run == 0 ? 3700 : 0) << run;
        EXPECT_FALSE(Race->PlayerLost);
    }
    Data->Session.CurrentEvent = nullptr;
}

TEST_F(StandingsTest, TimeTrialAndCheckpointRecordsGoToTheProfile)
{
    auto* record = new SRaceProgress;
    record->raceId = RaceInfo.Id;
    Data->Profile.raceProgress.Insert(RaceInfo.Id, record);

    struct Case
    {
        int32_t RaceType;
        float ClassBefore, BestBefore, Elapsed;
        float ClassAfter, BestAfter;
        bool SectorsKept, SplitsKept;
    };
    // A stored time of 0 counts as no record, so 62 is taken as the best. Against 60 and 55 it is
    // slower and changes nothing. Time trials keep their sectors under the car's class, checkpoint
    // races keep theirs in bestLapSections.
    const Case cases[] = {
        {RACE_TIMETRIAL, 0.0f, 0.0f, 62.0f, 62.0f, 62.0f, true, false},
        {RACE_TIMETRIAL, 60.0f, 55.0f, 62.0f, 60.0f, 55.0f, false, false}, // slower: nothing kept
        {RACE_CHECKPOINT, 0.0f, 0.0f, 44.0f, 44.0f, 44.0f, false, true},
    };
    for (const Case& c : cases)
    {
        *record = SRaceProgress{};
        // The assignment above also wiped the id, which has to match the race again before the
        // finish.
        record->raceId = RaceInfo.Id;
        MakeRace(1, 0);
        CarInfos[0].Class = 2;
        Data->Session.RaceType = c.RaceType;
        record->bestTimes[2] = c.ClassBefore;
        record->bestTime = c.BestBefore;
        Race->ClassBestTime = c.ClassBefore;
        Race->ElapsedRaceTime = c.Elapsed;
        for (int32_t s = 0; s < RACE_SECTOR_MAX; ++s)
        {
            // Sector s gets 10 + s seconds, so index 5 must show 15 wherever the sectors were
            // kept; a shifted or partial copy would show another number.
            Race->SectorTimes[s] = 10.0f + float(s);
            Race->TargetSectorTimes[s] = 0.0f;
        }
        Race->FinishVehicle(&Car(0));
        EXPECT_FLOAT_EQ(record->bestTimes[2], c.ClassAfter) << c.RaceType;
        EXPECT_FLOAT_EQ(record->bestTime, c.BestAfter) << c.RaceType;
        EXPECT_FLOAT_EQ(record->sectionTimes[2][5], c.SectorsKept ? 15.0f : 0.0f) << c.RaceType;
        EXPECT_FLOAT_EQ(record->bestLapSections[5], c.SplitsKept ? 15.0f : 0.0f) << c.RaceType;
        EXPECT_FLOAT_EQ(Race->TargetSectorTimes[5], c.SectorsKept || c.SplitsKept ? 15.0f : 0.0f)
            << c.RaceType;
        // This holds the best from before the race, even when the finish has just set a new one,
        // so the old time is still there to compare with.
        EXPECT_FLOAT_EQ(Race->SavedClassBestTime, c.ClassBefore);
    }

    // In an event the event's targets rule: nothing is recorded.
    SEventInfo event{};
    SEventProgress progress{};
    progress.event = &event;
    Data->Session.CurrentEvent = &progress;
    Data->Session.Event = true;
    *record = SRaceProgress{};
    MakeRace(1, 0);
    Data->Session.RaceType = RACE_TIMETRIAL;
    // By the first case above, 50 seconds against an empty record would be a new best, so the zero
    // below comes from the event.
    Race->ElapsedRaceTime = 50.0f;
    Race->FinishVehicle(&Car(0));
    EXPECT_FLOAT_EQ(record->bestTime, 0.0f);
    Data->Session.CurrentEvent = nullptr;
}

TEST_F(StandingsTest, ANewTimeTrialBestReachesTheStoresBoard)
{
    // A local store in a folder of its own; a faster rival on the board.
    zvtest::TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The text is copied at once, because the setenv below may change or free the storage that
    // getenv returned.
    const std::string oldXdg = old ? old : "";
    setenv("XDG_DATA_HOME", dir.Str().c_str(), 1);
    plat::store::SetSwitches({});
    // The folder variable must be set before this call, so that the store starts in the temporary
    // folder and not in the user's own data.
    ASSERT_TRUE(plat::store::Init());
    const int32_t rivalCar = 50001;
    // The board name is the car class, an underscore and the race id; the 2 has to match the class
    // given to the car below.
    const std::string board = "2_" + std::to_string(RaceInfo.Id);
    // Scores are in milliseconds and the board sorts upwards, so the rival's 50000 ranks ahead of
    // the 62000 that 62 seconds become.
    ASSERT_TRUE(plat::store::SeedLeaderboardEntry(board.c_str(), plat::store::LeaderboardSort::Ascending,
                                                  1000, "Rival", 50000, &rivalCar, 1));

    MakeRace(1, 0);
    CarInfos[0].Class = 2;
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race->ElapsedRaceTime = 62.0f;
    Race->FinishVehicle(&Car(0));
    // The store answers through callbacks and the leaderboard code takes up the answers in Update,
    // so the two take turns. Four rounds are enough for the time to go up and the rank to come
    // back.
    for (int i = 0; i < 4; ++i)
    {
        Data->Leaderboards.Update();
        plat::store::RunCallbacks();
    }
    EXPECT_EQ(Data->Session.LeaderboardRank, 2); // 62.000 s behind the rival's 50.000 s

    plat::store::Shutdown();
    // The environment belongs to the whole process, so a later test would otherwise look for its
    // data in a folder that is gone once `dir` is destroyed.
    if (oldXdg.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
}

TEST_F(StandingsTest, OneOnOneFinishesThePlayerWithTheOpponent)
{
    for (bool online : {false, true})
    {
        MakeRace(2, 0);
        Data->Session.RaceType = RACE_ONEONONE;
        if (online)
            GoOnline(false, false);
        Car(1).DriverKind = online ? DRIVER_REMOTE : DRIVER_COMPUTER;
        // Only the opponent is finished here; the player's car must follow from this call. Behind
        // a computer driver that is no loss, behind a remote one it is.
        Race->FinishVehicle(&Car(1));
        EXPECT_TRUE(Car(0).Finished);
        EXPECT_TRUE(Race->PlayerFinished);
        EXPECT_EQ(Race->PlayerLost != 0, online);
        // Both are listed: one on one keeps every car in the finish order.
        EXPECT_EQ(Race->Level.FinishOrderCount, 2);
    }
}

TEST_F(StandingsTest, TheHostSendsTheFinishingOrderAfterEveryFinishButInSurvival)
{
    MakeRace(3, 0);
    GoOnline(true, false);
    Car(1).DriverKind = Car(2).DriverKind = DRIVER_REMOTE;
    PlaceInOrder({2, 0, 1});
    Race->UpdateStandings();
    // The race clock and the elapsed time differ, so the bytes show which one goes where: the
    // clock into the header and the elapsed times into the entries.
    Race->RaceClock = 95.25f;
    Race->ElapsedRaceTime = 91.5f;
    Race->FinishVehicle(&Car(2));
    ASSERT_EQ(Network.Sent.size(), 1u);
    EXPECT_EQ(Network.Priority, ERacePacketPriority::Medium);
    EXPECT_EQ(Network.Reliability, ERacePacketReliability::ReliableOrdered);
    EXPECT_EQ(Network.Channel, 1);

    Race->ElapsedRaceTime = 92.0f;
    Race->FinishVehicle(&Car(0));
    // Each finish sends the whole order so far and not just the new car, so the second message
    // holds both entries.
    ASSERT_EQ(Network.Sent.size(), 2u);
    // id, clock, n = 2, slots 2 and 0, times 91.5 and 92.0, zeros past n.
    std::vector<uint8_t> expected(RACE_ORDER_MESSAGE_SIZE, 0);
    // The fields are packed without padding, and a four-byte value at offset 1 is not aligned, so
    // it is copied as bytes instead of being written through a typed pointer.
    auto put = [&](size_t at, const void* value) { std::memcpy(&expected[at], value, 4); };
    expected[0] = 145;
    const float clock = 95.25f, first = 91.5f, second = 92.0f;
    const int32_t n = 2, slotA = 2, slotB = 0;
    put(1, &clock);
    put(5, &n);
    put(9, &slotA);
    put(13, &slotB);
    // The slots start at 9 and take 16 times 4 bytes, so the times start at 73 however few cars
    // have finished.
    put(73, &first);
    put(77, &second);
    EXPECT_EQ(Network.Sent[1], expected);

    MakeRace(2, 0);
    Network.Sent.clear();
    Data->Session.RaceType = RACE_SURVIVAL;
    Race->FinishVehicle(&Car(1));
    EXPECT_TRUE(Network.Sent.empty());

    // A guest sends nothing.
    MakeRace(2, 0);
    Data->Session.RaceType = RACE_STANDARD;
    // Only the host flag changes for this race; the car, the race type and the finish are as they
    // could be on a host.
    Network.Host = false;
    Race->FinishVehicle(&Car(1));
    EXPECT_TRUE(Network.Sent.empty());
}

TEST_F(StandingsTest, AGuestTakesTheHostsOrderAndRefusesWhatIsNoOrder)
{
    MakeRace(4, 0);
    GoOnline(false, false);
    for (int32_t i = 1; i < 4; ++i)
        Car(i).DriverKind = DRIVER_REMOTE;
    // Count is given apart from the lists, so a message can claim a number of cars that does not
    // fit the race.
    auto message = [](int32_t count, std::vector<int32_t> slots, std::vector<float> times)
    {
        SRaceOrderMessage m;
        m.RaceClock = 100.0f;
        m.Count = count;
        for (size_t i = 0; i < slots.size(); ++i)
            m.Slots[i] = slots[i];
        for (size_t i = 0; i < times.size(); ++i)
            m.Times[i] = times[i];
        uint8_t bytes[RACE_ORDER_MESSAGE_SIZE];
        WriteRaceOrderMessage(m, bytes);
        return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
    };

    // Refused whole: more cars than the race has, a wrong id, too short.
    std::vector<uint8_t> five = message(5, {1, 2, 3, 0, 0}, {});
    EXPECT_FALSE(Race->ApplyNetRaceOrder(five.data(), five.size()));
    std::vector<uint8_t> other = message(1, {1}, {50.0f});
    other[0] = 144;
    EXPECT_FALSE(Race->ApplyNetRaceOrder(other.data(), other.size()));
    other[0] = 145;
    EXPECT_FALSE(Race->ApplyNetRaceOrder(other.data(), RACE_ORDER_MESSAGE_SIZE - 1));
    EXPECT_FALSE(Race->ApplyNetRaceOrder(nullptr, 0));
    // A refused message must leave no trace: the second one named slot 1 with a usable time, and
    // still no car may have finished.
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_FALSE(Car(i).Finished);

    // Slot 3 first, then the player's own car (finished by its own line),
    // a slot past the grid, slot 3 again and slot 1 with a time that is no time.
    Race->ElapsedRaceTime = 60.0f;
    const float nan = std::nanf("");
    std::vector<uint8_t> order = message(5, {3, 0, 9, 3, 1}, {58.0f, 59.0f, 1.0f, 2.0f, nan});
    EXPECT_FALSE(Race->ApplyNetRaceOrder(order.data(), order.size())); // 5 > 4 cars
    order = message(4, {3, 0, 9, 1}, {58.0f, 59.0f, 1.0f, nan});
    ASSERT_TRUE(Race->ApplyNetRaceOrder(order.data(), order.size()));
    EXPECT_TRUE(Car(3).Finished);
    EXPECT_FLOAT_EQ(Car(3).RaceTime, 58.0f);
    EXPECT_TRUE(Car(1).Finished);
    // A time that is not a number is replaced by the elapsed race time, so the car still finishes
    // and a comparison on the results never meets a NaN.
    EXPECT_FLOAT_EQ(Car(1).RaceTime, 60.0f); // its own, the NaN is not kept
    EXPECT_FALSE(Car(0).Finished);           // the local car finishes by its own line
    EXPECT_FALSE(Car(2).Finished);
    // Slot 9 does not exist in a race of four and is skipped. The player's slot 0 keeps its place
    // in the list although its car has not finished yet.
    EXPECT_EQ(ResultsOrder(), (std::vector<int32_t>{3, 0, 1}));

    // The same order again changes nothing.
    ASSERT_TRUE(Race->ApplyNetRaceOrder(order.data(), order.size()));
    EXPECT_FLOAT_EQ(Car(3).RaceTime, 58.0f);
    EXPECT_EQ(ResultsOrder(), (std::vector<int32_t>{3, 0, 1}));
}

TEST_F(StandingsTest, TheChatLogKeepsTheNewestFiveLinesEachWithItsKind)
{
    for (int32_t i = 0; i < 7; ++i)
    {
        const std::string text = "line " + std::to_string(i);
        Race->PushChatLine(text.c_str(), i % 2);
        // The newest line sits at the last index and the older ones move down. Its timer starts at
        // 4 and is cut to 3.5 here, so finding 3.5 at all five places shows that timers move along
        // with their lines.
        Race->ChatTimers[RACE_CHAT_LINES - 1] -= 0.5f; // each line has aged a little when the next comes
    }
    for (int32_t i = 0; i < RACE_CHAT_LINES; ++i)
    {
        EXPECT_STREQ(Race->ChatLines[i], ("line " + std::to_string(i + 2)).c_str());
        EXPECT_EQ(Race->ChatKinds[i], (i + 2) % 2);
        EXPECT_FLOAT_EQ(Race->ChatTimers[i], 3.5f);
    }
    // Cut to the line, and nothing of a longer old line stays behind it.
    const std::string longLine(400, 'x');
    Race->PushChatLine(longLine.c_str(), 1);
    // A line keeps 255 characters and the closing zero; the rest of the 400 is dropped.
    EXPECT_EQ(std::strlen(Race->ChatLines[4]), 255u);
    EXPECT_FLOAT_EQ(Race->ChatTimers[4], 4.0f);
    Race->PushChatLine("short", 0);
    EXPECT_STREQ(Race->ChatLines[4], "short");
    EXPECT_EQ(std::strlen(Race->ChatLines[3]), 255u);
    EXPECT_EQ(Race->ChatKinds[3], 1);
    // A null text is taken as an empty line and still becomes the newest one.
    Race->PushChatLine(nullptr, 1);
    EXPECT_STREQ(Race->ChatLines[4], "");
}

// The standings run every step, the chat and the host's order from the
// step's packet loop: none of them allocates. (The step itself lands with
// the race step; this counts the paths it will call.)
TEST_F(StandingsTest, TheStepsStandingsChatAndOrderAllocateNothing)
{
    MakeRace(16, 5);
    GoOnline(false, false);
    for (int32_t i = 0; i < 16; ++i)
        if (i != 5)
            Car(i).DriverKind = DRIVER_REMOTE;
    SRaceOrderMessage order;
    order.Count = 3;
    order.Slots[0] = 7;
    order.Slots[1] = 2;
    order.Slots[2] = 11;
    uint8_t bytes[RACE_ORDER_MESSAGE_SIZE];
    WriteRaceOrderMessage(order, bytes);
    // One update runs before the counting starts, so the counted steps begin from standings that
    // are already in order.
    Race->UpdateStandings();
    zvtest::allocs::Start();
    for (int step = 0; step < 1200; ++step)
    {
        for (int32_t i = 0; i < 16; ++i)
        {
            CVehicle& car = Car(i);
            // The old distance is saved before the move; the update needs the pair to see a car
            // cross the line.
            car.PreviousLineDistance = car.LineDistance;
            // In one step the 16 cars get 16 different speeds between 0.30 and 0.45, because 7 and
            // 16 share no factor, and the speeds change hands from step to step. Places therefore
            // keep changing and the sort has real work to do.
            car.LineDistance =
                std::fmod(car.LineDistance + 0.3f + 0.01f * float((i * 7 + step) % 16), 1000.0f);
        }
        Race->UpdateStandings();
        // Ten lines over the run are more than the log holds, so dropping old lines is counted
        // too.
        if (step % 120 == 0)
            Race->PushChatLine("a line from the room", step % 2);
    }
    EXPECT_TRUE(Race->ApplyNetRaceOrder(bytes, sizeof bytes));
    // Counting stops before the checks below, because ResultsOrder and the expected list build
    // vectors and would be counted themselves.
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
    EXPECT_EQ(ResultsOrder(), (std::vector<int32_t>{7, 2, 11}));
}

} // namespace
