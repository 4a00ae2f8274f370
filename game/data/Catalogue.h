#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"
#include "game/data/CatalogueRecords.h"

class CScript;
struct SGarageEntry; // the profile's record of an owned car

// What the catalogue's queries need to know of the player's progress. The
// profile answers it; with none connected every race counts as locked and
// no card as won.
class ICatalogueProgress
{
public:
    virtual ~ICatalogueProgress() = default;
    // The unlocked flag of the race's progress record (false without one).
    virtual bool IsRaceUnlocked(uint32_t raceId) const = 0;
    // Cards of the player's collection whose won flag is set.
    virtual int32_t CountWonCards() const = 0;
};

// The key of a car file name in CCatalogue::Cars: HashName of its base
// name (no folder, no extension), upper-cased.
uint32_t CarKey(const char* carFileName);

// The game's content as the definition scripts describe it: tracks, cities,
// cars, races, career events and groups, challenge cards, computer drivers
// and achievements, each in a map that owns its records. The game data owns
// one catalogue and reloads it when the language changes, since its texts
// are localised.
class CCatalogue
{
public:
    CCatalogue() = default;
    ~CCatalogue();
    CCatalogue(const CCatalogue&) = delete;
    CCatalogue& operator=(const CCatalogue&) = delete;

    // Discards what an earlier load built, then reads every kind in the
    // order their references need: tracks, cars, races, events, groups,
    // cards, then Drivers.def and Achievements.def. Localised keys take the
    // language's code (Language.h).
    void LoadCatalogue(int32_t languageIndex);
    // Deletes every record and empties every map, the by-class views too.
    void FreeCatalogue();

    // The loaders of LoadCatalogue, in its order; each adds to its map.
    void LoadTracks();
    void LoadCars();
    void LoadRaces();
    void LoadEvents();
    void LoadGroups();
    void LoadCards();
    void LoadDrivers();
    void LoadAchievements();

    // Queries.
    // Races of the city's arcade (or time-trial) list that are unlocked
    // and, when asked, open to multiplayer; 0 for an unknown city.
    int32_t CountCityRaces(int32_t cityIndex, bool timeTrial, bool multiplayerOnly) const;
    // The n-th race (from 0, in list order) passing the same filter, the
    // unlock test skipped with includeLocked; null when there is none.
    SRaceInfo* GetCityRace(int32_t cityIndex, int32_t n, bool timeTrial, bool includeLocked,
                           bool multiplayerOnly) const;
    int32_t CountWonCards() const;
    // The n-th car of the class (0 to 4) in Index order; null past the list.
    SCarInfo* GetCarOfClass(int32_t carClass, int32_t n) const;
    // Stores in currentRace the race whose id is HashName of the name as
    // given (not upper-cased), null when none, and returns it.
    SRaceInfo* SetCurrentRace(const char* name, SRaceInfo*& currentRace) const;
    // The car with that Index among the five on-sale lists; null when not
    // on sale.
    SCarInfo* FindCarInClassLists(int32_t index) const;
    // The car of a car file name as the cars map keys it: upper-cased,
    // without folder and extension ("Sparrow", "sparrow.def" and
    // "Cars\\Sparrow.def" are the same car); null when there is none.
    SCarInfo* FindCar(const char* carFileName) const;
    // Owned cars of the class.
    int32_t CountAvailableCars(int32_t carClass) const;
    SGarageEntry* GetAvailableCar(int32_t carClass, int32_t n) const;
    // OR of every non-zero Dlc of the car and race scripts.
    int32_t GetDlcMask() const;

    void SetProgress(const ICatalogueProgress* progress) { Progress = progress; }

    // Maps, keyed as noted; the catalogue owns the records of the first
    // nine and none of the views.
    CSortedMap Races;                               // race id -> SRaceInfo
    CSortedMap Tracks;                              // HashName(track file base name) -> STrackInfo
    CSortedMap Cities;                              // city index + 1 -> SCityInfo
    CSortedMap Cars;                                // HashName(upper-cased car file base name) -> SCarInfo
    CSortedMap Events;                              // event id -> SEventInfo
    CSortedMap Groups;                              // group index -> SGroupInfo
    CSortedMap Drivers;                             // sequence number -> SDriverInfo
    CSortedMap Cards;                               // card id -> SCardInfo
    CSortedMap Achievements;                        // achievement ID -> SAchievementInfo
    CSortedMap CarsByClass[CAR_CLASS_COUNT];        // Index -> SCarInfo (views)
    CSortedMap CarsForSaleByClass[CAR_CLASS_COUNT]; // Index -> SCarInfo (views; the profile fills them)
    CSortedMap OwnedCarsByClass[CAR_CLASS_COUNT];   // Index -> SGarageEntry (views; the profile fills them)
    CSortedMap ContentIds;                          // Dlc number -> the same number
    int32_t FavouriteDriverCount = 0;

private:
    // Builds "<named path>\<folder>" and runs every "*.def" file there, in
    // the listing's order, each in a fresh script state (the program's
    // functions bound when realFunctions), then hands it to read.
    using ReadScript = void (CCatalogue::*)(CScript& script, const char* fileName);
    void ForEachScript(const char* pathName, const char* folder, bool realFunctions, ReadScript read);
    // Runs one file in a fresh script state; false when it cannot be read.
    bool RunScriptFile(const char* path, bool realFunctions, ReadScript read, const char* fileName);

    void ReadTrack(CScript& script, const char* fileName);
    void ReadCar(CScript& script, const char* fileName);
    void ReadRace(CScript& script, const char* fileName);
    void ReadEvent(CScript& script, const char* fileName);
    void ReadGroup(CScript& script, const char* fileName);
    void ReadCard(CScript& script, const char* fileName);
    void ReadDrivers(CScript& script, const char* fileName);
    void ReadAchievements(CScript& script, const char* fileName);

    void AddContentId(int32_t dlc);
    const CSortedMap* CityList(int32_t cityIndex, bool timeTrial) const;
    bool PassesFilter(const SRaceInfo* race, bool includeLocked, bool multiplayerOnly) const;

    const ICatalogueProgress* Progress = nullptr;
    const char* LanguageCode = "EN";
    // Index of the car read before, -1 before the first of a load: the
    // default Index of a car is one more.
    int32_t LastCarIndex = -1;
};
