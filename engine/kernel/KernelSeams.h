#pragma once
#include <cstdint>

class HGE;

namespace VELMOR
{
class CRenderView;
}

namespace VMRKERNEL
{

// The kernel starts and drives subsystems that live above it (renderer, 2D
// layer, world, camera manager). It reaches them through these interfaces,
// which those folders implement and connect at start-up. A seam with nothing
// connected does nothing: the kernel skips its calls. Every call passes plain
// values, so the frame loop allocates nothing.

// The renderer (engine root's CRender): start-up, the per-frame display
// steps and the two video passes.
class IKernelRender
{
public:
    virtual ~IKernelRender() = default;
    // CreateRender of the engine root with the shader folder and the main
    // window (an SDL_Window*, null without a window).
    virtual bool CreateRenderer(const char* shaderFolder, void* window) = 0;
    virtual bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colourBits, uint32_t depthBits,
                               bool fullScreen, bool flag6) = 0;
    virtual uint32_t GetDisplayWidth() = 0;
    virtual uint32_t GetDisplayHeight() = 0;
    // The scene light's fields: a normalised direction and two colours (r, g, b).
    virtual void SetSceneLight(const float direction[3], const float colour[3], const float ambient[3]) = 0;
    virtual void GetBackBufferSize(float* width, float* height, float* aspect) = 0;
    virtual void ComputeLetterbox(float* width, float* height, float* marginX, float* marginY) = 0;
    virtual void* GetDevice() = 0;
    virtual void ClearBackBuffer(uint32_t argb, bool target, bool depthStencil) = 0;
    virtual bool PrepareForSwap() = 0;
    virtual void DrawVideos(uint32_t key, bool doubleStep) = 0;
    virtual bool SwapBuffer() = 0;
    virtual bool IsDeviceLost() = 0;
};

// The 2D layer (HGE) and the interface manager.
class IKernel2D
{
public:
    virtual ~IKernel2D() = default;
    // CreateHgeInterface: the layer with one more reference, null for a wrong version.
    virtual HGE* CreateHgeInterface(uint32_t version) = 0;
    virtual void SetHgeStateInt(HGE* hge, int32_t state, int32_t value) = 0;
    virtual void SetHgeStateBool(HGE* hge, int32_t state, bool value) = 0;
    virtual bool InitiateHge(HGE* hge, void* device) = 0; // HGE::System_Initiate
    virtual void ReleaseHge(HGE* hge) = 0;                // HGE::Release of the kernel's reference
    virtual void DrawInterfaces() = 0;                    // CInterfaceManager::DrawAll
    // HGE::System_Snapshot: the back buffer as it is now, into the file.
    virtual void Snapshot(HGE* hge, const char* file) = 0;
};

// The engine root, the world, its views and its effects.
class IKernelWorld
{
public:
    virtual ~IKernelWorld() = default;
    // Makes sure the world and its particle manager exist.
    virtual void EnsureWorld() = 0;
    // CRender::CreateView from a camera block with InitViewCamera's defaults,
    // then this viewport, aspect and clip planes.
    virtual VELMOR::CRenderView* CreateMainView(float x, float y, float width, float height, float aspect,
                                                float nearPlane, float farPlane) = 0;
    virtual void PrepareWorldFrame() = 0;
    // When the engine root has a renderer and the world prepared this frame:
    // renders every view in list order, counts the frame, clears the
    // frame-prepared flag and sets the frame-rendered flag.
    virtual void RenderViews() = 0;
    // The engine root's time grows by this much and it becomes its last frame time.
    virtual void AdvanceEngineTime(uint32_t milliseconds) = 0;
    virtual void UpdateSkidMarks(float seconds) = 0;
    // The particle manager (created if absent) gets its frame time: 0 while
    // the engine root is paused, else its time scale x seconds; its two
    // per-frame flags are cleared.
    virtual void AdvanceParticles(float seconds) = 0;
};

// The camera manager that smooths the main view's camera.
class IKernelCamera
{
public:
    virtual ~IKernelCamera() = default;
    virtual void Attach(VELMOR::CRenderView* view) = 0;
    virtual void Smooth(float seconds) = 0;
    virtual void Apply() = 0;
};

// Null until the owning folder (or a test's fake) connects itself.
void SetKernelRender(IKernelRender* render);
IKernelRender* GetKernelRender();
void SetKernel2D(IKernel2D* layer);
IKernel2D* GetKernel2D();
void SetKernelWorld(IKernelWorld* world);
IKernelWorld* GetKernelWorld();
void SetKernelCamera(IKernelCamera* camera);
IKernelCamera* GetKernelCamera();

} // namespace VMRKERNEL
