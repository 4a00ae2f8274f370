#pragma once
// A bare GL device over a hidden window of its own, with a back buffer of
// the given size: for tests of the layers that draw through the device
// without the renderer. Header-only: its users link the platform's gfx.
#include "platform/gfx/Device.h"
#include "platform/gfx/System.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace zvtest
{

struct GlDevice
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<plat::gfx::System> System;
    std::unique_ptr<plat::gfx::Device> Device;

    // Test assertions on failure.
    void Open(const char* title, uint32_t backWidth, uint32_t backHeight)
    {
        namespace gfx = plat::gfx;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow(title, 0, 0, 320, 180, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        System.reset(gfx::CreateSystem(gfx::Backend::OpenGL));
        ASSERT_NE(System, nullptr);
        gfx::PresentParameters params;
        params.BackBufferWidth = backWidth;
        params.BackBufferHeight = backHeight;
        params.BackBufferFormat = gfx::Format::A8R8G8B8;
        params.Windowed = true;
        params.Interval = gfx::PresentInterval::Immediate;
        gfx::Device* device = nullptr;
        ASSERT_EQ(System->CreateDevice(0, gfx::DeviceType::Hardware, Window, 0x46, params, &device),
                  gfx::Result::Ok);
        Device.reset(device);
    }
    void Close()
    {
        Device.reset();
        System.reset();
        if (Window)
            SDL_DestroyWindow(Window);
        Window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

} // namespace zvtest
