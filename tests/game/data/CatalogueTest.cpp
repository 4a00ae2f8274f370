/*
 * Writes small Lua definition files into a temporary folder, has a CCatalogue load them, and
 * checks the records, maps and queries that result. The fixture gives the kernel relative paths,
 * so the load finds the files through the current directory, and files must be written before
 * LoadCatalogue runs. Records are then looked up by a hash of the file's base name or by an index
 * taken from the script, and they refer to one another through pointers that the load resolves.
 * Script errors reach the tests as captured message boxes. Some tests load the same catalogue
 * again, after which pointers fetched earlier must not be used.
 */
#include "game/data/Catalogue.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// A data folder of its own, with the named paths the game sets, on a fresh
// kernel. Fixtures are written before the first load.
class CatalogueTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the temporary folder is already the current
    // directory when the paths are set.
    CatalogueTest()
    {
        // Drops a kernel left by an earlier test, so that no path set there carries over into this
        // one.
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        // The dot makes the current directory the data root. Cars and shared includes lie directly
        // below it, while tracks, races, events and the rest lie below Scripts.
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
    }
    // This body runs before any member is destroyed, so the kernel goes while the catalogue and
    // the folder still exist.
    ~CatalogueTest() override { DeleteKernel(); }

    void Write(const std::string& relative, const std::string& text) { Dir.Write(relative, text); }

    // Dir must stay declared before Chdir, whose initialiser calls Dir.Path(). Destruction runs
    // the other way round, so the directory change ends before the folder object does.
    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::MessageBoxCapture Boxes;
    CCatalogue Catalogue;
};

// Looks a car up by its file name without the extension, in any case: "a_first" becomes "A_FIRST"
// before hashing, which is the key of Cars/a_first.def. Gives null when no such car was loaded.
SCarInfo* Car(const CCatalogue& c, const char* baseName)
{
    std::string upper = baseName;
    // toupper is only defined for values of unsigned char and EOF, so a negative char must be
    // converted first.
    for (char& ch : upper)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return c.Cars.FindAs<SCarInfo>(HashName(upper.c_str()));
}

// Hashes the name exactly as given, so the caller must pass it in upper case: r5_none.def is found
// as "R5_NONE". The result is null for an unknown name, and T must be the type the map holds,
// since the map itself is untyped.
template <class T> T* ById(const CSortedMap& map, const char* upperName)
{
    return map.FindAs<T>(HashName(upperName));
}

// Answers the unlock test from a fixed set of race ids.
class FakeProgress : public ICatalogueProgress
{
public:
    // Holds SRaceInfo::Id values. A test reads them from loaded races, so the set is filled after
    // LoadCatalogue.
    std::set<uint32_t> Unlocked;
    int32_t WonCards = 0;
    bool IsRaceUnlocked(uint32_t raceId) const override { return Unlocked.count(raceId) != 0; }
    int32_t CountWonCards() const override { return WonCards; }
};

} // namespace

// The file names fix the load order, which ignores case: a_first, B_explicit, c_next and so on.
// The order matters because a car without an Index takes the previous car's plus one. In plain
// byte order B_explicit would come first and a_first would get 50101 instead of 0.
TEST_F(CatalogueTest, CarsTakeDefaultsClampTheirTablesAndCountIndexOn)
{
    // Scripts count classes from 1 and records from 0, so class 3 is stored as 2.
    Write("Cars/a_first.def", "CarName = 'First'\nClass = 3\nPrice = 1000\n");
    Write("Cars/B_explicit.def", "Index = 50100\nBaseCar = true\nPrice = 5000\n");
    // Ten liveries are offered to a table of eight. Entry 2 is then replaced as a whole, so it has
    // an empty FirstColor and no BaseLivery key at all, which reads as false.
    Write("Cars/c_next.def", R"(
Textures = 10
Texture = {}
for i = 0, 9 do Texture[i] = { FirstColor = "0x10", SecondColor = "010", BaseLivery = (i == 1) } end
Texture[2] = { FirstColor = "", SecondColor = "255" }
)");
    Write("Cars/d_high.def", "Class = 9\nTextures = -3\n");
    // An explicit Index may be lower than the one before it. Counting goes on from there, so the
    // next car gets 8.
    Write("Cars/e_low.def", "Class = 0\nIndex = 7\n");
    // The four backslashes become two in the Lua source and one in the path that IncludeScript
    // receives. The include comes first, so the CarName below it replaces the one from the shared
    // file.
    Write("Cars/f_include.def", "IncludeScript('Shared\\\\CarCommon')\nCarName = 'Own'\n");
    // This file lies outside Cars, so it is run only through the include and adds no car of its
    // own.
    Write("Shared/CarCommon.def", "BrandName = 'Shared brand'\nDlc = 4\nCarName = 'Overwritten'\n");
    // Lacks the .def extension and must be passed over: the count below stays at six.
    Write("Cars/notes.txt", "Index = 1\n");
    Catalogue.LoadCatalogue(0);

    ASSERT_EQ(Catalogue.Cars.GetCount(), 6u);
    const SCarInfo* first = Car(Catalogue, "a_first");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->FileName, "a_first.def");
    EXPECT_STREQ(first->CarName, "First");
    EXPECT_STREQ(first->BrandName, "Unnamed");
    EXPECT_STREQ(first->MiniatureName, "AA_SAMPLE");
    EXPECT_EQ(first->Class, 2);
    // The class lists use the car's Index as their key, here 0, and hold the same record as Cars
    // rather than a copy.
    EXPECT_EQ(Catalogue.CarsByClass[2].FindAs<SCarInfo>(0), first);
    EXPECT_EQ(first->Price, 1000);
    EXPECT_EQ(first->TextureCount, 0);
    EXPECT_EQ(first->Performance[0], 5);
    EXPECT_EQ(first->Performance[4], 5);
    EXPECT_EQ(first->TopSpeed, 200);
    EXPECT_EQ(first->Year, 2011);
    EXPECT_EQ(first->EngineSize, 1800);
    EXPECT_EQ(first->GearCount, 5);
    EXPECT_FLOAT_EQ(first->Acceleration, 8.0f);
    EXPECT_EQ(first->Weight, 1500);
    EXPECT_TRUE(first->CpuSelectable);
    EXPECT_FALSE(first->BaseCar);

    // One row per car file. A price of -1 comes from two causes: the base car's 5000 is dropped,
    // and the cars below it give no Price.
    const struct
    {
        const char* name;
        int32_t index;
        int32_t carClass;
        int32_t price;
        int32_t textures;
    } cases[] = {
        {"a_first", 0, 2, 1000, 0},      // the first car of the load
        {"B_explicit", 50100, 0, -1, 0}, // a base car is never for sale
        {"c_next", 50101, 0, -1, 8},     // one more than the car before; 10 liveries kept to 8
        {"d_high", 50102, 4, -1, 0},     // class 9 joins the highest class; negative count reads none
        {"e_low", 7, 0, -1, 0},          // class 0 joins the lowest
        {"f_include", 8, 0, -1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SCarInfo* car = Car(Catalogue, c.name);
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->Index, c.index);
        EXPECT_EQ(car->Class, c.carClass);
        EXPECT_EQ(car->Price, c.price);
        EXPECT_EQ(car->TextureCount, c.textures);
        EXPECT_EQ(Catalogue.CarsByClass[c.carClass].FindAs<SCarInfo>(uint32_t(c.index)), car);
    }

    const SCarInfo* liveries = Car(Catalogue, "c_next");
    // The prefix picks the base, so "0x10" is hexadecimal and gives 16.
    EXPECT_EQ(liveries->FirstColor[0], 0x10);
    EXPECT_EQ(liveries->SecondColor[0], 8);                    // octal after a leading 0
    EXPECT_EQ(uint32_t(liveries->FirstColor[2]), 0xFFFFFFFFu); // empty text keeps the default
    EXPECT_EQ(liveries->SecondColor[2], 255);
    EXPECT_TRUE(liveries->BaseLivery[1]);
    EXPECT_FALSE(liveries->BaseLivery[0]);
    EXPECT_FALSE(liveries->BaseLivery[2]);
    EXPECT_EQ(liveries->FirstColor[7], 0x10);
    // A car without liveries still has defaults in its colour arrays, and the second colour's
    // default differs from the first's.
    EXPECT_EQ(uint32_t(Car(Catalogue, "a_first")->SecondColor[0]), 0xFF0000FFu);

    // Car scripts run with the program's functions: the include lands in
    // the car's own state, and what the car sets afterwards wins.
    const SCarInfo* included = Car(Catalogue, "f_include");
    EXPECT_STREQ(included->BrandName, "Shared brand");
    EXPECT_STREQ(included->CarName, "Own");
    EXPECT_EQ(included->Dlc, 4);
    // Only f_include has a Dlc value, and it arrives through the included file, so included values
    // count towards the mask as well.
    EXPECT_EQ(Catalogue.GetDlcMask(), 4);

    // The second argument is a position in Index order, not an Index. Class 0 holds 7, 8, 50100
    // and 50101, so position 0 is car 7, position 3 is car 50101 and position 4 is past the end.
    EXPECT_EQ(Catalogue.GetCarOfClass(0, 0)->Index, 7);
    EXPECT_EQ(Catalogue.GetCarOfClass(0, 3)->Index, 50101);
    EXPECT_EQ(Catalogue.GetCarOfClass(0, 4), nullptr);
    // Valid classes run from 0 to 4. A class or position outside the range gives null.
    EXPECT_EQ(Catalogue.GetCarOfClass(5, 0), nullptr);
    EXPECT_EQ(Catalogue.GetCarOfClass(-1, 0), nullptr);
    EXPECT_EQ(Catalogue.GetCarOfClass(0, -1), nullptr);
    // Clamped counts, odd classes and missing keys are not script errors, so no box may appear.
    EXPECT_TRUE(Boxes.Take().empty());
}

// Puts all cases into one car, one livery for each, and reads them back by the same position.
TEST_F(CatalogueTest, ColourTextsConvertInto32Bits)
{
    // The value is pasted into the script as it stands, so the inner quotes decide whether Lua
    // sees a string or a number. Wrapping means modulo 2 to the 32nd: 4294967296 - 16777216 =
    // 4278190080, which is 0xFF000000.
    const struct
    {
        const char* value; // Lua expression of FirstColor
        uint32_t colour;
    } cases[] = {
        {"'-16777216'", 0xFF000000u},               // a signed decimal wraps into 32 bits
        {"-16777216", 0xFF000000u},                 // a number reads as its text
        {"'-1'", 0xFFFFFFFFu},                      // minus one is all ones
        {"'-0x10'", 0xFFFFFFF0u},                   // the sign goes with any base
        {"' 4278190335'", 0xFF0000FFu},             // leading blanks are skipped
        {"'0x1FFFFFFFF'", 0xFFFFFFFFu},             // past 32 bits: all ones
        {"'-0x100000000'", 0xFFFFFFFFu},            // so is a negative one
        {"'99999999999999999999999'", 0xFFFFFFFFu}, // and one past 64 bits
    };
    // The loader cuts Textures to the size of the livery table, so further rows would never be
    // read and would be compared with entries the car does not have.
    static_assert(std::size(cases) <= CAR_LIVERY_MAX);
    std::string script = "Textures = " + std::to_string(std::size(cases)) + "\nTexture = {}\n";
    // For i = 0 this adds: Texture[0] = { FirstColor = '-16777216' }.
    for (size_t i = 0; i < std::size(cases); ++i)
        script += "Texture[" + std::to_string(i) + "] = { FirstColor = " + cases[i].value + " }\n";
    Write("Cars/Colours.def", script);
    Catalogue.LoadCatalogue(0);
    const SCarInfo* car = Car(Catalogue, "Colours");
    ASSERT_NE(car, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].value);
        // The cast compares bit patterns, so the sign of the stored field does not matter.
        EXPECT_EQ(uint32_t(car->FirstColor[i]), cases[i].colour);
    }
}

// Two tracks share city index 2 and must give a single city. The load order ignores case, so
// berlin_a comes before Berlin_B although it is written later here and would sort later by bytes.
TEST_F(CatalogueTest, TracksMakeOneCityPerIndexFromTheFirstTrackFound)
{
    Write("Scripts/Tracks/Berlin_B.def", "CityName = 'Berlin B'\nCityIndex = 2\nDlc = 8\n");
    Write("Scripts/Tracks/berlin_a.def",
          "CityName = 'Berlin'\nCityNameDE = 'Berlin DE'\nCityIconName = 'icon'\nCityIndex = 2\nDlc = 2\n");
    Write("Scripts/Tracks/Paris.def", "CityName = 'Paris'\nCityIndex = 0\nDefaultReverb = 5\n");
    Catalogue.LoadCatalogue(0);

    ASSERT_EQ(Catalogue.Tracks.GetCount(), 3u);
    ASSERT_EQ(Catalogue.Cities.GetCount(), 2u);
    // The track key keeps the file name's case.
    const STrackInfo* berlin = Catalogue.Tracks.FindAs<STrackInfo>(HashName("berlin_a"));
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(Catalogue.Tracks.FindAs<STrackInfo>(HashName("BERLIN_A")), nullptr);
    EXPECT_STREQ(berlin->CityName, "Berlin");
    EXPECT_STREQ(berlin->CityIconName, "icon");
    // Cities are keyed by CityIndex plus one, so index 2 is found under 3 and index 0, further
    // down, under 1.
    const SCityInfo* city = Catalogue.Cities.FindAs<SCityInfo>(3);
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->FirstTrack, berlin);
    // The city takes its Dlc from its first track: 2 from berlin_a, not 8 from Berlin_B and not
    // the two combined.
    EXPECT_EQ(city->Dlc, 2);
    const STrackInfo* paris = Catalogue.Tracks.FindAs<STrackInfo>(HashName("Paris"));
    ASSERT_NE(paris, nullptr);
    EXPECT_EQ(paris->DefaultReverb, 5);
    EXPECT_EQ(Catalogue.Cities.FindAs<SCityInfo>(1)->FirstTrack, paris);
    // Track Dlc values belong to cities, not to the content ids.
    EXPECT_EQ(Catalogue.GetDlcMask(), 0);
}

// Checks how a race's keywords are read, how TrackName is matched to a track, and how races with a
// track enter their city's arcade and time trial lists.
TEST_F(CatalogueTest, RaceTypesTracksAndCityLists)
{
    Write("Scripts/Tracks/Berlin.def", "CityName = 'Berlin'\nCityIndex = 4\n");
    // The folder and the extension are taken off TrackName before the lookup, so this form and the
    // plain 'Berlin' of the next race find the same track.
    Write("Scripts/Races/r1_slalom.def",
          "RaceType = 'slalom'\nObstacles = 12\nTrackName = 'Tracks\\\\Berlin.def'\nArcadeIndex = 1\n");
    // ArcadeIndex 0 sits in the second file on purpose: it shows that the city list follows
    // ArcadeIndex and not the order of the files.
    Write("Scripts/Races/r2_standard.def",
          "RaceType = 'STANDARD'\nObstacles = 12\nTrackName = 'Berlin'\nArcadeIndex = 0\nTimeTrialIndex = 3\n"
          "MultiplayerEnabled = false\nDlc = 1\n");
    Write("Scripts/Races/r3_credits.def", "RaceType = 'CREDITS'\nTrackName = 'berlin'\nArcadeIndex = 2\n");
    // The misspelt keyword leaves the type at RACE_NONE, yet the race is still loaded and its Dlc
    // value still counts.
    Write("Scripts/Races/r4_bogus.def", "RaceType = 'STANDART'\nDlc = 16\n");
    Write("Scripts/Races/r5_none.def",
          "NoEdgeCollisions = true\nForceRollingStart = true\nRaceName = 'Fifth'\nLaps = 2.5\n");
    Catalogue.LoadCatalogue(0);

    const struct
    {
        const char* id;
        int32_t type;
        int32_t obstacles;
        bool hasTrack;
    } cases[] = {
        {"R1_SLALOM", RACE_SLALOM, 12, true},    // keywords are upper-cased first
        {"R2_STANDARD", RACE_STANDARD, 0, true}, // Obstacles belongs to slalom races only
        {"R3_CREDITS", RACE_CREDITS, 0, false},  // TrackName keeps its case: no track
        {"R4_BOGUS", RACE_NONE, 0, false},       {"R5_NONE", RACE_NONE, 0, false},
    };
    // The Id is the hash of the upper-cased file name without its extension, the same value that
    // serves as the map key.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const SRaceInfo* race = ById<SRaceInfo>(Catalogue.Races, c.id);
        ASSERT_NE(race, nullptr);
        EXPECT_EQ(race->Id, HashName(c.id));
        EXPECT_EQ(race->RaceType, c.type);
        EXPECT_EQ(race->Obstacles, c.obstacles);
        EXPECT_EQ(race->Track != nullptr, c.hasTrack);
    }

    const SRaceInfo* fifth = ById<SRaceInfo>(Catalogue.Races, "R5_NONE");
    EXPECT_STREQ(fifth->FileName, "r5_none.def");
    EXPECT_STREQ(fifth->RaceName, "Fifth");
    EXPECT_STREQ(fifth->ShortRaceName, "Fifth"); // defaults to the race name
    // Each true flag in the script sets one bit. The exact comparison also proves that no other
    // bit is set.
    EXPECT_EQ(fifth->Flags, RACE_FLAG_NO_EDGE_COLLISIONS | RACE_FLAG_FORCE_ROLLING_START);
    EXPECT_EQ(fifth->Laps, 2); // rounded to the even neighbour
    EXPECT_EQ(fifth->ArcadeIndex, -1);
    // This race sets nothing but RaceType and Dlc, so its other fields show the defaults.
    const SRaceInfo* bogus = ById<SRaceInfo>(Catalogue.Races, "R4_BOGUS");
    EXPECT_STREQ(bogus->RaceName, "Unknown");
    EXPECT_STREQ(bogus->MiniatureName, "Maps/Berlin00.dds");
    EXPECT_STREQ(bogus->MiniatureOverlay, "Maps/paris_track_01_overlay.dds");
    EXPECT_STREQ(bogus->LoadingString, "Loading/Berlin.jpg");
    EXPECT_STREQ(bogus->SkyTexture, "");
    EXPECT_EQ(bogus->Laps, 3);
    EXPECT_FLOAT_EQ(bogus->LapLengthKm, 1.0f);
    EXPECT_FLOAT_EQ(bogus->RollingStartDistance, 150.0f);
    EXPECT_FLOAT_EQ(bogus->ShadowAttenuator, 1.0f);
    EXPECT_FLOAT_EQ(bogus->WetReflectionColorAttenuator, 0.65f);
    EXPECT_FLOAT_EQ(bogus->WetSpecularPower, 0.5f);
    EXPECT_FLOAT_EQ(bogus->WetReflectionOpacity, 0.3f);
    EXPECT_TRUE(bogus->MultiplayerEnabled);
    // The values of all races are joined by OR: 1 from r2_standard and 16 from r4_bogus give 17.
    EXPECT_EQ(Catalogue.GetDlcMask(), 1 | 16);

    const SCityInfo* city = Catalogue.Cities.FindAs<SCityInfo>(5);
    ASSERT_NE(city, nullptr);
    // Two, not three: r3_credits has an ArcadeIndex as well, but without a track it belongs to no
    // city.
    ASSERT_EQ(city->ArcadeRaces.GetCount(), 2u);
    EXPECT_EQ(city->ArcadeRaces.FindAs<SRaceInfo>(0), ById<SRaceInfo>(Catalogue.Races, "R2_STANDARD"));
    EXPECT_EQ(city->ArcadeRaces.FindAs<SRaceInfo>(1), ById<SRaceInfo>(Catalogue.Races, "R1_SLALOM"));
    ASSERT_EQ(city->TimeTrialRaces.GetCount(), 1u);
    // The key is the TimeTrialIndex itself and not a position, so the only entry of this list is
    // found under 3.
    EXPECT_EQ(city->TimeTrialRaces.FindAs<SRaceInfo>(3), ById<SRaceInfo>(Catalogue.Races, "R2_STANDARD"));
}

// Five events cover counts above and below the table sizes, names that match no race, unknown
// keywords, and keys that are read only for certain event types.
TEST_F(CatalogueTest, EventsClampTheirArraysAndParseTheirKeywords)
{
    Write("Scripts/Races/Race_A.def", "RaceName = 'A'\n");
    Write("Scripts/Races/Race_B.def", "RaceName = 'B'\n");
    Write("Scripts/Events/e1.def", R"(
EventType = 'CREDITS'
Races = 2
Race = { [0] = { RaceFile = 'race_b' }, [1] = { RaceFile = 'Missing' } }
)");
    // Each count here exceeds its table. The section times are i + 0.5, so the value in the last
    // slot tells how many were kept: 17.5 belongs to i = 17, which makes 18 of the 30.
    Write("Scripts/Events/e2.def", R"(
EventType = 'timetrial'
Races = 20
Race = {}
for i = 0, 19 do Race[i] = { RaceFile = 'RACE_A' } end
InterestingPlaces = 9
InterestingPlace = {}
for i = 0, 8 do InterestingPlace[i] = { DescriptionEN = 'place ' .. i } end
SectionTimes = 30
SectionTime = {}
for i = 0, 29 do SectionTime[i] = { Time = i + 0.5 } end
TargetTime = 61.5
StartingTime = 5
PrimaryObjType = 'rank'
PrimaryObjCondition = 3
SecondaryObjType = 'NOTANOBJECTIVE'
ArcadeTrackToUnlock = 'race_a'
)");
    // A negative count becomes 0. Both times are given so that the checks can tell which one a
    // slalom event uses.
    Write("Scripts/Events/e3.def", "EventType = 'SLALOM'\nRaces = -4\nTargetTime = 9\nStartingTime = "
                                   "30\nSecondaryObjType = 'StillPerform'\n");
    Write("Scripts/Events/e4.def", "EventType = 'ONEONONE'\nOpponentCarIndex = 50103\nOpponentIndex = 2\n");
    // Has no EventType, so neither the opponent nor the section times may be read, though both are
    // given in a valid form.
    Write("Scripts/Events/e5.def",
          "OpponentCarIndex = 50103\nSectionTimes = 3\nSectionTime = { [0] = { Time = 1 } }\n");
    Catalogue.LoadCatalogue(0);
    ASSERT_EQ(Catalogue.Events.GetCount(), 5u);

    const SRaceInfo* raceA = ById<SRaceInfo>(Catalogue.Races, "RACE_A");
    const SRaceInfo* raceB = ById<SRaceInfo>(Catalogue.Races, "RACE_B");
    const SEventInfo* credits = ById<SEventInfo>(Catalogue.Events, "E1");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->EventType, RACE_NONE); // CREDITS is a race type only
    EXPECT_EQ(credits->RaceCount, 2);
    EXPECT_EQ(credits->Races[0], raceB); // upper-cased before hashing
    // An unknown race leaves a null slot that RaceCount still includes, so code walking Races up
    // to the count must expect null.
    EXPECT_EQ(credits->Races[1], nullptr);
    EXPECT_STREQ(credits->PrimaryObjDescription, "Not Avaialable");
    // Prizes that the script does not give read as -1.
    EXPECT_EQ(credits->CarPrizes[0], -1);
    EXPECT_EQ(credits->LiveryPrizes[1], -1);
    EXPECT_EQ(credits->CarRestriction, 0);

    const SEventInfo* trial = ById<SEventInfo>(Catalogue.Events, "E2");
    ASSERT_NE(trial, nullptr);
    EXPECT_EQ(trial->EventType, RACE_TIMETRIAL);
    EXPECT_EQ(trial->RaceCount, EVENT_RACE_MAX);
    for (int i = 0; i < EVENT_RACE_MAX; ++i)
        EXPECT_EQ(trial->Races[i], raceA);
    EXPECT_EQ(trial->InterestingPlaceCount, EVENT_PLACE_MAX);
    EXPECT_STREQ(trial->InterestingPlaceDescriptions[4], "place 4");
    EXPECT_FLOAT_EQ(trial->SectionTimes[0], 0.5f);
    EXPECT_FLOAT_EQ(trial->SectionTimes[EVENT_SECTION_MAX - 1], 17.5f);
    // The times past the table were not read into the fields behind it.
    EXPECT_EQ(trial->EventsToUnlock, 0);
    EXPECT_EQ(trial->SecondaryRequiredToUnlock, 0);
    EXPECT_FLOAT_EQ(trial->TargetTime, 61.5f);
    // Slot 0 of the objective arrays is the primary objective and slot 1 the secondary one.
    EXPECT_EQ(trial->ObjectiveTypes[0], OBJ_RANK);
    EXPECT_EQ(trial->ObjectiveConditions[0], 3);
    EXPECT_EQ(trial->ObjectiveTypes[1], OBJ_CLEAR); // an unknown keyword sets nothing
    // The race name is stored as a hash of its upper-cased text, so 'race_a' equals the Id of
    // Race_A.
    EXPECT_EQ(trial->ArcadeTrackToUnlock, raceA->Id);
    EXPECT_EQ(trial->OpponentCarIndex, 0);

    const SEventInfo* slalom = ById<SEventInfo>(Catalogue.Events, "E3");
    EXPECT_EQ(slalom->RaceCount, 0);
    EXPECT_FLOAT_EQ(slalom->TargetTime, 30.0f); // the starting time for slalom
    EXPECT_EQ(slalom->ObjectiveTypes[1], OBJ_STILLPERFORM);
    const SEventInfo* duel = ById<SEventInfo>(Catalogue.Events, "E4");
    EXPECT_EQ(duel->OpponentCarIndex, 50103);
    EXPECT_EQ(duel->OpponentIndex, 2);
    const SEventInfo* plain = ById<SEventInfo>(Catalogue.Events, "E5");
    EXPECT_EQ(plain->OpponentCarIndex, 0);
    EXPECT_FLOAT_EQ(plain->SectionTimes[0], 0.0f); // section times only for time trials
    // With no Races key the count is 1, whereas the explicit -4 of e3 gave 0.
    EXPECT_EQ(plain->RaceCount, 1);
}

// One field carries three meanings by its sign: a positive value is a class from 1 to 5, a
// negative one is a car index with its sign turned, and 0 is no restriction. The class stays
// counted from 1 here, unlike SCarInfo::Class. An index too large for 32 bits stops at INT32_MAX
// before the sign is turned, and 'CLASS 6' is out of range and restricts nothing.
TEST_F(CatalogueTest, CarRestrictionForms)
{
    const struct
    {
        const char* value; // Lua expression, null for absent
        int32_t restriction;
    } cases[] = {
        {"'CLASS 3'", 3}, {"'CLASS 1'", 1},    {"'CLASS 5'", 5},
        {"'NONE'", 0},    {"'50100'", -50100}, {"50100", -50100},
        {nullptr, 0},     {"'CLASS 6'", 0},    {"'99999999999'", -INT32_MAX},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        std::string script = "EventName = 'x'\n";
        // The null row writes no CarRestrictedTo line at all, which tests the missing key rather
        // than an empty value.
        if (cases[i].value)
            script += std::string("CarRestrictedTo = ") + cases[i].value + "\n";
        Write("Scripts/Events/ev" + std::to_string(i) + ".def", script);
    }
    Catalogue.LoadCatalogue(0);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].value ? cases[i].value : "absent");
        // Row i was written as ev<i>.def, and the key is upper-cased, so row 0 is looked up as
        // "EV0".
        const std::string id = "EV" + std::to_string(i);
        const SEventInfo* event = ById<SEventInfo>(Catalogue.Events, id.c_str());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->CarRestriction, cases[i].restriction);
    }
}

// Covers the records that depend on events, the groups and cards, and the two single files that
// hold whole tables, the drivers and achievements.
TEST_F(CatalogueTest, GroupsCardsDriversAndAchievements)
{
    Write("Scripts/Events/Ev_One.def", "EventNameEN = 'One'\n");
    Write("Scripts/Groups/g1.def", R"(
GroupIndex = 3
GroupNameEN = 'Group'
EventColor = '0xFF00FF00'
Events = 40
Event = {}
for i = 0, 39 do Event[i] = { Name = 'ev_one' } end
CompletionBonus = 500
)");
    // Shares index 3 with g1 and loads after it, so it must be dropped without changing the first
    // group.
    Write("Scripts/Groups/g2.def", "GroupIndex = 3\nGroupNameEN = 'Second of index 3'\n");
    Write("Scripts/Cards/Card_1.def", "Level = 1\nEventFile = 'EV_one'\nCardNameEN = 'Card'\nDlc = 2\n");
    // Names an event and a race that do not exist. The event is resolved to a record and so
    // becomes null, while the race to unlock is kept as a bare hash and needs no record.
    Write("Scripts/Cards/Card_2.def", "Level = 2\nEventFile = 'Nothing'\nArcadeTrackToUnlock = 'r9'\n");
    // Both driver tables go into one map: favourites take the keys from 0 and generic drivers
    // follow, so with two favourites 'Gen 0' has key 2.
    Write("Scripts/Drivers.def", R"(
FavDrivers = 2
GenDrivers = 2
FavDriver = { [0] = { Name = 'Ann', CpuLevel = 4, FavCar1 = 50100, FavCar3 = 0, FavLivery1 = 2 },
              [1] = { Name = 'Bob' } }
GenDriver = { [0] = { Name = 'Gen 0', CpuLevel = 9 }, [1] = { Name = 'Gen 1' } }
)");
    // Achievements are keyed by their ID and not by their place in the table. The repeated 11 is
    // dropped, which leaves two of the three.
    Write("Scripts/Achievements.def", R"(
Achievements = 3
Achievement = { [0] = { ID = 11, NameEN = 'Eleven', DescriptionEN = 'd11', Online = true, ExperiencePrize = 50 },
                [1] = { ID = 4, NameEN = 'Four' },
                [2] = { ID = 11, NameEN = 'Eleven again' } }
)");
    Catalogue.LoadCatalogue(0);

    ASSERT_EQ(Catalogue.Groups.GetCount(), 1u);
    const SGroupInfo* group = Catalogue.Groups.FindAs<SGroupInfo>(3);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GroupName, "Group"); // the first group of an index stays
    EXPECT_EQ(uint32_t(group->EventColor), 0xFF00FF00u);
    EXPECT_EQ(group->EventCount, GROUP_EVENT_MAX);
    // Groups keep event ids rather than pointers, so a reader has to look each one up in Events.
    EXPECT_EQ(group->EventIds[GROUP_EVENT_MAX - 1], HashName("EV_ONE"));
    EXPECT_EQ(group->CompletionBonus, 500);

    const SCardInfo* card1 = ById<SCardInfo>(Catalogue.Cards, "CARD_1");
    ASSERT_NE(card1, nullptr);
    EXPECT_EQ(card1->Event, ById<SEventInfo>(Catalogue.Events, "EV_ONE"));
    EXPECT_STREQ(card1->CardName, "Card");
    EXPECT_STREQ(card1->MiniatureName, "Cards/card_00_big.png");
    EXPECT_EQ(card1->LiveryPrize, -1);
    EXPECT_EQ(card1->CarPrize, -1);
    EXPECT_EQ(card1->ArcadeTrackToUnlock, 0u);
    const SCardInfo* card2 = ById<SCardInfo>(Catalogue.Cards, "CARD_2");
    EXPECT_EQ(card2->Event, nullptr);
    EXPECT_EQ(card2->ArcadeTrackToUnlock, HashName("R9"));
    EXPECT_EQ(Catalogue.GetDlcMask(), 0); // card Dlc values are no content ids

    ASSERT_EQ(Catalogue.Drivers.GetCount(), 4u);
    EXPECT_EQ(Catalogue.FavouriteDriverCount, 2);
    const SDriverInfo* ann = Catalogue.Drivers.FindAs<SDriverInfo>(0);
    EXPECT_STREQ(ann->Name, "Ann");
    EXPECT_EQ(ann->CpuLevel, 4);
    // This is the number of filled slots and not a bound for FavCars: slots 0 and 2 are filled and
    // slot 1 is -1, so a loop that stops at 2 would miss the last car.
    EXPECT_EQ(ann->FavCarCount, 2); // FavCar1 and FavCar3 are 0 or more
    EXPECT_EQ(ann->FavCars[0], 50100);
    EXPECT_EQ(ann->FavCars[1], -1);
    EXPECT_EQ(ann->FavCars[2], 0);
    EXPECT_EQ(ann->FavLiveries[0], 2);
    const SDriverInfo* bob = Catalogue.Drivers.FindAs<SDriverInfo>(1);
    EXPECT_EQ(bob->CpuLevel, -1);
    EXPECT_EQ(bob->FavCarCount, 0);
    const SDriverInfo* gen = Catalogue.Drivers.FindAs<SDriverInfo>(2);
    EXPECT_STREQ(gen->Name, "Gen 0");
    EXPECT_EQ(gen->CpuLevel, -1); // generic drivers read only their name
    EXPECT_STREQ(Catalogue.Drivers.FindAs<SDriverInfo>(3)->Name, "Gen 1");

    ASSERT_EQ(Catalogue.Achievements.GetCount(), 2u);
    const SAchievementInfo* eleven = Catalogue.Achievements.FindAs<SAchievementInfo>(11);
    EXPECT_STREQ(eleven->Name, "Eleven");
    EXPECT_STREQ(eleven->Description, "d11");
    EXPECT_TRUE(eleven->Online);
    EXPECT_EQ(eleven->ExperiencePrize, 50);
    EXPECT_FALSE(Catalogue.Achievements.FindAs<SAchievementInfo>(4)->Online);
}

// Language 0 reads the first text and language 1 the DE keys. For events the first text is the EN
// key, so the plain EventName is not used. A text with no DE key keeps its first text in German,
// as GeneralDescription does, but a text with only a DE key falls back to the default in English.
TEST_F(CatalogueTest, LocalisedKeysOverrideTheFirstTextForTheLanguage)
{
    Write("Scripts/Races/R.def", "RaceName = 'Race'\nRaceNameDE = 'Rennen'\n");
    Write("Scripts/Events/E.def",
          "EventName = 'ignored'\nEventNameEN = 'Event'\nEventNameDE = 'Ereignis'\n"
          "GeneralDescriptionEN = 'About'\nPrimaryObjDescriptionDE = 'Erstes Ziel'\n");
    Write("Scripts/Achievements.def",
          "Achievements = 1\nAchievement = { [0] = { ID = 1, NameEN = 'Win', NameDE = 'Sieg' } }\n");
    const struct
    {
        int32_t language;
        const char* raceName;
        const char* eventName;
        const char* objective;
        const char* achievement;
    } cases[] = {
        {0, "Race", "Event", "Not Avaialable", "Win"},
        {1, "Rennen", "Ereignis", "Erstes Ziel", "Sieg"},
        {2, "Race", "Event", "Not Avaialable", "Win"},  // no FR keys: the first text
        {99, "Race", "Event", "Not Avaialable", "Win"}, // out of range reads as English
    };
    // All passes use the same catalogue. The rows after the German one also prove that no German
    // text outlives a reload.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        Catalogue.LoadCatalogue(c.language);
        const SRaceInfo* race = ById<SRaceInfo>(Catalogue.Races, "R");
        ASSERT_NE(race, nullptr);
        EXPECT_STREQ(race->RaceName, c.raceName);
        // The default is taken after the language is applied, so in German the short name is
        // "Rennen" too.
        EXPECT_STREQ(race->ShortRaceName, c.raceName); // defaults to the race name
        const SEventInfo* event = ById<SEventInfo>(Catalogue.Events, "E");
        ASSERT_NE(event, nullptr);
        EXPECT_STREQ(event->EventName, c.eventName);
        EXPECT_STREQ(event->GeneralDescription, "About");
        EXPECT_STREQ(event->PrimaryObjDescription, c.objective);
        EXPECT_STREQ(Catalogue.Achievements.FindAs<SAchievementInfo>(1)->Name, c.achievement);
    }
}

TEST_F(CatalogueTest, LongTextsAreCutToTheirFieldAndBytesPassUnchanged)
{
    const std::string longName(300, 'x');
    // 0xE9 (Windows-1252 e acute) and 0xB1 (ISO 8859-2 a ogonek) stay as they are.
    Write("Cars/Car.def", "CarName = '" + longName + "'\nBrandName = '\xE9\xB1'\n");
    Catalogue.LoadCatalogue(0);
    const SCarInfo* car = Car(Catalogue, "Car");
    ASSERT_NE(car, nullptr);
    // Of the 300 characters 63 are kept, followed by the terminator.
    EXPECT_EQ(std::string(car->CarName), std::string(63, 'x'));
    EXPECT_STREQ(car->BrandName, "\xE9\xB1");
}

// A.def fails while it runs, so what it set before the error is kept and the lines after it never
// run. Broken.def fails to parse, so none of its lines run. Neither stops the files that follow.
TEST_F(CatalogueTest, ScriptErrorsAreShownAndLoadingGoesOn)
{
    Write("Cars/A.def", "CarName = 'Before'\nlocal broken = nil\nbroken.car = 1\nCarName = 'After'\n");
    Write("Cars/B.def", "CarName = 'Fine'\n");
    Write("Scripts/Races/Broken.def", "RaceName = 'x' +\n");
    Catalogue.LoadCatalogue(0);
    const std::vector<plat::os::SMessageBoxRecord> boxes = Boxes.Take();
    // One box for each failing script. Cars load before races, so the first box belongs to A.def.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Caption, "Status");
    EXPECT_NE(boxes[0].Text.find("attempt to index"), std::string::npos);
    EXPECT_STREQ(Car(Catalogue, "A")->CarName, "Before");
    EXPECT_STREQ(Car(Catalogue, "B")->CarName, "Fine");
    // The race is still in the map under its file name, with defaults only.
    EXPECT_STREQ(ById<SRaceInfo>(Catalogue.Races, "BROKEN")->RaceName, "Unknown");
}

// Writes no fixture at all, so neither the folders nor the single files for drivers and
// achievements exist.
TEST_F(CatalogueTest, MissingFoldersAndFilesLeaveEmptyMaps)
{
    Catalogue.LoadCatalogue(0);
    // The counts are unsigned and cannot cancel out, so a sum of zero means that each map is
    // empty.
    EXPECT_EQ(Catalogue.Cars.GetCount() + Catalogue.Tracks.GetCount() + Catalogue.Races.GetCount() +
                  Catalogue.Events.GetCount() + Catalogue.Groups.GetCount() + Catalogue.Cards.GetCount() +
                  Catalogue.Drivers.GetCount() + Catalogue.Achievements.GetCount(),
              0u);
    // Queries for a city that was never loaded answer with 0 or null.
    EXPECT_EQ(Catalogue.CountCityRaces(0, false, false), 0);
    EXPECT_EQ(Catalogue.GetCityRace(0, 0, false, true, false), nullptr);
    EXPECT_TRUE(Boxes.Take().empty());
}

// The queries take the CityIndex from the track file, here 1, although the Cities map holds this
// city under key 2.
TEST_F(CatalogueTest, CityRaceQueriesFilterByUnlockAndMultiplayer)
{
    Write("Scripts/Tracks/Rome.def", "CityIndex = 1\n");
    Write("Scripts/Races/A.def", "TrackName = 'Rome'\nArcadeIndex = 0\n");
    Write("Scripts/Races/B.def", "TrackName = 'Rome'\nArcadeIndex = 1\nMultiplayerEnabled = false\n");
    Write("Scripts/Races/C.def", "TrackName = 'Rome'\nArcadeIndex = 2\nTimeTrialIndex = 0\n");
    Catalogue.LoadCatalogue(0);
    const SRaceInfo* a = ById<SRaceInfo>(Catalogue.Races, "A");
    const SRaceInfo* b = ById<SRaceInfo>(Catalogue.Races, "B");
    const SRaceInfo* c = ById<SRaceInfo>(Catalogue.Races, "C");

    // With no progress connected every race is locked.
    EXPECT_EQ(Catalogue.CountCityRaces(1, false, false), 0);
    // Asking for locked races skips the unlock test, so a race is found even without a progress
    // object.
    EXPECT_EQ(Catalogue.GetCityRace(1, 2, false, true, false), c);
    EXPECT_EQ(Catalogue.CountWonCards(), 0);

    FakeProgress progress;
    // The ids come from the loaded records, so this must follow LoadCatalogue. C stays locked.
    progress.Unlocked = {a->Id, b->Id};
    progress.WonCards = 3;
    Catalogue.SetProgress(&progress);
    // In the fourth row the arcade list is a, b, c. B is not enabled for multiplayer and drops
    // out, leaving a and c, but only a is unlocked, so the count is 1. In the last row the time
    // trial list holds only c, which can be fetched but counts as 0.
    const struct
    {
        bool timeTrial, includeLocked, multiplayer;
        int32_t count; // of the unlocked ones
        std::vector<const SRaceInfo*> races;
    } cases[] = {
        {false, false, false, 2, {a, b}}, {false, false, true, 1, {a}}, {false, true, false, 2, {a, b, c}},
        {false, true, true, 1, {a, c}},   {true, false, false, 0, {}},  {true, true, false, 0, {c}},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.timeTrial << k.includeLocked << k.multiplayer);
        EXPECT_EQ(Catalogue.CountCityRaces(1, k.timeTrial, k.multiplayer), k.count);
        // Runs one step past the expected races, so that the null after the last one is checked
        // too.
        for (size_t n = 0; n <= k.races.size(); ++n)
        {
            const SRaceInfo* expected = n < k.races.size() ? k.races[n] : nullptr;
            EXPECT_EQ(Catalogue.GetCityRace(1, int32_t(n), k.timeTrial, k.includeLocked, k.multiplayer),
                      expected);
        }
    }
    EXPECT_EQ(Catalogue.GetCityRace(1, -1, false, true, false), nullptr);
    EXPECT_EQ(Catalogue.CountCityRaces(7, false, false), 0);
    EXPECT_EQ(Catalogue.CountWonCards(), 3);

    SRaceInfo* current = nullptr;
    // The race is both returned and written to the reference. A failed lookup writes null there
    // rather than keeping the former race.
    EXPECT_EQ(Catalogue.SetCurrentRace("A", current), a);
    EXPECT_EQ(current, a);
    EXPECT_EQ(Catalogue.SetCurrentRace("a", current), nullptr); // the name is not upper-cased
    EXPECT_EQ(current, nullptr);
    // The catalogue outlives the local progress object, so the pointer is cleared before that
    // object goes out of scope.
    Catalogue.SetProgress(nullptr);
}

// Classes 2 and 4 in the scripts are lists 1 and 3 below, and the views use the car's Index as
// their key.
TEST_F(CatalogueTest, SaleAndGarageViewsAnswerTheirQueries)
{
    Write("Cars/A.def", "Index = 10\nClass = 2\n");
    Write("Cars/B.def", "Index = 20\nClass = 4\n");
    Catalogue.LoadCatalogue(0);
    SCarInfo* b = Car(Catalogue, "B");
    // The profile keeps these views; here they are filled by hand.
    Catalogue.CarsForSaleByClass[3].Insert(20, b);
    // Two ints supply two distinct addresses. The test only compares the pointers and never reads
    // through them.
    int garage[2] = {};
    SGarageEntry* owned0 = reinterpret_cast<SGarageEntry*>(&garage[0]);
    SGarageEntry* owned1 = reinterpret_cast<SGarageEntry*>(&garage[1]);
    // Inserted with the higher key first, so that the positions checked below prove sorting by key
    // rather than by insertion.
    Catalogue.OwnedCarsByClass[1].Insert(10, owned0);
    Catalogue.OwnedCarsByClass[1].Insert(5, owned1);

    EXPECT_EQ(Catalogue.FindCarInClassLists(20), b);
    // Car 10 is in the catalogue but in no sale list, and this query searches only those lists.
    EXPECT_EQ(Catalogue.FindCarInClassLists(10), nullptr);
    EXPECT_EQ(Catalogue.CountAvailableCars(1), 2);
    EXPECT_EQ(Catalogue.CountAvailableCars(0), 0);
    EXPECT_EQ(Catalogue.CountAvailableCars(5), 0);
    EXPECT_EQ(Catalogue.GetAvailableCar(1, 0), owned1); // Index order
    EXPECT_EQ(Catalogue.GetAvailableCar(1, 1), owned0);
    EXPECT_EQ(Catalogue.GetAvailableCar(1, 2), nullptr);
    EXPECT_EQ(Catalogue.GetAvailableCar(-1, 0), nullptr);

    // A reload empties the views with the records they point into.
    Catalogue.LoadCatalogue(0);
    EXPECT_EQ(Catalogue.FindCarInClassLists(20), nullptr);
    EXPECT_EQ(Catalogue.CountAvailableCars(1), 0);
}

// Loads in English, German and English again. Texts must follow the language, while keys, car
// indexes and the links between records stay the same.
TEST_F(CatalogueTest, ReloadingForAnotherLanguageKeepsIdsAndIndexes)
{
    Write("Scripts/Tracks/Oslo.def", "CityName = 'Oslo'\nCityNameDE = 'Oslo DE'\nCityIndex = 0\n");
    Write("Cars/Alpha.def", "CarName = 'Alpha'\n");
    // Alpha gets 0 and Gamma, which follows this car, gets 50101.
    Write("Cars/Beta.def", "Index = 50100\n");
    Write("Cars/Gamma.def", "CarName = 'Gamma'\n");
    Write("Scripts/Races/Oslo_1.def",
          "RaceName = 'Ring'\nRaceNameDE = 'Ring DE'\nTrackName = 'Oslo'\nArcadeIndex = 0\n");
    // Races is left out, and its default of 1 is enough for the single entry to be read.
    Write("Scripts/Events/Ev.def",
          "EventNameEN = 'Event'\nEventNameDE = 'Ereignis'\nRace = { [0] = { RaceFile = 'Oslo_1' } }\n");
    Write("Scripts/Groups/G.def", "GroupIndex = 0\nEvents = 1\nEvent = { [0] = { Name = 'Ev' } }\n");
    Write("Scripts/Cards/C.def", "EventFile = 'Ev'\nCardNameEN = 'Card'\nCardNameDE = 'Karte'\n");
    Write("Scripts/Drivers.def", "GenDrivers = 1\nGenDriver = { [0] = { Name = 'G' } }\n");

    // Holds copies of numbers and texts and no pointers into the catalogue, because the values are
    // compared after later loads have replaced the records.
    struct SSnapshot
    {
        std::map<std::string, int32_t> carIndexes;
        // The keys of eight maps in a fixed order, so equal vectors mean the same ids in the same
        // places.
        std::vector<uint32_t> keys;
        std::string raceName, eventName, cardName, cityName;
    };
    auto snapshot = [this]()
    {
        SSnapshot s;
        for (uint32_t i = 0; i < Catalogue.Cars.GetCount(); ++i)
        {
            const SCarInfo* car = Catalogue.Cars.ValueAtAs<SCarInfo>(i);
            s.carIndexes[car->FileName] = car->Index;
        }
        for (const CSortedMap* map :
             {&Catalogue.Tracks, &Catalogue.Cities, &Catalogue.Cars, &Catalogue.Races, &Catalogue.Events,
              &Catalogue.Groups, &Catalogue.Cards, &Catalogue.Drivers})
            for (uint32_t i = 0; i < map->GetCount(); ++i)
                s.keys.push_back(map->KeyAt(i));
        const SEventInfo* event = ById<SEventInfo>(Catalogue.Events, "EV");
        // Goes through the event's pointer rather than the Races map, so a link to an outdated
        // race would show as the wrong text.
        s.raceName = event->Races[0]->RaceName;
        s.eventName = event->EventName;
        const SCardInfo* card = ById<SCardInfo>(Catalogue.Cards, "C");
        // The card must point to the very record found in Events. If it does not, the replacement
        // text makes the later comparison fail.
        s.cardName = card->Event == event ? card->CardName : "(card lost its event)";
        // Follows city, arcade race and track in turn. Key 1 is CityIndex 0 plus one.
        s.cityName = Catalogue.Cities.FindAs<SCityInfo>(1)->ArcadeRaces.FindAs<SRaceInfo>(0)->Track->CityName;
        return s;
    };

    Catalogue.LoadCatalogue(0);
    const SSnapshot english = snapshot();
    EXPECT_EQ(english.carIndexes.at("Alpha.def"), 0);
    EXPECT_EQ(english.carIndexes.at("Gamma.def"), 50101);
    EXPECT_EQ(english.raceName, "Ring");
    EXPECT_EQ(english.cardName, "Card");

    Catalogue.LoadCatalogue(1);
    const SSnapshot german = snapshot();
    // The running index has to start anew with each load. If it went on from Gamma's 50101, Alpha
    // would become 50102.
    EXPECT_EQ(german.carIndexes, english.carIndexes);
    EXPECT_EQ(german.keys, english.keys);
    EXPECT_EQ(german.raceName, "Ring DE");
    EXPECT_EQ(german.eventName, "Ereignis");
    EXPECT_EQ(german.cardName, "Karte");
    EXPECT_EQ(german.cityName, "Oslo DE");

    // Going back shows that the result depends on the language asked for and not on the one loaded
    // before.
    Catalogue.LoadCatalogue(0);
    const SSnapshot again = snapshot();
    EXPECT_EQ(again.carIndexes, english.carIndexes);
    EXPECT_EQ(again.keys, english.keys);
    EXPECT_EQ(again.raceName, "Ring");
    EXPECT_EQ(again.cityName, "Oslo");
    EXPECT_TRUE(Boxes.Take().empty());
}
