#pragma once
#include <cstddef>
#include <cstdint>

// DDS images in memory: the header read by the published layout, and the
// levels of a 2D texture decoded into 32-bit texels (bytes B, G, R, A, the
// layout of an A8R8G8B8 texture). Pure functions of the bytes, safe on any
// thread.

enum class DdsPixelKind : uint8_t
{
    Dxt1,
    Dxt3,
    Dxt5,
    Rgb, // uncompressed, read through the pixel format's masks
};

struct SDdsImageInfo
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Levels; // levels held in the file (1 unless the caps say mip-mapped)
    DdsPixelKind Kind;
    uint32_t BitCount;                                // bits a pixel for Rgb
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask; // Rgb; AlphaMask 0 = opaque (X8R8G8B8 and the like)
    bool Cube;
    size_t DataOffset; // first byte of level 0
};

constexpr size_t DDS_HEADER_BYTES = 128; // "DDS " and the 124-byte header

// True when the bytes hold a DDS header this decoder reads: a 2D or cube
// texture in DXT1, DXT3, DXT5 or 16-, 24- or 32-bit RGB with masks.
bool ReadDdsImageInfo(const void* data, size_t size, SDdsImageInfo& info);

// File bytes of one level of the given size (DXT: whole 4 x 4 blocks).
size_t DdsImageLevelBytes(const SDdsImageInfo& info, uint32_t width, uint32_t height);

// Decodes level `level` (of the first face) into width x height words at out,
// rows top first, each word 0xAARRGGBB (so bytes B, G, R, A in memory).
// False when the file is too short for that level.
bool DecodeDdsLevel(const void* data, size_t size, const SDdsImageInfo& info, uint32_t level, uint32_t* out);

// Block decoders beside the renderer's (DdsLoader.h: DXT1 always opaque,
// DXT5), 16 pixels row by row, each 0xRRGGBBAA. Pictures of the 2D layer
// read index 3 of a three-colour DXT1 block as transparent black, as a GPU
// samples it, and take DXT3's explicit alpha.
void DecodeDxt1BlockPunch(const uint8_t* block, uint32_t out[16]);
void DecodeDxt3Block(const uint8_t* block, uint32_t out[16]);
