#include "game/menu/MenuTexts.h"
#include "game/menu/MenuExit.h"

#include <cstdint>

#include "engine/kernel/FatalError.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/RaceType.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuSound.h"
#include "game/menu/RaceMenuLink.h"
#include "game/race/GameControl.h"

void ResetStreakProgress(CGameControl& race, CGameData* data)
{
    race.StreakRaceIndex = 0;
    for (SStreakResult& result : race.StreakResults)
        result = SStreakResult{};
    if (data)
        data->ClearDriversTaken();
}

namespace
{

constexpr int32_t MUSIC_SLOT_MENU = 0;

template <class T> void DeletePage(T*& page)
{
    delete page; // the page's destructor waits for its picture workers
    page = nullptr;
}

// Without the next entity the program would show nothing and never end.
[[noreturn]] void HandOverFailed()
{
    FatalError("ERROR", "The game could not go on to its next screen.");
}

// The race entity under its key, made when there is none (an earlier
// race's is reused). The race's menu calls come back here.
CGameControl* FindOrCreateRace()
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    auto* race = dynamic_cast<CGameControl*>(kernel->FindEntity(ENTITY_KEY_GAMECONTROL));
    if (!race)
    {
        race = new CGameControl;
        if (!kernel->RegisterEntity(ENTITY_KEY_GAMECONTROL, race))
        {
            delete race; // the key holds something that is no race
            HandOverFailed();
        }
    }
    race->SetRaceMenus(GetRaceMenuLink());
    return race;
}

void StartRace(CGameControl& race)
{
    race.Init();
    race.Start();
}

} // namespace

void CMenuControl::FreeMenuResources()
{
    // Pages first: deleting one waits for its picture workers, which must
    // be done before anything they write or draw from goes.
    if (messageBox && messageBox->loaded)
        messageBox->Unload(); // the box's own pictures
    // The stack and slots name the pages: cleared so nothing points at a
    // deleted page.
    for (SMenuPage*& page : pageStack)
        page = nullptr;
    for (SMenuPage*& page : displaySlots)
        page = nullptr;
    stackDepth = 0;
    DeletePage(mainMenu);
    DeletePage(arcadeMenu);
    DeletePage(garageMenu);
    DeletePage(arcadeOnlineMenu);
    DeletePage(careerGroupMenu);
    DeletePage(careerEventMenu);
    moneyCountUpTimer = nullptr; // the event page's
    DeletePage(careerEventOverviewMenu);
    DeletePage(onlineMainMenu);
    DeletePage(onlineCardList);
    DeletePage(onlineChallengeLobby);
    DeletePage(onlineChallengesList);
    DeletePage(onlineArcadeList);
    DeletePage(achievementsMenu);
    DeletePage(leaderboardsMenu);
    DeletePage(endRaceMenu);
    DeletePage(pauseMenu);
    DeletePage(replayMenu);
    DeletePage(messageBox);
    DeletePage(optionsMenu);

    CloseAllMovies();
    ReleaseMenuSprites(sprites, SPRITES_COMMON);
    ReleaseMenuSprites(sprites, SPRITES_FRONT_END);
    ReleaseMenuSprites(sprites, SPRITES_IN_RACE);
    ReleaseMenuSprites(sprites, SPRITES_LIST_ROWS);
    ReleaseGroupIcons(sprites);
    if (splatSprite)
        splatSprite->Delete();
    splatSprite = nullptr;
    FreeMenuTextures(sprites);

    // The race's loader starts from an empty sound manager, so the next
    // menu's bank is bank 0 again.
    if (!inRace)
        GetSoundManager()->UnloadAll();
    g_MenuSoundBank = -1;
    ReleaseMultiplayerSprites();
}

bool CMenuControl::Exit()
{
    // The race's loader may still be making or awaiting this menu (a
    // shutdown while the race loads), and a worker still loading writes the
    // members freed below.
    if (inRace)
        GetRaceMenuLink()->ReleaseMenu(this);
    JoinLoader();
    if (!initialised)
        return true;
    FreeMenuResources();

    CGameData* data = FindMenuGameData();
    if (!inRace)
    {
        if (raceRequested)
        {
            GetSoundManager()->StopMusic(MUSIC_SLOT_MENU);
            CGameControl* race = FindOrCreateRace();
            const SEventProgress* event = data ? data->Session.CurrentEvent : nullptr;
            if (event && event->event && event->event->EventType == RACE_STREAK)
                ResetStreakProgress(*race, data);
            StartRace(*race);
        }
    }
    else if (raceRequested)
        LeaveRace(data);

    initialised = false;
    return true;
}

void CMenuControl::LeaveRace(CGameData* data)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    if (nextRace)
    {
        GetSoundManager()->StopMusic(MUSIC_SLOT_MENU);
        CGameControl* race = FindOrCreateRace();
        const SEventProgress* progress = data ? data->Session.CurrentEvent : nullptr;
        const SEventInfo* event = progress ? progress->event : nullptr;
        // The end page advanced the index; past the event's races (or on a
        // race the catalogue lacks) there is no next race: the front end.
        SRaceInfo* next = nullptr;
        if (event && race->StreakRaceIndex >= 0 && race->StreakRaceIndex < event->RaceCount &&
            race->StreakRaceIndex < EVENT_RACE_MAX)
            next = event->Races[race->StreakRaceIndex];
        if (next)
        {
            data->Session.CurrentRace = next;
            StartRace(*race);
            return;
        }
    }

    const auto* race = dynamic_cast<CGameControl*>(kernel->FindEntity(ENTITY_KEY_GAMECONTROL));
    const bool lost = race && race->PlayerLost != 0;
    auto* menu = new CMenuControl(false, true, lost);
    if (!kernel->RegisterEntity(ENTITY_KEY_MENU, menu))
    {
        delete menu;
        HandOverFailed();
    }
    menu->Init();
    menu->Start();
}
