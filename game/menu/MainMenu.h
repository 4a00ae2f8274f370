#pragma once
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

// Items of the main menu, in the order Enter makes them.
constexpr int32_t MAIN_MENU_BAR_ITEM = 0;
constexpr int32_t MAIN_MENU_CAP_ITEM = 1;
constexpr int32_t MAIN_MENU_LOGO_ITEM = 2; // three copies
constexpr int32_t MAIN_MENU_VERSION_ITEM = 5;
constexpr int32_t MAIN_MENU_FIRST_ENTRY = 6;
constexpr int32_t MAIN_MENU_ENTRIES = 7;
constexpr int32_t MAIN_MENU_FIRST_SUB_ENTRY = MAIN_MENU_FIRST_ENTRY + MAIN_MENU_ENTRIES;
constexpr int32_t MAIN_MENU_SUB_ENTRIES = 5; // 0 to 2 the first sub-list, 3 and 4 the second
constexpr int32_t MAIN_MENU_ITEMS = MAIN_MENU_FIRST_SUB_ENTRY + MAIN_MENU_SUB_ENTRIES;

// pageState of the main menu.
constexpr int32_t MAIN_MENU_COLUMN = 0;
constexpr int32_t MAIN_MENU_SUB_LIST = 1;

// The root page of the front end: the column of seven entries, two of them
// opening a sub-list, the logo and the version line.
struct SMainMenu : SMenuPage
{
    SMainMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // The version line's text, the page's own.
    char versionBuffer[32] = {};
    SStringEntry versionText = {};

private:
    void UpdateLogo(float dt);
    void CloseSubList(int32_t selection, int32_t focus);
    void OpenSubList(int32_t first, int32_t count, int32_t selection);
    void FollowCursor();
    void PlaceBar();
    void HandleClicks();
    // Leaves for the page, entered anew; false (and no leave) without one.
    bool LeaveFor(SMenuPage* page);
};
