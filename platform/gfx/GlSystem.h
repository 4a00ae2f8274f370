#pragma once
#include "platform/gfx/System.h"

namespace plat::gfx
{

// OpenGL through SDL2: one adapter (the GL driver), the screen the window is
// on, and devices that make their own 3.3 core context on a window created
// with SDL_WINDOW_OPENGL. Holds SDL's video subsystem while it lives.
class GlSystem : public System
{
public:
    GlSystem();
    ~GlSystem() override;
    // False when SDL's video could not start.
    bool IsReady() const { return Ready; }

    Backend GetBackend() const override { return Backend::OpenGL; }
    uint32_t GetAdapterCount() const override { return 1; }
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

private:
    bool Ready = false;
};

} // namespace plat::gfx
