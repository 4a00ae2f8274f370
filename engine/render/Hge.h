#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/kernel/MathTypes.h"

class IHgeDevice;

// Texture handles are the device's texture objects; 0 is none.
using HTEXTURE = uintptr_t;
// A render target is a pointer to its record (see HGE_Impl); 0 is the back buffer.
using HTARGET = uintptr_t;
using HgeCallback = bool (*)();

constexpr uint32_t HGE_VERSION = 0x180;

// Virtual screen the menus and the in-race display lay out in.
constexpr int32_t VIRTUAL_SCREEN_WIDTH = 1280;
constexpr int32_t VIRTUAL_SCREEN_HEIGHT = 720;

// Boolean states.
constexpr int32_t HGE_STATE_WINDOWED = 1;
constexpr int32_t HGE_STATE_DEPTH_BUFFER = 2;
constexpr int32_t HGE_STATE_BILINEAR = 3;
constexpr int32_t HGE_STATE_BOOL_4 = 4; // read only, always true
constexpr int32_t HGE_STATE_DONT_SUSPEND = 5;
constexpr int32_t HGE_STATE_HIDE_CURSOR = 6;
// Callback states 8 to 13.
constexpr int32_t HGE_STATE_FRAME_FUNC = 8;
constexpr int32_t HGE_STATE_RENDER_FUNC = 9;
constexpr int32_t HGE_STATE_FOCUS_LOST_FUNC = 10;
constexpr int32_t HGE_STATE_FOCUS_GAIN_FUNC = 11;
constexpr int32_t HGE_STATE_RESTORE_FUNC = 12; // settable, reads as null
constexpr int32_t HGE_STATE_EXIT_FUNC = 13;
// Window states.
constexpr int32_t HGE_STATE_WINDOW = 15; // always null: the layer has no window
constexpr int32_t HGE_STATE_PARENT_WINDOW = 16;
// Integer states.
constexpr int32_t HGE_STATE_CANVAS_WIDTH = 17;
constexpr int32_t HGE_STATE_CANVAS_HEIGHT = 18;
constexpr int32_t HGE_STATE_COLOUR_DEPTH = 19;
constexpr int32_t HGE_STATE_INT_20 = 20; // read only: 44100
constexpr int32_t HGE_STATE_INT_21 = 21; // read only: 100
constexpr int32_t HGE_STATE_INT_22 = 22; // read only: 100
constexpr int32_t HGE_STATE_INT_23 = 23; // read only: 100
constexpr int32_t HGE_STATE_FRAME_RATE = 24;
constexpr int32_t HGE_STATE_POWER_STATUS = 25;
constexpr int32_t HGE_STATE_MARGIN_X = 45; // left margin, write only
constexpr int32_t HGE_STATE_MARGIN_Y = 46; // minus the top margin, write only
constexpr int32_t HGE_STATE_BACK_BUFFER_WIDTH = 47;
constexpr int32_t HGE_STATE_BACK_BUFFER_HEIGHT = 48;
// String states.
constexpr int32_t HGE_STATE_ICON = 26;
constexpr int32_t HGE_STATE_TITLE = 27;
constexpr int32_t HGE_STATE_INI_FILE = 28;
constexpr int32_t HGE_STATE_LOG_FILE = 29;

constexpr int32_t HGE_POWER_ON_MAINS = -1;
constexpr int32_t HGE_POWER_UNKNOWN = -2;

// Blend word bits.
constexpr int32_t HGE_BLEND_COLOR_ADD = 1;   // texture colour op add, clear = modulate
constexpr int32_t HGE_BLEND_ALPHA_BLEND = 2; // destination 1 - source alpha, clear = one
constexpr int32_t HGE_BLEND_DEPTH_WRITE = 4;
constexpr int32_t HGE_BLEND_DEFAULT = HGE_BLEND_ALPHA_BLEND;

// Primitive kinds of a batch: vertices per primitive.
constexpr int32_t HGE_PRIM_LINES = 2;
constexpr int32_t HGE_PRIM_TRIPLES = 3;
constexpr int32_t HGE_PRIM_QUADS = 4;

// Position, diffuse colour and one texture pair (vertex layout 0x142).
struct SHgeVertex
{
    float x, y, z;
    uint32_t colour; // 0xAARRGGBB
    float tx, ty;
};
static_assert(sizeof(SHgeVertex) == 24);
constexpr uint32_t HGE_VERTEX_FORMAT = 0x142;

struct SHgeTriple
{
    SHgeVertex v[3];
    HTEXTURE tex;
    int32_t blend;
};

// Corners top-left, top-right, bottom-right, bottom-left.
struct SHgeQuad
{
    SHgeVertex v[4];
    HTEXTURE tex;
    int32_t blend;
};

// The 2D layer. One reference-counted object; every holder gives its
// reference back with Release. The operations keep this order.
class HGE
{
public:
    HGE(const HGE&) = delete;
    HGE& operator=(const HGE&) = delete;

    virtual void Release() = 0;
    // The device is the layer's view of the renderer's device (IHgeDevice).
    virtual bool System_Initiate(IHgeDevice* device) = 0;
    virtual void System_Shutdown() = 0;
    virtual bool System_Start() = 0;
    virtual const char* System_GetErrorMessage() = 0;
    __attribute__((format(printf, 2, 3))) virtual void System_Log(const char* format, ...) = 0;
    virtual bool System_Launch(const char* url) = 0;
    virtual void System_Snapshot(const char* fileName) = 0;

    virtual void System_SetStateBool(int32_t state, bool value) = 0;
    virtual void System_SetStateFunc(int32_t state, HgeCallback value) = 0;
    virtual void System_SetStateHwnd(int32_t state, void* value) = 0;
    virtual void System_SetStateInt(int32_t state, int32_t value) = 0;
    virtual void System_SetStateString(int32_t state, const char* value) = 0;
    virtual bool System_GetStateBool(int32_t state) = 0;
    virtual HgeCallback System_GetStateFunc(int32_t state) = 0;
    virtual void* System_GetStateHwnd(int32_t state) = 0;
    virtual int32_t System_GetStateInt(int32_t state) = 0;
    virtual const char* System_GetStateString(int32_t state) = 0;

    virtual void* Resource_Load(const char* name, uint32_t* size = nullptr) = 0;
    virtual void Resource_Free(void* block) = 0;
    virtual bool Resource_AttachPack(const char* name, const char* password = nullptr) = 0;
    virtual void Resource_RemovePack(const char* name) = 0;
    virtual void Resource_RemoveAllPacks() = 0;
    virtual const char* Resource_MakePath(const char* name = nullptr) = 0;
    virtual const char* Resource_EnumFiles(const char* wildcard = nullptr) = 0;
    virtual const char* Resource_EnumFolders(const char* wildcard = nullptr) = 0;

    virtual void Ini_SetInt(const char* section, const char* name, int32_t value) = 0;
    virtual int32_t Ini_GetInt(const char* section, const char* name, int32_t defaultValue) = 0;
    virtual void Ini_SetFloat(const char* section, const char* name, float value) = 0;
    virtual float Ini_GetFloat(const char* section, const char* name, float defaultValue) = 0;
    virtual void Ini_SetString(const char* section, const char* name, const char* value) = 0;
    virtual const char* Ini_GetString(const char* section, const char* name, const char* defaultValue) = 0;

    virtual void Random_Seed(uint32_t seed = 0) = 0;
    virtual int32_t Random_Int(int32_t min, int32_t max) = 0;
    virtual float Random_Float(float min, float max) = 0;

    virtual float Timer_GetTime() = 0;
    virtual float Timer_GetDelta() = 0;
    virtual int32_t Timer_GetFPS() = 0;

    virtual bool Gfx_BeginScene(HTARGET target = 0, float fieldOfView = -1.0f) = 0;
    virtual void Gfx_EndScene() = 0;
    virtual void Gfx_Clear(uint32_t colour) = 0;
    virtual void Gfx_RenderLine(float x1, float y1, float x2, float y2, uint32_t colour = 0xFFFFFFFF,
                                float z = 0.5f) = 0;
    virtual void Gfx_RenderTriple(const SHgeTriple* triple) = 0;
    virtual void Gfx_SetTextureFilter(bool linear) = 0;
    virtual void Gfx_RenderQuad(const SHgeQuad* quad) = 0;
    virtual SHgeVertex* Gfx_StartBatch(int32_t primType, HTEXTURE tex, int32_t blend, int32_t* maxPrim) = 0;
    virtual void Gfx_FinishBatch(int32_t primCount) = 0;
    virtual void Gfx_SetClipping(int32_t x = 0, int32_t y = 0, int32_t w = 0, int32_t h = 0,
                                 SMatrix44* projectionOut = nullptr) = 0;
    virtual void Gfx_SetTransform(float x = 0, float y = 0, float dx = 0, float dy = 0, float rot = 0,
                                  float hscale = 0, float vscale = 0) = 0;
    virtual void Gfx_SetTransformRotationY(float x, float y, float dx, float dy, float angle, float hscale,
                                           float vscale) = 0;
    virtual void Gfx_SetTransformRotationX(float x, float y, float dx, float dy, float angle, float hscale,
                                           float vscale) = 0;
    virtual float Gfx_ComputeLetterbox(float* width, float* height, float* offsetX, float* offsetY) = 0;
    virtual void Gfx_FlushBatch() = 0;

    virtual HTARGET Target_Create(int32_t width, int32_t height, bool depth) = 0;
    virtual void Target_Free(HTARGET target) = 0;
    virtual HTEXTURE Target_GetTexture(HTARGET target) = 0;

    virtual HTEXTURE Texture_Create(int32_t width, int32_t height) = 0;
    // With size 0 the first argument is a file name, else a block of size bytes.
    virtual HTEXTURE Texture_Load(const char* nameOrData, uint32_t size = 0, bool mipmaps = false) = 0;
    virtual void Texture_Free(HTEXTURE tex) = 0;
    virtual int32_t Texture_GetWidth(HTEXTURE tex, bool imageSize = false) = 0;
    virtual int32_t Texture_GetHeight(HTEXTURE tex, bool imageSize = false) = 0;
    virtual uint32_t* Texture_Lock(HTEXTURE tex, bool readOnly = true, int32_t left = 0, int32_t top = 0,
                                   int32_t width = 0, int32_t height = 0) = 0;
    virtual void Texture_Unlock(HTEXTURE tex) = 0;

protected:
    HGE() = default;
    ~HGE() = default; // Release deletes the layer
};

// The layer for version 0x180 (with one more reference), null for any other.
HGE* CreateHgeInterface(uint32_t version);
