#pragma once
#include <cstdint>

class CInputManager;
struct SBindingSet;

// One input bound to a named action, as CInputManager::BindAction takes it.
struct SActionBinding
{
    uint32_t Device; // 1 keyboard, 2 mouse, 3 joystick
    const char* Action;
    uint32_t Kind; // 1 key or button, 2 axis, 4 hat direction
    uint32_t Code; // key code, button, axis or hat direction
};

constexpr int32_t DRIVING_ACTION_ROWS = 14;

// The driving actions by row of the profile's binding sets: "UP", "DOWN",
// "LEFT", "RIGHT", "SHIFT_UP", "SHIFT_DOWN", "HANDBRAKE", "RESPAWN",
// "CameraMode", "Pause", "QuickMessage1" ... "QuickMessage4".
extern const char* const DRIVING_ACTION_NAMES[DRIVING_ACTION_ROWS];

// Drops every action and binding and ends text entry: what both contexts
// start from.
void ClearInputContext(CInputManager& input);

// The fixed menu bindings; the joystick's buttons and axes follow a pad's
// numbering when the open joystick has the pad layout.
void BindMenuActions(CInputManager& input);

// "Escape", then every row of the keyboard set and of the gamepad set that
// names a device, then the mouse buttons.
void BindDrivingActions(CInputManager& input, const SBindingSet (&sets)[2]);

// The gamepad set's defaults. With a joystick open that is not a pad the
// devices and codes stay 0, so the set binds nothing.
void SetDefaultGamepadBindings(SBindingSet& set, const CInputManager& input);
