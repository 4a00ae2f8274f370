/*
 * Keeps the player's garage and cards in step with the catalogue's per-class car lists. The garage
 * map owns its entries, while OwnedCarsByClass shares their pointers and CarsForSaleByClass points
 * at catalogue cars, so a car that is added or removed concerns several maps at once. New entries
 * pass through EnterGarageEntry, RemoveTemporaryCar undoes a loan, and SyncCounts brings the
 * block's counts back in line with the maps. The garage and the class lists are keyed by car
 * Index, the catalogue's cars and the pending liveries by car file id; FindCarByIndex leads from
 * one to the other.
 */
#include "game/data/ProfileManager.h"

#include "engine/kernel/Kernel.h"
#include "platform/os/CodePage.h"
#include "platform/store/Store.h"

#include <algorithm>

namespace
{
constexpr int32_t STARTER_CARDS = 5;
constexpr int32_t ACHIEVEMENT_ALL_CARS = 32;
constexpr int32_t ACHIEVEMENT_ALL_LIVERIES = 33;

// Checked before a class is used to index the per-class lists. A car with a class out of range can
// still be in the garage, but is in none of them.
bool ValidClass(int32_t carClass)
{
    return carClass >= 0 && carClass < CAR_CLASS_COUNT;
}

bool IsStarterCard(const SCardInfo* card, const CSortedMap& collection)
{
    return card && card->Level == 1 && card->Dlc == 0 && !collection.Contains(card->Id);
}

int32_t CountLiveries(const uint8_t (&liveries)[PROFILE_LIVERIES])
{
    int32_t n = 0;
    for (uint8_t l : liveries)
        n += l ? 1 : 0;
    return n;
}
} // namespace

CProfileManager::CProfileManager(SProfile& profile, CCatalogue& catalogue, const int32_t& language)
    : Profile(profile), Catalogue(catalogue), Language(language)
{
    Catalogue.SetProgress(this);
}

CProfileManager::~CProfileManager()
{
    // Withdraws the pointer the constructor handed over, so the catalogue is not left with a
    // destroyed object.
    Catalogue.SetProgress(nullptr);
}

void CProfileManager::SetDefaultProfile(SProfileBlock& block)
{
    // Has to run first: it resets the whole block and would wipe the bindings and the name set
    // below.
    SetDefaultProfileBlock(block, Language);
    if (Hooks.setDefaultBindings)
        Hooks.setDefaultBindings(block);
    SetPlayerNameFromStore(block);
}

void CProfileManager::SetPlayerNameFromStore(SProfileBlock& block) const
{
    const char* persona = plat::store::GetPersonaName();
    plat::os::Utf8ToCodePage(persona ? persona : "", block.playerName, sizeof block.playerName,
                             plat::os::CodePageForLanguage(Language));
}

void CProfileManager::GiveStarterCards()
{
    const CSortedMap& cards = Catalogue.Cards;
    CSortedMap& collection = Profile.cards;
    auto add = [&](const SCardInfo* card)
    {
        auto* entry = new SCardEntry{card->Id, 0};
        if (!collection.Insert(card->Id, entry))
            delete entry;
    };

    int32_t eligible = 0;
    for (uint32_t i = 0; i < cards.GetCount(); ++i)
        eligible += IsStarterCard(cards.ValueAtAs<SCardInfo>(i), collection) ? 1 : 0;

    // An empty catalogue also ends up here, with 0 eligible cards, so the draw below is never
    // asked for a range of 0 to -1.
    if (eligible < STARTER_CARDS)
    {
        // Drawing could never find five: hand out the ones there are.
        for (uint32_t i = 0; i < cards.GetCount(); ++i)
            if (IsStarterCard(cards.ValueAtAs<SCardInfo>(i), collection))
                add(cards.ValueAtAs<SCardInfo>(i));
    }
    else
    {
        int32_t added = 0;
        while (added < STARTER_CARDS)
        {
            const int32_t pos = GetKernel()->RandomInt(0, int32_t(cards.GetCount()) - 1);
            const SCardInfo* card = cards.ValueAtAs<SCardInfo>(uint32_t(pos));
            // A card just added is in the collection and fails this test, so the draws give five
            // different cards. At least five were eligible at the start, so there is always one
            // left to find.
            if (!IsStarterCard(card, collection))
                continue;
            add(card);
            ++added;
        }
    }
    Profile.SyncCounts();
}

// On false the entry still belongs to the caller, which must delete it; on true the garage owns it
// and the class list merely shares the pointer.
bool CProfileManager::EnterGarageEntry(SGarageEntry* entry, int32_t carIndex)
{
    if (!Profile.garage.Insert(uint32_t(carIndex), entry))
        return false;
    if (entry->car && ValidClass(entry->car->Class))
        Catalogue.OwnedCarsByClass[entry->car->Class].Insert(uint32_t(carIndex), entry);
    Profile.SyncCounts();
    return true;
}

void CProfileManager::ClearCarViews()
{
    // The owned lists point at the garage's entries, so they must be emptied whenever those
    // entries are deleted.
    for (int c = 0; c < CAR_CLASS_COUNT; ++c)
    {
        Catalogue.OwnedCarsByClass[c].Clear();
        Catalogue.CarsForSaleByClass[c].Clear();
    }
}

// Cars already in the garage are skipped, so a repeated call adds nothing twice. The for-sale
// lists are not touched here; RebuildCarsForSale leaves these cars out when it runs afterwards.
void CProfileManager::AddBaseCarsToGarage()
{
    const CSortedMap& cars = Catalogue.Cars;
    for (uint32_t i = 0; i < cars.GetCount(); ++i)
    {
        const SCarInfo* car = cars.ValueAtAs<SCarInfo>(i);
        if (!car->BaseCar || Profile.garage.Contains(uint32_t(car->Index)))
            continue;
        auto* entry = new SGarageEntry;
        entry->car = car;
        entry->carFileId = cars.KeyAt(i);
        for (int l = 0; l < PROFILE_LIVERIES; ++l)
            entry->liveries[l] = car->BaseLivery[l] ? 1 : 0;
        entry->liveryCount = CountLiveries(entry->liveries);
        entry->acquisition = car->Dlc != 0 ? 3 : 0;
        if (!EnterGarageEntry(entry, car->Index))
            delete entry;
    }
}

void CProfileManager::AddCarToGarage(int32_t carIndex, bool temporary, bool kindFlag)
{
    // An owned car gets no second entry. A lasting grant turns a lent car into a kept one, and a
    // loan of an owned car changes nothing.
    if (SGarageEntry* existing = Profile.garage.FindAs<SGarageEntry>(uint32_t(carIndex)))
    {
        if (!temporary)
            existing->temporary = 0;
        return;
    }
    uint32_t fileId = 0;
    const SCarInfo* car = FindCarByIndex(carIndex, &fileId);
    if (!car)
        return;

    auto* entry = new SGarageEntry;
    entry->car = car;
    entry->carFileId = fileId;
    entry->temporary = temporary ? 1 : 0;
    entry->permanent = temporary ? 0 : 1;
    entry->acquisition = kindFlag ? 1 : 2;
    for (int l = 0; l < PROFILE_LIVERIES; ++l)
        entry->liveries[l] = car->BaseLivery[l] ? 1 : 0;
    // A count is held in the value slot, so a count of 0 reads as null: ask Contains.
    const bool pending = Profile.pendingLiveries.Contains(fileId);
    if (pending)
    {
        int32_t n = PendingLiveryCount(Profile.pendingLiveries.Find(fileId));
        entry->newLivery = 1;
        // More liveries won than the car comes in fill only the ones it has.
        const int32_t slots = std::clamp(car->TextureCount, 0, PROFILE_LIVERIES);
        // With TextureCount 4, base livery 0 and 5 pending, liveries 1 to 3 are set and n ends at
        // 2; that rest is lost when the pending record is removed below.
        for (int l = 0; l < slots && n > 0; ++l)
            if (!car->BaseLivery[l])
            {
                entry->liveries[l] = 1;
                --n;
            }
    }
    // Counted after the pending liveries are filled in, so they are included: 4 in the example
    // above.
    entry->liveryCount = CountLiveries(entry->liveries);
    EnterGarageEntry(entry, carIndex);
    // An owned car is no longer for sale, however it was got.
    if (ValidClass(car->Class))
        Catalogue.CarsForSaleByClass[car->Class].Remove(uint32_t(carIndex));
    if (pending)
        Profile.pendingLiveries.Remove(fileId);
    // EnterGarageEntry has already synced the counts, but the pending record was removed after
    // that.
    Profile.SyncCounts();

    if (temporary)
        return;
    const int32_t catalogueCars = int32_t(Catalogue.Cars.GetCount());
    if (Hooks.unlockAchievement && int32_t(Profile.garage.GetCount()) >= catalogueCars)
        Hooks.unlockAchievement(ACHIEVEMENT_ALL_CARS);
    if (Hooks.unlockAchievement && Hooks.countCompleteLiveries &&
        Hooks.countCompleteLiveries() >= catalogueCars)
        Hooks.unlockAchievement(ACHIEVEMENT_ALL_LIVERIES);
}

// Returns the entry when the car is owned for good, and null when it was never there or has just
// been deleted. Pointers to a lent entry are invalid after this call.
SGarageEntry* CProfileManager::RemoveTemporaryCar(int32_t carIndex)
{
    SGarageEntry* entry = Profile.garage.FindAs<SGarageEntry>(uint32_t(carIndex));
    if (!entry || !entry->temporary)
        return entry;
    Profile.garage.Remove(uint32_t(carIndex));
    // Every list is searched by pointer, and this must happen before the delete, or a list would
    // keep a freed entry.
    for (CSortedMap& view : Catalogue.OwnedCarsByClass)
        view.RemoveValue(entry);
    // A lent car that the shop sells is for sale again.
    SCarInfo* car = FindCarByIndex(carIndex);
    if (car && car->Price >= 0 && ValidClass(car->Class))
        Catalogue.CarsForSaleByClass[car->Class].Insert(uint32_t(carIndex), car);
    delete entry;
    Profile.SyncCounts();
    return nullptr;
}

void CProfileManager::RebuildCarsForSale()
{
    for (CSortedMap& view : Catalogue.CarsForSaleByClass)
        view.Clear();
    const CSortedMap& cars = Catalogue.Cars;
    for (uint32_t i = 0; i < cars.GetCount(); ++i)
    {
        SCarInfo* car = cars.ValueAtAs<SCarInfo>(i);
        // A negative price means not for sale, while a price of 0 still puts the car on the list.
        if (car->Price >= 0 && ValidClass(car->Class) && !Profile.garage.Contains(uint32_t(car->Index)))
            Catalogue.CarsForSaleByClass[car->Class].Insert(uint32_t(car->Index), car);
    }
}

// Searches one by one, because the catalogue is keyed by file id and not by Index. When nothing
// matches, outFileId is left as it was.
SCarInfo* CProfileManager::FindCarByIndex(int32_t carIndex, uint32_t* outFileId) const
{
    const CSortedMap& cars = Catalogue.Cars;
    for (uint32_t i = 0; i < cars.GetCount(); ++i)
    {
        SCarInfo* car = cars.ValueAtAs<SCarInfo>(i);
        if (car->Index == carIndex)
        {
            if (outFileId)
                *outFileId = cars.KeyAt(i);
            return car;
        }
    }
    return nullptr;
}

// Looks through the class lists instead of the garage map, so outPosition refers to the list of
// the car's class. An entry that is in no class list is not found.
SGarageEntry* CProfileManager::FindGarageEntry(int32_t carIndex, uint32_t* outPosition) const
{
    for (const CSortedMap& view : Catalogue.OwnedCarsByClass)
        if (auto* entry = static_cast<SGarageEntry*>(view.Find(uint32_t(carIndex), outPosition)))
            return entry;
    return nullptr;
}

SGarageEntry* CProfileManager::GetPreferredGarageEntry() const
{
    const CSortedMap& garage = Profile.garage;
    // Testing before the decrement lets the unsigned index stop at 0 and copes with an empty
    // garage. Going backwards picks the raced car with the highest Index, not the one raced most
    // often; with none raced, the default car is returned, or null if it is not owned.
    for (uint32_t i = garage.GetCount(); i-- > 0;)
    {
        SGarageEntry* entry = garage.ValueAtAs<SGarageEntry>(i);
        if (entry->raced > 0)
            return entry;
    }
    return garage.FindAs<SGarageEntry>(uint32_t(DEFAULT_CAR_INDEX));
}

bool CProfileManager::IsProfileChanged(const SProfileBlock& snapshot) const
{
    // The :: is needed because the member hides the free function of the same name. Only the block
    // is compared, so a change inside a record goes unnoticed unless the block changes too.
    return ::IsProfileChanged(Profile.block, snapshot);
}

bool CProfileManager::IsRaceUnlocked(uint32_t raceId) const
{
    const SRaceProgress* progress = Profile.raceProgress.FindAs<SRaceProgress>(raceId);
    // A race without a progress record counts as locked.
    return progress && progress->unlocked;
}

int32_t CProfileManager::CountWonCards() const
{
    int32_t won = 0;
    for (uint32_t i = 0; i < Profile.cards.GetCount(); ++i)
        won += Profile.cards.ValueAtAs<SCardEntry>(i)->won ? 1 : 0;
    return won;
}
