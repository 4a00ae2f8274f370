/*
 * Forwards the kernel's 2D requests to the layer and the renderer's world seams, ignoring a null
 * layer and wrapping the device before the layer starts.
 */
#include "engine/render/Hge2DSeam.h"

#include "engine/render/RenderSeams.h"

#include "platform/gfx/Device.h"

HGE* Hge2DSeam::CreateHgeInterface(uint32_t version)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::CreateHgeInterface(version);
}

void Hge2DSeam::SetHgeStateInt(HGE* hge, int32_t state, int32_t value)
{
    if (hge)
        hge->System_SetStateInt(state, value);
}

void Hge2DSeam::SetHgeStateBool(HGE* hge, int32_t state, bool value)
{
    if (hge)
        hge->System_SetStateBool(state, value);
}

bool Hge2DSeam::InitiateHge(HGE* hge, void* device)
{
    if (!hge)
        return false;
    if (Adapter)
        return hge->System_Initiate(Adapter(device));
    // The layer receives a pointer to this member, so the seam must outlive the layer's use of it.
    // A null device is passed on as null, not as an empty view.
    View.SetDevice(static_cast<plat::gfx::Device*>(device));
    return hge->System_Initiate(device ? &View : nullptr);
}

void Hge2DSeam::ReleaseHge(HGE* hge)
{
    if (hge)
        hge->Release();
}

void Hge2DSeam::DrawInterfaces()
{
    if (VELMOR::IRenderWorldSeams* seams = VELMOR::GetRenderWorldSeams())
        seams->DrawInterfaces();
}

void Hge2DSeam::Snapshot(HGE* hge, const char* file)
{
    if (hge && file)
        hge->System_Snapshot(file);
}
