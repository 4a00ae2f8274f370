#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/SortedMap.h"
#include "game/data/Profile.h"
#include "game/menu/MenuPage.h"

class CGameData;
struct SCarInfo;
struct SStringEntry;

// The garage's modes and the selection records they work on.
constexpr int32_t GARAGE_MODE_GARAGE = 0;
constexpr int32_t GARAGE_MODE_SHOP = 1;
constexpr int32_t GARAGE_RECORD_GARAGE = 4;
constexpr int32_t GARAGE_RECORD_SHOP = 5;
constexpr int32_t GARAGE_DEFAULT_CAR = 50100;

constexpr int32_t GARAGE_LIST_ROWS = 13;
constexpr int32_t GARAGE_SORT_OPTIONS = 7;
constexpr int32_t GARAGE_SWATCH_SLOTS = 8;
constexpr int32_t GARAGE_SWATCH_LAYERS = 4; // base, first colour, second colour, frame
constexpr int32_t GARAGE_CLASS_TABS = 5;
constexpr int32_t GARAGE_SPEC_LINES = 7;
constexpr int32_t GARAGE_BARS = 5;

// pageFlags values set by the pushing page: reached from a page of an
// online challenge room, or from the online arcade room's selection page.
constexpr int32_t GARAGE_FLAG_CHALLENGE_ROOM = 4;
constexpr int32_t GARAGE_FLAG_ARCADE_ROOM = 16;

// The page's items, always all made in this order, so every group has a
// fixed index; the tab bar follows them.
enum EGarageItem : int32_t
{
    GARAGE_ITEM_BACK,
    GARAGE_ITEM_CONFIRM,
    GARAGE_ITEM_MONEY,
    GARAGE_ITEM_PREVIOUS_MONEY,
    GARAGE_ITEM_ORNAMENT0, // 4 corner ornaments
    GARAGE_ITEM_PANEL_DOT = GARAGE_ITEM_ORNAMENT0 + 4,
    GARAGE_ITEM_PANEL_LINE,
    GARAGE_ITEM_PANEL_SHORT0, // 2 short separators
    GARAGE_ITEM_SORT_CLOSED_BOX = GARAGE_ITEM_PANEL_SHORT0 + 2,
    GARAGE_ITEM_SORT_OPEN_BOX,
    GARAGE_ITEM_SORT_OPEN_ARROW,
    GARAGE_ITEM_SORT_CLOSE_ARROW,
    GARAGE_ITEM_SORT_CURRENT,
    GARAGE_ITEM_SORT_OPTION0, // 7 sort options
    GARAGE_ITEM_SORT_HEADER = GARAGE_ITEM_SORT_OPTION0 + GARAGE_SORT_OPTIONS,
    GARAGE_ITEM_ROW0,
    GARAGE_ITEM_NEW_CAR0 = GARAGE_ITEM_ROW0 + GARAGE_LIST_ROWS,
    GARAGE_ITEM_NEW_LIVERY0 = GARAGE_ITEM_NEW_CAR0 + GARAGE_LIST_ROWS,
    GARAGE_ITEM_LOGO0 = GARAGE_ITEM_NEW_LIVERY0 + GARAGE_LIST_ROWS,
    GARAGE_ITEM_SWATCH0 = GARAGE_ITEM_LOGO0 + GARAGE_LIST_ROWS, // slot j layer l at + 4 j + l
    GARAGE_ITEM_CLASS_TAB0 = GARAGE_ITEM_SWATCH0 + GARAGE_SWATCH_SLOTS * GARAGE_SWATCH_LAYERS,
    GARAGE_ITEM_PICTURE = GARAGE_ITEM_CLASS_TAB0 + GARAGE_CLASS_TABS,
    GARAGE_ITEM_TITLE,
    GARAGE_ITEM_SPEC0,
    GARAGE_ITEM_BAR0 = GARAGE_ITEM_SPEC0 + GARAGE_SPEC_LINES,
    GARAGE_ITEM_BAR_LABEL0 = GARAGE_ITEM_BAR0 + GARAGE_BARS,
    GARAGE_ITEM_GARAGE_TAB = GARAGE_ITEM_BAR_LABEL0 + GARAGE_BARS,
    GARAGE_ITEM_SHOP_TAB,
    GARAGE_ITEM_SEPARATOR,
    GARAGE_ITEM_SCROLL_UP,
    GARAGE_ITEM_SCROLL_DOWN,
    GARAGE_ITEM_PURCHASE,
    GARAGE_ITEM_COUNT,
};

// The page on which the player looks at his cars, chooses the one the races
// use and its livery, and buys cars in the shop. Garage mode lists the owned
// cars (selection record 4), shop mode the cars on sale (record 5).
struct SGarageMenu : SMenuPage
{
    SGarageMenu();
    ~SGarageMenu() override;
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // Closed box, open arrow and current sort shown; the options hidden.
    void CloseSortMenu();

    // The record the page works on (4 or 5), its class brought into 0 to 4.
    SArcadeSelection& Record(CGameData& data);
    int32_t ListCount() const;

    int32_t shopMode = 0;         // GARAGE_MODE_*
    int32_t scrollOffset = 0;     // list index shown in row 0
    float moneyFlashTimer = 0.0f; // 2.0 after a refused purchase
    float purchaseTimer = 0.0f;   // 1.0 after a purchase
    float badgeBlinkTimer = 0.0f; // grows by twice the step time
    CSortedMap brandLogos;        // HashName(BrandName) -> HTEXTURE
    HGE_Animation* rowLogos[GARAGE_LIST_ROWS] = {};
    // The shop car standing in for a garage entry in the picture request;
    // its livery is always 0.
    SGarageEntry shopPreviewEntry;
    // The large picture is asked for again (another livery) once the car
    // worker is idle.
    bool pictureStale = false;
    // Brands whose logo did not load in this step: looked for once a step.
    uint32_t missingLogos[GARAGE_LIST_ROWS] = {};
    int32_t missingLogoCount = 0;

private:
    // The online room's race start, a lost session (true: the step ends)
    // and the host's countdown, through the menus' network seam; offline
    // there is no session and they do nothing.
    bool RoomChecks();
    void HostCountdown(float dt);
    void BuildItems(CGameData& data);
    bool HandleInput(CGameData& data, bool focused);
    void HandleTabs(CGameData& data);
    void FadeSortGroup();
    void ShowSortTexts(CGameData& data);
    void ShowRows(CGameData& data);
    void ShowPurchaseButton(CGameData& data);
    void StepTimers(float dt);
    void ShowLiveries(CGameData& data);
    void ShowDetails(CGameData& data);
    void ShowScrollArrows();
    void OpenSortMenu();
    void UnpressRows();
    void UnpressSwatches();
    void SwitchMode(int32_t mode);
    void ClickPurchase(CGameData& data);
    HTEXTURE BrandLogo(const SCarInfo& car);
    void FreeBrandLogos();
    friend void PurchaseCarCallback(int32_t button, void* page);
};

// Shared by the garage's sources.
CGameData* FindGarageGameData();
SStringEntry* FindGarageText(const char* id);     // null when the table lacks it
void ShowGarageItem(SMenuItem& item, bool shown); // visible and enabled

// The details' texts, cut to their buffers: the title ("BRAND\nName",
// ASCII letters upper-cased, the first 0xE9 made 0xC9) and data line 0 to 6
// after its label, in km/h or mph.
void FormatGarageTitle(char* out, size_t size, const SCarInfo& car);
void FormatGarageSpecLine(char* out, size_t size, int32_t line, const char* label, const SCarInfo& car,
                          bool miles);
// The purchase box's body for a car: "<text 1> <brand> <name> <text 2> <price>?".
void FormatPurchaseBody(char* out, size_t size, const SCarInfo& car);

// The purchase box's callback: OK (0) buys the shop's chosen car.
void PurchaseCarCallback(int32_t button, void* page);
