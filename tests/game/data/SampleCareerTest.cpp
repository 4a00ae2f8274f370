// A whole career on the project's sample content, played through the game
// data the way the career pages, the shop, the online challenge pages and
// the race's finish drive it: every event in order, both objectives, the
// cars and liveries, the challenge cards, up to 100% completion; then the
// profile goes to disk and comes back the same.
#include "game/data/GameData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "game/data/ProfileFile.h"
#include "game/data/StringTable.h"
#include "platform/store/Store.h"
#include "support/TestSupport.h"

namespace
{

// The sample's cars by Index (Cars/*.def).
constexpr int32_t SPARROW = 50100; // the starter car
constexpr int32_t KESTREL = 50101; // for sale, and a prize
constexpr int32_t FALCON = 50102;
constexpr int32_t CONDOR = 50103;
constexpr int32_t RAPTOR = 50104; // won only

// What the race would seed BRand with; fixed so that deals repeat.
constexpr uint32_t DEAL_SEED = 20240611u;

uint32_t IdOf(const char* fileName)
{
    std::string upper(fileName);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return HashName(upper.c_str());
}

// One visit of a career event, and what its finish is expected to pay.
struct SCareerStep
{
    const char* Event;
    int32_t Group;                   // position of the event's group
    bool Secondary;                  // the race meets the secondary objective too
    std::vector<const char*> Opens;  // events unlocked by the payout, in order
    int32_t GroupOpened = -1;        // group position unlocked, -1 none
    int32_t CarWon = -1;             // -1 none
    const char* TrackWon = nullptr;  // arcade race unlocked
    int32_t LiveryOn = -1;           // owned car given its second livery
    int32_t LiveryPending = -1;      // car not owned yet whose livery waits for it
    int32_t BuyAfter = -1;           // the shop sells this car after the event
    const char* GuestCard = nullptr; // then a challenge of another player's card is won
};

// The sample career in the order a player meets it. The Kestrel is bought
// before the event that would give it, so that prize gives nothing; the
// first Cone Master meets only the primary objective, so the licence waits
// for a third secondary objective; the Canyon Prize card is won as a guest
// before the Condor is, so two of its liveries wait for it.
const std::vector<SCareerStep> SAMPLE_CAREER = {
    {"G0_E1", 0, true, {"G0_E2"}},
    {"G0_E2", 0, true, {"G0_M"}, -1, -1, "Harbour02_Race", SPARROW, -1, KESTREL},
    {"G0_M", 0, false, {}, 1},
    {"G0_M", 0, true, {"G0_S"}},
    {"G0_S", 0, true, {}},
    {"G1_E1", 1, true, {"G1_E2"}, -1, -1, "Canyon01_Race", KESTREL},
    {"G1_E2", 1, true, {"G1_M"}},
    {"G1_M", 1, true, {}, 2},
    {"G2_E1", 2, true, {"G2_E2"}},
    {"G2_E2", 2, true, {"G2_M"}, -1, -1, nullptr, -1, FALCON},
    {"G2_M", 2, true, {}, 3, FALCON},
    {"G3_E1", 3, true, {"G3_E2"}, -1, -1, nullptr, -1, CONDOR, -1, "Card07"},
    {"G3_E2", 3, true, {"G3_M"}},
    {"G3_M", 3, true, {}, 4},
    {"G4_E1", 4, true, {"G4_E2"}},
    {"G4_E2", 4, true, {"G4_M"}},
    {"G4_M", 4, true, {}, 5, CONDOR},
    {"G5_E1", 5, true, {"G5_E2"}},
    {"G5_E2", 5, true, {"G5_M"}},
    {"G5_M", 5, true, {}, -1, RAPTOR, nullptr, RAPTOR},
};

// The game data over the sample content, with the profile, the store's
// state and the settings in a user folder of the test's own.
class SampleCareerTest : public ::testing::Test
{
protected:
    SampleCareerTest()
    {
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        StoreRunning = plat::store::Init();
        Data = std::make_unique<CGameData>();
        Data->LoadGameData();
        Data->LoadProfile();
    }
    ~SampleCareerTest() override
    {
        Data.reset();
        FreeStringTable();
        DeleteKernel();
        plat::store::Shutdown();
        unsetenv("XDG_DATA_HOME");
    }

    SProfile& Profile() { return Data->Profile; }
    CCatalogue& Catalogue() { return Data->Catalogue; }
    SRaceSession& Session() { return Data->Session; }

    SEventProgress* EventRecord(const char* name) const
    {
        return Data->Profile.eventProgress.FindAs<SEventProgress>(IdOf(name));
    }
    SGarageEntry* Garage(int32_t index) const
    {
        return Data->Profile.garage.FindAs<SGarageEntry>(uint32_t(index));
    }
    int32_t PendingLiveries(int32_t index) const
    {
        uint32_t fileId = 0;
        if (!Data->ProfileManager.FindCarByIndex(index, &fileId) ||
            !Data->Profile.pendingLiveries.Contains(fileId))
            return 0;
        return PendingLiveryCount(Data->Profile.pendingLiveries.Find(fileId));
    }
    std::set<uint32_t> OpenEvents() const
    {
        std::set<uint32_t> open;
        const CSortedMap& events = Data->Profile.eventProgress;
        for (uint32_t i = 0; i < events.GetCount(); ++i)
            if (!events.ValueAtAs<SEventProgress>(i)->locked)
                open.insert(events.KeyAt(i));
        return open;
    }
    std::set<int32_t> OpenGroups() const
    {
        std::set<int32_t> open;
        const CSortedMap& groups = Data->Profile.groupProgress;
        for (uint32_t i = 0; i < groups.GetCount(); ++i)
            if (!groups.ValueAtAs<SGroupProgress>(i)->locked)
                open.insert(int32_t(i));
        return open;
    }
    std::set<int32_t> UnlockedAchievements() const
    {
        std::set<int32_t> unlocked;
        const CSortedMap& states = Data->Profile.achievements;
        for (uint32_t i = 0; i < states.GetCount(); ++i)
            if (states.ValueAtAs<SAchievementState>(i)->unlocked)
                unlocked.insert(states.ValueAtAs<SAchievementState>(i)->number);
        return unlocked;
    }
    // The best car the player owns, as a player would pick it.
    SGarageEntry* BestOwnedCar() const
    {
        for (int32_t carClass = CAR_CLASS_COUNT - 1; carClass >= 0; --carClass)
            if (SGarageEntry* entry = Data->Catalogue.GetAvailableCar(carClass, 0))
                return entry;
        return nullptr;
    }

    // The career event page's choice of car by the event's restriction: a
    // car Index is lent for the event, a class takes the first owned car of
    // the class, no restriction leaves the player's choice.
    SGarageEntry* ChooseCar(const SEventInfo& event)
    {
        if (event.CarRestriction < 0)
        {
            Lent = -event.CarRestriction;
            Data->ProfileManager.AddCarToGarage(Lent, true, false);
            return Garage(Lent);
        }
        if (event.CarRestriction > 0)
            return Catalogue().GetAvailableCar(event.CarRestriction - 1, 0);
        return BestOwnedCar();
    }

    // The shop: the price comes off the money, the car is added as bought.
    void Buy(int32_t index)
    {
        const SCarInfo* car = Catalogue().FindCarInClassLists(index);
        ASSERT_NE(car, nullptr) << index << " is not for sale";
        ASSERT_GE(Profile().block.money, car->Price);
        Profile().block.money -= car->Price;
        Data->ProfileManager.AddCarToGarage(index, false, true);
        Data->ProfileManager.RebuildCarsForSale();
        ASSERT_NE(Garage(index), nullptr);
        EXPECT_EQ(Garage(index)->acquisition, 1);
        EXPECT_EQ(Catalogue().FindCarInClassLists(index), nullptr);
    }

    // The finish of the event's last race: the objective check marks what
    // was met (a first time also counts in the group), the awards pay, the
    // session keeps the event's flags and the money goes to the profile.
    void FinishEvent(SEventProgress& record, SGroupProgress& group, bool secondary)
    {
        if (!record.primaryDone)
        {
            record.primaryDone = 1;
            ++group.primaryDone;
        }
        if (secondary && !record.secondaryDone)
        {
            record.secondaryDone = 1;
            ++group.secondaryDone;
        }
        if (Data->AwardEventObjective(0))
            Data->AwardEventObjective(1);
        Session().EventSnapshot = record;
        Profile().block.money += Session().MoneyWon;
        Profile().block.totalMoneyEarned += Session().MoneyWon;
    }

    // The career group and event pages, the races of the event and its finish.
    void PlayEvent(const SCareerStep& step)
    {
        SEventProgress* record = EventRecord(step.Event);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->event, nullptr);
        const SEventInfo& event = *record->event;
        ASSERT_LT(uint32_t(step.Group), Profile().groupProgress.GetCount());
        SGroupProgress& group = *Profile().groupProgress.ValueAtAs<SGroupProgress>(uint32_t(step.Group));
        ASSERT_EQ(group.locked, 0) << "group " << step.Group << " is still locked";
        ASSERT_EQ(record->locked, 0) << step.Event << " is still locked";

        Profile().block.currentGroup = step.Group;
        Lent = -1;
        SGarageEntry* car = ChooseCar(event);
        ASSERT_NE(car, nullptr) << "no car fits " << step.Event;
        const int32_t raced = car->raced;
        Session().SelectedCar = car;
        Session().CurrentEvent = record;
        Session().CurrentRace = event.Races[0];
        Data->StartCareerSession(record, event.EventType);
        EXPECT_EQ(car->raced, raced + 1);
        EXPECT_FALSE(Session().Online);
        EXPECT_TRUE(Session().Event);

        // Each race of the event resets the race's counters; the objectives
        // are judged at the end of the last.
        for (int32_t race = 0; race < event.RaceCount; ++race)
        {
            Session().CurrentRace = event.Races[race];
            ASSERT_NE(Session().CurrentRace, nullptr) << step.Event << " race " << race;
            Session().ClearRaceStatistics();
        }
        const int32_t prize = (record->primaryDone ? 0 : event.MoneyPrizes[0]) +
                              (step.Secondary && !record->secondaryDone ? event.MoneyPrizes[1] : 0);
        const int32_t money = Profile().block.money;
        FinishEvent(*record, group, step.Secondary);
        EXPECT_EQ(Session().MoneyWon, prize);
        EXPECT_EQ(Profile().block.money, money + prize);
        // A second award in the same session finds both objectives paid.
        EXPECT_TRUE(Data->AwardEventObjective(0));
        EXPECT_EQ(Data->AwardEventObjective(1), step.Secondary);
        EXPECT_EQ(Session().MoneyWon, prize);

        if (Lent >= 0)
        {
            // Back on the event page the lent car goes, unless it is owned.
            SGarageEntry* kept = Data->ProfileManager.RemoveTemporaryCar(Lent);
            EXPECT_NE(kept, nullptr) << "car " << Lent << " was only lent";
        }
    }

    // A won challenge race of an online room: the card is the block's
    // current card, the race seeds BRand, the finish pays the card.
    void WinChallenge(uint32_t cardId, uint32_t seed)
    {
        const SCardInfo* card = Catalogue().Cards.FindAs<SCardInfo>(cardId);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->Event, nullptr);
        SEventProgress* record = Profile().eventProgress.FindAs<SEventProgress>(card->Event->Id);
        ASSERT_NE(record, nullptr);
        Profile().block.selectedCardId = cardId;
        Session().SelectedCar = BestOwnedCar();
        Session().CurrentRace = card->Event->Races[0];
        ASSERT_TRUE(Data->StartEventSession(record, card->Event->EventType));
        EXPECT_TRUE(Session().Online);
        EXPECT_TRUE(Session().Event);
        EXPECT_EQ(Session().CurrentEvent, record);
        BRand::Seed(seed);
        Data->AwardCardPrize();
    }

    zvtest::TempDir Home;
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::MessageBoxCapture Boxes;
    bool StoreRunning = false;
    std::unique_ptr<CGameData> Data;
    int32_t Lent = -1; // car lent by the event page, -1 none
};

} // namespace

TEST_F(SampleCareerTest, CareerShopAndCardsReachFullCompletionAndTheProfileKeepsIt)
{
    ASSERT_TRUE(StoreRunning);
    const uint32_t catalogueCars = Catalogue().Cars.GetCount();
    const uint32_t catalogueCards = Catalogue().Cards.GetCount();
    ASSERT_EQ(catalogueCars, 5u);

    // A new profile: the starter car, five starter cards, the base events
    // and the first group open.
    EXPECT_EQ(Profile().block.money, 10000);
    ASSERT_EQ(Profile().garage.GetCount(), 1u);
    ASSERT_NE(Garage(SPARROW), nullptr);
    EXPECT_EQ(Profile().cards.GetCount(), 5u);
    std::set<uint32_t> open;
    for (uint32_t i = 0; i < Catalogue().Events.GetCount(); ++i)
        if (Catalogue().Events.ValueAtAs<SEventInfo>(i)->BaseEvent)
            open.insert(Catalogue().Events.KeyAt(i));
    std::set<int32_t> openGroups = {0};
    EXPECT_EQ(OpenEvents(), open);
    EXPECT_EQ(OpenGroups(), openGroups);
    int32_t tracksOpen = 0, tracks = 0;
    Data->Awards.CountUnlockedTracks(tracksOpen, tracks);
    EXPECT_EQ(tracks, 3);
    EXPECT_EQ(tracksOpen, 1);
    int32_t completion = Data->GetCompletionPercent();
    EXPECT_LT(completion, 50);

    for (const SCareerStep& step : SAMPLE_CAREER)
    {
        SCOPED_TRACE(step.Event);
        const int32_t pending = step.LiveryPending >= 0 ? PendingLiveries(step.LiveryPending) : 0;
        const int32_t prizePending = step.CarWon >= 0 ? PendingLiveries(step.CarWon) : 0;
        ASSERT_NO_FATAL_FAILURE(PlayEvent(step));

        std::vector<uint32_t> opened;
        for (int32_t i = 0; i < Session().UnlockedEventCount; ++i)
            opened.push_back(Session().UnlockedEvents[i]->eventId);
        std::vector<uint32_t> expected;
        for (const char* name : step.Opens)
        {
            expected.push_back(IdOf(name));
            open.insert(IdOf(name));
        }
        EXPECT_EQ(opened, expected);
        EXPECT_EQ(OpenEvents(), open); // nothing else opened
        EXPECT_EQ(Session().GroupUnlocked, step.GroupOpened);
        if (step.GroupOpened >= 0)
            openGroups.insert(step.GroupOpened);
        EXPECT_EQ(OpenGroups(), openGroups);

        EXPECT_EQ(Session().CarWon, step.CarWon);
        if (step.CarWon >= 0)
        {
            const SGarageEntry* won = Garage(step.CarWon);
            ASSERT_NE(won, nullptr);
            EXPECT_EQ(won->acquisition, 2);
            EXPECT_EQ(won->temporary, 0);
            // Liveries won before the car come with it, no more than it has;
            // a livery won with it is put on it.
            const int32_t withIt = step.LiveryOn == step.CarWon ? 1 : 0;
            EXPECT_EQ(won->liveryCount, std::min(1 + prizePending + withIt, won->car->TextureCount));
            EXPECT_EQ(won->newLivery, prizePending + withIt > 0 ? 1 : 0);
            EXPECT_EQ(PendingLiveries(step.CarWon), 0);
        }
        if (step.TrackWon)
        {
            const SRaceInfo* race = Catalogue().Races.FindAs<SRaceInfo>(IdOf(step.TrackWon));
            ASSERT_NE(race, nullptr);
            EXPECT_EQ(Session().TrackWonCity, race->Track->CityIndex);
            EXPECT_EQ(Session().TrackWonArcade, race->ArcadeIndex);
        }
        else
        {
            EXPECT_EQ(Session().TrackWonCity, -1);
            EXPECT_EQ(Session().TrackWonArcade, -1);
        }
        if (step.LiveryOn >= 0)
        {
            EXPECT_EQ(Session().LiveryWon, 1); // every sample car's prize livery
            EXPECT_EQ(Session().LiveryCar, step.LiveryOn);
            EXPECT_EQ(Garage(step.LiveryOn)->liveries[1], 1);
        }
        else
        {
            EXPECT_EQ(Session().LiveryWon, -1);
        }
        if (step.LiveryPending >= 0)
        {
            EXPECT_EQ(PendingLiveries(step.LiveryPending), pending + 1);
        }

        bool allSecondary = true;
        const SGroupInfo* groupInfo =
            Profile().groupProgress.ValueAtAs<SGroupProgress>(uint32_t(step.Group))->group;
        for (int32_t e = 0; e < groupInfo->EventCount; ++e)
            allSecondary =
                allSecondary &&
                Profile().eventProgress.FindAs<SEventProgress>(groupInfo->EventIds[e])->secondaryDone;
        EXPECT_EQ(Session().SecondarySetMarker, step.Secondary && allSecondary ? 0 : -1);
        EXPECT_EQ(Session().CareerEndState, &step == &SAMPLE_CAREER.back() ? 1 : -1);

        const int32_t now = Data->GetCompletionPercent();
        EXPECT_GE(now, completion);
        completion = now;

        if (step.BuyAfter >= 0)
        {
            ASSERT_NO_FATAL_FAILURE(Buy(step.BuyAfter));
        }
        if (step.GuestCard)
        {
            // Another player's card: won for the collection with its prizes.
            const uint32_t id = IdOf(step.GuestCard);
            ASSERT_FALSE(Profile().cards.Contains(id));
            const uint32_t held = Profile().cards.GetCount();
            ASSERT_NO_FATAL_FAILURE(WinChallenge(id, DEAL_SEED));
            EXPECT_EQ(Session().CardWon, id);
            EXPECT_EQ(Profile().cards.GetCount(), held + 1);
            EXPECT_EQ(Profile().cards.FindAs<SCardEntry>(id)->won, 1);
            EXPECT_EQ(Session().CarWon, -1); // its Kestrel is owned already
        }
    }

    // The career is done: every objective, every car won or bought for good.
    EXPECT_EQ(OpenGroups().size(), Profile().groupProgress.GetCount());
    int32_t done = 0, total = 0;
    Data->Awards.CountPrimaryObjectives(done, total);
    EXPECT_EQ(done, total);
    Data->Awards.CountSecondaryObjectives(done, total);
    EXPECT_EQ(done, total);
    EXPECT_EQ(Profile().garage.GetCount(), catalogueCars);
    for (int32_t carClass = 0; carClass < CAR_CLASS_COUNT; ++carClass)
        EXPECT_EQ(Catalogue().CarsForSaleByClass[carClass].GetCount(), 0u);
    for (uint32_t i = 0; i < Profile().garage.GetCount(); ++i)
    {
        const SGarageEntry* entry = Profile().garage.ValueAtAs<SGarageEntry>(i);
        SCOPED_TRACE(entry->car->CarName);
        EXPECT_EQ(entry->temporary, 0);
        EXPECT_EQ(entry->liveryCount, entry->car->TextureCount);
        for (int32_t slot = 0; slot < PROFILE_LIVERIES; ++slot)
            EXPECT_EQ(entry->liveries[slot], slot < entry->car->TextureCount ? 1 : 0) << slot;
    }
    EXPECT_EQ(Profile().pendingLiveries.GetCount(), 0u);
    Data->Awards.CountUnlockedTracks(tracksOpen, tracks);
    EXPECT_EQ(tracksOpen, tracks);
    for (uint32_t i = 0; i < Catalogue().Cities.GetCount(); ++i)
    {
        const int32_t city = int32_t(Catalogue().Cities.KeyAt(i)) - 1;
        EXPECT_EQ(uint32_t(Catalogue().CountCityRaces(city, false, false)),
                  Catalogue().Cities.ValueAtAs<SCityInfo>(i)->ArcadeRaces.GetCount())
            << "city " << city;
    }
    EXPECT_LT(completion, 100); // cards still to win

    // Every event again: nothing is paid or unlocked twice.
    for (const SCareerStep& step : SAMPLE_CAREER)
    {
        SCOPED_TRACE(std::string("again ") + step.Event);
        SCareerStep again{step.Event, step.Group, true, {}};
        ASSERT_NO_FATAL_FAILURE(PlayEvent(again));
        EXPECT_EQ(Session().UnlockedEventCount, 0);
        EXPECT_EQ(Session().GroupUnlocked, -1);
        EXPECT_EQ(Session().CarWon, -1);
        EXPECT_EQ(Session().LiveryWon, -1);
        EXPECT_EQ(Session().TrackWonArcade, -1);
        EXPECT_EQ(Session().CareerEndState, -1);
    }

    // The challenge cards: each first win of a held card deals one more,
    // until the collection is complete; then every card is won.
    for (;;)
    {
        uint32_t next = 0;
        for (uint32_t i = 0; i < Profile().cards.GetCount() && !next; ++i)
            if (!Profile().cards.ValueAtAs<SCardEntry>(i)->won)
                next = Profile().cards.KeyAt(i);
        if (!next)
            break;
        SCOPED_TRACE(Catalogue().Cards.FindAs<SCardInfo>(next)->CardName);
        const std::set<uint32_t> before = [&]
        {
            std::set<uint32_t> held;
            for (uint32_t i = 0; i < Profile().cards.GetCount(); ++i)
                held.insert(Profile().cards.KeyAt(i));
            return held;
        }();
        ASSERT_NO_FATAL_FAILURE(WinChallenge(next, DEAL_SEED + uint32_t(before.size())));
        EXPECT_EQ(Profile().cards.FindAs<SCardEntry>(next)->won, 1);
        if (before.size() < catalogueCards)
        {
            ASSERT_EQ(Profile().cards.GetCount(), before.size() + 1);
            EXPECT_EQ(before.count(Session().CardWon), 0u);
            const SCardEntry* dealt = Profile().cards.FindAs<SCardEntry>(Session().CardWon);
            ASSERT_NE(dealt, nullptr);
            EXPECT_EQ(dealt->won, 0);
        }
        else
        {
            EXPECT_EQ(Profile().cards.GetCount(), before.size());
            EXPECT_EQ(Session().CardWon, 0u);
        }
    }
    EXPECT_EQ(Profile().cards.GetCount(), catalogueCards);
    EXPECT_EQ(Profile().block.cardCount, int32_t(catalogueCards));
    // A card won before deals nothing.
    ASSERT_NO_FATAL_FAILURE(WinChallenge(Profile().cards.KeyAt(0), DEAL_SEED));
    EXPECT_EQ(Session().CardWon, 0u);
    EXPECT_EQ(Profile().cards.GetCount(), catalogueCards);

    EXPECT_EQ(Data->GetCompletionPercent(), 100);
    // The payouts' achievements: master events of groups 1 to 4 (0 to 3),
    // the career's end (4), each group complete (5 to 10), every event type
    // (11), every objective (12), every car (32) and every livery (33).
    EXPECT_EQ(UnlockedAchievements(), (std::set<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 32, 33}));

    // Saved and read back: the same profile, still complete.
    ASSERT_TRUE(Data->SaveProfile());
    const std::vector<uint8_t> saved = WriteProfileImage(Profile());
    const SProfileBlock block = Profile().block;
    Data->LoadProfile();
    EXPECT_EQ(WriteProfileImage(Profile()), saved);
    EXPECT_EQ(std::memcmp(&block, &Profile().block, sizeof block), 0);
    EXPECT_EQ(Data->GetCompletionPercent(), 100);
    EXPECT_EQ(Profile().garage.GetCount(), catalogueCars);
    EXPECT_EQ(Garage(RAPTOR)->car, Data->ProfileManager.FindCarByIndex(RAPTOR));
    EXPECT_TRUE(Boxes.Take().empty());
}

TEST_F(SampleCareerTest, TheSameSeedDealsTheSameCard)
{
    ASSERT_TRUE(StoreRunning);
    ASSERT_TRUE(Data->SaveProfile());
    ASSERT_EQ(Profile().cards.GetCount(), 5u);
    const uint32_t played = Profile().cards.KeyAt(0);

    // The same profile, the same card played, seeds 1 to 10 twice each.
    std::vector<uint32_t> first;
    for (int round = 0; round < 2; ++round)
        for (uint32_t seed = 1; seed <= 10; ++seed)
        {
            SCOPED_TRACE(seed);
            Data->LoadProfile();
            ASSERT_EQ(Profile().cards.GetCount(), 5u);
            ASSERT_FALSE(Profile().cards.FindAs<SCardEntry>(played)->won);
            ASSERT_NO_FATAL_FAILURE(WinChallenge(played, seed));
            const uint32_t dealt = Session().CardWon;
            ASSERT_NE(dealt, 0u);
            EXPECT_NE(dealt, played);
            EXPECT_EQ(Profile().cards.GetCount(), 6u);
            if (round == 0)
                first.push_back(dealt);
            else
                EXPECT_EQ(dealt, first[seed - 1]);
        }
    // The draw decides: the seeds do not all deal the same card.
    EXPECT_GT(std::set<uint32_t>(first.begin(), first.end()).size(), 1u);
    EXPECT_TRUE(Boxes.Take().empty());
}

namespace
{

// The licence test's briefing plays the event's video, which the sample has.
TEST_F(SampleCareerTest, TheLicenceEventNamesItsBriefingVideo)
{
    const auto* event = Catalogue().Events.FindAs<SEventInfo>(IdOf("G0_S"));
    ASSERT_NE(event, nullptr);
    EXPECT_STREQ(event->VideoName, "ZVN_Driving_License.bik");
    EXPECT_TRUE(
        std::filesystem::exists(zvtest::SourceDir() / "content/sample/Graphics/Movies" / event->VideoName));
}

} // namespace
