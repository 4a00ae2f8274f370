/*
 * Builds a renderer on the null backend before a test and lets the test read the device's calls
 * back as text lines. SetUp stops after Init, so a derived fixture or test has to create the
 * display before it uses Dev(). Take drains the log, so a second call returns just what was
 * recorded since the first.
 */
#pragma once
#include "engine/render/RenderPC.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A renderer on the null device, with a window that is only passed along.
struct NullRenderFixture : ::testing::Test
{
    std::unique_ptr<VELMOR::CRenderPC> Render;
    plat::gfx::NullSystem* Sys = nullptr;

    static SDL_Window* FakeWindow()
    {
        // Its address is unique and not null; nothing here reads through it as a window.
        static int dummy;
        return reinterpret_cast<SDL_Window*>(&dummy);
    }

    void SetUp() override
    {
        // The flags are globals and outlive the renderer, so they are cleared on both sides of a
        // test.
        VELMOR::RenderDeviceLostFlag = false;
        VELMOR::WindowedFallbackFlag = false;
        Render = std::make_unique<VELMOR::CRenderPC>(plat::gfx::Backend::Null);
        Render->Init("Shaders", FakeWindow());
        Sys = static_cast<plat::gfx::NullSystem*>(Render->GetGfxSystem());
    }
    void TearDown() override
    {
        // After this Sys points at nothing usable until SetUp runs again.
        Render.reset();
        VELMOR::RenderDeviceLostFlag = false;
        VELMOR::WindowedFallbackFlag = false;
    }

    plat::gfx::NullDevice& Dev() { return *static_cast<plat::gfx::NullDevice*>(Render->GetDevice()); }
    std::vector<std::string> Take() { return Sys->Log->Take(); }
    // The recorded lines that start with one of the prefixes, in order.
    std::vector<std::string> Take(const std::vector<std::string>& prefixes)
    {
        return Filter(Sys->Log->Take(), prefixes);
    }
    static std::vector<std::string> Filter(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            for (const std::string& p : prefixes)
                if (line.compare(0, p.size(), p) == 0)
                {
                    out.push_back(line);
                    // A line that matches two prefixes is still kept once.
                    break;
                }
        return out;
    }
};
