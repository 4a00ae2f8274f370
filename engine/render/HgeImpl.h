#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/render/Hge.h"
#include "engine/render/HgeDevice.h"

// A texture made by Texture_Load and the size of the picture in it.
struct SHgeTextureEntry
{
    HTEXTURE Tex;
    int32_t Width;  // image width
    int32_t Height; // image height
};

struct SHgeTarget
{
    int32_t Width; // first level's real size
    int32_t Height;
    HTEXTURE Tex;
    uintptr_t Depth; // depth surface, 0 = none
    bool HasDepth;   // made with a depth surface (kept while the device is away)
};

struct SHgePack
{
    std::string Path; // upper-cased
    std::string Password;
};

// The 2D layer. One instance per process, made by CreateHgeInterface.
class HGE_Impl final : public HGE
{
public:
    void Release() override;
    bool System_Initiate(IHgeDevice* device) override;
    void System_Shutdown() override;
    bool System_Start() override;
    const char* System_GetErrorMessage() override;
    __attribute__((format(printf, 2, 3))) void System_Log(const char* format, ...) override;
    bool System_Launch(const char* url) override;
    void System_Snapshot(const char* fileName) override;

    void System_SetStateBool(int32_t state, bool value) override;
    void System_SetStateFunc(int32_t state, HgeCallback value) override;
    void System_SetStateHwnd(int32_t state, void* value) override;
    void System_SetStateInt(int32_t state, int32_t value) override;
    void System_SetStateString(int32_t state, const char* value) override;
    bool System_GetStateBool(int32_t state) override;
    HgeCallback System_GetStateFunc(int32_t state) override;
    void* System_GetStateHwnd(int32_t state) override;
    int32_t System_GetStateInt(int32_t state) override;
    const char* System_GetStateString(int32_t state) override;

    void* Resource_Load(const char* name, uint32_t* size = nullptr) override;
    void Resource_Free(void* block) override;
    bool Resource_AttachPack(const char* name, const char* password = nullptr) override;
    void Resource_RemovePack(const char* name) override;
    void Resource_RemoveAllPacks() override;
    const char* Resource_MakePath(const char* name = nullptr) override;
    const char* Resource_EnumFiles(const char* wildcard = nullptr) override;
    const char* Resource_EnumFolders(const char* wildcard = nullptr) override;

    void Ini_SetInt(const char* section, const char* name, int32_t value) override;
    int32_t Ini_GetInt(const char* section, const char* name, int32_t defaultValue) override;
    void Ini_SetFloat(const char* section, const char* name, float value) override;
    float Ini_GetFloat(const char* section, const char* name, float defaultValue) override;
    void Ini_SetString(const char* section, const char* name, const char* value) override;
    const char* Ini_GetString(const char* section, const char* name, const char* defaultValue) override;

    void Random_Seed(uint32_t seed = 0) override;
    int32_t Random_Int(int32_t min, int32_t max) override;
    float Random_Float(float min, float max) override;

    float Timer_GetTime() override { return Time; }
    float Timer_GetDelta() override { return DeltaTime; }
    int32_t Timer_GetFPS() override { return Fps; }

    bool Gfx_BeginScene(HTARGET target = 0, float fieldOfView = -1.0f) override;
    void Gfx_EndScene() override;
    void Gfx_Clear(uint32_t colour) override;
    void Gfx_RenderLine(float x1, float y1, float x2, float y2, uint32_t colour = 0xFFFFFFFF,
                        float z = 0.5f) override;
    void Gfx_RenderTriple(const SHgeTriple* triple) override;
    void Gfx_SetTextureFilter(bool linear) override;
    void Gfx_RenderQuad(const SHgeQuad* quad) override;
    SHgeVertex* Gfx_StartBatch(int32_t primType, HTEXTURE tex, int32_t blend, int32_t* maxPrim) override;
    void Gfx_FinishBatch(int32_t primCount) override;
    void Gfx_SetClipping(int32_t x = 0, int32_t y = 0, int32_t w = 0, int32_t h = 0,
                         SMatrix44* projectionOut = nullptr) override;
    void Gfx_SetTransform(float x = 0, float y = 0, float dx = 0, float dy = 0, float rot = 0,
                          float hscale = 0, float vscale = 0) override;
    void Gfx_SetTransformRotationY(float x, float y, float dx, float dy, float angle, float hscale,
                                   float vscale) override;
    void Gfx_SetTransformRotationX(float x, float y, float dx, float dy, float angle, float hscale,
                                   float vscale) override;
    float Gfx_ComputeLetterbox(float* width, float* height, float* offsetX, float* offsetY) override;
    void Gfx_FlushBatch() override;

    HTARGET Target_Create(int32_t width, int32_t height, bool depth) override;
    void Target_Free(HTARGET target) override;
    HTEXTURE Target_GetTexture(HTARGET target) override;

    HTEXTURE Texture_Create(int32_t width, int32_t height) override;
    HTEXTURE Texture_Load(const char* nameOrData, uint32_t size = 0, bool mipmaps = false) override;
    void Texture_Free(HTEXTURE tex) override;
    int32_t Texture_GetWidth(HTEXTURE tex, bool imageSize = false) override;
    int32_t Texture_GetHeight(HTEXTURE tex, bool imageSize = false) override;
    uint32_t* Texture_Lock(HTEXTURE tex, bool readOnly = true, int32_t left = 0, int32_t top = 0,
                           int32_t width = 0, int32_t height = 0) override;
    void Texture_Unlock(HTEXTURE tex) override;

    // Keeps the text as the last error (cut to 255 characters) and logs it.
    void PostError(const char* text);

    // The menu pages' picture-loading threads run one at a time on this flag;
    // the layer itself only clears it in System_Initiate.
    std::atomic<bool> Busy{false};

    static HGE_Impl* GetInstance(); // adds a reference, creating the layer on first use
    // References currently held (for tests and shutdown checks).
    static int32_t ReferenceCount();

private:
    HGE_Impl();
    ~HGE_Impl();

    // Batch and device states (HgeImplScene.cpp).
    void RenderBatch(bool close);
    void SetBlendMode(int32_t blend);
    // Texture stage 0 as the current texture and blend need it.
    void ApplyStage(bool diffuseOnly, int32_t blend);
    void BindTexture(HTEXTURE tex);
    void SetProjectionMatrix(int32_t width, int32_t height, float fieldOfView);
    bool InitBatchArrays();
    void ApplyDeviceStates();
    void ReleaseDeviceResources();
    void SetFilter(bool linear);
    // Batch must take one more primitive of this kind, texture and blend.
    void PrepareBatch(int32_t kind, HTEXTURE tex, int32_t blend, int32_t limit);

    // Creates a device texture from a decoded picture; 0 on failure.
    HTEXTURE CreateTextureFromMemory(const void* data, uint32_t size, bool mipmaps, int32_t* imageWidth,
                                     int32_t* imageHeight);
    void* LoadFromPacks(const char* name, uint32_t* size, bool* found);
    const char* EnumNext(bool folders);

    IHgeDevice* Device = nullptr;

    // States.
    bool Windowed = false;
    bool DepthBuffer = false;
    bool Bilinear = true;
    bool DontSuspend = false;
    bool HideCursor = true;
    HgeCallback Callbacks[6] = {}; // states 8 to 13
    void* ParentWindow = nullptr;
    int32_t CanvasWidth = 800;
    int32_t CanvasHeight = 600;
    int32_t ColourDepth = 32;
    int32_t FrameRate = 0;
    int32_t FixedDelta = 0; // milliseconds, 0 = unlimited
    int32_t PowerStatus = HGE_POWER_UNKNOWN;
    int32_t MarginX = 0;
    int32_t MarginY = 0;
    int32_t BackBufferWidth = 0;
    int32_t BackBufferHeight = 0;
    const char* IconName = nullptr;
    char Title[256] = "HGE";
    char IniPath[260] = {};
    char LogPath[260] = {};
    char IniText[256] = {};

    std::mutex ErrorLock; // loader threads post errors too
    char ErrorText[256] = {};

    // Batch.
    SHgeVertex* VertexArray = nullptr; // null while no scene is open
    int32_t PrimType = HGE_PRIM_QUADS;
    int32_t PrimCount = 0;
    int32_t CurrentBlend = HGE_BLEND_DEFAULT;
    HTEXTURE CurrentTexture = ~HTEXTURE(0); // unset: the next texture is bound
    // Texture stage 0 as last set on the device: kept apart from the blend
    // word, so an untextured quad never leaves the next blend half applied.
    HgeStageOp StageColourOp = HgeStageOp::Modulate;
    HgeStageArg StageColourArg = HgeStageArg::Texture;
    HgeStageOp StageAlphaOp = HgeStageOp::Modulate;
    HgeStageArg StageAlphaArg = HgeStageArg::Texture;
    SMatrix44 ViewMatrix;
    SMatrix44 ProjectionMatrix;
    SHgeTarget* CurrentTarget = nullptr;
    // The last clipping rectangle had no pixels: no viewport was set for it,
    // so its projection meets a stale viewport and nothing of it may show.
    bool ClipEmpty = false;

    std::mutex TextureLock;                 // loader threads add, the main thread reads
    std::vector<SHgeTextureEntry> Textures; // newest first
    std::vector<SHgeTarget*> Targets;       // newest first
    std::vector<SHgePack> Packs;            // newest first

    std::vector<std::string> EnumEntries;
    size_t EnumIndex = 0;
    bool EnumFolders = false;
    bool EnumOpen = false;
    std::string EnumName;

    float Time = 0.0f;
    float DeltaTime = 0.0f;
    int32_t Fps = 0;
};
