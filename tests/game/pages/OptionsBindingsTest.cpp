// The controls tab: the capture rules as one table, the INPUT box's CANCEL
// and BACK disarming the capture, the names rows and pad show, the pad
// arrows over fake pads, and a rebound key driving the race's action.
#include "game/pages/OptionsMenu.h"

#include "OptionsFixture.h"
#include "engine/kernel/InputManager.h"
#include "game/data/InputBindings.h"
#include "support/FakeInputDevices.h"

#include <ois/OISJoyStick.h>
#include <ois/OISKeyboard.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

using zvtest::OptionsFixture;

// Row numbers index the device, kind and code arrays of a binding set as well as the page's cells
// and names.
constexpr int32_t ROW_UP = 0, ROW_LEFT = 2, ROW_RIGHT = 3, ROW_HANDBRAKE = 6, ROW_RESPAWN = 7;

// Puts fake input devices under the options page. Tests call Attach before Open, so that the page
// finds the pads when it is entered.
class OptionsBindingsTest : public OptionsFixture
{
protected:
    // The manager is shut down before Factory is replaced, because the assignment destroys the old
    // factory and its devices. This lets one test attach a second set of pads.
    void Attach(std::vector<zvtest::SFakeJoystickSpec> pads)
    {
        CInputManager* input = GetInputManager();
        input->Shutdown(true);
        Factory = std::make_unique<zvtest::FakeInputFactory>(std::move(pads));
        input->SetDeviceFactory(Factory.get());
        ASSERT_TRUE(input->Init(0));
        input->SetPreferredJoystickName(Data->Profile.block.preferredJoystick);
    }
    // The input manager outlives the test while Factory dies with the fixture, so the manager must
    // drop its devices and its pointer to the factory first.
    void TearDown() override
    {
        GetInputManager()->Shutdown(true);
        GetInputManager()->SetDeviceFactory(nullptr);
        OptionsFixture::TearDown();
    }
    const char* KeyName(int32_t row) const { return Page.bindingNames[row]; }
    // Each row's buffer holds two names back to back: the key's at the start and the pad's
    // BINDING_NAME_SIZE characters further on.
    const char* PadName(int32_t row) const { return Page.bindingNames[row] + BINDING_NAME_SIZE; }

    std::unique_ptr<zvtest::FakeInputFactory> Factory;
};

TEST(OptionsCaptureRulesTest, CapturedInputsFollowTheTableRules)
{
    struct SCase
    {
        const char* what;
        int32_t row;
        uint32_t device, kind, code;
        bool changed;
        // Expected afterwards: row, set, device, kind, code.
        int32_t checkRow, set, device2, kind2, code2;
    };
    // Device 1 is the keyboard and 3 a pad; kind 1 is a key or button, 2 an axis and 4 a hat. Set
    // 0 holds the keys and set 1 the pad's inputs. A row that loses its input has zero in all
    // three fields.
    const SCase cases[] = {
        {"handbrake onto respawn's key", ROW_HANDBRAKE, 1, 1, 14, true, ROW_RESPAWN, 0, 0, 0, 0},
        {"handbrake has the key", ROW_HANDBRAKE, 1, 1, 14, true, ROW_HANDBRAKE, 0, 1, 1, 14},
        {"escape changes nothing", ROW_UP, 1, 1, 1, false, ROW_UP, 0, 1, 1, 200},
        {"the row's own key changes nothing", ROW_UP, 1, 1, 200, false, ROW_UP, 0, 1, 1, 200},
        {"an axis on left steers right too", ROW_LEFT, 3, 2, 0, true, ROW_RIGHT, 1, 3, 2, 0},
        {"a button on left leaves right", ROW_LEFT, 3, 1, 5, true, ROW_RIGHT, 1, 3, 2, 7},
        {"button 3 on an axis-3 row changes nothing", ROW_UP, 3, 1, 3, false, ROW_UP, 1, 3, 2, 3},
        {"axis 3 elsewhere clears the axis row", ROW_RESPAWN, 3, 2, 3, true, ROW_UP, 1, 0, 0, 0},
        {"a hat keeps its direction bits", ROW_RESPAWN, 3, 4, 1, true, ROW_RESPAWN, 1, 3, 4, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        SProfileBlock block{};
        SetDefaultProfileBlock(block, 0);
        // Written over the defaults, anew for each case. Up on axis 3 gives the clash cases
        // something to hit, and right on axis 7 shows whether a capture on left reaches it: an
        // axis replaces the 7, a button leaves it.
        block.bindings[1].device[ROW_UP] = 3;
        block.bindings[1].kind[ROW_UP] = 2;
        block.bindings[1].code[ROW_UP] = 3;
        block.bindings[1].device[ROW_RIGHT] = 3;
        block.bindings[1].kind[ROW_RIGHT] = 2;
        block.bindings[1].code[ROW_RIGHT] = 7;
        EXPECT_EQ(ApplyCapturedInput(block, c.row, c.device, c.kind, c.code), c.changed);
        const SBindingSet& set = block.bindings[c.set];
        EXPECT_EQ(set.device[c.checkRow], c.device2);
        EXPECT_EQ(set.kind[c.checkRow], c.kind2);
        EXPECT_EQ(set.code[c.checkRow], c.code2);
    }
    SProfileBlock block{};
    // Rows outside the table are refused before anything is bound.
    EXPECT_FALSE(ApplyCapturedInput(block, 14, 1, 1, 30));
    EXPECT_FALSE(ApplyCapturedInput(block, -1, 1, 1, 30));
}

TEST_F(OptionsBindingsTest, AKeyPressedForAJoystickCellRebindsTheRowsKeyAndItsName)
{
    Attach({{"Pad One"}});
    Open();
    Click(Page.tabs[OPTIONS_TAB_CONTROLS]);
    ASSERT_TRUE(Page.items[Page.joystickBinding[ROW_HANDBRAKE]].visible);
    // The device that answers decides the set, not the cell clicked: a key pressed for this
    // joystick cell goes into set 0.
    Click(Page.joystickBinding[ROW_HANDBRAKE]);
    EXPECT_TRUE(BoxAsked("MSGBOX_TITLE_INPUT"));
    EXPECT_EQ(Page.focusedItem, Page.joystickBinding[ROW_HANDBRAKE]);
    CInputManager* input = GetInputManager();
    ASSERT_TRUE(input->IsCaptureArmed());
    // Set before the press, as the page takes the key's displayed name from the keyboard device.
    Factory->Keyboard->Name = "Backspace";
    input->keyPressed(OIS::KeyEvent(Factory->Keyboard, OIS::KeyCode(14), 0));
    // The key press only records the input. This step of the page applies it, closes the box and
    // writes the names anew.
    Page.Update(zvtest::OPTIONS_STEP, true);
    EXPECT_FALSE(input->IsCaptureArmed());
    EXPECT_FALSE(Box.loaded);
    const SBindingSet& keys = Data->Profile.block.bindings[0];
    EXPECT_EQ(keys.code[ROW_HANDBRAKE], 14);
    // Key 14 was respawn's default, so handing it to the handbrake leaves respawn without a key
    // and with an empty name.
    EXPECT_EQ(keys.device[ROW_RESPAWN], 0);
    EXPECT_STREQ(KeyName(ROW_HANDBRAKE), "Backspace");
    EXPECT_STREQ(KeyName(ROW_RESPAWN), "");

    // The race binds from the new table: the key drives the action.
    BindDrivingActions(*input, Data->Profile.block.bindings);
    // The fake needs both the held state, for code that polls the keyboard, and the event, for
    // code that listens to it.
    Factory->Keyboard->Down[14] = true;
    input->keyPressed(OIS::KeyEvent(Factory->Keyboard, OIS::KeyCode(14), 0));
    input->CaptureInput();
    EXPECT_GT(input->GetActionValue(HashName("HANDBRAKE")), 0.0f);
}

TEST_F(OptionsBindingsTest, CancelAndBackInTheInputBoxDisarmTheCapture)
{
    Attach({});
    Open();
    Click(Page.tabs[OPTIONS_TAB_CONTROLS]);
    for (bool back : {false, true})
    {
        SCOPED_TRACE(back);
        Click(Page.keyboardBinding[ROW_UP]);
        ASSERT_TRUE(GetInputManager()->IsCaptureArmed());
        ASSERT_NE(Control->messageBoxCallback, nullptr);
        // The box calls back with CANCEL for both its button and BACK.
        Control->messageBoxCallback(MESSAGE_BOX_CANCEL, Control->messageBoxCallbackArg);
        EXPECT_FALSE(GetInputManager()->IsCaptureArmed());
        // With the capture disarmed this key must go unused, so up keeps its default code, 200.
        GetInputManager()->keyPressed(OIS::KeyEvent(Factory->Keyboard, OIS::KeyCode(30), 0));
        Page.Update(zvtest::OPTIONS_STEP, true);
        EXPECT_EQ(Data->Profile.block.bindings[0].code[ROW_UP], 200);
        // Calling the callback directly goes around the box's own closing, so a box still loaded
        // is unloaded here and the next pass can open it again.
        if (Box.loaded)
            Box.Unload();
    }
}

TEST_F(OptionsBindingsTest, PadNamesAndTheControllerHeaderFollowTheOpenPad)
{
    Attach({});
    Data->SetDefaultBindings(Data->Profile.block);
    // A hat input with direction 1 is named "Pov 1", but only while a pad is open. Until then the
    // binding is kept and its name stays empty.
    Data->Profile.block.bindings[1].device[ROW_UP] = 3;
    Data->Profile.block.bindings[1].kind[ROW_UP] = 4;
    Data->Profile.block.bindings[1].code[ROW_UP] = 1;
    Open();
    EXPECT_STREQ(Page.joystickName, "Gamepad not found");
    EXPECT_STREQ(PadName(ROW_UP), "");
    EXPECT_EQ(Page.items[Page.controllerHeader].normalFrame, 0);

    // Plugged in, then refreshed: the name (cut to 20), frame 1, the table kept.
    Factory->Attached = {{"A Very Long Gamepad Name Indeed"}};
    // Taken before the refresh to show that finding a pad changes names and header but neither
    // binding set.
    const SProfileBlock before = Data->Profile.block;
    Click(Page.refreshIcon);
    EXPECT_STREQ(Page.joystickName, "A Very Long Gamepad ");
    EXPECT_EQ(Page.items[Page.controllerHeader].normalFrame, 1);
    EXPECT_STREQ(PadName(ROW_UP), "Pov 1");
    EXPECT_EQ(std::memcmp(&before.bindings, &Data->Profile.block.bindings, sizeof before.bindings), 0);
}

TEST_F(OptionsBindingsTest, TheArrowsStepThroughTwoPadsButNotOne)
{
    Attach({{"Pad One"}});
    Open();
    Click(Page.controllerRight);
    EXPECT_STREQ(Page.joystickName, "Pad One");
    // The page is unloaded and the stack emptied so that Open can push both pages a second time.
    Page.Unload();
    Control->stackDepth = 0;

    Attach({{"Pad One"}, {"Pad Two"}});
    Open();
    EXPECT_STREQ(Page.joystickName, "Pad One");
    // A marker value: it is gone after the switch only if the new pad's defaults were written over
    // the table. With two pads, right from the second and left from the first both wrap around.
    Data->Profile.block.bindings[1].code[ROW_UP] = 99;
    Click(Page.controllerRight);
    EXPECT_STREQ(Data->Profile.block.preferredJoystick, "Pad Two");
    EXPECT_STREQ(Page.joystickName, "Pad Two");
    EXPECT_NE(Data->Profile.block.bindings[1].code[ROW_UP], 99); // the pad's defaults
    Click(Page.controllerRight);
    EXPECT_STREQ(Page.joystickName, "Pad One");
    Click(Page.controllerLeft);
    EXPECT_STREQ(Page.joystickName, "Pad Two");
}

} // namespace

namespace
{

TEST_F(OptionsBindingsTest, AQuickChatFieldEditsItsTextAndBackWaitsWhileTyping)
{
    Attach({});
    Open();
    const int32_t field = Page.quickFields[1];
    Click(field);
    EXPECT_EQ(Page.focusedItem, field);
    ASSERT_TRUE(Control->textEntryActive);
    // Typing goes to the page's own copy of the text. The profile's text changes when the entry is
    // ended.
    EXPECT_EQ(Control->textEntryBuffer, Page.quickChat[1]);
    CInputManager* input = GetInputManager();
    ASSERT_TRUE(input->IsTextEntryOn());
    EXPECT_STREQ(input->GetTextLine(), Data->Profile.block.quickChat[1]);
    // The key code is the same for both events; the character typed comes from the event's text
    // value.
    for (unsigned char c : std::string("!?"))
        input->keyPressed(OIS::KeyEvent(Factory->Keyboard, OIS::KC_A, c));
    // BACK types on: the page stays.
    Control->menuCommand = MENU_CMD_BACK;
    Page.Update(zvtest::OPTIONS_STEP, true);
    EXPECT_FALSE(Page.leaving);
    EXPECT_FALSE(Control->messageBoxOpen);

    // Copied before the second click, which ends the entry and stores the line in both the profile
    // and the page.
    const std::string typed = input->GetTextLine();
    Click(field);
    EXPECT_FALSE(Control->textEntryActive);
    EXPECT_FALSE(input->IsTextEntryOn());
    EXPECT_EQ(typed.substr(typed.size() - 2), "!?");
    EXPECT_EQ(std::string(Data->Profile.block.quickChat[1]), typed);
    EXPECT_EQ(std::string(Page.quickChat[1]), typed);
}

} // namespace
