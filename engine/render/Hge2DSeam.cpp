#include "engine/render/Hge2DSeam.h"

#include "engine/render/HgeDevice.h"

HGE* Hge2DSeam::CreateHgeInterface(uint32_t version)
{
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
    IHgeDevice* view = Adapter ? Adapter(device) : static_cast<IHgeDevice*>(device);
    return hge->System_Initiate(view);
}

void Hge2DSeam::ReleaseHge(HGE* hge)
{
    if (hge)
        hge->Release();
}

void Hge2DSeam::DrawInterfaces()
{
    if (DrawAll)
        DrawAll();
}
