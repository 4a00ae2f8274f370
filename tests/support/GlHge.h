#pragma once
// The 2D layer over a test's GL device, its canvas the size of the back
// buffer. Header-only: its users link the renderer.
#include "engine/render/Hge2DSeam.h"
#include "platform/gfx/Device.h"
#include "support/GlDevice.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvtest
{

// The started layer, or null (with a test failure) when it did not start.
inline HGE* StartGlHge(Hge2DSeam& seam, plat::gfx::Device* device, uint32_t width, uint32_t height)
{
    HGE* hge = seam.CreateHgeInterface(HGE_VERSION);
    EXPECT_NE(hge, nullptr);
    if (!hge)
        return nullptr;
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_WIDTH, int32_t(width));
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_HEIGHT, int32_t(height));
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_WIDTH, int32_t(width));
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_HEIGHT, int32_t(height));
    seam.SetHgeStateInt(hge, HGE_STATE_COLOUR_DEPTH, 32);
    EXPECT_TRUE(seam.InitiateHge(hge, device));
    return hge;
}

// A GL test's stage: the device, the layer started over it and the last
// frame read back. Fixtures derive from it beside their own base.
struct GlHgeStage
{
    GlDevice Gl;
    Hge2DSeam Seam;
    HGE* Hge = nullptr;
    std::vector<uint32_t> Pixels;
    uint32_t StageWidth = 0, StageHeight = 0;

    // Test failures when the device or the layer does not start (Hge null).
    void OpenStage(const char* title, uint32_t width, uint32_t height)
    {
        StageWidth = width;
        StageHeight = height;
        Gl.Open(title, width, height);
        if (!::testing::Test::HasFatalFailure())
            Hge = StartGlHge(Seam, Gl.Device.get(), width, height);
    }
    void CloseStage()
    {
        if (Hge)
            Hge->System_Shutdown();
        Hge = nullptr;
        Gl.Close();
    }
    // One frame on the clear colour, drawn by draw(), read back into Pixels
    // and saved as png in the test's output folder.
    template <class Draw> void StageFrame(uint32_t clear, const char* png, Draw&& draw)
    {
        ASSERT_EQ(Gl.Device->BeginScene(), plat::gfx::Result::Ok);
        Gl.Device->Clear(plat::gfx::CLEAR_TARGET, clear, 1.0f, 0);
        draw();
        Gl.Device->EndScene();
        uint32_t w = 0, h = 0;
        Pixels.clear();
        ASSERT_TRUE(Gl.Device->ReadBackBuffer(Pixels, w, h));
        ASSERT_EQ(w, StageWidth);
        ASSERT_EQ(h, StageHeight);
        GlRender::SavePng(png, Pixels, w, h);
    }
    // The frame's colour at (x, y), alpha left out.
    uint32_t At(float x, float y) const { return Pixels[size_t(y) * StageWidth + size_t(x)] & 0xFFFFFFu; }
    // Pixels of the rectangle that are not black.
    size_t Lit(float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
                n += At(px, py) != 0;
        return n;
    }
};

} // namespace zvtest
