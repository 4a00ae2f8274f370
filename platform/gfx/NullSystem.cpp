/*
 * Answers adapter, mode, capability and window questions straight from the system's public fields,
 * so a changed field shows in the next call. Adapter numbers are checked against the adapter list,
 * and the window pointer matters only to CreateDevice, which refuses null. That call gives the new
 * device the shared log and the client size of that moment.
 */
#include "platform/gfx/NullSystem.h"

namespace plat::gfx
{

NullSystem::NullSystem() = default;

const char* NullSystem::GetAdapterDescription(uint32_t adapter) const
{
    return adapter < Adapters.size() ? Adapters[adapter].c_str() : "";
}

uint32_t NullSystem::GetAdapterModeCount(uint32_t adapter, Format) const
{
    return adapter < Adapters.size() ? 1 : 0;
}

bool NullSystem::EnumAdapterMode(uint32_t adapter, Format format, uint32_t index, DisplayMode& out) const
{
    // Each adapter has one mode, index 0, which echoes the format asked for.
    if (adapter >= Adapters.size() || index > 0)
        return false;
    out = DisplayMode{ScreenWidth, ScreenHeight, 60, format};
    return true;
}

bool NullSystem::GetDeviceCaps(uint32_t adapter, DeviceType, DeviceCaps& out) const
{
    if (adapter >= Adapters.size())
        return false;
    out = Caps;
    return true;
}

void NullSystem::GetScreenSize(SDL_Window*, uint32_t& width, uint32_t& height) const
{
    width = ScreenWidth;
    height = ScreenHeight;
}

Result NullSystem::CreateDevice(uint32_t adapter, DeviceType type, SDL_Window* window,
                                uint32_t behaviourFlags, PresentParameters& params, Device** out)
{
    *out = nullptr;
    Result r = CreateDeviceResult;
    // A preset failure wins; only an Ok is turned into InvalidCall, for instance by adapter 1 when
    // the list holds one.
    if (r == Result::Ok && (!window || adapter >= Adapters.size()))
        r = Result::InvalidCall;
    // Logged before the failure return and before params is overwritten, so refused attempts
    // appear too, with the size as requested.
    Log->Add("CreateDevice %u %s 0x%X %ux%u %s windowed=%d -> %s", adapter,
             type == DeviceType::Hardware ? "Hardware" : "Reference", behaviourFlags, params.BackBufferWidth,
             params.BackBufferHeight, FormatName(params.BackBufferFormat), params.Windowed ? 1 : 0,
             ResultName(r));
    if (r != Result::Ok)
        return r;
    auto* device = new NullDevice(Log, params, ClientWidth, ClientHeight);
    params = device->GetPresentParameters();
    *out = device;
    return Result::Ok;
}

void NullSystem::GetWindowClientSize(SDL_Window*, uint32_t& width, uint32_t& height) const
{
    width = ClientWidth;
    height = ClientHeight;
}

bool NullSystem::HasKeyboardFocus(SDL_Window*) const
{
    return Focus;
}

void NullSystem::ConfineCursor(SDL_Window*)
{
    Log->Add("ConfineCursor");
}

} // namespace plat::gfx
