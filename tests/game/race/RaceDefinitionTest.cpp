// The race definition: race scripts written by the tests into a data folder
// of their own, over a catalogue built by hand, and the sample races.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/Catalogue.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceNetwork.h"
#include "platform/audio/System.h"
#include "support/CatalogueCars.h"
#include "support/KernelRace.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/OggWriter.h"
#include "tools/TrackFileWriter.h"

namespace
{

constexpr uint32_t SEED = 20261219;

// A room of users as online play would list them.
class FakeNetwork : public IRaceNetwork
{
public:
    struct SUser
    {
        uint64_t NetworkId;
        const char* Car;
        int32_t Livery;
        std::string Name;
        bool Local;
    };

    bool IsNetworkRunning() const override { return true; }
    void UpdateNetwork() override {}
    void Send(const uint8_t*, size_t, ERacePacketPriority, ERacePacketReliability, uint8_t) override {}
    bool IsMeshHost() const override { return false; }
    void SetReadyEvent(uint32_t, bool) override {}
    void ForceReadyEventComplete(uint32_t) override {}
    bool IsReadyEventComplete(uint32_t) const override { return false; }
    uint32_t GetLocalUserWord(uint32_t) const override { return 0; }
    int32_t GetRoomUserCount() const override { return int32_t(Users.size()); }
    bool GetRoomUser(int32_t index, SRaceRoomUser& user) const override
    {
        if (index < 0 || size_t(index) >= Users.size())
            return false;
        const SUser& u = Users[size_t(index)];
        user.NetworkId = u.NetworkId;
        user.CarId = CarKey(u.Car);
        user.Livery = u.Livery;
        user.Name = u.Name.c_str();
        user.Local = u.Local;
        return true;
    }
    uint32_t GetRoomCardId() const override { return CardId; }
    void SendChatMessage(const char*) override {}
    void ShutdownNetwork() override {}

    std::vector<SUser> Users;
    uint32_t CardId = 0;
};

using zvtest::SCarSpec;

// Cars by class (0 to 4): one car in class 1, two in class 2, a class-0
// list whose only selectable car is its last, and none in class 4.
const SCarSpec CARS[] = {
    {"Alpha", 0, 100, 1.0f, 3, false}, {"Bravo", 0, 101, 1.5f, 3, false}, {"Charlie", 0, 102, 2.0f, 3, true},
    {"Delta", 1, 200, 3.0f, 2, true},  {"Echo", 2, 300, 4.0f, 4, true},   {"Foxtrot", 2, 301, 4.5f, 4, true},
    {"Golf", 3, 400, 12.0f, 0, true},  {"Hotel", 3, 401, 4.2f, 1, true},  {"India", 3, 402, 4.2f, 2, false},
};

// The kernel with the game data and the race, a data folder with an
// eight-slot and a two-slot track, race scripts, music and a catalogue of
// the cars above and twelve generic drivers.
class RaceDefinitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        ASSERT_TRUE(GetSoundManager()->Init());
        WriteTrack("Eight", 8);
        WriteTrack("Two", 2);
        WriteTrack("Twenty", 20);
        for (const char* music : {"X.ogg", "A.ogg", "B.ogg"})
            Dir.Write(std::string("Sound/Music/") + music,
                      zvtools::WriteOggVorbis(std::vector<int16_t>(4800, 100), 1, 22050));

        ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(Data, Race));
        Race->GameData = Data;
        SetDefaultProfileBlock(Data->Profile.block, 0);
        std::snprintf(Data->Profile.block.playerName, sizeof Data->Profile.block.playerName, "Player");
        Data->RaceSeed = SEED;
        for (const SCarSpec& spec : CARS)
            ASSERT_TRUE(zvtest::AddCatalogueCar(Data->Catalogue, spec)) << spec.Name;
        for (int i = 0; i < 12; ++i)
        {
            auto* driver = new SDriverInfo{};
            std::snprintf(driver->Name, sizeof driver->Name, "Driver%d", i);
            driver->CpuLevel = -1;
            Data->Catalogue.Drivers.Insert(uint32_t(i), driver);
        }
        Record.Id = HashName("RACE");
        Record.Laps = 3;
        Record.ForceRacingLine = 1;
        Data->Catalogue.Races.Insert(Record.Id, &Record);
        Data->Session.CurrentRace = &Record;
        Data->Session.RaceType = RACE_STANDARD;
    }
    void TearDown() override
    {
        Data->Catalogue.Races.Clear(); // the record is the test's
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    void WriteTrack(const std::string& name, uint32_t slots)
    {
        zvtools::STrackFileDesc track;
        track.Splines = {zvtest::GridSpline(0, 100, slots, 3.0f)};
        Dir.Write("Tracks/" + name + ".trk", zvtools::WriteTrackFile(track));
    }
    const SCarInfo* Car(const char* name) const { return Data->Catalogue.FindCar(name); }

    // Writes "Scripts/Races/RACE.def" and defines the race from it.
    void Define(const std::string& script)
    {
        Dir.Write("Scripts/Races/Race.def", script);
        UnloadLevel(Race->Level);
        std::snprintf(Record.FileName, sizeof Record.FileName, "Race.def");
        Race->LoadRaceDefinition(Record.FileName);
    }
    // A script on the eight-slot track with these Driver entries.
    static std::string Script(const std::vector<std::string>& drivers, const std::string& extra = "")
    {
        std::string text = "TrackName = \"Tracks\\\\Eight.trk\"\nRaceName = \"Test Race\"\nLaps = 3\n";
        text += "Drivers = " + std::to_string(drivers.size()) + "\n" + extra + "\nDriver = {\n";
        for (size_t i = 0; i < drivers.size(); ++i)
            text += "  [" + std::to_string(i) + "] = { " + drivers[i] + " },\n";
        return text + "}\n";
    }
    const SGridSlot& Slot(int32_t i) const { return Race->Level.GridSlots[i]; }
    void SelectCar(const char* name, int32_t livery)
    {
        Garage.car = Car(name);
        Garage.selectedLivery = livery;
        Data->Session.SelectedCar = &Garage;
    }

    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::MessageBoxCapture Boxes;
    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    SRaceInfo Record{};
    SGarageEntry Garage;
};

TEST_F(RaceDefinitionTest, ThePlayerTakesTheSelectedCarOrNascaAndTheScriptsKeys)
{
    Define(Script({"DrivenByPlayer = true, Car = \"Selected\", CarColor = 3"},
                  "RaceNameDE = \"Testrennen\"\nRaceNameEN = \"Test Race EN\""));
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_STREQ(Race->RaceName, "Test Race EN");
    ASSERT_EQ(Race->CarCount, 1);
    EXPECT_STREQ(Slot(0).CarFileName, "NASCA");
    EXPECT_EQ(Slot(0).DriverKind, 0);
    EXPECT_EQ(Slot(0).Livery, 3); // CarColor without a car of the player's
    EXPECT_STREQ(Slot(0).DriverName, "Player");
    EXPECT_EQ(Slot(0).NetworkId.Value, NETWORK_ID_UNASSIGNED);
    EXPECT_EQ(Race->Laps, 3);
    // The caller's name is not upper-cased behind its back.
    EXPECT_STREQ(Record.FileName, "Race.def");

    SelectCar("Echo", 2);
    Data->LanguageIndex = 1;
    Define(
        Script({"DrivenByPlayer = true, Car = \"Selected\", CarColor = 3"}, "RaceNameDE = \"Testrennen\""));
    EXPECT_STREQ(Race->RaceName, "Testrennen");
    EXPECT_STREQ(Slot(0).CarFileName, "Echo.def");
    EXPECT_EQ(Slot(0).CarInfo, Car("Echo"));
    EXPECT_EQ(Slot(0).Livery, 2);

    // The first draw of the race's generator is the livery counter.
    std::mt19937 reference(SEED);
    EXPECT_EQ(Race->LiveryCounter, uint32_t(reference()));
}

TEST_F(RaceDefinitionTest, ClassPicksTakeTheOnlyOrFirstCarAndNeverLoopForever)
{
    SelectCar("Echo", 0);
    struct SCase
    {
        const char* Car;
        const char* Expected; // null: the entry is left out
        const char* Or;       // where the draw may give either
    };
    const SCase cases[] = {
        {"Class 2", "Delta.def", nullptr},     // one car
        {"Class 3", "Echo.def", nullptr},      // two: never the last
        {"class 3", "Echo.def", nullptr},      // keywords in any letter case
        {"Class 5", nullptr, nullptr},         // an empty list
        {"Class 1", "Alpha.def", "Bravo.def"}, // the only selectable car cannot come up: the drawn car stays
        {"PlayerClass", "Echo.def", "Foxtrot.def"},
        {"301", "Foxtrot.def", nullptr},     // by Index
        {"999", nullptr, nullptr},           // no car has that Index
        {"Hotel", "Hotel", nullptr},         // by name, kept as written
        {"hotel.def", "hotel.def", nullptr}, // the catalogue's key of the name
        {"Nobody", nullptr, nullptr},        // no such car
    };
    for (uint32_t seed : {1u, 2u, 3u, 77u, 4000000000u})
    {
        Data->RaceSeed = seed;
        std::vector<std::string> drivers = {"DrivenByPlayer = true, Car = \"Selected\""};
        for (const SCase& c : cases)
            drivers.push_back(std::string("Car = \"") + c.Car + "\"");
        // Room for every entry: the twenty-slot track.
        std::string text = Script(drivers);
        text.replace(text.find("Eight"), 5, "Twenty");
        Define(text);
        SCOPED_TRACE(seed);
        int32_t slot = 1;
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(c.Car);
            if (!c.Expected)
                continue;
            const std::string name = Slot(slot).CarFileName;
            EXPECT_TRUE(name == c.Expected || (c.Or && name == c.Or)) << name;
            EXPECT_NE(Slot(slot).CarInfo, nullptr);
            ++slot;
        }
        // The entries without a car take no slot.
        EXPECT_EQ(Race->CarCount, slot);
    }

    // "PlayerClass" in a class without a selectable car, "Class 1" where
    // none is selectable at all: one draw, no endless loop.
    SelectCar("Alpha", 0);
    Data->Catalogue.FindCar("Charlie")->CpuSelectable = false;
    Define(Script({"Car = \"PlayerClass\"", "Car = \"Class 1\""}));
    ASSERT_EQ(Race->CarCount, 2);
    EXPECT_EQ(Slot(0).CarInfo->Class, 0);
    EXPECT_EQ(Slot(1).CarInfo->Class, 0);

    // "PlayerTier": a car within 5.0 of the player's specs; Golf (12.0)
    // never, India is not selectable.
    SelectCar("Hotel", 0);
    for (uint32_t seed = 1; seed < 20; ++seed)
    {
        Data->RaceSeed = seed;
        Define(Script({"Car = \"PlayerTier\""}));
        ASSERT_EQ(Race->CarCount, 1);
        EXPECT_STREQ(Slot(0).CarFileName, "Hotel.def");
    }
}

TEST_F(RaceDefinitionTest, LapsCarCountsAndComputerLevelsByRaceKind)
{
    const std::vector<std::string> table = {
        "Car = \"Echo\", CpuLevel = 1", "DrivenByPlayer = true, Car = \"Delta\"",
        "Car = \"Echo\", CpuLevel = 5", "Car = \"Echo\", CpuLevel = 9", "Car = \"Echo\", CpuLevel = -4"};
    // A time trial: the player in slot 0 alone, one lap.
    Data->Session.RaceType = RACE_TIMETRIAL;
    Define(Script(table));
    ASSERT_EQ(Race->CarCount, 1);
    EXPECT_STREQ(Slot(0).CarFileName, "Delta");
    EXPECT_EQ(Slot(0).DriverKind, 0);
    EXPECT_EQ(Race->Laps, 1);

    // A career race: CpuLevel + 2 below 5, else 7; a negative level is 0.
    Data->Session.RaceType = RACE_STANDARD;
    Define(Script(table));
    ASSERT_EQ(Race->CarCount, 5);
    const int32_t kinds[] = {3, 0, 7, 7, 2};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Slot(i).DriverKind, kinds[i]) << i;
    EXPECT_EQ(Race->Laps, 3);
    Define(Script(table, "Laps = 0.4"));
    EXPECT_EQ(Race->Laps, 1);
    Define(Script(table, "Laps = 6.5"));
    EXPECT_EQ(Race->Laps, 7);

    // A single race: laps from the lap option, levels from the difficulty;
    // a profile value outside the table reads its first entry.
    Data->Session.SingleRace = true;
    const int32_t lapChoices[][2] = {{0, 1}, {1, 3}, {2, 5}, {3, 7}, {4, 10}, {5, 1}, {-1, 1}};
    for (const auto& c : lapChoices)
    {
        Data->Profile.block.selection[0].racers = c[0];
        Define(Script(table));
        EXPECT_EQ(Race->Laps, c[1]) << c[0];
    }
    Record.Laps = 0;
    Data->Profile.block.selection[0].racers = 4;
    Define(Script(table));
    EXPECT_EQ(Race->Laps, 1);
    const int32_t difficulties[][2] = {{0, 2}, {1, 4}, {2, 6}, {3, 2}, {-2, 2}};
    for (const auto& c : difficulties)
    {
        Data->Profile.block.selection[0].difficulty = c[0];
        Define(Script(table));
        for (int32_t i : {0, 2, 3, 4})
            EXPECT_EQ(Slot(i).DriverKind, c[1]) << c[0];
    }
    // The credits run keeps the script's levels.
    Data->Session.RaceType = RACE_CREDITS;
    Define(Script(table));
    EXPECT_EQ(Slot(0).DriverKind, 3);

    // No grid slot left, no Drivers or a negative count: no more cars.
    Data->Session.SingleRace = false;
    Data->Session.RaceType = RACE_STANDARD;
    std::string text = Script(table);
    text.replace(text.find("Eight"), 5, "Two");
    Define(text);
    EXPECT_EQ(Race->CarCount, 2);
    EXPECT_EQ(Race->Level.FilledGridSlotCount, 2);
    text = Script(table);
    text.replace(text.find("Drivers = 5"), 11, "Drivers = -3");
    Define(text);
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 0);
}

TEST_F(RaceDefinitionTest, LiveriesCountOnFromTheFirstDrawOnePerComputerEntry)
{
    Data->Session.RaceType = RACE_STANDARD;
    std::mt19937 reference(SEED);
    const uint32_t l = uint32_t(reference());
    Define(Script({"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\"", "Car = \"Echo\", CarColor = 1",
                   "Car = \"Nobody\"", "Car = \"Echo\"", "Car = \"Delta\"", "Car = \"Golf\""}));
    ASSERT_EQ(Race->CarCount, 6);
    EXPECT_EQ(Slot(0).Livery, 0); // the player's CarColor default
    EXPECT_EQ(Slot(1).Livery, int32_t(l % 4));
    EXPECT_EQ(Slot(2).Livery, 1);                    // CarColor given, the counter still moves on
    EXPECT_EQ(Slot(3).Livery, int32_t((l + 3) % 4)); // the entry without a car counted too
    EXPECT_EQ(Slot(4).Livery, int32_t((l + 4) % 2));
    EXPECT_EQ(Slot(5).Livery, 0); // a car without liveries
    EXPECT_EQ(Race->LiveryCounter, l + 6);
}

TEST_F(RaceDefinitionTest, ComputerDriversStreaksAndTheDuelsOpponent)
{
    const std::vector<std::string> table = {"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\"",
                                            "Car = \"Echo\"", "Car = \"Foxtrot\""};
    auto names = [&]
    {
        std::vector<std::string> out;
        for (int32_t i = 1; i < Race->CarCount; ++i)
            out.push_back(Slot(i).DriverName);
        return out;
    };
    Data->Session.RaceType = RACE_STREAK;
    Race->StreakRaceIndex = 0;
    Define(Script(table));
    const std::vector<std::string> first = names();
    ASSERT_EQ(first.size(), 3u);
    for (const std::string& name : first)
        EXPECT_EQ(name.rfind("Driver", 0), 0u) << name;
    EXPECT_NE(first[0], first[1]);

    // The streak's next race, another seed: the same drivers.
    Race->StreakRaceIndex = 1;
    Data->RaceSeed = SEED + 99;
    Define(Script(table));
    std::vector<std::string> taken;
    for (uint32_t i = 0; i < Data->Catalogue.Drivers.GetCount(); ++i)
        if (Data->Catalogue.Drivers.ValueAtAs<SDriverInfo>(i)->Taken)
            taken.push_back(Data->Catalogue.Drivers.ValueAtAs<SDriverInfo>(i)->Name);
    EXPECT_EQ(names(), taken);
    std::vector<std::string> second = names(), sortedFirst = first;
    std::sort(second.begin(), second.end());
    std::sort(sortedFirst.begin(), sortedFirst.end());
    EXPECT_EQ(second, sortedFirst);

    // Any other race type clears the taken flags first.
    Data->Session.RaceType = RACE_STANDARD;
    Define(Script({"Car = \"Echo\""}));
    int32_t count = 0;
    for (uint32_t i = 0; i < Data->Catalogue.Drivers.GetCount(); ++i)
        count += Data->Catalogue.Drivers.ValueAtAs<SDriverInfo>(i)->Taken;
    EXPECT_EQ(count, 1);

    // A duel races the event's opponent.
    SEventInfo event{};
    event.OpponentIndex = 7;
    SEventProgress progress;
    progress.event = &event;
    Data->Session.CurrentEvent = &progress;
    Data->Session.RaceType = RACE_ONEONONE;
    Define(Script({"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\""}));
    ASSERT_EQ(Race->CarCount, 2);
    EXPECT_STREQ(Slot(1).DriverName, "Driver7");
    // Without the event a driver is picked as for any race.
    Data->Session.CurrentEvent = nullptr;
    Define(Script({"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\""}));
    EXPECT_EQ(std::string(Slot(1).DriverName).rfind("Driver", 0), 0u);
}

TEST_F(RaceDefinitionTest, MusicPlaysFromTheLoadingOnlyForTheIntroOrOnePieceForBoth)
{
    CSoundManagerPC* sounds = GetSoundManager();
    auto playing = [&](int32_t slot)
    {
        bool on = false;
        sounds->Music[slot].Channel.IsPlaying(&on);
        return on;
    };
    Data->Profile.block.musicSwitch = 1;
    Define(Script({}, "SoundtrackIntro = \"X.ogg\"\nSoundtrack = \"X.ogg\""));
    EXPECT_TRUE(Race->SameMusic);
    EXPECT_EQ(sounds->Music[1].Sound, nullptr);
    ASSERT_NE(sounds->Music[0].Sound, nullptr);
    EXPECT_TRUE(playing(0));
    sounds->UnloadAll();

    Define(Script({}, "SoundtrackIntro = \"A.ogg\"\nSoundtrack = \"B.ogg\""));
    EXPECT_FALSE(Race->SameMusic);
    EXPECT_STREQ(Race->SoundtrackIntro, "A.ogg");
    EXPECT_STREQ(Race->Soundtrack, "B.ogg");
    EXPECT_TRUE(playing(1));
    ASSERT_NE(sounds->Music[0].Sound, nullptr);
    EXPECT_FALSE(playing(0)); // starts at the start signal
    sounds->UnloadAll();

    Data->Profile.block.musicSwitch = 0;
    Define(Script({}, "SoundtrackIntro = \"X.ogg\"\nSoundtrack = \"X.ogg\""));
    EXPECT_FALSE(playing(0) || playing(1));
}

TEST_F(RaceDefinitionTest, QuickRacesUndefinedRacesAndScriptErrors)
{
    // A name without ".def" is a track raced at once.
    UnloadLevel(Race->Level);
    Race->LoadRaceDefinition("Tracks\\Eight.trk");
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_EQ(Race->Laps, 5);
    EXPECT_STREQ(Race->RaceName, "Undefined");
    ASSERT_EQ(Race->CarCount, 1);
    EXPECT_STREQ(Slot(0).CarFileName, "F1");
    EXPECT_EQ(Slot(0).DriverKind, 3);
    EXPECT_EQ(Slot(0).Livery, 5);
    EXPECT_STREQ(Slot(0).DriverName, "CPU");

    // No such script, a script without a track, a track that is missing.
    UnloadLevel(Race->Level);
    Race->LoadRaceDefinition("Missing.def");
    EXPECT_FALSE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 0);
    Define("RaceName = \"No track\"\nDrivers = 2\n");
    EXPECT_FALSE(Race->RaceDefined);
    Define("TrackName = \"Tracks\\\\None.trk\"\nDrivers = 2\n");
    EXPECT_FALSE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 0);
    Boxes.Take();

    // A Lua error: the "Status" box; what was set before it stays.
    Define("TrackName = \"Tracks\\\\Eight.trk\"\nRaceName = \"Before\"\nDrivers = 1\n"
           "Driver = { [0] = { Car = \"Echo\" } }\nNoSuchFunction()\nRaceName = \"After\"\n");
    const auto boxes = Boxes.Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Status");
    EXPECT_STREQ(Race->RaceName, "Before");
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 1);
}

TEST_F(RaceDefinitionTest, RaceTypeKeysAreReadForTheirRacesOnly)
{
    const std::string keys = "HelicopterSpeedScale = 1.5\nFirstToTheLeft = true\nSlalomObject = \"Cone\"\n"
                             "ObjectWidth = 6.0\n";
    Data->Session.RaceType = RACE_HELICOPTER;
    Define(Script({}, keys));
    EXPECT_FLOAT_EQ(Race->HelicopterSpeedScale, 1.5f);
    EXPECT_EQ(Race->ConeObjectType, 0u);
    Data->Session.RaceType = RACE_SLALOM;
    Define(Script({}, keys));
    EXPECT_FLOAT_EQ(Race->HelicopterSpeedScale, 1.0f);
    EXPECT_TRUE(Race->SlalomFirstGateLeft);
    EXPECT_EQ(Race->ConeObjectType, HashName("Cone")); // as written, not upper-cased
    EXPECT_FLOAT_EQ(Race->ConeSpacing, 6.0f);
    // A slalom script without them leaves none from the race before.
    Define(Script({}));
    EXPECT_FALSE(Race->SlalomFirstGateLeft);
    EXPECT_EQ(Race->ConeObjectType, 0u);
    EXPECT_EQ(Race->ConeSpacing, 0.0f);
}

TEST_F(RaceDefinitionTest, TheOnlineGridComesFromTheRoomInSpecsThenNetworkIdOrder)
{
    FakeNetwork network;
    Race->SetRaceNetwork(&network);
    Data->Session.Online = true;
    // Hotel and India have equal specs (4.2): by network id, the lower
    // 32-bit word first; Echo (4.0) before both.
    network.Users = {{0x100000005ull, "India", 1, "Remote5", false},
                     {0x200000002ull, "Hotel", 0, "Me", true},
                     {0x000000009ull, "Echo", 3, "Remote9", false},
                     {0x000000001ull, "Unknown", 0, "NoCar", false}};
    Define(Script({"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\""}));
    ASSERT_EQ(Race->CarCount, 3);
    EXPECT_STREQ(Slot(0).DriverName, "Remote9");
    EXPECT_STREQ(Slot(0).CarFileName, "Echo.def");
    EXPECT_EQ(Slot(0).DriverKind, 1);
    EXPECT_EQ(Slot(0).Livery, 3);
    EXPECT_EQ(Slot(0).NetworkId.Value, 0x000000009ull);
    EXPECT_STREQ(Slot(1).DriverName, "Me");
    EXPECT_EQ(Slot(1).DriverKind, 0);
    EXPECT_EQ(Slot(1).NetworkId.Value, NETWORK_ID_UNASSIGNED);
    EXPECT_STREQ(Slot(2).DriverName, "Remote5");
    EXPECT_EQ(Slot(2).CarInfo, Car("India"));

    // More users than a room holds: sixteen at most.
    network.Users.clear();
    for (int i = 0; i < 20; ++i)
        network.Users.push_back({uint64_t(i + 1), "Echo", 0, "U" + std::to_string(i), i == 0});
    std::string text = Script({});
    text.replace(text.find("Eight"), 5, "Twenty");
    Define(text);
    EXPECT_EQ(Race->CarCount, 16);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(Slot(i).DriverName, "U" + std::to_string(i));

    // Without online play connected the grid is empty.
    Race->SetRaceNetwork(nullptr);
    Define(Script({"DrivenByPlayer = true, Car = \"Delta\""}));
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 0);
    Race->SetRaceNetwork(&network);
}

TEST_F(RaceDefinitionTest, TheCardsModifiersLastForItsRaceAndExitGivesThemBack)
{
    FakeNetwork network;
    network.Users = {{1, "Echo", 0, "Me", true}};
    Race->SetRaceNetwork(&network);
    auto* card = new SCardInfo{};
    card->Id = HashName("CARD");
    Data->Catalogue.Cards.Insert(card->Id, card);
    network.CardId = card->Id;
    Data->Session.Online = true;
    Data->Session.Event = true;

    struct SCase
    {
        int32_t Bits;
        bool RacingLine, BendIndicators, WideCamera, Gearbox;
    };
    const SCase cases[] = {{0, false, false, false, false}, {1, true, false, false, false},
                           {2, false, true, false, false},  {4, false, false, true, false},
                           {8, false, false, false, true},  {15, true, true, true, true}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Bits);
        card->Handicaps = c.Bits;
        Data->Profile.block.automaticGearbox = 1;
        Record.ForceRacingLine = 1;
        Race->HideBendIndicators = Race->NoWideCamera = 0;
        Define(Script({}));
        EXPECT_EQ(Record.ForceRacingLine, c.RacingLine ? -1 : 1);
        EXPECT_EQ(Race->HideBendIndicators != 0, c.BendIndicators);
        EXPECT_EQ(Race->NoWideCamera != 0, c.WideCamera);
        EXPECT_EQ(Data->Profile.block.automaticGearbox, c.Gearbox ? 0 : 1);
        Race->Exit();
        Race->Exit(); // twice, as the page and the shutdown do
        EXPECT_EQ(Record.ForceRacingLine, 1);
        EXPECT_EQ(Data->Profile.block.automaticGearbox, 1);
    }

    // An online race without an event has no card; an offline race none either.
    card->Handicaps = 15;
    Data->Session.Event = false;
    Define(Script({}));
    EXPECT_EQ(Record.ForceRacingLine, 1);
    Data->Session.Online = false;
    Data->Session.Event = true;
    Define(Script({}));
    EXPECT_EQ(Record.ForceRacingLine, 1);
    EXPECT_EQ(Data->Profile.block.automaticGearbox, 1);
}

TEST_F(RaceDefinitionTest, InitDefinesTheSessionsRaceOfflineAndOnline)
{
    CInputManager input;
    Race->SetInput(&input);
    Dir.Write("Scripts/Races/Race.def", Script({"DrivenByPlayer = true, Car = \"Delta\"", "Car = \"Echo\""}));
    std::snprintf(Record.FileName, sizeof Record.FileName, "Race.def");
    ASSERT_TRUE(Race->Init());
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_EQ(Race->CarCount, 2);
    EXPECT_STREQ(Race->RaceName, "Test Race");
    Race->Exit();

    FakeNetwork network;
    network.Users = {{7, "Hotel", 0, "Me", true}};
    Race->SetRaceNetwork(&network);
    Data->Session.Online = true;
    ASSERT_TRUE(Race->Init());
    EXPECT_EQ(Race->CarCount, 1);
    EXPECT_STREQ(Slot(0).DriverName, "Me");
    Race->Exit();
    Race->SetRaceNetwork(nullptr);
}

TEST_F(RaceDefinitionTest, WithoutARaceRecordTheScriptsRaceStartsACareerSession)
{
    auto* record = new SRaceInfo{};
    record->Id = HashName("DUEL");
    record->RaceType = RACE_ONEONONE;
    Data->Catalogue.Races.Insert(record->Id, record);
    Data->Session.CurrentRace = nullptr;
    Dir.Write("Scripts/Races/Duel.def", Script({"DrivenByPlayer = true, Car = \"Delta\""}));
    UnloadLevel(Race->Level);
    Race->LoadRaceDefinition("Duel.def");
    EXPECT_EQ(Data->Session.CurrentRace, record);
    EXPECT_EQ(Data->Session.RaceType, RACE_ONEONONE);
    EXPECT_FALSE(Data->Session.SingleRace);
    EXPECT_TRUE(Race->RaceDefined);
    Data->Catalogue.Races.Remove(record->Id);
    delete record;
}

// Every sample race, as the program reads it over the sample catalogue:
// a defined race whose grid names catalogue cars, drivers and levels.
TEST(SampleRaceDefinitions, EverySampleRaceGivesAValidGrid)
{
    zvtest::TempDir home;
    zvtest::ScopedChdir chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::MessageBoxCapture boxes;
    DeleteKernel();
    GetKernel()->SetPath("PATH_DATA", ".");
    GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    CGameData* data = nullptr;
    CGameControl* race = nullptr;
    ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(data, race));
    race->GameData = data;
    data->Catalogue.LoadCatalogue(0);
    ASSERT_GT(data->Catalogue.Races.GetCount(), 0u);
    SGarageEntry garage;
    garage.car = data->Catalogue.FindCar("Sparrow");
    ASSERT_NE(garage.car, nullptr);
    data->Session.SelectedCar = &garage;

    bool rain = false;
    for (uint32_t r = 0; r < data->Catalogue.Races.GetCount(); ++r)
    {
        SRaceInfo* record = data->Catalogue.Races.ValueAtAs<SRaceInfo>(r);
        SCOPED_TRACE(record->FileName);
        rain |= record->Weather == 1;
        data->Session.CurrentRace = record;
        data->Session.RaceType = record->RaceType;
        data->Session.SingleRace = record->ArcadeIndex >= 0;
        UnloadLevel(race->Level);
        race->LoadRaceDefinition(record->FileName);
        ASSERT_TRUE(race->RaceDefined);
        EXPECT_STRNE(race->RaceName, "Undefined");
        const int32_t expected = record->RaceType == RACE_TIMETRIAL ? 1 : record->Drivers;
        ASSERT_EQ(race->CarCount, expected);
        int32_t players = 0;
        for (int32_t i = 0; i < race->CarCount; ++i)
        {
            const SGridSlot& slot = race->Level.GridSlots[i];
            ASSERT_NE(slot.CarInfo, nullptr) << i << " " << slot.CarFileName;
            EXPECT_GE(slot.Livery, 0);
            EXPECT_LT(slot.Livery, std::max(slot.CarInfo->TextureCount, 1));
            if (slot.DriverKind == 0)
            {
                ++players;
                EXPECT_EQ(slot.CarInfo, garage.car);
                continue;
            }
            EXPECT_GE(slot.DriverKind, 2);
            EXPECT_LE(slot.DriverKind, 7);
            EXPECT_NE(slot.DriverName[0], '\0') << i;
            EXPECT_TRUE(slot.CarInfo->CpuSelectable);
        }
        EXPECT_EQ(players, 1);
        EXPECT_GE(race->Laps, 1);
    }
    EXPECT_TRUE(rain); // one sample race runs in the rain
    EXPECT_TRUE(boxes.Take().empty());
    GetKernel()->RemoveAllEntities();
    DeleteKernel();
}

} // namespace
