#pragma once
#include <cstdint>

#include "engine/kernel/Entity.h"
#include <memory>

#include "game/data/CareerAwards.h"
#include "game/data/Catalogue.h"
#include "game/data/Leaderboards.h"
#include "game/data/OnlineData.h"
#include "game/data/Profile.h"
#include "game/data/ProfileManager.h"
#include "game/data/ProfileStorage.h"
#include "game/data/RaceSession.h"
#include "game/data/SteamAchievements.h"

struct SDriverInfo;

// Which input actions are bound.
enum EInputContext : int32_t
{
    INPUT_CONTEXT_NONE = -1,
    INPUT_CONTEXT_MENU = 0,
    INPUT_CONTEXT_DRIVING = 1,
};

// Everything the game knows outside a running race: settings, the content
// catalogue, the player profile, the race session, "online.dat" and the
// store's statistics. One instance, registered under ENTITY_KEY_GAMEDATA;
// everyone finds it by looking that key up in the kernel's entity map.
class CGameData : public VMRKERNEL::CEntity
{
public:
    CGameData();
    ~CGameData() override;
    CGameData(const CGameData&) = delete;
    CGameData& operator=(const CGameData&) = delete;

    // Entity slots.
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    // Runs the store's callbacks unless they are held; never finishes.
    bool Update() override;
    // True once the callbacks are no longer held.
    bool PostUpdate() override;
    // The kernel's loop has started: callbacks run from now on.
    bool Start() override;
    const char* GetClassName() override;

    // Settings, texts and catalogue (again after a change of language).
    void LoadGameData();
    // The settings step of LoadGameData (Settings.h).
    void LoadSettings();

    // Profile (ProfileStorage.h, ProfileManager.h).
    void ReadProfileHeader();
    // After the catalogue: the whole profile, saved back at once.
    void LoadProfile();
    bool SaveProfile();
    // "online.dat" into OnlineData; read only.
    void ReadOnlineData();

    // Achievements, leaderboards and awards (SteamAchievements.h,
    // Leaderboards.h, CareerAwards.h).
    void UnlockAchievement(int32_t number);
    void UploadRaceTime(int32_t carClass, uint32_t raceId, float timeSeconds, int32_t carIndex);
    void UploadGlobalScore(int32_t score, int32_t carIndex);
    void DownloadLeaderboard(uint32_t raceId, int32_t carClass, bool globalTop);
    int32_t GetGlobalScore() const;
    bool AwardEventObjective(int32_t objective);
    void AwardCardPrize();
    int32_t GetCompletionPercent() const;

    // Input contexts (InputBindings.cpp).
    void BindMenuActions();
    void BindDrivingActions();
    // The gamepad set of a new block; the next bind call binds afresh.
    void SetDefaultBindings(SProfileBlock& block);

    // Race session (RaceSession.cpp).
    void StartRaceSession(int32_t raceType);
    void StartCareerSession(SEventProgress* event, int32_t raceType);
    // False, and nothing changed, when no car is selected.
    bool StartEventSession(SEventProgress* event, int32_t raceType);
    SRaceInfo* SetCurrentRace(const char* name);
    void AddSessionMoney(int32_t amount);
    void ClearDriversTaken();
    // A free computer driver for the car, marked taken; null when every
    // driver is taken.
    SDriverInfo* PickOpponentDriver(int32_t carIndex, int32_t livery);
    SDriverInfo* GetTakenDriver(int32_t n) const;

    // Members, in the order the rest of the game knows them.
    CCatalogue Catalogue;  // tracks, cities, cars, races, events, groups, drivers, cards, achievements
    bool RaceLeft = false; // the player left the race from a page
    int32_t LanguageIndex = 0;
    bool ResetProfile = false; // "-resetprofile" was given
    int32_t InputContext = INPUT_CONTEXT_NONE;
    // The leaderboard requests and their call-result holders (Leaderboards.h).
    CLeaderboards Leaderboards{Session.LeaderboardRank, Session.PreviousRank};
    SProfile Profile;
    // The block as the options page found it; its maps stay empty.
    SProfile ProfileSnapshot;
    SRaceSession Session;
    float DefaultSettingsVersion = 0.5f;              // the default "config.ini"'s Version / 1000
    uint8_t OnlineData[ONLINE_DATA_SIZE] = {};        // "online.dat", unscrambled
    std::unique_ptr<CSteamAchievements> Achievements; // the store's side of the achievements
    uint32_t RaceSeed = 0;                            // the millisecond clock at the last session start
    bool HoldCallbacks = false;                       // set while the start-up loads

    // The profile's operations and its save file, over the members above.
    CProfileManager ProfileManager{Profile, Catalogue, LanguageIndex};
    CProfileStorage ProfileStorage{ProfileManager};
    // Career and card payouts, completion figures.
    CCareerAwards Awards;

private:
    void StartSession(int32_t raceType, bool single, bool online, bool event);
    // One more race session for the selected car, when there is one.
    void CountSelectedCarRace();
    void TakeEventSnapshot(const SEventProgress& event);
    // Before a reload frees the records the session points at: keeps their
    // ids and clears the pointers. The catalogue's records are found again
    // after the catalogue is read; after the profile is, both kinds are.
    void RememberSessionIds();
    void RelinkCatalogueRecords();
    void RelinkProfileRecords();
    // Stops the input devices, when they are open, and opens them.
    static void RestartInput();

    // What the session pointed at before a reload.
    struct SSessionIds
    {
        bool HasRace = false;
        uint32_t RaceId = 0;
        bool HasCar = false;
        uint32_t CarFileId = 0;
        bool HasEvent = false;
        uint32_t EventId = 0;
        int32_t UnlockedCount = 0; // ids below are pending while above 0
        uint32_t UnlockedIds[SESSION_UNLOCKED_EVENTS_MAX] = {};
    };
    SSessionIds SessionIds;
};
