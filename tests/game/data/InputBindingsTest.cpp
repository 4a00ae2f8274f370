/*
 * Tests how inputs are tied to actions: the menu set, the driving set built from a profile's
 * keyboard and gamepad rows, and the defaults for those rows. The first fixture feeds OIS events
 * straight into an input manager on fake devices and compares the actions that went down with a
 * table. The later fixtures use the shared input manager: one checks when the game data binds a
 * context again, the other that a profile made before the devices are open matches the connected
 * joystick. A device factory is set before Init and kept alive until Shutdown.
 */
#include "game/data/InputBindings.h"

#include <gtest/gtest.h>

#include <ois/OISJoyStick.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/Profile.h"
#include "game/data/ProfileFile.h"
#include "support/FakeInputDevices.h"
#include "support/TestSupport.h"

namespace
{

using zvtest::FakeInputFactory;
using zvtest::SFakeJoystickSpec;

constexpr uint32_t KEY = INPUT_DEVICE_KEYBOARD;
constexpr uint32_t MOUSE = INPUT_DEVICE_MOUSE;
constexpr uint32_t JOY = INPUT_DEVICE_JOYSTICK;
constexpr uint32_t BUTTON = INPUT_KIND_BUTTON;
constexpr uint32_t AXIS = INPUT_KIND_AXIS;
constexpr uint32_t HAT = INPUT_KIND_HAT;

// Fire looks for these names alone and joins the hits in this order. A row that expects two
// actions must list them the same way, and an action missing from here would go unnoticed.
const char* const ACTION_NAMES[] = {
    "MENU_UP",
    "MENU_DOWN",
    "MENU_LEFT",
    "MENU_RIGHT",
    "MENU_ENTER",
    "MENU_BACK",
    "MENU_START",
    "RMouseButton",
    "LMouseButton",
    "Escape",
    "UP",
    "DOWN",
    "LEFT",
    "RIGHT",
    "SHIFT_UP",
    "SHIFT_DOWN",
    "HANDBRAKE",
    "RESPAWN",
    "CameraMode",
    "Pause",
    "QuickMessage1",
    "QuickMessage2",
    "QuickMessage3",
    "QuickMessage4",
};

// One input to send. Code is a key, button or axis number, but for a hat it is the direction:
// {JOY, HAT, 0x10} turns hat 0 to 0x10.
struct SInput
{
    uint32_t Device, Kind, Code;
};

struct SExpect
{
    SInput Input;
    std::string Actions; // space-separated names of what the input presses, "" for none
};

// The real input manager on fake devices, with the given joysticks attached.
class BindingsTest : public ::testing::Test
{
protected:
    // Starts the input manager on a new set of fake devices. Assigning Factory destroys the
    // previous one, so a test that opens twice has to shut Input down in between.
    void Open(std::vector<SFakeJoystickSpec> joysticks)
    {
        Factory = std::make_unique<FakeInputFactory>(std::move(joysticks));
        Input.SetDeviceFactory(Factory.get());
        ASSERT_TRUE(Input.Init(0));
        // Fire indexes this by axis code, so it has to reach past the highest axis in the tables,
        // which is 5.
        State.mAxes.resize(8);
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the fake devices still exist while
        // the input manager lets go of them.
        Input.Shutdown(true);
        DeleteKernel();
    }

    // Presses and releases one input; the names of the actions that went down.
    std::string Fire(const SInput& in)
    {
        const OIS::JoyStickEvent joy(Factory->Joystick, State);
        // Device and kind are packed into one number to switch on both at once. The packing stays
        // unambiguous as long as kinds are below 16.
        switch (in.Device * 16 + in.Kind)
        {
        case KEY * 16 + BUTTON:
            Input.keyPressed(OIS::KeyEvent(Factory->Keyboard, static_cast<OIS::KeyCode>(in.Code), 0));
            break;
        case MOUSE * 16 + BUTTON:
            Input.mousePressed(OIS::MouseEvent(Factory->Mouse, Factory->Mouse->State()),
                               static_cast<OIS::MouseButtonID>(in.Code));
            break;
        case JOY * 16 + BUTTON:
            Input.buttonPressed(joy, static_cast<int>(in.Code));
            break;
        case JOY * 16 + AXIS:
            // The deflection is kept in State, which later joystick events carry too, until
            // Release sets it back to 0.
            State.mAxes[in.Code].abs = OIS::JoyStick::MAX_AXIS;
            Input.axisMoved(OIS::JoyStickEvent(Factory->Joystick, State), static_cast<int>(in.Code));
            break;
        case JOY * 16 + HAT:
            State.mPOV[0].direction = static_cast<int>(in.Code);
            Input.povMoved(OIS::JoyStickEvent(Factory->Joystick, State), 0);
            break;
        default:
            ADD_FAILURE() << "no such input";
        }
        // The actions are read while the input is still down; after Release there would be no
        // press left to find.
        std::string pressed;
        for (const char* name : ACTION_NAMES)
            if (Input.IsActionPressed(HashName(name)))
                pressed += (pressed.empty() ? "" : " ") + std::string(name);
        // Lets go of the input and clears the step flags, so that the next row starts with nothing
        // pressed and reports its own actions alone.
        Release(in);
        Input.ClearStepFlags();
        return pressed;
    }
    void Release(const SInput& in)
    {
        if (in.Device == KEY)
            Input.keyReleased(OIS::KeyEvent(Factory->Keyboard, static_cast<OIS::KeyCode>(in.Code), 0));
        else if (in.Device == MOUSE)
            Input.mouseReleased(OIS::MouseEvent(Factory->Mouse, Factory->Mouse->State()),
                                static_cast<OIS::MouseButtonID>(in.Code));
        else if (in.Kind == BUTTON)
            Input.buttonReleased(OIS::JoyStickEvent(Factory->Joystick, State), static_cast<int>(in.Code));
        else if (in.Kind == AXIS)
        {
            State.mAxes[in.Code].abs = 0;
            Input.axisMoved(OIS::JoyStickEvent(Factory->Joystick, State), static_cast<int>(in.Code));
        }
        else
        {
            State.mPOV[0].direction = OIS::Pov::Centered;
            Input.povMoved(OIS::JoyStickEvent(Factory->Joystick, State), 0);
        }
    }
    void Check(const std::vector<SExpect>& table)
    {
        for (const SExpect& e : table)
            EXPECT_EQ(Fire(e.Input), e.Actions)
                << "device " << e.Input.Device << " kind " << e.Input.Kind << " code " << e.Input.Code;
    }

    // Declared before Input, which is given a bare pointer to it: members are destroyed in reverse
    // order, so the factory goes after the input manager.
    std::unique_ptr<FakeInputFactory> Factory;
    CInputManager Input;
    OIS::JoyStickState State;
};

// Rows that hold with a pad, with another joystick and with none. An empty string is a check as
// well: key 30 must press none of the listed actions.
const std::vector<SExpect> MENU_COMMON = {
    {{KEY, BUTTON, 200}, "MENU_UP"},
    {{KEY, BUTTON, 208}, "MENU_DOWN"},
    {{KEY, BUTTON, 203}, "MENU_LEFT"},
    {{KEY, BUTTON, 205}, "MENU_RIGHT"},
    {{KEY, BUTTON, 28}, "MENU_ENTER"},
    {{KEY, BUTTON, 156}, "MENU_ENTER"},
    {{KEY, BUTTON, 1}, "MENU_BACK"},
    {{KEY, BUTTON, 25}, "MENU_START"},
    {{KEY, BUTTON, 30}, ""},
    {{JOY, HAT, 0x1}, "MENU_UP"},
    {{JOY, HAT, 0x10}, "MENU_DOWN"},
    {{JOY, HAT, 0x1000}, "MENU_LEFT"},
    {{JOY, HAT, 0x100}, "MENU_RIGHT"},
    {{JOY, BUTTON, 0}, "MENU_START"},
    {{MOUSE, BUTTON, 1}, "RMouseButton"},
    {{MOUSE, BUTTON, 0}, "LMouseButton"},
};

TEST_F(BindingsTest, MenuActionsWithAPad)
{
    Open({{"Pad", true, false, false}});
    BindMenuActions(Input);
    Check(MENU_COMMON);
    // Confirm and back sit on buttons 8 and 9 for a pad, and on 2 and 1 otherwise, so the other
    // layout's buttons must do nothing here. Fire pushes an axis to its positive end, which is why
    // axis 0 gives MENU_DOWN.
    Check({{{JOY, BUTTON, 8}, "MENU_ENTER"},
           {{JOY, BUTTON, 9}, "MENU_BACK"},
           {{JOY, BUTTON, 2}, ""},
           {{JOY, BUTTON, 1}, ""},
           {{JOY, AXIS, 0}, "MENU_DOWN"},
           {{JOY, AXIS, 1}, "MENU_RIGHT"}});
}

TEST_F(BindingsTest, MenuActionsWithAnotherJoystickOrNone)
{
    // Having no joystick gives the same bindings as having one that is not a pad. Fire can send
    // joystick events in both cases, since it calls the input manager's handlers itself.
    for (const bool attached : {true, false})
    {
        SCOPED_TRACE(attached);
        Open(attached ? std::vector<SFakeJoystickSpec>{{"Wheel", false, true, false}}
                      : std::vector<SFakeJoystickSpec>{});
        BindMenuActions(Input);
        Check(MENU_COMMON);
        Check({{{JOY, BUTTON, 2}, "MENU_ENTER"},
               {{JOY, BUTTON, 1}, "MENU_BACK"},
               {{JOY, BUTTON, 8}, ""},
               {{JOY, AXIS, 0}, ""}});
        // Needed before the next Open replaces Factory. After the last round TearDown shuts the
        // input manager down once more.
        Input.Shutdown(true);
    }
}

TEST_F(BindingsTest, BindingAContextDropsWhatWasBoundAndEndsTextEntry)
{
    Open({});
    // The menu set leaves key 30 free, so a press that still did something afterwards would mean
    // that this binding had survived.
    Input.BindAction(KEY, HashName("Pause"), BUTTON, 30);
    ASSERT_TRUE(Input.BeginTextEntry(16));
    BindMenuActions(Input);
    EXPECT_FALSE(Input.IsTextEntryOn());
    EXPECT_EQ(Input.FindAction(HashName("Pause")), nullptr);
    EXPECT_EQ(Fire({KEY, BUTTON, 30}), "");
}

// The driving sets of a new profile, the gamepad's for the given input.
void DefaultSets(SProfileBlock& block, const CInputManager& input)
{
    SetDefaultProfileBlock(block, 0);
    // Written last, so that the gamepad set is the one for the given input manager's joystick,
    // whatever the block's own defaults put there.
    SetDefaultGamepadBindings(block.bindings[1], input);
}

TEST_F(BindingsTest, DrivingActionsFromBothDefaultSets)
{
    Open({{"Pad", true, false, false}});
    SProfileBlock block;
    DefaultSets(block, Input);
    // Keyboard rows come from bindings[0] and gamepad rows from bindings[1]. An action can have an
    // input from each: HANDBRAKE goes down on key 29 and on button 9.
    BindDrivingActions(Input, block.bindings);
    // Axis 1 is LEFT's first: RIGHT, which has its key already, keeps its own record.
    Check({{{KEY, BUTTON, 1}, "Escape"},
           {{KEY, BUTTON, 200}, "UP"},
           {{KEY, BUTTON, 208}, "DOWN"},
           {{KEY, BUTTON, 203}, "LEFT"},
           {{KEY, BUTTON, 205}, "RIGHT"},
           {{KEY, BUTTON, 30}, "SHIFT_UP"},
           {{KEY, BUTTON, 44}, "SHIFT_DOWN"},
           {{KEY, BUTTON, 29}, "HANDBRAKE"},
           {{KEY, BUTTON, 14}, "RESPAWN"},
           {{KEY, BUTTON, 59}, "CameraMode"},
           {{KEY, BUTTON, 25}, "Pause"},
           {{KEY, BUTTON, 2}, "QuickMessage1"},
           {{KEY, BUTTON, 3}, "QuickMessage2"},
           {{KEY, BUTTON, 4}, "QuickMessage3"},
           {{KEY, BUTTON, 5}, "QuickMessage4"},
           {{KEY, BUTTON, 28}, ""},
           {{JOY, AXIS, 5}, "UP"},
           {{JOY, AXIS, 4}, "DOWN"},
           {{JOY, AXIS, 1}, "LEFT"},
           {{JOY, BUTTON, 10}, "SHIFT_UP"},
           {{JOY, BUTTON, 8}, "SHIFT_DOWN"},
           {{JOY, BUTTON, 9}, "HANDBRAKE"},
           {{JOY, BUTTON, 11}, "RESPAWN"},
           {{JOY, BUTTON, 1}, "CameraMode"},
           {{JOY, BUTTON, 0}, "Pause"},
           {{JOY, HAT, 0x1}, ""},
           {{MOUSE, BUTTON, 1}, "RMouseButton"},
           {{MOUSE, BUTTON, 0}, "LMouseButton"}});
}

TEST_F(BindingsTest, RowWithoutADeviceIsLeftToTheOtherSet)
{
    // The gamepad defaults are filled in even with no joystick attached, which is why button 9 can
    // still press HANDBRAKE below.
    Open({});
    SProfileBlock block;
    DefaultSets(block, Input);
    block.bindings[0].device[6] = 0; // no keyboard handbrake
    block.bindings[0].device[9] = 0; // no keyboard pause, and none on the gamepad either
    block.bindings[1].device[9] = 0;
    BindDrivingActions(Input, block.bindings);
    Check({{{KEY, BUTTON, 29}, ""}, {{JOY, BUTTON, 9}, "HANDBRAKE"}, {{KEY, BUTTON, 25}, ""}});
    // With device 0 in both sets the action is not created at all, so the lookup gives null.
    EXPECT_EQ(Input.FindAction(HashName("Pause")), nullptr);
}

TEST_F(BindingsTest, GamepadDefaultsDependOnTheJoystick)
{
    struct Case
    {
        const char* Name;
        std::vector<SFakeJoystickSpec> Joysticks;
        bool BindsNothing;
    };
    const Case cases[] = {
        {"no joystick", {}, false},
        {"pad", {{"Pad", true, false, false}}, false},
        {"wheel", {{"Wheel", false, true, false}}, true},
    };
    // Expected kind and code by row. Row 6, with kind 1 and code 9, is the handbrake on joystick
    // button 9 in the driving test. Should the row count grow, the added entries are zero and so
    // expect an unbound row.
    const int32_t kinds[DRIVING_ACTION_ROWS] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    const int32_t codes[DRIVING_ACTION_ROWS] = {5, 4, 1, 1, 10, 8, 9, 11, 1, 0, 0, 0, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Open(c.Joysticks);
        SBindingSet set;
        // Fills the set with a value that no expected field has, so a row the defaults fail to
        // write shows up as a mismatch.
        std::memset(&set, 0x7F, sizeof set);
        SetDefaultGamepadBindings(set, Input);
        for (int row = 0; row < DRIVING_ACTION_ROWS; ++row)
        {
            // From row 10 on the gamepad has no default. For the wheel every row is unbound:
            // device and code are 0, but the kind is still expected from the table, so row 0 reads
            // 0, 2, 0.
            const bool bound = row < 10 && !c.BindsNothing;
            EXPECT_EQ(set.device[row], bound ? 3 : 0) << row;
            EXPECT_EQ(set.kind[row], kinds[row]) << row;
            EXPECT_EQ(set.code[row], bound ? codes[row] : 0) << row;
        }
        Input.Shutdown(true);
    }
}

// The game data's contexts over the shared input manager.
class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Input = GetInputManager();
        Input->SetDeviceFactory(&Factory);
        ASSERT_TRUE(Input->Init(0));
        SetDefaultProfileBlock(Data.Profile.block, 0);
        // Follows Init, so that the defaults are chosen with the fake devices already open.
        Data.SetDefaultBindings(Data.Profile.block);
    }
    void TearDown() override
    {
        Input->Shutdown(false);
        DeleteKernel();
    }
    // Something bound by hand survives only a call that binds nothing.
    void Mark() { Input->BindAction(KEY, HashName("MARK"), BUTTON, 88); }
    bool Marked() const { return Input->FindAction(HashName("MARK")) != nullptr; }

    FakeInputFactory Factory;
    CInputManager* Input = nullptr;
    CGameData Data;
};

TEST_F(ContextTest, EachContextBindsOnceUntilTheOtherIsBound)
{
    EXPECT_EQ(Data.InputContext, INPUT_CONTEXT_NONE);
    Data.BindMenuActions();
    EXPECT_EQ(Data.InputContext, INPUT_CONTEXT_MENU);
    EXPECT_NE(Input->FindAction(HashName("MENU_UP")), nullptr);
    Mark();
    // The menu context is already current, so this call must bind nothing. A real rebind would
    // drop MARK along with the rest.
    Data.BindMenuActions();
    EXPECT_TRUE(Marked());

    Data.BindDrivingActions();
    EXPECT_EQ(Data.InputContext, INPUT_CONTEXT_DRIVING);
    EXPECT_FALSE(Marked());
    EXPECT_EQ(Input->FindAction(HashName("MENU_UP")), nullptr);
    EXPECT_NE(Input->FindAction(HashName("HANDBRAKE")), nullptr);
    Mark();
    Data.BindDrivingActions();
    EXPECT_TRUE(Marked());

    Data.BindMenuActions();
    EXPECT_FALSE(Marked());
    EXPECT_EQ(Input->FindAction(HashName("HANDBRAKE")), nullptr);

    // New defaults forget the context: the same context binds again.
    Mark();
    // Without forgetting the context, a call for the current one would bind nothing and the old
    // bindings would stay in use.
    Data.SetDefaultBindings(Data.Profile.block);
    EXPECT_EQ(Data.InputContext, INPUT_CONTEXT_NONE);
    Data.BindMenuActions();
    EXPECT_FALSE(Marked());
}

// A new profile made at start-up, before the program has opened the input
// devices: its gamepad set follows the joystick that is connected.
class StartUpProfileTest : public ::testing::Test
{
protected:
    StartUpProfileTest() { setenv("XDG_DATA_HOME", Home.Str().c_str(), 1); }
    // The body runs before Home is destroyed, so the input manager and the kernel are gone before
    // their folder is.
    ~StartUpProfileTest() override
    {
        GetInputManager()->Shutdown(false);
        DeleteKernel();
        unsetenv("XDG_DATA_HOME");
    }

    zvtest::TempDir Home;
};

TEST_F(StartUpProfileTest, NewProfileKnowsTheConnectedJoystick)
{
    // The three ways to end up with a new profile: no file at all, a well-formed file with a reset
    // asked for, and a file of 100 bytes that is no profile image.
    enum class EStart
    {
        FirstRun,
        ResetProfile,
        UnreadableProfile,
    };
    struct Case
    {
        const char* Name;
        SFakeJoystickSpec Joystick;
        bool GamepadSet; // the gamepad defaults, not an empty set
    };
    const Case cases[] = {
        {"wheel", {"Wheel", false, true, true}, false},
        {"pad", {"Pad", true, false, false}, true},
    };
    for (const Case& c : cases)
    {
        for (const EStart start : {EStart::FirstRun, EStart::ResetProfile, EStart::UnreadableProfile})
        {
            SCOPED_TRACE(std::string(c.Name) + " start " + std::to_string(int(start)));
            // Removes what the previous round left behind; otherwise FirstRun would find a profile
            // on the second pass of the outer loop.
            std::filesystem::remove_all(Home.Path() / "Zorvane");
            if (start == EStart::ResetProfile)
            {
                SProfile stored;
                SetDefaultProfileBlock(stored.block, 0);
                Home.Write("Zorvane/profile.dat", WriteProfileImage(stored));
            }
            if (start == EStart::UnreadableProfile)
                Home.Write("Zorvane/profile.dat", std::string(100, 'x'));

            FakeInputFactory factory({c.Joystick});
            CInputManager* input = GetInputManager();
            input->SetDeviceFactory(&factory);
            // The point of the test: the devices must not be open yet when the profile is made.
            // The Shutdown at the end of each round restores this state for the next.
            ASSERT_EQ(input->GetInputSystem(), nullptr);
            {
                CGameData data;
                // Set before LoadProfile, so that the request is in place when the stored profile
                // would be taken.
                data.ResetProfile = start == EStart::ResetProfile;
                data.LoadProfile();
                const SBindingSet& set = data.Profile.block.bindings[1];
                // Stops at row 10 because later rows have no gamepad default and would read 0 for
                // both joysticks.
                for (int row = 0; row < 10; ++row)
                    EXPECT_EQ(set.device[row], c.GamepadSet ? 3 : 0) << row;
                EXPECT_EQ(set.code[0], c.GamepadSet ? 5 : 0);
            }
            input->Shutdown(true);
            // The factory is local to this round, so the shared input manager must not keep a
            // pointer to it.
            input->SetDeviceFactory(nullptr);
        }
    }
}

} // namespace
