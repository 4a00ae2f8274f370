/*
 * Checks what CCareerAwards pays out for event objectives and prize cards, and how it counts
 * completion, tracks, liveries and score. A test adds events, then the group that lists them,
 * marks objectives done straight in the profile records, opens a session and calls an award
 * method. An objective is paid when the profile has it done and the session's snapshot does not,
 * so the order of MarkDone and StartSession matters, and FirstWin exists to clear the snapshot.
 * Results are read from three places: the session fields, the profile, and the money and
 * achievements caught by the two hooks.
 */
#include "game/data/CareerAwards.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "game/data/Catalogue.h"
#include "game/data/Profile.h"
#include "game/data/ProfileManager.h"
#include "game/data/RaceType.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{

// Neither 0 nor -1, so a city reported as won can't be confused with a cleared field or with the
// no-track value.
constexpr int32_t CITY = 2;

// A hand-built catalogue and the profile records the load would make for
// it, with the race session's fields and hooks that record what they get.
class CareerAwardsTest : public ::testing::Test
{
protected:
    // Race session fields, as the game data keeps them.
    struct SSession
    {
        // A copy of the event's progress from the start of the session, whereas CurrentEvent
        // points at the live record. The gap between the two tells what was achieved in this
        // session.
        SEventProgress Snapshot{};
        SEventProgress* CurrentEvent = nullptr;
        SEventProgress* NewlyUnlocked[SESSION_UNLOCKED_EVENTS_MAX] = {};
        int32_t NewlyUnlockedCount = 0;
        // -1 stands for nothing won, because 0 is a valid car, livery or group.
        int32_t CarWon = -1, LiveryWon = -1, LiveryCar = -1, GroupUnlocked = -1;
        int32_t TrackWonCity = -1, TrackWonArcade = -1, SecondarySet = -1, CareerEnd = -1;
        // Cards are named by their hashed id, so here 0 means that no card was won.
        uint32_t CardWon = 0;
    };

    void SetUp() override
    {
        Profile.block.version = PROFILE_VERSION;
        AddCar(100, true, 2, {0});     // a base car, owned from the start
        AddCar(101, false, 3, {0});    // for sale
        AddCar(102, false, 2, {0, 1}); // two base liveries of two
        Track = new STrackInfo{};
        Track->CityIndex = CITY;
        Catalogue.Tracks.Insert(HashName("city"), Track);
        AddRace("BASE", 0, true);
        AddRace("LOCKED", 1, false);
        AddRace("CAREERONLY", -1, false);
        AddState(CCareerAwards::ACHIEVEMENT_EVENT_TYPES);
        // Has to follow the AddCar calls, since it goes through the catalogue. Only car 100 is a
        // base car, so the garage starts with one entry.
        Manager.AddBaseCarsToGarage();
    }

    SCarInfo* AddCar(int32_t index, bool base, int32_t textures, std::initializer_list<int> baseLiveries)
    {
        // The catalogue key is the hash of a name such as CAR100, not the index. The garage, by
        // contrast, is looked up by index.
        auto* car = new SCarInfo{};
        car->Index = index;
        car->BaseCar = base;
        car->Price = base ? -1 : 1000;
        car->TextureCount = textures;
        for (int l : baseLiveries)
            car->BaseLivery[l] = true;
        Catalogue.Cars.Insert(HashName(("CAR" + std::to_string(index)).c_str()), car);
        return car;
    }
    SRaceInfo* AddRace(const char* name, int32_t arcadeIndex, bool baseTrack, float bestTime = 0.0f)
    {
        // Makes the catalogue's race and the profile's record under the same id. A base track
        // starts unlocked, and an arcade index of -1 makes the race one for the career only.
        auto* race = new SRaceInfo{};
        race->Id = HashName(name);
        race->Track = Track;
        race->ArcadeIndex = arcadeIndex;
        race->BaseTrack = baseTrack;
        Catalogue.Races.Insert(race->Id, race);
        auto* progress = new SRaceProgress{};
        progress->raceId = race->Id;
        progress->unlocked = baseTrack;
        progress->bestTime = bestTime;
        Profile.raceProgress.Insert(race->Id, progress);
        // The block keeps its own counts of the profile's records, so each helper that inserts a
        // record brings them up to date.
        Profile.SyncCounts();
        return race;
    }
    // flags: B base, M master, S special.
    SEventInfo* AddEvent(const std::string& name, const char* flags = "", int32_t type = RACE_STANDARD)
    {
        auto* event = new SEventInfo{};
        event->Id = HashName(name.c_str());
        event->EventType = type;
        event->BaseEvent = std::strchr(flags, 'B') != nullptr;
        event->MasterEvent = std::strchr(flags, 'M') != nullptr;
        event->SpecialEvent = std::strchr(flags, 'S') != nullptr;
        // Zeroed memory would name car 0 as a prize, so no prize has to be written as -1.
        event->CarPrizes[0] = event->CarPrizes[1] = -1;
        event->LiveryPrizes[0] = event->LiveryPrizes[1] = -1;
        Catalogue.Events.Insert(event->Id, event);
        // An event starts locked unless it is a base event, with neither objective done.
        auto* progress = new SEventProgress{event, event->Id, uint8_t(!event->BaseEvent), 0, 0};
        Profile.eventProgress.Insert(event->Id, progress);
        Profile.SyncCounts();
        return event;
    }
    SGroupInfo* AddGroup(int32_t index, const std::vector<SEventInfo*>& events, bool base = false)
    {
        auto* group = new SGroupInfo{};
        group->GroupIndex = index;
        group->BaseGroup = base;
        // The order of the list is the order in which the group's events are unlocked later, so
        // tests must pass the events in the order they mean.
        for (SEventInfo* e : events)
            group->EventIds[group->EventCount++] = e->Id;
        Catalogue.Groups.Insert(uint32_t(index), group);
        // Like events, a group starts locked unless it is a base group. Its counts start at 0
        // whatever state its events are in.
        auto* progress = new SGroupProgress{group, index, uint8_t(!base), 0, 0, 0};
        Profile.groupProgress.Insert(uint32_t(index), progress);
        Profile.SyncCounts();
        return group;
    }
    SCardInfo* AddCard(const std::string& name)
    {
        // Puts the card in the catalogue only. Until Collect gives the profile an entry for it,
        // the card counts as not held.
        auto* card = new SCardInfo{};
        card->Id = HashName(name.c_str());
        card->Level = 1;
        card->CarPrize = card->LiveryPrize = -1;
        Catalogue.Cards.Insert(card->Id, card);
        return card;
    }
    void Collect(const SCardInfo* card, bool won)
    {
        // A card can be held without being won: dealt cards arrive with won at 0, and playing them
        // sets it.
        Profile.cards.Insert(card->Id, new SCardEntry{card->Id, uint8_t(won)});
        Profile.SyncCounts();
    }
    void AddState(int32_t number)
    {
        Profile.achievements.Insert(uint32_t(number), new SAchievementState{number, 0, 0, 0});
        Profile.SyncCounts();
    }

    SEventProgress* Progress(const SEventInfo* e)
    {
        return Profile.eventProgress.FindAs<SEventProgress>(e->Id);
    }
    SGroupProgress* Group(int32_t index)
    {
        return Profile.groupProgress.FindAs<SGroupProgress>(uint32_t(index));
    }
    SGarageEntry* Garage(int32_t index) { return Profile.garage.FindAs<SGarageEntry>(uint32_t(index)); }
    // A career session on the event, with the progress as it stands.
    void StartSession(const SEventInfo* e)
    {
        // S is overwritten in place because Awards was built on its members and goes on writing to
        // them.
        S = SSession{};
        S.CurrentEvent = Progress(e);
        // An objective already done at this moment is copied as done, and so is not paid in this
        // session.
        S.Snapshot = *S.CurrentEvent;
        Money.clear();
        Unlocked.clear();
    }
    // A session in which the objectives the test marks done count as just done.
    void FirstWin(const SEventInfo* e)
    {
        StartSession(e);
        // Only the snapshot is cleared. The profile's record stays as MarkDone left it, which is
        // the difference that makes the award pay.
        S.Snapshot.primaryDone = S.Snapshot.secondaryDone = 0;
    }
    // The race's objective check: the record and its group's count.
    void MarkDone(const SEventInfo* e, int32_t objective, int32_t group)
    {
        // The group's count goes up on each call, even if the event was done already, so a test
        // must call this once for each event and objective or the group would appear further on
        // than it is.
        if (objective == 0)
        {
            Progress(e)->primaryDone = 1;
            ++Group(group)->primaryDone;
        }
        else
        {
            Progress(e)->secondaryDone = 1;
            ++Group(group)->secondaryDone;
        }
    }
    bool Has(int32_t achievement) const { return Unlocked.count(achievement) != 0; }
    // Waiting liveries are filed under the car's catalogue key, not its index, so the key is
    // looked up first. A car with nothing waiting has no entry, which counts as 0.
    int32_t Pending(int32_t carIndex)
    {
        uint32_t fileId = 0;
        Manager.FindCarByIndex(carIndex, &fileId);
        return Profile.pendingLiveries.Contains(fileId)
                   ? PendingLiveryCount(Profile.pendingLiveries.Find(fileId))
                   : 0;
    }

    // Members are built in the order they are declared: Manager takes Profile, Catalogue and
    // Language, and Awards takes Manager and the fields of S. Moving Awards or Manager up would
    // hand them objects that do not exist yet.
    CCatalogue Catalogue;
    SProfile Profile;
    int32_t Language = 0;
    CProfileManager Manager{Profile, Catalogue, Language};
    STrackInfo* Track = nullptr;
    SSession S;
    std::vector<int32_t> Money;
    std::set<int32_t> Unlocked;
    // The hooks only note what they are told, so money shows up in the list and not in the
    // profile, and an achievement given twice appears once in the set.
    CCareerAwards Awards{Manager,
                         SAwardSession{S.Snapshot, S.CurrentEvent, S.NewlyUnlocked, S.NewlyUnlockedCount,
                                       S.CarWon, S.LiveryWon, S.LiveryCar, S.GroupUnlocked, S.TrackWonCity,
                                       S.TrackWonArcade, S.SecondarySet, S.CareerEnd, S.CardWon},
                         SAwardHooks{[this](int32_t amount) { Money.push_back(amount); },
                                     [this](int32_t number) { Unlocked.insert(number); }}};
};

TEST_F(CareerAwardsTest, AnObjectiveIsPaidOnceWithAllItsPrizes)
{
    SEventInfo* e = AddEvent("E0", "B");
    e->MoneyPrizes[0] = 2500;
    e->MoneyPrizes[1] = 700;
    e->CarPrizes[0] = 101;
    e->LiveryPrizes[0] = 102; // not owned: kept for later
    e->ArcadeTrackToUnlock = HashName("LOCKED");
    AddGroup(0, {e}, true);
    StartSession(e);

    EXPECT_FALSE(Awards.AwardEventObjective(0)); // not done yet
    EXPECT_TRUE(Money.empty());
    // The session was opened before this, so its snapshot still has the primary undone while the
    // live record now has it done.
    MarkDone(e, 0, 0);
    EXPECT_FALSE(Awards.AwardEventObjective(1)); // the secondary is not done
    // There are only objectives 0 and 1; another number is refused.
    EXPECT_FALSE(Awards.AwardEventObjective(2));
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_EQ(Money, (std::vector<int32_t>{2500}));
    ASSERT_NE(Garage(101), nullptr);
    EXPECT_EQ(Garage(101)->acquisition, 2);
    EXPECT_EQ(S.CarWon, 101);
    EXPECT_TRUE(Profile.raceProgress.FindAs<SRaceProgress>(HashName("LOCKED"))->unlocked);
    EXPECT_EQ(S.TrackWonCity, CITY);
    EXPECT_EQ(S.TrackWonArcade, 1);
    EXPECT_EQ(Pending(102), 1);
    EXPECT_EQ(Profile.block.pendingLiveryCount, 1);
    // The base car from SetUp and the car just won. The livery prize did not bring its car along.
    EXPECT_EQ(Profile.block.garageCount, 2);

    // The next race of the event, or the event raced again: the session's
    // snapshot now holds the done flag, so nothing is paid again.
    StartSession(e);
    // True although nothing is paid: the result says that the objective is done, not that a prize
    // was given.
    EXPECT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_TRUE(Money.empty());
    EXPECT_EQ(S.CarWon, -1);
    EXPECT_EQ(Pending(102), 1);

    // Outside an event there is nothing to award, even though the profile still has the objective
    // done.
    S.CurrentEvent = nullptr;
    EXPECT_FALSE(Awards.AwardEventObjective(0));
}

TEST_F(CareerAwardsTest, CarPrizesGiveOnlyWhatIsNotOwnedForGood)
{
    struct SCase
    {
        const char* What;
        bool Owned;
        bool Temporary;
        bool Card;
        int32_t CarWon;
        bool TemporaryAfter;
    };
    // The sources differ over a lent car: an objective turns it into an owned one and reports it
    // as won, while a card leaves it lent and reports nothing. A car owned for good is not given
    // again by either.
    const SCase cases[] = {
        {"not owned, objective", false, false, false, 101, false},
        {"lent, objective", true, true, false, 101, false},
        {"owned, objective", true, false, false, -1, false},
        {"not owned, card", false, false, true, 101, false},
        {"lent, card", true, true, true, -1, true},
        {"owned, card", true, false, true, -1, false},
    };
    SEventInfo* e = AddEvent("E0", "B");
    e->CarPrizes[0] = 101;
    AddGroup(0, {e}, true);
    MarkDone(e, 0, 0);
    SCardInfo* card = AddCard("CARD");
    card->CarPrize = 101;
    // Held and already won, so no new card comes into play and the card cases depend on the car
    // alone.
    Collect(card, true);
    Profile.block.selectedCardId = card->Id;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        if (SGarageEntry* entry = Garage(101)) // start without the car
        {
            // Marked as temporary first, so that RemoveTemporaryCar also takes a car the previous
            // case left owned for good.
            entry->temporary = 1;
            Manager.RemoveTemporaryCar(101);
        }
        if (c.Owned)
            Manager.AddCarToGarage(101, c.Temporary, false);
        StartSession(e);
        // StartSession copied the primary as done, so it is cleared here to make the objective
        // count as just won.
        S.Snapshot.primaryDone = 0;
        if (c.Card)
            Awards.AwardCardPrize();
        else
            Awards.AwardEventObjective(0);
        EXPECT_EQ(S.CarWon, c.CarWon);
        // Each case ends with the car in the garage, either given now or there from the start.
        ASSERT_NE(Garage(101), nullptr);
        EXPECT_EQ(Garage(101)->temporary != 0, c.TemporaryAfter);
    }
}

TEST_F(CareerAwardsTest, LiveryPrizesTakeTheFirstFreeSlotOrWaitForTheCar)
{
    SEventInfo* e = AddEvent("E0", "B");
    AddGroup(0, {e}, true);
    MarkDone(e, 0, 0);
    struct SCase
    {
        const char* What;
        int32_t Car;
        int32_t LiveryWon; // -1: nothing given
        int32_t LiveryCount;
        int32_t Pending;
    };
    Manager.AddCarToGarage(102, false, false);
    // Cleared so that a flag seen in the loop comes from the award and not from adding the car.
    Garage(102)->newLivery = 0;
    // The cases build on one another, so their order matters. The first fills the free slot of car
    // 100 and so makes the second one full; the last adds to the livery the fourth left waiting.
    // Car 102 is full from the start, as both of its textures are base liveries.
    const SCase cases[] = {
        {"owned with a free slot", 100, 1, 2, 0},
        {"owned, all its liveries held", 100, -1, 2, 0},
        {"owned, both liveries were base ones", 102, -1, 2, 0},
        {"not owned", 101, -1, 0, 1},
        {"not owned, again", 101, -1, 0, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        e->LiveryPrizes[0] = c.Car;
        FirstWin(e);
        ASSERT_TRUE(Awards.AwardEventObjective(0));
        EXPECT_EQ(S.LiveryWon, c.LiveryWon);
        EXPECT_EQ(S.LiveryCar, c.LiveryWon < 0 ? -1 : c.Car);
        if (const SGarageEntry* entry = Garage(c.Car))
        {
            EXPECT_EQ(entry->liveryCount, c.LiveryCount);
            EXPECT_EQ(entry->newLivery != 0, c.LiveryWon >= 0);
            EXPECT_LE(entry->liveryCount, entry->car->TextureCount);
            // Reset for the next case, which may be about the same car.
            Garage(c.Car)->newLivery = 0;
        }
        EXPECT_EQ(Pending(c.Car), c.Pending);
    }
    // Winning the car later applies what was waiting.
    Manager.AddCarToGarage(101, false, false);
    // The one base livery and the two that were waiting fill all three textures of the car. The
    // waiting entry is then gone, so they can't be applied again.
    EXPECT_EQ(Garage(101)->liveryCount, 3);
    EXPECT_EQ(Pending(101), 0);
    EXPECT_EQ(Profile.block.pendingLiveryCount, 0);
}

TEST_F(CareerAwardsTest, APrimaryObjectiveUnlocksTheNextOrdinaryEventsOfTheGroup)
{
    SEventInfo* base = AddEvent("BASE0", "B");
    SEventInfo* special = AddEvent("SPECIAL", "S");
    SEventInfo* a = AddEvent("A");
    SEventInfo* b = AddEvent("B");
    SEventInfo* c = AddEvent("C");
    AddGroup(0, {base, special, a, b, c}, true);
    // AddGroup leaves the count at 0, but the base event is open already. With two more unlocked,
    // 1 + 2 = 3 is expected below.
    Group(0)->unlockedEvents = 1;
    // The walk passes the special event without spending one of the two on it, so A and B are
    // opened and C stays locked.
    base->EventsToUnlock = 2;
    MarkDone(base, 0, 0);
    FirstWin(base);
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_TRUE(Progress(special)->locked);
    EXPECT_FALSE(Progress(a)->locked);
    EXPECT_FALSE(Progress(b)->locked);
    EXPECT_TRUE(Progress(c)->locked);
    EXPECT_EQ(Group(0)->unlockedEvents, 3);
    ASSERT_EQ(S.NewlyUnlockedCount, 2);
    EXPECT_EQ(S.NewlyUnlocked[0], Progress(a));
    EXPECT_EQ(S.NewlyUnlocked[1], Progress(b));
}

TEST_F(CareerAwardsTest, MoreUnlockedEventsThanTheSessionListHoldsAreUnlockedButNotListed)
{
    std::vector<SEventInfo*> events{AddEvent("BASE0", "B")};
    for (int i = 0; i < 12; ++i)
        events.push_back(AddEvent("EV" + std::to_string(i)));
    AddGroup(0, events, true);
    // One for each event after the first, more than fit in the session's list.
    events[0]->EventsToUnlock = 12;
    MarkDone(events[0], 0, 0);
    FirstWin(events[0]);
    // Set after FirstWin, which clears the session. New entries have to go behind these three.
    S.NewlyUnlockedCount = 3; // an earlier race of the event listed some
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_EQ(S.NewlyUnlockedCount, SESSION_UNLOCKED_EVENTS_MAX);
    // Slot 3 takes the first event unlocked and slot 7 the fifth, so the earlier entries are not
    // overwritten and the count stops at the limit.
    EXPECT_EQ(S.NewlyUnlocked[3], Progress(events[1]));
    EXPECT_EQ(S.NewlyUnlocked[7], Progress(events[5]));
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_FALSE(Progress(events[i])->locked);
    // All twelve are counted for the group, whether listed or not. The count began at 0 because
    // this test does not count the base event.
    EXPECT_EQ(Group(0)->unlockedEvents, 12);
}

TEST_F(CareerAwardsTest, SecondaryObjectivesOpenSpecialEventsAndMarkTheGroupComplete)
{
    SEventInfo* a = AddEvent("A", "B");
    SEventInfo* b = AddEvent("B", "B");
    SEventInfo* one = AddEvent("ONE", "S");
    SEventInfo* two = AddEvent("TWO", "S");
    // The number is compared with the group's count of secondaries done, so ONE should open after
    // the first and TWO after the second.
    one->SecondaryRequiredToUnlock = 1;
    two->SecondaryRequiredToUnlock = 2;
    AddGroup(0, {a, b, one, two}, true);

    MarkDone(a, 1, 0);
    FirstWin(a);
    ASSERT_TRUE(Awards.AwardEventObjective(1));
    EXPECT_FALSE(Progress(one)->locked);
    EXPECT_TRUE(Progress(two)->locked);
    EXPECT_EQ(S.SecondarySet, -1);
    ASSERT_EQ(S.NewlyUnlockedCount, 1);
    EXPECT_EQ(S.NewlyUnlocked[0], Progress(one));

    MarkDone(b, 1, 0);
    FirstWin(b);
    ASSERT_TRUE(Awards.AwardEventObjective(1));
    EXPECT_FALSE(Progress(two)->locked);
    // A new session began with FirstWin, and ONE, open already, is not listed a second time: only
    // TWO is.
    EXPECT_EQ(S.NewlyUnlockedCount, 1);
    EXPECT_EQ(S.SecondarySet, -1); // the special events' secondaries are still open

    MarkDone(one, 1, 0);
    MarkDone(two, 1, 0);
    FirstWin(two);
    ASSERT_TRUE(Awards.AwardEventObjective(1));
    // All four secondaries are done now, and the field holds the group, 0, in place of the -1 for
    // none.
    EXPECT_EQ(S.SecondarySet, 0);
    EXPECT_FALSE(Has(5)); // the primaries are not done
    // The primaries are marked in the profile only; the achievements come with the next award
    // call, which looks at the whole group.
    for (SEventInfo* e : {a, b, one, two})
        MarkDone(e, 0, 0);
    FirstWin(a);
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_TRUE(Has(5)); // group position 0 complete
    EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_ALL_OBJECTIVES));
}

TEST_F(CareerAwardsTest, MasterEventsOpenTheNextGroupAndTheLastEndsTheCareer)
{
    std::vector<SEventInfo*> masters;
    for (int g = 0; g < 6; ++g)
    {
        // Each master is also a base event and so open from the start, which lets the test win
        // them in turn without unlocking them first.
        masters.push_back(AddEvent("MASTER" + std::to_string(g), "BM"));
        AddEvent("OTHER" + std::to_string(g));
        AddGroup(g,
                 {masters[g],
                  Catalogue.Events.FindAs<SEventInfo>(HashName(("OTHER" + std::to_string(g)).c_str()))},
                 g == 0);
    }
    for (int g = 0; g < 6; ++g)
    {
        SCOPED_TRACE(g);
        // The awards find the group by this position and not by searching for the event, so it has
        // to move along with the masters.
        Profile.block.currentGroup = g;
        MarkDone(masters[g], 0, g);
        FirstWin(masters[g]);
        ASSERT_TRUE(Awards.AwardEventObjective(0));
        // Winning positions 0 to 4 opens the group after each. Position 5 has no group after it,
        // so the career ends instead.
        if (g < 5)
        {
            EXPECT_EQ(S.GroupUnlocked, g + 1);
            EXPECT_FALSE(Group(g + 1)->locked);
            EXPECT_EQ(S.CareerEnd, -1);
        }
        else
        {
            EXPECT_EQ(S.GroupUnlocked, -1);
            EXPECT_EQ(S.CareerEnd, 1);
            EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_CAREER_END));
        }
        EXPECT_EQ(Has(g - 1), g > 0); // the master event of position g gives g - 1
    }
    // Winning a master event again after the next group is open reports no new group.
    Profile.block.currentGroup = 0;
    Progress(masters[0])->secondaryDone = 1;
    Group(0)->secondaryDone = 1;
    // The session is as good as a first win, but group 1 has been open since the first pass of the
    // loop.
    FirstWin(masters[0]);
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_EQ(S.GroupUnlocked, -1);
}

TEST_F(CareerAwardsTest, AnUnusableCurrentGroupPositionSkipsOnlyTheGroupsShare)
{
    SEventInfo* e = AddEvent("E0", "BM");
    e->MoneyPrizes[0] = 10;
    e->EventsToUnlock = 1;
    SEventInfo* next = AddEvent("E1");
    AddGroup(0, {e, next}, true);
    // A second, locked group, so that position 2 is just past the end and a wrong step to a next
    // group would have something to open.
    AddGroup(1, {});
    MarkDone(e, 0, 0);
    // One below the range, one past it, and two far outside. With any of them the event's own
    // money is still paid, but no event or group is unlocked.
    for (int32_t position : {-1, 2, 1000000, INT32_MIN})
    {
        SCOPED_TRACE(position);
        Profile.block.currentGroup = position;
        FirstWin(e);
        ASSERT_TRUE(Awards.AwardEventObjective(0));
        EXPECT_EQ(Money, (std::vector<int32_t>{10}));
        EXPECT_TRUE(Progress(next)->locked);
        EXPECT_EQ(S.GroupUnlocked, -1);
    }
}

TEST_F(CareerAwardsTest, EveryEventTypeWonAsPrimaryGivesAchievement11)
{
    std::vector<SEventInfo*> events;
    for (int bit = 0; bit < 9; ++bit) // the eighth type completes it; LICENSE (bit 8) is not one of them
        events.push_back(AddEvent("T" + std::to_string(bit), "B", 1 << (bit == 8 ? 8 : bit)));
    AddGroup(0, events, true);
    // Bit 8 is won first to show that it does not complete the set. After bits 0 to 6 the mask is
    // 0x17F, and the last win adds 0x80 to make 0x1FF.
    std::vector<int> order{8, 0, 1, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < order.size(); ++i)
    {
        SEventInfo* e = events[size_t(order[i])];
        MarkDone(e, 0, 0);
        FirstWin(e);
        ASSERT_TRUE(Awards.AwardEventObjective(0));
        // FirstWin empties the set of achievements each time, so this tells whether this very win
        // gave it.
        EXPECT_EQ(Has(CCareerAwards::ACHIEVEMENT_EVENT_TYPES), i == order.size() - 1) << i;
    }
    // Bit 8 is recorded with the others although the achievement does not depend on it.
    EXPECT_EQ(Profile.achievements.FindAs<SAchievementState>(11)->progress, 0x1FFu);
}

TEST_F(CareerAwardsTest, CardsArePaidDealtWithBRandAndCountedForAchievements)
{
    std::vector<SCardInfo*> cards;
    for (int i = 0; i < 12; ++i)
        cards.push_back(AddCard("CARD" + std::to_string(i)));
    // Dealing walks the catalogue by key, so the list is sorted the same way and its indices can
    // be used to work out which card a draw lands on.
    std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->Id < b->Id; }); // catalogue order
    for (int i : {0, 2, 4, 5, 6, 8, 9})
        Collect(cards[size_t(i)], false); // 1, 3, 7, 10, 11 are missing
    SCardInfo* played = cards[0];
    played->MoneyPrize = 300; // paid by the race, not here
    played->LiveryPrize = 100;
    Profile.block.selectedCardId = played->Id;

    // The default seed's first draw is 0.8147: the ninth card counted,
    // which wraps round the five missing to the fourth, card 10.
    BRand::Seed(BRand::START_SEED);
    Awards.AwardCardPrize();
    EXPECT_EQ(S.CardWon, cards[10]->Id);
    ASSERT_NE(Profile.cards.FindAs<SCardEntry>(cards[10]->Id), nullptr);
    // The dealt card is held but still has to be won, while the card just played turns from held
    // to won.
    EXPECT_FALSE(Profile.cards.FindAs<SCardEntry>(cards[10]->Id)->won);
    EXPECT_TRUE(Profile.cards.FindAs<SCardEntry>(played->Id)->won);
    // Seven cards were held and one was dealt; the played card was among the seven.
    EXPECT_EQ(Profile.block.cardCount, 8);
    // Car 100 holds livery 0, so the card's livery prize goes to slot 1.
    EXPECT_EQ(S.LiveryWon, 1);
    EXPECT_TRUE(Money.empty());

    // Played again once won: no new card.
    S = SSession{};
    Awards.AwardCardPrize();
    // The played card had turned to won with the first award, and only that change deals a card.
    EXPECT_EQ(S.CardWon, 0u);
    EXPECT_EQ(Profile.block.cardCount, 8);

    // A card not yet held is collected as won; the tenth gives achievement 60.
    Profile.block.selectedCardId = cards[1]->Id;
    Awards.AwardCardPrize();
    // The card reported is the played one itself, and no other is dealt on top: the count goes
    // from 8 to 9, one short of the achievement.
    EXPECT_EQ(S.CardWon, cards[1]->Id);
    EXPECT_TRUE(Profile.cards.FindAs<SCardEntry>(cards[1]->Id)->won);
    EXPECT_FALSE(Has(CCareerAwards::ACHIEVEMENT_FIRST_CARDS));
    Profile.block.selectedCardId = cards[3]->Id;
    Awards.AwardCardPrize();
    EXPECT_EQ(Profile.block.cardCount, 10);
    EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_FIRST_CARDS));
    // The achievement after it needs more than ten cards.
    EXPECT_FALSE(Has(CCareerAwards::ACHIEVEMENT_FIRST_CARDS + 1));

    // One card missing: the walk goes round until the counter reaches the draw.
    Collect(cards[7], false);
    S = SSession{};
    // Seeded again so that the draw is the same 0.8147 as before, however many numbers were used
    // in between.
    BRand::Seed(BRand::START_SEED);
    // Card 10 was dealt earlier and not yet won, so playing it deals again. Only card 11 is still
    // to be found, so each count lands on it.
    Profile.block.selectedCardId = cards[10]->Id;
    Awards.AwardCardPrize();
    EXPECT_EQ(S.CardWon, cards[11]->Id);
    EXPECT_EQ(Profile.block.cardCount, 12);

    // With the whole catalogue held, nothing is dealt.
    S = SSession{};
    // Card 7 is held but not won, which would normally deal a card. With none left to find, the
    // walk must not start, yet the card still turns to won.
    Profile.block.selectedCardId = cards[7]->Id;
    Awards.AwardCardPrize();
    EXPECT_EQ(S.CardWon, 0u);
    EXPECT_TRUE(Profile.cards.FindAs<SCardEntry>(cards[7]->Id)->won);

    // An id the catalogue does not know pays nothing.
    Profile.block.selectedCardId = 12345;
    Awards.AwardCardPrize();
    EXPECT_EQ(Profile.block.cardCount, 12);
}

TEST_F(CareerAwardsTest, CountersAndTheGlobalScore)
{
    // Has a time but stays locked, so it counts towards the total of tracks and adds nothing to
    // the score.
    AddRace("TIMED", 2, false, 40.0f);
    AddRace("TIMEDOPEN", 3, false, 50.0f)->BaseTrack = false;
    Profile.raceProgress.FindAs<SRaceProgress>(HashName("TIMEDOPEN"))->unlocked = 1;
    Profile.raceProgress.FindAs<SRaceProgress>(HashName("BASE"))->bestTime = 25.0f;
    Profile.raceProgress.FindAs<SRaceProgress>(HashName("CAREERONLY"))->bestTime = 1.0f;
    // A record whose race is gone counts for nothing.
    Profile.raceProgress.Insert(777, new SRaceProgress{});
    int32_t unlocked, total;
    Awards.CountUnlockedTracks(unlocked, total);
    EXPECT_EQ(unlocked, 2); // BASE and TIMEDOPEN
    // BASE, LOCKED, TIMED and TIMEDOPEN. CAREERONLY has no arcade index, and record 777 has no
    // race in the catalogue.
    EXPECT_EQ(total, 4);
    // 10000 / 25 + 10000 / 50; the locked and the career-only races add nothing.
    EXPECT_EQ(Awards.GetGlobalScore(), 600);
    // A time of 0 means that none was set. It must add nothing instead of being divided by, which
    // leaves 10000 / 50 = 200.
    Profile.raceProgress.FindAs<SRaceProgress>(HashName("BASE"))->bestTime = 0.0f;
    EXPECT_EQ(Awards.GetGlobalScore(), 200);

    int32_t cars, complete;
    Awards.CountCompleteLiveries(cars, complete);
    // All three are cars of the catalogue, whether owned or not.
    EXPECT_EQ(cars, 3);
    EXPECT_EQ(complete, 0); // car 100 holds one livery of two
}

TEST_F(CareerAwardsTest, EverythingDoneIsOneHundredPercentAndEmptyKindsCountAsDone)
{
    // Nothing in the catalogue's groups or cards: those parts count as done.
    EXPECT_GE(Awards.GetCompletionPercent(), 60);
    // Held below 100 by the locked arcade track, the cars not owned and the incomplete liveries.
    EXPECT_LT(Awards.GetCompletionPercent(), 100);

    SEventInfo* a = AddEvent("A", "B");
    SEventInfo* b = AddEvent("B", "M");
    AddGroup(0, {a, b}, true);
    SCardInfo* card = AddCard("CARD");
    // The same profile falls below 60 as soon as there are objectives and a card to do, because
    // those parts no longer count as done.
    EXPECT_LT(Awards.GetCompletionPercent(), 60);

    for (SEventInfo* e : {a, b})
    {
        MarkDone(e, 0, 0);
        MarkDone(e, 1, 0);
    }
    Collect(card, true);
    // CAREERONLY stays locked and 100 percent is still reached below, so tracks without an arcade
    // index are not part of the sum.
    Profile.raceProgress.FindAs<SRaceProgress>(HashName("LOCKED"))->unlocked = 1;
    for (int32_t car : {101, 102})
        Manager.AddCarToGarage(car, false, false);
    EXPECT_LT(Awards.GetCompletionPercent(), 100); // liveries missing
    // Car 102 is left out because its two base liveries already complete it. The slots are set
    // directly and liveryCount stays as it was, so completeness goes by the slots.
    for (int32_t car : {100, 101})
        for (int slot = 0; slot < PROFILE_LIVERIES; ++slot)
            Garage(car)->liveries[slot] = 1;
    EXPECT_EQ(Awards.GetCompletionPercent(), 100);

    FirstWin(a);
    // Any objective paid brings the checks of the overall achievements with it, so one award call
    // is enough to give all those already earned.
    Awards.AwardEventObjective(1);
    EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_ALL_OBJECTIVES));
    EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_ALL_LIVERIES));
    EXPECT_TRUE(Has(5));
    EXPECT_FALSE(Has(CCareerAwards::ACHIEVEMENT_ARCADE_TRACKS));
}

TEST_F(CareerAwardsTest, FiftyOpenArcadeRacesGiveAchievement21)
{
    SEventInfo* e = AddEvent("E0", "B");
    AddGroup(0, {e}, true);
    // Added open, with arcade indices from 10 up to stay clear of those SetUp used. With BASE that
    // makes 49; LOCKED is the fiftieth.
    for (int i = 0; i < 48; ++i)
        AddRace(("ARCADE" + std::to_string(i)).c_str(), 10 + i, true);
    MarkDone(e, 0, 0);
    FirstWin(e);
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    EXPECT_FALSE(Has(CCareerAwards::ACHIEVEMENT_ARCADE_TRACKS)); // 49 open
    e->ArcadeTrackToUnlock = HashName("LOCKED");
    // Makes the same objective payable again, this time with a track to unlock.
    FirstWin(e);
    ASSERT_TRUE(Awards.AwardEventObjective(0));
    // The track opened by this award is counted in the same call, so the unlocking has to come
    // before the achievement check.
    EXPECT_TRUE(Has(CCareerAwards::ACHIEVEMENT_ARCADE_TRACKS));
}

} // namespace
