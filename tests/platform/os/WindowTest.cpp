/*
 * Tests the window wrapper against SDL itself: what the wrapper was asked for is read back through
 * the SDL_Window it hands out. These tests need a display SDL can open an OpenGL window on. Each
 * one owns the window it gets from Create and deletes it at the end.
 */
#include "platform/os/Window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

namespace
{

TEST(Window, WindowedIsCentredWithOpenGlAndTheAskedClientSize)
{
    plat::os::SWindowDesc desc;
    // The two escaped bytes are one accented letter in UTF-8, the encoding SDL uses for titles.
    desc.Title = "Zorvane \xC3\xA9";
    desc.Width = 800;
    desc.Height = 450;
    plat::os::Window* window = plat::os::Window::Create(desc);
    ASSERT_NE(window, nullptr) << plat::os::Window::LastError();
    SDL_Window* sdl = window->GetSdlWindow();
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Zorvane \xC3\xA9");
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL, 0u);
    int32_t w = 0, h = 0;
    window->GetSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 450);
    SDL_Rect screen;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    // The display's origin is added because it need not be 0,0. On a 1920 by 1080 display at the
    // origin, x is (1920 - 800) / 2 = 560 and y is (1080 - 450) / 2 = 315.
    EXPECT_EQ(x, screen.x + (screen.w - 800) / 2);
    EXPECT_EQ(y, screen.y + (screen.h - 450) / 2);
    window->Show();
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN, 0u);
    window->SetTitle("Other");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Other");
    window->SetSize(320, 200);
    window->GetSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(window->SetFullScreen(true));
    EXPECT_TRUE(window->IsFullScreen());
    delete window;
}

TEST(Window, FullScreenCursorClipAndVisibility)
{
    plat::os::SWindowDesc desc;
    desc.FullScreen = true;
    plat::os::Window* window = plat::os::Window::Create(desc);
    ASSERT_NE(window, nullptr) << plat::os::Window::LastError();
    EXPECT_TRUE(window->IsFullScreen());
    window->ClipCursor(true);
    EXPECT_TRUE(window->IsCursorClipped());
    window->ClipCursor(false);
    EXPECT_FALSE(window->IsCursorClipped());

    plat::os::SetCursorVisible(false);
    EXPECT_FALSE(plat::os::IsCursorVisible());
    // SDL_QUERY reads the cursor state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    plat::os::SetCursorVisible(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    delete window;
}

} // namespace
