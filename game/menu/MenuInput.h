#pragma once
#include <cstdint>

class CMenuControl;
struct SMenuItem;

// Navigation commands of a step (CMenuControl::menuCommand).
constexpr int32_t MENU_CMD_NONE = 0;
constexpr int32_t MENU_CMD_UP = 1;
constexpr int32_t MENU_CMD_DOWN = 2;
constexpr int32_t MENU_CMD_LEFT = 3;
constexpr int32_t MENU_CMD_RIGHT = 4;
constexpr int32_t MENU_CMD_ENTER = 5;
constexpr int32_t MENU_CMD_BACK = 6;
constexpr int32_t MENU_CMD_START = 7;

// Shared by every menu entity and page: one menu runs at a time.
extern bool previousButtonHeld; // the button of the last HandleMenuInput
extern float menuRepeatTimer;
extern bool menuFastRepeat;

// Once per step before the pages' Update: the command from the menu actions,
// the focus move, and the items' state flags of the page in front (the box
// while one is open). cursor is in virtual-screen units, in and out.
void HandleMenuInput(CMenuControl* control, float* cursor, bool buttonHeld, bool buttonReleased,
                     bool buttonPressed);
// Moves the focus of the page in front in the direction of menuCommand.
void FindNeighbourItem(CMenuControl* control);

// An item's focus point in virtual-screen units.
void MenuItemFocusPoint(const SMenuItem& item, float* x, float* y);
