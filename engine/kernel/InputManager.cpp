/*
 * Turns OIS keyboard, mouse and joystick events into action states, typed text and a captured
 * input. Init creates the devices with this object as their callback. Once per frame CaptureInput
 * polls them, which runs the event handlers, and then advances the force timer and the backspace
 * repeat. A handler packs device, kind and code into a key, goes through Bindings to an action id
 * and through Actions to a record, and changes that record. Pressed and Released stay until
 * ClearStepFlags, which therefore has to run after the code that reads them.
 */
#include "engine/kernel/InputManager.h"

#include <ois/OISException.h>
#include <ois/OISInputManager.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/kernel/Kernel.h"
#include "platform/os/InputDevices.h"
#include "platform/os/OisSdlFactory.h"

namespace
{
// Filled by GetInputManager and cleared by the destructor, so a call after the instance is gone
// makes a new one.
CInputManager* s_InputManager = nullptr;

// In the axis's own units, like the values in DeadZones.
constexpr float DEFAULT_DEAD_ZONE = 2500.0f;
constexpr float DEFAULT_SMOOTHING = 1.0f;
// Above 2 each read overshoots by more than it corrects and the value runs away.
constexpr float MAX_SMOOTHING = 2.0f;
// The full scale of an axis, as OIS reports it.
constexpr float AXIS_RANGE = static_cast<float>(OIS::JoyStick::MAX_AXIS);
// A held axis past this share of its travel counts as pressed.
constexpr float AXIS_PRESS_LEVEL = 0.4f;
// Backspace repeats after 0.4 s at first, then at 0.1 s; the timer runs at
// three times the step, once per frame.
constexpr float BACKSPACE_FIRST_DELAY = -0.4f;
constexpr float BACKSPACE_REPEAT_AT = 0.1f;
constexpr float BACKSPACE_REPEAT_SLACK = 1e-5f; // float steps that fall just short
// TakeTextLine returns a pointer into one of these lines. With three in turn, a submitted line
// stays whole until two more have been submitted.
constexpr int TEXT_LINE_ROTATION = 3;
constexpr unsigned CHAR_ENTER = 13;
constexpr unsigned CHAR_BACKSPACE = 8;

// Bindings holds pointers, so the action id itself travels as the pointer value and is never
// dereferenced. Id 0 becomes null, which is why FindBound cannot take null for a missing key.
void* IdToValue(uint32_t id)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

uint32_t ValueToId(const void* value)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}
} // namespace

CInputManager::CInputManager()
{
    std::fill(std::begin(DeadZones), std::end(DeadZones), DEFAULT_DEAD_ZONE);
    std::fill(std::begin(Smoothing), std::end(Smoothing), DEFAULT_SMOOTHING);
    VMRKERNEL::SetKernelInput(this);
}

CInputManager::~CInputManager()
{
    // The devices call back into this object, so they go before the rest of it.
    DestroyInputSystem();
    ClearActions();
    // Cleared only when they still point here, so another manager that has taken the place stays
    // registered.
    if (VMRKERNEL::GetKernelInput() == this)
        VMRKERNEL::SetKernelInput(nullptr);
    if (s_InputManager == this)
        s_InputManager = nullptr;
}

// Starts over if input is already running. Only a failure to create the input system returns
// false; a device that cannot be opened stays null, and the other methods allow for that.
bool CInputManager::Init(size_t windowHandle)
{
    DestroyInputSystem();
    OIS::ParamList params;
    params.insert({"WINDOW", std::to_string(windowHandle)});
    try
    {
        InputSystem = OIS::InputManager::createInputSystem(params);
    }
    catch (const std::exception&)
    {
        InputSystem = nullptr;
        return false;
    }
    // OIS's own X11 devices would compete with SDL for the window and its
    // joysticks would be listed twice: only our factory's devices are offered.
    if (auto* own = dynamic_cast<OIS::FactoryCreator*>(InputSystem))
        InputSystem->removeFactoryCreator(own);
    // An override stays the property of whoever set it. OwnsFactory decides later whether it is
    // deleted and whether it may be treated as an OisSdlFactory.
    if (FactoryOverride)
    {
        Factory = FactoryOverride;
        OwnsFactory = false;
    }
    else
    {
        Factory = new plat::os::OisSdlFactory(TextCodePage);
        OwnsFactory = true;
    }
    // Must come before the devices are created, as they are asked for by this factory's vendor
    // name.
    InputSystem->addFactoryCreator(Factory);

    try
    {
        Keyboard = static_cast<OIS::Keyboard*>(
            InputSystem->createInputObject(OIS::OISKeyboard, true, plat::os::OIS_SDL_VENDOR));
        Keyboard->setEventCallback(this);
    }
    catch (const std::exception&)
    {
        Keyboard = nullptr;
    }
    try
    {
        Mouse = static_cast<OIS::Mouse*>(
            InputSystem->createInputObject(OIS::OISMouse, true, plat::os::OIS_SDL_VENDOR));
        Mouse->setEventCallback(this);
    }
    catch (const std::exception&)
    {
        Mouse = nullptr;
    }
    if (Mouse)
    {
        // The area may have been set while there was no mouse, and the position comes from an
        // earlier Shutdown; both are applied to the new device.
        SetMouseArea(MouseWidth, MouseHeight);
        if (HasSavedMouse)
            SetMousePosition(SavedMouseX, SavedMouseY);
    }
    CreateJoystick();
    return true;
}

// Takes things down in the reverse of their making: effects, devices, input system, factory. It
// returns at once when input is not running, so Init and the destructor can call it in either
// state.
void CInputManager::DestroyInputSystem()
{
    if (!InputSystem)
        return;
    ReleaseForceFeedback();
    for (OIS::Object* device : {static_cast<OIS::Object*>(Joystick), static_cast<OIS::Object*>(Mouse),
                                static_cast<OIS::Object*>(Keyboard)})
    {
        if (!device)
            continue;
        try
        {
            InputSystem->destroyInputObject(device);
        }
        catch (const std::exception&)
        {
        }
    }
    Joystick = nullptr;
    Mouse = nullptr;
    Keyboard = nullptr;
    OIS::InputManager::destroyInputSystem(InputSystem);
    InputSystem = nullptr;
    // The input system uses the factory to destroy its devices, so the factory outlives it.
    if (OwnsFactory)
        delete Factory;
    Factory = nullptr;
    OwnsFactory = false;
    JoystickInUse = false;
}

// Without keepInstance the object deletes itself and the caller's pointer is dead on return. A
// kept instance loses its bindings but keeps dead zones, smoothing and the mouse position for the
// next Init.
void CInputManager::Shutdown(bool keepInstance)
{
    if (InputSystem)
    {
        // Read before the device is destroyed; Init puts the cursor back there.
        if (Mouse)
        {
            HasSavedMouse = true;
            SavedMouseX = Mouse->getMouseState().X.abs;
            SavedMouseY = Mouse->getMouseState().Y.abs;
        }
        DestroyInputSystem();
        ClearActions();
        CaptureOn = Captured = CapturePositive = false;
        CaptureDevice = CaptureKind = CaptureCode = 0;
        TimedForceRemaining = 0.0f;
        ResetTextEntry();
    }
    // The instance goes at shutdown even when input never started.
    if (!keepInstance)
        delete this;
}

// Actions points into ActionRecords and Bindings leads to Actions, so all three are emptied
// together.
void CInputManager::ClearActions()
{
    Bindings.Clear();
    Actions.Clear();
    for (SInputAction& action : ActionRecords)
        action = SInputAction{};
    ActionCount = 0;
    LastHatDirection = -1;
}

// Ties one input to an action; several inputs may drive one action and several actions may read
// one input. False is returned only when a new action finds no free record.
bool CInputManager::BindAction(uint32_t device, uint32_t actionId, uint32_t kind, uint32_t code)
{
    const uint32_t key = MakeInputKey(device, kind, code);
    if (!Bindings.Insert(key, IdToValue(actionId)))
    {
        // The input drives another action already: this one reads that record.
        if (auto* shared = Actions.FindAs<SInputAction>(ValueToId(Bindings.Find(key))))
        {
            // Both ids now lead to one record. If a key drives action 5 and is then bound to
            // action 9, a press shows under 5 and 9 alike.
            Actions.Insert(actionId, shared);
            if (kind == INPUT_KIND_AXIS)
                shared->AxisShared = true;
        }
        return true;
    }
    if (Actions.Find(actionId))
        return true; // a second input for the same action
    if (ActionCount >= INPUT_ACTION_COUNT)
    {
        // Takes the binding back, so that no key leads to an action without a record.
        Bindings.Remove(key);
        return false;
    }
    SInputAction* record = &ActionRecords[ActionCount++];
    *record = SInputAction{};
    Actions.Insert(actionId, record);
    return true;
}

SInputAction* CInputManager::FindAction(uint32_t actionId) const
{
    return Actions.FindAs<SInputAction>(actionId);
}

SInputAction* CInputManager::FindBound(uint32_t key) const
{
    uint32_t pos = 0;
    // Presence is judged by the key at the returned position, not by the value, because action id
    // 0 is stored as null.
    void* value = Bindings.Find(key, &pos);
    if (pos >= Bindings.GetCount() || Bindings.KeyAt(pos) != key)
        return nullptr;
    return FindAction(ValueToId(value));
}

float CInputManager::GetActionValue(uint32_t actionId)
{
    SInputAction* action = FindAction(actionId);
    if (!action)
        return 0.0f;
    // Each read moves the value part of the way: with factor 0.5 and target 1, successive reads
    // give 0.5, 0.75, 0.875. The result thus depends on how often it is read. With factors 0 and 1
    // axisMoved has already stored the final value.
    if (action->Smoothing != 0.0f && action->Smoothing != 1.0f)
        action->Value += action->Smoothing * (action->Target - action->Value);
    return action->Value;
}

bool CInputManager::IsActionPressed(uint32_t actionId) const
{
    const SInputAction* action = FindAction(actionId);
    return action && action->Pressed;
}

// Takes null, which is what FindBound returns for an unbound input.
void CInputManager::Press(SInputAction* action)
{
    if (!action)
        return;
    action->Value = 1.0f;
    action->FromAxis = false;
    // True only on the way from up to down, so a repeated press event while the key is held does
    // not count as a new press.
    action->Pressed = !action->Held;
    action->Held = true;
    action->Released = false;
}

void CInputManager::Release(SInputAction* action)
{
    if (!action)
        return;
    action->Value = 0.0f;
    action->FromAxis = false;
    action->Held = false;
    // A press and release within one step leave only Released set.
    action->Pressed = false;
    action->Released = true;
}

// Capturing stays on afterwards; the cleared Captured flag is what lets Record take one more
// input.
void CInputManager::ArmCapture()
{
    Captured = false;
    CaptureOn = true;
}

void CInputManager::Record(uint32_t device, uint32_t kind, uint32_t code, bool positive)
{
    // The first input after arming is the one wanted.
    if (!CaptureOn || Captured)
        return;
    Captured = true;
    CaptureDevice = device;
    CaptureKind = kind;
    CaptureCode = code;
    CapturePositive = positive;
}

void CInputManager::CaptureInput()
{
    // Cleared before the keyboard is polled, because the key events that set it arrive during that
    // call.
    KeyTyped = false;
    if (Keyboard)
        Keyboard->capture();
    if (Mouse)
        Mouse->capture();
    if (Joystick)
        Joystick->capture();

    // Once per frame, so a duration runs for its length in steps.
    const float step = GetKernel()->FixedStep;
    // With no timed force running, a positive step takes this below zero each frame, so the wave
    // is silenced again and the timer returns to 0 instead of drifting.
    TimedForceRemaining -= step;
    if (TimedForceRemaining < 0.0f)
    {
        // Ended whichever device was used last, so that no force runs on.
        SilenceForce();
        TimedForceRemaining = 0.0f;
    }
    if (VariableEffect.Active)
    {
        // Comes after the timer, so that a force which has just ended reaches the device as 0 in
        // this same frame.
        VariableEffect.Update();
        UploadForce();
    }

    if (TextEntryOn)
    {
        const bool held =
            Keyboard && (Keyboard->isKeyDown(OIS::KC_BACK) || Keyboard->isKeyDown(OIS::KC_DELETE));
        if (!held)
            BackspaceTimer = 0.0f;
        else
        {
            // With a step of 1/60 this adds 0.05 per frame: from -0.4 the first repeat comes after
            // 10 frames, and from 0 each later one after 2.
            BackspaceTimer += 3.0f * step;
            if (BackspaceTimer >= BACKSPACE_REPEAT_AT - BACKSPACE_REPEAT_SLACK)
            {
                // The timer is reset only after the character. At 0, TypeCharacter would take this
                // for a fresh press and start the long first delay again.
                TypeCharacter(CHAR_BACKSPACE);
                BackspaceTimer = 0.0f;
            }
        }
    }
}

// Held and Value stay, as they describe the input's state and not a change within the step.
void CInputManager::ClearStepFlags()
{
    for (int i = 0; i < ActionCount; ++i)
    {
        ActionRecords[i].Pressed = false;
        ActionRecords[i].Released = false;
    }
}

bool CInputManager::keyPressed(const OIS::KeyEvent& arg)
{
    // Characters that came without a key (composed text) are no key press.
    if (arg.key != OIS::KC_UNASSIGNED)
    {
        Record(INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, arg.key, false);
        Press(FindBound(MakeInputKey(INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, arg.key)));
    }
    // Keyboard use ends the joystick's turn: PlayForceEffect and SetSpringStrength do nothing
    // until the joystick is used again.
    JoystickInUse = false;
    if (TextEntryOn && arg.text != 0)
        TypeCharacter(arg.text);
    return true;
}

bool CInputManager::keyReleased(const OIS::KeyEvent& arg)
{
    if (arg.key != OIS::KC_UNASSIGNED)
        Release(FindBound(MakeInputKey(INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, arg.key)));
    return true;
}

// Nothing to store: position and motion are read from the mouse's own state when asked for.
bool CInputManager::mouseMoved(const OIS::MouseEvent&)
{
    return true;
}

// Mouse buttons drive actions, but they are not offered to an armed capture and do not change
// which device counts as in use.
bool CInputManager::mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID id)
{
    Press(FindBound(MakeInputKey(INPUT_DEVICE_MOUSE, INPUT_KIND_BUTTON, static_cast<uint32_t>(id))));
    return true;
}

bool CInputManager::mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID id)
{
    Release(FindBound(MakeInputKey(INPUT_DEVICE_MOUSE, INPUT_KIND_BUTTON, static_cast<uint32_t>(id))));
    return true;
}

bool CInputManager::buttonPressed(const OIS::JoyStickEvent&, int button)
{
    // A negative number would turn into a huge unsigned code in the key.
    if (button < 0)
        return true;
    const auto code = static_cast<uint32_t>(button);
    Record(INPUT_DEVICE_JOYSTICK, INPUT_KIND_BUTTON, code, false);
    JoystickInUse = true;
    Press(FindBound(MakeInputKey(INPUT_DEVICE_JOYSTICK, INPUT_KIND_BUTTON, code)));
    return true;
}

bool CInputManager::buttonReleased(const OIS::JoyStickEvent&, int button)
{
    if (button >= 0)
        Release(
            FindBound(MakeInputKey(INPUT_DEVICE_JOYSTICK, INPUT_KIND_BUTTON, static_cast<uint32_t>(button))));
    return true;
}

bool CInputManager::axisMoved(const OIS::JoyStickEvent& arg, int axis)
{
    // The axis indexes DeadZones, Smoothing and the event's own list, so it is checked against
    // both sizes.
    if (axis < 0 || axis >= INPUT_AXIS_COUNT || axis >= static_cast<int>(arg.state.mAxes.size()))
        return true;
    float deadZone = DeadZones[axis];
    const auto* device = dynamic_cast<const plat::os::JoyStickDevice*>(arg.device);
    // Applies to a pad that is not a wheel. Axis 4 keeps its configured dead zone. The smoothing
    // is written into the table, so a factor set earlier for this axis is lost.
    if (device && device->IsPadLayout() && !device->IsWheel())
    {
        // A pad's sticks and triggers have dead zones of their own.
        Smoothing[axis] = 1.0f;
        if (axis <= 1)
            deadZone = 7849.0f;
        else if (axis <= 3)
            deadZone = 8689.0f;
        else if (axis >= 5)
            deadZone = 30.0f;
    }

    const float raw = static_cast<float>(arg.state.mAxes[static_cast<size_t>(axis)].abs);
    float result = 0.0f;
    // Measured from the edge of the dead zone, so the value grows from 0 without a jump. With a
    // dead zone of 2500, a raw 10000 gives 7500 / 30267, about 0.25.
    if (raw > deadZone)
        result = (raw - deadZone) / (AXIS_RANGE - deadZone);
    else if (raw < -deadZone)
        result = (raw + deadZone) / (AXIS_RANGE - deadZone);
    // The negative side reaches -32768, one further than AXIS_RANGE, which would give slightly
    // less than -1.
    result = std::clamp(result, -1.0f, 1.0f);
    // Movement inside the dead zone neither makes the joystick the device in use nor gets
    // captured.
    if (result != 0.0f)
    {
        JoystickInUse = true;
        Record(INPUT_DEVICE_JOYSTICK, INPUT_KIND_AXIS, static_cast<uint32_t>(axis), result > 0.0f);
    }

    SInputAction* action =
        FindBound(MakeInputKey(INPUT_DEVICE_JOYSTICK, INPUT_KIND_AXIS, static_cast<uint32_t>(axis)));
    if (!action)
        return true;
    action->Target = result;
    action->FromAxis = true;
    action->Smoothing = Smoothing[axis];
    // Other factors leave Value alone here, and GetActionValue moves it towards Target.
    if (action->Smoothing == 0.0f || action->Smoothing == 1.0f)
        action->Value = result;
    // At the centre the value drops to 0 at once whatever the smoothing, so no remainder lingers
    // after the stick is let go.
    if (result == 0.0f)
    {
        action->Value = 0.0f;
        action->Held = false;
        action->Released = true;
        return true;
    }
    // Below the level the value still follows the axis but Held ends, so crossing the level again
    // counts as a new press.
    if (std::fabs(result) > AXIS_PRESS_LEVEL)
    {
        action->Pressed = !action->Held;
        action->Held = true;
    }
    else
        action->Held = false;
    action->Released = false;
    return true;
}

bool CInputManager::povMoved(const OIS::JoyStickEvent& arg, int index)
{
    if (index < 0 || index >= 4)
        return true;
    JoystickInUse = true;
    const int direction = arg.state.mPOV[index].direction;
    // A hat coming back to the centre is no input to bind.
    if (direction != OIS::Pov::Centered)
        Record(INPUT_DEVICE_JOYSTICK, INPUT_KIND_HAT, static_cast<uint32_t>(direction), false);
    // A hat reports one direction at a time, so the old one is released before the new one is
    // pressed. From north to north-east the north action ends, even when north-east is bound to
    // nothing.
    if (LastHatDirection >= 0)
    {
        Release(FindBound(
            MakeInputKey(INPUT_DEVICE_JOYSTICK, INPUT_KIND_HAT, static_cast<uint32_t>(LastHatDirection))));
        LastHatDirection = -1;
    }
    if (SInputAction* action =
            FindBound(MakeInputKey(INPUT_DEVICE_JOYSTICK, INPUT_KIND_HAT, static_cast<uint32_t>(direction))))
    {
        Press(action);
        // Remembered only when an action was found, so the next move releases exactly what was
        // pressed.
        LastHatDirection = direction;
    }
    return true;
}

// The length includes the terminator: 10 allows nine characters. A refused call leaves any running
// entry as it was.
bool CInputManager::BeginTextEntry(int maxLength, const char* initialText)
{
    // The line keeps its last character's place, so it needs room for two.
    if (maxLength < 2)
        return false;
    maxLength = std::min(maxLength, TEXT_LINE_SIZE);
    std::memset(TextLines, 0, sizeof(TextLines));
    TextLength = 0;
    TextLineIndex = 0;
    SubmittedLine = -1;
    BackspaceTimer = 0.0f;
    TextMaxLength = maxLength;
    TextEntryOn = true;
    if (initialText)
    {
        // A longer initial text is cut to fit; the zeroed buffer already supplies its terminator.
        TextLength = static_cast<int>(strnlen(initialText, static_cast<size_t>(maxLength - 1)));
        std::memcpy(TextLines[0], initialText, static_cast<size_t>(TextLength));
    }
    return true;
}

void CInputManager::EndTextEntry()
{
    // The typed text stays in its buffer, but a submitted line not yet taken is dropped.
    TextEntryOn = false;
    SubmittedLine = -1;
}

void CInputManager::ResetTextEntry()
{
    std::memset(TextLines, 0, sizeof(TextLines));
    TextLength = 0;
    TextLineIndex = 0;
    SubmittedLine = -1;
    TextMaxLength = 0;
    TextEntryOn = false;
    KeyTyped = false;
    BackspaceTimer = 0.0f;
}

// Hands out each submitted line once. The pointer leads into the rotating lines, so it must be
// copied if it is needed for long.
const char* CInputManager::TakeTextLine()
{
    if (SubmittedLine < 0)
        return nullptr;
    const char* line = TextLines[SubmittedLine];
    SubmittedLine = -1;
    return line;
}

void CInputManager::TypeCharacter(unsigned character)
{
    // Set even for characters that are ignored below.
    KeyTyped = true;
    char* line = TextLines[TextLineIndex];
    if (character == CHAR_ENTER)
    {
        // Enter on an empty line submits nothing, so TakeTextLine never returns an empty text.
        if (TextLength == 0)
            return;
        SubmittedLine = TextLineIndex;
        TextLength = 0;
        TextLineIndex = (TextLineIndex + 1) % TEXT_LINE_ROTATION;
        // Moves on to the oldest line, which may still hold earlier text. One zero byte is enough,
        // as each added character writes a new terminator.
        TextLines[TextLineIndex][0] = '\0';
        return;
    }
    if (character == CHAR_BACKSPACE)
    {
        if (TextLength == 0)
            return;
        line[--TextLength] = '\0';
        // A timer at 0 means a fresh press and not a repeat from CaptureInput, so the longer first
        // wait starts here.
        if (BackspaceTimer == 0.0f)
            BackspaceTimer = BACKSPACE_FIRST_DELAY;
        return;
    }
    // Leaves out control characters and whatever does not fit the single byte stored per
    // character.
    if (character < 32 || character > 255)
        return;
    // A full line keeps its length: each further character replaces the last.
    if (TextLength < TextMaxLength - 1)
    {
        line[TextLength++] = static_cast<char>(character);
        line[TextLength] = '\0';
    }
    else
        line[TextLength - 1] = static_cast<char>(character);
}

// Kept for the next Init too. A running factory is told only when it is our own, since the cast
// does not hold for an override.
void CInputManager::SetTextCodePage(plat::os::CodePage page)
{
    TextCodePage = page;
    if (OwnsFactory && Factory)
        static_cast<plat::os::OisSdlFactory*>(Factory)->SetCodePage(page);
}

// NaN passes through clamp unchanged, so it is replaced by the default first.
void CInputManager::SetAxisDeadZone(int axis, float deadZone)
{
    if (axis < 0 || axis >= INPUT_AXIS_COUNT)
        return;
    // Below the full scale, so that the scaled value stays finite.
    DeadZones[axis] =
        std::isnan(deadZone) ? DEFAULT_DEAD_ZONE : std::clamp(deadZone, 0.0f, AXIS_RANGE - 1.0f);
}

float CInputManager::GetAxisDeadZone(int axis) const
{
    return axis >= 0 && axis < INPUT_AXIS_COUNT ? DeadZones[axis] : DEFAULT_DEAD_ZONE;
}

void CInputManager::SetAxisSmoothing(int axis, float factor)
{
    if (axis < 0 || axis >= INPUT_AXIS_COUNT)
        return;
    // Past 1 the value overshoots its target, past 2 it runs away.
    Smoothing[axis] = std::isnan(factor) ? DEFAULT_SMOOTHING : std::clamp(factor, 0.0f, MAX_SMOOTHING);
}

float CInputManager::GetAxisSmoothing(int axis) const
{
    return axis >= 0 && axis < INPUT_AXIS_COUNT ? Smoothing[axis] : DEFAULT_SMOOTHING;
}

// Kept at 1 or more, and remembered so that Init can apply it to a mouse created later.
void CInputManager::SetMouseArea(int width, int height)
{
    MouseWidth = std::max(width, 1);
    MouseHeight = std::max(height, 1);
    // Our own device takes the area through its method; any other gets it written into the OIS
    // mouse state.
    if (auto* mouse = dynamic_cast<plat::os::MouseDevice*>(Mouse))
        mouse->SetArea(MouseWidth, MouseHeight);
    else if (Mouse)
    {
        Mouse->getMouseState().width = MouseWidth;
        Mouse->getMouseState().height = MouseHeight;
    }
}

void CInputManager::GetMousePosition(int* x, int* y) const
{
    *x = Mouse ? Mouse->getMouseState().X.abs : 0;
    *y = Mouse ? Mouse->getMouseState().Y.abs : 0;
}

void CInputManager::SetMousePosition(int x, int y)
{
    // A mouse of another class, or none, leaves the call without effect.
    if (auto* mouse = dynamic_cast<plat::os::MouseDevice*>(Mouse))
        mouse->SetPosition(x, y);
}

void CInputManager::GetMouseMotion(int* dx, int* dy) const
{
    *dx = Mouse ? Mouse->getMouseState().X.rel : 0;
    *dy = Mouse ? Mouse->getMouseState().Y.rel : 0;
}

bool CInputManager::IsJoystickPadLayout() const
{
    const auto* device = dynamic_cast<const plat::os::JoyStickDevice*>(Joystick);
    return device && device->IsPadLayout();
}

bool CInputManager::IsJoystickWheel() const
{
    // The cast gives null both without a joystick and for a device of another class, so either
    // counts as no wheel.
    const auto* device = dynamic_cast<const plat::os::JoyStickDevice*>(Joystick);
    return device && device->IsWheel();
}

// The text belongs to the joystick and is gone once CreateJoystick or DestroyInputSystem destroys
// it.
const char* CInputManager::GetJoystickName() const
{
    return Joystick ? Joystick->vendor().c_str() : "";
}

int CInputManager::GetJoystickPosition() const
{
    return Joystick ? Joystick->getID() : -1;
}

int CInputManager::GetJoystickCount() const
{
    return InputSystem ? InputSystem->getNumberOfDevices(OIS::OISJoyStick) : 0;
}

// The new manager registers itself with the kernel but has no devices until Init is called.
CInputManager* GetInputManager()
{
    if (!s_InputManager)
        s_InputManager = new CInputManager();
    return s_InputManager;
}
