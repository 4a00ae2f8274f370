/*
 * Puts the graphics device, its display and the render state behind the CRender interface, and
 * holds resources, queries, post-processing and debug drawing as stages inside the same object.
 * Calls travel in three ways: some work on this object's own members, some go through Hooks and
 * can be replaced, and some go straight to the query stage. The state cache and the presentation
 * parameters are shared by these paths and must agree with what the device holds. A caller runs
 * Init, then CreateDisplay, and then ClearBackBuffer and SwapBuffer for each frame.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/render/DebugDraw.h"
#include "engine/render/DebugShapeTables.h"
#include "engine/render/PostProcess.h"
#include "engine/render/Queries.h"
#include "engine/render/Render.h"
#include "engine/render/RenderHooks.h"
#include "engine/render/RenderResources.h"
#include "engine/render/RenderStateCache.h"
#include "engine/render/Strips.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/System.h"

namespace VELMOR
{

// Set when a present reports the device lost, cleared by a successful reset.
extern std::atomic<bool> RenderDeviceLostFlag;
// Set when a lost full-screen device was reset into a window; cleared by the next normal reset.
extern std::atomic<bool> WindowedFallbackFlag;

// The renderer over the platform's graphics device: the device and display,
// reset and lost states, the frame's clear, scenes and present with its
// letterbox, the frame timer, and the render-state cache (RenderStateCache.cpp).
class CRenderPC : public CRender
{
public:
    // Only stores the backend and fills the tables that need no device; the system is created in
    // Init and the device in CreateDisplay.
    explicit CRenderPC(plat::gfx::Backend backend = plat::gfx::Backend::OpenGL);
    // Deletes the device and the system, so pointers taken from GetDevice or GetGfxSystem end with
    // the renderer. The window is not destroyed here.
    ~CRenderPC() override;

    // The folder is copied, so the caller's string may go afterwards. The window is kept as a
    // pointer and must outlive its use here.
    bool Init(const char* shaderFolder, SDL_Window* window) override;
    // Sends the stored colour to the device at the moment of the call, and does nothing while
    // there is no device.
    void ApplyAmbientColor() override;
    // Tells whether drawing has to stop, which is not the same as RenderDeviceLostFlag: in the
    // fallback window this is false while the flag is set.
    bool IsDeviceLost() override;
    // Permission lasts until it is withdrawn or until a fallback attempt fails, which withdraws it
    // too.
    void AllowDeviceReset(bool allow) override;
    // Gives seconds. A call with three false arguments starts an interval, and one with only
    // measure true reads it without ending it. Each result is also compared with the peak.
    float GetElapsedTime(bool measure, bool accumulate, bool reset) override;
    // The largest result of GetElapsedTime since the peak was last cleared, which ClearBackBuffer
    // does at intervals.
    float GetPeakFrameTime() override;
    // Zero for both sizes means the window's size when there is no device yet, and a plain restore
    // of the present display when there is one. False leaves the renderer able to take the same
    // call again.
    bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                       bool fullScreen, bool flag6) override;
    // The client area is the window's, else the display's.
    CRenderView* CreateView(const SViewCamera* camera, uint8_t clamp) override;
    // False means that no frame was shown: there is no device, it is lost and the window has no
    // focus, or the present itself lost it. The caller can simply go on to the next frame, since
    // the reset is tried from in here.
    bool SwapBuffer() override;
    // Begins a frame. It does nothing without a device or while the device is lost, so no scene is
    // open after such a call.
    void ClearBackBuffer(uint32_t argb, bool clearTarget, bool clearDepth) override;
    // Usually reached through ClearBackBuffer. True is given only to the call that really opened
    // the scene.
    bool BeginScene() override;
    // May be called with no scene open, in which case the device is left alone.
    void EndScene() override;
    // Only stores the switch; the strip and its segments stay as they are while hidden.
    void ShowRacingLine(bool show) override { RacingLineShown = show ? 1 : 0; }
    void ShowSlipStream(bool show) override { SlipStreamShown = show ? 1 : 0; }
    // The strips (RacingLine.cpp).
    void CreateRacingLine(uint32_t n, const float* points, uint32_t colour) override;
    void FreeRacingLine() override;
    void SetRacingLineSegment(const float* position, const float* direction, float width, uint32_t colour,
                              uint32_t ignored, int32_t index) override;
    void SetRacingLineColor(int32_t index, uint32_t colour) override;
    uint32_t GetRacingLineColor(int32_t index) override;
    void CreateSlipStream(uint32_t n, const float* points, uint32_t colour) override;
    void SetSlipStreamSegment(const float* position, const float* direction, float width, uint32_t colour,
                              int32_t index) override;
    void SetSlipStreamColor(int32_t index, uint32_t colour) override;
    uint32_t GetSlipStreamColor(int32_t index) override;
    // The reference shows the live strip, so later calls that change or free the strip show
    // through it.
    const SStrip& GetRacingLine() const { return RacingLine; }
    const SStrip& GetSlipStream() const { return SlipStream; }
    // The slipstream is laid anew every frame: the swap preparation empties it unless the game is paused.
    void ClearSlipStreamSegments() { SlipStream.Count = 0; }
    // Gives the size of the buffer, which in full screen can differ from GetDisplayWidth and
    // GetDisplayHeight.
    void GetBackBufferSize(float& width, float& height, float& aspect) override;
    // Width and height go in as the picture's size and come out extended to the back buffer's
    // proportions. One side at most is extended, and the margin of the other stays 0. With any
    // size at zero or below, they come back unchanged with both margins 0.
    void ComputeLetterbox(float& width, float& height, float& marginX, float& marginY) override;
    // The size of the picture, not of the back buffer. The offset is optional and is the distance
    // that centres the picture on the screen; it is 0 in a window.
    uint32_t GetDisplayWidth(float* offsetX = nullptr) override;
    uint32_t GetDisplayHeight(float* offsetY = nullptr) override;
    // Points into this object, so it is valid as long as the renderer lives. It is an empty string
    // until Init is given a folder.
    const char* GetShaderPath() override { return ShaderFolder; }
    // Null until CreateDisplay has succeeded. A reset keeps the same device object, so the pointer
    // survives a lost device.
    plat::gfx::Device* GetDevice() override { return Cache.Device; }
    // The debug drawing's hooks; nothing plugged in draws nothing.
    void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount) override;
    void DrawGraphs() override;
    void DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                    bool wireframe, const SMatrix44* matrix, const float* offset) override;
    // This renderer does nothing in these two slots.
    void PreSceneHook() override {}
    void ReservedHook() override {}
    // The owners are kept as bare pointers in the state cache: these setters and getters neither
    // read through them nor take ownership.
    const void* GetShadowMatrixOwner() override { return Cache.ShadowMatrixOwner; }
    const void* GetShadowMatrixOwner2() override { return Cache.ShadowMatrixOwner2; }
    void SetShadowMatrixOwner(const void* owner) override { Cache.ShadowMatrixOwner = owner; }
    void SetShadowMatrixOwner2(const void* owner) override { Cache.ShadowMatrixOwner2 = owner; }
    uint32_t GetShadowFlag0() override { return Cache.ShadowFlag0; }
    uint32_t GetShadowFlag1() override { return Cache.ShadowFlag1; }
    void SetShadowFlag0(uint32_t flag) override { Cache.ShadowFlag0 = flag; }
    void SetShadowFlag1(uint32_t flag) override { Cache.ShadowFlag1 = flag; }
    // Gives out the one scratch array for writing, so its contents last only until the next user
    // fills it. The quad indices below are read-only.
    SDebugVertex* GetDebugDataA() override { return DebugShapes.Scratch; }
    const uint16_t* GetDebugDataB() override { return DebugShapes.QuadIndices; }
    void SetBlendMode(uint32_t blendWord, uint32_t ignored) override;
    void ForceBlendMode(uint32_t blendWord, uint32_t ignored) override;
    void SetAlphaFunc(uint32_t blendWord) override;
    void SetAlphaTest(uint32_t blendWord) override;
    // Both names lead to the same alpha test code, so a change in SetAlphaTest changes this slot
    // too.
    void SetAlphaTestState(uint32_t blendWord) override { SetAlphaTest(blendWord); }
    void ForceAlphaTest(uint32_t blendWord) override;
    void SetDepthBias(int32_t bias) override;
    void SetFogConstants(const float* vector, const float* color) override;
    void SetCullMode(uint32_t depthWord) override;
    void SetColorWriteMask(uint32_t depthWord) override;
    void SetBlendOp(uint32_t code) override;
    void SetSamplerFilter(uint32_t samplerWord, uint32_t sampler, bool force) override;
    void SetSamplerAddress(uint32_t samplerWord, uint32_t sampler) override;
    void SetVertexConstants(uint32_t first, const float* data, uint32_t count) override;
    void SetPixelConstants(uint32_t first, const float* data, uint32_t count) override;
    void SetViewVector(uint32_t ignored, const float* vector) override;
    void SetLightDirection(uint32_t light, const float* vector) override;
    void SetLightColor(uint32_t light, const float* vector) override;
    void SetLightAmbient(uint32_t light, const float* vector) override;
    void SetLightExtra(uint32_t ignored, const float* vector) override;
    void SetWireframe(bool wireframe) override;
    void SetDepthState(uint8_t depthByte) override;
    void SetStencilState(uint32_t depthWord) override;
    void SetColorConstant(uint32_t argb) override;

    // Resources: textures (Textures.cpp), device buffers, selections, draws and
    // constants (DrawCalls.cpp), shader tables (Shaders.cpp).
    bool LoadTextureSlot(const char* path, uint32_t slot) override;
    bool LoadSpecialTexture(const char* path) override;
    bool LoadTexture(const char* folder, STextureRecord* record, void* image, uint32_t imageSize,
                     const void* descriptor, bool keepLocked, int32_t level) override;
    uint32_t LockTextureLevels(STextureRecord* record, void** out, int32_t start) override;
    void UnlockTextureLevels(STextureRecord* record) override;
    bool CreateRenderTexture(STextureRecord* record) override;
    void ReleaseTexture(STextureRecord* record) override;
    void* LockVertexBuffer(plat::gfx::VertexBuffer* buffer, bool discard) override;
    void* LockVertexBufferSlot(uint32_t index) override;
    void UnlockVertexBuffer(plat::gfx::VertexBuffer* buffer) override;
    void UnlockVertexBufferSlot(uint32_t index) override;
    void ResetDrawState(uint32_t ignored) override;
    bool UpdateDrawKey(uint32_t word0, uint32_t word1, uint32_t word2, int32_t pixelShader) override;
    plat::gfx::VertexBuffer* CreateVertexBuffer(uint32_t length, bool dynamic) override;
    void ReleaseVertexBuffer(plat::gfx::VertexBuffer* buffer) override;
    plat::gfx::IndexBuffer* CreateIndexBuffer(uint32_t length) override;
    void ReleaseIndexBuffer(plat::gfx::IndexBuffer* buffer) override;
    void* LockIndexBuffer(plat::gfx::IndexBuffer* buffer) override;
    void UnlockIndexBuffer(plat::gfx::IndexBuffer* buffer) override;
    void SetViewport(const float* viewRect, float scale) override;
    const char* FindPixelShaderEntry(int32_t slot) override;
    void CopyTextureToTarget(plat::gfx::Texture* texture, plat::gfx::Surface* target, int32_t pixelShader,
                             bool clear, uint32_t ignored, int32_t width, int32_t height,
                             uint32_t ignored2) override;
    void SetViewProjection(const float* matrix) override;
    void SetWorldMatrix(const float* matrix) override;
    void SetSecondaryMatrix(const float* matrix) override;
    void SetAuxMatrix(const float* matrix) override;
    // These four transform slots ignore their matrix, so calling them changes nothing on the
    // device.
    void SetWorldTransform(const float*) override {}
    void SetViewTransform(const float*) override {}
    void ReservedTransform(const float*) override {}
    void SetProjectionTransform(const float*) override {}
    void SetShadowMatrix(bool second, const float* matrix) override;
    void SetNoiseConstants(const float* vector) override;
    void SetTexture(plat::gfx::Texture* texture, uint32_t sampler, uint32_t ignored,
                    uint32_t ignored2) override;
    plat::gfx::Result DrawIndexedTriangles(uint32_t vertexCount, uint32_t triangleCount, uint32_t startIndex,
                                           uint32_t ignored) override;
    void DrawUserPrimitives(uint32_t type, uint32_t count, uint32_t triangleCount, uint32_t ignored,
                            const uint16_t* indices, const void* vertices, uint32_t stride) override;
    void SetVertexSource(uint32_t streamCount, const SVertexStream* stream, bool unbindShader,
                         uint32_t ignored) override;
    void SetIndexBuffer(plat::gfx::IndexBuffer* buffer, uint32_t ignored) override;
    bool SetPixelShader(int32_t slot) override;
    void SetVertexShader(int32_t slot, int32_t format, uint32_t streamCount) override;
    void SetScreenViewport(float a, float b, float c, float d) override;
    void SetTileScale(uint32_t packed) override;
    void SetUvTransform(bool flipU, bool flipV, float x, float y, float z, float w) override;
    const uint8_t* GetShaderSelectionSource() override;
    // False without a targets hook. ClearBackBuffer asks the hook the same question to choose
    // between the scene target and the back buffer.
    bool IsPostProcessEnabled() override;
    void UpdateVideos() override;
    // Null when no video hook is plugged in, so callers must check the result before using it.
    SVideo* OpenVideo(const char* path, int32_t key, float volume) override;
    void CloseVideo(SVideo* video) override;
    void DrawVideos(uint32_t key, bool doubleStep) override;
    void DrawOverlays(uint32_t kind, uint32_t flag, float a, float b) override;
    void SetAuxFloat(float value) override;
    bool GetHighQualityEffects() override;
    // This getter and the five after it give null without a passes hook, so a caller must be ready
    // for a missing texture.
    plat::gfx::Texture* GetSceneTexture() override;
    plat::gfx::Texture* GetBackBufferCopyTexture() override;
    plat::gfx::Texture* GetGlowTexture() override;
    plat::gfx::Texture* GetGlowBlurTexture() override;
    plat::gfx::Texture* GetShadowBufferTexture() override;
    plat::gfx::Texture* GetBlurredShadowTexture() override;
    // Null for a slot beyond the table, for an empty slot and for a record without a texture.
    plat::gfx::Texture* GetSlotTexture(uint32_t slot) override;
    // The vector takes three values and floats takes two.
    void GetEnvironmentParams(float* vector, float* floats) override;
    void GetTintParams(float& t0, float& t1, float& m1, float& m2) override;
    // The starting values are written with opacity left out when it is null.
    void GetShadowQuadParams(float& q1, float& q2, float* opacity) override;
    void BeginOcclusionQuery(SModel* key, SMeshPart* value) override;
    // The renderer itself calls this with only collect set at each swap, and with collect and wait
    // set before the queries are released.
    void EndOcclusionQuery(bool end, bool collect, bool wait) override;
    void BindReflectionTextures(uint32_t samplerA, uint32_t samplerB) override;
    void BindShadowMaps(const SMatrix44& world, int32_t mapIndex) override;
    // Null without a shadow hook.
    const SMatrix44* GetShadowMapMatrix() override;
    // The query stage's own slots (OcclusionQueries.cpp, ReflectionMaps.cpp).
    void SetOcclusionCallback(OcclusionCallback callback) override
    {
        QueryStage.SetOcclusionCallback(callback);
    }
    // These calls go directly to the built-in query stage, while BeginOcclusionQuery and
    // EndOcclusionQuery go through Hooks.Queries. With another object plugged in there, the two
    // groups work on different stages.
    void CollectOcclusionResults() override { QueryStage.CollectOcclusionResults(); }
    void RemoveOcclusionKey(SModel* key) override { QueryStage.RemoveOcclusionKey(key); }
    void CreateVisibilityQuery() override { QueryStage.CreateVisibilityQuery(); }
    void RestartVisibilityQuery() override { QueryStage.RestartVisibilityQuery(); }
    const SVisibilityResult* EndVisibilityQuery() override { return QueryStage.EndVisibilityQuery(); }
    const SVisibilityResult* GetVisibilityResult() override { return QueryStage.GetVisibilityResult(); }
    uint32_t GetReflectionTargetSize() override { return QueryStage.GetReflectionTargetSize(); }
    void SetReflectionTarget(bool large) override { QueryStage.SetReflectionTarget(large); }
    // Releases the built-in stage's targets only; ReleaseDeviceTargets does the same through the
    // hook before a reset.
    void ReleaseReflectionTargets() override { QueryStage.ReleaseReflectionTargets(); }
    void CreateReflectionTargets() override { QueryStage.CreateReflectionTargets(); }
    void RenderReflectionMaps() override { QueryStage.RenderReflectionMaps(); }
    // Gives the built-in stage itself, whatever is plugged in as the queries hook.
    CQueryStage& GetQueryStage() { return QueryStage; }
    void BlurTexture(plat::gfx::Texture* source, plat::gfx::Texture* target, uint32_t passes) override;
    void DrawTextureToTarget(plat::gfx::Texture* target, plat::gfx::Texture* source, const float* uv,
                             float alpha) override;
    void SetSceneTarget(uint32_t a, uint32_t b) override;
    void SetGlowTarget(bool under) override;
    void SetShadowBufferTarget(bool bind) override;

    // Post-processing and render targets (PostProcess.cpp).
    bool PrepareForSwap() override;
    void SetBloomParams(float deviation, float bloomWeight, float spread, float p4, float p5) override;
    void SetGrainParams(float g1, float g2, float g3, float g4) override;
    void SetTintParams(float t0, float t1, float t2, float m1, float m2) override;
    void SetGradeParams(float a, float b, float c, float d) override;
    void SetGradeGain(float r, float g, float b) override;
    void SetAmbientColor(float r, float g, float b, float intensity) override;
    void SetEnvironmentParams(const float* vector, float f0, float f1) override;
    void SetDepthRangeA(float a0, float a1, const float* values) override;
    void SetDepthRangeB(float b0, float b1) override;
    void SetPostColor(float r, float g, float b, float a) override;
    void SetShadowQuadParams(float q1, float q2, float opacity) override;
    void SetHighQualityEffects(uint16_t value) override;
    void RequestScreenShot(uint32_t index) override;
    plat::gfx::Texture* GetScreenShotTexture(uint32_t index) override;
    plat::gfx::Texture* GetTargetTexture(uint32_t index) override;
    void SaveRenderTarget() override;
    void RestoreRenderTarget() override;
    void SetAuxTarget(uint32_t ignored) override;
    void SetPostProcessEnabled(bool on) override;
    void SwapPingPongTarget(bool clear) override;
    void BlendPingPong(float du, float dv, float alpha) override;
    void CreateAuxTarget() override;
    uint32_t GetAuxTargetSize() override;
    CPostProcess& GetPostProcess() { return Post; }

    // Debug drawing (DebugDraw.cpp).
    void DrawSolidMesh(uint32_t vertexCount, uint32_t triangleCount, const SDebugVertex* vertices,
                       const uint32_t* indices, uint32_t colour) override;
    void DrawQuads(CRenderView* view, const SDebugVertex* vertices, const uint16_t* indices,
                   uint32_t quadCount) override;
    int32_t AddGraphSample(float firstX, float value, float step, float base, float scale, uint32_t key,
                           uint32_t capacity) override;
    void DrawLine2D(float x0, float y0, float x1, float y1, uint32_t colour) override;
    void DrawBox(CRenderView* view, const float* position, const float* size, uint32_t colour, bool deferred,
                 const SMatrix44* matrix, const float* offset) override;
    void DrawBoundingBox(CRenderView* view, const float* box, uint32_t colour, bool deferred) override;
    void DrawCircle(CRenderView* view, const float* centre, float radius, uint32_t colour, bool filled,
                    float thickness, bool faceCamera) override;
    void DrawCylinder(CRenderView* view, const float* position, float radius2, float radius1,
                      float heightScale, uint32_t colour, bool wireframe, const SMatrix44* matrix,
                      const float* offset) override;
    void DrawDebugTriangles(CRenderView* view, const void* triangles, uint32_t count,
                            const SMatrix44* matrix) override;
    void DrawDebugMesh(CRenderView* view, const float* points, uint32_t vertexCount, const uint16_t* indices,
                       uint32_t triangleCount, const SMatrix44* matrix) override;
    CDebugDraw& GetDebugDraw() { return Debug; }

    // The depth surface draws test against (null unbinds), as the device and the cache know it.
    void BindDepthSurface(plat::gfx::Surface* surface);
    // A borrowed pointer: the caller does not get a reference of its own, and a reset or display
    // change makes it null or replaces it.
    plat::gfx::Surface* GetCurrentDepthSurface() const { return CurrentDepthSurface; }
    // The vertex shader and declaration as unknown: the next selection sets both on the device.
    void ForgetVertexSelection()
    {
        Cache.VertexShaderSlot = -1;
        Cache.DeclarationFormat = -1;
    }

    // The state cache's vertex-shader and declaration selection.
    void SelectVertexShader(int32_t slot, int32_t format, uint32_t streamCount);
    // Open for writing, because the texture slots and buffers in it are filled by code outside
    // this class as well as inside it.
    SRenderResources& GetResources() { return Resources; }
    const SRenderResources& GetResources() const { return Resources; }
    uint32_t GetVertexShaderVersion() const { return VertexShaderVersion; }
    // Tests: the version word LoadShaders chooses the folder by.
    void SetVertexShaderVersion(uint32_t version) { VertexShaderVersion = version; }

    // Puts the cache and the device's states into the renderer's starting set.
    void ResetStates();
    // Releases what a reset invalidates.
    void ReleaseDeviceTargets();
    // A part of ReleaseDeviceTargets that the destructor also uses. It pauses the videos, unbinds
    // the depth surface and leaves both depth pointers null.
    void ReleaseRenderTargets();
    // Done before the shaders are loaded for a new device, and again in the destructor while the
    // device still exists. A reset does not call it.
    void ReleaseShaders();

    // Where the later stages plug in.
    void SetHooks(const SRenderHooks& hooks) { Hooks = hooks; }
    // Shows which hooks are in force now. SetHooks replaces the whole set, so changing one hook
    // means copying this set, altering it and setting it again.
    const SRenderHooks& GetHooks() const { return Hooks; }
    // The clear the scene target takes: CLEAR_* flags and an ARGB colour.
    uint32_t GetPendingClearFlags() const { return PendingClearFlags; }
    // Valid together with the flags from the latest ClearBackBuffer; both are overwritten by the
    // next one.
    uint32_t GetPendingClearColor() const { return PendingClearColor; }
    // Null before the first display, after its release, and when the surface could not be created.
    plat::gfx::Surface* GetMainDepthSurface() const { return MainDepthSurface; }
    plat::gfx::System* GetGfxSystem() const { return GfxSystem; }
    const SRenderStateCache& GetStateCache() const { return Cache; }
    // These describe the display asked for: in the fallback window, Windowed still reads false.
    const plat::gfx::PresentParameters& GetPresentParameters() const { return PresentParameters; }
    const SDebugShapeTables& GetDebugShapes() const { return DebugShapes; }
    bool IsRacingLineShown() const { return RacingLineShown != 0; }
    // The ambient colour and its intensity, as SetAmbientColor stored them.
    void GetAmbientColor(float out[4]) const
    {
        // The colour is given without the intensity multiplied in, unlike the constant
        // ApplyAmbientColor sends. Before it is first set, the result is 1, 1, 1 and 0.
        for (int i = 0; i < 3; ++i)
            out[i] = AmbientColor[i];
        out[3] = AmbientIntensity;
    }
    bool IsSlipStreamShown() const { return SlipStreamShown != 0; }
    // The frame timer's clock (tests give their own).
    using CounterSource = int64_t (*)();
    // The frequency is in ticks per second. A null function brings back the steady clock and
    // ignores the frequency, and in both cases a new interval starts.
    void SetCounterSource(CounterSource read, int64_t frequency);

private:
    // Called only while there is no device. On success it has already gone through FinishDisplay,
    // so CreateDisplay returns its result directly.
    bool CreateDevice(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                      bool fullScreen, bool flag6);
    // Needs an existing device, which it uses without a check. After true, FinishDisplay must
    // still follow to make the depth surface again.
    bool ResetDevice();
    // The presentation parameters, centring offsets and display size a
    // display of these parameters takes, stored in the base with its views fitted.
    void FitDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits, bool fullScreen,
                    bool flag6);
    // The common end of creation and reset. With firstCreation it also loads the shaders and makes
    // the occlusion queries, which otherwise are already there.
    bool FinishDisplay(uint32_t depthBits, bool firstCreation);
    // For use only after a successful Reset, since it makes device objects and sends states again.
    void RestoreAfterReset();
    void SendBlendFields(uint32_t blendWord, bool force);
    void SendAlphaTestFields(uint32_t blendWord, bool force);

    // Holds the owning pointer to the device. It has to be told of changes made to the device
    // behind its back, or it goes on describing states that are no longer set.
    SRenderStateCache Cache;          // with the device, the scene-open and allow-reset bytes
    uint32_t VertexShaderVersion = 0; // low words of the capabilities: 0x200 is 2.0
    uint32_t PixelShaderVersion = 0;
    // Holds at most 511 characters and the terminating zero; Init checks the length.
    char ShaderFolder[512] = {};
    plat::gfx::Backend GfxBackend;
    // Owned, and deleted after the device it created.
    plat::gfx::System* GfxSystem = nullptr;
    // Owned. Released before each reset and before a new one is made, and created by FinishDisplay
    // at the display's size.
    plat::gfx::Surface* MainDepthSurface = nullptr;
    // Not owned and never released through this pointer. It must be null whenever the device has
    // no depth surface bound, or the next clear would skip binding one.
    plat::gfx::Surface* CurrentDepthSurface = nullptr; // the one last bound, or none
    uint32_t DisplayWidth = 0;                         // asked for by the last CreateDisplay
    uint32_t DisplayHeight = 0;
    // Half the difference between the screen and the display on each axis, and 0 in a window.
    int32_t OffsetX = 0; // full-screen centring; negative on a screen smaller than the display
    int32_t OffsetY = 0;
    SDL_Window* Window = nullptr; // none until Init
    // Never null: the constructor sets the steady clock, and SetCounterSource puts it in place of
    // a null function.
    CounterSource ReadCounter;
    // Ticks per second, kept at 1 or more because GetElapsedTime divides by it.
    int64_t CounterFrequency = 1;
    // The clock reading at the start of the interval. It is 0 at first, so a measurement before
    // the first start counts from the clock's own zero.
    int64_t TimerMark = 0;
    float PeakTime = 0.0f;
    // Counts calls of ClearBackBuffer that found a working device, not presented frames.
    uint32_t FramesSincePeak = 0;
    // Seconds added up by the accumulating calls of GetElapsedTime; only its reset switch puts
    // this back to 0.
    float TotalTime = 0.0f;
    // Kept between calls, because restoring a lost device resets it with these same values.
    plat::gfx::PresentParameters PresentParameters;
    SDebugShapeTables DebugShapes;
    // Written by each ClearBackBuffer, and 0 when that call asked for nothing to be cleared.
    uint32_t PendingClearFlags = 0;
    uint32_t PendingClearColor = 0;
    float AmbientColor[3] = {1.0f, 1.0f, 1.0f}; // with its intensity, set with the post-processing parameters
    float AmbientIntensity = 0.0f;
    uint8_t RacingLineShown = 1;
    uint8_t SlipStreamShown = 1;
    // Both strips start empty, and the destructor frees what they hold.
    SStrip RacingLine{nullptr, 0, 0, 3};
    SStrip SlipStream{nullptr, 0, 0, 6};
    // Must stay above the stages. Members are constructed in the order of declaration, so with
    // Hooks further down, its own construction would wipe out what the stages had plugged in.
    SRenderHooks Hooks;
    SRenderResources Resources{*this}; // after Hooks: it plugs itself in
    // Holds a reference to a renderer that is still being constructed, so the stage's constructor
    // must not rely on members declared after it.
    CQueryStage QueryStage{*this};     // likewise
    CPostProcess Post{*this};          // likewise
    CDebugDraw Debug{*this};           // likewise
};

} // namespace VELMOR
