#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/render/Hge.h"
#include "game/menu/MenuItem.h"

class CMenuControl;
class HGE_Animation;
struct SGarageEntry;
struct SRaceInfo;
struct SStringEntry;

constexpr int32_t MENU_PAGE_ITEMS = 256;
constexpr int32_t MENU_PREVIEW_NAME_SIZE = 128;
constexpr int32_t MENU_CAR_PREVIEW_SLOTS = 9; // 0 to 7 small, 8 the large picture
constexpr int32_t MENU_CAR_PREVIEW_LARGE = 8;
constexpr float MENU_TRANSITION_TIME = 0.25f; // seconds of a pop-in or a leave

// One car picture of a page's car preview set. The flags cross to the
// picture worker, hence atomic.
struct SCarPreviewSlot
{
    HTEXTURE texture = 0;
    SGarageEntry* entry = nullptr; // its car and livery name the picture
    std::atomic<bool> loaded{false};
    std::atomic<bool> requested{false};
    HGE_Animation* sprite = nullptr; // 160 by 80; slot 8: 592 by 296
};

// A screen of the menus: a fixed array of items that the page fills in Enter
// and the menu entity draws and feeds with input. Pages are made once per
// menu entity and only entered, shown, left and unloaded.
struct SMenuPage
{
    SMenuPage();
    SMenuPage(const SMenuPage&) = delete;
    SMenuPage& operator=(const SMenuPage&) = delete;

    // Once per fixed step while in a display slot; focused = the active
    // slot's page while no message box is open.
    virtual void Update(float dt, bool focused);
    // Frees the page's own textures and sprites, clears loaded, flips the
    // owner's active slot.
    virtual void Unload();
    // Mode 1 builds the items and starts the pop-in; mode 0 only names the
    // page for the tab bar, leaving it unloaded.
    virtual void Enter(int32_t mode);
    // Waits for the page's picture workers: they write its preview sets.
    virtual ~SMenuPage();

    // The base initialisation every Enter runs first.
    void InitBase();
    // The common head of every Update: pop-in or leave. True when it ran,
    // and the page then does nothing else this step.
    bool TransitionStep(float dt);
    // Resets and returns the next item, or null when all 256 are in use.
    SMenuItem* AppendItem();

    // The breadcrumb of stacked pages, appended at the end of Enter, and its
    // presses, handled in every step the page runs its own logic (TabBar.cpp).
    void BuildTabBar();
    void HandleTabBar();

    // Picture workers (MenuPreviews.cpp). Called on the main thread while the
    // set's loading flag is clear, each waits for the 2D layer's busy flag,
    // takes it and starts a worker that loads the set's pictures and makes
    // their sprites; called with the flag set, it is the worker's body.
    void LoadTrackPreviews();
    void LoadCarPreviews();
    // The shared unload's first steps: waits until no picture worker runs,
    // then deletes both preview sets' sprites and frees their textures.
    void UnloadPreviews();

    SMenuItem items[MENU_PAGE_ITEMS] = {};
    int32_t itemCount = 0;
    int32_t pageState = 0;       // page-specific state word
    int32_t pageSelection = 0;   // page-specific selection
    int32_t focusedItem = 0;     // the key and pad focus
    int32_t pendingAction = 0;   // what the page does once its leave has ended; 0 nothing
    float transitionTime = 0.0f; // 0 to 0.25: up while popping in, down while leaving
    float animTime = 0.0f, animTime2 = 0.0f, animTime3 = 0.0f;
    bool loaded = false;
    bool poppingIn = false;
    bool leaving = false;
    float alpha = 0.0f;         // multiplies every item colour's alpha
    float backdropLevel = 1.0f; // darkening behind the page in race
    float drawOffsetX = 0.0f, drawOffsetY = 0.0f;
    CMenuControl* owner = nullptr;
    SStringEntry* tabName = nullptr;
    // Bookmarks of item groups and page values.
    int32_t backItem = 0;       // the page's back button
    int32_t waitingItem = 0;    // the first wait sprite
    int32_t firstRowItem = 0;   // the first list row
    int32_t firstSortItem = 0;  // the first sort button
    int32_t pageValues[5] = {}; // the page class's own
    int32_t firstTabItem = 0;
    int32_t tabCount = 0;
    int32_t pageFlags = 0; // page-class mode bits
    int32_t pageMode = 0;  // page-class mode index
    // Tab chosen while a leave is confirmed; -1 = back. The message box
    // reads a nonzero value as "draw without darkening".
    int32_t pendingTab = 0;
    int32_t topRow = 0;        // first list row shown
    float refreshTimer = 0.0f; // list pages' refresh clock

    // Track preview set, filled by the picture worker.
    char previewNames[3][MENU_PREVIEW_NAME_SIZE] = {}; // main, second, icon; under Interface
    HTEXTURE previewTextures[3] = {};
    std::atomic<bool> previewsLoaded{false};
    std::atomic<bool> previewsLoading{false};
    std::atomic<bool> previewIconRequested{false};
    SRaceInfo* previewRace = nullptr;
    HGE_Animation* previewSprites[3] = {}; // 570 by 328, 570 by 328, 64 by 64

    // Car preview set.
    SCarPreviewSlot carPreviews[MENU_CAR_PREVIEW_SLOTS];
    std::atomic<bool> carPreviewsLoading{false};
    bool carPreviewVariant = false; // livery 0 in place of each entry's
    int32_t carPreviewLivery = -1;  // large picture's livery; -1 = the entry's
    // The workers themselves, joined before the next start and at the end.
    std::thread trackWorker;
    std::thread carWorker;
};

// Stack operations. A refused call (full stack, null page, index outside
// the stack) writes nothing and returns false.
constexpr int32_t MENU_STACK_SIZE = 16;
bool PushPage(CMenuControl* control, SMenuPage* page, int32_t mode);
void PopPage(CMenuControl* control);
bool PopToPage(CMenuControl* control, int32_t index);
