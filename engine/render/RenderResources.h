#pragma once
#include <cstdint>

#include "engine/render/RenderHooks.h"
#include "engine/render/ShaderTables.h"
#include "engine/render/VertexFormats.h"
#include "platform/gfx/Resource.h"

namespace VELMOR
{

class CRenderPC;
struct STextureRecord;

// The declarations and strides of one vertex format.
struct SFormatDeclarations
{
    plat::gfx::VertexDeclaration* OneStream = nullptr;
    uint16_t OneStreamStride0 = 0;
    uint16_t OneStreamStride1 = 0; // 0
    plat::gfx::VertexDeclaration* TwoStreams = nullptr;
    uint16_t TwoStreamStride0 = 0;
    uint16_t TwoStreamStride1 = 0;
};

// The renderer's resources over the device: shader slots and declarations,
// the screen quad, texture slots and the level-lock table, and the draw
// selections. Part of CRenderPC; it loads the shaders and rebuilds the
// dynamic vertex buffers through the renderer's hooks.
struct SRenderResources final : IShaderHooks, IBufferHooks
{
    explicit SRenderResources(CRenderPC& owner);
    SRenderResources(const SRenderResources&) = delete;
    SRenderResources& operator=(const SRenderResources&) = delete;

    void LoadShaders(const char* shaderFolder) override;
    void ReleaseShaders() override;
    void RecreateDynamicBuffers(bool create) override;
    // Everything the device made for these resources, before the device goes.
    void ReleaseAll();
    // Back to "nothing selected" (the state cache's reset and ResetDrawState).
    void ResetSelections();

    CRenderPC& Owner;
    plat::gfx::VertexShader* VertexShaders[VERTEX_SHADER_SLOTS] = {};
    plat::gfx::PixelShader* PixelShaders[PIXEL_SHADER_SLOTS] = {};
    SFormatDeclarations Formats[VERTEX_FORMAT_COUNT];
    plat::gfx::VertexDeclaration* ScreenQuadDeclaration = nullptr;
    plat::gfx::VertexBuffer* ScreenQuadBuffer = nullptr;
    uint32_t ShadersLoaded = 0; // vertex and pixel shaders that loaded at the last LoadShaders

    // Texture slots 0-7 and slot 8 (LoadSpecialTexture); records allocated on first use.
    STextureRecord* TextureSlots[9] = {};
    // One texture's levels locked at a time: surface and bits per level.
    plat::gfx::Surface* LockedSurfaces[16] = {};
    void* LockedBits[16] = {};
    uint32_t LockedPitch = 0; // of the last level LockTextureLevels locked

    // Caller-registered buffers of LockVertexBufferSlot (nothing fills it yet).
    plat::gfx::VertexBuffer* VertexBufferSlots[16] = {};

    // Draw selections.
    uint8_t PixelShaderIndex = 255; // 255: none, or not known
    uint8_t PixelShaderChanged = 0;
    uint32_t DrawKey[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    bool UvFlip[2] = {};
    float UvValues[4] = {};
    bool UvKnown = false;
    float GrainValues[2] = {}; // stored by SetGrainParams with the post-processing parameters
    uint32_t CopyWidth = 0;    // the last size CopyTextureToTarget drew at
    uint32_t CopyHeight = 0;
};

} // namespace VELMOR
