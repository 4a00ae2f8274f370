#pragma once
// The 2D layer over a test's GL device, its canvas the size of the back
// buffer. Header-only: its users link the renderer.
#include "engine/render/Hge2DSeam.h"
#include "platform/gfx/Device.h"

#include <gtest/gtest.h>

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

} // namespace zvtest
