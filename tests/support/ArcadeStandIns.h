#pragma once
// A hand-made catalogue for the arcade page (cities, their races, owned
// cars) and online play as the menus see it, for its tests and fuzz target.
#include "engine/kernel/HashName.h"
#include "game/data/GameData.h"
#include "game/menu/MenuNetwork.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace zvtest
{

// A room with its lobby value, a local user, its lock and the session's
// error; everything settable.
class FakeMenuNetwork : public IMenuNetwork
{
public:
    bool IsRunning() override { return Running; }
    void UpdateNetwork() override {}
    void ShutdownNetwork() override
    {
        ++Shutdowns;
        Running = false;
    }
    bool IsInRoom() override { return InRoom; }
    bool IsJoining() override { return Joining; }
    int32_t GetRoomUserCount() override { return Users; }
    void SetGameLocked(bool locked) override { Locked = locked; }
    const char* GetLobbyData(const char* key) override
    {
        return std::strcmp(key, "EqualTo2") == 0 ? Lobby : nullptr;
    }
    bool HasLocalUser() override { return LocalUser; }
    uint32_t GetLocalUserWord(uint32_t index) override { return index < 9 ? Words[index] : 0; }
    void SetLocalUserWord(uint32_t index, uint32_t value) override
    {
        if (index < 9)
            Words[index] = value;
    }
    bool IsMeshHost() override { return Host; }
    void SetReadyEvent(uint32_t id, bool ready) override { Ready[id] = ready; }
    void ForceReadyEventComplete(uint32_t id) override { Complete[id] = true; }
    bool IsReadyEventComplete(uint32_t id) override { return Complete[id]; }
    void WaitForRemoteUsers(uint32_t) override {}
    bool IsGameLocked() override { return Locked; }
    int32_t GetErrorCode() override { return Error; }
    void ClearErrorCode() override { Error = 0; }

    bool Running = true, InRoom = true, Joining = false, LocalUser = true, Host = false, Locked = false;
    int32_t Users = 1, Error = 0, Shutdowns = 0;
    const char* Lobby = nullptr; // the value of "EqualTo2"
    uint32_t Words[9] = {};
    std::map<uint32_t, bool> Ready, Complete;
};

// A city (index, name) made by its first track.
inline void AddArcadeCity(CGameData& data, int32_t index, const char* name)
{
    auto* track = new STrackInfo{};
    std::snprintf(track->CityName, sizeof track->CityName, "%s", name);
    std::snprintf(track->CityIconName, sizeof track->CityIconName, "Cities/%s.png", name);
    track->CityIndex = index;
    data.Catalogue.Tracks.Insert(HashName(name), track);
    auto* city = new SCityInfo{};
    city->FirstTrack = track;
    data.Catalogue.Cities.Insert(uint32_t(index) + 1u, city);
}

// A race at the position of the city's arcade and time-trial lists (3 laps
// of 2.5 km, 4 sections), with its progress record, unlocked or not.
inline SRaceInfo* AddArcadeRace(CGameData& data, int32_t cityIndex, int32_t position, const char* name,
                                bool unlocked = true, bool multiplayer = false)
{
    auto* race = new SRaceInfo{};
    race->Id = HashName(name);
    std::snprintf(race->RaceName, sizeof race->RaceName, "%s", name);
    std::snprintf(race->MiniatureName, sizeof race->MiniatureName, "Maps/%s.dds", name);
    std::snprintf(race->MiniatureOverlay, sizeof race->MiniatureOverlay, "Maps/%s_overlay.dds", name);
    SCityInfo* city = data.Catalogue.Cities.FindAs<SCityInfo>(uint32_t(cityIndex) + 1u);
    race->Track = city->FirstTrack;
    race->ArcadeIndex = position;
    race->LapLengthKm = 2.5f;
    race->Laps = 3;
    race->Sections = 4;
    race->DayTime = 1;
    race->Weather = 2;
    race->MultiplayerEnabled = multiplayer;
    data.Catalogue.Races.Insert(race->Id, race);
    city->ArcadeRaces.Insert(uint32_t(position), race);
    city->TimeTrialRaces.Insert(uint32_t(position), race);
    auto* progress = new SRaceProgress{};
    progress->raceId = race->Id;
    progress->unlocked = unlocked;
    data.Profile.raceProgress.Insert(race->Id, progress);
    return race;
}

// A car of the class (0 to 4) named after its file, of the brand "Brand",
// performances 1 to 5; owned when asked.
inline SCarInfo* AddArcadeCar(CGameData& data, const char* name, int32_t index, int32_t carClass,
                              bool owned = true)
{
    auto* car = new SCarInfo{};
    std::snprintf(car->FileName, sizeof car->FileName, "%s.def", name);
    std::snprintf(car->CarName, sizeof car->CarName, "%s", name);
    std::snprintf(car->BrandName, sizeof car->BrandName, "Brand");
    std::snprintf(car->MiniatureName, sizeof car->MiniatureName, "%s", name);
    car->Class = carClass;
    car->Index = index;
    for (int k = 0; k < 5; ++k)
        car->Performance[k] = k + 1;
    car->TextureCount = 1;
    data.Catalogue.Cars.Insert(CarKey(car->FileName), car);
    data.Catalogue.CarsByClass[carClass].Insert(uint32_t(index), car);
    if (owned)
        data.ProfileManager.AddCarToGarage(index, false, false);
    return car;
}

} // namespace zvtest
