#pragma once
#include <cstdint>

namespace plat::gfx
{
class Texture;
}

namespace VELMOR
{

// The texture record shared by the renderer, the interface, the world's
// texture lists and the resource library. Owners allocate and zero-fill it.
struct STextureRecord
{
    uint32_t Id = 0;                       // HashName of the name; the key of texture packs
    const char* Name = nullptr;            // file name without folder and extension, or null
    plat::gfx::Texture* Texture = nullptr; // 2D or cube texture, null while none is loaded
    uint32_t SizeWord = 0;                 // bits 0-11 height, 12-23 width (0 is 4096), 24-31 format byte
    uint16_t StateFlags = 0;               // TEXTURE_STATE_*
    uint8_t PackIndex = 0;                 // texture-pack slot that supplied it
    uint8_t FolderIndex = 0;               // texture-folder slot it was loaded from
    uint32_t LibraryWord = 0;              // the resource library's; not read by the renderer
};

constexpr uint16_t TEXTURE_STATE_UNREADABLE = 0x8000;
constexpr uint16_t TEXTURE_STATE_PENDING = 0x4000;
constexpr uint16_t TEXTURE_STATE_FROM_PACK = 0x1000;

// Format byte codes (low 4 bits) and the cube bit.
constexpr uint8_t TEXTURE_CODE_DXT1 = 0, TEXTURE_CODE_DXT3 = 2, TEXTURE_CODE_DXT5 = 4,
                  TEXTURE_CODE_R5G6B5 = 5, TEXTURE_CODE_A4R4G4B4 = 6, TEXTURE_CODE_A8R8G8B8 = 7,
                  TEXTURE_CODE_X8R8G8B8 = 8, TEXTURE_CODE_P8 = 9, TEXTURE_CODE_A1R5G5B5 = 10;
constexpr uint8_t TEXTURE_CUBE_BIT = 0x80;

inline uint32_t TextureWidth(uint32_t sizeWord)
{
    const uint32_t w = (sizeWord >> 12) & 0xFFF;
    return w ? w : 4096;
}
inline uint32_t TextureHeight(uint32_t sizeWord)
{
    const uint32_t h = sizeWord & 0xFFF;
    return h ? h : 4096;
}
inline uint8_t TextureFormatByte(uint32_t sizeWord)
{
    return uint8_t(sizeWord >> 24);
}

} // namespace VELMOR
