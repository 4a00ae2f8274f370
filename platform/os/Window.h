#pragma once
#include <cstdint>

struct SDL_Window;

namespace plat::os
{

struct SWindowDesc
{
    const char* Title = ""; // UTF-8
    int32_t Width = 1024;   // client area
    int32_t Height = 768;
    bool FullScreen = false; // covers the desktop; windowed ones are centred
};

// The program's main window, over SDL2. It is created with OpenGL support
// because the GL device layer creates its context on it.
class Window
{
public:
    // Null when SDL cannot give a window; the reason is in LastError().
    static Window* Create(const SWindowDesc& desc);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* GetSdlWindow() const { return Handle; }
    void SetTitle(const char* titleUtf8);
    void GetSize(int32_t* width, int32_t* height) const;
    void SetSize(int32_t width, int32_t height);
    bool SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    void Show();
    void Hide();
    bool HasKeyboardFocus() const;
    // Keeps the pointer inside the window (full screen) or lets it go; the
    // request holds while the window loses and regains the focus.
    void ClipCursor(bool clip);
    bool IsCursorClipped() const;

    static const char* LastError();

private:
    explicit Window(SDL_Window* handle) : Handle(handle) {}
    SDL_Window* Handle = nullptr;
    bool CursorClipped = false;
};

// The pointer over our window: shown or hidden (the last choice is kept so
// that repeated requests cost nothing).
void SetCursorVisible(bool visible);
bool IsCursorVisible();

} // namespace plat::os
