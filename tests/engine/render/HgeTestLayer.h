/*
 * Gives the render tests a 2D layer that runs on a recording device, so that draws can be
 * inspected as data. HgeTestLayer sets up and tears down the pair, MakeQuad builds input, and
 * ToPixels works out where a recorded draw puts a point.
 */
#pragma once
#include <cmath>

#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"

namespace zvtest
{

// The 2D layer started on a recording device with a back buffer of the
// given size, its canvas and margins set as the kernel sets them.
struct HgeTestLayer
{
    explicit HgeTestLayer(uint32_t backWidth = 1280, uint32_t backHeight = 720, bool initiate = true)
        : Device(backWidth, backHeight)
    {
        // The cast gives tests access to the implementation class; the reference obtained here is
        // given back in the destructor.
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        Hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_WIDTH, int32_t(backWidth));
        Hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_HEIGHT, int32_t(backHeight));
        float w = 1280.0f, h = 720.0f, ox = 0.0f, oy = 0.0f;
        // Needs the back buffer size set just above, and its results feed the canvas and margin
        // states below, so this order must stay.
        Hge->Gfx_ComputeLetterbox(&w, &h, &ox, &oy);
        Hge->System_SetStateInt(HGE_STATE_CANVAS_WIDTH, int32_t(w));
        Hge->System_SetStateInt(HGE_STATE_CANVAS_HEIGHT, int32_t(h));
        // The two margins have opposite signs: 2560 x 1080 gives X 213, cut from 213.5, and 1680 x
        // 1050 gives Y -40.
        Hge->System_SetStateInt(HGE_STATE_MARGIN_X, int32_t(-ox));
        Hge->System_SetStateInt(HGE_STATE_MARGIN_Y, int32_t(oy));
        if (initiate)
            Hge->System_Initiate(&Device);
    }
    ~HgeTestLayer()
    {
        // The layer is shut down before its reference is dropped, and Device, being a member,
        // still exists until this body has ended.
        Hge->System_Shutdown();
        Hge->Release();
    }
    HgeTestLayer(const HgeTestLayer&) = delete;
    HgeTestLayer& operator=(const HgeTestLayer&) = delete;

    HgeRecordingDevice Device;
    HGE_Impl* Hge;
};

struct SPixelPoint
{
    float x, y;
};

// Where the device puts a point: view, projection, then the viewport.
inline SPixelPoint ToPixels(const SHgeDrawRecord& draw, float x, float y, float z = 0.5f)
{
    float in[4] = {x, y, z, 1.0f}, mid[4], out[4];
    for (int c = 0; c < 4; ++c)
    {
        mid[c] = 0.0f;
        for (int k = 0; k < 4; ++k)
            mid[c] += in[k] * draw.View.m[4 * k + c];
    }
    for (int c = 0; c < 4; ++c)
    {
        out[c] = 0.0f;
        for (int k = 0; k < 4; ++k)
            out[c] += mid[k] * draw.Projection.m[4 * k + c];
    }
    const float nx = out[0] / out[3], ny = out[1] / out[3];
    return {float(draw.Viewport[0]) + (nx + 1.0f) / 2.0f * float(draw.Viewport[2]),
            float(draw.Viewport[1]) + (1.0f - ny) / 2.0f * float(draw.Viewport[3])};
}

inline SHgeQuad MakeQuad(float x, float y, float w, float h, HTEXTURE tex, int32_t blend,
                         uint32_t colour = 0xFFFFFFFF)
{
    SHgeQuad q = {};
    // Corners run from the top left to the right, down and back, the order the sprites use too.
    q.v[0] = {x, y, 0.5f, colour, 0.0f, 0.0f};
    q.v[1] = {x + w, y, 0.5f, colour, 1.0f, 0.0f};
    q.v[2] = {x + w, y + h, 0.5f, colour, 1.0f, 1.0f};
    q.v[3] = {x, y + h, 0.5f, colour, 0.0f, 1.0f};
    q.tex = tex;
    q.blend = blend;
    return q;
}

} // namespace zvtest
