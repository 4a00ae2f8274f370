#pragma once
// A renderer on the OpenGL device over a hidden window of its own, with the
// sample content's shader folder as the program finds it. Header-only: the
// tests that use it link the renderer.
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/Device.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zvtest
{

// The debug drawing's lines as a plain line list through the view's
// view-projection (the debug-drawing stage is not there yet); spheres counted.
struct GlLineList final : VELMOR::IDebugDrawHooks
{
    VELMOR::CRenderPC* Render = nullptr;
    uint32_t Spheres = 0;

    void DrawLine(VELMOR::CRenderView* view, const VELMOR::SDebugVertex* vertices,
                  uint32_t lineCount) override
    {
        Render->BeginScene();
        Render->SetVertexSource(0, nullptr, true, 0);
        Render->SetIndexBuffer(nullptr, 0);
        // Our "BasicColor_P" takes the view-projection by rows.
        Render->SetViewProjection(view->ViewProjection.m);
        Render->SetVertexShader(8, 6, 1);
        Render->SetPixelShader(4); // "BasicC0Modulate": the vertex colour times c0
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        Render->SetPixelConstants(0, white, 1);
        Render->ForceBlendMode(0x2000, 0);
        Render->GetDevice()->DrawPrimitiveUP(plat::gfx::PrimitiveType::LineList, lineCount, vertices,
                                             sizeof(VELMOR::SDebugVertex));
    }
    void DrawGraphs() override {}
    void DrawSphere(VELMOR::CRenderView*, const float*, const float*, uint32_t, bool, const SMatrix44*,
                    const float*) override
    {
        ++Spheres;
    }
    // Plugged into the renderer's hooks.
    void Plug(VELMOR::CRenderPC* render)
    {
        Render = render;
        VELMOR::SRenderHooks hooks = render->GetHooks();
        hooks.Debug = this;
        render->SetHooks(hooks);
    }
};

// Whether a colour (0xRRGGBB) lies within a pixel of (x, y).
inline bool ColourNear(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, float x, float y,
                       uint32_t colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int px = int(x) + dx, py = int(y) + dy;
            if (px >= 0 && py >= 0 && px < int(width) && py < int(height) &&
                (pixels[size_t(py) * width + size_t(px)] & 0xFFFFFF) == colour)
                return true;
        }
    return false;
}

// Every channel of 0xRRGGBB within the tolerance.
inline ::testing::AssertionResult ColourWithin(uint32_t got, uint32_t want, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > tolerance)
        {
            char text[48];
            std::snprintf(text, sizeof text, "0x%06X is not 0x%06X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// The frame's composite set to pass the scene through unchanged.
inline void IdentityComposite(VELMOR::CRenderPC& render)
{
    render.SetBloomParams(6.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    render.SetTintParams(0.5f, 1.5f, 0.05f, 1.0f, 1.0f);
    render.SetGradeParams(1, 1, 1, 0);
    render.SetGradeGain(0.5f, 0.5f, 0.5f);
    render.SetGrainParams(0, 4, 0, 1);
    render.SetPostColor(1, 1, 1, 1);
}

struct GlRender
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<ScopedChdir> Chdir;
    std::unique_ptr<VELMOR::CRenderPC> Render;

    // Window, renderer and display of width x height; test assertions on failure.
    // Tests that compare exact pixels draw straight into the back buffer,
    // without the frame's composite, unless they ask for it.
    void Open(const char* title, uint32_t width, uint32_t height, bool postProcess = false)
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
        Render->SetPostProcessEnabled(postProcess);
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
