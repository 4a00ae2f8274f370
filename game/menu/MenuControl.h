#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/kernel/Entity.h"
#include "engine/render/Hge.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuSprites.h"
#include "game/menu/MessageBox.h"

namespace VELMOR
{
struct SVideo;
}
struct SMenuPage;
class CGameData;

constexpr int32_t MENU_DISPLAY_SLOTS = 3;
constexpr int32_t MENU_BOX_SLOT = 2; // the message box's display slot
constexpr int32_t MENU_MOVIE_SLOTS = 8;

// The kernel entity that runs every menu screen: the front end (key 512) or
// the in-race menu (key 4096). Pages read and write its members directly.
class CMenuControl : public VMRKERNEL::CEntity
{
public:
    CMenuControl(bool inRace, bool returningFromRace, bool playerLost);

    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override; // sets the type id; 0xDD903ADD

    // Entity slots 13 to 15: the set-up before Start, the fixed step (true =
    // finished: race hand-over, return or quit) and the movie manager
    // (MenuUpdate.cpp, MenuMovies.cpp).
    bool Init() override;
    bool Update() override;
    bool PostUpdate() override;
    // Slot 17: frees the instance and hands over to the race or back to the
    // front end (MenuExit.cpp). Slot 18: first call on the creating thread
    // shows the loading picture and starts the worker; the worker's call
    // loads and stacks the first pages (MenuLoading.cpp).
    bool Exit() override;
    bool Start() override;

    // A page's background movie (the path under PATH_GRAPHICS already made):
    // opened into the slot after the current one, queued, not started, with
    // its loop flag and alpha, and requested; nothing when it cannot open.
    void OpenPageMovie(const char* path, bool loop, float alpha);
    // Gives one movie slot back (stopped, hidden, rewound, closed), or all.
    void CloseMovieSlot(int32_t slot);
    void CloseAllMovies();

    // The page in front for input: the box while one is open, else the
    // active slot's page; null when that slot is empty.
    SMenuPage* FrontPage() const;

    // Entity slot 16: the loading picture, the pages, the banner, the
    // sparkle and the cursor (MenuDraw.cpp).
    bool Draw() override;
    // The loading picture over the whole virtual screen at loadingAlpha.
    void DrawLoadingPicture();

    // The online sprite set and its two atlases, once until released.
    void LoadMultiplayerSprites();
    void ReleaseMultiplayerSprites();

    int32_t menuCommand = 0; // MENU_CMD_* of the current step

    HTEXTURE loadingPicture = 0; // front end only
    float loadingAlpha = 0.0f;

    // The atlases (menuAtlas1, carSelectionAtlas, menuAtlas2, logoTexture,
    // multiAtlas0, multiAtlas2), the group icons' textures, the sprite sets
    // and mpSpritesLoaded, kept together so the sets' make and release
    // functions reach them all.
    SMenuSprites sprites;
    bool initialised = false;
    bool loadingStarted = false;

    // One instance of each page class the entity uses; null where unused.
    SMenuPage* mainMenu = nullptr;
    SMenuPage* arcadeMenu = nullptr;
    SMenuPage* garageMenu = nullptr;
    SMenuPage* arcadeOnlineMenu = nullptr;
    SMenuPage* careerGroupMenu = nullptr;
    SMenuPage* careerEventMenu = nullptr;
    SMenuPage* careerEventOverviewMenu = nullptr;
    SMessageBox* messageBox = nullptr;
    SMenuPage* replayMenu = nullptr;
    SMenuPage* optionsMenu = nullptr;
    SMenuPage* leaderboardsMenu = nullptr;
    SMenuPage* achievementsMenu = nullptr;
    SMenuPage* onlineMainMenu = nullptr;
    SMenuPage* onlineCardList = nullptr;
    SMenuPage* onlineChallengeLobby = nullptr;
    SMenuPage* onlineChallengesList = nullptr;
    SMenuPage* onlineArcadeList = nullptr;
    SMenuPage* endRaceMenu = nullptr;
    SMenuPage* pauseMenu = nullptr;

    SMenuPage* pageStack[MENU_STACK_SIZE] = {};
    int32_t stackDepth = 0;
    SMenuPage* displaySlots[MENU_DISPLAY_SLOTS] = {};
    int32_t activeSlot = 1;

    bool raceRequested = false;
    int32_t leaveStepStamp = -1; // step-in-frame index at which the leave began; -1 not leaving
    bool nextRace = false;       // in race: on to the event's next race
    bool returningFromRace = false;
    bool playerLost = false;
    int32_t temporaryCarIndex = -1; // car lent for an event or room; -1 none
    bool textEntryActive = false;
    char* textEntryBuffer = nullptr; // the typed line with its caret
    uint32_t caretCounter = 0;
    bool keyCapture = false;         // input rebinding waits for a key: navigation ignored
    bool resultMoviePlaying = false; // the end-of-race movie plays

    VELMOR::SVideo* movieSlots[MENU_MOVIE_SLOTS] = {};
    bool movieQueued[MENU_MOVIE_SLOTS] = {};
    bool movieLoop[MENU_MOVIE_SLOTS] = {};
    bool movieStarted[MENU_MOVIE_SLOTS] = {};
    float movieAlpha[MENU_MOVIE_SLOTS] = {};
    int32_t currentMovie = -1;
    int32_t requestedMovie = -1;
    bool movieCrossFading = false;

    bool bannerActive = false;
    float bannerFade = 0.0f;
    float bannerTimer = 0.0f;
    float sparkleLevel = 0.0f;

    // Message-box request (ShowMessageBox).
    bool messageBoxOpen = false;
    bool messageBoxWaiting = false;
    EMessageBoxType messageBoxType = BOX_OK;
    SStringEntry messageBoxBody = {};
    SStringEntry messageBoxTitle = {};
    HTEXTURE rewardTexture = 0;  // under messageBoxPicture
    HTEXTURE rewardTexture2 = 0; // under messageBoxPicture2
    HGE_Animation* messageBoxPicture = nullptr;
    HGE_Animation* messageBoxPicture2 = nullptr;
    MessageBoxCallback messageBoxCallback = nullptr;
    void* messageBoxCallbackArg = nullptr;

    bool inRace = false;
    bool keyboardNavigation = true;       // the cursor is held where keys put it
    float cursorX = 0.0f, cursorY = 0.0f; // virtual-screen units
    std::atomic<bool> loading{true};      // Start's worker runs; cleared last with release order

    // Loading and hand-off (MenuLoading.cpp, MenuExit.cpp, RaceMenuLink.cpp).
    // The worker's share of Start: textures, sprites, sounds, pages, stack.
    void LoadMenu();
    // Puts the first pages on the stack: the main menu on a first start,
    // else the pages the last race's session leads back to.
    void RestackPages();
    // Waits for Start's worker when one was started (not from the worker).
    void JoinLoader();
    // Exit's release of everything the instance loaded and made.
    void FreeMenuResources();
    // The in-race menu's Exit with a leave asked for: the event's next race
    // or a new front end.
    void LeaveRace(CGameData* data);
    std::thread loaderThread;
    std::atomic<bool> loaderRunning{false};
    HGE_Animation* splatSprite = nullptr; // in race: the race's blood splats
    // Update, rewards and movies.
    // Bytes at textEntryBuffer: the page that points it at its buffer gives
    // the size, and the typed line with its caret is cut to it.
    size_t textEntrySize = 0;
    // The career event page's money count-up, started (1.0) when the
    // secondary-objective bonus is paid; null while no such page exists.
    float* moneyCountUpTimer = nullptr;
    // Career event overview: 1 when a lost session has ended a page in an
    // online room; the online hub reports it in its error box.
    int32_t hubErrorBox = 0;
};

// Type id of the menu entity: HashName("CMenuControl").
constexpr uint32_t MENU_CONTROL_TYPE_ID = 0xDD903ADDu;
