#pragma once
#include <ois/OISJoyStick.h>
#include <ois/OISKeyboard.h>
#include <ois/OISMouse.h>

#include <cstddef>
#include <cstdint>

#include "engine/kernel/ForceFeedback.h"
#include "engine/kernel/KernelInput.h"
#include "engine/kernel/SortedMap.h"
#include "platform/os/CodePage.h"

namespace OIS
{
class InputManager;
class FactoryCreator;
class ForceFeedback;
} // namespace OIS

// One named input action, addressed by the HashName of its name.
struct SInputAction
{
    float Value = 0.0f; // 1.0 while a key or button is held; -1.0 to 1.0 for an axis
    bool Held = false;
    bool Pressed = false;    // went down during this fixed step
    bool Released = false;   // went up during this fixed step
    float Smoothing = 0.0f;  // share of the way to the target per value query; 0 or 1: none
    float Target = 0.0f;     // where a smoothed axis value is heading
    bool FromAxis = false;   // the value was last set by an axis, so it is signed
    bool AxisShared = false; // one of its axes was bound to a second action, which reads this record's sign
};

// Devices and kinds of input, as bindings name them.
constexpr uint32_t INPUT_DEVICE_KEYBOARD = 1;
constexpr uint32_t INPUT_DEVICE_MOUSE = 2;
constexpr uint32_t INPUT_DEVICE_JOYSTICK = 3;
constexpr uint32_t INPUT_KIND_BUTTON = 1; // key or button
constexpr uint32_t INPUT_KIND_AXIS = 2;
constexpr uint32_t INPUT_KIND_HAT = 4; // code: north 0x1, south 0x10, east 0x100, west 0x1000

constexpr int INPUT_ACTION_COUNT = 512;
constexpr int INPUT_AXIS_COUNT = 32;
constexpr int TEXT_LINE_SIZE = 256;
constexpr int PREFERRED_JOYSTICK_NAME_SIZE = 256; // the profile's field

// The binding map's key of a physical input.
constexpr uint32_t MakeInputKey(uint32_t device, uint32_t kind, uint32_t code)
{
    return ((kind | ((device & 3u) << 14)) << 16) | code;
}

// Turns keyboard, mouse and joystick events from OIS into named actions;
// offers text entry, a capture mode for rebinding, and the joystick's force
// feedback (ForceFeedback.cpp). One instance, made by GetInputManager; it is
// the kernel's input (KernelInput.h) while it lives. Main thread only.
class CInputManager : public OIS::KeyListener,
                      public OIS::MouseListener,
                      public OIS::JoyStickListener,
                      public VMRKERNEL::IKernelInput
{
public:
    CInputManager();
    ~CInputManager() override;
    CInputManager(const CInputManager&) = delete;
    CInputManager& operator=(const CInputManager&) = delete;

    // Creates the OIS system and our devices; false when OIS fails.
    bool Init(size_t windowHandle);
    // Drops the devices, bindings, actions, capture, timed force and text
    // entry; with keepInstance false the instance is deleted as well.
    void Shutdown(bool keepInstance);

    // Binds (device 0 to 3, kind, code) to an action; false when all 512
    // records are in use.
    bool BindAction(uint32_t device, uint32_t actionId, uint32_t kind, uint32_t code);
    // Forgets every binding and action.
    void ClearActions();
    // The action's record, null when the action is unbound.
    SInputAction* FindAction(uint32_t actionId) const;
    // The value, after one smoothing step; 0 for an unbound action.
    float GetActionValue(uint32_t actionId);
    bool IsActionPressed(uint32_t actionId) const;

    // IKernelInput: once per frame before the fixed steps, and after each step.
    void CaptureInput() override;
    void ClearStepFlags() override;

    // Text entry. maxLength 2 to 256 (larger is cut to 256; smaller is
    // refused); the line holds at most maxLength - 1 characters and may start
    // with text (code-page bytes).
    bool BeginTextEntry(int maxLength, const char* initialText = nullptr);
    void EndTextEntry();
    // The line submitted with Enter, forgotten once taken; null when none.
    const char* TakeTextLine();
    const char* GetTextLine() const { return TextLines[TextLineIndex]; }
    int GetTextLineIndex() const { return TextLineIndex; }
    int GetTextLength() const { return TextLength; }
    bool IsTextEntryOn() const { return TextEntryOn; }
    bool WasKeyTyped() const { return KeyTyped; }
    // The code page typed text is converted into (language 5 is Latin-2).
    void SetTextCodePage(plat::os::CodePage page);

    // Capture mode: armed, the next key, joystick button, axis beyond its
    // dead zone or hat direction is recorded.
    void ArmCapture();
    void DisarmCapture() { CaptureOn = false; }
    bool IsCaptureArmed() const { return CaptureOn; }
    bool IsCaptured() const { return Captured; }
    uint32_t GetCapturedDevice() const { return CaptureDevice; }
    uint32_t GetCapturedKind() const { return CaptureKind; }
    uint32_t GetCapturedCode() const { return CaptureCode; }
    bool IsCapturedPositive() const { return CapturePositive; }

    // Settings. The smoothing factor is kept within 0 to 1, where the value
    // closes on its target without overshooting.
    void SetAxisDeadZone(int axis, float deadZone);
    float GetAxisDeadZone(int axis) const;
    void SetAxisSmoothing(int axis, float factor);
    float GetAxisSmoothing(int axis) const;
    void SetForceScale(float scale) { ForceScale = scale; }
    float GetForceScale() const { return ForceScale; }
    void SetSpringScale(float scale) { SpringScale = scale; }
    float GetSpringScale() const { return SpringScale; }
    // The profile's 256-byte joystick name: read to choose the joystick,
    // filled with the opened one's name when empty. May be null.
    void SetPreferredJoystickName(char* name) { PreferredJoystickName = name; }

    // The mouse: its area (the back buffer's size), absolute position in
    // window pixels and its motion during the last capture.
    void SetMouseArea(int width, int height);
    void GetMousePosition(int* x, int* y) const;
    void SetMousePosition(int x, int y);
    void GetMouseMotion(int* dx, int* dy) const;

    // The open joystick.
    bool HasJoystick() const { return Joystick != nullptr; }
    bool IsJoystickPadLayout() const; // numbered as a standard game pad
    bool IsJoystickWheel() const;     // a driving wheel
    const char* GetJoystickName() const;
    bool IsJoystickInUse() const { return JoystickInUse; }
    // The open joystick's place in the list of attached joysticks, -1 with none.
    int GetJoystickPosition() const;
    int GetJoystickCount() const;

    // What the options page lists and names keys through.
    OIS::InputManager* GetInputSystem() const { return InputSystem; }
    OIS::Keyboard* GetKeyboard() const { return Keyboard; }
    OIS::Mouse* GetMouse() const { return Mouse; }
    OIS::JoyStick* GetJoystick() const { return Joystick; }

    // The factory Init takes its devices from instead of ours (tests); not owned.
    void SetDeviceFactory(OIS::FactoryCreator* factory) { FactoryOverride = factory; }

    // Force feedback (ForceFeedback.cpp).
    void CreateJoystick();
    void PlayForceEffect(float strength, float frequency, float duration);
    void SetSpringStrength(float strength);
    // With a joystick whose force effect exists: its variables back to their
    // initial values, which silences it.
    void ResetForceEffect();
    const SVariableEffect& GetVariableEffect() const { return VariableEffect; }
    float GetTimedForceRemaining() const { return TimedForceRemaining; }

    // OIS listeners.
    bool keyPressed(const OIS::KeyEvent& arg) override;
    bool keyReleased(const OIS::KeyEvent& arg) override;
    bool mouseMoved(const OIS::MouseEvent& arg) override;
    bool mousePressed(const OIS::MouseEvent& arg, OIS::MouseButtonID id) override;
    bool mouseReleased(const OIS::MouseEvent& arg, OIS::MouseButtonID id) override;
    bool buttonPressed(const OIS::JoyStickEvent& arg, int button) override;
    bool buttonReleased(const OIS::JoyStickEvent& arg, int button) override;
    bool axisMoved(const OIS::JoyStickEvent& arg, int axis) override;
    bool povMoved(const OIS::JoyStickEvent& arg, int index) override;

private:
    SInputAction* FindBound(uint32_t key) const;
    void Press(SInputAction* action);
    void Release(SInputAction* action);
    void Record(uint32_t device, uint32_t kind, uint32_t code, bool positive);
    void TypeCharacter(unsigned character);
    void ResetTextEntry();
    void DestroyInputSystem();
    // Force feedback (ForceFeedback.cpp).
    void ReleaseForceFeedback();
    void SilenceForce();
    void UploadForce();

    // Capture mode.
    bool CaptureOn = false;
    bool Captured = false;
    uint32_t CaptureDevice = 0; // 1 keyboard, 2 mouse, 3 joystick
    uint32_t CaptureKind = 0;   // 1 key or button, 2 axis, 4 hat
    uint32_t CaptureCode = 0;   // key code, button, axis, or hat direction bits
    bool CapturePositive = false;
    bool JoystickInUse = false; // the joystick was the last device used

    float DeadZones[INPUT_AXIS_COUNT]; // raw axis units
    float Smoothing[INPUT_AXIS_COUNT]; // per-axis smoothing factors
    float ForceScale = 20000.0f;       // a wheel's force at strength 1
    float SpringScale = 5000.0f;       // the spring at strength 1

    OIS::Keyboard* Keyboard = nullptr;
    OIS::Mouse* Mouse = nullptr;
    OIS::JoyStick* Joystick = nullptr;
    OIS::ForceFeedback* Feedback = nullptr; // the joystick's, when it has one
    OIS::Effect* ConstantEffect = nullptr;
    OIS::Effect* SpringEffect = nullptr;
    CSortedMap ForceVariables; // HashName of the name -> Variable*, owned
    SVariableEffect VariableEffect;

    CSortedMap Bindings; // input key -> action id
    CSortedMap Actions;  // action id -> SInputAction*
    int ActionCount = 0;
    float TimedForceRemaining = 0.0f; // seconds
    char* PreferredJoystickName = nullptr;
    OIS::InputManager* InputSystem = nullptr;
    SInputAction ActionRecords[INPUT_ACTION_COUNT];

    // Text entry.
    char TextLines[4][TEXT_LINE_SIZE] = {};
    int TextLength = 0;
    int TextLineIndex = 0;  // 0 to 2, in rotation
    int SubmittedLine = -1; // -1: none waiting
    int TextMaxLength = 0;
    bool TextEntryOn = false;
    bool KeyTyped = false;       // a character key went down since the last capture
    float BackspaceTimer = 0.0f; // seconds, towards the next repeat

    // Ours beyond the listed fields.
    int LastHatDirection = -1;
    OIS::FactoryCreator* Factory = nullptr; // the devices' factory while the system lives
    OIS::FactoryCreator* FactoryOverride = nullptr;
    bool OwnsFactory = false;
    plat::os::CodePage TextCodePage = plat::os::CodePage::Windows1252;
    int MouseWidth = 1280;
    int MouseHeight = 720;
    bool HasSavedMouse = false;
    int SavedMouseX = 0;
    int SavedMouseY = 0;
};

// The one input manager, made on first use.
CInputManager* GetInputManager();
