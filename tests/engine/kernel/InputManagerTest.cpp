/*
 * These tests call the input manager's listener methods directly with events from fake devices,
 * then check the action records, the capture of new bindings, text entry, the mouse and the choice
 * of joystick. Events change a record at once. CaptureInput does the work of a frame, such as
 * repeating a held backspace, and ClearStepFlags ends the press and release edges after a fixed
 * step. The fixture's helpers update the fake device before sending the event, so that the event
 * and the device's own state agree where both matter.
 */
#include "engine/kernel/InputManager.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelInput.h"
#include "support/FakeInputDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using zvtest::FakeInputFactory;
using zvtest::SFakeJoystickSpec;

const uint32_t MENU_UP = HashName("MENU_UP");
const uint32_t MENU_ENTER = HashName("MENU_ENTER");
const uint32_t MENU_START = HashName("MENU_START");
const uint32_t MENU_RIGHT = HashName("MENU_RIGHT");
const uint32_t STEER = HashName("STEER");
const uint32_t LMOUSE = HashName("LMouseButton");

// A manager on fake devices, with one joystick of the given kind attached.
class InputManagerTest : public ::testing::Test
{
protected:
    // By default the joystick has neither the pad layout, nor the wheel flag, nor force feedback.
    // Derived fixtures pass their own list, in which the order of devices matters.
    explicit InputManagerTest(std::vector<SFakeJoystickSpec> joysticks = {{"Test Pad", false, false, false}})
        : Factory(std::move(joysticks))
    {
    }

    // TearDown deletes the manager, so each test starts with a new one. The fake factory must be
    // in place before Init opens devices.
    void SetUp() override
    {
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Input = GetInputManager();
        Input->SetDeviceFactory(&Factory);
        ASSERT_TRUE(Input->Init(0));
    }

    void TearDown() override
    {
        Input->Shutdown(false);
        DeleteKernel();
    }

    void Key(OIS::KeyCode key, bool down, unsigned text = 0)
    {
        const OIS::KeyEvent event(Factory.Keyboard, key, text);
        // Keeps the polled key state in step with the event, so a key counts as held until it is
        // released here.
        Factory.Keyboard->Down[key] = down;
        if (down)
            Input->keyPressed(event);
        else
            Input->keyReleased(event);
    }

    // The characters share one key code and differ in their text value alone, so an action bound
    // to that key fires too. Going through unsigned char keeps values above 0x7F from becoming
    // huge when widened.
    void Type(const std::string& text)
    {
        for (unsigned char c : text)
        {
            Input->keyPressed(OIS::KeyEvent(Factory.Keyboard, OIS::KC_A, c));
            Input->keyReleased(OIS::KeyEvent(Factory.Keyboard, OIS::KC_A, 0));
        }
    }

    void Button(int button, bool down)
    {
        const OIS::JoyStickEvent event(Factory.Joystick, Factory.Joystick->State());
        if (down)
            Input->buttonPressed(event, button);
        else
            Input->buttonReleased(event, button);
    }

    void Axis(int axis, int raw)
    {
        // The value must be stored before the event is sent, because the event refers to this
        // state and itself carries just the axis number.
        Factory.Joystick->State().mAxes[static_cast<size_t>(axis)].abs = raw;
        Input->axisMoved(OIS::JoyStickEvent(Factory.Joystick, Factory.Joystick->State()), axis);
    }

    void Hat(int direction)
    {
        Factory.Joystick->State().mPOV[0].direction = direction;
        Input->povMoved(OIS::JoyStickEvent(Factory.Joystick, Factory.Joystick->State()), 0);
    }

    FakeInputFactory Factory;
    CInputManager* Input = nullptr;
};

TEST_F(InputManagerTest, ConnectsItselfAsTheKernelsInputAndLeavesWhenDeleted)
{
    EXPECT_EQ(VMRKERNEL::GetKernelInput(), Input);
    // This deletes the manager and leaves Input dangling until it is fetched again below. TearDown
    // then needs the new one.
    Input->Shutdown(false);
    EXPECT_EQ(VMRKERNEL::GetKernelInput(), nullptr);
    Input = GetInputManager(); // a fresh one connects again
    EXPECT_EQ(VMRKERNEL::GetKernelInput(), Input);
}

// The device sits in the top two bits, the kind from bit 16 and the code in the low 16 bits. For
// device 1, kind 1 and code 0xC8 that is 0x40000000 | 0x10000 | 0xC8 = 0x400100C8.
TEST_F(InputManagerTest, InputKeysFollowTheBindingLayout)
{
    EXPECT_EQ(MakeInputKey(1, 1, 0xC8), 0x400100C8u);
    EXPECT_EQ(MakeInputKey(2, 1, 0), 0x80010000u);
    EXPECT_EQ(MakeInputKey(3, 1, 9), 0xC0010009u);
    EXPECT_EQ(MakeInputKey(3, 2, 1), 0xC0020001u);
    EXPECT_EQ(MakeInputKey(3, 4, 0x1001), 0xC0041001u);
}

// A record does not count how many of its inputs are down. Releasing the key therefore clears Held
// and the value although button 3 has not been let go.
TEST_F(InputManagerTest, TwoInputsDriveOneRecord)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_UP, INPUT_KIND_BUTTON, OIS::KC_UP));
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, MENU_UP, INPUT_KIND_BUTTON, 3));
    const SInputAction* up = Input->FindAction(MENU_UP);
    ASSERT_NE(up, nullptr);

    Key(OIS::KC_UP, true);
    EXPECT_TRUE(up->Held);
    EXPECT_TRUE(Input->IsActionPressed(MENU_UP));
    Input->ClearStepFlags();
    Button(3, true); // already held: no new press
    EXPECT_FALSE(up->Pressed);
    Key(OIS::KC_UP, false); // one record: releasing either input releases it
    EXPECT_FALSE(up->Held);
    EXPECT_TRUE(up->Released);
    EXPECT_EQ(Input->GetActionValue(MENU_UP), 0.0f);
}

TEST_F(InputManagerTest, OneInputOnTwoActionsSharesTheRecord)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_ENTER, INPUT_KIND_BUTTON, OIS::KC_RETURN));
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_START, INPUT_KIND_BUTTON, OIS::KC_RETURN));
    // The second action had no record of its own, so it takes over the one already tied to this
    // key, and both read the same press.
    EXPECT_EQ(Input->FindAction(MENU_ENTER), Input->FindAction(MENU_START));
    Key(OIS::KC_RETURN, true);
    EXPECT_TRUE(Input->IsActionPressed(MENU_ENTER));
    EXPECT_TRUE(Input->IsActionPressed(MENU_START));
    EXPECT_EQ(Input->GetActionValue(MENU_START), 1.0f);
}

TEST_F(InputManagerTest, ARecordTellsAnAxisItSharesAndWhetherAnAxisSetItsValue)
{
    const uint32_t left = HashName("LEFT"), right = HashName("RIGHT");
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, left, INPUT_KIND_BUTTON, OIS::KC_LEFT));
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, right, INPUT_KIND_BUTTON, OIS::KC_RIGHT));
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, left, INPUT_KIND_AXIS, 1));
    const SInputAction* record = Input->FindAction(left);
    EXPECT_FALSE(record->AxisShared);
    // A second action on the axis keeps its own record and marks the owner's.
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, right, INPUT_KIND_AXIS, 1));
    // Unlike the shared key in the test above, the second action already has a record from its own
    // key, and it keeps it.
    EXPECT_NE(Input->FindAction(right), record);
    EXPECT_TRUE(record->AxisShared);
    EXPECT_FALSE(Input->FindAction(right)->AxisShared);

    Axis(1, OIS::JoyStick::MIN_AXIS);
    EXPECT_TRUE(record->FromAxis);
    EXPECT_LT(record->Value, 0.0f);
    Key(OIS::KC_LEFT, true);
    EXPECT_FALSE(record->FromAxis);
    // A centred axis still counts as the last writer of the value, so FromAxis comes back even
    // though the value is 0.
    Axis(1, 0);
    EXPECT_TRUE(record->FromAxis);
    Key(OIS::KC_LEFT, false);
    EXPECT_FALSE(record->FromAxis);
}

TEST_F(InputManagerTest, UnboundActionsReadAsNothing)
{
    EXPECT_EQ(Input->FindAction(MENU_UP), nullptr);
    EXPECT_EQ(Input->GetActionValue(MENU_UP), 0.0f);
    EXPECT_FALSE(Input->IsActionPressed(MENU_UP));
    Key(OIS::KC_UP, true); // bound to nothing: no effect
}

// When a frame runs several fixed steps, an edge must be seen by the first one alone, or one key
// press would act twice. Held and Value have to outlast the clearing, since no new event arrives
// while the key stays down.
TEST_F(InputManagerTest, EdgesLastOneStepAndHeldPersists)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_UP, INPUT_KIND_BUTTON, OIS::KC_UP));
    const SInputAction* up = Input->FindAction(MENU_UP);
    // Frame: the capture delivers the press, then two fixed steps.
    Key(OIS::KC_UP, true);
    EXPECT_TRUE(up->Pressed);
    EXPECT_TRUE(up->Held);
    VMRKERNEL::GetKernelInput()->ClearStepFlags(); // after step 0
    EXPECT_FALSE(up->Pressed);
    EXPECT_TRUE(up->Held);
    EXPECT_EQ(up->Value, 1.0f);
    VMRKERNEL::GetKernelInput()->ClearStepFlags(); // after step 1
    Key(OIS::KC_UP, false);
    EXPECT_TRUE(up->Released);
    EXPECT_FALSE(up->Held);
    Input->ClearStepFlags();
    EXPECT_FALSE(up->Released);
    EXPECT_EQ(up->Value, 0.0f);
}

TEST_F(InputManagerTest, MouseButtonsAreBoundActionsButNeverCaptured)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_MOUSE, LMOUSE, INPUT_KIND_BUTTON, OIS::MB_Left));
    // Armed so that the mouse press has something to trigger. It drives its action but is passed
    // over as a captured input.
    Input->ArmCapture();
    Input->mousePressed(OIS::MouseEvent(Factory.Mouse, Factory.Mouse->State()), OIS::MB_Left);
    EXPECT_TRUE(Input->FindAction(LMOUSE)->Held);
    EXPECT_FALSE(Input->IsCaptured());
    Input->mouseReleased(OIS::MouseEvent(Factory.Mouse, Factory.Mouse->State()), OIS::MB_Left);
    EXPECT_FALSE(Input->FindAction(LMOUSE)->Held);
}

TEST_F(InputManagerTest, RefusesTheFiveHundredThirteenthAction)
{
    for (uint32_t i = 0; i < INPUT_ACTION_COUNT; ++i)
        ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, 1000 + i, INPUT_KIND_BUTTON, i));
    // The table is full, and this action and its input are both new, so neither an existing record
    // nor a free one can take it.
    EXPECT_FALSE(Input->BindAction(INPUT_DEVICE_KEYBOARD, 5000, INPUT_KIND_BUTTON, 600));
    EXPECT_EQ(Input->FindAction(5000), nullptr);
    // Another input for an existing action still binds.
    EXPECT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, 1000, INPUT_KIND_BUTTON, 1));
    // The refused input was not left bound: a later action can take it.
    Input->ClearActions();
    EXPECT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, 5000, INPUT_KIND_BUTTON, 600));
}

TEST_F(InputManagerTest, ClearActionsForgetsBindingsAndRecords)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_UP, INPUT_KIND_BUTTON, OIS::KC_UP));
    Key(OIS::KC_UP, true);
    // The key is still down when the records go, and that old press must not reappear under the
    // action bound to it next.
    Input->ClearActions();
    EXPECT_EQ(Input->FindAction(MENU_UP), nullptr);
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_START, INPUT_KIND_BUTTON, OIS::KC_UP));
    EXPECT_FALSE(Input->FindAction(MENU_START)->Held); // a clean record
}

// One raw axis position and the record it should leave. Between the dead zone and the press level,
// Held and Released are both false.
struct SAxisCase
{
    int Raw;
    float Value;
    bool Held;
    bool Released;
};

TEST_F(InputManagerTest, AxesScaleOutsideTheDeadZone)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, STEER, INPUT_KIND_AXIS, 0));
    const SInputAction* steer = Input->FindAction(STEER);
    // The value is the distance past the 2500 dead zone divided by 32767 - 2500 = 30267. -32768
    // would give slightly less than -1 and is cut to -1. 14501 gives 12001 / 30267, about 0.397.
    // For an axis Released means resting in the dead zone, so the first row expects it although
    // nothing was held, and each event sets it afresh without ClearStepFlags.
    const SAxisCase cases[] = {
        {2500, 0.0f, false, true}, // at the dead zone's edge
        {-2500, 0.0f, false, true},
        {32767, 1.0f, true, false}, // the full range gives exactly 1
        {-32768, -1.0f, true, false},
        {2501 + 12000, 12001.0f / 30267.0f, false, false}, // under the 0.4 press level
        {0, 0.0f, false, true},
    };
    for (const SAxisCase& c : cases)
    {
        Axis(0, c.Raw);
        EXPECT_FLOAT_EQ(steer->Value, c.Value) << c.Raw;
        EXPECT_EQ(steer->Held, c.Held) << c.Raw;
        EXPECT_EQ(steer->Released, c.Released) << c.Raw;
    }
    EXPECT_TRUE(Input->IsJoystickInUse());
}

TEST_F(InputManagerTest, AnAxisPastThePressLevelPressesOnce)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, MENU_RIGHT, INPUT_KIND_AXIS, 1));
    const SInputAction* right = Input->FindAction(MENU_RIGHT);
    // (30000 - 2500) / 30267 is about 0.91, well past the press level. The second, larger value
    // finds the record held already, so it makes no new edge.
    Axis(1, 30000);
    EXPECT_TRUE(right->Pressed);
    Input->ClearStepFlags();
    Axis(1, 31000);
    EXPECT_FALSE(right->Pressed);
    EXPECT_TRUE(right->Held);
}

TEST_F(InputManagerTest, SmoothedAxisClosesOnItsTarget)
{
    Input->SetAxisSmoothing(0, 0.5f);
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, STEER, INPUT_KIND_AXIS, 0));
    Axis(0, 32767);
    EXPECT_FLOAT_EQ(Input->GetActionValue(STEER), 0.5f);
    EXPECT_FLOAT_EQ(Input->GetActionValue(STEER), 0.75f);
    EXPECT_FLOAT_EQ(Input->GetActionValue(STEER), 0.875f);
}

TEST_F(InputManagerTest, SmoothingFactorsStayWhereValuesConverge)
{
    // Factors are kept within 0 to 2. NaN, which no comparison would catch as out of range,
    // becomes 1, the factor that goes to the target in one step.
    const struct
    {
        float Given;
        float Kept;
    } cases[] = {{0.5f, 0.5f}, {3.0f, 2.0f}, {1.5f, 1.5f}, {2.0f, 2.0f}, {-1.0f, 0.0f}, {NAN, 1.0f}};
    for (const auto& c : cases)
    {
        Input->SetAxisSmoothing(2, c.Given);
        EXPECT_EQ(Input->GetAxisSmoothing(2), c.Kept) << c.Given;
    }
    // A factor of 3 would run away (3, -3, 9, ...); clamped to 2 it stays bounded.
    Input->SetAxisSmoothing(2, 3.0f);
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, STEER, INPUT_KIND_AXIS, 2));
    Axis(2, 32767);
    for (int i = 0; i < 50; ++i)
    {
        // With a factor of 2 the value swings 0, 2, 0, 2 around its target of 1. The bounds allow
        // that swing plus a little rounding.
        const float v = Input->GetActionValue(STEER);
        EXPECT_GE(v, -0.001f);
        EXPECT_LE(v, 2.001f);
    }
    // Below 1 the value settles on its target without passing it.
    Input->SetAxisSmoothing(3, 0.9f);
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, STEER + 1, INPUT_KIND_AXIS, 3));
    Axis(3, 32767);
    for (int i = 0; i < 50; ++i)
        EXPECT_LE(Input->GetActionValue(STEER + 1), 1.0f);
    // At 0.9 each read leaves a tenth of the distance, so after 50 reads the rest is far below the
    // tolerance.
    EXPECT_NEAR(Input->GetActionValue(STEER + 1), 1.0f, 1e-4f);
}

// A joystick that reports the pad layout, with and without the wheel flag.
class PadInputTest : public InputManagerTest
{
protected:
    // With no preferred name set the first device is opened, so tests run on the plain pad unless
    // they ask for the wheel by name.
    PadInputTest() : InputManagerTest({{"Pad", true, false, false}, {"Wheel", true, true, false}}) {}
};

TEST_F(PadInputTest, PadAxesUseThePadsDeadZones)
{
    EXPECT_TRUE(Input->IsJoystickPadLayout());
    EXPECT_FALSE(Input->IsJoystickWheel());
    Input->SetAxisSmoothing(0, 0.5f);
    for (uint32_t axis = 0; axis < 6; ++axis)
        ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, 100 + axis, INPUT_KIND_AXIS, axis));
    // The rows sit on both sides of each dead zone: 7849 for axes 0 and 1, 8689 for axes 2 and 3,
    // and 30 for axis 5, while axis 4 stays still at 2500 and moves by 2600. A value equal to the
    // limit is still inside.
    const struct
    {
        int Axis;
        int Raw;
        bool Moves;
    } cases[] = {
        {0, 7849, false}, {0, 7850, true}, {1, -7849, false}, {2, 8689, false}, {3, 8690, true},
        {4, 2500, false}, {4, 2600, true}, {5, 30, false},    {5, 31, true},
    };
    for (const auto& c : cases)
    {
        Axis(c.Axis, c.Raw);
        EXPECT_EQ(Input->GetActionValue(100 + static_cast<uint32_t>(c.Axis)) != 0.0f, c.Moves)
            << c.Axis << " " << c.Raw;
    }
    // The pad's axes are never smoothed.
    EXPECT_EQ(Input->GetAxisSmoothing(0), 1.0f);
}

// The wheel flag outweighs the pad layout. A raw 5000 would be inside the pad's 7849, but here it
// gives (5000 - 2500) / 30267.
TEST_F(PadInputTest, AWheelKeepsTheConfiguredDeadZone)
{
    char name[PREFERRED_JOYSTICK_NAME_SIZE] = "Wheel";
    Input->SetPreferredJoystickName(name);
    Input->CreateJoystick();
    ASSERT_TRUE(Input->IsJoystickWheel());
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, STEER, INPUT_KIND_AXIS, 0));
    Axis(0, 5000);
    EXPECT_FLOAT_EQ(Input->GetActionValue(STEER), 2500.0f / 30267.0f);
}

// A diagonal is a direction of its own, not two at once, so moving from north to north-east
// releases the first action and does not press the east one. Centring releases whichever direction
// was held.
TEST_F(InputManagerTest, HatDirectionsPressAndReleaseInTurn)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, MENU_UP, INPUT_KIND_HAT, OIS::Pov::North));
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_JOYSTICK, MENU_RIGHT, INPUT_KIND_HAT, OIS::Pov::East));
    const SInputAction* up = Input->FindAction(MENU_UP);
    const SInputAction* right = Input->FindAction(MENU_RIGHT);
    Hat(OIS::Pov::North);
    EXPECT_TRUE(up->Pressed);
    EXPECT_TRUE(Input->IsJoystickInUse());
    Hat(OIS::Pov::NorthEast); // unbound: the north record lets go
    EXPECT_TRUE(up->Released);
    EXPECT_FALSE(right->Held);
    Hat(OIS::Pov::East);
    EXPECT_TRUE(right->Pressed);
    Hat(OIS::Pov::Centered);
    EXPECT_TRUE(right->Released);
    EXPECT_FALSE(right->Held);
}

// The flag follows the last device that was really used. Noise inside the dead zone must not
// count, or a drifting stick would take over from the keyboard.
TEST_F(InputManagerTest, KeysClearAndJoystickInputSetsJoystickInUse)
{
    Button(0, true);
    EXPECT_TRUE(Input->IsJoystickInUse());
    Key(OIS::KC_A, true);
    EXPECT_FALSE(Input->IsJoystickInUse());
    Axis(0, 1000); // inside the dead zone: no use
    EXPECT_FALSE(Input->IsJoystickInUse());
    Hat(OIS::Pov::South);
    EXPECT_TRUE(Input->IsJoystickInUse());
}

TEST_F(InputManagerTest, CaptureRecordsTheFirstInputAfterArming)
{
    Key(OIS::KC_F, true); // not armed: nothing
    EXPECT_FALSE(Input->IsCaptured());

    const struct
    {
        const char* What;
        uint32_t Device;
        uint32_t Kind;
        uint32_t Code;
        // True only for an axis pushed to its positive side; keys, buttons and hats leave it
        // false.
        bool Positive;
    } cases[] = {
        {"key", INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, OIS::KC_F, false},
        {"button", INPUT_DEVICE_JOYSTICK, INPUT_KIND_BUTTON, 7, false},
        {"axis", INPUT_DEVICE_JOYSTICK, INPUT_KIND_AXIS, 2, false},
        {"hat", INPUT_DEVICE_JOYSTICK, INPUT_KIND_HAT, OIS::Pov::West, false},
        {"axis up", INPUT_DEVICE_JOYSTICK, INPUT_KIND_AXIS, 3, true},
    };
    for (const auto& c : cases)
    {
        // Arming also forgets the previous capture, which the check below depends on from the
        // second case on.
        Input->ArmCapture();
        EXPECT_FALSE(Input->IsCaptured());
        Axis(1, 100); // inside the dead zone: not an input
        Hat(OIS::Pov::Centered);
        const std::string what = c.What;
        if (what == "key")
            Key(OIS::KC_F, true);
        else if (what == "button")
            Button(7, true);
        else if (what == "axis")
            Axis(2, -20000);
        else if (what == "hat")
            Hat(OIS::Pov::West);
        else
            Axis(3, 20000);
        Key(OIS::KC_G, true); // later inputs do not overwrite the first
        ASSERT_TRUE(Input->IsCaptured()) << c.What;
        EXPECT_EQ(Input->GetCapturedDevice(), c.Device) << c.What;
        EXPECT_EQ(Input->GetCapturedKind(), c.Kind) << c.What;
        EXPECT_EQ(Input->GetCapturedCode(), c.Code) << c.What;
        EXPECT_EQ(Input->IsCapturedPositive(), c.Positive) << c.What;
        Input->DisarmCapture();
    }
}

TEST_F(InputManagerTest, FullLineReplacesItsLastCharacterAndKeepsItsLength)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_UP, INPUT_KIND_BUTTON, OIS::KC_A));
    // The size counts the terminator, so 120 leaves room for 119 characters.
    ASSERT_TRUE(Input->BeginTextEntry(120));
    Type(std::string(118, 'a') + "b");
    EXPECT_EQ(Input->GetTextLength(), 119);
    EXPECT_EQ(std::strlen(Input->GetTextLine()), 119u);
    Type("c"); // the 120th replaces the 119th
    EXPECT_EQ(Input->GetTextLength(), 119);
    EXPECT_EQ(std::string(Input->GetTextLine()), std::string(118, 'a') + "c");
    // The event carries the backspace character 8 as its text. It must be neither added to the
    // line nor taken as a second deletion.
    Key(OIS::KC_BACK, true, 8); // exactly one character goes
    Key(OIS::KC_BACK, false);
    EXPECT_EQ(Input->GetTextLength(), 118);
    EXPECT_EQ(std::string(Input->GetTextLine()), std::string(118, 'a'));
    // Typing still drives bound actions.
    EXPECT_TRUE(Input->FindAction(MENU_UP)->Released);
}

TEST_F(InputManagerTest, EnterSubmitsNonEmptyLinesInRotation)
{
    ASSERT_TRUE(Input->BeginTextEntry(120));
    Key(OIS::KC_RETURN, true, 13); // empty line: nothing submitted
    EXPECT_EQ(Input->TakeTextLine(), nullptr);
    EXPECT_EQ(Input->GetTextLineIndex(), 0);
    for (int i = 0; i < 4; ++i)
    {
        Type("hi" + std::to_string(i));
        Key(OIS::KC_RETURN, true, 13);
        // Submitting moves on to the next of three lines, so the index runs 1, 2, 0, 1, and the
        // fourth round shows that a reused line starts empty.
        EXPECT_EQ(Input->GetTextLineIndex(), (i + 1) % 3);
        EXPECT_EQ(Input->GetTextLength(), 0);
        EXPECT_STREQ(Input->GetTextLine(), "");
        const char* line = Input->TakeTextLine();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line), "hi" + std::to_string(i));
        EXPECT_EQ(Input->TakeTextLine(), nullptr); // taken once
    }
}

TEST_F(InputManagerTest, TextEntryLimitsAndStartingText)
{
    // A size of 1 would hold the terminator and nothing else, so it is refused like zero and
    // negative sizes.
    EXPECT_FALSE(Input->BeginTextEntry(1));
    EXPECT_FALSE(Input->BeginTextEntry(0));
    EXPECT_FALSE(Input->BeginTextEntry(-5));
    EXPECT_FALSE(Input->IsTextEntryOn());
    ASSERT_TRUE(Input->BeginTextEntry(2)); // one character, replaced in place
    Type("xy");
    EXPECT_STREQ(Input->GetTextLine(), "y");

    ASSERT_TRUE(Input->BeginTextEntry(6, "quick chat"));
    // The starting text is cut to size - 1 = 5 characters. The line is then full, so the '!' typed
    // next replaces the 'k'.
    EXPECT_STREQ(Input->GetTextLine(), "quick");
    EXPECT_EQ(Input->GetTextLength(), 5);
    Type("\x01\x1b!"); // control characters are ignored
    EXPECT_STREQ(Input->GetTextLine(), "quic!");
    Input->EndTextEntry();
    // After the end of text entry typing no longer changes the line, but what was entered can
    // still be read.
    Type("z");
    EXPECT_STREQ(Input->GetTextLine(), "quic!");
    EXPECT_EQ(Input->TakeTextLine(), nullptr);
}

TEST_F(InputManagerTest, HeldBackspaceRepeatsAfterTwentyFramesThenEveryFour)
{
    ASSERT_TRUE(Input->BeginTextEntry(120));
    Type(std::string(40, 'a'));
    Input->CaptureInput();
    EXPECT_FALSE(Input->WasKeyTyped()); // cleared by each capture
    Key(OIS::KC_BACK, true, 8);
    EXPECT_TRUE(Input->WasKeyTyped());
    EXPECT_EQ(Input->GetTextLength(), 39);
    std::vector<int> removedAt;
    // The press itself has already removed one character, 40 to 39. The key then stays down in the
    // fake keyboard, and frames 20, 24 and 28 each take one more, which leaves 36.
    for (int frame = 1; frame <= 28; ++frame)
    {
        const int before = Input->GetTextLength();
        Input->CaptureInput();
        if (Input->GetTextLength() < before)
            removedAt.push_back(frame);
    }
    EXPECT_EQ(removedAt, (std::vector<int>{20, 24, 28}));
    Key(OIS::KC_BACK, false);
    Input->CaptureInput();
    EXPECT_EQ(Input->GetTextLength(), 36);
}

TEST_F(InputManagerTest, MouseAreaPositionAndMotion)
{
    Input->SetMouseArea(800, 600);
    EXPECT_EQ(Factory.Mouse->State().width, 800);
    // Both edges belong to the area, so 900 becomes 800 rather than 799, and -4 becomes 0.
    Input->SetMousePosition(900, -4); // kept inside the area
    int x = 0;
    int y = 0;
    Input->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 800);
    EXPECT_EQ(y, 0);
    Factory.Mouse->State().X.rel = 3;
    Factory.Mouse->State().Y.rel = -2;
    Input->GetMouseMotion(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);

    // A restart of input puts the pointer back where it was.
    Input->SetMousePosition(120, 240);
    // The devices are closed and opened again here, so the manager has to hand the area and the
    // position it kept to the new mouse.
    Input->Shutdown(true);
    ASSERT_TRUE(Input->Init(0));
    EXPECT_EQ(Factory.Mouse->State().width, 800);
    Input->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 240);
}

// Bindings, text entry, capture and devices must be gone, but the object itself stays, so pointers
// to the manager remain good and Init can open it again.
TEST_F(InputManagerTest, ShutdownKeepingTheInstanceEmptiesIt)
{
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, MENU_UP, INPUT_KIND_BUTTON, OIS::KC_UP));
    ASSERT_TRUE(Input->BeginTextEntry(120));
    Input->ArmCapture();
    Input->Shutdown(true);
    EXPECT_EQ(GetInputManager(), Input);
    EXPECT_EQ(Input->FindAction(MENU_UP), nullptr);
    EXPECT_FALSE(Input->IsTextEntryOn());
    EXPECT_FALSE(Input->IsCaptureArmed());
    EXPECT_FALSE(Input->HasJoystick());
    EXPECT_EQ(Input->GetKeyboard(), nullptr);
    Input->CaptureInput(); // no devices: captures nothing
    ASSERT_TRUE(Input->Init(0));
    EXPECT_NE(Input->GetKeyboard(), nullptr);
}

class JoystickChoiceTest : public InputManagerTest
{
protected:
    JoystickChoiceTest()
        : InputManagerTest({{"First Pad", true, false, false}, {"Second Wheel", false, true, false}})
    {
    }
};

TEST_F(JoystickChoiceTest, OpensThePreferredJoystickOrFillsTheName)
{
    char name[PREFERRED_JOYSTICK_NAME_SIZE] = "Second Wheel";
    // The manager works on this buffer rather than on a copy, so the edits below take effect at
    // the next CreateJoystick, and it can write a name back.
    Input->SetPreferredJoystickName(name);
    Input->CreateJoystick();
    EXPECT_STREQ(Input->GetJoystickName(), "Second Wheel");
    EXPECT_TRUE(Input->IsJoystickWheel());
    EXPECT_FALSE(Input->IsJoystickPadLayout());
    EXPECT_EQ(Input->GetJoystickPosition(), 1);
    EXPECT_EQ(Input->GetJoystickCount(), 2);

    std::strcpy(name, "Not Attached");
    Input->CreateJoystick();
    EXPECT_STREQ(Input->GetJoystickName(), "First Pad");
    EXPECT_STREQ(name, "Not Attached"); // a set name is left alone

    // An empty name means no preference: the first joystick is opened and its name stored.
    name[0] = '\0';
    Input->CreateJoystick();
    EXPECT_STREQ(name, "First Pad");
    EXPECT_TRUE(Input->IsJoystickPadLayout());
    EXPECT_FALSE(Input->IsJoystickInUse());
}

TEST(InputManagerNameTest, ALongJoystickNameIsCutToTheProfileField)
{
    FakeInputFactory factory({{std::string(300, 'n'), false, false, false}});
    CInputManager* input = GetInputManager();
    input->SetDeviceFactory(&factory);
    // The extra bytes beyond the field act as a guard. Filling the buffer with 'x' also means that
    // the strlen check passes only if the manager wrote a terminator itself.
    char name[PREFERRED_JOYSTICK_NAME_SIZE + 8];
    std::memset(name, 'x', sizeof(name));
    name[0] = '\0';
    input->SetPreferredJoystickName(name);
    ASSERT_TRUE(input->Init(0));
    EXPECT_EQ(std::strlen(name), static_cast<size_t>(PREFERRED_JOYSTICK_NAME_SIZE - 1));
    EXPECT_EQ(name[PREFERRED_JOYSTICK_NAME_SIZE], 'x'); // nothing written past the field
    input->Shutdown(false);
    DeleteKernel();
}

} // namespace
