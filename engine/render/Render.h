#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/render/DebugShapeTables.h"
#include "platform/gfx/GfxTypes.h"

namespace plat::gfx
{
class Device;
class IndexBuffer;
class Surface;
class Texture;
class VertexBuffer;
} // namespace plat::gfx

namespace VELMOR
{

class CBufferManager;
class CRender;
class CRenderView;
class CWorld;
struct SMeshPart;
struct SModel;
struct STextureRecord;
struct SVideo;
struct SViewCamera;

// What to bind for a draw.
struct SVertexStream
{
    int32_t Format;                   // vertex format: the declaration and stride tables' index
    uint32_t Offset0;                 // byte offset of stream 0
    plat::gfx::VertexBuffer* Buffer0; // stream 0
    int32_t VertexShader;             // vertex-shader slot
    uint32_t Unused;                  // not read by the renderer
    uint32_t Offset1;                 // byte offset of stream 1
    plat::gfx::VertexBuffer* Buffer1; // stream 1 (the morph stream)
};

// A 3-byte entry of the shader-selection table.
struct SShaderSelectionEntry
{
    uint8_t Format;
    uint8_t VertexShader; // slot, 255 for none
    uint8_t PixelShader;  // slot, 255 for none
};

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
    // Set once the views were rendered this frame; the swap preparation draws the post list then.
    virtual bool IsFrameRendered() { return false; }
    // While a loading picture is shown, no video is drawn.
    virtual bool IsLoadingPictureShown() { return false; }
    // The world new views show (null until it exists).
    virtual CWorld* GetRootWorld() { return nullptr; }
    // The engine's frame counter, which ages the debug graphs.
    virtual uint32_t GetFrameCounter() { return 0; }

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
    float Extra[3];         // read by nothing in the renderer
    float FlatDirection[4]; // (x, y, 0) normalised, by the view passes' light set-up
};

// Takes a measured model's library index, its handle slot and the pixels that passed.
using OcclusionCallback = void (*)(uint8_t library, uint16_t slot, uint32_t pixels);

// The visibility query's record: nine words nothing fills.
struct SVisibilityResult
{
    uint32_t Words[9];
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
    // Over the scene: the ground shadows (1), the shadow over the bridge
    // layer (2), the late overlays (3) and the pre-pass ones (5).
    virtual void DrawOverlays(uint32_t kind, uint32_t flag, float a, float b) = 0;
    // The camera's forward direction dotted with the light, for the shaders.
    virtual void SetAuxFloat(float value) = 0;
    virtual void ApplyAmbientColor() = 0;
    // The racing line (arrow heads) and the slipstream (rectangles): n
    // segments, optionally filled from 16-byte point records; segment index
    // -1 appends. Colour indices outside the array get 0 and set nothing.
    virtual void CreateRacingLine(uint32_t n, const float* points, uint32_t colour) = 0;
    virtual void FreeRacingLine() = 0;
    virtual void SetRacingLineSegment(const float* position, const float* direction, float width,
                                      uint32_t colour, uint32_t ignored, int32_t index) = 0;
    virtual void SetRacingLineColor(int32_t index, uint32_t colour) = 0;
    virtual uint32_t GetRacingLineColor(int32_t index) = 0;
    virtual void CreateSlipStream(uint32_t n, const float* points, uint32_t colour) = 0;
    virtual void SetSlipStreamSegment(const float* position, const float* direction, float width,
                                      uint32_t colour, int32_t index) = 0;
    virtual void SetSlipStreamColor(int32_t index, uint32_t colour) = 0;
    virtual uint32_t GetSlipStreamColor(int32_t index) = 0;
    virtual bool IsDeviceLost() = 0;
    virtual void AllowDeviceReset(bool allow) = 0;
    virtual float GetElapsedTime(bool measure, bool accumulate, bool reset) = 0;
    virtual float GetPeakFrameTime() = 0;
    // Stores the parameters and fits every view whose camera computes its aspect to the display.
    virtual bool CreateDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                               bool fullScreen, bool flag6);
    // A new view at the head of the list, from a copy of the camera block or
    // the defaults; with clamp, a viewport larger than the client area is cut to it.
    virtual CRenderView* CreateView(const SViewCamera* camera, uint8_t clamp);
    // The first view's post list and debug lines; false without a view.
    virtual bool PrepareForSwap();
    virtual bool SwapBuffer() = 0;
    virtual void ClearBackBuffer(uint32_t argb, bool clearTarget, bool clearDepth) = 0;
    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;
    // Texture slots 0-7; the path is the whole file path.
    virtual bool LoadTextureSlot(const char* path, uint32_t slot) = 0;
    virtual bool LoadSpecialTexture(const char* path) = 0; // slot 8
    // folder: the folder of a named record, else the whole path. image: a DDS
    // image of imageSize bytes owned by the caller, or null to read the file;
    // with keepLocked, the array that receives each used level's bits.
    // descriptor: a grid layer's index header for an empty square texture.
    // level: -1 for the whole chain, else that one level.
    virtual bool LoadTexture(const char* folder, STextureRecord* record, void* image, uint32_t imageSize,
                             const void* descriptor, bool keepLocked, int32_t level) = 0;
    // Locks every level of the record's texture; pointers go to out[start + level]. Returns the level count.
    virtual uint32_t LockTextureLevels(STextureRecord* record, void** out, int32_t start) = 0;
    virtual void UnlockTextureLevels(STextureRecord* record) = 0;
    virtual bool CreateRenderTexture(STextureRecord* record) = 0;
    virtual void ReleaseTexture(STextureRecord* record) = 0;
    // deviation (below 0.01 becomes 0.01), bloom weight, down-sample spread and the two glow weights.
    virtual void SetBloomParams(float deviation, float bloomWeight, float spread, float p4, float p5) = 0;
    virtual void SetGrainParams(float g1, float g2, float g3, float g4) = 0;
    virtual void SetTintParams(float t0, float t1, float t2, float m1, float m2) = 0;
    virtual void SetGradeParams(float a, float b, float c, float d) = 0;
    virtual void SetGradeGain(float r, float g, float b) = 0;
    virtual void SetAmbientColor(float r, float g, float b, float intensity) = 0;
    // The post-processing parameters; without that stage, their starting
    // values (RenderHooks.h). vector: 3 floats, floats: 2.
    virtual void GetEnvironmentParams(float* vector, float* floats) = 0;
    // vector: 3 floats.
    virtual void SetEnvironmentParams(const float* vector, float f0, float f1) = 0;
    // values: 4 floats.
    virtual void SetDepthRangeA(float a0, float a1, const float* values) = 0;
    virtual void SetDepthRangeB(float b0, float b1) = 0;
    virtual void SetPostColor(float r, float g, float b, float a) = 0;
    // An opacity of 0 becomes 0.6.
    virtual void SetShadowQuadParams(float q1, float q2, float opacity) = 0;
    virtual void GetTintParams(float& t0, float& t1, float& m1, float& m2) = 0;
    // opacity may be null.
    virtual void GetShadowQuadParams(float& q1, float& q2, float* opacity) = 0;
    // Off while no post-processing stage is plugged in.
    virtual bool IsPostProcessEnabled() = 0;
    virtual bool GetHighQualityEffects() = 0;
    // Null while no post-processing stage is plugged in.
    virtual plat::gfx::Texture* GetSceneTexture() = 0;
    virtual plat::gfx::Texture* GetBackBufferCopyTexture() = 0;
    // Texture slot i's device texture (slots 0-8); null for an empty slot or one past them.
    virtual plat::gfx::Texture* GetSlotTexture(uint32_t slot) = 0;
    virtual plat::gfx::Texture* GetGlowTexture() = 0;
    virtual plat::gfx::Texture* GetGlowBlurTexture() = 0;
    virtual plat::gfx::Texture* GetShadowBufferTexture() = 0;
    virtual plat::gfx::Texture* GetBlurredShadowTexture() = 0;
    virtual void SetHighQualityEffects(uint16_t value) = 0;
    // index 0-2; other values are ignored.
    virtual void RequestScreenShot(uint32_t index) = 0;
    // index 0-2; null otherwise.
    virtual plat::gfx::Texture* GetScreenShotTexture(uint32_t index) = 0;
    // The render-target table, entries 0-15; null past it.
    virtual plat::gfx::Texture* GetTargetTexture(uint32_t index) = 0;
    virtual void* LockVertexBuffer(plat::gfx::VertexBuffer* buffer, bool discard) = 0;
    virtual void* LockVertexBufferSlot(uint32_t index) = 0;
    virtual void UnlockVertexBuffer(plat::gfx::VertexBuffer* buffer) = 0;
    virtual void UnlockVertexBufferSlot(uint32_t index) = 0;
    // Through the first view's matrices, colour as pixel constant 0.
    virtual void DrawSolidMesh(uint32_t vertexCount, uint32_t triangleCount, const SDebugVertex* vertices,
                               const uint32_t* indices, uint32_t colour) = 0;
    virtual void ShowRacingLine(bool show) = 0;
    virtual void ShowSlipStream(bool show) = 0;
    // Stores the call-back (null: the model's occlusion value takes the
    // result) and forgets what both query sets had begun.
    virtual void SetOcclusionCallback(OcclusionCallback callback) = 0;
    // Brackets a part's draw to measure its pixels for the model's occlusion value.
    virtual void BeginOcclusionQuery(SModel* key, SMeshPart* value) = 0;
    virtual void EndOcclusionQuery(bool end, bool collect, bool wait) = 0;
    // Under root mode 256: the single query's pixels to the call-back.
    virtual void CollectOcclusionResults() = 0;
    virtual void BlurTexture(plat::gfx::Texture* source, plat::gfx::Texture* target, uint32_t passes) = 0;
    // uv: left, top, right, bottom.
    virtual void DrawTextureToTarget(plat::gfx::Texture* target, plat::gfx::Texture* source, const float* uv,
                                     float alpha) = 0;
    virtual void GetBackBufferSize(float& width, float& height, float& aspect) = 0;
    virtual void ComputeLetterbox(float& width, float& height, float& marginX, float& marginY) = 0;
    virtual uint32_t GetDisplayWidth(float* offsetX = nullptr) = 0;
    virtual uint32_t GetDisplayHeight(float* offsetY = nullptr) = 0;
    virtual const char* GetShaderPath() = 0;
    virtual void ResetDrawState(uint32_t ignored) = 0;
    // True when a word (or the pixel shader) differs from the key held; only the first differing word is
    // stored.
    virtual bool UpdateDrawKey(uint32_t word0, uint32_t word1, uint32_t word2, int32_t pixelShader) = 0;
    // A model that goes: its pending results are ignored.
    virtual void RemoveOcclusionKey(SModel* key) = 0;
    virtual plat::gfx::VertexBuffer* CreateVertexBuffer(uint32_t length, bool dynamic) = 0;
    virtual void ReleaseVertexBuffer(plat::gfx::VertexBuffer* buffer) = 0;
    virtual plat::gfx::IndexBuffer* CreateIndexBuffer(uint32_t length) = 0;
    virtual void ReleaseIndexBuffer(plat::gfx::IndexBuffer* buffer) = 0;
    virtual void* LockIndexBuffer(plat::gfx::IndexBuffer* buffer) = 0;
    virtual void UnlockIndexBuffer(plat::gfx::IndexBuffer* buffer) = 0;
    // A view's viewport rectangle (x, y, width, height) times scale, truncated.
    virtual void SetViewport(const float* viewRect, float scale) = 0;
    // A line list in the view's space, two vertices a line.
    virtual void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount) = 0;
    // quadCount quads of four vertices each, two triangles a quad by the indices.
    virtual void DrawQuads(CRenderView* view, const SDebugVertex* vertices, const uint16_t* indices,
                           uint32_t quadCount) = 0;
    virtual plat::gfx::Device* GetDevice() = 0;
    virtual void DrawGraphs() = 0;
    // One sample of the graph of that key; the graph index, or -1 when none is free (or capacity is 0).
    virtual int32_t AddGraphSample(float firstX, float value, float step, float base, float scale,
                                   uint32_t key, uint32_t capacity) = 0;
    // In pixels.
    virtual void DrawLine2D(float x0, float y0, float x1, float y1, uint32_t colour) = 0;
    // position, size: 3 floats; offset: 3 floats or null. deferred: the edges into the debug-line queue.
    virtual void DrawBox(CRenderView* view, const float* position, const float* size, uint32_t colour,
                         bool deferred, const SMatrix44* matrix, const float* offset) = 0;
    // box: minimum corner, then maximum corner.
    virtual void DrawBoundingBox(CRenderView* view, const float* box, uint32_t colour, bool deferred) = 0;
    virtual void DrawCircle(CRenderView* view, const float* centre, float radius, uint32_t colour,
                            bool filled, float thickness, bool faceCamera) = 0;
    virtual void DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                            bool wireframe, const SMatrix44* matrix, const float* offset) = 0;
    virtual void DrawCylinder(CRenderView* view, const float* position, float radius2, float radius1,
                              float heightScale, uint32_t colour, bool wireframe, const SMatrix44* matrix,
                              const float* offset) = 0;
    // triangles: records of 40 bytes, three points of three floats and one more word.
    virtual void DrawDebugTriangles(CRenderView* view, const void* triangles, uint32_t count,
                                    const SMatrix44* matrix) = 0;
    // points: three floats each.
    virtual void DrawDebugMesh(CRenderView* view, const float* points, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t triangleCount, const SMatrix44* matrix) = 0;
    virtual void PreSceneHook() = 0;
    virtual void CreateAuxTarget() = 0;
    // 128 once created, 0 before.
    virtual uint32_t GetAuxTargetSize() = 0;
    virtual void CreateVisibilityQuery() = 0;
    virtual void RestartVisibilityQuery() = 0;
    // Null without a query.
    virtual const SVisibilityResult* EndVisibilityQuery() = 0;
    virtual const SVisibilityResult* GetVisibilityResult() = 0;
    // The first pixel-shader table row with that slot (its name first), or null.
    virtual const char* FindPixelShaderEntry(int32_t slot) = 0;
    // The reflection maps: 256 x 256 and 128 x 128 with one depth surface;
    // the size word is 256 once they exist.
    virtual uint32_t GetReflectionTargetSize() = 0;
    virtual void SetReflectionTarget(bool large) = 0;
    virtual void ReleaseReflectionTargets() = 0;
    virtual void CreateReflectionTargets() = 0;
    // The large reflection map on sampler a and the small one on b.
    virtual void BindReflectionTextures(uint32_t samplerA, uint32_t samplerB) = 0;
    virtual void ReservedHook() = 0;
    // The scene around the first view's probe, looking up and looking down,
    // into the two maps; once a displayed frame when the root asks for it.
    virtual void RenderReflectionMaps() = 0;
    virtual const void* GetShadowMatrixOwner() = 0;
    virtual const void* GetShadowMatrixOwner2() = 0;
    virtual void SetShadowMatrixOwner(const void* owner) = 0;
    virtual void SetShadowMatrixOwner2(const void* owner) = 0;
    virtual uint32_t GetShadowFlag0() = 0;
    virtual uint32_t GetShadowFlag1() = 0;
    virtual void SetShadowFlag0(uint32_t flag) = 0;
    virtual void SetShadowFlag1(uint32_t flag) = 0;
    // width or height -1: the target's own size.
    virtual void CopyTextureToTarget(plat::gfx::Texture* texture, plat::gfx::Surface* target,
                                     int32_t pixelShader, bool clear, uint32_t ignored, int32_t width,
                                     int32_t height, uint32_t ignored2) = 0;
    virtual SDebugVertex* GetDebugDataA() = 0;
    virtual const uint16_t* GetDebugDataB() = 0;
    // Matrices as they are stored: 16 floats, or 12 for the 4 x 3 ones.
    virtual void SetViewProjection(const float* matrix) = 0;
    virtual void SetWorldMatrix(const float* matrix) = 0;
    virtual void SetSecondaryMatrix(const float* matrix) = 0;
    virtual void SetAuxMatrix(const float* matrix) = 0;
    virtual void SetWorldTransform(const float* matrix) = 0;
    virtual void SetViewTransform(const float* matrix) = 0;
    virtual void ReservedTransform(const float* matrix) = 0;
    virtual void SetProjectionTransform(const float* matrix) = 0;
    virtual void SetShadowMatrix(bool second, const float* matrix) = 0;
    virtual void SetNoiseConstants(const float* vector) = 0;
    virtual void SetTexture(plat::gfx::Texture* texture, uint32_t sampler, uint32_t ignored,
                            uint32_t ignored2) = 0;
    // The device's answer; 0 (Ok) when there is nothing to draw.
    virtual plat::gfx::Result DrawIndexedTriangles(uint32_t vertexCount, uint32_t triangleCount,
                                                   uint32_t startIndex, uint32_t ignored) = 0;
    // type 0 list, 1 strip, 2 nothing, others list. With indices, count is the vertex count.
    virtual void DrawUserPrimitives(uint32_t type, uint32_t count, uint32_t triangleCount, uint32_t ignored,
                                    const uint16_t* indices, const void* vertices, uint32_t stride) = 0;
    virtual void SetVertexSource(uint32_t streamCount, const SVertexStream* stream, bool unbindShader,
                                 uint32_t ignored) = 0;
    virtual void SetIndexBuffer(plat::gfx::IndexBuffer* buffer, uint32_t ignored) = 0;
    // -1 selects none; true when the selection changed.
    virtual bool SetPixelShader(int32_t slot) = 0;
    virtual void SetVertexShader(int32_t slot, int32_t format, uint32_t streamCount) = 0;
    virtual void SetScreenViewport(float a, float b, float c, float d) = 0;
    virtual void SetBlendMode(uint32_t blendWord, uint32_t ignored) = 0;
    virtual void ForceBlendMode(uint32_t blendWord, uint32_t ignored) = 0;
    virtual void SetAlphaFunc(uint32_t blendWord) = 0;
    virtual void SetAlphaTest(uint32_t blendWord) = 0;
    // slot: SetInterfaceOption
    virtual void SetAlphaTestState(uint32_t blendWord) = 0;
    virtual void ForceAlphaTest(uint32_t blendWord) = 0;
    virtual void SetDepthBias(int32_t bias) = 0;
    virtual void SetFogConstants(const float* vector, const float* color) = 0;
    // The camera's fog distances, amounts and colour as fog constants.
    virtual void SetFogFromMaterial(const SViewCamera& camera);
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
    virtual void SetTileScale(uint32_t packed) = 0;
    virtual void SetUvTransform(bool flipU, bool flipV, float x, float y, float z, float w) = 0;
    virtual void SetWireframe(bool wireframe) = 0;
    virtual void SetDepthState(uint8_t depthByte) = 0;
    virtual void SetStencilState(uint32_t depthWord) = 0;
    virtual void SetColorConstant(uint32_t argb) = 0;
    // The selection table's entry for (shader kind, pass code, vertex format).
    virtual SShaderSelectionEntry GetShaderSelection(uint32_t kind, uint32_t pass, uint32_t format);
    virtual void BuildShaderSelectionTable(const uint8_t* list);
    virtual const uint8_t* GetShaderSelectionSource() = 0;
    virtual void SaveRenderTarget() = 0;
    virtual void RestoreRenderTarget() = 0;
    virtual void SetAuxTarget(uint32_t ignored) = 0;
    virtual void SetPostProcessEnabled(bool on) = 0;
    // A movie into a free video slot, paused and hidden, drawn in pass key;
    // volume 0 to 1. Null when no slot is free or the movie does not open.
    virtual SVideo* OpenVideo(const char* path, int32_t key, float volume) = 0;
    // Gives an open video's slot back; anything else is left alone.
    virtual void CloseVideo(SVideo* video) = 0;
    // Advances the open videos, at the start of every build of a view's draw
    // lists; nothing while no video stage is plugged in.
    virtual void UpdateVideos() = 0;
    // Draws the videos of pass key (0 or 1); doubleStep: the frame ran two update steps.
    virtual void DrawVideos(uint32_t key, bool doubleStep) = 0;
    virtual void SetSceneTarget(uint32_t a, uint32_t b) = 0;
    // The glow buffer as the target: for the pass under (true) or over the blended parts.
    virtual void SetGlowTarget(bool under) = 0;
    virtual void SetShadowBufferTarget(bool bind) = 0;
    // The two ping-pong slots are never filled (no caller draws into them): both only flip the index.
    virtual void SwapPingPongTarget(bool clear) = 0;
    virtual void BlendPingPong(float du, float dv, float alpha) = 0;

    // Draws the debug-line queue in runs of one view, then the graphs; empties the queue.
    void FlushDebugLines();
    // The shadow maps' binding for a part about to be drawn at that world
    // matrix (map index -1 for none), and the light matrix of the map being
    // rendered. The shadow stage plugs in through the renderer's hooks;
    // without it nothing is bound and there is no map matrix.
    virtual void BindShadowMaps(const SMatrix44& world, int32_t mapIndex) = 0;
    virtual const SMatrix44* GetShadowMapMatrix() = 0;

    // Fields other code reads and writes directly.
    IRenderRoot* Root = nullptr;     // set by GetRender; cleared in the root by the destructor
    CRenderView* ViewList = nullptr; // newest first; views arrive with CreateView
    SDisplayParams Display;
    SDebugLineQueue DebugLineQueue;
    uint32_t PresentedFrames = 0;             // one per successful SwapBuffer
    SSceneLight SceneLight;                   // written by the kernel's start-up and the day-time update
    CBufferManager* BufferManagers[256] = {}; // owned by their holders (CreateBufferManager)
    // Grid-layer switches for debugging; nothing in the game sets them.
    uint8_t GridMeshRebuild = 0;       // a layer with a companion builds every cell's mesh again
    uint8_t GridOutlineDepthWrite = 0; // the cells' outline strips write depth
};

// A named stretch of the frame for profiling tools, from construction to
// destruction; diagnostics only.
class CRenderEvent
{
public:
    CRenderEvent(CRender* render, const char* name);
    ~CRenderEvent();
    CRenderEvent(const CRenderEvent&) = delete;
    CRenderEvent& operator=(const CRenderEvent&) = delete;

private:
    plat::gfx::Device* Device;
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
