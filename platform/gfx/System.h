#pragma once
#include <cstdint>

#include "platform/gfx/Device.h"
#include "platform/gfx/GfxTypes.h"

namespace plat::gfx
{

// The graphics system behind a backend: adapters, display modes, device
// capabilities and device creation, plus what the renderer asks of the
// window it presents to. Created once by the renderer, deleted after its device.
class System
{
public:
    System() = default;
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    virtual ~System() = default;

    virtual Backend GetBackend() const = 0;

    virtual uint32_t GetAdapterCount() const = 0;
    // A text naming the adapter (empty for an adapter that does not exist).
    virtual const char* GetAdapterDescription(uint32_t adapter) const = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) const = 0;
    virtual bool EnumAdapterMode(uint32_t adapter, Format format, uint32_t index, DisplayMode& out) const = 0;
    virtual bool GetDeviceCaps(uint32_t adapter, DeviceType type, DeviceCaps& out) const = 0;
    // The screen the window is on (its whole size, for full screen).
    virtual void GetScreenSize(SDL_Window* window, uint32_t& width, uint32_t& height) const = 0;

    // A device presenting to the window; the device owns what it makes for
    // it (on OpenGL the context). Ok or a failure with *out null.
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, SDL_Window* window,
                                uint32_t behaviourFlags, PresentParameters& params, Device** out) = 0;

    virtual void GetWindowClientSize(SDL_Window* window, uint32_t& width, uint32_t& height) const = 0;
    virtual bool HasKeyboardFocus(SDL_Window* window) const = 0;
    // Keeps the mouse cursor inside the window.
    virtual void ConfineCursor(SDL_Window* window) = 0;
};

// The system of a backend, or null when that backend cannot start here.
System* CreateSystem(Backend backend);

// Behaviour flags for CreateDevice.
enum DeviceBehaviour : uint32_t
{
    BEHAVIOUR_FPU_PRESERVE = 0x02,
    BEHAVIOUR_MULTITHREADED = 0x04,
    BEHAVIOUR_HARDWARE_VERTEX_PROCESSING = 0x40,
};

} // namespace plat::gfx
