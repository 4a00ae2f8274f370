#pragma once
#include <cstdint>
#include <functional>

#include "game/data/Catalogue.h"
#include "game/data/Profile.h"

// What the profile operations need of the neighbours the game data wires
// in: the input layer, the achievements and the career awards. A hook left
// empty does nothing (counts as 0).
struct SProfileHooks
{
    // Restarts the input devices and writes the gamepad binding set
    // (SetDefaultBindings); called while a new profile is made.
    std::function<void(SProfileBlock& block)> setDefaultBindings;
    // UnlockAchievement (number): unlocks a store achievement once.
    std::function<void(int32_t number)> unlockAchievement;
    // CountCompleteLiveries: catalogue cars whose every livery is owned.
    std::function<int32_t()> countCompleteLiveries;
};

// The player-profile operations of the game data over its profile and its
// catalogue (whose owned-car and on-sale views it keeps in step with the
// garage). The game data owns one and calls these under the same names.
// It also answers the catalogue's progress questions.
class CProfileManager : public ICatalogueProgress
{
public:
    // The language is read where a new profile is made (its quick-chat texts).
    CProfileManager(SProfile& profile, CCatalogue& catalogue, const int32_t& language);
    ~CProfileManager() override;
    CProfileManager(const CProfileManager&) = delete;
    CProfileManager& operator=(const CProfileManager&) = delete;

    // A new main block: defaults, the language's quick-chat texts, the
    // default bindings (input restarted first) and the store's persona name.
    void SetDefaultProfile(SProfileBlock& block);
    // Five level-1 cards of the base content, drawn with the kernel's
    // generator; when the catalogue has fewer such cards not yet collected,
    // all of them.
    void GiveStarterCards();
    // Every base car of the catalogue that has no garage entry.
    void AddBaseCarsToGarage();
    // Adds a car, or makes a temporary one permanent; the kind flag marks a
    // bought car. A new entry takes the car off sale and takes the liveries
    // won for it before (no more than the car comes in). Nothing for an
    // Index the catalogue does not know.
    void AddCarToGarage(int32_t carIndex, bool temporary, bool kindFlag);
    // Removes and deletes the entry when it is temporary and returns null
    // (a car with a price is for sale again); returns a permanent entry;
    // null when the car is not owned.
    SGarageEntry* RemoveTemporaryCar(int32_t carIndex);
    void RebuildCarsForSale();
    // Linear walk of the catalogue's cars; the file id (the map key) too.
    SCarInfo* FindCarByIndex(int32_t carIndex, uint32_t* outFileId = nullptr) const;
    // Searched in the five owned-by-class views; the out position is the
    // index in that class's view.
    SGarageEntry* FindGarageEntry(int32_t carIndex, uint32_t* outPosition = nullptr) const;
    // The last garage entry in key order with a raced count above 0, else
    // the default car's entry; null when the garage has neither.
    SGarageEntry* GetPreferredGarageEntry() const;
    bool IsProfileChanged(const SProfileBlock& snapshot) const;
    // The player name := the store's persona name, in the language's code
    // page, cut to the field.
    void SetPlayerNameFromStore(SProfileBlock& block) const;

    // Puts a garage entry into the garage and its class's view; false (the
    // entry not taken) when the Index is already there.
    bool EnterGarageEntry(SGarageEntry* entry, int32_t carIndex);
    // Empties the owned-by-class and on-sale views (before a reload).
    void ClearCarViews();

    // ICatalogueProgress.
    bool IsRaceUnlocked(uint32_t raceId) const override;
    int32_t CountWonCards() const override;

    int32_t GetLanguage() const { return Language; }

    SProfile& Profile;
    CCatalogue& Catalogue;
    SProfileHooks Hooks;

private:
    const int32_t& Language;
};
