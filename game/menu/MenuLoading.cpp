/*
 * Loads the menu on a worker thread and decides which pages are open when it appears. Start is
 * entered twice: the first call launches the worker, and the worker's own call goes on to
 * LoadMenu. That fills in textures, sprites, sounds and pages, with a different set during a race,
 * and then clears the loading flag to hand everything over. In the front end, RestackPages first
 * rebuilds the page stack from the session the last race left behind.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Hge.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/RaceType.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/CareerEventOverview.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MainMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuPageFactory.h"
#include "game/menu/MenuSound.h"
#include "game/race/RaceNetwork.h"

namespace
{

constexpr int32_t MENU_SOUND_COUNT = 26; // ids 0x12340000 to 0x12340019
constexpr float MENU_SOUND_MIN_DISTANCE = 1.0f;
constexpr float MENU_SOUND_MAX_DISTANCE = 10.0f;
constexpr int32_t MUSIC_SLOT_MENU = 0;
constexpr int32_t CAREER_END_NONE = -1;
constexpr int32_t CAREER_END_BONUS_BOX = 3;
constexpr uint32_t USER_WORD_READY = 4;
constexpr uint32_t USER_WORD_COUNTDOWN = 5;
constexpr float ROOM_COUNTDOWN_SECONDS = 60.0f;
constexpr int32_t ARCADE_ONLINE_PAGE_FLAGS = 16;
constexpr int32_t OVERVIEW_AFTER_LOSS_FLAGS = 8;
// The splat sheet of the race's carnage display: 10 frames of 64 by 64.
constexpr float SPLAT_X = 64.0f, SPLAT_Y = 346.0f, SPLAT_SIDE = 64.0f;
constexpr int32_t SPLAT_FRAMES = 10;

// Each thread has its own copy, so it reads true on a loader thread alone; Start uses it to
// recognise the worker's call.
thread_local bool t_OnMenuLoader = false;

int MenuLoaderThread(CMenuControl* menu)
{
    t_OnMenuLoader = true;
    menu->Start();
    return 0;
}

void SetWorldFrameWord(uint32_t word)
{
    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
        root->RenderStage = word;
}

// The menu bank's sub-sounds under their ids; the sound ids combine with
// the bank index, so the bank must be the first after an emptying.
void LoadMenuSoundBank()
{
    CSoundManagerPC* sounds = GetSoundManager();
    g_MenuSoundBank = sounds->LoadBank("menusound.fsb");
    // On failure the negative index stays in g_MenuSoundBank and no sound is defined.
    if (g_MenuSoundBank < 0)
        return;
    for (int32_t n = 0; n < MENU_SOUND_COUNT; ++n)
        sounds->DefineSound(uint32_t(n), false, false, g_MenuSoundBank, MENU_SOUND_MIN_DISTANCE,
                            MENU_SOUND_MAX_DISTANCE);
}

HTEXTURE LoadLoadingPicture()
{
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    if (!hge)
        return 0;
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[512];
    HTEXTURE tex = 0;
    // snprintf returns the length it wanted, so a path that would be cut off at 512 bytes is
    // skipped and the result stays 0.
    if (graphics &&
        std::snprintf(path, sizeof path, "%s\\Interface\\Loading\\ZVN.jpg", graphics) < int(sizeof path))
        tex = hge->Texture_Load(path);
    hge->Release();
    return tex;
}

// Icons of the profile's career groups in map order, at most 32; a record
// whose group the catalogue lacks keeps empty slots.
void LoadProfileGroupIcons(SMenuSprites& sprites, const CGameData* data)
{
    if (!data)
        return;
    const CSortedMap& groups = data->Profile.groupProgress;
    const char* big[MENU_GROUP_ICONS] = {};
    const char* small[MENU_GROUP_ICONS] = {};
    int32_t count = 0;
    // count advances even for a record without a group, which keeps icon slots in step with map
    // positions.
    for (uint32_t i = 0; i < groups.GetCount() && count < MENU_GROUP_ICONS; ++i, ++count)
    {
        const SGroupProgress* record = groups.ValueAtAs<SGroupProgress>(i);
        const SGroupInfo* group = record ? record->group : nullptr;
        big[count] = group ? group->GroupIconBig : nullptr;
        small[count] = group ? group->GroupIconSmall : nullptr;
    }
    LoadGroupIcons(sprites, big, small, count);
    for (int32_t i = 0; i < count; ++i)
    {
        // Only the big icon's name is tested, so a slot without one loses its small sprite as
        // well. Clearing the pointers after Delete keeps later code from using freed sprites.
        if (big[i])
            continue;
        for (HGE_Animation** sprite : {&sprites.groupIconSprites[i], &sprites.groupIconSmallSprites[i]})
        {
            if (*sprite)
                (*sprite)->Delete();
            *sprite = nullptr;
        }
    }
}

// Returns null when there is no factory or it makes no page, so page pointers filled from here may
// be null.
SMenuPage* FactoryPage(EMenuPage page, CMenuControl* control)
{
    IMenuPageFactory* factory = GetMenuPageFactory();
    SMenuPage* made = factory ? factory->CreatePage(page, control) : nullptr;
    if (made)
        made->owner = control;
    return made;
}

// Unlike FactoryPage this never returns null, since new throws on failure. The owner is set only
// after InitBase has run.
template <class T> T* OwnPage(CMenuControl* control)
{
    T* page = new T;
    page->InitBase();
    page->owner = control;
    return page;
}

} // namespace

// Returns true on every path, so the result says nothing about whether loading has finished; the
// loading flag does.
bool CMenuControl::Start()
{
    if (loadingStarted)
    {
        // Only the worker loads; another call finds it on its way.
        if (t_OnMenuLoader)
            LoadMenu();
        return true;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // worker is joined first.
    JoinLoader();
    loadingAlpha = 0.0f;
    if (!inRace)
        loadingPicture = LoadLoadingPicture();
    SetWorldFrameWord(VELMOR::RENDER_STAGE_LOADING);
    // Set before the thread: its own call tells the two calls apart by it.
    loadingStarted = true;
    // Raised before the thread exists: done afterwards, it could overwrite the false a quick
    // worker had already stored, and the loader would seem to run forever.
    loaderRunning.store(true, std::memory_order_release);
    loaderThread = std::thread(MenuLoaderThread, this);
    return true;
}

// Can be called repeatedly, because a joined thread is no longer joinable. The id check keeps the
// worker from waiting for itself.
void CMenuControl::JoinLoader()
{
    if (loaderThread.joinable() && loaderThread.get_id() != std::this_thread::get_id())
        loaderThread.join();
}

// Runs on the worker. Textures come first because the sprites are cut from them, and pages are
// made before anything is stacked.
void CMenuControl::LoadMenu()
{
    LoadMenuTextures(sprites);
    LoadMultiplayerSprites();
    MakeMenuSprites(sprites, SPRITES_COMMON);
    LoadMenuSoundBank();

    if (inRace)
    {
        MakeMenuSprites(sprites, SPRITES_IN_RACE);
        splatSprite = new HGE_Animation(sprites.multiAtlas0, SPLAT_FRAMES, 0.0f, SPLAT_X, SPLAT_Y, SPLAT_SIDE,
                                        SPLAT_SIDE);
        // The hot spot at 32, 32 centres each splat on the point where it is drawn.
        splatSprite->HotX = splatSprite->HotY = SPLAT_SIDE / 2.0f;
        endRaceMenu = FactoryPage(EMenuPage::EndRace, this);
        pauseMenu = FactoryPage(EMenuPage::Pause, this);
        replayMenu = FactoryPage(EMenuPage::Replay, this);
        messageBox = OwnPage<SMessageBox>(this);
        optionsMenu = FactoryPage(EMenuPage::Options, this);
        displaySlots[MENU_BOX_SLOT] = messageBox;
        stackDepth = 0;
        activeSlot = 1;
    }
    else
    {
        MakeMenuSprites(sprites, SPRITES_FRONT_END);
        MakeMenuSprites(sprites, SPRITES_LIST_ROWS);
        LoadProfileGroupIcons(sprites, FindMenuGameData());

        mainMenu = OwnPage<SMainMenu>(this);
        arcadeMenu = OwnPage<SArcadeMenu>(this);
        garageMenu = OwnPage<SGarageMenu>(this);
        arcadeOnlineMenu = FactoryPage(EMenuPage::ArcadeOnline, this);
        careerGroupMenu = OwnPage<SCareerGroupMenu>(this);
        SCareerEventMenu* eventMenu = OwnPage<SCareerEventMenu>(this);
        careerEventMenu = eventMenu;
        // Points into the event page itself, so it is valid only as long as that page lives.
        moneyCountUpTimer = &eventMenu->moneyFlash;
        careerEventOverviewMenu = OwnPage<SCareerEventOverviewMenu>(this);
        optionsMenu = FactoryPage(EMenuPage::Options, this);
        leaderboardsMenu = FactoryPage(EMenuPage::Leaderboards, this);
        achievementsMenu = FactoryPage(EMenuPage::Achievements, this);
        onlineMainMenu = FactoryPage(EMenuPage::OnlineMain, this);
        onlineCardList = FactoryPage(EMenuPage::OnlineCardList, this);
        onlineChallengeLobby = FactoryPage(EMenuPage::OnlineChallengeLobby, this);
        onlineChallengesList = FactoryPage(EMenuPage::OnlineChallengesList, this);
        onlineArcadeList = FactoryPage(EMenuPage::OnlineArcadeList, this);
        messageBox = OwnPage<SMessageBox>(this);
        displaySlots[MENU_BOX_SLOT] = messageBox;
        // The depth is cleared before RestackPages, whose pushes build on it.
        stackDepth = 0;
        RestackPages();
        // Every push went into page slot 0: the top page is the active one.
        activeSlot = 0;
        CSoundManagerPC* sounds = GetSoundManager();
        sounds->LoadMusic("menu_track.ogg", MUSIC_SLOT_MENU);
        sounds->PlayMusic(MUSIC_SLOT_MENU);
        SetWorldFrameWord(VELMOR::RENDER_STAGE_NORMAL);
    }
    // Last: the main thread touches nothing loaded here before it sees this.
    loading.store(false, std::memory_order_release);
    // Cleared after loading, so a thread that sees the worker finish through an acquire read also
    // sees loading as false.
    loaderRunning.store(false, std::memory_order_release);
}

// Every path ends with exactly one push whose last argument is 1, for the page left on top; the
// pages beneath it are pushed with 0. Keep that pattern when adding a path. Without game data
// there is no session to read, so the main menu opens alone.
void CMenuControl::RestackPages()
{
    CGameData* data = FindMenuGameData();
    if (!returningFromRace || !data)
    {
        PushPage(this, mainMenu, 1);
        return;
    }
    SRaceSession& session = data->Session;

    if (session.Online)
    {
        PushPage(this, mainMenu, 0);
        IMenuNetwork* network = GetMenuNetwork();
        const bool roomLive =
            network && network->IsRunning() && network->IsInRoom() && network->HasLocalUser();
        // A challenge leaves its room; a quick room whose session was lost
        // during the race has nothing to go back to: the hub, as a challenge.
        if (session.Event || !roomLive)
        {
            if (network)
                network->ShutdownNetwork();
            PushPage(this, onlineMainMenu, 1);
            return;
        }
        // User words are plain 32-bit integers, so the float's bits are copied, not its value:
        // 60.0f is stored as 0x42700000. StepRoomCountdown turns its word back into a float the
        // same way.
        uint32_t countdown = 0;
        std::memcpy(&countdown, &ROOM_COUNTDOWN_SECONDS, sizeof countdown);
        network->SetLocalUserWord(USER_WORD_COUNTDOWN, countdown);
        // The ready event is lowered on both sides of the wait, so it is down when the room's
        // pages open even if it was raised meanwhile. StepRoomCountdown raises it when time runs
        // out.
        network->SetReadyEvent(READY_EVENT_ROOM, false);
        network->WaitForRemoteUsers(READY_EVENT_ROOM);
        network->SetReadyEvent(READY_EVENT_ROOM, false);
        network->SetLocalUserWord(USER_WORD_READY, 0);
        PushPage(this, onlineArcadeList, 0);
        if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
            if (VELMOR::CRender* render = root->GetRootRenderer())
                render->AllowDeviceReset(true);
        if (arcadeMenu)
        {
            // Mode and flags are set ahead of the push, so they are in place should the page read
            // them on entry.
            arcadeMenu->pageMode = ARCADE_MODE_ONLINE;
            arcadeMenu->pageFlags = ARCADE_ONLINE_PAGE_FLAGS;
        }
        PushPage(this, arcadeMenu, 0);
        PushPage(this, arcadeOnlineMenu, 1);
        return;
    }

    // Reached by offline races only; the online paths have returned with the selected car
    // untouched.
    session.SelectedCar = nullptr;
    if (session.Event)
    {
        const SEventProgress* progress = session.CurrentEvent;
        const SEventInfo* event = progress ? progress->event : nullptr;
        // A negative restriction lent the player the car of that Index.
        if (event && event->CarRestriction < 0 && data->ProfileManager.FindCarByIndex(-event->CarRestriction))
            data->ProfileManager.RemoveTemporaryCar(-event->CarRestriction);
        if (session.CareerEndState != CAREER_END_NONE)
        {
            PushPage(this, mainMenu, 1);
            return;
        }
        PushPage(this, mainMenu, 0);
        PushPage(this, careerGroupMenu, 0);
        // A newly unlocked group or a set marker takes precedence over a loss: the event list
        // stays on top and the overview is not opened. Index 0 counts as set; negative means none.
        if (session.GroupUnlocked >= 0 || session.SecondarySetMarker >= 0)
        {
            PushPage(this, careerEventMenu, 1);
            return;
        }
        // After a loss the event list goes in beneath the overview, which takes the top.
        PushPage(this, careerEventMenu, playerLost ? 0 : 1);
        if (playerLost)
        {
            if (careerEventOverviewMenu)
                careerEventOverviewMenu->pageFlags = OVERVIEW_AFTER_LOSS_FLAGS;
            PushPage(this, careerEventOverviewMenu, 1);
        }
        return;
    }

    // A single race: arcade, time trial or the credits run.
    if (session.CareerEndState != CAREER_END_NONE)
    {
        PushPage(this, mainMenu, 1);
        // Whatever end state was set is replaced by this one. The career branch above leaves its
        // value unchanged.
        session.CareerEndState = CAREER_END_BONUS_BOX;
        return;
    }
    PushPage(this, mainMenu, 0);
    if (session.RaceType == RACE_CREDITS)
    {
        PushPage(this, optionsMenu, 1);
        return;
    }
    // Every race type other than time trial reopens the arcade page in its arcade mode.
    if (arcadeMenu)
        arcadeMenu->pageMode =
            session.RaceType == RACE_TIMETRIAL ? ARCADE_MODE_TIME_TRIAL : ARCADE_MODE_ARCADE;
    PushPage(this, arcadeMenu, 1);
}
