#pragma once
#include <ois/OISFactoryCreator.h>

#include <vector>

#include "platform/os/CodePage.h"

union SDL_Event;

namespace plat::os
{

class SdlKeyboard;
class SdlMouse;
class SdlJoyStick;

// Makes the OIS keyboard, mouse and joysticks out of SDL's events, so that
// OIS's own X11 devices never compete with SDL for the window. While it
// lives it is the input sink of the message pump (EventSink.h); each device
// keeps the events it is given until its capture hands them to its listener.
//
// The keyboard and the mouse are asked for by OIS_SDL_VENDOR; a joystick by
// its device name, or by OIS_SDL_VENDOR for the first one. An attached
// joystick can be opened more than once, so all of them are always listed
// as free, in SDL's order, which is also each joystick's id.
class OisSdlFactory : public OIS::FactoryCreator
{
public:
    explicit OisSdlFactory(CodePage page = CodePage::Windows1252);
    ~OisSdlFactory() override;
    OisSdlFactory(const OisSdlFactory&) = delete;
    OisSdlFactory& operator=(const OisSdlFactory&) = delete;

    // The code page typed text and key names are converted into.
    void SetCodePage(CodePage page) { Page = page; }
    CodePage GetCodePage() const { return Page; }

    OIS::DeviceList freeDeviceList() override;
    int totalDevices(OIS::Type type) override;
    int freeDevices(OIS::Type type) override;
    bool vendorExist(OIS::Type type, const std::string& vendor) override;
    OIS::Object* createObject(OIS::InputManager* creator, OIS::Type type, bool buffered,
                              const std::string& vendor = "") override;
    void destroyObject(OIS::Object* object) override;

    // One event from the message pump.
    void HandleEvent(const SDL_Event& event);

private:
    int JoystickCount() const;
    // SDL's device index of the joystick asked for by vendor, or -1.
    int FindJoystick(const std::string& vendor) const;
    void JoystickName(int index, char* out, size_t size) const;

    CodePage Page;
    bool JoysticksReady = false; // SDL's game-controller subsystem is ours
    bool HapticsReady = false;   // SDL's haptic subsystem is ours
    SdlKeyboard* Keyboard = nullptr;
    SdlMouse* Mouse = nullptr;
    std::vector<SdlJoyStick*> Joysticks;
};

} // namespace plat::os
