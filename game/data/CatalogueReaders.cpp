// How each kind of definition script becomes its catalogue record.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Script.h"
#include "game/data/Catalogue.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// A count of records in a file with no fixed table behind it (drivers,
// achievements): far beyond any real file, it would only make empty records.
constexpr int32_t SCRIPT_RECORD_COUNT_MAX = 4096;
// Longest name a script may give for another record or a keyword.
constexpr uint32_t SCRIPT_NAME_MAX = 260;

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

template <size_t N> void CopyText(char (&out)[N], const char* text)
{
    // The array size comes from the argument, so a long text is cut to N - 1 characters and still
    // terminated. Going through "%s" keeps percent signs in the text from acting as formats.
    std::snprintf(out, N, "%s", text);
}

// Scripts are code-page text: only ASCII letters change case, as the
// program's own comparisons expect.
void UpperCase(char* text)
{
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = char(*text - 'a' + 'A');
}

// Works on a copy because the caller's text is const. Names are cut at 259 characters, so longer
// ones that differ only after that point share a hash.
uint32_t HashUpperCase(const char* text)
{
    char copy[SCRIPT_NAME_MAX];
    std::snprintf(copy, sizeof copy, "%s", text);
    UpperCase(copy);
    return HashName(copy);
}

// The name without folder (stripFolder) and without extension.
void BaseName(const char* name, char* out, size_t capacity, bool stripFolder)
{
    // start moves past each separator in turn and ends after the last one: "Cars\\Sparrow.def"
    // becomes "Sparrow.def" here and "Sparrow" once the extension is cut.
    const char* start = name;
    if (stripFolder)
        for (const char* p = name; *p; ++p)
            if (*p == '\\' || *p == '/')
                start = p + 1;
    std::snprintf(out, capacity, "%s", start);
    // Only the last dot counts, so "a.b.def" gives "a.b".
    if (char* dot = std::strrchr(out, '.'))
        *dot = '\0';
}

// Names in the tables must be in upper case, since ParseKeyword upper-cases the script's text and
// then compares exactly.
struct SKeyword
{
    const char* Name;
    int32_t Value;
};

const SKeyword RACE_TYPE_KEYWORDS[] = {
    {"STANDARD", RACE_STANDARD},   {"HELICOPTER", RACE_HELICOPTER}, {"SLALOM", RACE_SLALOM},
    {"TIMETRIAL", RACE_TIMETRIAL}, {"STREAK", RACE_STREAK},         {"SURVIVAL", RACE_SURVIVAL},
    {"ONEONONE", RACE_ONEONONE},   {"CHECKPOINT", RACE_CHECKPOINT}, {"LICENSE", RACE_LICENSE},
    {"CREDITS", RACE_CREDITS},
};

const SKeyword OBJECTIVE_KEYWORDS[] = {
    {"CLEAR", OBJ_CLEAR},
    {"RANK", OBJ_RANK},
    {"BEATRECORD", OBJ_BEATRECORD},
    {"STREAKRANK", OBJ_STREAKRANK},
    {"SURVIVE", OBJ_SURVIVE},
    {"DRIFTS", OBJ_DRIFTS},
    {"DRIFTSPERLAP", OBJ_DRIFTSPERLAP},
    {"PERFECTDRIFTS", OBJ_PERFECTDRIFTS},
    {"LEADINGTIME", OBJ_LEADINGTIME},
    {"NOCOLLISION", OBJ_NOCOLLISION},
    {"PERFECTLAP", OBJ_PERFECTLAP},
    {"PERFECTRACE", OBJ_PERFECTRACE},
    {"SLIPSTREAMING", OBJ_SLIPSTREAMING},
    {"DOUBLEOVERTAKES", OBJ_DOUBLEOVERTAKES},
    {"CLASS", OBJ_CLASS},
    {"CONESTIRES", OBJ_CONESTIRES},
    {"FIRSTPLACE", OBJ_FIRSTPLACE},
    {"NOOVERTAKE", OBJ_NOOVERTAKE},
    {"BEATEACHSECTION", OBJ_BEATEACHSECTION},
    {"COMBINEDTIME", OBJ_COMBINEDTIME},
    {"PERFECTDRIFTEACHRACE", OBJ_PERFECTDRIFTEACHRACE},
    {"COUNTDOWN", OBJ_COUNTDOWN},
    {"REVERSELASTCHECKPOINT", OBJ_REVERSELASTCHECKPOINT},
    {"OBSTACLESTREAK", OBJ_OBSTACLESTREAK},
    {"FAILEDOBSTACLES", OBJ_FAILEDOBSTACLES},
    {"NOCHALLENGERCOLLISION", OBJ_NOCHALLENGERCOLLISION},
    {"NOREDZONE", OBJ_NOREDZONE},
    {"REDZONESTAY", OBJ_REDZONESTAY},
    {"LASTPOSITIONOVERTAKE", OBJ_LASTPOSITIONOVERTAKE},
    {"STOPINTARGETZONE", OBJ_STOPINTARGETZONE},
    {"USECAR", OBJ_USECAR},
    {"STILLPERFORM", OBJ_STILLPERFORM},
};

// The keyword's value, upper-cased first; false (out untouched) when the
// keyword is not in the table or is the excluded one.
template <size_t N>
bool ParseKeyword(const char* text, const SKeyword (&table)[N], int32_t& out, int32_t excluded = -1)
{
    // Holds 63 characters and the terminator; a table name longer than that could not match.
    char upper[64];
    std::snprintf(upper, sizeof upper, "%s", text);
    UpperCase(upper);
    for (const SKeyword& k : table)
    {
        // The excluded value lets race and event types share one table: ReadEvent passes
        // RACE_CREDITS, so an event naming it keeps its initial type.
        if (std::strcmp(k.Name, upper) == 0 && k.Value != excluded)
        {
            out = k.Value;
            return true;
        }
    }
    return false;
}

// "NONE" 0, "CLASS 1" to "CLASS 5" 1 to 5, any other text minus its number
// (a car Index).
int32_t ParseCarRestriction(const char* text)
{
    // Unlike ParseKeyword, the comparison is case-sensitive. A text that is neither one of these
    // words nor a number reads as 0, the same as "NONE".
    if (std::strcmp(text, "NONE") == 0)
        return 0;
    static const char* const CLASSES[] = {"CLASS 1", "CLASS 2", "CLASS 3", "CLASS 4", "CLASS 5"};
    // The sign separates the two kinds of restriction: "CLASS 3" gives 3, while "12" gives -12 and
    // so means the car with Index 12.
    for (int32_t c = 0; c < 5; ++c)
        if (std::strcmp(text, CLASSES[c]) == 0)
            return c + 1;
    long long value = std::strtoll(text, nullptr, 10);
    // Limited before the narrowing cast and the negation. The lower bound is -INT32_MAX rather
    // than INT32_MIN, whose negation does not fit in 32 bits.
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < -INT32_MAX)
        value = -INT32_MAX;
    return -int32_t(value);
}

// The keys of one record: a global (index -1) or the fields of entry index
// of a global table.
struct SKeys
{
    // Borrowed from the reader's caller, so an SKeys must not outlive the read it was made for.
    CScript& Script;
    const char* Code; // language code of the localised keys
    // Left out of the initialiser, Index and Table address the script's globals; SKeys{script,
    // code, 2, "Texture"} addresses entry 2 of the table Texture instead.
    int Index = -1;
    const char* Table = nullptr;

    template <size_t N> bool Text(const char* key, char (&out)[N]) const
    {
        // The readers count on an absent key leaving out as it was: they store a default first and
        // then read over it. The same holds for Int, Float and Bool.
        return Script.GetString(key, out, N, Index, Table);
    }
    bool Int(const char* key, int32_t& out) const { return Script.GetInt(key, out, Index, Table); }
    bool Float(const char* key, float& out) const { return Script.GetFloat(key, out, Index, Table); }
    bool Bool(const char* key, bool& out) const { return Script.GetBool(key, out, Index, Table); }

    // K (or K + "EN"), then K + the language's code over it.
    template <size_t N> void Localised(const char* key, bool englishFirst, char (&out)[N]) const
    {
        // Both reads go to the same buffer, so the later one wins where its key exists. With code
        // "FR" and englishFirst, "EventNameEN" is read and then "EventNameFR"; a missing French
        // text leaves the English one in place.
        char name[128];
        std::snprintf(name, sizeof name, "%s%s", key, englishFirst ? "EN" : "");
        Text(name, out);
        std::snprintf(name, sizeof name, "%s%s", key, Code);
        Text(name, out);
    }

    // Colour texts take C's automatic base (decimal, 0x hex, 0 octal) into
    // 32 bits: a minus sign wraps ("-16777216" is 0xFF000000), a value
    // past 32 bits reads as all ones. An empty or absent text keeps the
    // default.
    void Colour(const char* key, int32_t& out) const
    {
        char text[64] = "";
        if (!Text(key, text) || text[0] == '\0')
            return;
        // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE
        // would be taken for this call's.
        errno = 0;
        const unsigned long long value = std::strtoull(text, nullptr, 0);
        // strtoull skips leading white space, so the search for the sign must do the same. The
        // cast matters because isspace is undefined for negative char values, which code-page
        // letters can have.
        const char* sign = text;
        while (std::isspace(static_cast<unsigned char>(*sign)))
            ++sign;
        // strtoull has already negated a signed text in 64 bits.
        const unsigned long long magnitude = *sign == '-' ? 0ull - value : value;
        // The range test uses the magnitude because a negated value fills the upper 32 bits. For
        // "-16777216" the magnitude is 16777216, which passes, and the low 32 bits of value are
        // 0xFF000000.
        if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
            out = int32_t(0xFFFFFFFFu);
        else
            out = int32_t(uint32_t(value));
    }

    // A reference to another record by file name: upper-cased and hashed;
    // false when absent.
    bool RecordId(const char* key, uint32_t& out) const
    {
        char name[SCRIPT_NAME_MAX] = "";
        if (!Text(key, name))
            return false;
        // Folder and extension are not stripped here, so the script has to give the bare name,
        // which is what the readers hash into the ids of races and events.
        out = HashUpperCase(name);
        return true;
    }
};

} // namespace

void CCatalogue::ReadTrack(CScript& script, const char* fileName)
{
    const SKeys keys{script, LanguageCode};
    STrackInfo* track = new STrackInfo{};
    keys.Localised("CityName", false, track->CityName);
    keys.Text("CityIconName", track->CityIconName);
    keys.Int("CityIndex", track->CityIndex);
    keys.Int("DefaultReverb", track->DefaultReverb);
    // Kept on the city and not on the track; it does not enter ContentIds either.
    int32_t dlc = 0;
    keys.Int("Dlc", dlc);

    char base[SCRIPT_NAME_MAX];
    BaseName(fileName, base, sizeof base, false);
    // The base name is hashed as written, without upper-casing. ReadRace hashes its TrackName the
    // same way, and the two must stay alike for races to find their tracks.
    if (!Tracks.Insert(HashName(base), track))
    {
        delete track;
        return;
    }
    // Keys are shifted by one, so city index 0 is stored under 1 and index -1 under 0. CityList
    // and ReadRace apply the same shift.
    const uint32_t cityKey = uint32_t(track->CityIndex) + 1u;
    // The first track accepted for a city creates it and supplies its FirstTrack and Dlc; later
    // tracks of that city change neither. A rejected track has returned above, so FirstTrack
    // cannot point at a deleted record.
    if (!Cities.Contains(cityKey))
    {
        SCityInfo* city = new SCityInfo();
        city->FirstTrack = track;
        city->Dlc = dlc;
        Cities.Insert(cityKey, city);
    }
}

void CCatalogue::ReadCar(CScript& script, const char* fileName)
{
    const SKeys keys{script, LanguageCode};
    SCarInfo* car = new SCarInfo{};
    CopyText(car->FileName, fileName);
    CopyText(car->CarName, "Unnamed");
    keys.Text("CarName", car->CarName);
    CopyText(car->BrandName, "Unnamed");
    keys.Text("BrandName", car->BrandName);
    CopyText(car->MiniatureName, "AA_SAMPLE");
    keys.Text("MiniatureName", car->MiniatureName);
    int32_t carClass = 1;
    keys.Int("Class", carClass);
    // The class picks one of five fixed lists: a class the game does not
    // have joins the nearest one.
    car->Class = Clamp(carClass, 1, CAR_CLASS_COUNT) - 1;
    // The default continues from the car read before: after Index 12 comes 13, and the first car
    // of a load gets 0. Adding as unsigned avoids signed overflow when a script gave the largest
    // Index.
    car->Index = int32_t(uint32_t(LastCarIndex) + 1u);
    keys.Int("Index", car->Index);
    // Updated before the insertion below, so a car rejected as a duplicate still moves the
    // numbering on.
    LastCarIndex = car->Index;
    static const char* const PERFORMANCE_KEYS[5] = {"Performance1", "Performance2", "Performance3",
                                                    "Performance4", "Performance5"};
    for (int i = 0; i < 5; ++i)
    {
        car->Performance[i] = 5;
        keys.Int(PERFORMANCE_KEYS[i], car->Performance[i]);
    }
    car->WeightedSpecs = 0.0f;
    keys.Float("WeightedSpecs", car->WeightedSpecs);
    car->BaseCar = false;
    keys.Bool("BaseCar", car->BaseCar);
    car->Price = -1;
    // A base car keeps -1 even if its script has a Price.
    if (!car->BaseCar)
        keys.Int("Price", car->Price);
    keys.Int("Textures", car->TextureCount);
    // Must precede the livery loop, which uses this count to index arrays of CAR_LIVERY_MAX
    // entries.
    car->TextureCount = Clamp(car->TextureCount, 0, CAR_LIVERY_MAX);
    car->TopSpeed = 200;
    keys.Int("Specs_TopSpeed", car->TopSpeed);
    car->Year = 2011;
    keys.Int("Specs_Year", car->Year);
    car->EngineSize = 1800;
    keys.Int("Specs_EngineSize", car->EngineSize);
    car->GearCount = 5;
    keys.Int("EngineGearsCount", car->GearCount);
    car->Acceleration = 8.0f;
    keys.Float("Specs_Acceleration", car->Acceleration);
    car->Weight = 1500;
    keys.Int("Specs_Weight", car->Weight);
    car->CpuSelectable = true;
    keys.Bool("CpuSelectable", car->CpuSelectable);
    // Fills the slots past TextureCount too, so that each slot holds a defined colour whatever the
    // script's count is.
    for (int i = 0; i < CAR_LIVERY_MAX; ++i)
    {
        car->FirstColor[i] = int32_t(0xFFFFFFFFu);
        car->SecondColor[i] = int32_t(0xFF0000FFu);
        car->BaseLivery[i] = false;
    }
    for (int i = 0; i < car->TextureCount; ++i)
    {
        const SKeys livery{script, LanguageCode, i, "Texture"};
        livery.Colour("FirstColor", car->FirstColor[i]);
        livery.Colour("SecondColor", car->SecondColor[i]);
        livery.Bool("BaseLivery", car->BaseLivery[i]);
    }
    car->Dlc = 0;
    keys.Int("Dlc", car->Dlc);

    // The owning map decides first. Adding to CarsByClass before this test could leave a deleted
    // car in the view.
    if (!Cars.Insert(CarKey(fileName), car))
    {
        delete car; // a second file whose name differs only in case
        return;
    }
    // Within a class the Index is the key, so a second car with the same Index stays in Cars but
    // is missing from this list.
    CarsByClass[car->Class].Insert(uint32_t(car->Index), car);
    AddContentId(car->Dlc);
}

void CCatalogue::ReadRace(CScript& script, const char* fileName)
{
    const SKeys keys{script, LanguageCode};
    SRaceInfo* race = new SRaceInfo{};
    char base[SCRIPT_NAME_MAX];
    BaseName(fileName, base, sizeof base, false);
    // Upper-cased before hashing, so that references from events, cards and unlock keys match
    // whatever case they are written in.
    race->Id = HashUpperCase(base);

    char trackName[SCRIPT_NAME_MAX] = "";
    if (keys.Text("TrackName", trackName))
    {
        char trackBase[SCRIPT_NAME_MAX];
        // TrackName may carry a folder and an extension; both are removed to reach the name that
        // ReadTrack used as key.
        BaseName(trackName, trackBase, sizeof trackBase, true);
        race->Track = Tracks.FindAs<STrackInfo>(HashName(trackBase));
    }
    char keyword[64] = "";
    // An unknown keyword is not an error: RaceType keeps its initial value and the race is still
    // added.
    if (keys.Text("RaceType", keyword))
        ParseKeyword(keyword, RACE_TYPE_KEYWORDS, race->RaceType);
    race->ArcadeIndex = -1;
    keys.Int("ArcadeIndex", race->ArcadeIndex);
    CopyText(race->FileName, fileName);
    CopyText(race->RaceName, "Unknown");
    keys.Localised("RaceName", false, race->RaceName);
    // Has to follow the reading of RaceName, so that a race without a short name shows its
    // localised full name.
    CopyText(race->ShortRaceName, race->RaceName);
    keys.Localised("ShortRaceName", false, race->ShortRaceName);
    CopyText(race->MiniatureName, "Maps/Berlin00.dds");
    keys.Text("MiniatureName", race->MiniatureName);
    CopyText(race->MiniatureOverlay, "Maps/paris_track_01_overlay.dds");
    keys.Text("MiniatureOverlay", race->MiniatureOverlay);
    CopyText(race->LoadingString, "Loading/Berlin.jpg");
    keys.Text("LoadingString", race->LoadingString);
    keys.Text("SkyTexture", race->SkyTexture);
    race->LapLengthKm = 1.0f;
    keys.Float("LapLengthKm", race->LapLengthKm);
    keys.Int("Dlc", race->Dlc);
    keys.Int("DayTime", race->DayTime);
    keys.Int("Weather", race->Weather);
    race->Laps = 3;
    keys.Int("Laps", race->Laps);
    keys.Int("Drivers", race->Drivers);
    keys.Int("Sections", race->Sections);
    // Depends on RaceType having been parsed above; for other types an Obstacles key is ignored.
    if (race->RaceType == RACE_SLALOM)
        keys.Int("Obstacles", race->Obstacles);
    keys.Int("ForceRacingLine", race->ForceRacingLine);
    bool noEdgeCollisions = false;
    bool forceRollingStart = false;
    keys.Bool("NoEdgeCollisions", noEdgeCollisions);
    keys.Bool("ForceRollingStart", forceRollingStart);
    race->Flags = (noEdgeCollisions ? RACE_FLAG_NO_EDGE_COLLISIONS : 0) |
                  (forceRollingStart ? RACE_FLAG_FORCE_ROLLING_START : 0);
    race->RollingStartDistance = 150.0f;
    keys.Float("RollingStartDistance", race->RollingStartDistance);
    keys.Float("MaxWeatherIntensity", race->MaxWeatherIntensity);
    keys.Float("MinWeatherIntensity", race->MinWeatherIntensity);
    race->ShadowAttenuator = 1.0f;
    keys.Float("ShadowAttenuator", race->ShadowAttenuator);
    keys.Float("GlowReflection", race->GlowReflection);
    race->WetReflectionColorAttenuator = 0.65f;
    keys.Float("WetReflectionColorAttenuator", race->WetReflectionColorAttenuator);
    race->WetSpecularPower = 0.5f;
    keys.Float("WetSpecularPower", race->WetSpecularPower);
    race->WetReflectionOpacity = 0.3f;
    keys.Float("WetReflectionOpacity", race->WetReflectionOpacity);
    keys.Bool("BaseTrack", race->BaseTrack);
    race->MultiplayerEnabled = true;
    keys.Bool("MultiplayerEnabled", race->MultiplayerEnabled);
    // Not stored in the record: it serves only as the race's key in the city's time-trial list,
    // and -1 keeps the race out of that list.
    int32_t timeTrialIndex = -1;
    keys.Int("TimeTrialIndex", timeTrialIndex);

    if (!Races.Insert(race->Id, race))
    {
        delete race; // a second file whose name differs only in case
        return;
    }
    AddContentId(race->Dlc);
    // A race whose track is unknown remains in Races and can be found by id, but it joins no city
    // list, so the city queries do not see it.
    if (!race->Track)
        return;
    SCityInfo* city = Cities.FindAs<SCityInfo>(uint32_t(race->Track->CityIndex) + 1u);
    if (!city)
        return;
    // The index is the key and so sets the race's place in the list. If two races of a city share
    // an ArcadeIndex, the first one read keeps the place. A race can be in both lists when it has
    // both indices.
    if (race->ArcadeIndex >= 0)
        city->ArcadeRaces.Insert(uint32_t(race->ArcadeIndex), race);
    if (timeTrialIndex >= 0)
        city->TimeTrialRaces.Insert(uint32_t(timeTrialIndex), race);
}

void CCatalogue::ReadEvent(CScript& script, const char* fileName)
{
    const SKeys keys{script, LanguageCode};
    SEventInfo* event = new SEventInfo{};
    event->RaceCount = 1;
    keys.Int("Races", event->RaceCount);
    // Bounds the loop below to the fixed Races array.
    event->RaceCount = Clamp(event->RaceCount, 0, EVENT_RACE_MAX);
    char keyword[64] = "";
    if (keys.Text("EventType", keyword))
        ParseKeyword(keyword, RACE_TYPE_KEYWORDS, event->EventType, RACE_CREDITS);
    for (int i = 0; i < event->RaceCount; ++i)
    {
        uint32_t raceId = 0;
        // A race file that is not in the catalogue leaves a null slot, yet RaceCount still
        // includes it. Code that walks Races has to test each slot.
        if (SKeys{script, LanguageCode, i, "Race"}.RecordId("RaceFile", raceId))
            event->Races[i] = Races.FindAs<SRaceInfo>(raceId);
    }
    keys.Localised("EventName", true, event->EventName);
    CopyText(event->MiniatureName, "Maps/Berlin00.dds");
    keys.Text("MiniatureName", event->MiniatureName);
    CopyText(event->MiniatureOverlay, "Maps/paris_track_01_overlay.dds");
    keys.Text("MiniatureOverlay", event->MiniatureOverlay);
    keys.Text("VideoName", event->VideoName);
    keys.Localised("GeneralDescription", true, event->GeneralDescription);
    keys.Int("InterestingPlaces", event->InterestingPlaceCount);
    // Limits the loop to the number of description buffers in the record.
    event->InterestingPlaceCount = Clamp(event->InterestingPlaceCount, 0, EVENT_PLACE_MAX);
    for (int i = 0; i < event->InterestingPlaceCount; ++i)
        SKeys{script, LanguageCode, i, "InterestingPlace"}.Localised("Description", true,
                                                                     event->InterestingPlaceDescriptions[i]);
    keys.Bool("BaseEvent", event->BaseEvent);
    keys.Bool("MasterEvent", event->MasterEvent);
    keys.Bool("SpecialEvent", event->SpecialEvent);
    // keyword still holds the EventType text here, so it is parsed only when this read has
    // replaced it.
    if (keys.Text("PrimaryObjType", keyword))
        ParseKeyword(keyword, OBJECTIVE_KEYWORDS, event->ObjectiveTypes[0]);
    if (keys.Text("SecondaryObjType", keyword))
        ParseKeyword(keyword, OBJECTIVE_KEYWORDS, event->ObjectiveTypes[1]);
    // Index 0 is the primary objective and 1 the secondary one in all these pairs, the same
    // numbering AwardEventObjective takes.
    keys.Int("PrimaryObjCondition", event->ObjectiveConditions[0]);
    keys.Int("SecondaryObjCondition", event->ObjectiveConditions[1]);
    keys.Int("PrimaryMoneyPrize", event->MoneyPrizes[0]);
    keys.Int("SecondaryMoneyPrize", event->MoneyPrizes[1]);
    // The default has to be -1, because 0 is a real car Index: the first car without one gets it.
    event->CarPrizes[0] = event->CarPrizes[1] = -1;
    keys.Int("PrimaryCarPrize", event->CarPrizes[0]);
    keys.Int("SecondaryCarPrize", event->CarPrizes[1]);
    event->LiveryPrizes[0] = event->LiveryPrizes[1] = -1;
    keys.Int("PrimaryLiveryPrize", event->LiveryPrizes[0]);
    keys.Int("SecondaryLiveryPrize", event->LiveryPrizes[1]);
    CopyText(event->PrimaryObjDescription, "Not Avaialable");
    keys.Localised("PrimaryObjDescription", true, event->PrimaryObjDescription);
    CopyText(event->SecondaryObjDescription, "Not Avaialable");
    keys.Localised("SecondaryObjDescription", true, event->SecondaryObjDescription);
    // EventType must be known by now: it decides which of the keys from here on are read at all.
    if (event->EventType == RACE_TIMETRIAL)
    {
        int32_t sectionTimes = 0;
        keys.Int("SectionTimes", sectionTimes);
        sectionTimes = Clamp(sectionTimes, 0, EVENT_SECTION_MAX);
        for (int i = 0; i < sectionTimes; ++i)
            script.GetFloat("Time", event->SectionTimes[i], i, "SectionTime");
    }
    keys.Int("EventsToUnlock", event->EventsToUnlock);
    keys.Int("SecondaryRequiredToUnlock", event->SecondaryRequiredToUnlock);
    // One field serves two keys: TargetTime for time trials and licences, StartingTime for slalom
    // and checkpoint events. Other event types read neither and keep the initial value.
    if (event->EventType == RACE_TIMETRIAL || event->EventType == RACE_LICENSE)
        keys.Float("TargetTime", event->TargetTime);
    else if (event->EventType == RACE_SLALOM || event->EventType == RACE_CHECKPOINT)
        keys.Float("StartingTime", event->TargetTime);
    if (event->EventType == RACE_ONEONONE)
    {
        keys.Int("OpponentCarIndex", event->OpponentCarIndex);
        keys.Int("OpponentIndex", event->OpponentIndex);
    }
    char restriction[64] = "";
    if (keys.Text("CarRestrictedTo", restriction))
        event->CarRestriction = ParseCarRestriction(restriction);
    char unlock[SCRIPT_NAME_MAX] = "";
    // An empty text counts as no unlock and is not hashed. Otherwise the hash is the id of the
    // race, formed as in ReadRace.
    if (keys.Text("ArcadeTrackToUnlock", unlock) && unlock[0] != '\0')
        event->ArcadeTrackToUnlock = HashUpperCase(unlock);
    char base[SCRIPT_NAME_MAX];
    BaseName(fileName, base, sizeof base, false);
    event->Id = HashUpperCase(base);

    // On a duplicate id the event read first stays. The races it points to belong to the Races
    // map, so deleting the event leaves them alone.
    if (!Events.Insert(event->Id, event))
        delete event;
}

void CCatalogue::ReadGroup(CScript& script, const char* /*fileName*/)
{
    const SKeys keys{script, LanguageCode};
    SGroupInfo* group = new SGroupInfo{};
    keys.Text("GroupIconBig", group->GroupIconBig);
    keys.Text("GroupIconSmall", group->GroupIconSmall);
    keys.Localised("GroupName", true, group->GroupName);
    keys.Colour("EventColor", group->EventColor);
    keys.Int("Events", group->EventCount);
    group->EventCount = Clamp(group->EventCount, 0, GROUP_EVENT_MAX);
    // Only the ids are kept, without a lookup in Events, so a name that matches no event goes
    // unnoticed here.
    for (int i = 0; i < group->EventCount; ++i)
        SKeys{script, LanguageCode, i, "Event"}.RecordId("Name", group->EventIds[i]);
    keys.Bool("BaseGroup", group->BaseGroup);
    keys.Int("GroupIndex", group->GroupIndex);
    keys.Int("CompletionBonus", group->CompletionBonus);

    if (!Groups.Insert(uint32_t(group->GroupIndex), group))
        delete group; // the first group of an index stays
}

void CCatalogue::ReadCard(CScript& script, const char* fileName)
{
    const SKeys keys{script, LanguageCode};
    SCardInfo* card = new SCardInfo{};
    keys.Int("Level", card->Level);
    uint32_t eventId = 0;
    // Looked up while reading, so the events must be loaded before the cards. A card whose event
    // is unknown is still added, with a null Event.
    if (keys.RecordId("EventFile", eventId))
        card->Event = Events.FindAs<SEventInfo>(eventId);
    keys.Int("PlayersMin", card->PlayersMin);
    keys.Int("PlayersMax", card->PlayersMax);
    keys.Int("Handicaps", card->Handicaps);
    keys.Int("ExperiencePrize", card->ExperiencePrize);
    keys.Int("MoneyPrize", card->MoneyPrize);
    // As with events, -1 stands for no prize, since 0 is a valid number.
    card->LiveryPrize = -1;
    keys.Int("LiveryPrize", card->LiveryPrize);
    card->CarPrize = -1;
    keys.Int("CarPrize", card->CarPrize);
    char unlock[SCRIPT_NAME_MAX] = "";
    if (keys.Text("ArcadeTrackToUnlock", unlock) && unlock[0] != '\0')
        card->ArcadeTrackToUnlock = HashUpperCase(unlock);
    char base[SCRIPT_NAME_MAX];
    BaseName(fileName, base, sizeof base, false);
    card->Id = HashUpperCase(base);
    CopyText(card->MiniatureName, "Cards/card_00_big.png");
    keys.Text("MiniatureName", card->MiniatureName);
    keys.Localised("CardName", true, card->CardName);
    keys.Localised("Description", true, card->Description);
    // Stays with the card: unlike the Dlc of cars and races it is not passed to AddContentId, so
    // GetDlcMask does not reflect it.
    keys.Int("Dlc", card->Dlc);

    if (!Cards.Insert(card->Id, card))
        delete card;
}

void CCatalogue::ReadDrivers(CScript& script, const char* /*fileName*/)
{
    const SKeys keys{script, LanguageCode};
    int32_t favourites = 0;
    int32_t generics = 0;
    keys.Int("FavDrivers", favourites);
    keys.Int("GenDrivers", generics);
    // With both counts held to 4096 their sum is at most 8192, so the loop bound below cannot
    // overflow.
    favourites = Clamp(favourites, 0, SCRIPT_RECORD_COUNT_MAX);
    generics = Clamp(generics, 0, SCRIPT_RECORD_COUNT_MAX);
    static const char* const FAV_CAR_KEYS[DRIVER_FAV_CAR_MAX] = {"FavCar1", "FavCar2", "FavCar3", "FavCar4"};
    static const char* const FAV_LIVERY_KEYS[DRIVER_FAV_CAR_MAX] = {"FavLivery1", "FavLivery2", "FavLivery3",
                                                                    "FavLivery4"};
    uint32_t sequence = 0;
    for (int32_t i = 0; i < favourites + generics; ++i)
    {
        const bool favourite = i < favourites;
        // Both kinds share one loop, but each table is indexed from 0: with 3 favourites, i = 3
        // reads entry 0 of GenDriver.
        const SKeys entry{script, LanguageCode, favourite ? i : i - favourites,
                          favourite ? "FavDriver" : "GenDriver"};
        SDriverInfo* driver = new SDriverInfo{};
        // Generic drivers read only a Name below, so they keep these -1 values as their final
        // ones.
        driver->CpuLevel = -1;
        for (int k = 0; k < DRIVER_FAV_CAR_MAX; ++k)
            driver->FavCars[k] = -1;
        entry.Text("Name", driver->Name);
        if (favourite)
        {
            entry.Int("CpuLevel", driver->CpuLevel);
            for (int k = 0; k < DRIVER_FAV_CAR_MAX; ++k)
            {
                entry.Int(FAV_CAR_KEYS[k], driver->FavCars[k]);
                entry.Int(FAV_LIVERY_KEYS[k], driver->FavLiveries[k]);
                // Counts the filled slots without closing gaps: with only FavCar1 and FavCar3
                // given the count is 2, and the second slot still holds -1.
                if (driver->FavCars[k] >= 0)
                    ++driver->FavCarCount;
            }
        }
        // Keys restart at 0 on each call, so a second load without FreeCatalogue finds them taken
        // and drops the new records.
        if (!Drivers.Insert(sequence++, driver))
            delete driver;
    }
    // Favourites are numbered first, so a driver whose key is below this count is a favourite and
    // the rest are generic.
    FavouriteDriverCount = favourites;
}

void CCatalogue::ReadAchievements(CScript& script, const char* /*fileName*/)
{
    int32_t count = 0;
    script.GetInt("Achievements", count);
    // A negative count becomes 0 and gives an empty map.
    count = Clamp(count, 0, SCRIPT_RECORD_COUNT_MAX);
    for (int32_t i = 0; i < count; ++i)
    {
        const SKeys entry{script, LanguageCode, i, "Achievement"};
        SAchievementInfo* achievement = new SAchievementInfo{};
        entry.Localised("Name", true, achievement->Name);
        entry.Localised("Description", true, achievement->Description);
        entry.Bool("Online", achievement->Online);
        // The key comes from the script and not from the entry's position, so entries can be
        // listed in any order.
        entry.Int("ID", achievement->ID);
        entry.Int("ExperiencePrize", achievement->ExperiencePrize);
        if (!Achievements.Insert(uint32_t(achievement->ID), achievement))
            delete achievement; // the first achievement of an ID stays
    }
}

// ReadCar inserts with this key and FindCar looks up with it, so both ends fold case, folder and
// extension in the same way. A null name is treated as an empty one.
uint32_t CarKey(const char* carFileName)
{
    char base[SCRIPT_NAME_MAX];
    BaseName(carFileName ? carFileName : "", base, sizeof base, true);
    return HashUpperCase(base);
}

SCarInfo* CCatalogue::FindCar(const char* carFileName) const
{
    return Cars.FindAs<SCarInfo>(CarKey(carFileName));
}
