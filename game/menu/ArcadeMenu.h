#pragma once
#include <cstdint>

#include "game/menu/MenuPage.h"

class CGameData;
struct SArcadeSelection;
struct SGarageEntry;
struct SRaceInfo;

// Arcade page modes (pageMode), each with its profile selection record.
constexpr int32_t ARCADE_MODE_ARCADE = 0;
constexpr int32_t ARCADE_MODE_TIME_TRIAL = 1;
constexpr int32_t ARCADE_MODE_ONLINE = 2;

// pageFlags bits of the arcade page.
constexpr int32_t ARCADE_FLAG_ARCADE = 1;
constexpr int32_t ARCADE_FLAG_TIME_TRIAL = 2;
constexpr int32_t ARCADE_FLAG_ONLINE = 4;
constexpr int32_t ARCADE_FLAG_ROOM = 16; // the page belongs to a running online arcade room

// The garage page's selection record, written before the garage is pushed.
constexpr int32_t GARAGE_SELECTION_RECORD = 4;

// Racers shown for the racers option 0 to 4.
constexpr int32_t ARCADE_RACERS[5] = {1, 3, 5, 7, 10};

// The page's items, always all made in this order (those a mode does not use
// stay hidden), so every group has a fixed index; the tab bar follows them.
enum EArcadeItem : int32_t
{
    ARCADE_ITEM_BACK,
    ARCADE_ITEM_GARAGE,
    ARCADE_ITEM_START,
    ARCADE_ITEM_MONEY,
    ARCADE_ITEM_TRACK_HEADER,
    ARCADE_ITEM_CITY_NAME,
    ARCADE_ITEM_CITY_LEFT,
    ARCADE_ITEM_CITY_RIGHT,
    ARCADE_ITEM_ROW0, // 7 race rows
    ARCADE_ITEM_PREVIEW_MAIN = ARCADE_ITEM_ROW0 + 7,
    ARCADE_ITEM_PREVIEW_OVERLAY,
    ARCADE_ITEM_PREVIEW_ICON,
    ARCADE_ITEM_INFO_HEADER,
    ARCADE_ITEM_INFO_LENGTH,
    ARCADE_ITEM_INFO_TIME,
    ARCADE_ITEM_INFO_WEATHER,
    // Two option lines: arcade racers and difficulty; time trial best time
    // and sections; online class (its arrows) and racers.
    ARCADE_ITEM_OPTION_A_LABEL,
    ARCADE_ITEM_OPTION_A_FIRST,
    ARCADE_ITEM_OPTION_A_SECOND,
    ARCADE_ITEM_OPTION_A_VALUE,
    ARCADE_ITEM_OPTION_B_LABEL,
    ARCADE_ITEM_OPTION_B_FIRST,
    ARCADE_ITEM_OPTION_B_SECOND,
    ARCADE_ITEM_OPTION_B_VALUE,
    ARCADE_ITEM_CAR_HEADER,
    ARCADE_ITEM_TAB0, // 5 class tabs; tab i is class 4 - i
    // 8 car cells: the button under the car's picture, its name above.
    ARCADE_ITEM_CELL_BUTTON0 = ARCADE_ITEM_TAB0 + 5,
    ARCADE_ITEM_CELL_PICTURE0 = ARCADE_ITEM_CELL_BUTTON0 + 8,
    ARCADE_ITEM_CELL_NAME0 = ARCADE_ITEM_CELL_PICTURE0 + 8,
    ARCADE_ITEM_CHOSEN_PICTURE = ARCADE_ITEM_CELL_NAME0 + 8,
    ARCADE_ITEM_CHOSEN_NAME,
    ARCADE_ITEM_SCROLL_UP,
    ARCADE_ITEM_SCROLL_DOWN,
    ARCADE_ITEM_GEAR_AUTOMATIC,
    ARCADE_ITEM_GEAR_MANUAL,
    ARCADE_ITEM_BAR0, // 5 performance bars
    ARCADE_ITEM_COUNT = ARCADE_ITEM_BAR0 + 5,
};

constexpr int32_t ARCADE_RACE_ROWS = 7;
constexpr int32_t ARCADE_CLASS_TABS = 5;
constexpr int32_t ARCADE_GRID_CELLS = 8;

// The page that picks a city, a race and a car and starts a single race
// (arcade, time trial) or leads to the online arcade room. It keeps no state
// of its own: every Enter rebuilds from the mode's selection record.
struct SArcadeMenu : SMenuPage
{
    SArcadeMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

private:
    // The mode's record, brought into range, then the car class by the room
    // or the chosen car.
    void CheckSelection(CGameData& data, SArcadeSelection& sel);
    void ChooseClass(CGameData& data, SArcadeSelection& sel);
    void BuildItems(CGameData& data, SArcadeSelection& sel);
    void FirstGridPage(CGameData& data, const SArcadeSelection& sel);
    // Update's parts: the buttons and arrows (focused only), then the display.
    void HandleInput(CGameData& data, SArcadeSelection& sel);
    void StepCity(CGameData& data, SArcadeSelection& sel, int32_t direction);
    void ShowRaces(CGameData& data, SArcadeSelection& sel);
    void ShowRaceInfo(CGameData& data, const SArcadeSelection& sel, const SRaceInfo* race);
    void ShowCars(CGameData& data, SArcadeSelection& sel);
    void SendOnlineChoice(CGameData& data, const SArcadeSelection& sel, float dt);

    int32_t ModeIndex() const;
    bool InRoom() const { return (pageFlags & ARCADE_FLAG_ROOM) != 0; }
    bool Online() const { return (pageFlags & ARCADE_FLAG_ONLINE) != 0; }
};
