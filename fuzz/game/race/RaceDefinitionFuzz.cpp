// Race scripts: the input, past its first byte, is written as the race
// script "Scripts/Races/F.def" of the target's own folder and read by
// LoadRaceDefinition into a race registered under key 1024, over a game
// data whose catalogue holds the sample cars by hand and a few drivers.
// The first byte sets the session: its low nibble the race type (bit n of
// the type set; 10 a bare track name instead of a script; 11 and above a
// standard race without a car of the player's), bit 4 a single race, bit 5 online (a fake room of three
// users, one car unknown), bit 6 an event (online: a card with every modifier), bit 7 a streak's second race.
// The sample tracks are there by name, as small grids of 16 slots; music is played on the manual sound
// backend. Each run ends with the race's Exit, so the modifiers go back. The seeds are the sample race
// scripts, each with its own race type.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/data/Catalogue.h"
#include "game/data/GameData.h"
#include "game/level/TrackFile.h"
#include "game/race/GameControl.h"
#include "game/race/RaceNetwork.h"
#include "platform/audio/System.h"
#include "support/CatalogueCars.h"
#include "support/ValidFiles.h"
#include "tools/TrackFileWriter.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

const char* const TYPE_KEYWORDS[] = {"STANDARD", "HELICOPTER", "SLALOM",     "TIMETRIAL", "STREAK",
                                     "SURVIVAL", "ONEONONE",   "CHECKPOINT", "LICENSE",   "CREDITS"};
constexpr int32_t TYPE_COUNT = 10;

using zvtest::SCarSpec;

// The sample cars, one per class, and two more: a second in class 3 that
// computers never take and one without liveries.
const SCarSpec CARS[] = {{"Sparrow", 0, 50100, 4.8f, 2, true}, {"Kestrel", 1, 50101, 5.8f, 2, true},
                         {"Falcon", 2, 50102, 6.6f, 2, true},  {"Condor", 3, 50103, 7.4f, 2, true},
                         {"Raptor", 4, 50104, 8.4f, 2, true},  {"Heron", 3, 50105, 7.4f, 1, false},
                         {"Plain", 2, 50106, 6.6f, 0, true}};

class FakeRoom : public IRaceNetwork
{
public:
    bool IsNetworkRunning() const override { return true; }
    void UpdateNetwork() override {}
    void Send(const uint8_t*, size_t, ERacePacketPriority, ERacePacketReliability, uint8_t) override {}
    bool IsMeshHost() const override { return true; }
    void SetReadyEvent(uint32_t, bool) override {}
    void ForceReadyEventComplete(uint32_t) override {}
    bool IsReadyEventComplete(uint32_t) const override { return true; }
    uint32_t GetLocalUserWord(uint32_t) const override { return 0; }
    int32_t GetRoomUserCount() const override { return 3; }
    bool GetRoomUser(int32_t index, SRaceRoomUser& user) const override
    {
        static const char* const cars[] = {"Condor", "Heron", "Nowhere"};
        if (index < 0 || index >= 3)
            return false;
        user.NetworkId = uint64_t(3 - index);
        user.CarId = CarKey(cars[index]);
        user.Livery = index;
        user.Name = index == 0 ? "Me" : "Peer";
        user.Local = index == 0;
        return true;
    }
    uint32_t GetRoomCardId() const override { return HashName("CARD"); }
    void SendChatMessage(const char*) override {}
    void ShutdownNetwork() override {}
};

struct SWorld
{
    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    FakeRoom Room;
    SGarageEntry Garage;
    SEventInfo Event{};
    SEventProgress Progress;
};

SWorld* MakeWorld()
{
    if (chdir(zvfuzz::WorkFolder().c_str()) != 0)
        return nullptr;
    GetKernel()->SetPath("PATH_DATA", ".");
    GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
    GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    GetSoundManager()->Init();
    zvtools::STrackFileDesc track;
    track.Splines = {zvtest::GridSpline(0, 150, 16, 3.0f)};
    const std::vector<uint8_t> bytes = zvtools::WriteTrackFile(track);
    for (const char* name : {"Harbour01", "Harbour02", "Canyon01"})
        zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Tracks" / (std::string(name) + ".trk"), bytes.data(),
                          bytes.size());

    auto* world = new SWorld;
    world->Data = new CGameData;
    world->Race = new CGameControl;
    if (!GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, world->Data) ||
        !GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, world->Race))
        return nullptr;
    CGameData& data = *world->Data;
    SetDefaultProfileBlock(data.Profile.block, 0);
    data.Profile.block.musicSwitch = 1;
    CCatalogue& catalogue = data.Catalogue;
    for (const SCarSpec& spec : CARS)
        zvtest::AddCatalogueCar(catalogue, spec);
    for (int i = 0; i < 8; ++i)
    {
        auto* driver = new SDriverInfo{};
        std::snprintf(driver->Name, sizeof driver->Name, "Driver %d", i);
        driver->FavCarCount = i < 2 ? 1 : 0;
        driver->FavCars[0] = 50100 + i;
        catalogue.Drivers.Insert(uint32_t(i), driver);
    }
    catalogue.FavouriteDriverCount = 2;
    auto* card = new SCardInfo{};
    card->Id = HashName("CARD");
    card->Handicaps = 15;
    catalogue.Cards.Insert(card->Id, card);
    auto* record = new SRaceInfo{};
    record->Id = HashName("F");
    std::snprintf(record->FileName, sizeof record->FileName, "F.def");
    record->Laps = 3;
    catalogue.Races.Insert(record->Id, record);
    world->Garage.car = catalogue.FindCar("Condor");
    world->Event.OpponentIndex = 5;
    world->Progress.event = &world->Event;
    return world;
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (const auto& path : SampleFiles("Scripts/Races", {".def"}))
    {
        std::vector<uint8_t> bytes = ReadBytes(path);
        const std::string text(bytes.begin(), bytes.end());
        uint8_t type = 0;
        for (int32_t t = 0; t < TYPE_COUNT; ++t)
            if (text.find(std::string("RaceType = \"") + TYPE_KEYWORDS[t] + "\"") != std::string::npos)
                type = uint8_t(t);
        const uint8_t single = text.find("ArcadeIndex = -1") == std::string::npos ? 0x10 : 0;
        bytes.insert(bytes.begin(), uint8_t(type | single));
        seeds.Add("sample-" + path.stem().string(), bytes);
        bytes[0] = uint8_t(type | 0x60); // online, with a card
        seeds.Add("online-" + path.stem().string(), bytes);
        bytes[0] = uint8_t(type | 0x80); // a streak's later race
        seeds.Add("later-" + path.stem().string(), bytes);
    }
    seeds.Add("quick", std::string(1, char(TYPE_COUNT)) + "Tracks\\Canyon01.trk");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SWorld* world = MakeWorld();
    if (!world || size < 1)
        return 0;
    zvfuzz::Run run;
    const uint8_t flags = data[0];
    CGameData& game = *world->Data;
    CGameControl& race = *world->Race;
    SRaceSession& session = game.Session;
    const int32_t type = flags & 0x0F;
    constexpr int32_t QUICK_RACE = TYPE_COUNT;
    session.RaceType = type < TYPE_COUNT ? 1 << type : RACE_STANDARD;
    session.SingleRace = (flags & 0x10) != 0;
    session.Online = (flags & 0x20) != 0;
    session.Event = (flags & 0x40) != 0;
    session.SelectedCar = type > QUICK_RACE ? nullptr : &world->Garage;
    session.CurrentEvent = session.Event ? &world->Progress : nullptr;
    session.CurrentRace = game.Catalogue.Races.FindAs<SRaceInfo>(HashName("F"));
    race.StreakRaceIndex = (flags & 0x80) ? 1 : 0;
    race.SetRaceNetwork(session.Online ? &world->Room : nullptr);
    game.RaceSeed = uint32_t(size);

    if (type == QUICK_RACE)
    {
        // The rest names a track file.
        const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (name.find('\0') == std::string::npos)
            race.LoadRaceDefinition(name.c_str());
    }
    else
    {
        zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Scripts" / "Races" / "F.def", data + 1, size - 1);
        race.LoadRaceDefinition("F.def");
    }
    // The race's Exit unloads the level and the music and gives the
    // modifiers back.
    race.Exit();
    return 0;
}
