/*
 * Turns keyboard, stick and mouse input into focus moves and item states. HandleMenuInput picks
 * the active page, has ReadCommand reduce the input actions to one command, moves the focus
 * through FindNeighbourItem, and then lets UpdateItem set the hovered, down, pressed and clicked
 * flags. Keyboard use goes through the same item code as the mouse: the cursor is put on the
 * focused item and the enter command is made to look like a button. The globals carry repeat
 * timing and the last button state between calls, so the timing counts calls, not seconds.
 */
#include "game/menu/MenuInput.h"

#include <cmath>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuSound.h"

bool previousButtonHeld = false;
// Shared by the stepping of held directions and the pulses of a held button. A direction press
// makes it negative, which gives the wait before the first repeat.
float menuRepeatTimer = 0.0f;
bool menuFastRepeat = false;

namespace
{

constexpr float STICK_THRESHOLD = 0.4f;
constexpr float REPEAT_STEP = 0.02f;
constexpr float REPEAT_FIRST = 0.8f; // held repeat: the first fast pulse
constexpr float REPEAT_NEXT = 0.3f;  // held repeat: the pulses after it
constexpr float VIRTUAL_WIDTH = 1280.0f;
constexpr float VIRTUAL_HEIGHT = 720.0f;

struct SMenuActions
{
    const SInputAction* up;
    const SInputAction* down;
    const SInputAction* left;
    const SInputAction* right;
    const SInputAction* enter;
    const SInputAction* back;
    const SInputAction* start;
};

SMenuActions FindMenuActions()
{
    static const uint32_t ids[7] = {HashName("MENU_UP"),    HashName("MENU_DOWN"),  HashName("MENU_LEFT"),
                                    HashName("MENU_RIGHT"), HashName("MENU_ENTER"), HashName("MENU_BACK"),
                                    HashName("MENU_START")};
    const CInputManager* input = GetInputManager();
    return {input->FindAction(ids[0]), input->FindAction(ids[1]), input->FindAction(ids[2]),
            input->FindAction(ids[3]), input->FindAction(ids[4]), input->FindAction(ids[5]),
            input->FindAction(ids[6])};
}

bool Held(const SInputAction* a)
{
    return a && a->Held;
}

bool Pressed(const SInputAction* a)
{
    return a && a->Pressed;
}

float Value(const SInputAction* a)
{
    return a ? a->Value : 0.0f;
}

bool Eligible(const SMenuItem& item)
{
    return item.visible && item.enabled && item.selectable;
}

// Pages set the focus and links from saved data: anything outside the page's
// items counts as none.
bool InPage(const SMenuPage& page, int32_t index)
{
    return index >= 0 && index < page.itemCount;
}

const SMenuItem* FocusedItem(const SMenuPage& page)
{
    return InPage(page, page.focusedItem) ? &page.items[page.focusedItem] : nullptr;
}

void StartCommand(CMenuControl* control, int32_t* command, int32_t value)
{
    *command = value;
    control->keyboardNavigation = true;
}

// A held direction on a repeating item: once now, then as the timer comes round.
void SteppingRepeat(CMenuControl* control, int32_t* command, int32_t value)
{
    // After a press the timer starts at -0.8, so about 40 calls of 0.02 pass before it reaches 0
    // and a repeat is sent; later ones come about 15 calls apart. The additions gather rounding
    // error, so a value just above 0 is snapped to 0 below, or this exact test would miss it.
    if (menuRepeatTimer == 0.0f)
        StartCommand(control, command, value);
    menuRepeatTimer += REPEAT_STEP;
    if (menuRepeatTimer > REPEAT_NEXT)
        menuRepeatTimer = 0.0f;
    if (menuRepeatTimer > 0.0f && menuRepeatTimer < REPEAT_STEP)
        menuRepeatTimer = 0.0f;
}

int32_t ReadCommand(CMenuControl* control, const SMenuPage& page)
{
    const SMenuActions a = FindMenuActions();
    const SMenuItem* focused = FocusedItem(page);
    const bool repeating = focused && focused->repeat;
    int32_t command = MENU_CMD_NONE;

    // This test stands apart from the chain below, whose commands overwrite it: with down held, a
    // press of back gives back.
    if (Held(a.down) && Value(a.down) >= STICK_THRESHOLD)
    {
        if (Pressed(a.down))
        {
            StartCommand(control, &command, MENU_CMD_DOWN);
            menuRepeatTimer = -REPEAT_FIRST;
            menuFastRepeat = false;
        }
        else if (repeating)
            SteppingRepeat(control, &command, MENU_CMD_DOWN);
    }

    const bool stickUp = Value(a.down) <= -STICK_THRESHOLD;
    if (Held(a.up) || (Held(a.down) && stickUp))
    {
        if (Pressed(a.up) || (Pressed(a.down) && stickUp))
        {
            StartCommand(control, &command, MENU_CMD_UP);
            menuRepeatTimer = -REPEAT_FIRST;
            menuFastRepeat = false;
        }
        else if (repeating)
            SteppingRepeat(control, &command, MENU_CMD_UP);
    }
    else if (Pressed(a.left) || (Pressed(a.right) && Value(a.right) <= -STICK_THRESHOLD))
        StartCommand(control, &command, MENU_CMD_LEFT);
    else if (Pressed(a.right))
        StartCommand(control, &command, MENU_CMD_RIGHT);
    else if (Held(a.enter))
    {
        // A held enter on a repeating item sends the command call after call; HeldRepeat turns
        // that into spaced pulses.
        if (Pressed(a.enter))
        {
            StartCommand(control, &command, MENU_CMD_ENTER);
            menuRepeatTimer = 0.0f;
            menuFastRepeat = false;
        }
        else if (repeating)
            StartCommand(control, &command, MENU_CMD_ENTER);
    }
    else if (Pressed(a.back))
        StartCommand(control, &command, MENU_CMD_BACK);
    else if (Pressed(a.start))
        StartCommand(control, &command, MENU_CMD_START);
    return command;
}

void PutCursorOnFocus(CMenuControl* control, const SMenuPage& page, float* cursor)
{
    const SMenuItem* focused = FocusedItem(page);
    if (!focused)
        return;
    // Both copies are written: FindNeighbourItem searches from the control's cursorX and cursorY,
    // while the hit test in HandleMenuInput reads the cursor array.
    MenuItemFocusPoint(*focused, &cursor[0], &cursor[1]);
    control->cursorX = cursor[0];
    control->cursorY = cursor[1];
}

bool UnderCursor(const SMenuItem& item, float cx, float cy)
{
    // A scale of -1 is unset. The left and top edges count and the right and bottom do not, so
    // items that touch do not both match on the shared edge: x 0.5, width 0.2 and anchor 0.5 cover
    // 0.4 up to, but not including, 0.6.
    const float w = item.scaleX == -1.0f ? item.width : item.width * item.scaleX;
    const float h = item.scaleY == -1.0f ? item.height : item.height * item.scaleY;
    const float px = item.x + item.offsetX;
    const float py = item.y + item.offsetY;
    return px - item.anchorX * w <= cx && cx < px + (1.0f - item.anchorX) * w &&
           py - item.anchorY * h <= cy && cy < py + (1.0f - item.anchorY) * h;
}

// The button state of one call; the focus rule may clear it for the rest of it.
struct SButton
{
    bool held;
    bool released;
    bool pressed;
};

void MoveFocus(CMenuControl* control, SMenuPage& page, int32_t j, SButton& button)
{
    if (!control->keyboardNavigation)
    {
        page.focusedItem = j;
        return;
    }
    const int32_t link = page.items[j].activateLink;
    if (link == MENU_LINK_SEARCH || !InPage(page, link))
        return;
    page.focusedItem = link;
    // The item loop shares this button, so it is cleared: otherwise the newly focused item, if
    // later in the page, would take the same input. Clearing previousButtonHeld keeps the next
    // call from seeing a release.
    button = {false, false, false};
    previousButtonHeld = false;
}

void HeldRepeat(SMenuItem& item)
{
    menuRepeatTimer += REPEAT_STEP;
    const float period = menuFastRepeat ? REPEAT_NEXT : REPEAT_FIRST;
    if (menuRepeatTimer >= period)
    {
        menuFastRepeat = true;
        // A pulse lasts one call, because UpdateItem rewrites pressed before calling this. The
        // first comes after about 40 calls of holding, the next ones about 15 apart.
        item.pressed = true;
        menuRepeatTimer = 0.0f;
    }
}

void UpdateItem(CMenuControl* control, SMenuPage& page, int32_t j, float cx, float cy, SButton& button)
{
    SMenuItem& item = page.items[j];
    if (!Eligible(item))
    {
        item.pressed = false;
        return;
    }
    const bool hit = (control->keyboardNavigation && j == page.focusedItem) || UnderCursor(item, cx, cy);
    if (!hit)
    {
        item.hovered = false;
        // Leaving a plain button while holding disarms it, so a release elsewhere makes no click;
        // a toggle keeps its state.
        if (!item.toggle)
            item.down = item.clicked = false;
        return;
    }
    if (item.toggle)
    {
        item.hovered = true;
        if (!button.held)
            return;
        item.pressed = button.pressed;
        if (button.pressed)
        {
            // clicked takes the old state, so it is set when the toggle goes off and cleared when
            // it goes on. Toggles act on the press, not the release.
            item.clicked = item.down;
            item.down = !item.down;
            if (item.down)
                PlayMenuSound(item.pressSound);
            MoveFocus(control, page, j, button);
        }
        return;
    }
    if (button.held)
    {
        // Sliding onto a button with the button held does not arm it.
        if (!button.pressed && !item.down)
            return;
        item.pressed = button.pressed;
        if (item.repeat)
            HeldRepeat(item);
        item.down = true;
        item.hovered = true;
        item.clicked = false;
        if (button.pressed)
            PlayMenuSound(item.pressSound);
        return;
    }
    if (!item.hovered)
        PlayMenuSound(item.hoverSound);
    item.hovered = true;
    // The click comes on release: an earlier call with the button held set down, and this one
    // turns it into clicked.
    if (item.down)
    {
        item.clicked = true;
        if (!control->keyboardNavigation || button.released)
            MoveFocus(control, page, j, button);
    }
    item.down = false;
    item.pressed = false;
    if (!control->keyboardNavigation)
        page.focusedItem = j;
}

} // namespace

// Gives the centre of the plain rectangle in 1280 by 720 units; scale, offsets and anchor do not
// enter. x 0.25 with width 0.5 gives 640.
void MenuItemFocusPoint(const SMenuItem& item, float* x, float* y)
{
    *x = (item.x + item.width / 2.0f) * VIRTUAL_WIDTH;
    *y = (item.y + item.height / 2.0f) * VIRTUAL_HEIGHT;
}

void HandleMenuInput(CMenuControl* control, float* cursor, bool buttonHeld, bool buttonReleased,
                     bool buttonPressed)
{
    const int32_t savedSlot = control->activeSlot;
    // An open box takes the input by standing in as the active slot, which FindNeighbourItem also
    // reads. The saved slot must be put back on each way out.
    if (control->messageBoxOpen)
        control->activeSlot = MENU_BOX_SLOT;
    control->menuCommand = MENU_CMD_NONE;
    SMenuPage* page = control->activeSlot >= 0 && control->activeSlot < MENU_DISPLAY_SLOTS
                          ? control->displaySlots[control->activeSlot]
                          : nullptr;
    if (!page)
    {
        control->activeSlot = savedSlot;
        return;
    }

    if (buttonPressed && !control->keyboardNavigation)
    {
        menuRepeatTimer = 0.0f;
        menuFastRepeat = false;
    }
    // While a rebinding waits for its key, keys do not navigate.
    if (!control->keyCapture)
        control->menuCommand = ReadCommand(control, *page);

    SButton button = {buttonHeld, buttonReleased, buttonPressed};
    const int32_t command = control->menuCommand;
    if (control->keyboardNavigation)
    {
        if (!control->textEntryActive)
        {
            // The first call sets the starting point of the search, the second moves the cursor to
            // the new focus so the hit test below finds it.
            PutCursorOnFocus(control, *page, cursor);
            FindNeighbourItem(control);
            PutCursorOnFocus(control, *page, cursor);
        }
        // Enter acts as a button in two steps: the first call gives held and pressed, and the next
        // call without the command gives released, which completes the click. During text entry
        // back does the same.
        if (command == MENU_CMD_ENTER || (command == MENU_CMD_BACK && control->textEntryActive))
            button = {true, false, !previousButtonHeld};
        else if (previousButtonHeld)
        {
            button.released = !button.held;
            button.pressed = false;
        }
    }
    previousButtonHeld = button.held;

    const float cx = cursor[0] / VIRTUAL_WIDTH;
    const float cy = cursor[1] / VIRTUAL_HEIGHT;
    if (!page->leaving && !page->poppingIn)
        for (int32_t j = 0; j < page->itemCount; ++j)
            UpdateItem(control, *page, j, cx, cy, button);
    control->activeSlot = savedSlot;
}

void FindNeighbourItem(CMenuControl* control)
{
    // Indexed by the command value, as links is, so the rows must follow the command order. y
    // grows downwards, so up is -1.
    static const float directions[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    const int32_t command = control->menuCommand;
    if (command < MENU_CMD_UP || command > MENU_CMD_RIGHT)
        return;
    SMenuPage* page = control->activeSlot >= 0 && control->activeSlot < MENU_DISPLAY_SLOTS
                          ? control->displaySlots[control->activeSlot]
                          : nullptr;
    // No focus moves while the page pops in or leaves, not even by a link.
    if (!page || page->leaving || page->poppingIn)
        return;
    if (const SMenuItem* focused = FocusedItem(*page))
    {
        const int32_t link = focused->links[command];
        if (link == MENU_LINK_BLOCKED)
            return;
        if (InPage(*page, link) && Eligible(page->items[link]))
        {
            page->focusedItem = link;
            return;
        }
    }

    const float dx = directions[command][0], dy = directions[command][1];
    // The first pass accepts items within about 41 degrees of the direction, the second nearly the
    // whole half-plane, so an item far off the axis is taken just when the first pass finds
    // nothing.
    for (int pass = 0; pass < 2; ++pass)
    {
        int32_t best = -1;
        float bestScore = 10000.0f;
        for (int32_t j = 0; j < page->itemCount; ++j)
        {
            const SMenuItem& item = page->items[j];
            if (j == page->focusedItem || !Eligible(item))
                continue;
            float fx, fy;
            MenuItemFocusPoint(item, &fx, &fy);
            const float ox = fx - control->cursorX, oy = fy - control->cursorY;
            const float dist = std::sqrt(ox * ox + oy * oy);
            if (!(dist > 0.0f))
                continue; // a point on the search point has no direction
            float c = (ox * dx + oy * dy) / dist;
            if (pass == 0 && c < 0.75f)
                continue;
            if (pass == 1)
            {
                if (c < 0.1f)
                    continue;
                if (c < 0.5f)
                    c = 0.5f;
            }
            // The lowest score wins, and off-axis items pay for their angle: 200 away straight
            // ahead scores 200, while 150 away at c 0.8 scores 150 / 0.512, about 293, and loses.
            // On a tie the lower index stays.
            const float score = c >= 0.95f ? dist / c : dist / (c * c * c);
            if (score < bestScore)
            {
                bestScore = score;
                best = j;
            }
        }
        if (best >= 0)
        {
            page->focusedItem = best;
            return;
        }
    }
}
