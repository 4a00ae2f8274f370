#pragma once
// The 2D layer started through the kernel's seam on a GL test device, its
// canvas the whole back buffer. Header-only: its users link the renderer.
#include "engine/render/Hge2DSeam.h"
#include "platform/gfx/Device.h"

#include <gtest/gtest.h>

namespace zvtest
{

// Test assertions on failure; `out` stays null when the layer was not made.
inline void StartHgeOnGl(Hge2DSeam& seam, plat::gfx::Device* device, uint32_t width, uint32_t height,
                         HGE*& out)
{
    out = seam.CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(out, nullptr);
    seam.SetHgeStateInt(out, HGE_STATE_BACK_BUFFER_WIDTH, int32_t(width));
    seam.SetHgeStateInt(out, HGE_STATE_BACK_BUFFER_HEIGHT, int32_t(height));
    seam.SetHgeStateInt(out, HGE_STATE_CANVAS_WIDTH, int32_t(width));
    seam.SetHgeStateInt(out, HGE_STATE_CANVAS_HEIGHT, int32_t(height));
    seam.SetHgeStateInt(out, HGE_STATE_COLOUR_DEPTH, 32);
    ASSERT_TRUE(seam.InitiateHge(out, device));
}

} // namespace zvtest
