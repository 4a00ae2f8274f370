#include "engine/render/KernelRenderSeam.h"

#include "engine/render/Render.h"
#include "platform/gfx/Device.h"

namespace VELMOR
{

CKernelRenderSeam::CKernelRenderSeam(IRenderRoot* root, plat::gfx::Backend backend)
    : Root(root), Backend(backend)
{
}

CKernelRenderSeam::~CKernelRenderSeam()
{
    DestroyRenderer();
}

bool CKernelRenderSeam::CreateRenderer(const char* shaderFolder, void* window)
{
    if (Render)
        return true;
    Render = CreateRender(shaderFolder, static_cast<SDL_Window*>(window), Backend);
    if (Root)
    {
        Render->Root = Root;
        Root->SetRootRenderer(Render);
        Root->BindNewRenderer(Render);
    }
    return Render != nullptr;
}

void CKernelRenderSeam::DestroyRenderer()
{
    delete Render;
    Render = nullptr;
}

bool CKernelRenderSeam::CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits,
                                      uint32_t depthBits, bool fullScreen, bool flag6)
{
    return Render && Render->CreateDisplay(width, height, colourBits, depthBits, fullScreen, flag6);
}

uint32_t CKernelRenderSeam::GetDisplayWidth()
{
    return Render ? Render->GetDisplayWidth() : 0;
}

uint32_t CKernelRenderSeam::GetDisplayHeight()
{
    return Render ? Render->GetDisplayHeight() : 0;
}

void CKernelRenderSeam::SetSceneLight(const float direction[3], const float colour[3], const float ambient[3])
{
    if (!Render)
        return;
    SSceneLight& light = Render->SceneLight;
    for (int i = 0; i < 3; ++i)
    {
        light.Direction[i] = direction[i];
        light.Color[i] = colour[i];
        light.Ambient[i] = ambient[i];
    }
    // The renderer keeps the normalised y in w as well.
    light.Direction[3] = direction[1];
}

void CKernelRenderSeam::GetBackBufferSize(float* width, float* height, float* aspect)
{
    float w = 0.0f, h = 0.0f, a = 0.0f;
    if (Render)
        Render->GetBackBufferSize(w, h, a);
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (aspect)
        *aspect = a;
}

void CKernelRenderSeam::ComputeLetterbox(float* width, float* height, float* marginX, float* marginY)
{
    float mx = 0.0f, my = 0.0f;
    if (Render && width && height)
        Render->ComputeLetterbox(*width, *height, mx, my);
    if (marginX)
        *marginX = mx;
    if (marginY)
        *marginY = my;
}

void* CKernelRenderSeam::GetDevice()
{
    return Render ? Render->GetDevice() : nullptr;
}

void CKernelRenderSeam::ClearBackBuffer(uint32_t argb, bool target, bool depthStencil)
{
    if (Render)
        Render->ClearBackBuffer(argb, target, depthStencil);
}

bool CKernelRenderSeam::PrepareForSwap()
{
    return Render && Render->PrepareForSwap();
}

void CKernelRenderSeam::DrawVideos(uint32_t, bool)
{
    // Video playback joins here once the renderer has its video slots.
}

bool CKernelRenderSeam::SwapBuffer()
{
    return Render && Render->SwapBuffer();
}

bool CKernelRenderSeam::IsDeviceLost()
{
    return Render && Render->IsDeviceLost();
}

} // namespace VELMOR
