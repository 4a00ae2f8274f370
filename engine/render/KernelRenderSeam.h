#pragma once
#include <cstdint>

#include "engine/kernel/KernelSeams.h"
#include "engine/render/Render.h"
#include "platform/gfx/GfxTypes.h"

namespace VELMOR
{

// The kernel's way to the renderer: the kernel starts the renderer and runs
// its per-frame steps through IKernelRender, and this is that interface over
// CRender. The program connects one with VMRKERNEL::SetKernelRender before
// the kernel's Init. Every call is harmless while no renderer exists.
class CKernelRenderSeam final : public VMRKERNEL::IKernelRender
{
public:
    // The renderer made by CreateRenderer is bound to the root when one is
    // given (as GetRender binds it), and the root owns it then; tests and
    // tools may ask for the null device.
    explicit CKernelRenderSeam(IRenderRoot* root = nullptr,
                               plat::gfx::Backend backend = plat::gfx::Backend::OpenGL);
    // Deletes the renderer it owns; a root's renderer is the root's to delete.
    ~CKernelRenderSeam() override;
    CKernelRenderSeam(const CKernelRenderSeam&) = delete;
    CKernelRenderSeam& operator=(const CKernelRenderSeam&) = delete;

    // A second call keeps the renderer there is.
    bool CreateRenderer(const char* shaderFolder, void* window) override;
    bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits, uint32_t depthBits,
                       bool fullScreen, bool flag6) override;
    uint32_t GetDisplayWidth() override;
    uint32_t GetDisplayHeight() override;
    void SetSceneLight(const float direction[3], const float colour[3], const float ambient[3]) override;
    void GetBackBufferSize(float* width, float* height, float* aspect) override;
    void ComputeLetterbox(float* width, float* height, float* marginX, float* marginY) override;
    // The plat::gfx::Device the 2D layer and the shadow maps draw with.
    void* GetDevice() override;
    void ClearBackBuffer(uint32_t argb, bool target, bool depthStencil) override;
    bool PrepareForSwap() override;
    void DrawVideos(uint32_t key, bool doubleStep) override;
    bool SwapBuffer() override;
    bool IsDeviceLost() override;

    // The root's renderer when there is a root, else the seam's own.
    CRender* GetRenderer() const { return Root ? Root->GetRootRenderer() : Own; }
    // Deletes the renderer; the root's renderer pointer is cleared with it.
    void DestroyRenderer();
    // The root the next renderer is bound to; null lets go of one that is
    // gone (the engine root's destruction at shutdown).
    void SetRoot(IRenderRoot* root);

private:
    IRenderRoot* Root;
    plat::gfx::Backend Backend;
    CRender* Own = nullptr; // the renderer made without a root
};

} // namespace VELMOR
