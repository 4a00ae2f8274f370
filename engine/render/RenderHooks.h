#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/render/DebugShapeTables.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Resource.h"

namespace VELMOR
{

class CRenderView;
struct SMeshPart;
struct SModel;
struct SVideo;

// The places where the device and frame code hands work to the renderer's
// later stages (shaders, post-processing targets, queries and reflection
// maps, dynamic vertex buffers, videos). Each stage plugs its interface in
// with CRenderPC::SetHooks; a stage that is not plugged in has nothing to do.

// Shader tables and shader files.
class IShaderHooks
{
public:
    virtual void LoadShaders(const char* shaderFolder) = 0;
    virtual void ReleaseShaders() = 0;

protected:
    ~IShaderHooks() = default;
};

// Post-processing and render targets.
class ITargetHooks
{
public:
    virtual bool IsPostProcessEnabled() = 0;
    virtual bool HasSavedRenderTarget() = 0;
    virtual void RestoreRenderTarget() = 0;
    // Saves the render target, keeps mainDepth as the saved depth surface and
    // binds the scene target, clearing it with the renderer's pending clear.
    virtual void BeginSceneTarget(plat::gfx::Surface* mainDepth, bool clearTarget) = 0;
    virtual bool HasSceneTarget() = 0;
    // Full, half and quarter display size and the small screenshot targets.
    virtual void CreateRenderTargets(plat::gfx::Format format, uint32_t displayWidth,
                                     uint32_t displayHeight) = 0;
    virtual void ReleaseRenderTargets() = 0;
    virtual void ReleaseAuxTarget() = 0;
    // One black letterbox band into the current target: centre and half size in clip units.
    virtual void DrawLetterboxBand(float centreX, float centreY, float halfWidth, float halfHeight) = 0;

protected:
    ~ITargetHooks() = default;
};

// Occlusion and visibility queries and the reflection maps.
class IQueryHooks
{
public:
    // Creates whatever queries of both sets are missing.
    virtual void CreateOcclusionQueries() = 0;
    virtual void EndOcclusionQuery(bool end, bool collect, bool wait) = 0;
    // After every present: the other set serves the next frame.
    virtual void SwitchQuerySet() = 0;
    virtual void ReleaseOcclusionQueries() = 0;
    // The visibility query and the occlusion counts.
    virtual void ReleaseVisibilityQuery() = 0;
    virtual void ReleaseReflectionTargets() = 0;
    // Reflection targets asked for before a device existed.
    virtual void CreatePendingReflectionTargets() = 0;
    // Measures the pixels of the part about to be drawn for the model's occlusion value.
    virtual void BeginOcclusionQuery(SModel* key, SMeshPart* value) = 0;
    // The large reflection map on sampler a, the small one on b.
    virtual void BindReflectionTextures(uint32_t samplerA, uint32_t samplerB) = 0;

protected:
    ~IQueryHooks() = default;
};

// Dynamic vertex-buffer managers.
class IBufferHooks
{
public:
    // false: release their device buffers (before a reset); true: give back
    // one of its size to every manager without one.
    virtual void RecreateDynamicBuffers(bool create) = 0;

protected:
    ~IBufferHooks() = default;
};

// Video playback.
class IVideoHooks
{
public:
    // Pauses every open video its player has not paused, marking it paused by the renderer.
    virtual void PauseForDevice() = 0;
    virtual void ReleaseTextures() = 0;
    // After a reset: textures again, paused or playing as each player last asked.
    virtual void RestoreAfterReset() = 0;
    virtual void UpdateVideos() = 0;
    // The renderer's video slots; with nothing plugged in no video opens.
    virtual SVideo* OpenVideo(const char* path, int32_t key, float volume)
    {
        (void)path, (void)key, (void)volume;
        return nullptr;
    }
    virtual void CloseVideo(SVideo* video) { (void)video; }
    virtual void DrawVideos(uint32_t key, bool doubleStep) { (void)key, (void)doubleStep; }
    // The renderer is going: every video and every device object of the stage goes first.
    virtual void ReleaseDeviceObjects() {}

protected:
    ~IVideoHooks() = default;
};

// Debug drawing: lines, graphs and shapes.
class IDebugDrawHooks
{
public:
    virtual void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount) = 0;
    virtual void DrawGraphs() = 0;
    virtual void DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                            bool wireframe, const SMatrix44* matrix, const float* offset) = 0;

protected:
    ~IDebugDrawHooks() = default;
};

// The post-processing stage's side of a view's passes: its targets, blur and
// copies and the textures the overlays lay over the scene.
class IPassHooks
{
public:
    virtual bool GetHighQualityEffects() = 0;
    virtual plat::gfx::Texture* GetSceneTexture() = 0;
    virtual plat::gfx::Texture* GetBackBufferCopyTexture() = 0;
    virtual plat::gfx::Texture* GetGlowTexture() = 0;
    virtual plat::gfx::Texture* GetGlowBlurTexture() = 0;
    virtual plat::gfx::Texture* GetShadowBufferTexture() = 0;
    virtual plat::gfx::Texture* GetBlurredShadowTexture() = 0;
    virtual void BlurTexture(plat::gfx::Texture* source, plat::gfx::Texture* target, uint32_t passes) = 0;
    virtual void DrawTextureToTarget(plat::gfx::Texture* target, plat::gfx::Texture* source, const float* uv,
                                     float alpha) = 0;
    virtual void SetSceneTarget(uint32_t a, uint32_t b) = 0;
    virtual void SetGlowTarget(bool under) = 0;
    virtual void SetShadowBufferTarget(bool bind) = 0;
    virtual void SetAuxFloat(float value) = 0;
    // The ping-pong target that is not the current one (the overlay quad of kind 4).
    virtual plat::gfx::Texture* GetIdlePingPongTexture() { return nullptr; }

protected:
    ~IPassHooks() = default;
};

// The post-processing parameters the view passes and the part drawer read.
// A stage starts from these values; without one they stay.
constexpr float POST_TINT_DEFAULTS[5] = {0.5f, 1.5f, 0.05f, 0.0f, 0.0f};       // t0, t1, t2, m1, m2
constexpr float POST_SHADOW_QUAD_DEFAULTS[3] = {1.0f, 0.0f, 0.6f};             // q1, q2, opacity
constexpr float POST_ENVIRONMENT_DEFAULTS[5] = {0.6f, 0.2f, 0.5f, 0.0f, 0.0f}; // vector, two floats

class IParamHooks
{
public:
    // vector: 3 floats; floats: 2.
    virtual void GetEnvironmentParams(float* vector, float* floats) = 0;
    virtual void GetTintParams(float& t0, float& t1, float& m1, float& m2) = 0;
    // opacity may be null.
    virtual void GetShadowQuadParams(float& q1, float& q2, float* opacity) = 0;

protected:
    ~IParamHooks() = default;
};

// The shadow maps: what a part drawn at a world matrix samples of them, and
// the light matrix of the map being rendered.
class IShadowHooks
{
public:
    // mapIndex -1 for none. The matrix may be a temporary of the drawer
    // (a billboard's), so its address names no lasting owner.
    virtual void BindShadowMaps(const SMatrix44& world, int32_t mapIndex) = 0;
    // The current map's light view-projection, null while none is rendered.
    virtual const SMatrix44* GetCurrentMapMatrix() = 0;

protected:
    ~IShadowHooks() = default;
};

struct SRenderHooks
{
    IShaderHooks* Shaders = nullptr;
    ITargetHooks* Targets = nullptr;
    IQueryHooks* Queries = nullptr;
    IBufferHooks* Buffers = nullptr;
    IVideoHooks* Videos = nullptr;
    IDebugDrawHooks* Debug = nullptr;
    IPassHooks* Passes = nullptr;
    IParamHooks* Params = nullptr;
    IShadowHooks* Shadow = nullptr;
};

} // namespace VELMOR
