/*
 * Opens a small hidden OpenGL window, creates the renderer and its display on it, and gives the
 * world that renderer. The working directory is the sample content, so relative paths resolve
 * there. Tests draw through Render and World, which the fixture owns.
 */
#pragma once
// A world on the GL device of a hidden window, over the sample content.
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderPC.h"
#include "engine/world/World.h"
#include "support/TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

struct WorldGlFixture : ::testing::Test
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<VELMOR::CRenderPC> Render;
    std::unique_ptr<VELMOR::CWorld> World;

    void SetUp() override
    {
        // These flags are global, so a value left by an earlier test would carry over into this
        // one.
        VELMOR::RenderDeviceLostFlag = false;
        VELMOR::WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("world test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        Render.reset(static_cast<VELMOR::CRenderPC*>(VELMOR::CreateRender(".\\Shaders", Window)));
        ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
        // Exact pixels: straight into the back buffer, without the frame's composite.
        Render->SetPostProcessEnabled(false);
        World = std::make_unique<VELMOR::CWorld>();
        World->Renderer = Render.get();
    }
    void TearDown() override
    {
        // The order matters: the world points to the renderer, and the renderer draws to the
        // window, so each goes before what it uses.
        World.reset();
        Render.reset();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};
