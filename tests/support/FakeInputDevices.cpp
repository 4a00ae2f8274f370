/*
 * Hands out fake input devices and keeps track of the one keyboard, mouse and joystick it has
 * made. The queries are answered from the attached list and those three pointers, so a created
 * device counts as taken until destroyObject clears its pointer. Joysticks are picked by vendor
 * string, which can be the name given in their spec.
 */
#include "support/FakeInputDevices.h"

namespace zvtest
{

FakeJoyStick::FakeJoyStick(OIS::InputManager* creator, int id, const SFakeJoystickSpec& spec)
    : JoyStickDevice(spec.Name, true, id, creator, spec.PadLayout, spec.Wheel)
{
    // Sized before clear(), which resets the axes and buttons that exist at that moment.
    mState.mAxes.resize(8);
    mState.mButtons.resize(16);
    mPOVs = 1;
    mState.clear();
    if (spec.ForceFeedback)
    {
        auto recording = std::make_unique<plat::os::RecordingHapticBackend>();
        // Taken before the move, which leaves the local pointer null; Feedback then carries the
        // ownership.
        Recording = recording.get();
        Feedback = std::make_unique<plat::os::HapticForceFeedback>(std::move(recording));
    }
}

OIS::Interface* FakeJoyStick::queryInterface(OIS::Interface::IType type)
{
    return type == OIS::Interface::ForceFeedback ? Feedback.get() : nullptr;
}

FakeInputFactory::~FakeInputFactory()
{
    delete Keyboard;
    delete Mouse;
    delete Joystick;
}

OIS::DeviceList FakeInputFactory::freeDeviceList()
{
    OIS::DeviceList list;
    for (const SFakeJoystickSpec& spec : Attached)
        list.insert({OIS::OISJoyStick, spec.Name});
    return list;
}

int FakeInputFactory::totalDevices(OIS::Type type)
{
    return type == OIS::OISJoyStick ? static_cast<int>(Attached.size()) : 1;
}

int FakeInputFactory::freeDevices(OIS::Type type)
{
    switch (type)
    {
    case OIS::OISKeyboard:
        return Keyboard ? 0 : 1;
    case OIS::OISMouse:
        return Mouse ? 0 : 1;
    case OIS::OISJoyStick:
        // One joystick at a time: with two attached this gives 2, then 0 once either is created.
        return Joystick ? 0 : static_cast<int>(Attached.size());
    default:
        return 0;
    }
}

bool FakeInputFactory::vendorExist(OIS::Type type, const std::string& vendor)
{
    if (vendor == plat::os::OIS_SDL_VENDOR)
        return type != OIS::OISJoyStick || !Attached.empty();
    if (type != OIS::OISJoyStick)
        return false;
    for (const SFakeJoystickSpec& spec : Attached)
        if (spec.Name == vendor)
            return true;
    return false;
}

OIS::Object* FakeInputFactory::createObject(OIS::InputManager* creator, OIS::Type type, bool,
                                            const std::string& vendor)
{
    switch (type)
    {
    case OIS::OISKeyboard:
        return Keyboard = new FakeKeyboard(creator);
    case OIS::OISMouse:
        return Mouse = new FakeMouse(creator);
    case OIS::OISJoyStick:
        // The first match wins and its position becomes the device id. With pads A and B attached,
        // vendor "B" gives id 1, while an empty vendor gives A with id 0.
        for (size_t i = 0; i < Attached.size(); ++i)
            if (vendor.empty() || vendor == plat::os::OIS_SDL_VENDOR || vendor == Attached[i].Name)
                return Joystick = new FakeJoyStick(creator, static_cast<int>(i), Attached[i]);
        return nullptr;
    default:
        return nullptr;
    }
}

void FakeInputFactory::destroyObject(OIS::Object* object)
{
    // The pointer is cleared before the delete so that the factory's destructor does not free the
    // device again.
    if (object == Keyboard)
        Keyboard = nullptr;
    else if (object == Mouse)
        Mouse = nullptr;
    else if (object == Joystick)
        Joystick = nullptr;
    delete object;
}

} // namespace zvtest
