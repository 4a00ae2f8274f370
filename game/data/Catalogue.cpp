/*
 * Fills the game's content maps from definition scripts and answers lookups on them. LoadCatalogue
 * empties the maps and runs the loaders; these find their scripts through the kernel's named
 * paths, run them and hand the resulting script state to a Read method, which builds and inserts
 * the records. The loaders run in a fixed order because a reader resolves references to other
 * records once, while reading, against maps already filled. The queries walk the same maps, and
 * those about unlocked races or won cards also ask Progress.
 */
#include "game/data/Catalogue.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "game/data/Language.h"
#include "platform/os/Path.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The map holds untyped pointers, so T must be the type that was inserted; otherwise delete would
// run the wrong destructor.
template <class T> void DeleteRecords(CSortedMap& map)
{
    for (uint32_t i = 0; i < map.GetCount(); ++i)
        delete map.ValueAtAs<T>(i);
    map.Clear();
}

} // namespace

CCatalogue::~CCatalogue()
{
    FreeCatalogue();
}

void CCatalogue::FreeCatalogue()
{
    DeleteRecords<SRaceInfo>(Races);
    DeleteRecords<SDriverInfo>(Drivers);
    DeleteRecords<SCardInfo>(Cards);
    DeleteRecords<STrackInfo>(Tracks);
    DeleteRecords<SCityInfo>(Cities);
    DeleteRecords<SCarInfo>(Cars);
    DeleteRecords<SEventInfo>(Events);
    DeleteRecords<SGroupInfo>(Groups);
    DeleteRecords<SAchievementInfo>(Achievements);
    // These lists point at records they do not own. The loaders refill only CarsByClass, so the
    // on-sale and owned lists stay empty after a reload until the profile fills them again.
    for (int32_t c = 0; c < CAR_CLASS_COUNT; ++c)
    {
        CarsByClass[c].Clear();
        CarsForSaleByClass[c].Clear();
        OwnedCarsByClass[c].Clear();
    }
    ContentIds.Clear();
    FavouriteDriverCount = 0;
}

void CCatalogue::LoadCatalogue(int32_t languageIndex)
{
    FreeCatalogue();
    // Set before the loaders run, because the readers append this code to the localised keys.
    LanguageCode = GetLanguageCode(languageIndex);
    LoadTracks();
    LoadCars();
    LoadRaces();
    LoadEvents();
    LoadGroups();
    LoadCards();
    LoadDrivers();
    LoadAchievements();
}

void CCatalogue::LoadTracks()
{
    ForEachScript("PATH_SCRIPTS", "Tracks", false, &CCatalogue::ReadTrack);
}

void CCatalogue::LoadCars()
{
    // Every load numbers the cars without an Index the same way, so a
    // reload after a change of language gives each car the Index it had.
    LastCarIndex = -1;
    // Car scripts may include shared files and call the program's
    // functions, so they run with the real ones bound.
    ForEachScript("PATH_DATA", "Cars", true, &CCatalogue::ReadCar);
}

void CCatalogue::LoadRaces()
{
    ForEachScript("PATH_SCRIPTS", "Races", false, &CCatalogue::ReadRace);
}

void CCatalogue::LoadEvents()
{
    ForEachScript("PATH_SCRIPTS", "Events", false, &CCatalogue::ReadEvent);
}

void CCatalogue::LoadGroups()
{
    ForEachScript("PATH_SCRIPTS", "Groups", false, &CCatalogue::ReadGroup);
}

void CCatalogue::LoadCards()
{
    ForEachScript("PATH_SCRIPTS", "Cards", false, &CCatalogue::ReadCard);
}

void CCatalogue::LoadDrivers()
{
    const char* scripts = GetKernel()->GetPath("PATH_SCRIPTS");
    char path[512];
    // snprintf returns the length the whole path needs, so 512 or more means the path was cut and
    // the file is not run.
    if (scripts && std::snprintf(path, sizeof path, "%s\\Drivers.def", scripts) < int(sizeof path))
        RunScriptFile(path, false, &CCatalogue::ReadDrivers, "Drivers.def");
}

void CCatalogue::LoadAchievements()
{
    const char* scripts = GetKernel()->GetPath("PATH_SCRIPTS");
    char path[512];
    if (scripts && std::snprintf(path, sizeof path, "%s\\Achievements.def", scripts) < int(sizeof path))
        RunScriptFile(path, false, &CCatalogue::ReadAchievements, "Achievements.def");
}

void CCatalogue::ForEachScript(const char* pathName, const char* folder, bool realFunctions, ReadScript read)
{
    const char* base = GetKernel()->GetPath(pathName);
    char folderPath[512];
    if (!base ||
        std::snprintf(folderPath, sizeof folderPath, "%s\\%s", base, folder) >= int(sizeof folderPath))
        return;
    std::string host;
    // The resolved host folder serves only for the listing; the scripts themselves are run by the
    // unresolved path.
    if (!plat::os::ResolvePath(folderPath, plat::os::PathOrigin::Program, host))
        return;
    const std::vector<std::string> names = plat::os::ListFolder(host, "*.def");
    // Listing order matters: where two files claim the same key the first one stays, and cars
    // without an Index are numbered in this order.
    for (const std::string& name : names)
    {
        char path[1024];
        if (std::snprintf(path, sizeof path, "%s\\%s", folderPath, name.c_str()) >= int(sizeof path))
            continue;
        RunScriptFile(path, realFunctions, read, name.c_str());
    }
}

bool CCatalogue::RunScriptFile(const char* path, bool realFunctions, ReadScript read, const char* fileName)
{
    // What was set before a Lua error stays.
    return ::RunScriptFile(path, realFunctions, [&](CScript& script) { (this->*read)(script, fileName); });
}

void CCatalogue::AddContentId(int32_t dlc)
{
    // The number itself is stored in the pointer slot, so the value must not be dereferenced or
    // deleted.
    if (dlc != 0)
        ContentIds.Insert(uint32_t(dlc), reinterpret_cast<void*>(intptr_t(dlc)));
}

// Queries

const CSortedMap* CCatalogue::CityList(int32_t cityIndex, bool timeTrial) const
{
    const SCityInfo* city = Cities.FindAs<SCityInfo>(uint32_t(cityIndex) + 1u);
    if (!city)
        return nullptr;
    return timeTrial ? &city->TimeTrialRaces : &city->ArcadeRaces;
}

bool CCatalogue::PassesFilter(const SRaceInfo* race, bool includeLocked, bool multiplayerOnly) const
{
    if (!race)
        return false;
    // Progress is not consulted at all with includeLocked, so listing every race works before a
    // profile is connected.
    if (!includeLocked && !(Progress && Progress->IsRaceUnlocked(race->Id)))
        return false;
    return !multiplayerOnly || race->MultiplayerEnabled;
}

int32_t CCatalogue::CountCityRaces(int32_t cityIndex, bool timeTrial, bool multiplayerOnly) const
{
    const CSortedMap* list = CityList(cityIndex, timeTrial);
    if (!list)
        return 0;
    int32_t count = 0;
    for (uint32_t i = 0; i < list->GetCount(); ++i)
        if (PassesFilter(list->ValueAtAs<SRaceInfo>(i), false, multiplayerOnly))
            ++count;
    return count;
}

SRaceInfo* CCatalogue::GetCityRace(int32_t cityIndex, int32_t n, bool timeTrial, bool includeLocked,
                                   bool multiplayerOnly) const
{
    const CSortedMap* list = CityList(cityIndex, timeTrial);
    if (!list || n < 0)
        return nullptr;
    for (uint32_t i = 0; i < list->GetCount(); ++i)
    {
        SRaceInfo* race = list->ValueAtAs<SRaceInfo>(i);
        // n counts down only on races that pass the filter. With n = 1 and races 0, 2 and 3
        // passing, race 0 lowers n to 0 and race 2 is returned.
        if (PassesFilter(race, includeLocked, multiplayerOnly) && n-- == 0)
            return race;
    }
    return nullptr;
}

int32_t CCatalogue::CountWonCards() const
{
    return Progress ? Progress->CountWonCards() : 0;
}

SCarInfo* CCatalogue::GetCarOfClass(int32_t carClass, int32_t n) const
{
    // A negative n must be refused here, as the cast below would turn it into a huge position.
    if (carClass < 0 || carClass >= CAR_CLASS_COUNT || n < 0)
        return nullptr;
    return CarsByClass[carClass].ValueAtAs<SCarInfo>(uint32_t(n));
}

SRaceInfo* CCatalogue::SetCurrentRace(const char* name, SRaceInfo*& currentRace) const
{
    // ReadRace hashes the upper-cased file name without extension, so the name has to come in that
    // form. A name that matches no race overwrites the old currentRace with null.
    currentRace = Races.FindAs<SRaceInfo>(HashName(name));
    return currentRace;
}

SCarInfo* CCatalogue::FindCarInClassLists(int32_t index) const
{
    for (const CSortedMap& list : CarsForSaleByClass)
        if (SCarInfo* car = list.FindAs<SCarInfo>(uint32_t(index)))
            return car;
    return nullptr;
}

int32_t CCatalogue::CountAvailableCars(int32_t carClass) const
{
    if (carClass < 0 || carClass >= CAR_CLASS_COUNT)
        return 0;
    return int32_t(OwnedCarsByClass[carClass].GetCount());
}

SGarageEntry* CCatalogue::GetAvailableCar(int32_t carClass, int32_t n) const
{
    if (carClass < 0 || carClass >= CAR_CLASS_COUNT || n < 0)
        return nullptr;
    return OwnedCarsByClass[carClass].ValueAtAs<SGarageEntry>(uint32_t(n));
}

int32_t CCatalogue::GetDlcMask() const
{
    uint32_t mask = 0;
    // Numbers are combined as bits: Dlc 1 and 4 give 5, while a single Dlc of 3 gives the same
    // mask as 1 and 2 together.
    for (uint32_t i = 0; i < ContentIds.GetCount(); ++i)
        mask |= ContentIds.KeyAt(i);
    return int32_t(mask);
}
