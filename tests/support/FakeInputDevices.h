/*
 * Declares input devices that do no polling of their own, and the factory through which an OIS
 * input manager obtains them. A test fills in joystick specs, lets the manager create devices
 * through the factory, then reaches them by the factory's pointers to set their state. Devices
 * still alive when the factory goes are deleted with it, so those pointers must not be used
 * afterwards.
 */
#pragma once
#include <ois/OISFactoryCreator.h>
#include <ois/OISKeyboard.h>

#include <string>
#include <vector>

#include "platform/os/HapticForceFeedback.h"
#include "platform/os/InputDevices.h"

namespace zvtest
{

// What one attached fake joystick is.
struct SFakeJoystickSpec
{
    // Also the vendor string under which the factory lists and finds this joystick.
    std::string Name;
    bool PadLayout = false;
    bool Wheel = false;
    bool ForceFeedback = false;
};

// Devices whose events the tests make themselves and hand to the
// listeners; their capture delivers nothing.
class FakeKeyboard : public OIS::Keyboard
{
public:
    explicit FakeKeyboard(OIS::InputManager* creator)
        : OIS::Keyboard(plat::os::OIS_SDL_VENDOR, true, 0, creator)
    {
    }
    // The range test keeps the index inside Down: code 255 is looked up, 256 reads as not pressed.
    bool isKeyDown(OIS::KeyCode key) const override { return key >= 0 && key < 256 && Down[key]; }
    // Every key gets the same text, returned by reference to the member so it outlives the call.
    const std::string& getAsString(OIS::KeyCode) override { return Name; }
    void copyKeyStates(char keys[256]) const override
    {
        for (int i = 0; i < 256; ++i)
            keys[i] = Down[i];
    }
    void setBuffered(bool) override {}
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}

    bool Down[256] = {};
    std::string Name = "Key";
};

class FakeMouse : public plat::os::MouseDevice
{
public:
    explicit FakeMouse(OIS::InputManager* creator) : MouseDevice(plat::os::OIS_SDL_VENDOR, true, 0, creator)
    {
    }
    void setBuffered(bool) override {}
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}
    // Writable, so a test can set the position or buttons before passing the state to a listener.
    OIS::MouseState& State() { return mState; }
};

class FakeJoyStick : public plat::os::JoyStickDevice
{
public:
    FakeJoyStick(OIS::InputManager* creator, int id, const SFakeJoystickSpec& spec);
    void setBuffered(bool) override {}
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType type) override;
    void _initialize() override {}

    OIS::JoyStickState& State() { return mState; }
    // The haptic backend's record, null without force feedback.
    plat::os::RecordingHapticBackend* Haptics() { return Recording; }

private:
    std::unique_ptr<plat::os::HapticForceFeedback> Feedback;
    // Not owned: it points at the backend given to Feedback and is valid only as long as that
    // lives.
    plat::os::RecordingHapticBackend* Recording = nullptr;
};

// An OIS factory of fake devices with a given list of attached joysticks.
class FakeInputFactory : public OIS::FactoryCreator
{
public:
    explicit FakeInputFactory(std::vector<SFakeJoystickSpec> joysticks = {}) : Attached(std::move(joysticks))
    {
    }
    ~FakeInputFactory() override;

    OIS::DeviceList freeDeviceList() override;
    int totalDevices(OIS::Type type) override;
    int freeDevices(OIS::Type type) override;
    bool vendorExist(OIS::Type type, const std::string& vendor) override;
    OIS::Object* createObject(OIS::InputManager* creator, OIS::Type type, bool buffered,
                              const std::string& vendor = "") override;
    void destroyObject(OIS::Object* object) override;

    // Read afresh on each query, so changing it later changes what the factory reports; a joystick
    // already created keeps its own setup.
    std::vector<SFakeJoystickSpec> Attached;
    // Null until createObject makes the device, and null again after destroyObject.
    FakeKeyboard* Keyboard = nullptr;
    FakeMouse* Mouse = nullptr;
    FakeJoyStick* Joystick = nullptr;
};

} // namespace zvtest
