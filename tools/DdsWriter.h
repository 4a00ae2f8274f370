#pragma once
#include "tools/DxtEncoder.h"
#include "tools/Image.h"

#include <cstdint>
#include <vector>

namespace zvtools
{

// The pixel layouts the engine's DDS loader accepts.
enum class DdsFormat
{
    Dxt1,
    Dxt3,
    Dxt5,
    R5G6B5,   // 16-bit, no alpha
    A4R4G4B4, // 16-bit, 4-bit alpha
    A8R8G8B8, // 32-bit, bytes B, G, R, A
    R8G8B8,   // 24-bit, bytes B, G, R (the loader widens it to X8R8G8B8)
    P8,       // 8-bit palette index (the pixel's red value), no palette stored
    A1R5G5B5, // 16-bit, 1-bit alpha (set from alpha 128 up)
};

constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Header flags, caps and caps2 bits of the published layout.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_PALETTE8 = 0x100;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
// Cube faces, in the order their levels follow one another in the file.
constexpr uint32_t DDS_CUBE_POSITIVE_X = 0x400, DDS_CUBE_NEGATIVE_X = 0x800, DDS_CUBE_POSITIVE_Y = 0x1000,
                   DDS_CUBE_NEGATIVE_Y = 0x2000, DDS_CUBE_POSITIVE_Z = 0x4000, DDS_CUBE_NEGATIVE_Z = 0x8000;
constexpr uint32_t DDS_CUBE_ALL_FACES = 0xFC00;

// The 32-byte pixel-format block at file byte 76.
struct SDdsPixelFormat
{
    uint32_t Size = 32;
    uint32_t Flags = 0;
    uint32_t FourCC = 0;
    uint32_t BitCount = 0;
    uint32_t RedMask = 0;
    uint32_t GreenMask = 0;
    uint32_t BlueMask = 0;
    uint32_t AlphaMask = 0;
};

// The 124-byte header after the magic "DDS "; reserved words are written as 0.
struct SDdsHeader
{
    uint32_t Size = 124;
    uint32_t Flags = 0;
    uint32_t Height = 0;
    uint32_t Width = 0;
    uint32_t PitchOrLinearSize = 0;
    uint32_t Depth = 0;
    uint32_t MipMapCount = 0; // written even for one level, so readers that trust caps find 1
    SDdsPixelFormat PixelFormat;
    uint32_t Caps = 0;
    uint32_t Caps2 = 0;
    uint32_t Caps3 = 0;
    uint32_t Caps4 = 0;
};

SDdsPixelFormat DdsPixelFormatFor(DdsFormat format);
bool IsDxt(DdsFormat format);
// File bytes per pixel of an uncompressed format (0 for the DXT ones).
uint32_t DdsBytesPerPixel(DdsFormat format);
// File bytes of one level: whole 4 x 4 blocks for DXT, so a side that is not
// a multiple of 4 is rounded up.
uint32_t DdsLevelBytes(DdsFormat format, uint32_t width, uint32_t height);
// Levels of a full chain: until both sides are 1.
int DdsFullChainLevels(uint32_t width, uint32_t height);
// Levels the engine's loader keeps of a file's chain: at most
// floor(log2(smaller side)) - 3, at least 1 (the chain stops at a smaller
// side of 16).
int DdsLoadedLevels(uint32_t width, uint32_t height, int fileLevels);

// Header for a texture of the given size and levels; cubeFaces 0 makes a 2D
// texture, otherwise the face bits (DDS_CUBE_*) that the file holds.
SDdsHeader MakeDdsHeader(DdsFormat format, uint32_t width, uint32_t height, int levels,
                         uint32_t cubeFaces = 0);

// One level's file bytes from a picture.
std::vector<uint8_t> EncodeDdsLevel(DdsFormat format, const SImage& image, const SDxtOptions& options = {});

// Magic, header, then the payload as given: for files the loader must refuse.
std::vector<uint8_t> SerializeDds(const SDdsHeader& header, const std::vector<uint8_t>& payload);

// A texture given level by level.
struct SDdsTexture
{
    DdsFormat Format = DdsFormat::A8R8G8B8;
    uint32_t CubeFaces = 0;                 // 0: 2D texture; else DDS_CUBE_* bits present
    std::vector<std::vector<SImage>> Faces; // one chain per face (face order +X, -X, +Y, -Y, +Z, -Z)
    SDxtOptions Dxt;
};

// The file; empty when the faces do not match the face bits, the chains
// differ in length or a level is not half the size of the one above.
std::vector<uint8_t> WriteDds(const SDdsTexture& texture);
// A 2D texture from its top level, levels made by halving (0: full chain).
std::vector<uint8_t> WriteDds(DdsFormat format, const SImage& top, int levels = 1,
                              const SDxtOptions& options = {});
// A cube from the top levels of the faces present in cubeFaces.
std::vector<uint8_t> WriteDdsCube(DdsFormat format, const std::vector<SImage>& faceTops, int levels = 1,
                                  uint32_t cubeFaces = DDS_CUBE_ALL_FACES, const SDxtOptions& options = {});

} // namespace zvtools
