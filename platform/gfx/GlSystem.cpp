/*
 * Answers questions about the display and the window through SDL2, and creates devices that draw
 * with OpenGL. The constructor takes a hold on SDL's video subsystem and the destructor gives it
 * back; CreateDevice refuses to work if that hold was not obtained. CreateDevice goes in steps:
 * check the arguments, ask for a context, load the GL functions, look at the version really
 * obtained, and then pass window, context and functions to a GlDevice. Adapter 0 is the only one
 * served, and other numbers get empty, zero or failing answers.
 */
#include "platform/gfx/GlSystem.h"

#include "platform/gfx/GlDevice.h"
#include "platform/gfx/GlFunctions.h"

#include <SDL2/SDL.h>

namespace plat::gfx
{
namespace
{
// A null window and a failed lookup, which SDL answers with a negative index, both fall back to
// display 0.
int DisplayOf(SDL_Window* window)
{
    const int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return index < 0 ? 0 : index;
}
} // namespace

GlSystem::GlSystem()
{
    // SDL counts the starts of a subsystem, so the destructor may quit only if this start
    // succeeded.
    Ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

GlSystem::~GlSystem()
{
    if (Ready)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* GlSystem::GetAdapterDescription(uint32_t adapter) const
{
    return adapter == 0 ? "OpenGL 3.3 core" : "";
}

uint32_t GlSystem::GetAdapterModeCount(uint32_t adapter, Format) const
{
    const int n = adapter == 0 ? SDL_GetNumDisplayModes(0) : 0;
    return n > 0 ? uint32_t(n) : 0;
}

bool GlSystem::EnumAdapterMode(uint32_t adapter, Format format, uint32_t index, DisplayMode& out) const
{
    SDL_DisplayMode mode;
    if (adapter != 0 || SDL_GetDisplayMode(0, int(index), &mode) != 0)
        return false;
    // The caller's format is put into the answer as it came, so the same list of modes is given
    // for any format.
    out = DisplayMode{uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), format};
    return true;
}

bool GlSystem::GetDeviceCaps(uint32_t adapter, DeviceType, DeviceCaps& out) const
{
    if (adapter != 0)
        return false;
    // What the device's shader layer takes: version 3.0 programs for both stages.
    out = DeviceCaps{0x300, 0x300};
    return true;
}

void GlSystem::GetScreenSize(SDL_Window* window, uint32_t& width, uint32_t& height) const
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(DisplayOf(window), &mode) != 0)
    {
        width = height = 0;
        return;
    }
    width = uint32_t(mode.w);
    height = uint32_t(mode.h);
}

Result GlSystem::CreateDevice(uint32_t adapter, DeviceType, SDL_Window* window, uint32_t,
                              PresentParameters& params, Device** out)
{
    *out = nullptr;
    if (!Ready || adapter != 0 || !window)
        return Result::InvalidCall;
    // SDL can make a GL context only on a window created with this flag.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return Result::NotAvailable;
    // SDL reads these attributes when it creates the context, so they must be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The device draws into its own back buffer; the window's needs colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return Result::NotAvailable;
    // Creating the context also made it current, which the loading and the queries below depend
    // on.
    GlFunctions gl;
    GLint major = 0, minor = 0, profile = 0;
    bool usable = gl.Load();
    if (usable)
    {
        gl.GetIntegerv(GL_MAJOR_VERSION, &major);
        gl.GetIntegerv(GL_MINOR_VERSION, &minor);
        gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        // The driver may give another version than the one asked for: 4.1 passes by its major
        // number, 3.3 by its minor, and 3.2 fails.
        usable = (major > 3 || (major == 3 && minor >= 3)) && (profile & GL_CONTEXT_CORE_PROFILE_BIT);
    }
    if (!usable)
    {
        // No device has taken the context over yet, so it must be deleted here or it would leak.
        SDL_GL_DeleteContext(context);
        return Result::NotAvailable;
    }
    auto* device = new GlDevice(window, context, gl);
    if (!device->Init(params))
    {
        delete device;
        return Result::NotAvailable;
    }
    *out = device;
    return Result::Ok;
}

void GlSystem::GetWindowClientSize(SDL_Window* window, uint32_t& width, uint32_t& height) const
{
    // The drawable size is in pixels and can be larger than the window size on a high-DPI screen.
    // A null window gives 0 x 0.
    int w = 0, h = 0;
    if (window)
        SDL_GL_GetDrawableSize(window, &w, &h);
    width = uint32_t(w > 0 ? w : 0);
    height = uint32_t(h > 0 ? h : 0);
}

bool GlSystem::HasKeyboardFocus(SDL_Window* window) const
{
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS);
}

void GlSystem::ConfineCursor(SDL_Window* window)
{
    if (!window)
        return;
    // The mouse rectangle is in window coordinates, so this takes the window size and not the
    // drawable size.
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const SDL_Rect rect{0, 0, w, h};
    SDL_SetWindowMouseRect(window, &rect);
}

} // namespace plat::gfx
