/*
 * Feeds OIS keyboard, mouse and joystick devices from SDL events. The factory registers itself as
 * the input event sink and hands each event to the queue of the device it concerns; nothing is
 * interpreted there. A device works through its queue in capture, where it updates its state and
 * calls its listener, so the listener runs at the game's capture and not inside the message pump.
 * A joystick needs _initialize before its first capture, since its axis and button counts come
 * from there. The factory owns its devices and deletes those left over in its destructor.
 */
#include "platform/os/OisSdlFactory.h"

#include <SDL2/SDL.h>
#include <ois/OISException.h>
#include <ois/OISKeyboard.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/os/EventSink.h"
#include "platform/os/HapticForceFeedback.h"
#include "platform/os/InputDevices.h"
#include "platform/os/OisKeyCodes.h"

namespace plat::os
{
namespace
{
// The events a device was given since its last capture. Fixed, so that the
// pump's hand-over allocates nothing; a full queue drops further events.
class SEventQueue
{
public:
    static constexpr size_t CAPACITY = 256;

    void Push(const SDL_Event& event)
    {
        if (Count == CAPACITY)
            return;
        // The write position wraps round the ring: with Head at 250 and 10 events waiting, the
        // next one goes to slot 260 % 256 = 4.
        Events[(Head + Count) % CAPACITY] = event;
        ++Count;
    }
    size_t Size() const { return Count; }
    bool Empty() const { return Count == 0; }
    // Counts from the oldest event, so At(0) is what Pop would return next; i must be below
    // Size(), or a stale slot is read.
    const SDL_Event& At(size_t i) const { return Events[(Head + i) % CAPACITY]; }
    // The queue must not be empty: Count is unsigned and would wrap round below 0. The event is
    // returned as a copy because its slot may be written again by a later Push.
    SDL_Event Pop()
    {
        const SDL_Event event = Events[Head];
        Head = (Head + 1) % CAPACITY;
        --Count;
        return event;
    }
    void Clear() { Head = Count = 0; }

private:
    SDL_Event Events[CAPACITY];
    size_t Head = 0;
    size_t Count = 0;
};

// Bridges the sink's plain function pointer to the factory, which its constructor passes as the
// user pointer.
void InputSink(const SDL_Event& event, void* user)
{
    static_cast<OisSdlFactory*>(user)->HandleEvent(event);
}

int ClampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}
} // namespace

// SDL's key presses with the text that SDL delivers apart from them.
class SdlKeyboard : public OIS::Keyboard
{
public:
    SdlKeyboard(OIS::InputManager* creator, bool buffered, const OisSdlFactory& factory)
        : OIS::Keyboard(OIS_SDL_VENDOR, buffered, 0, creator), Factory(factory)
    {
    }

    void Push(const SDL_Event& event) { Queue.Push(event); }

    // The range check comes first, so an odd code reads as up instead of reaching outside the
    // table. KC_UNASSIGNED reads as up too, because KeyDown sets no entry for it.
    bool isKeyDown(OIS::KeyCode key) const override { return key >= 0 && key < 256 && Keys[key]; }

    // Names a key by what the current layout puts on it, then by its position, then as "Unknown".
    // With a German layout the key at the US Y position is thus called "Z". The result refers to a
    // member that the next call overwrites, so a caller who needs two names must copy the first.
    const std::string& getAsString(OIS::KeyCode key) override
    {
        const SDL_Scancode scancode = ScancodeFromOisKey(key);
        const char* name = "";
        if (scancode != SDL_SCANCODE_UNKNOWN)
        {
            const SDL_Keycode keycode = SDL_GetKeyFromScancode(scancode);
            if (keycode != SDLK_UNKNOWN)
                name = SDL_GetKeyName(keycode);
            if (!name || !*name)
                name = SDL_GetScancodeName(scancode);
        }
        char converted[64];
        Utf8ToCodePage(name && *name ? name : "Unknown", converted, sizeof(converted), Factory.GetCodePage());
        Name = converted;
        return Name;
    }

    void copyKeyStates(char keys[256]) const override
    {
        for (int i = 0; i < 256; ++i)
            keys[i] = Keys[i] ? 1 : 0;
    }

    // The flag is only stored: capture calls the listener whenever one is set, whatever its value.
    void setBuffered(bool buffered) override { mBuffered = buffered; }
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }

    void _initialize() override
    {
        std::memset(Keys, 0, sizeof(Keys));
        mModifiers = 0;
        Queue.Clear();
    }

    // Replays the queued events in order, joining each press with the text event right behind it
    // so that the listener gets the key and its character in one call.
    void capture() override
    {
        size_t count = Queue.Size();
        // SDL queues a key's text right behind the key; when the pump has
        // not handed it over yet, the key waits for the next capture.
        if (count > 0)
        {
            const SDL_Event& last = Queue.At(count - 1);
            // Only the last queued event can be cut off from its text, since an earlier one
            // already has its successor in the queue. A press held back here stays at the head,
            // and its text lands behind it once the pump goes on.
            if (last.type == SDL_KEYDOWN && !last.key.repeat && TextPending())
                --count;
        }
        while (count > 0)
        {
            const SDL_Event event = Queue.Pop();
            --count;
            const char* text = nullptr;
            // Declared outside the block below because text points into it and is still read by
            // KeyDown.
            SDL_Event textEvent;
            // The count is checked before the look ahead, because At(0) means nothing once the
            // last event has been popped.
            if (event.type == SDL_KEYDOWN && count > 0 && Queue.At(0).type == SDL_TEXTINPUT)
            {
                textEvent = Queue.Pop();
                --count;
                text = textEvent.text.text;
            }
            if (event.type == SDL_KEYDOWN)
                KeyDown(event.key, text);
            else if (event.type == SDL_KEYUP)
                KeyUp(event.key);
            else if (event.type == SDL_TEXTINPUT)
                TypeRest(event.text.text);
        }
    }

private:
    static bool TextPending()
    {
        SDL_Event next;
        // PEEKEVENT leaves the event in SDL's queue, and the full type range makes this the very
        // next event of any kind, not merely the next text.
        return SDL_WasInit(SDL_INIT_EVENTS) != 0 &&
               SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
               next.type == SDL_TEXTINPUT;
    }

    // The next character of UTF-8 text as a code-page byte; 0 for what the
    // code page cannot hold and for control characters (Delete included).
    unsigned NextChar(const char*& text) const
    {
        uint32_t codePoint = 0;
        // The caller's pointer moves past one whole character even when 0 is returned, which is
        // what lets TypeRest reach the end of its text. An e with an acute accent, two bytes in
        // UTF-8, moves it by two. The text must not be empty.
        text += DecodeUtf8(text, std::strlen(text), &codePoint);
        const int byte = UnicodeToCodePage(codePoint, Factory.GetCodePage());
        return byte >= 32 && byte != 127 ? static_cast<unsigned>(byte) : 0u;
    }

    // Works the modifiers out afresh from the key table instead of toggling bits, so letting go of
    // the left Shift while the right one is held keeps Shift set. It must run after the table
    // changes and before the listener is called.
    void UpdateModifiers()
    {
        mModifiers = 0;
        if (Keys[OIS::KC_LSHIFT] || Keys[OIS::KC_RSHIFT])
            mModifiers |= Shift;
        if (Keys[OIS::KC_LCONTROL] || Keys[OIS::KC_RCONTROL])
            mModifiers |= Ctrl;
        if (Keys[OIS::KC_LMENU] || Keys[OIS::KC_RMENU])
            mModifiers |= Alt;
    }

    // Reports one press with the first character of its text and leaves the others to TypeRest:
    // for the text "ab" the key carries "a", and "b" follows as a press of KC_UNASSIGNED. A repeat
    // is dropped together with its text, which capture has already taken out of the queue.
    void KeyDown(const SDL_KeyboardEvent& key, const char* text)
    {
        // The game repeats what it wants repeated itself.
        if (key.repeat)
            return;
        const OIS::KeyCode code = OisKeyFromScancode(key.keysym.scancode);
        unsigned character = 0;
        if (text && *text)
            character = NextChar(text);
        else if (code == OIS::KC_RETURN || code == OIS::KC_NUMPADENTER)
            character = 13;
        else if (code == OIS::KC_BACK)
            character = 8;
        // Text mode Off takes away the character only; the press itself is still reported.
        if (mTextMode == Off)
            character = 0;
        // A key without a game code still reaches the listener but leaves no mark in the table,
        // where all such keys would share one entry.
        if (code != OIS::KC_UNASSIGNED)
            Keys[code] = true;
        UpdateModifiers();
        if (mListener)
            mListener->keyPressed(OIS::KeyEvent(this, code, character));
        if (text)
            TypeRest(text);
    }

    void KeyUp(const SDL_KeyboardEvent& key)
    {
        const OIS::KeyCode code = OisKeyFromScancode(key.keysym.scancode);
        if (code != OIS::KC_UNASSIGNED)
            Keys[code] = false;
        UpdateModifiers();
        if (mListener)
            mListener->keyReleased(OIS::KeyEvent(this, code, 0));
    }

    // Characters that came without a key of their own (composed input, or
    // more than one character for a key) arrive as presses of no key.
    void TypeRest(const char* text)
    {
        while (*text)
        {
            const unsigned character = NextChar(text);
            // The mode and the listener are tested after decoding, so the text is used up even
            // when nobody receives it. No release follows such a press.
            if (character && mTextMode != Off && mListener)
                mListener->keyPressed(OIS::KeyEvent(this, OIS::KC_UNASSIGNED, character));
        }
    }

    // Asked for the code page at each conversion. The reference stays valid because the factory
    // owns the keyboard and deletes it no later than in its own destructor.
    const OisSdlFactory& Factory;
    SEventQueue Queue;
    bool Keys[256] = {};
    std::string Name;
};

// SDL's pointer in window pixels, with the motion summed over a capture.
class SdlMouse : public MouseDevice
{
public:
    SdlMouse(OIS::InputManager* creator, bool buffered) : MouseDevice(OIS_SDL_VENDOR, buffered, 0, creator) {}

    void Push(const SDL_Event& event) { Queue.Push(event); }

    // Moves the stored position first and then warps to the clamped result. SDL answers a warp
    // with a motion event, so the target is noted for capture to recognise: a warp from x 100 to x
    // 400 would otherwise count as 300 pixels of hand movement. Without a focused window only the
    // stored position changes.
    void SetPosition(int x, int y) override
    {
        MouseDevice::SetPosition(x, y);
        // Keep the system pointer on it; the warp's own motion is not motion.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            return;
        if (SDL_Window* window = SDL_GetMouseFocus())
        {
            SDL_WarpMouseInWindow(window, mState.X.abs, mState.Y.abs);
            WarpPending = true;
            WarpX = mState.X.abs;
            WarpY = mState.Y.abs;
        }
    }

    void setBuffered(bool buffered) override { mBuffered = buffered; }
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }

    void _initialize() override
    {
        mState.clear();
        Queue.Clear();
    }

    // Sums all motion since the last capture into one mouseMoved call, while buttons are reported
    // at their place in the queue with the position reached by then. Two motions of 3 and 4 pixels
    // and one wheel notch give X.rel 7, Z.rel 120 and a single call after the loop.
    void capture() override
    {
        // Only the relative values start again at 0; the absolute ones, the wheel's included,
        // carry on from capture to capture.
        mState.X.rel = mState.Y.rel = mState.Z.rel = 0;
        bool moved = false;
        while (!Queue.Empty())
        {
            const SDL_Event event = Queue.Pop();
            switch (event.type)
            {
            case SDL_MOUSEMOTION:
                mState.X.abs = ClampInt(event.motion.x, 0, mState.width);
                mState.Y.abs = ClampInt(event.motion.y, 0, mState.height);
                // The comparison uses the event's own coordinates, not the clamped ones. The match
                // clears the mark, so a later motion to the same point counts as usual.
                if (WarpPending && event.motion.x == WarpX && event.motion.y == WarpY)
                    WarpPending = false;
                else
                {
                    mState.X.rel += event.motion.xrel;
                    mState.Y.rel += event.motion.yrel;
                }
                moved = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                Button(event.button);
                break;
            case SDL_MOUSEWHEEL:
            {
                int steps = event.wheel.y;
                if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                    steps = -steps;
                // One notch is 120, as the game's wheel units are.
                mState.Z.rel += steps * 120;
                mState.Z.abs += steps * 120;
                moved = true;
                break;
            }
            default:
                break;
            }
        }
        if (moved && mListener)
            mListener->mouseMoved(OIS::MouseEvent(this, mState));
    }

private:
    void Button(const SDL_MouseButtonEvent& button)
    {
        int id = -1;
        // SDL numbers the buttons left, middle, right from 1, OIS left, right, middle from 0, so
        // these three are mapped by name. Further buttons just shift down by one: SDL's 4 becomes
        // 3.
        switch (button.button)
        {
        case SDL_BUTTON_LEFT:
            id = OIS::MB_Left;
            break;
        case SDL_BUTTON_RIGHT:
            id = OIS::MB_Right;
            break;
        case SDL_BUTTON_MIDDLE:
            id = OIS::MB_Middle;
            break;
        default:
            id = button.button - 1;
            break;
        }
        // An SDL button number of 0 would come out as -1; the check keeps it and numbers above
        // MB_Button7 away from the shift below.
        if (id < 0 || id > OIS::MB_Button7)
            return;
        const auto which = static_cast<OIS::MouseButtonID>(id);
        if (button.type == SDL_MOUSEBUTTONDOWN)
        {
            // The bit changes before the listener is called, so the state it receives already
            // includes this button; id 2 sets the mask 4.
            mState.buttons |= 1 << id;
            if (mListener)
                mListener->mousePressed(OIS::MouseEvent(this, mState), which);
        }
        else
        {
            mState.buttons &= ~(1 << id);
            if (mListener)
                mListener->mouseReleased(OIS::MouseEvent(this, mState), which);
        }
    }

    SEventQueue Queue;
    bool WarpPending = false;
    int WarpX = 0;
    int WarpY = 0;
};

// An SDL joystick; one that SDL's game-controller database knows reports
// the pad layout, a driving wheel its raw numbering.
class SdlJoyStick : public JoyStickDevice
{
public:
    static constexpr int PAD_AXES = 6;
    static constexpr int PAD_BUTTONS = 12;

    // Takes over the open handle, which the destructor closes. A non-null controller selects the
    // pad layout. The instance id is kept because SDL's events name a joystick by it, while index
    // is merely its place in the device list at creation.
    SdlJoyStick(OIS::InputManager* creator, bool buffered, int index, const char* name, bool wheel,
                SDL_GameController* controller, SDL_Joystick* joystick)
        : JoyStickDevice(name, buffered, index, creator, controller != nullptr, wheel),
          Controller(controller), Joystick(joystick), Instance(SDL_JoystickInstanceID(joystick))
    {
        // A joystick without haptics leaves Feedback empty, and queryInterface then returns null.
        if (auto haptic = OpenSdlHaptic(joystick))
            Feedback = std::make_unique<HapticForceFeedback>(std::move(haptic));
    }

    ~SdlJoyStick() override
    {
        // The haptic device was opened from the joystick, so it goes before the joystick is
        // closed.
        Feedback.reset();
        // A joystick obtained from a controller belongs to that controller, so exactly one of the
        // two handles is closed.
        if (Controller)
            SDL_GameControllerClose(Controller);
        else
            SDL_JoystickClose(Joystick);
    }

    // True when the event is this joystick's (in the numbering it reports).
    bool Takes(const SDL_Event& event) const
    {
        switch (event.type)
        {
        case SDL_JOYAXISMOTION:
            return !PadLayout && event.jaxis.which == Instance;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            return !PadLayout && event.jbutton.which == Instance;
        case SDL_JOYHATMOTION:
            return !PadLayout && event.jhat.which == Instance;
        case SDL_CONTROLLERAXISMOTION:
            return PadLayout && event.caxis.which == Instance;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            return PadLayout && event.cbutton.which == Instance;
        default:
            return false;
        }
    }

    void Push(const SDL_Event& event) { Queue.Push(event); }

    void setBuffered(bool buffered) override { mBuffered = buffered; }

    // The interface returned stays owned by the joystick and dies with it.
    OIS::Interface* queryInterface(OIS::Interface::IType type) override
    {
        return type == OIS::Interface::ForceFeedback ? Feedback.get() : nullptr;
    }

    void _initialize() override
    {
        // SDL's counts are negative on failure, which max turns into 0 before they become vector
        // sizes. These sizes are also the limits that Axis and Button check against.
        const int axes = PadLayout ? PAD_AXES : std::max(0, SDL_JoystickNumAxes(Joystick));
        const int buttons = PadLayout ? PAD_BUTTONS : std::max(0, SDL_JoystickNumButtons(Joystick));
        // OIS keeps room for four hats in its state, hence the upper bound; a pad has one, built
        // from its cross buttons.
        mPOVs = PadLayout ? 1 : std::clamp(SDL_JoystickNumHats(Joystick), 0, 4);
        mSliders = 0;
        mState.mAxes.assign(static_cast<size_t>(axes), OIS::Axis());
        mState.mButtons.assign(static_cast<size_t>(buttons), false);
        mState.clear();
        Queue.Clear();
    }

    // Unlike the mouse, reports each event on its own and in order, without merging several
    // movements of one axis.
    void capture() override
    {
        while (!Queue.Empty())
        {
            const SDL_Event event = Queue.Pop();
            switch (event.type)
            {
            case SDL_JOYAXISMOTION:
                Axis(event.jaxis.axis, event.jaxis.value);
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                Button(event.jbutton.button, event.jbutton.state == SDL_PRESSED);
                break;
            case SDL_JOYHATMOTION:
                Hat(event.jhat.hat, HatDirection(event.jhat.value));
                break;
            case SDL_CONTROLLERAXISMOTION:
                Axis(PadAxis(event.caxis.axis), event.caxis.value);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                PadButton(event.cbutton.button, event.cbutton.state == SDL_PRESSED);
                break;
            default:
                break;
            }
        }
    }

private:
    // Translates SDL's hat bits one by one, so diagonals come out as two directions: up and right,
    // 1 | 2 = 3, becomes North | East. No bit set gives Centered.
    static int HatDirection(Uint8 value)
    {
        int direction = OIS::Pov::Centered;
        if (value & SDL_HAT_UP)
            direction |= OIS::Pov::North;
        if (value & SDL_HAT_DOWN)
            direction |= OIS::Pov::South;
        if (value & SDL_HAT_RIGHT)
            direction |= OIS::Pov::East;
        if (value & SDL_HAT_LEFT)
            direction |= OIS::Pov::West;
        return direction;
    }

    static int PadAxis(Uint8 axis)
    {
        switch (axis)
        {
        case SDL_CONTROLLER_AXIS_LEFTY:
            return 0;
        case SDL_CONTROLLER_AXIS_LEFTX:
            return 1;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            return 2;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            return 3;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            return 4;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            return 5;
        default:
            // Axis turns -1 away, so an axis outside the layout is ignored.
            return -1;
        }
    }

    // Sends a pad button either to Button under its fixed number or, for the cross, to hat 0.
    // Numbers 6 and 7 are not assigned here, so their entries stay false; buttons outside the list
    // do nothing.
    void PadButton(Uint8 button, bool down)
    {
        int direction = 0;
        int number = -1;
        switch (button)
        {
        case SDL_CONTROLLER_BUTTON_START:
            number = 0;
            break;
        case SDL_CONTROLLER_BUTTON_BACK:
            number = 1;
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            number = 2;
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            number = 3;
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            number = 4;
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            number = 5;
            break;
        case SDL_CONTROLLER_BUTTON_A:
            number = 8;
            break;
        case SDL_CONTROLLER_BUTTON_B:
            number = 9;
            break;
        case SDL_CONTROLLER_BUTTON_X:
            number = 10;
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            number = 11;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            direction = OIS::Pov::North;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            direction = OIS::Pov::South;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            direction = OIS::Pov::West;
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            direction = OIS::Pov::East;
            break;
        default:
            break;
        }
        // The cross arrives as four separate buttons, so each adds or removes its own direction
        // and leaves the others: Up held and then Right pressed gives North | East, and letting Up
        // go leaves East.
        if (number >= 0)
            Button(number, down);
        else if (direction != 0)
            Hat(0, down ? (mState.mPOV[0].direction | direction) : (mState.mPOV[0].direction & ~direction));
    }

    void Axis(int axis, int value)
    {
        if (axis < 0 || axis >= static_cast<int>(mState.mAxes.size()))
            return;
        OIS::Axis& state = mState.mAxes[static_cast<size_t>(axis)];
        // The difference must be taken before abs is overwritten: going from 1000 to 1500 gives
        // rel 500. It is the step of this one event, not a sum over the capture.
        state.rel = value - state.abs;
        state.abs = value;
        if (mListener)
            mListener->axisMoved(OIS::JoyStickEvent(this, mState), axis);
    }

    void Button(int button, bool down)
    {
        // Also drops events that arrive before _initialize has sized the vector.
        if (button < 0 || button >= static_cast<int>(mState.mButtons.size()))
            return;
        mState.mButtons[static_cast<size_t>(button)] = down;
        if (!mListener)
            return;
        if (down)
            mListener->buttonPressed(OIS::JoyStickEvent(this, mState), button);
        else
            mListener->buttonReleased(OIS::JoyStickEvent(this, mState), button);
    }

    void Hat(int hat, int direction)
    {
        if (hat < 0 || hat >= mPOVs)
            return;
        mState.mPOV[hat].direction = direction;
        if (mListener)
            mListener->povMoved(OIS::JoyStickEvent(this, mState), hat);
    }

    SDL_GameController* Controller;
    SDL_Joystick* Joystick;
    SDL_JoystickID Instance;
    std::unique_ptr<HapticForceFeedback> Feedback;
    SEventQueue Queue;
};

// Starts the two subsystems and remembers which came up, so that the destructor gives back just
// those. The sink keeps this object's address, so the factory must stay where it is until it is
// destroyed.
OisSdlFactory::OisSdlFactory(CodePage page) : Page(page)
{
    JoysticksReady = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    HapticsReady = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    SetInputEventSink(&InputSink, this);
}

OisSdlFactory::~OisSdlFactory()
{
    // Unhooked first, so that no event can be handed to a device being deleted. The devices go
    // next, because closing their haptics and joysticks needs the subsystems that are shut down
    // last.
    SetInputEventSink(nullptr, nullptr);
    delete Keyboard;
    delete Mouse;
    for (SdlJoyStick* joystick : Joysticks)
        delete joystick;
    Joysticks.clear();
    if (HapticsReady)
        SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    if (JoysticksReady)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// SDL's negative error result counts as no joysticks, which spares the loops over the indices a
// check of their own.
int OisSdlFactory::JoystickCount() const
{
    return JoysticksReady ? std::max(0, SDL_NumJoysticks()) : 0;
}

void OisSdlFactory::JoystickName(int index, char* out, size_t size) const
{
    const char* name = SDL_JoystickNameForIndex(index);
    Utf8ToCodePage(name ? name : "", out, size, Page);
    // Covers a missing name as well as an empty one; index 0 becomes "Joystick 1". The buffer must
    // have room for at least one byte, since it is read here.
    if (!*out)
        std::snprintf(out, size, "Joystick %d", index + 1);
}

// Compares against the converted name, the same text freeDeviceList hands out, so a name taken
// from that list finds its device. Of several joysticks with equal names the first is returned; an
// empty vendor also means the first.
int OisSdlFactory::FindJoystick(const std::string& vendor) const
{
    const int count = JoystickCount();
    if (vendor.empty() || vendor == OIS_SDL_VENDOR)
        return count > 0 ? 0 : -1;
    char name[256];
    for (int i = 0; i < count; ++i)
    {
        JoystickName(i, name, sizeof(name));
        if (vendor == name)
            return i;
    }
    return -1;
}

OIS::DeviceList OisSdlFactory::freeDeviceList()
{
    OIS::DeviceList list;
    if (!Keyboard)
        list.insert({OIS::OISKeyboard, OIS_SDL_VENDOR});
    if (!Mouse)
        list.insert({OIS::OISMouse, OIS_SDL_VENDOR});
    char name[256];
    const int count = JoystickCount();
    for (int i = 0; i < count; ++i)
    {
        JoystickName(i, name, sizeof(name));
        // The list is a multimap, so two joysticks with the same name stay two entries. They are
        // listed whether open or not, unlike the keyboard and the mouse.
        list.insert({OIS::OISJoyStick, name});
    }
    return list;
}

int OisSdlFactory::totalDevices(OIS::Type type)
{
    switch (type)
    {
    case OIS::OISKeyboard:
    case OIS::OISMouse:
        return 1;
    case OIS::OISJoyStick:
        return JoystickCount();
    default:
        return 0;
    }
}

int OisSdlFactory::freeDevices(OIS::Type type)
{
    switch (type)
    {
    case OIS::OISKeyboard:
        return Keyboard ? 0 : 1;
    case OIS::OISMouse:
        return Mouse ? 0 : 1;
    case OIS::OISJoyStick:
        return JoystickCount();
    default:
        return 0;
    }
}

bool OisSdlFactory::vendorExist(OIS::Type type, const std::string& vendor)
{
    switch (type)
    {
    case OIS::OISKeyboard:
    case OIS::OISMouse:
        return vendor == OIS_SDL_VENDOR;
    case OIS::OISJoyStick:
        return FindJoystick(vendor) >= 0;
    default:
        return false;
    }
}

// Returns null when the device cannot be given: a second keyboard or mouse while the first exists,
// an unknown vendor, or a joystick that does not open.
OIS::Object* OisSdlFactory::createObject(OIS::InputManager* creator, OIS::Type type, bool buffered,
                                         const std::string& vendor)
{
    switch (type)
    {
    case OIS::OISKeyboard:
        if (Keyboard || (!vendor.empty() && vendor != OIS_SDL_VENDOR))
            return nullptr;
        Keyboard = new SdlKeyboard(creator, buffered, *this);
        return Keyboard;
    case OIS::OISMouse:
        if (Mouse || (!vendor.empty() && vendor != OIS_SDL_VENDOR))
            return nullptr;
        Mouse = new SdlMouse(creator, buffered);
        return Mouse;
    case OIS::OISJoyStick:
    {
        const int index = FindJoystick(vendor);
        if (index < 0)
            return nullptr;
        const bool wheel = SDL_JoystickGetDeviceType(index) == SDL_JOYSTICK_TYPE_WHEEL;
        // A wheel is opened as a plain joystick even when the controller database knows it, which
        // keeps its raw numbering. A controller that fails to open leaves null here, and the line
        // below then tries the plain joystick as well.
        SDL_GameController* controller =
            !wheel && SDL_IsGameController(index) == SDL_TRUE ? SDL_GameControllerOpen(index) : nullptr;
        SDL_Joystick* joystick =
            controller ? SDL_GameControllerGetJoystick(controller) : SDL_JoystickOpen(index);
        if (!joystick)
            return nullptr;
        char name[256];
        JoystickName(index, name, sizeof(name));
        auto* device = new SdlJoyStick(creator, buffered, index, name, wheel, controller, joystick);
        Joysticks.push_back(device);
        return device;
    }
    default:
        return nullptr;
    }
}

void OisSdlFactory::destroyObject(OIS::Object* object)
{
    if (!object)
        return;
    if (object == Keyboard)
    {
        delete Keyboard;
        // Clearing the pointer stops HandleEvent from feeding the deleted device and lets
        // createObject make a new one.
        Keyboard = nullptr;
        return;
    }
    if (object == Mouse)
    {
        delete Mouse;
        Mouse = nullptr;
        return;
    }
    auto it = std::find(Joysticks.begin(), Joysticks.end(), object);
    // An object this factory does not hold is left alone.
    if (it != Joysticks.end())
    {
        delete *it;
        Joysticks.erase(it);
    }
}

// Called from the sink for every input event. Events for a keyboard or mouse that does not exist
// at the moment are dropped, so a new device starts without old input.
void OisSdlFactory::HandleEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
        if (Keyboard)
            Keyboard->Push(event);
        return;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        if (Mouse)
            Mouse->Push(event);
        return;
    default:
        // The loop goes on after a match: two objects opened on the same joystick share its
        // instance id, and each gets its own copy of the event.
        for (SdlJoyStick* joystick : Joysticks)
            if (joystick->Takes(event))
                joystick->Push(event);
        return;
    }
}

} // namespace plat::os
