#pragma once
#include <cstdint>

#include "engine/render/DebugShapeTables.h"
#include "platform/gfx/GfxTypes.h"

namespace plat::gfx
{
class Device;
}

namespace VELMOR
{

class CRender;
class CRenderView;

// What the renderer needs of the object that owns it (the engine root,
// which lives above the renderer): its renderer pointer, and the binding of
// its world and views to a renderer made for it.
class IRenderRoot
{
public:
    virtual CRender* GetRootRenderer() = 0;
    virtual void SetRootRenderer(CRender* render) = 0;
    // A new renderer for this root: the world's renderer pointer and the world pointer of every view.
    virtual void BindNewRenderer(CRender* render) = 0;

protected:
    ~IRenderRoot() = default;
};

// Display parameters as last given to CreateDisplay.
struct SDisplayParams
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ColorBits = 0;
    uint32_t DepthBits = 0;
    uint8_t FullScreen = 0;
    uint8_t Flag6 = 0; // takes part only in the comparison with the previous parameters
};

// Debug lines queued during the frame, four parallel arrays.
struct SDebugLineQueue
{
    static constexpr uint32_t CAPACITY = 65536;

    SDebugVertex* Vertices = nullptr; // two per line
    CRenderView** Views = nullptr;    // the view of each line
    float* Values = nullptr;          // one per line; lines above 0 are dropped
    uint8_t* DepthStates = nullptr;   // one depth-state byte per line
    uint32_t Count = 0;
};

struct SSceneLight
{
    float Direction[4]; // x, y, z and w = the normalised y
    float Ambient[3];
    float Color[3];
    float Extra[3]; // read by nothing in the renderer
};

// The abstract renderer, reached by everything outside the renderer
// through GetRender. The slots keep a fixed order: each group of later
// slots joins at the place its comment marks, before the next declared slot.
class CRender
{
public:
    CRender();
    CRender(const CRender&) = delete;
    CRender& operator=(const CRender&) = delete;

    // Stores the shader folder and the window and starts the graphics system.
    virtual bool Init(const char* shaderFolder, SDL_Window* window) = 0;
    virtual ~CRender();
    // slots: DrawOverlays, SetAuxFloat
    virtual void ApplyAmbientColor() = 0;
    // slots: CreateRacingLine .. GetSlipStreamColor (9)
    virtual bool IsDeviceLost() = 0;
    virtual void AllowDeviceReset(bool allow) = 0;
    virtual float GetElapsedTime(bool measure, bool accumulate, bool reset) = 0;
    virtual float GetPeakFrameTime() = 0;
    // Stores the parameters and fits the views with automatic aspect to them.
    virtual bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                               bool fullScreen, bool flag6);
    // slot: CreateView
    virtual bool PrepareForSwap();
    virtual bool SwapBuffer() = 0;
    virtual void ClearBackBuffer(uint32_t argb, bool clearTarget, bool clearDepth) = 0;
    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;
    // slots: LoadTextureSlot .. ReleaseTexture (7), SetBloomParams .. GetShadowQuadParams (14),
    // IsPostProcessEnabled .. GetTargetTexture (13), LockVertexBuffer .. DrawSolidMesh (5)
    virtual void ShowRacingLine(bool show) = 0;
    virtual void ShowSlipStream(bool show) = 0;
    // slots: SetOcclusionCallback .. CollectOcclusionResults (4), BlurTexture, DrawTextureToTarget
    virtual void GetBackBufferSize(float& width, float& height, float& aspect) = 0;
    virtual void ComputeLetterbox(float& width, float& height, float& marginX, float& marginY) = 0;
    virtual uint32_t GetDisplayWidth(float* offsetX = nullptr) = 0;
    virtual uint32_t GetDisplayHeight(float* offsetY = nullptr) = 0;
    virtual const char* GetShaderPath() = 0;
    // slots: ResetDrawState, UpdateDrawKey, RemoveOcclusionKey, CreateVertexBuffer .. SetViewport (7),
    // DrawLine, DrawQuads
    virtual plat::gfx::Device* GetDevice() = 0;
    // slots: DrawGraphs .. DrawDebugMesh (10)
    virtual void PreSceneHook() = 0;
    // slots: CreateAuxTarget, GetAuxTargetSize, CreateVisibilityQuery .. GetVisibilityResult (4),
    // FindPixelShaderEntry, GetReflectionTargetSize .. BindReflectionTextures (5)
    virtual void ReservedHook() = 0;
    // slot: RenderReflectionMaps
    virtual const void* GetShadowMatrixOwner() = 0;
    virtual const void* GetShadowMatrixOwner2() = 0;
    virtual void SetShadowMatrixOwner(const void* owner) = 0;
    virtual void SetShadowMatrixOwner2(const void* owner) = 0;
    virtual uint32_t GetShadowFlag0() = 0;
    virtual uint32_t GetShadowFlag1() = 0;
    virtual void SetShadowFlag0(uint32_t flag) = 0;
    virtual void SetShadowFlag1(uint32_t flag) = 0;
    // slot: CopyTextureToTarget
    virtual SDebugVertex* GetDebugDataA() = 0;
    virtual const uint16_t* GetDebugDataB() = 0;
    // slots: SetViewProjection .. SetAuxMatrix (4), SetWorldTransform .. SetProjectionTransform (4),
    // SetShadowMatrix .. SetScreenViewport (10)
    virtual void SetBlendMode(uint32_t blendWord, uint32_t ignored) = 0;
    virtual void ForceBlendMode(uint32_t blendWord, uint32_t ignored) = 0;
    virtual void SetAlphaFunc(uint32_t blendWord) = 0;
    virtual void SetAlphaTest(uint32_t blendWord) = 0;
    // slot: SetInterfaceOption
    virtual void SetAlphaTestState(uint32_t blendWord) = 0;
    virtual void ForceAlphaTest(uint32_t blendWord) = 0;
    virtual void SetDepthBias(int32_t bias) = 0;
    virtual void SetFogConstants(const float* vector, const float* color) = 0;
    // slot: SetFogFromMaterial
    virtual void SetCullMode(uint32_t depthWord) = 0;
    virtual void SetColorWriteMask(uint32_t depthWord) = 0;
    virtual void SetBlendOp(uint32_t code) = 0;
    virtual void SetSamplerFilter(uint32_t samplerWord, uint32_t sampler, bool force) = 0;
    virtual void SetSamplerAddress(uint32_t samplerWord, uint32_t sampler) = 0;
    virtual void SetVertexConstants(uint32_t first, const float* data, uint32_t count) = 0;
    virtual void SetPixelConstants(uint32_t first, const float* data, uint32_t count) = 0;
    virtual void SetViewVector(uint32_t ignored, const float* vector) = 0;
    virtual void SetLightDirection(uint32_t light, const float* vector) = 0;
    virtual void SetLightColor(uint32_t light, const float* vector) = 0;
    virtual void SetLightAmbient(uint32_t light, const float* vector) = 0;
    virtual void SetLightExtra(uint32_t ignored, const float* vector) = 0;
    // slots: SetTileScale, SetUvTransform
    virtual void SetWireframe(bool wireframe) = 0;
    virtual void SetDepthState(uint8_t depthByte) = 0;
    virtual void SetStencilState(uint32_t depthWord) = 0;
    virtual void SetColorConstant(uint32_t argb) = 0;
    // slots: GetShaderSelection .. GetShaderSelectionSource (3), SaveRenderTarget .. SetPostProcessEnabled
    // (4), OpenVideo .. DrawVideos (4), SetSceneTarget .. BlendPingPong (5)

    // Fields other code reads and writes directly.
    IRenderRoot* Root = nullptr;     // set by GetRender; cleared in the root by the destructor
    CRenderView* ViewList = nullptr; // newest first; views arrive with CreateView
    SDisplayParams Display;
    SDebugLineQueue DebugLineQueue;
    uint32_t PresentedFrames = 0; // one per successful SwapBuffer
    SSceneLight SceneLight;       // written by the kernel's start-up and the day-time update
};

// A new device renderer with its debug-line queue, initialised with the folder
// and the window. Tests and tools may ask for the null device.
CRender* CreateRender(const char* shaderFolder, SDL_Window* window,
                      plat::gfx::Backend backend = plat::gfx::Backend::OpenGL);
// The root's renderer, made on first use (with no folder and no window) and bound both ways.
CRender* GetRender(IRenderRoot* root);
// True for the powers of two from 2 to 8192.
bool IsTextureSizeValid(uint32_t size);

} // namespace VELMOR
