// GL entry points count the calls made off the thread that loaded them.
#include "platform/gfx/GlFunctions.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>

using namespace plat::gfx;

TEST(GlFunctions, CallsFromAnotherThreadAreCountedAndTheLoadersAreNot)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL uses these attributes when the window is made, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("gl calls", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    GlFunctions gl;
    ASSERT_TRUE(gl.Load());

    // The count isn't tied to gl, so the test compares against this starting value instead of
    // zero.
    const uint64_t before = CountGlCallsOffThread();
    gl.GetError();
    EXPECT_EQ(CountGlCallsOffThread(), before);

    // The context moves to another thread for two calls, then comes back.
    SDL_GL_MakeCurrent(window, nullptr);
    // A GL context can be current on one thread at a time, which is why it's released before the
    // hand-over and again before the thread ends. GetError and Flush add 2; the SDL calls don't
    // count.
    std::thread other(
        [&]
        {
            SDL_GL_MakeCurrent(window, context);
            gl.GetError();
            gl.Flush();
            SDL_GL_MakeCurrent(window, nullptr);
        });
    other.join();
    SDL_GL_MakeCurrent(window, context);
    EXPECT_EQ(CountGlCallsOffThread(), before + 2);

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
