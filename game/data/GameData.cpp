#include "game/data/GameData.h"

#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/data/Settings.h"
#include "game/data/StringTable.h"
#include "platform/os/Clock.h"
#include "platform/os/UserFolder.h"
#include "platform/store/Store.h"

namespace
{
constexpr const char* CLASS_NAME = "CGameData";
}

CGameData::CGameData()
    : CEntity(CLASS_NAME),
      Awards(ProfileManager,
             SAwardSession{Session.EventSnapshot, Session.CurrentEvent, Session.UnlockedEvents,
                           Session.UnlockedEventCount, Session.CarWon, Session.LiveryWon, Session.LiveryCar,
                           Session.GroupUnlocked, Session.TrackWonCity, Session.TrackWonArcade,
                           Session.SecondarySetMarker, Session.CareerEndState, Session.CardWon},
             SAwardHooks{[this](int32_t amount) { AddSessionMoney(amount); },
                         [this](int32_t number) { UnlockAchievement(number); }})
{
    RaceSeed = plat::os::QueryMilliseconds();
    Achievements = std::make_unique<CSteamAchievements>(Profile.achievements, Catalogue.Achievements,
                                                        Session.RaceType, Session.Experience);
    Catalogue.SetProgress(&ProfileManager);
    ProfileManager.Hooks.unlockAchievement = [this](int32_t number) { UnlockAchievement(number); };
    ProfileManager.Hooks.countCompleteLiveries = [this]
    {
        int32_t cars = 0;
        int32_t complete = 0;
        Awards.CountCompleteLiveries(cars, complete);
        return complete;
    };
    ProfileManager.Hooks.setDefaultBindings = [this](SProfileBlock& block)
    {
        // The joystick connected now is known to the defaults.
        RestartInput();
        SetDefaultBindings(block);
    };
}

// The achievements' callbacks and the leaderboards' outstanding requests
// unregister themselves as their holders go; the catalogue deletes its
// records last.
CGameData::~CGameData() = default;

bool CGameData::Update()
{
    // Requests made on other threads go out first, so their results can
    // arrive in the callbacks that follow.
    Leaderboards.Update();
    if (!HoldCallbacks)
        plat::store::RunCallbacks();
    return false;
}

bool CGameData::PostUpdate()
{
    return !HoldCallbacks;
}

bool CGameData::Start()
{
    HoldCallbacks = false;
    return true;
}

const char* CGameData::GetClassName()
{
    SetTypeIdFromName(CLASS_NAME);
    return CLASS_NAME;
}

void CGameData::LoadGameData()
{
    // Everything built before goes first: the session keeps only ids, and
    // the profile's records, which point into the catalogue, go with it
    // until the profile is read again.
    RememberSessionIds();
    FreeProfileRecords(Profile);
    ProfileManager.ClearCarViews();
    FreeStringTable();
    Catalogue.FreeCatalogue();

    LoadSettings();
    LoadStringTable(LanguageIndex);
    Catalogue.LoadCatalogue(LanguageIndex);
    RelinkCatalogueRecords();
}

void CGameData::LoadSettings()
{
    const SSettings settings =
        ::LoadSettings(GetKernel()->GetPath("PATH_DATA"), plat::os::GetUserFolder(), *GetInputManager());
    LanguageIndex = settings.LanguageIndex;
    DefaultSettingsVersion = settings.DefaultSettingsVersion;
}

void CGameData::ReadProfileHeader()
{
    ProfileStorage.ReadProfileHeader();
}

void CGameData::LoadProfile()
{
    // Records the session points at are replaced by the ones read now.
    RememberSessionIds();
    ProfileStorage.LoadProfile(ResetProfile);
    RelinkProfileRecords();
}

bool CGameData::SaveProfile()
{
    return ProfileStorage.SaveProfile();
}

void CGameData::ReadOnlineData()
{
    ::ReadOnlineData(OnlineData);
}

void CGameData::RestartInput()
{
    // At start-up a new profile is made before the program opens the
    // devices: they are opened here then, so that a wheel already connected
    // keeps the gamepad defaults out of the second set.
    CInputManager* input = GetInputManager();
    input->Shutdown(true);
    input->Init(reinterpret_cast<size_t>(GetKernel()->GetWindowHandle()));
}

void CGameData::UnlockAchievement(int32_t number)
{
    Achievements->UnlockAchievement(number);
}

void CGameData::UploadRaceTime(int32_t carClass, uint32_t raceId, float timeSeconds, int32_t carIndex)
{
    Leaderboards.UploadRaceTime(carClass, raceId, timeSeconds, carIndex);
}

void CGameData::UploadGlobalScore(int32_t score, int32_t carIndex)
{
    Leaderboards.UploadGlobalScore(score, carIndex);
}

void CGameData::DownloadLeaderboard(uint32_t raceId, int32_t carClass, bool globalTop)
{
    Leaderboards.DownloadLeaderboard(raceId, carClass, globalTop);
}

int32_t CGameData::GetGlobalScore() const
{
    return Awards.GetGlobalScore();
}

bool CGameData::AwardEventObjective(int32_t objective)
{
    return Awards.AwardEventObjective(objective);
}

void CGameData::AwardCardPrize()
{
    Awards.AwardCardPrize();
}

int32_t CGameData::GetCompletionPercent() const
{
    return Awards.GetCompletionPercent();
}
