/*
 * Runs the SDL-backed OIS devices through OIS's own interfaces and checks what their listeners
 * receive. The fixture builds an input system in which only the factory under test can create
 * devices. Events reach the devices through DispatchInputEvent and are held until capture, which
 * updates the state and calls the recorder. A test therefore sends, captures and then compares.
 * Key presses are paired with the text that follows them, so the order in which key and text
 * events are sent matters.
 */
#include "platform/os/OisSdlFactory.h"

#include "platform/os/EventSink.h"
#include "platform/os/InputDevices.h"

#include <SDL2/SDL.h>
#include <ois/OISInputManager.h>
#include <ois/OISJoyStick.h>
#include <ois/OISKeyboard.h>
#include <ois/OISMouse.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using plat::os::CodePage;

// What the devices hand their listener.
struct SRecorder : OIS::KeyListener, OIS::MouseListener, OIS::JoyStickListener
{
    // One press or release as the listener saw it. Text is a character code in the current code
    // page, or 0 when the key brought none.
    struct SKey
    {
        bool Down;
        OIS::KeyCode Key;
        unsigned Text;
    };
    std::vector<SKey> Keys;
    std::vector<std::string> Joystick;
    int Moves = 0;
    std::vector<int> Buttons;

    // Returning true here and in the other handlers tells OIS to go on with the remaining buffered
    // events; false would stop the delivery.
    bool keyPressed(const OIS::KeyEvent& e) override
    {
        Keys.push_back({true, e.key, e.text});
        return true;
    }
    bool keyReleased(const OIS::KeyEvent& e) override
    {
        Keys.push_back({false, e.key, e.text});
        return true;
    }
    bool mouseMoved(const OIS::MouseEvent&) override
    {
        ++Moves;
        return true;
    }
    bool mousePressed(const OIS::MouseEvent&, OIS::MouseButtonID id) override
    {
        Buttons.push_back(id);
        return true;
    }
    bool mouseReleased(const OIS::MouseEvent&, OIS::MouseButtonID id) override
    {
        // Releases are stored as negative numbers so that they share one list with presses without
        // clashing, even for button 0: left is 0 when pressed and -1 when released, right is 1 and
        // -2.
        Buttons.push_back(-1 - id);
        return true;
    }
    bool buttonPressed(const OIS::JoyStickEvent&, int b) override
    {
        Joystick.push_back("down " + std::to_string(b));
        return true;
    }
    bool buttonReleased(const OIS::JoyStickEvent&, int b) override
    {
        Joystick.push_back("up " + std::to_string(b));
        return true;
    }
    bool axisMoved(const OIS::JoyStickEvent& e, int axis) override
    {
        // The axis value is read from the state passed with the event, so the log shows what a
        // listener would find there during the call.
        Joystick.push_back("axis " + std::to_string(axis) + " " +
                           std::to_string(e.state.mAxes[static_cast<size_t>(axis)].abs));
        return true;
    }
    bool povMoved(const OIS::JoyStickEvent& e, int pov) override
    {
        Joystick.push_back("pov " + std::to_string(pov) + " " + std::to_string(e.state.mPOV[pov].direction));
        return true;
    }
};

// Only the scancode is filled in and the keycode stays 0, so the OIS key codes checked below can
// come from the physical key alone.
SDL_Event KeyEvent(SDL_Scancode scancode, bool down, bool repeat = false)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    return event;
}

SDL_Event TextEvent(const char* utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // Copying at most one byte less than the field, into a zeroed event, keeps the text terminated
    // even when it is too long.
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
    return event;
}

// An OIS system that offers our factory's devices only, as the input manager sets it up.
class OisSdlFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        OIS::ParamList params;
        params.insert({"WINDOW", "0"});
        System = OIS::InputManager::createInputSystem(params);
        // On some platforms the OIS manager is itself a factory for native devices. Removing it
        // leaves only ours; where it is not one, the cast gives null and nothing is removed.
        if (auto* own = dynamic_cast<OIS::FactoryCreator*>(System))
            System->removeFactoryCreator(own);
        Factory = new plat::os::OisSdlFactory();
        System->addFactoryCreator(Factory);
        // The true asks for a buffered device, which is what makes it call the listener. The
        // vendor name selects the factory's own keyboard.
        Keyboard = static_cast<OIS::Keyboard*>(
            System->createInputObject(OIS::OISKeyboard, true, plat::os::OIS_SDL_VENDOR));
        Keyboard->setEventCallback(&Recorder);
        Mouse = static_cast<OIS::Mouse*>(
            System->createInputObject(OIS::OISMouse, true, plat::os::OIS_SDL_VENDOR));
        Mouse->setEventCallback(&Recorder);
    }

    void TearDown() override
    {
        // Destroying the system also destroys the devices it created, by way of their factory, so
        // the factory must outlive it and is deleted only afterwards. OIS does not own it.
        OIS::InputManager::destroyInputSystem(System);
        delete Factory;
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // Goes straight to the dispatcher and leaves SDL's queue empty, so a capture finds no text
    // event still waiting there.
    void Send(const SDL_Event& event) { plat::os::DispatchInputEvent(event); }

    SRecorder Recorder;
    OIS::InputManager* System = nullptr;
    plat::os::OisSdlFactory* Factory = nullptr;
    OIS::Keyboard* Keyboard = nullptr;
    OIS::Mouse* Mouse = nullptr;
};

TEST_F(OisSdlFactoryTest, KeysArriveAsTheGamesKeyCodes)
{
    const struct
    {
        SDL_Scancode Scancode;
        OIS::KeyCode Key;
    } cases[] = {
        {SDL_SCANCODE_A, OIS::KC_A},
        {SDL_SCANCODE_Z, OIS::KC_Z},
        {SDL_SCANCODE_1, OIS::KC_1},
        {SDL_SCANCODE_UP, OIS::KC_UP},
        {SDL_SCANCODE_RCTRL, OIS::KC_RCONTROL},
        {SDL_SCANCODE_KP_ENTER, OIS::KC_NUMPADENTER},
        {SDL_SCANCODE_F11, OIS::KC_F11},
        {SDL_SCANCODE_ESCAPE, OIS::KC_ESCAPE},
        {SDL_SCANCODE_DELETE, OIS::KC_DELETE},
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, so the size check below counts just this key's press and release.
        Recorder.Keys.clear();
        Send(KeyEvent(c.Scancode, true));
        // The press becomes visible to isKeyDown and the listener through capture, so one is
        // needed after each send.
        Keyboard->capture();
        EXPECT_TRUE(Keyboard->isKeyDown(c.Key));
        Send(KeyEvent(c.Scancode, false));
        Keyboard->capture();
        EXPECT_FALSE(Keyboard->isKeyDown(c.Key));
        ASSERT_EQ(Recorder.Keys.size(), 2u);
        EXPECT_EQ(Recorder.Keys[0].Key, c.Key);
        EXPECT_TRUE(Recorder.Keys[0].Down);
        EXPECT_EQ(Recorder.Keys[1].Key, c.Key);
        EXPECT_FALSE(Recorder.Keys[1].Down);
    }
}

TEST_F(OisSdlFactoryTest, TextRidesOnItsKeyInTheCodePage)
{
    // The two UTF-8 bytes that follow are U+00E9, which is the single byte 0xE9 in Windows-1252.
    // That byte is expected on the E press itself and not as a record of its own.
    Send(KeyEvent(SDL_SCANCODE_E, true));
    Send(TextEvent("\xC3\xA9")); // é
    // SDL sends no text event for these keys. Return and Backspace still carry their control
    // codes, 13 and 8, while Delete carries 0.
    Send(KeyEvent(SDL_SCANCODE_RETURN, true));
    Send(KeyEvent(SDL_SCANCODE_BACKSPACE, true));
    Send(KeyEvent(SDL_SCANCODE_DELETE, true));
    Send(KeyEvent(SDL_SCANCODE_E, true, true)); // SDL's key repeat: dropped with its text
    Send(TextEvent("e"));
    Send(KeyEvent(SDL_SCANCODE_L, true));
    Send(TextEvent("\xC5\x82")); // ł: not in Windows-1252, so the key comes without text
    Keyboard->capture();
    // Five presses remain of the nine events: E, Return, Backspace, Delete and L. The texts join
    // their keys, and the repeat leaves nothing behind.
    ASSERT_EQ(Recorder.Keys.size(), 5u);
    EXPECT_EQ(Recorder.Keys[0].Key, OIS::KC_E);
    EXPECT_EQ(Recorder.Keys[0].Text, 0xE9u);
    EXPECT_EQ(Recorder.Keys[1].Text, 13u);
    EXPECT_EQ(Recorder.Keys[2].Text, 8u);
    EXPECT_EQ(Recorder.Keys[3].Key, OIS::KC_DELETE);
    EXPECT_EQ(Recorder.Keys[3].Text, 0u);
    EXPECT_EQ(Recorder.Keys[4].Key, OIS::KC_L);
    EXPECT_EQ(Recorder.Keys[4].Text, 0u);

    Recorder.Keys.clear();
    // The change has to reach a keyboard that already exists. The same bytes C5 82 are U+0142,
    // which Latin 2 does have, at 0xB3.
    Factory->SetCodePage(CodePage::Latin2);
    Send(KeyEvent(SDL_SCANCODE_L, true));
    Send(TextEvent("\xC5\x82"));
    Send(TextEvent("ab")); // text of no key: presses of no key
    Keyboard->capture();
    ASSERT_EQ(Recorder.Keys.size(), 3u);
    EXPECT_EQ(Recorder.Keys[0].Text, 0xB3u);
    EXPECT_EQ(Recorder.Keys[1].Key, OIS::KC_UNASSIGNED);
    EXPECT_EQ(Recorder.Keys[1].Text, unsigned('a'));
    EXPECT_EQ(Recorder.Keys[2].Text, unsigned('b'));
}

TEST_F(OisSdlFactoryTest, AKeyWaitsForTextStillInSdlsQueue)
{
    Send(KeyEvent(SDL_SCANCODE_E, true));
    SDL_Event text = TextEvent("\xC3\xA9");
    // Pushed and not sent, so at the next capture the text is still in SDL's queue while its key
    // has already arrived.
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    Keyboard->capture(); // the text has not been handed over: the key waits
    EXPECT_TRUE(Recorder.Keys.empty());
    SDL_Event event;
    // Draining the queue hands the text over, and the next capture can then deliver the key
    // together with it.
    while (SDL_PollEvent(&event))
        plat::os::DispatchInputEvent(event);
    Keyboard->capture();
    ASSERT_EQ(Recorder.Keys.size(), 1u);
    EXPECT_EQ(Recorder.Keys[0].Text, 0xE9u);
}

TEST_F(OisSdlFactoryTest, KeyNamesAndModifiers)
{
    EXPECT_EQ(Keyboard->getAsString(OIS::KC_A), "A");
    EXPECT_EQ(Keyboard->getAsString(OIS::KC_RETURN), "Return");
    EXPECT_EQ(Keyboard->getAsString(OIS::KC_UNASSIGNED), "Unknown");
    // Either Shift key has to count as the general Shift modifier; the right one is tried here.
    Send(KeyEvent(SDL_SCANCODE_RSHIFT, true));
    Keyboard->capture();
    EXPECT_TRUE(Keyboard->isModifierDown(OIS::Keyboard::Shift));
    EXPECT_FALSE(Keyboard->isModifierDown(OIS::Keyboard::Ctrl));
}

TEST_F(OisSdlFactoryTest, MouseKeepsItsPositionInTheAreaAndSumsMotion)
{
    // The area and position setters are not part of OIS::Mouse, so the concrete device type is
    // needed.
    auto* mouse = dynamic_cast<plat::os::MouseDevice*>(Mouse);
    ASSERT_NE(mouse, nullptr);
    mouse->SetArea(640, 480);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 100;
    motion.motion.y = 50;
    motion.motion.xrel = 4;
    motion.motion.yrel = -3;
    Send(motion);
    // The absolute position is held at the area's edge, 640, but the relative motion is not cut: 4
    // + 6 gives the 10 expected below.
    motion.motion.x = 700; // beyond the area
    motion.motion.xrel = 6;
    motion.motion.yrel = 0;
    Send(motion);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    Send(button);
    button.type = SDL_MOUSEBUTTONUP;
    button.button.button = SDL_BUTTON_LEFT;
    Send(button);
    Mouse->capture();
    // A reference and not a copy: the checks after the second capture and after SetPosition read
    // the updated state through it.
    const OIS::MouseState& state = Mouse->getMouseState();
    EXPECT_EQ(state.X.abs, 640);
    EXPECT_EQ(state.Y.abs, 50);
    EXPECT_EQ(state.X.rel, 10);
    EXPECT_EQ(state.Y.rel, -3);
    // Both motions are merged into one call by the capture.
    EXPECT_EQ(Recorder.Moves, 1);
    EXPECT_EQ(Recorder.Buttons, (std::vector<int>{OIS::MB_Right, -1 - OIS::MB_Left}));
    Mouse->capture(); // no events: no motion
    EXPECT_EQ(state.X.rel, 0);
    mouse->SetPosition(20, 30);
    EXPECT_EQ(state.X.abs, 20);
    EXPECT_EQ(state.Y.abs, 30);
}

TEST_F(OisSdlFactoryTest, OnlyOurDevicesAreListed)
{
    // This count includes devices in use, unlike the list of free devices checked next.
    EXPECT_EQ(System->getNumberOfDevices(OIS::OISKeyboard), 1);
    EXPECT_EQ(System->getNumberOfDevices(OIS::OISJoyStick), 0);
    for (const auto& device : System->listFreeDevices())
        EXPECT_EQ(device.first, OIS::OISJoyStick) << device.second; // keyboard and mouse are in use
    // The fixture already holds the one keyboard, so asking for another must throw.
    EXPECT_THROW(System->createInputObject(OIS::OISKeyboard, true, plat::os::OIS_SDL_VENDOR), std::exception);
}

// SDL's virtual joysticks stand in for attached devices.
TEST_F(OisSdlFactoryTest, JoysticksReportTheirKindAndLayout)
{
    // The numbers are axes, buttons and hats. The pad has no hat, so any hat direction it reports
    // must come from its buttons.
    const int wheelIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, 1);
    const int padIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(wheelIndex, 0);
    ASSERT_GE(padIndex, 0);
    EXPECT_EQ(System->getNumberOfDevices(OIS::OISJoyStick), 2);
    std::vector<std::string> names;
    for (const auto& device : System->listFreeDevices())
        names.push_back(device.second);
    EXPECT_EQ(names, (std::vector<std::string>{"Virtual Wheel", "Virtual Controller"}));

    auto* wheel =
        static_cast<OIS::JoyStick*>(System->createInputObject(OIS::OISJoyStick, true, "Virtual Wheel"));
    auto* pad =
        static_cast<OIS::JoyStick*>(System->createInputObject(OIS::OISJoyStick, true, "Virtual Controller"));
    auto* wheelKind = dynamic_cast<plat::os::JoyStickDevice*>(wheel);
    auto* padKind = dynamic_cast<plat::os::JoyStickDevice*>(pad);
    ASSERT_NE(wheelKind, nullptr);
    ASSERT_NE(padKind, nullptr);
    EXPECT_TRUE(wheelKind->IsWheel());
    EXPECT_FALSE(wheelKind->IsPadLayout());
    EXPECT_FALSE(padKind->IsWheel());
    EXPECT_TRUE(padKind->IsPadLayout());
    EXPECT_EQ(wheel->getID(), 0);
    EXPECT_EQ(pad->getID(), 1);
    EXPECT_EQ(pad->getNumberOfComponents(OIS::OIS_Axis), 6);
    EXPECT_EQ(wheel->getNumberOfComponents(OIS::OIS_Axis), 3);
    wheel->setEventCallback(&Recorder);
    pad->setEventCallback(&Recorder);
    SDL_Event event;
    while (SDL_PollEvent(&event)) // the devices' own start-up events
        plat::os::DispatchInputEvent(event);
    wheel->capture();
    pad->capture();
    Recorder.Joystick.clear();

    // SDL finds a joystick by instance id only while it is open, so this works because the devices
    // created above hold theirs open.
    SDL_Joystick* wheelSdl = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(wheelIndex));
    SDL_Joystick* padSdl = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(padIndex));
    SDL_JoystickSetVirtualAxis(wheelSdl, 0, 12000);
    SDL_JoystickSetVirtualHat(wheelSdl, 0, SDL_HAT_LEFTUP);
    SDL_JoystickSetVirtualButton(padSdl, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(padSdl, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualAxis(padSdl, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    // The setters only store the new values; this update turns them into events, which the loop
    // then passes on.
    SDL_JoystickUpdate();
    while (SDL_PollEvent(&event))
        plat::os::DispatchInputEvent(event);
    wheel->capture();
    pad->capture();
    // The wheel is captured first, so its lines lead. OIS directions are bits: 4097 is 0x1001,
    // north and west, and 256 is 0x100, east. The pad is renumbered: SDL's left X, axis 0, arrives
    // as axis 1, button A as 8, and D-pad right as a hat direction.
    EXPECT_EQ(Recorder.Joystick, (std::vector<std::string>{"axis 0 12000", "pov 0 4097", "axis 1 -20000",
                                                           "down 8", "pov 0 256"}));

    System->destroyInputObject(wheel);
    System->destroyInputObject(pad);
    // The later index goes first, because detaching the wheel would move the pad down to its
    // index.
    SDL_JoystickDetachVirtual(padIndex);
    SDL_JoystickDetachVirtual(wheelIndex);
}

} // namespace
