#pragma once
#include <cstdint>

#include "platform/gfx/Device.h"

namespace VELMOR
{

// Field layouts of the packed render-state words the drawing code passes as numbers.
namespace BlendWord
{
constexpr uint32_t ALPHA_FUNC_SHIFT = 0, ALPHA_FUNC_MASK = 0x7; // comparison code
constexpr uint32_t BLEND_ENABLE = 1u << 3;
constexpr uint32_t ALPHA_TEST_ENABLE = 1u << 4;
constexpr uint32_t ALPHA_REF_SHIFT = 5, ALPHA_REF_MASK = 0xFF;   // 0-255
constexpr uint32_t SRC_BLEND_SHIFT = 13, SRC_BLEND_MASK = 0xF;   // blend code
constexpr uint32_t DEST_BLEND_SHIFT = 17, DEST_BLEND_MASK = 0xF; // blend code
} // namespace BlendWord

namespace SamplerWord
{
constexpr uint32_t CLAMP_U = 1u << 0; // clear: wrap
constexpr uint32_t CLAMP_V = 1u << 1;
constexpr uint32_t CLAMP_W = 1u << 2;
constexpr uint32_t FILTER_SHIFT = 3, FILTER_MASK = 0x7; // minification and magnification code
constexpr uint32_t MIP_SHIFT = 6, MIP_MASK = 0x7;       // mip filter code
constexpr uint32_t MIP_BIAS_SHIFT = 9, MIP_BIAS_MASK = 0xFF;
} // namespace SamplerWord

namespace DepthWord
{
constexpr uint32_t DEPTH_TEST = 1u << 0;
constexpr uint32_t DEPTH_FUNC_SHIFT = 1, DEPTH_FUNC_MASK = 0x7; // comparison code
constexpr uint32_t DEPTH_WRITE = 1u << 4;
constexpr uint32_t STENCIL_ENABLE = 1u << 5;
constexpr uint32_t STENCIL_FAIL_SHIFT = 6, STENCIL_ZFAIL_SHIFT = 9, STENCIL_PASS_SHIFT = 12;
constexpr uint32_t STENCIL_OP_MASK = 0x7; // stencil-operation code
constexpr uint32_t STENCIL_FUNC_SHIFT = 15, STENCIL_FUNC_MASK = 0x7;
constexpr uint32_t STENCIL_REF_SHIFT = 18, STENCIL_REF_MASK = 0xFF;
constexpr uint32_t CULL_SHIFT = 26, CULL_MASK = 0x3;               // cull code 0-2
constexpr uint32_t COLOR_WRITE_SHIFT = 28, COLOR_WRITE_MASK = 0xF; // red, green, blue, alpha from bit 28
} // namespace DepthWord

inline uint32_t WordField(uint32_t word, uint32_t shift, uint32_t mask)
{
    return (word >> shift) & mask;
}

// The last value sent to the device for each state, in packed words, and
// the tables that turn the words' small codes into device values.
struct SRenderStateCache
{
    uint32_t Blend = 0;                          // BlendWord
    uint32_t Samplers[8] = {};                   // SamplerWord of samplers 0-7
    const plat::gfx::Texture* Textures[16] = {}; // bound per sampler (UNDETERMINED_TEXTURE: unknown)
    uint32_t Depth = 0;                          // DepthWord
    int32_t DepthBias = 0;
    int32_t VertexShaderSlot = 0;  // -1: unknown
    int32_t DeclarationFormat = 0; // -1: unknown
    uint32_t StreamCount = 0;
    const void* IndexBuffer = nullptr;
    uint32_t TileScale = 0;
    float UvTransform[2] = {};
    const void* ShadowMatrixOwner = nullptr;
    const void* ShadowMatrixOwner2 = nullptr;
    uint32_t ShadowFlag0 = 0;
    uint32_t ShadowFlag1 = 0;

    // Code tables, filled at construction and never changed.
    plat::gfx::CompareFunc CompareTable[8];
    plat::gfx::BlendFactor BlendTable[15];
    plat::gfx::TextureAddress AddressTable[2];
    plat::gfx::TextureFilter FilterTable[4];
    plat::gfx::StencilOp StencilOpTable[8];
    plat::gfx::CullMode CullTable[3];
    uint32_t ColorWriteTable[16];
    plat::gfx::BlendOp BlendOpTable[6];

    uint8_t FillMode = 0; // 1 wireframe, 0 solid, 0xFF unknown
    uint8_t SceneOpen = 0;
    uint8_t AllowReset = 0; // lets a lost full-screen device be reset into a window
    plat::gfx::Device* Device = nullptr;

    SRenderStateCache();
};

// Marks a sampler's texture as not known to the cache; never dereferenced.
inline const plat::gfx::Texture* const UNDETERMINED_TEXTURE =
    reinterpret_cast<const plat::gfx::Texture*>(~uintptr_t(0));

} // namespace VELMOR
