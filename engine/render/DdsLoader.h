#pragma once
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace VELMOR
{

// What the texture loader takes from a DDS image's header.
struct SDdsInfo
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FileLevels = 1; // levels each face holds in the file
    uint32_t UsedLevels = 1; // levels the texture gets (the chain stops at a smaller side of 16)
    bool PowerOfTwo = false; // both sides pass IsTextureSizeValid
    bool Cube = false;
    uint32_t Faces = 1;        // faces present (6 bits of caps2 for a cube)
    uint8_t FaceOrder[6] = {}; // their numbers, in file order
    uint8_t FormatCode = 0;    // TEXTURE_CODE_*
    plat::gfx::Format TextureFormat = plat::gfx::Format::Unknown;
    uint32_t FileBytesPerPixel = 0;    // 0 for the block formats
    uint32_t TextureBytesPerPixel = 0; // 4 for the 24-bit row, which is widened
};

constexpr uint32_t DDS_DATA_OFFSET = 128;
constexpr uint32_t DDS_CAPS2_CUBEMAP = 0x200;

enum class EDdsError
{
    None,
    InvalidFormat,     // "Invalid DDs file format": no magic, a short or inconsistent file
    UnsupportedFormat, // "Unsupported texture format file format"
};

// Reads and checks the header of an image of the given bytes: the magic,
// the pixel format, the sides (at most 4096, which the size word holds) and
// that every level of every face lies inside the data.
EDdsError ReadDdsHeader(const uint8_t* image, uint32_t imageSize, SDdsInfo& out);
// The height of the top level of each face in the file: a cube texture is
// made edge by edge from the width, and its faces are read so.
inline uint32_t DdsFaceHeight(const SDdsInfo& info)
{
    return info.Cube ? info.Width : info.Height;
}
// Bytes of one level in the file: whole 4 x 4 blocks for DXT.
uint32_t DdsLevelSize(const SDdsInfo& info, uint32_t width, uint32_t height);
// Levels kept of a chain: at most floor(log2(smaller side)) - 3, at least 1.
uint32_t DdsUsedLevels(uint32_t width, uint32_t height, uint32_t fileLevels);

// 4 x 4 block decoders: 16 words 0xRRGGBBAA, row by row.
void DecodeDXT1Block(const uint8_t* block, uint32_t out[16]);
void DecodeDXT5Block(const uint8_t* block, uint32_t out[16]);
// 0x00RRGGBB: each channel's sum over the 16 pixels divided by 16; alpha is ignored.
uint32_t AverageBlock4x4(const uint32_t pixels[16]);

} // namespace VELMOR
