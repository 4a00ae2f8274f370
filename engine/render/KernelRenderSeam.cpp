/*
 * Forwards the kernel's rendering calls to whichever renderer exists at that moment. The
 * forwarding methods look it up anew through GetRenderer instead of keeping a pointer, so they
 * follow a change of root or renderer. Without one, queries give zero, null or false and commands
 * do nothing, so CreateRenderer has to come first for them to have an effect.
 */
#include "engine/render/KernelRenderSeam.h"

#include "platform/gfx/Device.h"

namespace VELMOR
{

CKernelRenderSeam::CKernelRenderSeam(IRenderRoot* root, plat::gfx::Backend backend)
    : Root(root), Backend(backend)
{
}

CKernelRenderSeam::~CKernelRenderSeam()
{
    delete Own;
}

bool CKernelRenderSeam::CreateRenderer(const char* shaderFolder, void* window)
{
    // With a root, a renderer already bound there counts too, even one this object did not make.
    if (GetRenderer())
        return true;
    CRender* render = CreateRender(shaderFolder, static_cast<SDL_Window*>(window), Backend);
    if (Root)
    {
        render->Root = Root;
        Root->SetRootRenderer(render);
        Root->BindNewRenderer(render);
    }
    else
        Own = render;
    return render != nullptr;
}

void CKernelRenderSeam::DestroyRenderer()
{
    CRender* render = GetRenderer();
    // Own is cleared only when it is the renderer being deleted; left set, it would dangle and the
    // destructor would delete it again.
    if (render == Own)
        Own = nullptr;
    delete render;
}

// Changes what GetRenderer answers from here on. A renderer held in Own is hidden while a root is
// set, but the destructor still deletes it.
void CKernelRenderSeam::SetRoot(IRenderRoot* root)
{
    Root = root;
}

bool CKernelRenderSeam::CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits,
                                      uint32_t depthBits, bool fullScreen, bool flag6)
{
    CRender* render = GetRenderer();
    return render && render->CreateDisplay(width, height, colourBits, depthBits, fullScreen, flag6);
}

uint32_t CKernelRenderSeam::GetDisplayWidth()
{
    CRender* render = GetRenderer();
    return render ? render->GetDisplayWidth() : 0;
}

uint32_t CKernelRenderSeam::GetDisplayHeight()
{
    CRender* render = GetRenderer();
    return render ? render->GetDisplayHeight() : 0;
}

void CKernelRenderSeam::SetSceneLight(const float direction[3], const float colour[3], const float ambient[3])
{
    CRender* render = GetRenderer();
    if (!render)
        return;
    SSceneLight& light = render->SceneLight;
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
    // These zeros are what the caller gets without a renderer; a null output is skipped.
    float w = 0.0f, h = 0.0f, a = 0.0f;
    if (CRender* render = GetRenderer())
        render->GetBackBufferSize(w, h, a);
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
    CRender* render = GetRenderer();
    // Both sizes are needed here: if either is null the margins stay 0, while the margin outputs
    // are optional.
    if (render && width && height)
        render->ComputeLetterbox(*width, *height, mx, my);
    if (marginX)
        *marginX = mx;
    if (marginY)
        *marginY = my;
}

void* CKernelRenderSeam::GetDevice()
{
    CRender* render = GetRenderer();
    return render ? render->GetDevice() : nullptr;
}

void CKernelRenderSeam::ClearBackBuffer(uint32_t argb, bool target, bool depthStencil)
{
    if (CRender* render = GetRenderer())
        render->ClearBackBuffer(argb, target, depthStencil);
}

bool CKernelRenderSeam::PrepareForSwap()
{
    CRender* render = GetRenderer();
    return render && render->PrepareForSwap();
}

void CKernelRenderSeam::DrawVideos(uint32_t key, bool doubleStep)
{
    if (CRender* render = GetRenderer())
        render->DrawVideos(key, doubleStep);
}

bool CKernelRenderSeam::SwapBuffer()
{
    CRender* render = GetRenderer();
    return render && render->SwapBuffer();
}

bool CKernelRenderSeam::IsDeviceLost()
{
    CRender* render = GetRenderer();
    return render && render->IsDeviceLost();
}

} // namespace VELMOR
