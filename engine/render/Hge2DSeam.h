#pragma once
#include "engine/kernel/KernelSeams.h"
#include "engine/render/Hge.h"

class IHgeDevice;

// The kernel's way to the 2D layer. The start-up makes one and connects it
// with VMRKERNEL::SetKernel2D. The kernel hands over the renderer's device
// as CRender::GetDevice gives it; the adapter turns that into the layer's
// device view (null adapter: the pointer already is an IHgeDevice).
class Hge2DSeam final : public VMRKERNEL::IKernel2D
{
public:
    using DeviceAdapter = IHgeDevice* (*)(void* renderDevice);
    using DrawFunc = void (*)();

    explicit Hge2DSeam(DeviceAdapter adapter = nullptr) : Adapter(adapter) {}

    HGE* CreateHgeInterface(uint32_t version) override;
    void SetHgeStateInt(HGE* hge, int32_t state, int32_t value) override;
    void SetHgeStateBool(HGE* hge, int32_t state, bool value) override;
    bool InitiateHge(HGE* hge, void* device) override;
    void ReleaseHge(HGE* hge) override;
    // The interface manager's DrawAll, once it connects itself here.
    void DrawInterfaces() override;

    DrawFunc DrawAll = nullptr;

private:
    DeviceAdapter Adapter;
};
