#pragma once
#include <cstdint>

#include "engine/kernel/KernelSeams.h"

namespace VELMOR
{

// The kernel's way to the engine root and its world. The program connects
// one with VMRKERNEL::SetKernelWorld before the kernel's Init.
class CWorldKernelSeam final : public VMRKERNEL::IKernelWorld
{
public:
    void EnsureWorld() override;
    // Views arrive with the view code; until then there is no main view.
    CRenderView* CreateMainView(float x, float y, float width, float height, float aspect, float nearPlane,
                                float farPlane) override;
    void PrepareWorldFrame() override;
    void RenderViews() override;
    void AdvanceEngineTime(uint32_t milliseconds) override;
    void UpdateSkidMarks(float seconds) override;
    void AdvanceParticles(float seconds) override;
};

} // namespace VELMOR
