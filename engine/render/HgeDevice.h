#pragma once
#include <cstdint>
#include <vector>

#include "engine/kernel/MathTypes.h"
#include "engine/render/Hge.h"

// What the 2D layer needs of the renderer's device: textures, a few fixed
// function states, transforms and user-pointer draws. The renderer's device
// provides it through an adapter; tests use HgeRecordingDevice.

enum class HgeTextureFormat : uint8_t
{
    ARGB, // 32-bit, bytes B, G, R, A in memory
    XRGB, // the same with the alpha byte ignored
};

enum class HgeRenderState : uint8_t
{
    CullNone, // 1 = culling off
    Lighting, // 0 = off
    AlphaBlendEnable,
    SrcBlend,  // HgeBlendFactor
    DestBlend, // HgeBlendFactor
    AlphaTestEnable,
    AlphaRef,
    AlphaFunc, // HgeCompare
    DepthTest,
    DepthWrite,
    Count
};

enum class HgeBlendFactor : uint8_t
{
    One,
    SrcAlpha,
    InvSrcAlpha,
};

enum class HgeCompare : uint8_t
{
    Always,
    GreaterEqual,
};

enum class HgeStageState : uint8_t
{
    ColourOp,   // HgeStageOp
    ColourArg1, // HgeStageArg
    ColourArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    Count
};

enum class HgeStageOp : uint8_t
{
    Modulate, // arg1 x arg2
    Add,      // arg1 + arg2, saturated
    SelectArg1,
    SelectArg2,
};

enum class HgeStageArg : uint8_t
{
    Texture,
    Diffuse,
};

enum class HgeSamplerState : uint8_t
{
    MagFilter, // HgeFilter
    MinFilter,
    MipFilter,
    AddressU, // HgeAddress
    AddressV,
    Count
};

enum class HgeFilter : uint8_t
{
    Point,
    Linear,
};

enum class HgeAddress : uint8_t
{
    Clamp,
    Wrap,
};

enum class HgeTransform : uint8_t
{
    View,
    Projection,
};

enum class HgePrimitive : uint8_t
{
    LineList,
    TriangleList,
};

struct SHgeRect
{
    int32_t left, top, right, bottom;
};

class IHgeDevice
{
public:
    virtual ~IHgeDevice() = default;

    // Textures: levels 0 = full chain. Render targets have one level.
    virtual HTEXTURE CreateTexture(uint32_t width, uint32_t height, uint32_t levels, HgeTextureFormat format,
                                   bool renderTarget) = 0;
    virtual void ReleaseTexture(HTEXTURE tex) = 0;
    // Size and format of a level; false for an unknown texture or level.
    virtual bool GetTextureLevel(HTEXTURE tex, uint32_t level, uint32_t* width, uint32_t* height,
                                 HgeTextureFormat* format) = 0;
    virtual uint32_t GetTextureLevelCount(HTEXTURE tex) = 0;
    // Pixels of the level (or of the rectangle), rows pitch bytes apart; null on failure.
    virtual uint8_t* LockTexture(HTEXTURE tex, uint32_t level, const SHgeRect* rect, bool readOnly,
                                 int32_t* pitch) = 0;
    virtual void UnlockTexture(HTEXTURE tex, uint32_t level) = 0;
    // 16-bit depth surfaces for render targets; 0 on failure.
    virtual uintptr_t CreateDepthSurface(uint32_t width, uint32_t height) = 0;
    virtual void ReleaseDepthSurface(uintptr_t surface) = 0;

    // No shaders, no index buffer, stream 0 unbound with this stride, this vertex layout.
    virtual void ResetPipeline(uint32_t vertexFormat, uint32_t stride) = 0;
    virtual void SetRenderState(HgeRenderState state, uint32_t value) = 0;
    virtual void SetStageState(HgeStageState state, uint32_t value) = 0;     // texture stage 0
    virtual void SetSamplerState(HgeSamplerState state, uint32_t value) = 0; // sampler 0
    virtual void SetTexture(HTEXTURE tex) = 0;                               // stage 0
    virtual void SetTransform(HgeTransform which, const SMatrix44& matrix) = 0;
    virtual void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ) = 0;
    // Colour buffer, and the depth buffer to 1 when depth is true.
    virtual void Clear(uint32_t colour, bool depth) = 0;
    virtual void DrawPrimitiveUP(HgePrimitive kind, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) = 0;
    // Indexed triangle list from user pointers, 16-bit indices.
    virtual void DrawIndexedPrimitiveUP(uint32_t vertexCount, uint32_t triangleCount, const uint16_t* indices,
                                        const void* vertices, uint32_t stride) = 0;
    // The back buffer as 0xAARRGGBB, top row first; false when it cannot be read.
    virtual bool ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t* width, uint32_t* height) = 0;
    // The layer lets go of the device: whatever the view made on it goes.
    virtual void Detach() {}
};
