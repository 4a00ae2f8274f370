// The race definition: what the race script (or a bare track file) says
// about the race, read at Init into the level's grid and the race members.
#include "game/race/GameControl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/Language.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceNetwork.h"
#include "platform/os/Path.h"

namespace
{

constexpr uint32_t CAR_NAME_SIZE = 128;
constexpr uint32_t TRACK_PATH_SIZE = 252;
constexpr uint32_t FILE_NAME_SIZE = 256;
constexpr uint32_t SCRIPT_PATH_SIZE = 512;
constexpr int32_t LAP_CHOICES[] = {1, 3, 5, 7, 10};
constexpr int32_t DIFFICULTY_LEVELS[] = {0, 2, 4};
constexpr int32_t CPU_LEVEL_TOP = 5;   // from here on every level drives as the best
constexpr int32_t CPU_KIND_OFFSET = 2; // driver kinds 0 and 1 are the players
constexpr int32_t CPU_KIND_TOP = 7;
constexpr int32_t LAPS_MAX = 9999;       // far beyond any race; keeps the rounding defined
constexpr int32_t ONLINE_USERS_MAX = 16; // a room's users
constexpr int32_t CLASS_LIST_PLAYER_DEFAULT = 2;
constexpr float TIER_SPECS_RANGE = 5.0f;
constexpr int32_t QUICK_RACE_LAPS = 5;
constexpr int32_t QUICK_RACE_LEVEL = 3;
constexpr int32_t QUICK_RACE_LIVERY = 5;
constexpr int32_t CARD_FORCE_NO_RACING_LINE = 1;
constexpr int32_t CARD_HIDE_BEND_INDICATORS = 2;
constexpr int32_t CARD_NO_WIDE_CAMERA = 4;
constexpr int32_t CARD_MANUAL_GEARBOX = 8;
constexpr SNetworkId NO_NETWORK_ID{NETWORK_ID_UNASSIGNED};

// An index into a table of n entries; a value from a hand-edited profile
// outside it reads entry 0.
template <size_t N> int32_t TableEntry(const int32_t (&table)[N], int32_t index)
{
    return index >= 0 && size_t(index) < N ? table[index] : table[0];
}

// floor(r x span) for a draw r in [0, 1), kept inside a list of count cars.
int32_t DrawIndex(int32_t span, int32_t count)
{
    const float r = BRand::NextFloat();
    const int32_t i = int32_t(std::floor(r * float(span)));
    return std::clamp(i, 0, count - 1);
}

// A car of the list drawn as floor(r x span). With selectableOnly the draw
// repeats until it gives a CpuSelectable car, as long as one can come up
// at all; when none can, the first car drawn stays. Null for an empty list.
const SCarInfo* DrawCar(const CSortedMap& list, bool wholeList, bool selectableOnly)
{
    const int32_t count = int32_t(list.GetCount());
    if (count <= 0)
        return nullptr;
    // floor(r x (count - 1)) never reaches the last car, but a list of one
    // gives car 0.
    const int32_t span = wholeList ? count : count - 1;
    const int32_t reach = std::max(span, 1);
    bool selectable = !selectableOnly;
    for (int32_t i = 0; i < reach && !selectable; ++i)
        selectable = list.ValueAtAs<SCarInfo>(uint32_t(i))->CpuSelectable;
    const SCarInfo* car = list.ValueAtAs<SCarInfo>(uint32_t(DrawIndex(span, count)));
    if (!selectable)
        return car;
    while (selectableOnly && !car->CpuSelectable)
        car = list.ValueAtAs<SCarInfo>(uint32_t(DrawIndex(span, count)));
    return car;
}

const CSortedMap* ClassList(const CCatalogue& catalogue, int32_t carClass)
{
    return carClass >= 0 && carClass < CAR_CLASS_COUNT ? &catalogue.CarsByClass[carClass] : nullptr;
}

// A car of about the player's car's weighted specs: from a drawn place in
// its class, the first computer-selectable car within TIER_SPECS_RANGE,
// once round the list; the drawn car when none is.
const SCarInfo* DrawTierCar(const CCatalogue& catalogue, const SCarInfo& base)
{
    const CSortedMap* list = ClassList(catalogue, base.Class);
    const int32_t count = list ? int32_t(list->GetCount()) : 0;
    if (count <= 0)
        return nullptr;
    const int32_t start = DrawIndex(count - 1, count);
    for (int32_t k = 0; k < count; ++k)
    {
        const SCarInfo* car = list->ValueAtAs<SCarInfo>(uint32_t((start + k) % count));
        if (std::fabs(car->WeightedSpecs - base.WeightedSpecs) < TIER_SPECS_RANGE && car->CpuSelectable)
            return car;
    }
    return list->ValueAtAs<SCarInfo>(uint32_t(start));
}

// The car a computer entry names, and the name its grid slot gets; null
// when the entry names no car of the catalogue (the entry is left out).
const SCarInfo* ComputerCar(CGameData& data, const char* name, const char* asWritten, const SCarInfo* current,
                            const char*& slotName)
{
    const CCatalogue& catalogue = data.Catalogue;
    const SCarInfo* car = nullptr;
    slotName = nullptr;
    if (std::strncmp(name, "CLASS ", 6) == 0 && name[6] >= '1' && name[6] <= '5' && name[7] == '\0')
    {
        const int32_t list = name[6] - '1';
        car = DrawCar(catalogue.CarsByClass[list], false, list == 0);
    }
    else if (std::strcmp(name, "PLAYERCLASS") == 0)
    {
        if (current)
        {
            const CSortedMap* list = ClassList(catalogue, current->Class);
            car = list ? DrawCar(*list, true, true) : nullptr;
        }
        else
        {
            car = DrawCar(catalogue.CarsByClass[CLASS_LIST_PLAYER_DEFAULT], true, false);
        }
    }
    else if (std::strcmp(name, "PLAYERTIER") == 0)
    {
        // Without a car of the player's there is no tier: a car of the
        // class list "PlayerClass" takes then.
        car = current ? DrawTierCar(catalogue, *current)
                      : DrawCar(catalogue.CarsByClass[CLASS_LIST_PLAYER_DEFAULT], true, false);
    }
    else if (std::isdigit(static_cast<unsigned char>(name[0])))
    {
        const long index = std::strtol(name, nullptr, 10);
        car = data.ProfileManager.FindCarByIndex(int32_t(std::clamp<long>(index, INT32_MIN, INT32_MAX)));
    }
    else
    {
        car = catalogue.FindCar(name);
        slotName = asWritten;
    }
    if (car && !slotName)
        slotName = car->FileName;
    return car;
}

void UpperCase(char* text)
{
    for (; *text; ++text)
        *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

// The base name (no folder) and whether the extension is ".DEF"; the name
// is upper-cased already.
bool IsRaceScript(const char* name, char* base, size_t capacity)
{
    const char* slash = std::max(std::strrchr(name, '\\'), std::strrchr(name, '/'));
    const char* file = slash ? slash + 1 : name;
    const char* dot = std::strrchr(file, '.');
    const size_t length = dot ? size_t(dot - file) : std::strlen(file);
    std::snprintf(base, capacity, "%.*s", int(std::min(length, capacity - 1)), file);
    return dot && std::strcmp(dot, ".DEF") == 0;
}

struct SOnlineEntry
{
    SRaceRoomUser User;
    char Name[GRID_SLOT_NAME_SIZE];
    const SCarInfo* Car;
    int64_t Key;
};

// The integer part of WeightedSpecs x 1000, plus n. n is added as an
// integer: on a large float, + n would change nothing and the search for
// a free key never end.
int64_t SpecsKey(float specs, int32_t n)
{
    const float scaled = specs * 1000.0f;
    const float bounded = std::isfinite(scaled) ? std::clamp(scaled, -1e12f, 1e12f) : 0.0f;
    return int64_t(bounded) + n;
}

// Offline grid: one slot per entry of the Driver table that names a car,
// packed in table order.
void ReadOfflineGrid(CGameControl& race, CGameData& data, CScript& script, int32_t drivers)
{
    SRaceSession& session = data.Session;
    const int32_t raceType = session.RaceType;
    const bool timeTrial = (raceType & RACE_TIMETRIAL) != 0;
    const bool streak = (raceType & RACE_STREAK) != 0;
    if (!streak)
        data.ClearDriversTaken();
    const SGarageEntry* selected = session.SelectedCar;
    const SCarInfo* current = selected ? selected->car : nullptr;
    const bool difficultyLevels = session.SingleRace && !(raceType & RACE_CREDITS);
    const int32_t difficulty = TableEntry(DIFFICULTY_LEVELS, data.Profile.block.selection[0].difficulty);
    CLevel& level = race.Level;

    int32_t placed = 0;
    int32_t computers = 0;
    for (int32_t i = 0; i < drivers; ++i)
    {
        // Entries past the grid's slots have nowhere to start.
        const int32_t slot = timeTrial ? 0 : placed;
        if (slot >= level.GridSlotCount)
            break;
        bool player = false;
        script.GetBool("DrivenByPlayer", player, i, "Driver");
        char car[CAR_NAME_SIZE] = "";
        script.GetString("Car", car, sizeof car, i, "Driver");
        if (player)
        {
            const char* name = car;
            if (std::strcmp(car, "Selected") == 0)
                name = current ? current->FileName : "NASCA";
            int32_t livery = 0;
            script.GetInt("CarColor", livery, i, "Driver");
            if (selected)
                livery = selected->selectedLivery;
            SetGridSlot(level, slot, name, 0, livery, &NO_NETWORK_ID, data.Profile.block.playerName);
            placed = slot + 1;
            continue;
        }
        if (timeTrial)
            continue;

        int32_t livery = -1;
        script.GetInt("CarColor", livery, i, "Driver");
        int32_t cpuLevel = 0;
        script.GetInt("CpuLevel", cpuLevel, i, "Driver");
        // Below 0 a level would read as a player's driver kind.
        cpuLevel = difficultyLevels ? difficulty : std::max(cpuLevel, 0);
        // Keywords are matched in capitals; a car name goes to the slot as written.
        char keyword[CAR_NAME_SIZE];
        std::memcpy(keyword, car, sizeof keyword);
        UpperCase(keyword);
        const char* slotName = nullptr;
        const SCarInfo* info = ComputerCar(data, keyword, car, current, slotName);
        if (livery == -1)
            livery = info && info->TextureCount > 0
                         ? int32_t(race.LiveryCounter % uint32_t(info->TextureCount))
                         : 0;
        ++race.LiveryCounter;
        const int32_t n = computers++;
        if (!info)
            continue;

        SDriverInfo* driver = nullptr;
        if (raceType & RACE_ONEONONE)
        {
            const SEventInfo* event = session.CurrentEvent ? session.CurrentEvent->event : nullptr;
            if (event)
                driver = data.Catalogue.Drivers.FindAs<SDriverInfo>(uint32_t(event->OpponentIndex));
        }
        else if (streak && race.StreakRaceIndex != 0)
        {
            driver = data.GetTakenDriver(n);
        }
        // A duel without its event's opponent, or a streak whose first race
        // took fewer drivers, picks one as any race would.
        if (!driver)
            driver = data.PickOpponentDriver(info->Index, livery);
        const int32_t kind = cpuLevel < CPU_LEVEL_TOP ? cpuLevel + CPU_KIND_OFFSET : CPU_KIND_TOP;
        SetGridSlot(level, slot, slotName, kind, livery, &NO_NETWORK_ID, driver ? driver->Name : nullptr);
        placed = slot + 1;
    }
    race.CarCount = placed;
}

// Online grid: the room's users in network id order, then by their car's
// weighted specs.
void ReadOnlineGrid(CGameControl& race, CGameData& data)
{
    race.CarCount = 0;
    IRaceNetwork* network = race.GetRaceNetwork();
    if (!network)
        return;
    SOnlineEntry entries[ONLINE_USERS_MAX];
    int32_t count = 0;
    const int32_t users = std::min(network->GetRoomUserCount(), ONLINE_USERS_MAX);
    for (int32_t i = 0; i < users; ++i)
    {
        SOnlineEntry& entry = entries[count];
        if (!network->GetRoomUser(i, entry.User))
            continue;
        // The name is only valid until the next call.
        std::snprintf(entry.Name, sizeof entry.Name, "%s", entry.User.Name ? entry.User.Name : "");
        entry.User.Name = nullptr;
        // A user whose car this game does not have cannot be raced.
        entry.Car = data.Catalogue.Cars.FindAs<SCarInfo>(entry.User.CarId);
        if (entry.Car)
            ++count;
    }
    std::stable_sort(entries, entries + count,
                     [](const SOnlineEntry& a, const SOnlineEntry& b)
                     { return uint32_t(a.User.NetworkId) < uint32_t(b.User.NetworkId); });
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t n = 0;
        int64_t key = SpecsKey(entries[i].Car->WeightedSpecs, n);
        for (int32_t j = 0; j < i; ++j)
        {
            if (entries[j].Key == key)
            {
                key = SpecsKey(entries[i].Car->WeightedSpecs, ++n);
                j = -1; // every earlier key again
            }
        }
        entries[i].Key = key;
    }
    std::sort(entries, entries + count,
              [](const SOnlineEntry& a, const SOnlineEntry& b) { return a.Key < b.Key; });
    const int32_t slots = std::min(count, race.Level.GridSlotCount);
    for (int32_t i = 0; i < slots; ++i)
    {
        const SRaceRoomUser& user = entries[i].User;
        const SNetworkId id{user.NetworkId};
        SetGridSlot(race.Level, i, entries[i].Car->FileName, user.Local ? 0 : 1, user.Livery,
                    user.Local ? &NO_NETWORK_ID : &id, entries[i].Name);
    }
    race.CarCount = slots;
}

// What the room's card changes for an online event race.
void ApplyCardModifiers(CGameControl& race, CGameData& data)
{
    IRaceNetwork* network = race.GetRaceNetwork();
    const uint32_t cardId = network ? network->GetRoomCardId() : 0;
    const SCardInfo* card = cardId ? data.Catalogue.Cards.FindAs<SCardInfo>(cardId) : nullptr;
    if (!card)
        return;
    const int32_t bits = card->Handicaps;
    SRaceInfo* record = data.Session.CurrentRace;
    if ((bits & CARD_FORCE_NO_RACING_LINE) && record)
    {
        // The record is the catalogue's, shared by every later race: Exit
        // gives the value back.
        if (!race.RacingLineOverridden)
        {
            race.RacingLineOverridden = 1;
            race.RacingLineRaceId = record->Id;
            race.SavedForceRacingLine = record->ForceRacingLine;
        }
        record->ForceRacingLine = -1;
    }
    if (bits & CARD_HIDE_BEND_INDICATORS)
        race.HideBendIndicators = 1;
    if (bits & CARD_NO_WIDE_CAMERA)
        race.NoWideCamera = 1;
    if (bits & CARD_MANUAL_GEARBOX)
    {
        if (!race.GearboxOverridden)
        {
            race.GearboxOverridden = 1;
            race.SavedGearboxOption = data.Profile.block.automaticGearbox;
        }
        data.Profile.block.automaticGearbox = 0;
    }
}

void StartMusic(CGameControl& race, const CGameData& data)
{
    CSoundManagerPC* sounds = GetSoundManager();
    const bool musicOn = data.Profile.block.musicSwitch != 0;
    const bool intro = race.SoundtrackIntro[0] != '\0';
    race.SameMusic = intro && std::strcmp(race.SoundtrackIntro, race.Soundtrack) == 0;
    if (intro && !race.SameMusic)
    {
        sounds->LoadMusic(race.SoundtrackIntro, 1);
        sounds->SetMusicVolume(1.0f, 1);
        if (musicOn)
            sounds->PlayMusic(1);
    }
    if (race.Soundtrack[0] != '\0')
    {
        sounds->LoadMusic(race.Soundtrack, 0);
        // A volume only reaches a playing slot; the step fades slot 0 in
        // from the start signal.
        sounds->SetMusicVolume(0.0f, 0);
        if (race.SameMusic && musicOn)
            sounds->PlayMusic(0);
    }
}

} // namespace

void CGameControl::LoadRaceDefinition(const char* fileName)
{
    if (!GameData)
        GameData = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    RaceDefined = 0;
    CarCount = 0;
    std::snprintf(RaceName, sizeof RaceName, "Undefined");
    SoundtrackIntro[0] = Soundtrack[0] = '\0';
    SameMusic = 0;
    HelicopterSpeedScale = 1.0f;
    SlalomFirstGateLeft = 0;
    ConeObjectType = 0;
    ConeSpacing = 0.0f;
    if (!GameData || !fileName)
        return;
    CGameData& data = *GameData;
    SRaceSession& session = data.Session;

    // Replays and online peers repeat every draw from here on.
    BRand::Seed(data.RaceSeed);
    LiveryCounter = BRand::NextWord();

    // The caller's name stays as it is (it may be the catalogue's record).
    char name[FILE_NAME_SIZE];
    std::snprintf(name, sizeof name, "%s", fileName);
    UpperCase(name);
    char base[FILE_NAME_SIZE];
    if (!IsRaceScript(name, base, sizeof base))
    {
        // A bare track file: raced at once against one built-in car.
        Laps = QUICK_RACE_LAPS;
        if (!LoadTrackFile(name, Level))
            return;
        RaceDefined = 1;
        CarCount = Level.GridSlotCount > 0 ? 1 : 0;
        SetGridSlot(Level, 0, "F1", QUICK_RACE_LEVEL, QUICK_RACE_LIVERY, &NO_NETWORK_ID, "CPU");
        return;
    }

    const char* scripts = GetKernel()->GetPath("PATH_SCRIPTS");
    char path[SCRIPT_PATH_SIZE];
    if (!scripts || !plat::os::IsSafeDataPath(name) ||
        std::snprintf(path, sizeof path, "%s\\Races\\%s", scripts, name) >= int(sizeof path))
        return;
    RunScriptFile(
        path, true,
        [&](CScript& script)
        {
            char track[TRACK_PATH_SIZE] = "";
            script.GetString("TrackName", track, sizeof track);
            script.GetString("RaceName", RaceName, sizeof RaceName);
            char localised[32];
            std::snprintf(localised, sizeof localised, "RaceName%s", GetLanguageCode(data.LanguageIndex));
            script.GetString(localised, RaceName, sizeof RaceName);
            script.GetString("SoundtrackIntro", SoundtrackIntro, sizeof SoundtrackIntro);
            script.GetString("Soundtrack", Soundtrack, sizeof Soundtrack);

            // A script without a track defines no race.
            if (!track[0] || !LoadTrackFile(track, Level))
                return;
            RaceDefined = 1;
            int32_t drivers = 0;
            script.GetInt("Drivers", drivers);
            drivers = std::max(drivers, 0);

            if (!session.CurrentRace)
            {
                if (const SRaceInfo* record = data.SetCurrentRace(base))
                    data.StartCareerSession(nullptr, record->RaceType);
            }
            if (session.Online)
            {
                ReadOnlineGrid(*this, data);
                if (session.Event)
                    ApplyCardModifiers(*this, data);
            }
            else
            {
                ReadOfflineGrid(*this, data, script, drivers);
            }

            const SRaceInfo* record = session.CurrentRace;
            if (session.SingleRace)
            {
                const int32_t choice = data.Profile.block.selection[0].racers;
                Laps = record && record->Laps < 1 ? 1 : TableEntry(LAP_CHOICES, choice);
            }
            else
            {
                float laps = 1.0f;
                script.GetFloat("Laps", laps);
                Laps =
                    std::isfinite(laps) ? int32_t(std::lround(std::clamp(laps, 1.0f, float(LAPS_MAX)))) : 1;
            }
            if (session.RaceType & RACE_TIMETRIAL)
            {
                CarCount = std::min(CarCount, 1);
                Laps = 1;
            }

            if (session.RaceType & RACE_HELICOPTER)
                script.GetFloat("HelicopterSpeedScale", HelicopterSpeedScale);
            if (session.RaceType & RACE_SLALOM)
            {
                bool left = false;
                script.GetBool("FirstToTheLeft", left);
                SlalomFirstGateLeft = left ? 1 : 0;
                char object[CAR_NAME_SIZE] = "";
                if (script.GetString("SlalomObject", object, sizeof object))
                    ConeObjectType = HashName(object);
                script.GetFloat("ObjectWidth", ConeSpacing);
            }
            StartMusic(*this, data);
        });
}

void CGameControl::RestoreForcedRacingLine()
{
    if (!RacingLineOverridden)
        return;
    RacingLineOverridden = 0;
    SRaceInfo* record = GameData ? GameData->Catalogue.Races.FindAs<SRaceInfo>(RacingLineRaceId) : nullptr;
    if (record)
        record->ForceRacingLine = SavedForceRacingLine;
}
