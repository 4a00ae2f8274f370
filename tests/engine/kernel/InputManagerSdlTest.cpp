/*
 * These tests feed SDL events to the input manager on its own devices, without a fake factory.
 * DispatchInputEvent takes the events in and the next CaptureInput delivers them, so each test
 * dispatches first, captures, and then looks at actions, text or the mouse. The fixture holds
 * SDL's event subsystem for as long as the manager lives.
 */
#include "engine/kernel/InputManager.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "platform/os/EventSink.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
SDL_Event Key(SDL_Scancode scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    return event;
}

SDL_Event Text(const char* utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is left alone, so the text is terminated even when
    // it is cut.
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
    return event;
}

// The manager on our SDL-fed devices, with events as the message pump hands them over.
class InputManagerSdlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Input = GetInputManager();
        ASSERT_TRUE(Input->Init(0));
    }

    void TearDown() override
    {
        Input->Shutdown(false);
        DeleteKernel();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // The text event goes between the key's press and release, because SDL reports typed text
    // separately from the key itself. Nothing reaches the manager until the next capture.
    void Press(SDL_Scancode scancode, const char* text = nullptr)
    {
        plat::os::DispatchInputEvent(Key(scancode, true));
        if (text)
            plat::os::DispatchInputEvent(Text(text));
        plat::os::DispatchInputEvent(Key(scancode, false));
    }

    CInputManager* Input = nullptr;
};

TEST_F(InputManagerSdlTest, AKeyPressReachesTheBoundAction)
{
    const uint32_t handbrake = HashName("HANDBRAKE");
    ASSERT_TRUE(Input->BindAction(INPUT_DEVICE_KEYBOARD, handbrake, INPUT_KIND_BUTTON, OIS::KC_SPACE));
    plat::os::DispatchInputEvent(Key(SDL_SCANCODE_SPACE, true));
    EXPECT_FALSE(Input->IsActionPressed(handbrake)); // only the capture delivers
    Input->CaptureInput();
    EXPECT_TRUE(Input->IsActionPressed(handbrake));
    EXPECT_EQ(Input->GetActionValue(handbrake), 1.0f);
    Input->ClearStepFlags();
    plat::os::DispatchInputEvent(Key(SDL_SCANCODE_SPACE, false));
    Input->CaptureInput();
    EXPECT_TRUE(Input->FindAction(handbrake)->Released);
    EXPECT_EQ(Input->GetKeyboard()->getAsString(OIS::KC_SPACE), "Space");
}

TEST_F(InputManagerSdlTest, TypedTextEntersTheLineInTheCodePage)
{
    ASSERT_TRUE(Input->BeginTextEntry(120));
    Press(SDL_SCANCODE_E, "\xC3\xA9"); // é
    Press(SDL_SCANCODE_X, "x");
    Press(SDL_SCANCODE_L, "\xC5\x82"); // ł: Windows-1252 cannot hold it
    Input->CaptureInput();
    EXPECT_TRUE(Input->WasKeyTyped());
    // Three keys were typed but only two bytes remain: the character the code page cannot hold is
    // dropped without a substitute.
    EXPECT_STREQ(Input->GetTextLine(), "\xE9x");

    Press(SDL_SCANCODE_BACKSPACE);
    Input->CaptureInput();
    EXPECT_STREQ(Input->GetTextLine(), "\xE9");

    // The switch affects text typed from now on. The byte 0xE9 already in the line stays, and the
    // letter refused before now becomes 0xB3.
    Input->SetTextCodePage(plat::os::CodePage::Latin2);
    Press(SDL_SCANCODE_L, "\xC5\x82");
    Press(SDL_SCANCODE_RETURN);
    Input->CaptureInput();
    const char* line = Input->TakeTextLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "\xE9\xB3");
}

TEST_F(InputManagerSdlTest, TheMouseFollowsTheAreaSet)
{
    Input->SetMouseArea(1024, 768);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 2000;
    motion.motion.y = 300;
    motion.motion.xrel = 5;
    plat::os::DispatchInputEvent(motion);
    Input->CaptureInput();
    int x = 0;
    int y = 0;
    Input->GetMousePosition(&x, &y);
    // The position is cut to the width itself, 1024, not to 1023.
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 300);
    Input->GetMouseMotion(&x, &y);
    EXPECT_EQ(x, 5);
    // Motion belongs to one capture, so a second one without events brings it back to 0.
    Input->CaptureInput();
    Input->GetMouseMotion(&x, &y);
    EXPECT_EQ(x, 0);
}

TEST_F(InputManagerSdlTest, AnAttachedWheelIsOpenedAndNamed)
{
    // Held by the test, so that restarting input keeps the virtual device.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // The virtual wheel has 2 axes, 4 buttons and no hats.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 2, 4, 0);
    ASSERT_GE(index, 0);
    char name[PREFERRED_JOYSTICK_NAME_SIZE] = "";
    Input->SetPreferredJoystickName(name);
    // Init is what looks for a joystick, and SetUp ran it before the wheel was attached. Input is
    // therefore restarted, with the empty name buffer already set so that it can be filled.
    Input->Shutdown(true);
    ASSERT_TRUE(Input->Init(0));
    EXPECT_TRUE(Input->HasJoystick());
    EXPECT_TRUE(Input->IsJoystickWheel());
    EXPECT_FALSE(Input->IsJoystickPadLayout());
    EXPECT_STREQ(name, "Virtual Wheel");
    EXPECT_EQ(Input->GetJoystickCount(), 1);
    EXPECT_EQ(Input->GetJoystickPosition(), 0);
    // The manager closes the wheel before it is detached, and TearDown later shuts the manager
    // down a second time.
    Input->Shutdown(true);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

} // namespace
