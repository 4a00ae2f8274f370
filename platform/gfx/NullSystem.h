#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/NullCallLog.h"
#include "platform/gfx/NullDevice.h"
#include "platform/gfx/System.h"

namespace plat::gfx
{

// A system with no platform under it: tests set the adapters, the screen,
// the window and whether a device can be created. The window pointer is
// only passed along, never looked into, so tests may use any non-null value.
class NullSystem : public System
{
public:
    NullSystem();

    Backend GetBackend() const override { return Backend::Null; }
    uint32_t GetAdapterCount() const override { return uint32_t(Adapters.size()); }
    const char* GetAdapterDescription(uint32_t adapter) const override;
    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) const override;
    bool EnumAdapterMode(uint32_t adapter, Format format, uint32_t index, DisplayMode& out) const override;
    bool GetDeviceCaps(uint32_t adapter, DeviceType type, DeviceCaps& out) const override;
    void GetScreenSize(SDL_Window* window, uint32_t& width, uint32_t& height) const override;
    Result CreateDevice(uint32_t adapter, DeviceType type, SDL_Window* window, uint32_t behaviourFlags,
                        PresentParameters& params, Device** out) override;
    void GetWindowClientSize(SDL_Window* window, uint32_t& width, uint32_t& height) const override;
    bool HasKeyboardFocus(SDL_Window* window) const override;
    void ConfineCursor(SDL_Window* window) override;

    // Shared with every device this system makes.
    std::shared_ptr<NullCallLog> Log = std::make_shared<NullCallLog>();
    std::vector<std::string> Adapters{"Null adapter"};
    DeviceCaps Caps{0x300, 0x300};
    uint32_t ScreenWidth = 1920;
    uint32_t ScreenHeight = 1080;
    uint32_t ClientWidth = 1280;
    uint32_t ClientHeight = 720;
    bool Focus = true;
    Result CreateDeviceResult = Result::Ok;
};

} // namespace plat::gfx
