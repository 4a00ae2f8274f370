#pragma once
#include <ois/OISJoyStick.h>
#include <ois/OISMouse.h>

#include <string>

namespace plat::os
{

// The vendor name of our SDL-fed keyboard and mouse; asking for a joystick
// by it gives the first attached one. Joysticks carry their device names.
inline constexpr const char* OIS_SDL_VENDOR = "Zorvane SDL";

// A joystick that says what kind of device it is. The pad layout is the
// fixed numbering of a standard game pad (buttons 0 start, 1 back, 2 and 3
// the sticks, 4 and 5 the shoulders, 8 to 11 A, B, X, Y; axes 0 and 1 the
// left stick's y and x, 2 and 3 the right stick's, 4 and 5 the triggers; the
// pad's cross as hat 0); other joysticks report their raw numbering.
class JoyStickDevice : public OIS::JoyStick
{
public:
    bool IsPadLayout() const { return PadLayout; }
    bool IsWheel() const { return Wheel; }

protected:
    JoyStickDevice(const std::string& vendor, bool buffered, int devId, OIS::InputManager* creator,
                   bool padLayout, bool wheel)
        : OIS::JoyStick(vendor, buffered, devId, creator), PadLayout(padLayout), Wheel(wheel)
    {
    }

    bool PadLayout; // reports the pad layout above
    bool Wheel;     // a driving wheel
};

// A mouse whose area and absolute position can be written.
class MouseDevice : public OIS::Mouse
{
public:
    // The area the absolute position is kept in (the back buffer's size).
    void SetArea(int width, int height)
    {
        mState.width = width > 0 ? width : 1;
        mState.height = height > 0 ? height : 1;
    }
    // Moves the absolute position (clamped to the area); motion stays.
    virtual void SetPosition(int x, int y)
    {
        mState.X.abs = x < 0 ? 0 : (x > mState.width ? mState.width : x);
        mState.Y.abs = y < 0 ? 0 : (y > mState.height ? mState.height : y);
    }

protected:
    MouseDevice(const std::string& vendor, bool buffered, int devId, OIS::InputManager* creator)
        : OIS::Mouse(vendor, buffered, devId, creator)
    {
    }
};

} // namespace plat::os
