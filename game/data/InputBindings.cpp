/*
 * Fills the input manager with the bindings of one context at a time, menu or driving, from fixed
 * tables and from the profile's two binding sets. The CGameData methods record the current context
 * in InputContext and call the free functions of the same name only when it changes. Those
 * functions clear the former bindings first, then add their own, so the two contexts do not mix.
 * Actions reach the input manager as hashes of their names.
 */
#include "game/data/InputBindings.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/data/GameData.h"
#include "game/data/Profile.h"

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

const SActionBinding DRIVING_ESCAPE = {KEY, "Escape", BUTTON, 1};

// The gamepad set by row: kind and code.
const uint32_t GAMEPAD_KINDS[DRIVING_ACTION_ROWS] = {AXIS,   AXIS,   AXIS,   AXIS,   BUTTON, BUTTON, BUTTON,
                                                     BUTTON, BUTTON, BUTTON, BUTTON, BUTTON, BUTTON, BUTTON};
// Read together with GAMEPAD_KINDS: row 0, UP, is axis 5 and row 6, HANDBRAKE, is button 9, while
// LEFT and RIGHT both name axis 1. The zeros of rows 10 to 13 are fillers that GAMEPAD_BOUND_ROWS
// keeps from being bound.
const uint32_t GAMEPAD_CODES[DRIVING_ACTION_ROWS] = {5, 4, 1, 1, 10, 8, 9, 11, 1, 0, 0, 0, 0, 0};
constexpr int32_t GAMEPAD_BOUND_ROWS = 10; // the quick messages have no gamepad input

void BindSet(CInputManager& input, const SBindingSet& set)
{
    for (int32_t row = 0; row < DRIVING_ACTION_ROWS; ++row)
    {
        // Device 0 marks an unbound row, whatever its kind and code say.
        if (set.device[row] == 0)
            continue;
        input.BindAction(static_cast<uint32_t>(set.device[row]), HashName(DRIVING_ACTION_NAMES[row]),
                         static_cast<uint32_t>(set.kind[row]), static_cast<uint32_t>(set.code[row]));
    }
}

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
    // The layout is read once, at bind time; with no joystick open the second table is used.
    if (input.HasJoystick() && input.IsJoystickPadLayout())
        Bind(input, MENU_PAD);
    else
        Bind(input, MENU_OTHER_JOYSTICK);
    Bind(input, MOUSE_BUTTONS);
}

void CGameData::BindMenuActions()
{
    // Binding again would also end a text entry in progress, so a repeated call must do nothing.
    if (InputContext == INPUT_CONTEXT_MENU)
        return;
    InputContext = INPUT_CONTEXT_MENU;
    ::BindMenuActions(*GetInputManager());
}

void BindDrivingActions(CInputManager& input, const SBindingSet (&sets)[2])
{
    // BindSet walks the profile's rows by DRIVING_ACTION_ROWS, so the build has to stop if the two
    // constants part.
    static_assert(PROFILE_BINDING_ROWS == DRIVING_ACTION_ROWS);
    ClearInputContext(input);
    // Bound outside the profile's sets, so no player binding can remove it.
    input.BindAction(DRIVING_ESCAPE.Device, HashName(DRIVING_ESCAPE.Action), DRIVING_ESCAPE.Kind,
                     DRIVING_ESCAPE.Code);
    // Both sets are bound, so one action can have two inputs: by default UP answers to key 200 and
    // to gamepad axis 5.
    BindSet(input, sets[0]);
    BindSet(input, sets[1]);
    Bind(input, MOUSE_BUTTONS);
}

void SetDefaultGamepadBindings(SBindingSet& set, const CInputManager& input)
{
    // False when no joystick is open, so the pad defaults are written in that case too.
    const bool bindsNothing = input.HasJoystick() && !input.IsJoystickPadLayout();
    for (int32_t row = 0; row < DRIVING_ACTION_ROWS; ++row)
    {
        const bool bound = row < GAMEPAD_BOUND_ROWS && !bindsNothing;
        set.device[row] = bound ? static_cast<int32_t>(JOY) : 0;
        // The kind is kept even where the row is unbound: for a joystick without the pad layout,
        // row 0 becomes device 0, kind 2, code 0. RepairProfileSettings accepts such a row.
        set.kind[row] = row < GAMEPAD_BOUND_ROWS ? static_cast<int32_t>(GAMEPAD_KINDS[row]) : 0;
        set.code[row] = bound ? static_cast<int32_t>(GAMEPAD_CODES[row]) : 0;
    }
}

void CGameData::BindDrivingActions()
{
    // Changed binding sets take effect only once InputContext has left this value, because
    // repeated calls return here.
    if (InputContext == INPUT_CONTEXT_DRIVING)
        return;
    InputContext = INPUT_CONTEXT_DRIVING;
    ::BindDrivingActions(*GetInputManager(), Profile.block.bindings);
}

void CGameData::SetDefaultBindings(SProfileBlock& block)
{
    // The input manager was restarted before this and has dropped its
    // bindings: the next bind call must bind again.
    InputContext = INPUT_CONTEXT_NONE;
    // Writes only the gamepad set. The keyboard set comes from SetDefaultProfileBlock, which
    // zeroes the whole block and so has to run before this.
    SetDefaultGamepadBindings(block.bindings[1], *GetInputManager());
}
