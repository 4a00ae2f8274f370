// The controls tab of the options page: the binding table, its rebinding by
// the input capture, and the choice of the joystick.
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MessageBox.h"
#include "game/pages/OptionsMenu.h"
#include "game/pages/PageFrame.h"

#include <ois/OISInputManager.h>
#include <ois/OISKeyboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// ApplyCapturedInput refuses this key code, so pressing Escape while a row waits leaves that row's
// key as it was.
constexpr uint32_t ESCAPE_KEY = 1;
// Zero-based rows of the binding table that one joystick axis serves together; their labels carry
// the numbers 3 and 4.
constexpr int32_t ROW_LEFT = 2, ROW_RIGHT = 3;
constexpr const char* NO_GAMEPAD = "Gamepad not found";

// The sprites of the options texture this tab uses.
constexpr int32_t SPRITE_LABEL_PLATE = 4, SPRITE_KEYBOARD_HEADER = 6, SPRITE_CONTROLLER_HEADER = 7,
                  SPRITE_REFRESH = 8;

// The page opens on the gameplay tab, so everything built here starts hidden until HandleTabs
// shows the range of the controls tab.
void Hide(SMenuItem& item)
{
    item.visible = false;
    item.enabled = false;
}

// A device of 0 marks a pad row as unbound: UpdateBindingNames then leaves its name empty.
void ClearBinding(SBindingSet& set, int32_t row)
{
    set.device[row] = set.kind[row] = set.code[row] = 0;
}

void SetBinding(SBindingSet& set, int32_t row, uint32_t device, uint32_t kind, uint32_t code)
{
    set.device[row] = int32_t(device);
    set.kind[row] = int32_t(kind);
    set.code[row] = int32_t(code);
}

// The INPUT box's callback: its CANCEL (or BACK) ends the wait, so no later
// key rebinds a row behind a closed box.
void InputBoxCallback(int32_t, void* arg)
{
    if (CInputManager* input = GetInputManager())
        input->DisarmCapture();
    // With -1 as the row, ApplyCapturedInput refuses whatever it is given.
    if (arg)
        static_cast<SOptionsMenu*>(arg)->reboundRow = -1;
}

} // namespace

// Puts one captured input on a row and returns true if the block changed. Keyboard input goes to
// set 0 and input of any other device to set 1, so a row can hold a key and a pad control side by
// side. Within a set the input moves: if row 0 holds key 30 and row 5 captures key 30, row 0 is
// cleared and row 5 takes it.
bool ApplyCapturedInput(SProfileBlock& block, int32_t row, uint32_t device, uint32_t kind, uint32_t code)
{
    // Covers the idle value -1 of reboundRow as well as rows past the table, before the row is
    // used as an index.
    if (row < 0 || row >= PROFILE_BINDING_ROWS)
        return false;
    SBindingSet& keys = block.bindings[0];
    SBindingSet& pad = block.bindings[1];
    if (device == INPUT_DEVICE_KEYBOARD)
    {
        // Capturing the key the row already holds counts as no change.
        if (code == ESCAPE_KEY || keys.code[row] == int32_t(code))
            return false;
        for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
            if (keys.code[r] == int32_t(code))
                ClearBinding(keys, r);
        // The kind is fixed to a button here, whatever the caller passed for a key.
        SetBinding(keys, row, INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, code);
        return true;
    }
    // The kind is not compared here: a button on an axis row's number keeps it.
    if (pad.code[row] == int32_t(code) && pad.device[row] == int32_t(device))
        return false;
    // Code and kind must both match, so Axis 2 and Button 2 can stand on two rows, while a second
    // Axis 2 clears the first.
    for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
        if (pad.code[r] == int32_t(code) && pad.kind[r] == int32_t(kind))
            ClearBinding(pad, r);
    // Written after the loop above, which would otherwise clear the new binding again.
    SetBinding(pad, row, device, kind, code);
    // One axis steers both ways.
    if (kind == INPUT_KIND_AXIS && (row == ROW_LEFT || row == ROW_RIGHT))
        SetBinding(pad, row == ROW_LEFT ? ROW_RIGHT : ROW_LEFT, device, kind, code);
    return true;
}

// Appends the binding rows and then the two column headers. The choice texts point into
// bindingNames, so UpdateBindingNames can change what the rows show without building the items
// again. An item that could not be appended leaves -1 as its index, which the users of these
// indices test for.
void SOptionsMenu::BuildControlsTab()
{
    HGE_Font* thin = g_InterfaceFonts[FONT_PROXIMATHIN];
    auto binding = [&](float x, float y, SStringEntry* text) -> int32_t
    {
        const int32_t index = AppendChoice(x, y, text, false);
        if (index >= 0)
            items[index].textOffsetX = 4.0f;
        return index;
    };
    for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
    {
        // Rows stand 28 apart: row 0 at 230, row 3 at 314.
        const float y = 230.0f + 28.0f * r;
        if (SMenuItem* label = AppendItem())
        {
            label->kind = MENU_ITEM_PICTURE;
            PlacePageItem(*label, 348, y, 250, 28);
            label->sprite = optionSprites[SPRITE_LABEL_PLATE];
            char id[24];
            // Text ids count from 1, so row 0 looks up OPT_CT_KEY1.
            std::snprintf(id, sizeof id, "OPT_CT_KEY%i", r + 1);
            label->text = FindPageText(id);
            label->selectable = false;
            Hide(*label);
        }
        // Each row of bindingNames is one buffer in two halves: the key's name first, the pad
        // control's name BINDING_NAME_SIZE characters later.
        for (int32_t half = 0; half < 2; ++half)
            bindingTexts[r][half] = {bindingNames[r] + half * BINDING_NAME_SIZE, thin, 2, 0.5f, 1.0f};
        keyboardBinding[r] = binding(602, y, &bindingTexts[r][0]);
        joystickBinding[r] = binding(858, y, &bindingTexts[r][1]);
    }
    auto header = [&](float x, int32_t sprite, const char* id) -> int32_t
    {
        SMenuItem* item = AppendItem();
        if (!item)
            return -1;
        item->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*item, x, 174, 254, 52);
        item->sprite = optionSprites[sprite];
        // The controller header's normal frame is set again by UpdateBindingNames, which needs the
        // index returned here.
        item->normalFrame = item->hoverFrame = item->downFrame = 1;
        item->text = FindPageText(id);
        item->textOffsetY = -8.0f;
        item->selectable = false;
        Hide(*item);
        return int32_t(item - items);
    };
    keyboardHeader = header(602, SPRITE_KEYBOARD_HEADER, "OPT_CT_KEYBOARD");
    controllerHeader = header(858, SPRITE_CONTROLLER_HEADER, "OPT_CT_CONTROLLER");
}

// Appends the refresh button, the two arrows and the joystick's name. Enter calls this before it
// records firstAudioItem, so HandleTabs shows and hides the group together with the binding rows.
void SOptionsMenu::BuildControllerGroup()
{
    // Without an owner the arrows are still appended, with a null sprite.
    const SMenuSprites* sprites = owner ? &owner->sprites : nullptr;
    refreshIcon = -1;
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*item, 1080, 180, 24, 24);
        item->sprite = optionSprites[SPRITE_REFRESH];
        item->selectable = true;
        item->stateColours = true;
        Hide(*item);
        refreshIcon = int32_t(item - items);
    }
    controllerLeft = AppendPageArrow(*this, 874, 196, sprites ? sprites->leftArrowSprite : nullptr, false);
    controllerRight = AppendPageArrow(*this, 1060, 196, sprites ? sprites->rightArrowSprite : nullptr, false);
    // Points at the member buffer that ShowJoystickName rewrites, so a new name shows without
    // touching the item.
    joystickNameText = {joystickName, g_InterfaceFonts[FONT_PROXIMATHIN], 2, 0.4f, 1.0f};
    joystickNameItem = -1;
    if (SMenuItem* item = AppendItem())
    {
        item->kind = MENU_ITEM_TEXT;
        PlacePageItem(*item, 983, 205, 0, 0);
        item->wrapText = false;
        item->text = &joystickNameText;
        item->selectable = false;
        Hide(*item);
        joystickNameItem = int32_t(item - items);
    }
    ShowJoystickName();
}

// Rewrites every row's two names from the profile's bindings. It has to run after each change of a
// binding or of the attached joystick, because the rows show these buffers and not the block.
void SOptionsMenu::UpdateBindingNames()
{
    CGameData* data = FindPageGameData();
    CInputManager* input = GetInputManager();
    if (!data)
        return;
    const SProfileBlock& block = data->Profile.block;
    OIS::Keyboard* keyboard = input->GetKeyboard();
    const bool joystick = input->HasJoystick();
    for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
    {
        char* keyName = bindingNames[r];
        char* padName = bindingNames[r] + BINDING_NAME_SIZE;
        // Both names start empty, so a row without a usable binding shows nothing.
        keyName[0] = padName[0] = '\0';
        if (block.bindings[0].device[r] == int32_t(INPUT_DEVICE_KEYBOARD) && keyboard)
        {
            // Only the low byte of the stored code reaches the key enumeration: 0x11E would be
            // looked up as 0x1E.
            const std::string& name = keyboard->getAsString(OIS::KeyCode(block.bindings[0].code[r] & 0xFF));
            std::snprintf(keyName, BINDING_NAME_SIZE, "%s", name.c_str());
        }
        // Without a joystick the pad column stays blank, though the bindings remain in the block.
        if (joystick && block.bindings[1].device[r] != 0)
        {
            const int32_t code = block.bindings[1].code[r];
            switch (block.bindings[1].kind[r])
            {
            case int32_t(INPUT_KIND_AXIS):
                std::snprintf(padName, BINDING_NAME_SIZE, "Axis %i", code);
                break;
            case int32_t(INPUT_KIND_BUTTON):
                std::snprintf(padName, BINDING_NAME_SIZE, "Button %i", code);
                break;
            case int32_t(INPUT_KIND_HAT):
                std::snprintf(padName, BINDING_NAME_SIZE, "Pov %i", code);
                break;
            default:
                break;
            }
        }
    }
    // Frame 1 of the header stands for a joystick being present, frame 0 for none.
    if (controllerHeader >= 0)
        items[controllerHeader].normalFrame = joystick ? 1 : 0;
}

void SOptionsMenu::ShowJoystickName()
{
    CInputManager* input = GetInputManager();
    const char* name = input->HasJoystick() ? input->GetJoystickName() : NO_GAMEPAD;
    std::snprintf(joystickName, sizeof joystickName, "%s", name ? name : "");
}

// Starts a rebinding: a click on either column of a row opens the INPUT box, remembers the row and
// arms the capture. CompleteCapture finishes it in a later step, or InputBoxCallback ends it. The
// column clicked does not matter, since the device of the captured input decides which set is
// written.
void SOptionsMenu::HandleBindingClicks()
{
    for (int32_t r = 0; r < PROFILE_BINDING_ROWS; ++r)
        for (int32_t index : {keyboardBinding[r], joystickBinding[r]})
        {
            if (index < 0 || !items[index].clicked)
                continue;
            focusedItem = index;
            items[index].clicked = items[index].pressed = false;
            ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_INPUT"), PageTextOf("MSGBOX_BODY_INPUT"),
                           BOX_CANCEL, nullptr, InputBoxCallback, this, false);
            reboundRow = r;
            GetInputManager()->ArmCapture();
            break;
        }
}

// Polled by Update, also while the page slides in or out. It does nothing until an armed capture
// has received an input.
void SOptionsMenu::CompleteCapture(CGameData& data)
{
    CInputManager* input = GetInputManager();
    if (!input->IsCaptureArmed() || !input->IsCaptured())
        return;
    if (owner && owner->messageBox && owner->messageBox->loaded)
        owner->messageBox->Unload();
    // The result is not needed: after a refused input the row keeps its binding and the names are
    // simply written again.
    ApplyCapturedInput(data.Profile.block, reboundRow, input->GetCapturedDevice(), input->GetCapturedKind(),
                       input->GetCapturedCode());
    input->DisarmCapture();
    reboundRow = -1;
    UpdateBindingNames();
}

void SOptionsMenu::RestartInput()
{
    CInputManager* input = GetInputManager();
    input->Shutdown(true);
    input->Init(reinterpret_cast<size_t>(GetKernel()->GetWindowHandle()));
}

// Reopens the input devices to pick up a joystick plugged in or removed. Unlike StepController it
// keeps the profile's bindings and the preferred joystick.
void SOptionsMenu::RefreshControllers()
{
    CGameData* data = FindPageGameData();
    RestartInput();
    if (data)
    {
        data->InputContext = INPUT_CONTEXT_NONE;
        data->BindMenuActions();
    }
    UpdateBindingNames();
    ShowJoystickName();
}

// Moves to the next or previous joystick in a ring, stores its name as the preferred one and
// restarts the input. With fewer than two joysticks it changes nothing.
void SOptionsMenu::StepController(CGameData& data, int32_t direction)
{
    CInputManager* input = GetInputManager();
    OIS::InputManager* system = input->GetInputSystem();
    if (!system || input->GetJoystickCount() <= 1)
        return;
    // The attached joysticks by name, in the input library's order; the open
    // one is added where it stands when the library lists only free ones.
    std::vector<std::string> names;
    for (const auto& [type, vendor] : system->listFreeDevices())
        if (type == OIS::OISJoyStick)
            names.push_back(vendor);
    const std::string current =
        input->HasJoystick() && input->GetJoystickName() ? input->GetJoystickName() : "";
    auto found = std::find(names.begin(), names.end(), current);
    if (found == names.end() && !current.empty())
    {
        // The position is held within the list: with one free name and a reported position of 3,
        // the open joystick goes in at index 1. The iterator that insert returns replaces the old
        // one, which the insertion made invalid.
        const size_t at = std::min(names.size(), size_t(std::max(0, input->GetJoystickPosition())));
        found = names.insert(names.begin() + std::ptrdiff_t(at), current);
    }
    if (names.size() <= 1)
        return;
    const int32_t count = int32_t(names.size());
    const int32_t position = found == names.end() ? 0 : int32_t(found - names.begin());
    // Going left adds count - 1 instead of subtracting 1, which keeps the remainder from being
    // negative: of three names, position 0 steps left to (0 + 2) % 3 = 2.
    const int32_t next = (position + (direction < 0 ? count - 1 : 1)) % count;
    char* preferred = data.Profile.block.preferredJoystick;
    std::snprintf(preferred, sizeof data.Profile.block.preferredJoystick, "%s", names[size_t(next)].c_str());
    RestartInput();
    // Another joystick gets the default bindings, so the rows' names are rewritten below.
    data.SetDefaultBindings(data.Profile.block);
    data.BindMenuActions();
    UpdateBindingNames();
    ShowJoystickName();
}
