#include "platform/os/Window.h"

#include <SDL2/SDL.h>

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define ZV_LSAN_DISABLE() __lsan_disable()
#define ZV_LSAN_ENABLE() __lsan_enable()
#else
#define ZV_LSAN_DISABLE()
#define ZV_LSAN_ENABLE()
#endif

namespace plat::os
{
namespace
{
std::atomic<bool> s_CursorVisible{true};
} // namespace

Window* Window::Create(const SWindowDesc& desc)
{
    // Closing the window is a request the game answers itself (its entities
    // end first), so SDL must not turn it into a quit of its own. Signals
    // still arrive as SDL's quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (desc.FullScreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const int w = desc.Width > 0 ? desc.Width : 1;
    const int h = desc.Height > 0 ? desc.Height : 1;
    // An OpenGL window loads the GL driver. Mesa's keeps blocks that only
    // its own globals point to, and SDL unloads it with the last window, so
    // the leak checker would blame them on whoever made the window.
    ZV_LSAN_DISABLE();
    SDL_Window* handle = SDL_CreateWindow(desc.Title ? desc.Title : "", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, w, h, flags);
    ZV_LSAN_ENABLE();
    if (!handle)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    if (!s_CursorVisible.load())
        SDL_ShowCursor(SDL_DISABLE);
    return new Window(handle);
}

Window::~Window()
{
    SDL_SetWindowGrab(Handle, SDL_FALSE);
    SDL_DestroyWindow(Handle);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::SetTitle(const char* titleUtf8)
{
    SDL_SetWindowTitle(Handle, titleUtf8 ? titleUtf8 : "");
}

void Window::GetSize(int32_t* width, int32_t* height) const
{
    int w = 0, h = 0;
    SDL_GetWindowSize(Handle, &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void Window::SetSize(int32_t width, int32_t height)
{
    SDL_SetWindowSize(Handle, width > 0 ? width : 1, height > 0 ? height : 1);
}

bool Window::SetFullScreen(bool fullScreen)
{
    return SDL_SetWindowFullscreen(Handle, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool Window::IsFullScreen() const
{
    return (SDL_GetWindowFlags(Handle) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::Show()
{
    SDL_ShowWindow(Handle);
}

void Window::Hide()
{
    SDL_HideWindow(Handle);
}

bool Window::HasKeyboardFocus() const
{
    return (SDL_GetWindowFlags(Handle) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void Window::ClipCursor(bool clip)
{
    // SDL holds the pointer only while the window has the focus and takes
    // it again when the focus comes back; the request itself is ours.
    CursorClipped = clip;
    SDL_SetWindowGrab(Handle, clip ? SDL_TRUE : SDL_FALSE);
}

bool Window::IsCursorClipped() const
{
    return CursorClipped;
}

const char* Window::LastError()
{
    return SDL_GetError();
}

void SetCursorVisible(bool visible)
{
    if (s_CursorVisible.exchange(visible) == visible)
        return;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsCursorVisible()
{
    return s_CursorVisible.load();
}

} // namespace plat::os
