#pragma once
// A renderer on the OpenGL device over a hidden window of its own, with the
// sample content's shader folder as the program finds it. Header-only: the
// tests that use it link the renderer.
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderPC.h"
#include "platform/gfx/Device.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zvtest
{

struct GlRender
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<ScopedChdir> Chdir;
    std::unique_ptr<VELMOR::CRenderPC> Render;

    // Window, renderer and display of width x height; test assertions on failure.
    void Open(const char* title, uint32_t width, uint32_t height)
    {
        VELMOR::RenderDeviceLostFlag = false;
        VELMOR::WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window =
            SDL_CreateWindow(title, 0, 0, int(width), int(height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Chdir = std::make_unique<ScopedChdir>(SourceDir() / "content" / "sample");
        Render.reset(static_cast<VELMOR::CRenderPC*>(VELMOR::CreateRender(".\\Shaders", Window)));
        ASSERT_TRUE(Render->CreateDisplay(width, height, 32, 32, false, false));
        ASSERT_NE(Render->GetDevice(), nullptr);
    }
    void Close()
    {
        Render.reset();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        Window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The back buffer as 0xAARRGGBB, top row first.
    std::vector<uint32_t> Read(uint32_t& width, uint32_t& height)
    {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, width, height));
        return pixels;
    }
    // The pixels, opaque, as name under the test's output folder.
    static void SavePng(const std::string& name, const std::vector<uint32_t>& pixels, uint32_t width,
                        uint32_t height)
    {
        zvtools::SImage frame(width, height);
        for (size_t i = 0; i < pixels.size() && i < frame.Pixels.size(); ++i)
            frame.Pixels[i] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i]), 255};
        std::filesystem::create_directories(OutputDir());
        EXPECT_TRUE(zvtools::SaveBytes((OutputDir() / name).string(), zvtools::WritePng(frame, false)));
    }
};

} // namespace zvtest
