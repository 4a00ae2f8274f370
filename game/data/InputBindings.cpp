#include "game/data/InputBindings.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/data/GameData.h"

const char* const DRIVING_ACTION_NAMES[DRIVING_ACTION_ROWS] = {
    "UP",      "DOWN",       "LEFT",  "RIGHT",         "SHIFT_UP",      "SHIFT_DOWN",    "HANDBRAKE",
    "RESPAWN", "CameraMode", "Pause", "QuickMessage1", "QuickMessage2", "QuickMessage3", "QuickMessage4",
};

namespace
{

constexpr uint32_t KEY = INPUT_DEVICE_KEYBOARD;
constexpr uint32_t MOUSE = INPUT_DEVICE_MOUSE;
constexpr uint32_t JOY = INPUT_DEVICE_JOYSTICK;
constexpr uint32_t BUTTON = INPUT_KIND_BUTTON;
constexpr uint32_t AXIS = INPUT_KIND_AXIS;
constexpr uint32_t HAT = INPUT_KIND_HAT;

// Keyboard codes are DirectInput scan codes, which OIS's key codes equal.
const SActionBinding MENU_KEYBOARD[] = {
    {KEY, "MENU_UP", BUTTON, 200},    {KEY, "MENU_DOWN", BUTTON, 208}, {KEY, "MENU_LEFT", BUTTON, 203},
    {KEY, "MENU_RIGHT", BUTTON, 205}, {KEY, "MENU_ENTER", BUTTON, 28}, {KEY, "MENU_ENTER", BUTTON, 156},
    {KEY, "MENU_BACK", BUTTON, 1},    {KEY, "MENU_START", BUTTON, 25},
};

// Bound whether or not a joystick is open, so one plugged in later works.
const SActionBinding MENU_HAT[] = {
    {JOY, "MENU_UP", HAT, 0x1},
    {JOY, "MENU_DOWN", HAT, 0x10},
    {JOY, "MENU_LEFT", HAT, 0x1000},
    {JOY, "MENU_RIGHT", HAT, 0x100},
};

const SActionBinding MENU_PAD[] = {
    {JOY, "MENU_ENTER", BUTTON, 8}, {JOY, "MENU_BACK", BUTTON, 9}, {JOY, "MENU_START", BUTTON, 0},
    {JOY, "MENU_DOWN", AXIS, 0},    {JOY, "MENU_RIGHT", AXIS, 1},
};

const SActionBinding MENU_OTHER_JOYSTICK[] = {
    {JOY, "MENU_ENTER", BUTTON, 2},
    {JOY, "MENU_BACK", BUTTON, 1},
    {JOY, "MENU_START", BUTTON, 0},
};

const SActionBinding MOUSE_BUTTONS[] = {
    {MOUSE, "RMouseButton", BUTTON, 1},
    {MOUSE, "LMouseButton", BUTTON, 0},
};

template <size_t N> void Bind(CInputManager& input, const SActionBinding (&table)[N])
{
    for (const SActionBinding& b : table)
        input.BindAction(b.Device, HashName(b.Action), b.Kind, b.Code);
}

} // namespace

void ClearInputContext(CInputManager& input)
{
    input.ClearActions();
    input.EndTextEntry();
}

void BindMenuActions(CInputManager& input)
{
    ClearInputContext(input);
    Bind(input, MENU_KEYBOARD);
    Bind(input, MENU_HAT);
    if (input.HasJoystick() && input.IsJoystickPadLayout())
        Bind(input, MENU_PAD);
    else
        Bind(input, MENU_OTHER_JOYSTICK);
    Bind(input, MOUSE_BUTTONS);
}

void CGameData::BindMenuActions()
{
    if (InputContext == INPUT_CONTEXT_MENU)
        return;
    InputContext = INPUT_CONTEXT_MENU;
    ::BindMenuActions(*GetInputManager());
}
