#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Resource.h"

namespace plat::gfx
{

// The graphics device the renderer draws through: reset and lost states,
// presentation, scenes, clears, viewport, render, sampler and texture-stage
// states, shader constants, depth surfaces and queries. The renderer's
// conventions hold on every backend: depth 0 to 1, the origin at the top
// left, pixel centres on whole coordinates, row-vector matrices.
// Main thread only. Made by System::CreateDevice; deleted by its owner.
class Device
{
public:
    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    virtual Backend GetBackend() const = 0;

    // Ok while usable; DeviceLost while lost and not resettable; DeviceNotReset once a reset may succeed.
    virtual Result TestCooperativeLevel() = 0;
    // A zero back-buffer size takes the window's client size and is written back.
    virtual Result Reset(PresentParameters& params) = 0;
    // DeviceLost or DriverInternalError mean the device is lost.
    virtual Result Present() = 0;

    virtual Result BeginScene() = 0;
    virtual void EndScene() = 0;
    // Clears the viewport's rectangle of the current target and depth surface.
    virtual void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual Viewport GetViewport() const = 0;

    virtual void SetRenderState(RenderState state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(RenderState state) const = 0;
    virtual void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
    virtual uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const = 0;
    virtual void SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual uint32_t GetTextureStageState(uint32_t stage, TextureStageState state) const = 0;
    virtual void SetTexture(uint32_t sampler, Texture* texture) = 0;

    // First register, data, count of 4-float registers.
    virtual void SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;
    // Boolean registers b0-b15 of the vertex programs (non-zero is true).
    virtual void SetVertexShaderConstantB(uint32_t first, const uint32_t* data, uint32_t count) = 0;
    virtual void SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) = 0;

    // The back buffer with one reference for the caller.
    virtual Result GetBackBuffer(Surface** out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool discard,
                                             Surface** out) = 0;
    // Null unbinds.
    virtual void SetDepthStencilSurface(Surface* surface) = 0;

    virtual Result CreateQuery(QueryKind kind, Query** out) = 0;

    // Textures: levels 0 makes the full chain. USAGE_RENDER_TARGET textures
    // have one level and may be drawn into through their surface.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** out) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     Texture** out) = 0;
    // Copies the dirty part of a system-memory texture's level 0 into a
    // texture of the same size and format, and clears the source's dirty part.
    virtual Result UpdateTexture(Texture* source, Texture* destination) = 0;
    // Buffers of a length in bytes; index buffers hold 16-bit indices.
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Pool pool, IndexBuffer** out) = 0;
    virtual Result CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                           VertexDeclaration** out) = 0;
    // Shader code as the backend takes it. InvalidCall when it does not
    // compile; GetShaderError then says why.
    virtual Result CreateVertexShader(const void* code, size_t size, VertexShader** out) = 0;
    virtual Result CreatePixelShader(const void* code, size_t size, PixelShader** out) = 0;
    virtual const char* GetShaderError() const = 0;

    // What the next draws use; null unbinds. The device holds no reference:
    // callers keep bound objects alive while they are bound.
    virtual void SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual void SetVertexShader(VertexShader* shader) = 0;
    virtual void SetPixelShader(PixelShader* shader) = 0;
    virtual void SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void SetIndices(IndexBuffer* buffer) = 0;
    // Render target 0 is the back buffer until a texture level's surface is
    // set; setting a target makes the viewport its whole size.
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    // With one reference for the caller; null when none is set.
    virtual Result GetRenderTarget(uint32_t index, Surface** out) = 0;

    // Draws from the bound streams (and index buffer), or from memory.
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const uint16_t* indices,
                                          const void* vertices, uint32_t stride) = 0;

    // Named stretches of the frame for profiling tools; diagnostics only.
    virtual void BeginEvent(uint32_t argb, const char* name) = 0;
    virtual void EndEvent() = 0;

    // Tests and screenshots: the back buffer's pixels as ARGB words, rows from the top.
    virtual bool ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth,
                                uint32_t& outHeight) = 0;
};

} // namespace plat::gfx
