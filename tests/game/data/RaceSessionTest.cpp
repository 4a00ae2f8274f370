/*
 * Tests the race session inside the game data: how sessions start and clear old results, where
 * prize money goes, how opponent drivers are picked, and how the session's pointers survive a
 * reload in another language. The first fixture puts a hand-moved clock under the game data, so
 * race seeds are exact numbers, and reseeds BRand to predict each draw. The second fixture writes
 * scripts and settings into temporary folders and loads them for real. There the order of calls
 * matters: LoadGameData replaces the catalogue records, and LoadProfile then brings back the
 * pointers into the profile.
 */
#include "game/data/GameData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/data/Settings.h"
#include "platform/os/Clock.h"
#include "platform/os/Path.h"
#include "platform/os/UserFolder.h"
#include "support/TestSupport.h"

namespace
{

// A clock the test moves by hand, in milliseconds.
class ManualClock : public plat::os::IClock
{
public:
    uint64_t GetCounter() override { return Milliseconds; }
    // At 1000 ticks a second one tick is one millisecond, so the counter value is itself the seed
    // the tests expect: 5000 gives RaceSeed 5000.
    uint64_t GetFrequency() override { return 1000; }
    uint64_t Milliseconds = 5000;
};

// Holds one CGameData on a manual clock, with helpers that fill the driver list and turn a picked
// driver back into its position. Tests that need fresh game data for each case make their own,
// which reads the same installed clock.
class RaceSessionTest : public ::testing::Test
{
protected:
    // Installed before the game data is made, which reads the clock.
    struct ClockInstaller
    {
        explicit ClockInstaller(plat::os::IClock* clock) { plat::os::SetClock(clock); }
        ~ClockInstaller() { plat::os::SetClock(nullptr); }
    };

    // Favourite drivers first, each with one favourite car (Index 100 + i,
    // livery i), then generic ones.
    void AddDrivers(int favourites, int total)
    {
        // The loop counter is the key, so key and position in the sorted map agree and Driver(i)
        // and IndexOf are inverses. With AddDrivers(3, 10), drivers 0 to 2 have favourite cars 100
        // to 102 with liveries 0 to 2, and drivers 3 to 9 have none.
        for (int i = 0; i < total; ++i)
        {
            auto* driver = new SDriverInfo{};
            std::snprintf(driver->Name, sizeof(driver->Name), "Driver%d", i);
            if (i < favourites)
            {
                driver->FavCarCount = 1;
                driver->FavCars[0] = 100 + i;
                driver->FavLiveries[0] = i;
            }
            Data.Catalogue.Drivers.Insert(static_cast<uint32_t>(i), driver);
        }
        Data.Catalogue.FavouriteDriverCount = favourites;
    }
    SDriverInfo* Driver(int i) const
    {
        return Data.Catalogue.Drivers.FindAs<SDriverInfo>(static_cast<uint32_t>(i));
    }
    int IndexOf(const SDriverInfo* driver) const
    {
        for (uint32_t i = 0; i < Data.Catalogue.Drivers.GetCount(); ++i)
            if (Data.Catalogue.Drivers.ValueAt(i) == driver)
                return static_cast<int>(i);
        // Also the answer for a null driver, so a pick that found nobody shows up as -1 in the
        // index comparisons.
        return -1;
    }

    // The order of these three members matters. The clock must exist before it is installed, and
    // be installed before Data reads it for its first seed. Destruction runs backwards, so Data
    // goes first, then the clock is uninstalled, and only then does it die.
    ManualClock Clock;
    ClockInstaller Installed{&Clock};
    CGameData Data;
};

TEST_F(RaceSessionTest, ConstructionLeavesNothingWon)
{
    const SRaceSession& s = Data.Session;
    EXPECT_EQ(Data.RaceSeed, 5000u);
    EXPECT_EQ(s.CurrentRace, nullptr);
    EXPECT_EQ(s.CurrentEvent, nullptr);
    EXPECT_EQ(s.SelectedCar, nullptr);
    EXPECT_FALSE(s.SingleRace || s.Online || s.Event);
    EXPECT_EQ(s.RaceType, RACE_STANDARD);
    EXPECT_EQ(s.UnlockedEventCount, 0);
    // In these fields -1 means that nothing was won, because 0 can be a real index. CardWon holds
    // an id instead and uses 0 for none. Experience is -1 only until a session starts, which sets
    // it to 0.
    for (int32_t v :
         {s.CarWon, s.LiveryWon, s.GroupUnlocked, s.TrackWonCity, s.TrackWonArcade, s.SecondarySetMarker,
          s.Experience, s.NewOnlineRank, s.CareerEndState, s.LeaderboardRank})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(s.CardWon, 0u);
}

// Each case fills a session with leftovers of an earlier race, starts one kind of session and
// checks what was cleared, kept or set. The flags tell the kinds apart: a career sets Event even
// without an event record, while an online session sets it only when given one.
TEST_F(RaceSessionTest, SessionStartsSetModeAndClearResults)
{
    struct Case
    {
        const char* Name;
        int Kind; // 0 single race, 1 career, 2 online
        bool WithEvent;
        bool Single, Online, Event;
        // A single race leaves CareerEndState at the 3 set below, while career and online starts
        // put it back to -1.
        bool CareerEndKept;
    };
    const Case cases[] = {
        {"single race", 0, false, true, false, false, true},
        {"career", 1, false, false, false, true, false},
        {"online room", 2, false, false, true, false, false},
        {"career with an event", 1, true, false, false, true, false},
        {"online challenge", 2, true, false, true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        CGameData data;
        SRaceSession& s = data.Session;
        SGarageEntry car;
        car.raced = 2;
        s.SelectedCar = &car;
        SEventInfo info{};
        SEventProgress event;
        event.event = &info;
        event.eventId = 0xCAFE;
        event.primaryDone = 1;
        // A made-up address that is only compared, never followed. It differs from both null and
        // &event, so the test can tell whether a start kept, cleared or replaced CurrentEvent.
        SEventProgress* const callersEvent = reinterpret_cast<SEventProgress*>(0x10);
        s.CurrentEvent = callersEvent; // a career session leaves the caller's choice
        SEventProgress* const given = c.WithEvent ? &event : nullptr;
        s.CareerEndState = 3;
        s.CarWon = s.GroupUnlocked = s.NewOnlineRank = 7;
        s.CardWon = 99;
        s.UnlockedEventCount = 2;
        s.MoneyWon = s.ChallengeMoneyWon = 500;
        s.Statistics.Drifts = s.Statistics.FewestLapDrifts = 4;
        s.Statistics.GreenTime = 3.0f;
        data.RaceLeft = true;
        // Moved after the game data was made with the clock at another value, so a seed of 777 can
        // only come from the session start.
        Clock.Milliseconds = 777;
        switch (c.Kind)
        {
        case 0:
            data.StartRaceSession(RACE_TIMETRIAL);
            break;
        case 1:
            data.StartCareerSession(given, RACE_TIMETRIAL);
            break;
        default:
            ASSERT_TRUE(data.StartEventSession(given, RACE_TIMETRIAL));
        }
        // Starting a session counts as one more race for the selected car, whatever the kind: 2
        // becomes 3.
        EXPECT_EQ(car.raced, 3);
        switch (c.Kind)
        {
        case 0:
            EXPECT_EQ(s.CurrentEvent, nullptr);
            break;
        case 1:
            EXPECT_EQ(s.CurrentEvent, callersEvent);
            break;
        default:
            EXPECT_EQ(s.CurrentEvent, given);
        }
        if (c.WithEvent)
        {
            // The snapshot is a copy of the event's progress taken at the start, including the
            // pointer to its catalogue record. Without an event its id is 0.
            EXPECT_EQ(s.EventSnapshot.event, &info);
            EXPECT_EQ(s.EventSnapshot.eventId, 0xCAFEu);
            EXPECT_EQ(s.EventSnapshot.primaryDone, 1);
            EXPECT_EQ(s.EventSnapshot.secondaryDone, 0);
        }
        else
            EXPECT_EQ(s.EventSnapshot.eventId, 0u);
        EXPECT_EQ(data.RaceSeed, 777u);
        EXPECT_EQ(s.RaceType, RACE_TIMETRIAL);
        EXPECT_EQ(s.SingleRace, c.Single);
        EXPECT_EQ(s.Online, c.Online);
        EXPECT_EQ(s.Event, c.Event);
        EXPECT_EQ(s.CareerEndState, c.CareerEndKept ? 3 : -1);
        EXPECT_EQ(s.CarWon, -1);
        EXPECT_EQ(s.GroupUnlocked, -1);
        EXPECT_EQ(s.NewOnlineRank, -1);
        EXPECT_EQ(s.CardWon, 0u);
        EXPECT_EQ(s.Experience, 0);
        EXPECT_EQ(s.UnlockedEventCount, 0);
        EXPECT_EQ(s.MoneyWon, 0);
        EXPECT_EQ(s.ChallengeMoneyWon, 0);
        EXPECT_EQ(s.Statistics.Drifts, 0);
        // A minimum has to start high, or no lap could lower it. The other counters checked here
        // start at 0.
        EXPECT_EQ(s.Statistics.FewestLapDrifts, 1000);
        EXPECT_EQ(s.Statistics.GreenTime, 0.0f);
        EXPECT_FALSE(data.RaceLeft);
        // The game data was declared before the car and the event, so it is destroyed after them.
        // Clearing the pointers keeps it from being left with addresses of dead locals or the
        // made-up one.
        s.SelectedCar = nullptr;
        s.CurrentEvent = nullptr;
    }
}

// The seed comes from the clock alone, so two starts at 5000 ms both get 5000, whatever their
// kind, and a start one millisecond later gets 5001.
TEST_F(RaceSessionTest, TwoStartsInOneMillisecondShareTheSeed)
{
    Data.StartRaceSession(RACE_STANDARD);
    const uint32_t first = Data.RaceSeed;
    Data.StartCareerSession(nullptr, RACE_STANDARD);
    EXPECT_EQ(Data.RaceSeed, first);
    Clock.Milliseconds += 1;
    Data.StartRaceSession(RACE_STANDARD);
    EXPECT_EQ(Data.RaceSeed, first + 1);
}

// The check for a selected car comes before any change. The clock is moved to 9000 so that a seed
// still at 5000 proves that the refused start did not touch it, just as the old results stay.
TEST_F(RaceSessionTest, EventSessionWithoutACarStartsNothing)
{
    Data.Session.CareerEndState = 2;
    Data.Session.MoneyWon = 40;
    Clock.Milliseconds = 9000;
    EXPECT_FALSE(Data.StartEventSession(nullptr, RACE_STANDARD));
    EXPECT_EQ(Data.RaceSeed, 5000u);
    EXPECT_FALSE(Data.Session.Online);
    EXPECT_EQ(Data.Session.CareerEndState, 2);
    EXPECT_EQ(Data.Session.MoneyWon, 40);
}

// Money goes to exactly one of two totals, and to the challenge total only when both flags are
// set. Adding 4 and then 6 must give 10 in one and 0 in the other, which also shows that amounts
// add up rather than replace each other.
TEST_F(RaceSessionTest, SessionMoneyGoesToTheChallengeOnlyOnlineWithAnEvent)
{
    struct Case
    {
        bool Online, Event;
        int Money, Challenge;
    };
    for (const Case c : {Case{false, false, 10, 0}, Case{false, true, 10, 0}, Case{true, false, 10, 0},
                         Case{true, true, 0, 10}})
    {
        CGameData data;
        data.Session.Online = c.Online;
        data.Session.Event = c.Event;
        data.AddSessionMoney(4);
        data.AddSessionMoney(6);
        EXPECT_EQ(data.Session.MoneyWon, c.Money);
        EXPECT_EQ(data.Session.ChallengeMoneyWon, c.Challenge);
    }
}

TEST_F(RaceSessionTest, FavouriteDriverOfTheCarIsTakenWithoutADraw)
{
    AddDrivers(3, 10);
    BRand::Seed(1);
    // The comma expression seeds first and then draws, giving the first word that seed 1 produces.
    // After reseeding, getting the same word following the pick proves that the pick used no
    // random number.
    const uint32_t next = (BRand::Seed(1), BRand::NextWord());
    BRand::Seed(1);
    SDriverInfo* driver = Data.PickOpponentDriver(101, 1);
    EXPECT_EQ(driver, Driver(1));
    EXPECT_TRUE(driver->Taken);
    EXPECT_EQ(BRand::NextWord(), next); // nothing was drawn
    // The same car again: its favourite is taken, so a generic one comes.
    SDriverInfo* other = Data.PickOpponentDriver(101, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, driver);
    // A favourite car with another livery is no match.
    EXPECT_NE(Data.PickOpponentDriver(102, 0), Driver(2));
}

// With 10 favourites among 40 drivers the start is 10 + r * 20, so a draw of 0.5 gives driver 20.
// Starts lie between 10 and 29, which leaves out the favourites and the last ten drivers. The 300
// seeds are there to reach both ends of that range.
TEST_F(RaceSessionTest, GenericSearchStartsInTheMiddleOfTheList)
{
    AddDrivers(10, 40);
    std::set<int> starts;
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        // Frees the drivers picked for earlier seeds. Otherwise the start could be taken and the
        // search would move on to a neighbour, hiding the start index.
        Data.ClearDriversTaken();
        BRand::Seed(seed);
        const float r = (BRand::Seed(seed), BRand::NextFloat());
        BRand::Seed(seed);
        // Car -1 is nobody's favourite, so this call goes straight to the generic search.
        const int index = IndexOf(Data.PickOpponentDriver(-1, -1));
        EXPECT_EQ(index, 10 + static_cast<int>(r * 20.0f));
        starts.insert(index);
    }
    EXPECT_EQ(*starts.begin(), 10);
    EXPECT_EQ(*starts.rbegin(), 29);
}

TEST_F(RaceSessionTest, SearchWalksOutwardsFromTheStart)
{
    AddDrivers(0, 9);
    // Find a seed whose start is index 4, then take drivers from there.
    uint32_t seed = 1;
    // Reseeds before each draw and stops at the first seed whose float lies from 4/9 up to, but
    // not including, 5/9, since that times 9 truncates to 4.
    while (BRand::Seed(seed), static_cast<int>(BRand::NextFloat() * 9.0f) != 4)
        ++seed;
    std::string order;
    for (int i = 0; i < 9; ++i)
    {
        // The same seed each time keeps the start at 4, so only the drivers already taken push the
        // search further out.
        BRand::Seed(seed);
        order += std::to_string(IndexOf(Data.PickOpponentDriver(-1, -1)));
    }
    // From 4 the search tries one step up, then one down, then two up, and so on: 4, 5, 3, 6, 2,
    // 7, 1, 8, 0. Nine drivers keep each index to one digit, so the string reads without
    // separators.
    EXPECT_EQ(order, "453627180");
}

TEST_F(RaceSessionTest, EveryDriverTakenGivesNoneAfterOneDraw)
{
    AddDrivers(2, 5);
    // Five picks all succeed although only three drivers are generic, so the search also reaches
    // the two favourites before it gives up.
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(Data.PickOpponentDriver(-1, -1), nullptr);
    BRand::Seed(42);
    // The second word of seed 42. Reading it after the failed pick shows that the pick drew
    // exactly one word even though no driver was free, so the random sequence moves on by the same
    // amount as in a successful generic search.
    const uint32_t second = (BRand::Seed(42), BRand::NextWord(), BRand::NextWord());
    BRand::Seed(42);
    EXPECT_EQ(Data.PickOpponentDriver(-1, -1), nullptr);
    EXPECT_EQ(BRand::NextWord(), second);

    CGameData empty;
    EXPECT_EQ(empty.PickOpponentDriver(-1, -1), nullptr);
}

// The argument counts among the taken drivers and is not a key. Driver 4 is marked first, yet
// number 0 is driver 1, because the map's order decides and not the order of taking. A number
// below 0 or past the last taken driver gives null.
TEST_F(RaceSessionTest, TakenDriversCountInKeyOrder)
{
    AddDrivers(0, 6);
    Driver(4)->Taken = true;
    Driver(1)->Taken = true;
    EXPECT_EQ(Data.GetTakenDriver(0), Driver(1));
    EXPECT_EQ(Data.GetTakenDriver(1), Driver(4));
    EXPECT_EQ(Data.GetTakenDriver(2), nullptr);
    EXPECT_EQ(Data.GetTakenDriver(-1), nullptr);
    Data.ClearDriversTaken();
    EXPECT_EQ(Data.GetTakenDriver(0), nullptr);
}

TEST_F(RaceSessionTest, RaceStartClearsStatisticsAndMoney)
{
    Data.Session.Statistics.LeadingTime = 4.0f;
    Data.Session.Statistics.FewestLapDrifts = 2;
    Data.Session.MoneyWon = 3;
    Data.Session.ChallengeMoneyWon = 3;
    Data.Session.Experience = 50;
    Data.Session.ClearRaceStatistics();
    EXPECT_EQ(Data.Session.Statistics.LeadingTime, 0.0f);
    EXPECT_EQ(Data.Session.Statistics.FewestLapDrifts, 1000);
    EXPECT_EQ(Data.Session.MoneyWon, 0);
    EXPECT_EQ(Data.Session.ChallengeMoneyWon, 0);
    EXPECT_EQ(Data.Session.Experience, 50); // an event's experience adds up over its races
}

// The game data over a data folder of its own, on a fresh kernel.
class SessionReloadTest : public ::testing::Test
{
protected:
    // The temporary folders are members, so they exist before this body runs. The user folder is
    // redirected first, then the old kernel is dropped so that paths set by an earlier test do not
    // carry over.
    SessionReloadTest()
    {
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        Dir.Write("config.ini", "[General]\nVersion=1100\nLanguage=0\n");
        // Harbour has a German name, so its RaceName shows which language was loaded.
        Dir.Write("Scripts/Races/Harbour.def", "RaceName = 'Harbour'\nRaceNameDE = 'Hafen'\n");
        Dir.Write("Scripts/Races/Bridge.def", "RaceName = 'Bridge'\n");
        Dir.Write("Scripts/Events/Cup.def", "EventNameEN = 'Cup'\nBaseEvent = true\n");
        Dir.Write("Cars/Base.def", "Index = 50100\nBaseCar = true\nCarName = 'Base'\n");
    }
    ~SessionReloadTest() override
    {
        // The body runs before the members are destroyed, so the kernel is gone while its folders
        // still exist.
        DeleteKernel();
        unsetenv("XDG_DATA_HOME");
    }

    zvtest::TempDir Home;
    zvtest::TempDir Dir;
    // Declared after Dir, whose path it needs. The kernel's relative paths, such as "Scripts",
    // then resolve inside that folder.
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::MessageBoxCapture Boxes;
};

TEST_F(SessionReloadTest, LanguageChangeFindsTheSessionsRecordsAgain)
{
    CGameData data;
    data.LoadGameData();
    ASSERT_NE(data.SetCurrentRace("HARBOUR"), nullptr);
    // Set by hand because no profile is loaded yet. The id is what lets the reload find the event
    // again, as the record behind the pointer is replaced.
    data.Session.EventSnapshot.eventId = HashName("CUP");
    data.Session.EventSnapshot.event = data.Catalogue.Events.FindAs<SEventInfo>(HashName("CUP"));
    ASSERT_NE(data.Session.EventSnapshot.event, nullptr);

    ASSERT_TRUE(WriteSettingsLanguage(plat::os::GetUserFolder(), 1));
    data.LoadGameData();
    EXPECT_EQ(data.LanguageIndex, 1);
    ASSERT_NE(data.Session.CurrentRace, nullptr);
    // Compared with a new lookup rather than the old pointer, since the reload made new records.
    // The German name below confirms that it is the new one.
    EXPECT_EQ(data.Session.CurrentRace, data.Catalogue.Races.FindAs<SRaceInfo>(HashName("HARBOUR")));
    EXPECT_STREQ(data.Session.CurrentRace->RaceName, "Hafen");
    EXPECT_EQ(data.Session.EventSnapshot.event, data.Catalogue.Events.FindAs<SEventInfo>(HashName("CUP")));

    // The profile's records come back with the profile, found by their ids.
    data.LoadProfile();
    SGarageEntry* car = data.Profile.garage.FindAs<SGarageEntry>(50100);
    SEventProgress* cup = data.Profile.eventProgress.FindAs<SEventProgress>(HashName("CUP"));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(cup, nullptr);
    data.Session.SelectedCar = car;
    data.Session.CurrentEvent = cup;
    data.Session.UnlockedEvents[0] = cup;
    data.Session.UnlockedEventCount = 1;
    ASSERT_TRUE(WriteSettingsLanguage(plat::os::GetUserFolder(), 0));
    data.LoadGameData();
    // Between the two loads the session holds no pointers into the profile, so the car, the event
    // and the unlocked events are empty until LoadProfile runs.
    EXPECT_EQ(data.Session.SelectedCar, nullptr);
    EXPECT_EQ(data.Session.CurrentEvent, nullptr);
    EXPECT_EQ(data.Session.UnlockedEventCount, 0);
    EXPECT_STREQ(data.Session.CurrentRace->RaceName, "Harbour");
    data.LoadProfile();
    // Garage entries are found by the car's Index and event progress by the hash of the file name.
    // The restored entry must also lead to a car record, which the name check below follows.
    EXPECT_EQ(data.Session.SelectedCar, data.Profile.garage.FindAs<SGarageEntry>(50100));
    ASSERT_NE(data.Session.SelectedCar, nullptr);
    EXPECT_STREQ(data.Session.SelectedCar->car->CarName, "Base");
    EXPECT_EQ(data.Session.CurrentEvent, data.Profile.eventProgress.FindAs<SEventProgress>(HashName("CUP")));
    ASSERT_EQ(data.Session.UnlockedEventCount, 1);
    EXPECT_EQ(data.Session.UnlockedEvents[0], data.Session.CurrentEvent);

    // A race that is gone after the reload leaves no pointer behind.
    ASSERT_TRUE(plat::os::RemoveFile("Scripts\\Races\\Harbour.def"));
    data.LoadGameData();
    data.LoadProfile();
    EXPECT_EQ(data.Session.CurrentRace, nullptr);
    EXPECT_NE(data.SetCurrentRace("BRIDGE"), nullptr);
    EXPECT_NE(data.Session.SelectedCar, nullptr);
}

// The options page's language change: save, data again, profile again.
TEST_F(SessionReloadTest, LanguageChangeKeepsTheRaceTheSnapshotsEventAndPendingLiveries)
{
    CGameData data;
    data.LoadGameData();
    data.LoadProfile();
    ASSERT_NE(data.SetCurrentRace("HARBOUR"), nullptr);
    SEventProgress* cup = data.Profile.eventProgress.FindAs<SEventProgress>(HashName("CUP"));
    ASSERT_NE(cup, nullptr);
    // Fills the snapshot from the profile's record through the normal start of a session, where
    // the test above sets it by hand.
    data.StartCareerSession(cup, RACE_STANDARD);
    ASSERT_NE(data.Session.EventSnapshot.event, nullptr);
    // Two liveries won for a car not owned yet.
    const uint32_t laterCar = HashName("LATER");
    // The key is a file id with no car in this catalogue, so the liveries have to stay pending
    // through both loads.
    data.Profile.pendingLiveries.Insert(laterCar, PendingLiveryValue(2));
    data.Profile.SyncCounts();

    ASSERT_TRUE(data.SaveProfile());
    ASSERT_TRUE(WriteSettingsLanguage(plat::os::GetUserFolder(), 1));
    data.LoadGameData();
    // Checked after each load: reloading the game data must not drop the pending liveries, and
    // reading the profile must not add them a second time. The count stays 2 in a single entry.
    ASSERT_TRUE(data.Profile.pendingLiveries.Contains(laterCar));
    EXPECT_EQ(PendingLiveryCount(data.Profile.pendingLiveries.Find(laterCar)), 2);
    data.LoadProfile();
    ASSERT_TRUE(data.Profile.pendingLiveries.Contains(laterCar));
    EXPECT_EQ(PendingLiveryCount(data.Profile.pendingLiveries.Find(laterCar)), 2);
    EXPECT_EQ(data.Profile.pendingLiveries.GetCount(), 1u);
    ASSERT_TRUE(data.SaveProfile());
    EXPECT_EQ(data.Session.CurrentRace, data.Catalogue.Races.FindAs<SRaceInfo>(HashName("HARBOUR")));
    ASSERT_NE(data.Session.CurrentRace, nullptr);
    EXPECT_STREQ(data.Session.CurrentRace->RaceName, "Hafen");
    EXPECT_EQ(data.Session.EventSnapshot.event, data.Catalogue.Events.FindAs<SEventInfo>(HashName("CUP")));
    EXPECT_NE(data.Session.EventSnapshot.event, nullptr);
    EXPECT_EQ(data.Session.EventSnapshot.eventId, HashName("CUP"));
}

} // namespace

// The title is "Event " plus the given text, cut to fit. Six characters of prefix and the closing
// zero leave room for nine more, so the 15-digit number ends at 9. Null counts as empty text, and
// percent signs are copied as they stand rather than read as a format.
TEST(RaceSession, EventTitleIsBoundedText)
{
    SRaceSession session;
    struct SCase
    {
        const char* Number;
        const char* Expected;
    } const cases[] = {
        {"3", "Event 3"},
        {"M", "Event M"},
        {nullptr, "Event "},
        {"%s%n", "Event %s%n"},
        {"123456789012345", "Event 123456789"}, // cut to the 16-byte buffer
    };
    for (const SCase& c : cases)
    {
        session.SetEventTitle(c.Number);
        EXPECT_STREQ(session.EventTitle, c.Expected);
    }
}
