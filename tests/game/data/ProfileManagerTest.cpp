/*
 * Runs CProfileManager against a small catalogue and checks what its calls leave behind. The
 * fixture builds the manager over one SProfile and one CCatalogue, so a test can set up or read
 * those two directly and see the manager's work there. Adding a car by its Index touches several
 * places at once: the garage map, the block's counters, the pending liveries and the catalogue's
 * class lists. Achievement numbers come out through a hook into a vector, which tests compare in
 * order.
 */
#include "game/data/ProfileManager.h"
#include "ProfileTestCatalogue.h"

#include "engine/kernel/Kernel.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace profiletest;

namespace
{
// Members are constructed in declaration order, so Profile, Catalogue and Language have to stay
// above Manager, whose constructor takes them.
class ProfileManagerTest : public testing::Test
{
protected:
    ProfileManagerTest() : Manager(Profile, Catalogue, Language)
    {
        // The manager already exists at this point. It works on the catalogue it was given, so
        // filling that afterwards is enough.
        FillCatalogue(Catalogue);
        SetDefaultProfileBlock(Profile.block, 0);
        Manager.Hooks.unlockAchievement = [this](int32_t n) { Unlocked.push_back(n); };
    }

    SProfile Profile;
    CCatalogue Catalogue;
    int32_t Language = 0;
    CProfileManager Manager;
    std::vector<int32_t> Unlocked;
};
} // namespace

TEST_F(ProfileManagerTest, StarterCardsAreFiveDistinctLevelOneCards)
{
    // A fixed seed keeps the draw the same from run to run.
    GetKernel()->SetRandomSeed(1234);
    Manager.GiveStarterCards();
    // A wrong count ends the test here, because the loop below reads entries 0 to 4 without
    // checking them for null.
    ASSERT_EQ(Profile.cards.GetCount(), 5u);
    EXPECT_EQ(Profile.block.cardCount, 5);
    for (uint32_t i = 0; i < 5; ++i)
    {
        const SCardEntry* e = Profile.cards.ValueAtAs<SCardEntry>(i);
        const SCardInfo* info = Catalogue.Cards.FindAs<SCardInfo>(e->cardId);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Level, 1);
        EXPECT_EQ(info->Dlc, 0);
        EXPECT_EQ(e->won, 0);
    }
}

TEST_F(ProfileManagerTest, StarterCardsEndWithFewerThanFiveEligible)
{
    // Three of the six starter cards are already collected: three are left.
    for (const char* name : {"CARD_1", "CARD_2", "CARD_3"})
        Profile.cards.Insert(FileId(name), new SCardEntry{FileId(name), 1});
    // Five cards are wanted but three are left, so the call has to stop early: 3 + 3 gives 6.
    // Since the rest are all handed out, CARD_6 is present whatever the seed, and the shortage
    // does not let CARD_L2 in.
    Manager.GiveStarterCards();
    EXPECT_EQ(Profile.cards.GetCount(), 6u);
    EXPECT_NE(Profile.cards.Find(FileId("CARD_6")), nullptr);
    EXPECT_EQ(Profile.cards.Find(FileId("CARD_L2")), nullptr);

    CCatalogue empty;
    SProfile other;
    CProfileManager bare(other, empty, Language);
    bare.GiveStarterCards(); // no cards at all
    EXPECT_EQ(other.cards.GetCount(), 0u);
}

TEST_F(ProfileManagerTest, BaseCarsAndCarsForSale)
{
    Manager.AddBaseCarsToGarage();
    ASSERT_EQ(Profile.garage.GetCount(), 1u);
    const SGarageEntry* a = Manager.FindGarageEntry(50100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->carFileId, FileId("CAR_A"));
    EXPECT_EQ(a->liveryCount, 1);
    EXPECT_EQ(a->acquisition, 0);
    EXPECT_EQ(Profile.block.garageCount, 1);
    // The catalogue holds its own lists of owned cars by class, and they have to follow the
    // garage.
    EXPECT_EQ(Catalogue.OwnedCarsByClass[0].GetCount(), 1u);

    // The rebuild leaves out cars the garage already holds, so the base car is added first.
    Manager.RebuildCarsForSale();
    EXPECT_NE(Catalogue.FindCarInClassLists(50200), nullptr);
    EXPECT_EQ(Catalogue.FindCarInClassLists(50100), nullptr); // owned
    EXPECT_EQ(Catalogue.FindCarInClassLists(50300), nullptr); // never for sale
}

TEST_F(ProfileManagerTest, PendingLiveriesFillTheFirstSlotsThatAreNotBase)
{
    Profile.pendingLiveries.Insert(FileId("CAR_B"), PendingLiveryValue(2));
    // Brings the block's counters in line with the direct insert, so that the zero expected below
    // is the work of AddCarToGarage.
    Profile.SyncCounts();
    // The two pending liveries are spent slot by slot: 0 is base and skipped, 1 is filled, 2 is
    // skipped, 3 is filled.
    Manager.AddCarToGarage(50200, false, true);
    const SGarageEntry* b = Manager.FindGarageEntry(50200);
    ASSERT_NE(b, nullptr);
    const uint8_t expected[8] = {1, 1, 1, 1, 0, 0, 0, 0}; // base 0 and 2, won 1 and 3
    EXPECT_EQ(std::vector<uint8_t>(b->liveries, b->liveries + 8),
              std::vector<uint8_t>(expected, expected + 8));
    EXPECT_EQ(b->liveryCount, 4);
    EXPECT_EQ(b->newLivery, 1);
    EXPECT_EQ(b->acquisition, 1);
    EXPECT_EQ(b->permanent, 1);
    EXPECT_EQ(Profile.pendingLiveries.GetCount(), 0u);
    EXPECT_EQ(Profile.block.pendingLiveryCount, 0);
    EXPECT_EQ(Profile.block.garageCount, 1);
    EXPECT_TRUE(Unlocked.empty()); // one car of three
}

TEST_F(ProfileManagerTest, PendingLiveriesBeyondTheCarsLiveriesAreDropped)
{
    // Four liveries, base 0 and 2: three won before the car fill 1 and 3 only.
    Catalogue.Cars.FindAs<SCarInfo>(FileId("CAR_B"))->TextureCount = 4;
    Profile.pendingLiveries.Insert(FileId("CAR_B"), PendingLiveryValue(3));
    Profile.SyncCounts();
    Manager.AddCarToGarage(50200, false, false);
    const SGarageEntry* b = Manager.FindGarageEntry(50200);
    ASSERT_NE(b, nullptr);
    const uint8_t expected[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b->liveries, b->liveries + 8),
              std::vector<uint8_t>(expected, expected + 8));
    EXPECT_EQ(b->liveryCount, 4);
    // The whole pending entry goes, including the third livery that found no slot, so nothing is
    // left over to be given later.
    EXPECT_EQ(Profile.pendingLiveries.GetCount(), 0u);
}

TEST_F(ProfileManagerTest, ACarWonOrLentLeavesTheShopUntilItIsGivenBack)
{
    Manager.RebuildCarsForSale();
    ASSERT_NE(Catalogue.FindCarInClassLists(50200), nullptr);
    Manager.AddCarToGarage(50200, true, false); // lent
    EXPECT_EQ(Catalogue.FindCarInClassLists(50200), nullptr);
    // A null result means the loan was ended and the entry removed; a car that is kept comes back
    // as its entry.
    EXPECT_EQ(Manager.RemoveTemporaryCar(50200), nullptr);
    EXPECT_NE(Catalogue.FindCarInClassLists(50200), nullptr);
    Manager.AddCarToGarage(50200, false, false); // won
    EXPECT_EQ(Catalogue.FindCarInClassLists(50200), nullptr);
    EXPECT_NE(Manager.RemoveTemporaryCar(50200), nullptr); // kept for good
    EXPECT_EQ(Catalogue.FindCarInClassLists(50200), nullptr);

    // Giving a car back restores it to the shop only if it could be sold in the first place.
    Manager.AddCarToGarage(50300, true, false); // never for sale
    Manager.RemoveTemporaryCar(50300);
    EXPECT_EQ(Catalogue.FindCarInClassLists(50300), nullptr);
}

TEST_F(ProfileManagerTest, TemporaryCars)
{
    Manager.AddCarToGarage(50300, true, false);
    SGarageEntry* c = Manager.FindGarageEntry(50300);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->temporary, 1);
    EXPECT_EQ(c->acquisition, 2);
    EXPECT_EQ(Manager.RemoveTemporaryCar(50300), nullptr);
    EXPECT_EQ(Manager.FindGarageEntry(50300), nullptr);
    EXPECT_EQ(Profile.block.garageCount, 0);

    Manager.AddCarToGarage(50300, true, false);
    // Adding a lent car for good turns the existing entry into an owned one: the count stays 1 and
    // temporary drops from 1 to 0, which is why the next RemoveTemporaryCar keeps it.
    Manager.AddCarToGarage(50300, false, false);
    EXPECT_EQ(Profile.garage.GetCount(), 1u);
    SGarageEntry* kept = Manager.RemoveTemporaryCar(50300);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->temporary, 0);
    EXPECT_EQ(Manager.FindGarageEntry(50300), kept);
    EXPECT_EQ(Manager.RemoveTemporaryCar(50200), nullptr); // not owned

    Manager.AddCarToGarage(12345, false, false); // unknown Index
    EXPECT_EQ(Profile.garage.GetCount(), 1u);
}

TEST_F(ProfileManagerTest, OwningEveryCarUnlocksTheCollectionAchievements)
{
    // Stands in for the count of cars with complete liveries. It equals the number of cars in the
    // catalogue, so 33 is reported with two of them in the garage, while 32 waits for the third.
    Manager.Hooks.countCompleteLiveries = [] { return 3; };
    Manager.AddBaseCarsToGarage();
    Manager.AddCarToGarage(50200, false, true);
    EXPECT_EQ(Unlocked, std::vector<int32_t>{33});
    // Cleared because 33 is reported again below: the manager does not hold back repeats.
    Unlocked.clear();
    Manager.AddCarToGarage(50300, true, false); // lent cars never count
    EXPECT_TRUE(Unlocked.empty());
    Manager.RemoveTemporaryCar(50300);
    Manager.AddCarToGarage(50300, false, false);
    EXPECT_EQ(Unlocked, (std::vector<int32_t>{32, 33}));
}

TEST_F(ProfileManagerTest, PreferredGarageEntry)
{
    EXPECT_EQ(Manager.GetPreferredGarageEntry(), nullptr); // no default car: no crash
    Manager.AddCarToGarage(50200, false, false);
    // A car that is neither raced nor the default one is not offered as a substitute.
    EXPECT_EQ(Manager.GetPreferredGarageEntry(), nullptr);
    Manager.AddBaseCarsToGarage();
    EXPECT_EQ(Manager.GetPreferredGarageEntry(), Manager.FindGarageEntry(50100));
    Manager.AddCarToGarage(50300, false, false);
    // The counts run against the order on purpose: picking the highest would give 50100 with 4,
    // but the expected entry is 50200 with 1.
    Manager.FindGarageEntry(50100)->raced = 4;
    Manager.FindGarageEntry(50200)->raced = 1;
    EXPECT_EQ(Manager.GetPreferredGarageEntry(),
              Manager.FindGarageEntry(50200)); // the last raced in key order
}

TEST_F(ProfileManagerTest, AnswersTheCatalogueProgress)
{
    auto* race = new SRaceProgress;
    race->raceId = FileId("RACE_BASE");
    race->unlocked = 1;
    Profile.raceProgress.Insert(race->raceId, race);
    Profile.cards.Insert(1, new SCardEntry{1, 1});
    Profile.cards.Insert(2, new SCardEntry{2, 0});
    EXPECT_TRUE(Manager.IsRaceUnlocked(FileId("RACE_BASE")));
    // There is no progress record for this race, and that has to read as locked.
    EXPECT_FALSE(Manager.IsRaceUnlocked(FileId("RACE_LOCKED")));
    // The test never hands the profile to the catalogue. The answer reaches it through the manager
    // built over both, and the card with won 0 is not counted.
    EXPECT_EQ(Catalogue.CountWonCards(), 1);
}
