#pragma once
#include "engine/kernel/KernelSeams.h"
#include "engine/render/Hge.h"
#include "engine/render/HgeGfxDevice.h"

// The kernel's way to the 2D layer. The start-up makes one and connects it
// with VMRKERNEL::SetKernel2D. The kernel hands over the renderer's device
// as CRender::GetDevice gives it (a plat::gfx::Device*); the seam's device
// view serves it to the layer. An adapter, when given, makes the view
// instead (tests hand in an IHgeDevice of their own).
class Hge2DSeam final : public VMRKERNEL::IKernel2D
{
public:
    using DeviceAdapter = IHgeDevice* (*)(void* renderDevice);

    explicit Hge2DSeam(DeviceAdapter adapter = nullptr) : Adapter(adapter) {}

    HGE* CreateHgeInterface(uint32_t version) override;
    void SetHgeStateInt(HGE* hge, int32_t state, int32_t value) override;
    void SetHgeStateBool(HGE* hge, int32_t state, bool value) override;
    bool InitiateHge(HGE* hge, void* device) override;
    void ReleaseHge(HGE* hge) override;
    // The interface manager's DrawAll through the renderer's world seams.
    void DrawInterfaces() override;
    void Snapshot(HGE* hge, const char* file) override;

private:
    DeviceAdapter Adapter;
    HgeGfxDevice View;
};
