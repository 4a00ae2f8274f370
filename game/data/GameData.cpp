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

CGameData::CGameData() : CEntity(CLASS_NAME)
{
    RaceSeed = plat::os::QueryMilliseconds();
    Catalogue.SetProgress(&ProfileManager);
    ProfileManager.Hooks.setDefaultBindings = [this](SProfileBlock& block)
    {
        // A gamepad connected since the start is known to the defaults.
        RestartInput();
        SetDefaultBindings(block);
    };
}

CGameData::~CGameData()
{
    // The call-result holders unregister what they still hold, the
    // catalogue deletes its records.
    BoardFindResult.Cancel();
    ScoreUploadResult.Cancel();
    EntriesDownloadResult.Cancel();
}

bool CGameData::Update()
{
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
    CInputManager* input = GetInputManager();
    if (!input->GetInputSystem())
        return;
    input->Shutdown(true);
    input->Init(reinterpret_cast<size_t>(GetKernel()->GetWindowHandle()));
}
