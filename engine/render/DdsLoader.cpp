/*
 * Checks a DDS header and turns it into the description a texture is created from, and decodes
 * single DXT1 and DXT5 blocks. ReadDdsHeader settles the format first, then the side limit, the
 * cube faces and the level counts, and last compares the size of the whole content with the size
 * of the data. That order matters, because DdsLevelSize needs the format fields and does 32-bit
 * arithmetic that the side limit keeps in range. The block decoders share one colour routine and
 * differ in their alpha and in whether a three-colour block is allowed. Nothing is kept between
 * calls.
 */
#include "engine/render/DdsLoader.h"

#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"

#include <algorithm>
#include <cstring>

namespace VELMOR
{
namespace
{
using plat::gfx::Format;

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// The uncompressed rows: the whole pixel-format block must match.
struct SUncompressedRow
{
    uint32_t Block[8]; // size, flags, four-character code, bit count, red, green, blue, alpha masks
    uint8_t Code;
    Format TextureFormat;
    uint32_t FileBytes;
    uint32_t TextureBytes;
};

// Matching is exact in all eight words, so a near miss is refused: a 32-bit image without the
// alpha flag and mask fits no row here.
const SUncompressedRow UNCOMPRESSED_ROWS[] = {
    {{32, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0}, TEXTURE_CODE_R5G6B5, Format::R5G6B5, 2, 2},
    {{32, 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}, TEXTURE_CODE_A4R4G4B4, Format::A4R4G4B4, 2, 2},
    {{32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
     TEXTURE_CODE_A8R8G8B8,
     Format::A8R8G8B8,
     4,
     4},
    {{32, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, TEXTURE_CODE_X8R8G8B8, Format::X8R8G8B8, 3, 4},
    {{32, 0x100, 0, 8, 0xFF, 0, 0, 0}, TEXTURE_CODE_P8, Format::P8, 1, 1},
    {{32, 0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}, TEXTURE_CODE_A1R5G5B5, Format::A1R5G5B5, 2, 2},
};

// Gives 0 for 0 as well as for 1.
uint32_t FloorLog2(uint32_t v)
{
    uint32_t r = 0;
    while (v >>= 1)
        ++r;
    return r;
}

uint32_t Expand5(uint32_t v)
{
    const uint32_t t = v * 255 + 16;
    return (t + (t >> 5)) >> 5;
}

uint32_t Expand6(uint32_t v)
{
    const uint32_t t = v * 255 + 32;
    return (t + (t >> 6)) >> 6;
}

// A null alpha makes the block opaque. allowThree is false for formats whose colour part has four
// colours whatever the order of the endpoints.
void DecodeColours(const uint8_t* block, bool allowThree, uint32_t out[16], const uint8_t* alpha)
{
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    uint32_t r[4], g[4], b[4];
    r[0] = Expand5(c0 >> 11), g[0] = Expand6((c0 >> 5) & 0x3F), b[0] = Expand5(c0 & 0x1F);
    r[1] = Expand5(c1 >> 11), g[1] = Expand6((c1 >> 5) & 0x3F), b[1] = Expand5(c1 & 0x1F);
    if (c0 > c1 || !allowThree)
    {
        r[2] = (2 * r[0] + r[1]) / 3, g[2] = (2 * g[0] + g[1]) / 3, b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3, g[3] = (g[0] + 2 * g[1]) / 3, b[3] = (b[0] + 2 * b[1]) / 3;
    }
    else
    {
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
        // Index 3 is black here; its alpha still comes from the argument, so without one it is
        // opaque black.
        r[3] = g[3] = b[3] = 0;
    }
    const uint32_t indices = Read32(block + 4);
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t k = (indices >> (2 * i)) & 3;
        out[i] = r[k] << 24 | g[k] << 16 | b[k] << 8 | (alpha ? alpha[i] : 255u);
    }
}
} // namespace

uint32_t DdsUsedLevels(uint32_t width, uint32_t height, uint32_t fileLevels)
{
    const uint32_t smaller = std::min(width, height);
    // Signed, because sides below 8 make it negative. For 256 x 64 the limit is 6 - 3 = 3, which
    // keeps 256 x 64, 128 x 32 and 64 x 16.
    const int limit = int(FloorLog2(std::max(smaller, 1u))) - 3;
    const uint32_t cap = limit < 1 ? 1u : uint32_t(limit);
    return std::max(1u, std::min(fileLevels, cap));
}

uint32_t DdsLevelSize(const SDdsInfo& info, uint32_t width, uint32_t height)
{
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    // Zero bytes a pixel marks a block format, whose size comes from the platform's row helpers.
    // The format must therefore be set in info before this call.
    if (info.FileBytesPerPixel == 0)
        return plat::gfx::FormatRowBytes(info.TextureFormat, width) *
               plat::gfx::FormatRowCount(info.TextureFormat, height);
    return width * height * info.FileBytesPerPixel;
}

EDdsError ReadDdsHeader(const uint8_t* image, uint32_t imageSize, SDdsInfo& out)
{
    out = SDdsInfo{};
    if (!image || imageSize < 4 || std::memcmp(image, "DDS ", 4) != 0)
        return EDdsError::InvalidFormat;
    if (imageSize < DDS_DATA_OFFSET)
        return EDdsError::InvalidFormat;
    // Offsets below count from after the magic, so h + 8 is byte 12 of the file.
    const uint8_t* h = image + 4;
    out.Height = Read32(h + 8);
    out.Width = Read32(h + 12);
    const uint32_t mipCount = Read32(h + 24);
    const uint8_t* pf = h + 72;
    const uint32_t pfFlags = Read32(pf + 4);
    const uint32_t fourCC = Read32(pf + 8);
    const uint32_t caps = Read32(h + 104);
    const uint32_t caps2 = Read32(h + 108);
    if (out.Width == 0 || out.Height == 0)
        return EDdsError::InvalidFormat;
    // A chain that claims no level still holds the top one.
    out.FileLevels = (caps & 0x400008) ? std::max(mipCount, 1u) : 1;
    // The count comes from the file and drives the size loop below, so it is bounded here.
    if (out.FileLevels > 32)
        return EDdsError::InvalidFormat;
    out.PowerOfTwo = IsTextureSizeValid(out.Width) && IsTextureSizeValid(out.Height);

    if (fourCC == FourCC('D', 'X', 'T', '1'))
        out.FormatCode = TEXTURE_CODE_DXT1, out.TextureFormat = Format::DXT1;
    else if (fourCC == FourCC('D', 'X', 'T', '3'))
        out.FormatCode = TEXTURE_CODE_DXT3, out.TextureFormat = Format::DXT3;
    else if (fourCC == FourCC('D', 'X', 'T', '5'))
        out.FormatCode = TEXTURE_CODE_DXT5, out.TextureFormat = Format::DXT5;
    else if (fourCC == FourCC('D', 'X', 'T', '2') || fourCC == FourCC('D', 'X', 'T', '4'))
        return EDdsError::UnsupportedFormat;
    else if ((pfFlags & 4) && (fourCC == 12 || fourCC == 14 || fourCC == 15))
        return EDdsError::UnsupportedFormat;
    else
    {
        const SUncompressedRow* match = nullptr;
        for (const SUncompressedRow& row : UNCOMPRESSED_ROWS)
        {
            bool same = true;
            for (uint32_t i = 0; i < 8 && same; ++i)
                same = Read32(pf + 4 * i) == row.Block[i];
            if (same)
                match = &row;
        }
        // Uncompressed images need both sides to pass IsTextureSizeValid. Block formats are let
        // through here with PowerOfTwo merely recorded.
        if (!match || !out.PowerOfTwo)
            return EDdsError::UnsupportedFormat;
        out.FormatCode = match->Code;
        out.TextureFormat = match->TextureFormat;
        out.FileBytesPerPixel = match->FileBytes;
        out.TextureBytesPerPixel = match->TextureBytes;
    }
    // The size word keeps 12 bits a side (0 standing for 4096): larger sides cannot be recorded.
    if (out.Width > 4096 || out.Height > 4096)
        return EDdsError::UnsupportedFormat;

    out.Cube = (caps2 & 0xFE00) != 0;
    if (out.Cube)
    {
        // A face is in the file when its bit comes with the cube-map bit; a
        // cube with none holds no data and loads as an empty cube texture.
        out.Faces = 0;
        // Faces are listed by rising bit: caps2 of 0x1600 has the cube-map bit with faces 0 and 2,
        // so Faces is 2 and FaceOrder starts 0, 2.
        for (uint32_t f = 0; f < 6; ++f)
        {
            const uint32_t bits = DDS_CAPS2_CUBEMAP | 0x400u << f;
            if ((caps2 & bits) == bits)
                out.FaceOrder[out.Faces++] = uint8_t(f);
        }
    }
    out.UsedLevels = DdsUsedLevels(out.Width, out.Height, out.FileLevels);

    // Every level of every face must lie inside the data.
    uint64_t total = 0;
    // The sum runs over the levels in the file, not just the ones used. An R5G6B5 image of 64 x 64
    // with two levels needs 128 + 8192 + 2048 = 10368 bytes; longer data is accepted.
    uint32_t w = out.Width, hgt = DdsFaceHeight(out);
    for (uint32_t l = 0; l < out.FileLevels; ++l)
    {
        total += DdsLevelSize(out, w, hgt);
        w = std::max(w / 2, 1u);
        hgt = std::max(hgt / 2, 1u);
    }
    // The 64-bit total keeps the product with the face count from wrapping and passing a file that
    // is too short. A cube with no faces needs just the header.
    if (DDS_DATA_OFFSET + total * out.Faces > imageSize)
        return EDdsError::InvalidFormat;
    return EDdsError::None;
}

void DecodeDXT1Block(const uint8_t* block, uint32_t out[16])
{
    DecodeColours(block, true, out, nullptr);
}

void DecodeDXT5Block(const uint8_t* block, uint32_t out[16])
{
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t palette[8] = {a0, a1};
    // The order of the end values selects the ramp. With 200 and 60 there are six steps between,
    // from (6 * 200 + 60) / 7 = 180 down to 80. With 50 and 100 there are four, from 60 to 90, and
    // the last two entries are fixed at 0 and 255.
    if (a0 > a1)
        for (uint32_t k = 2; k < 8; ++k)
            palette[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    else
    {
        for (uint32_t k = 2; k < 6; ++k)
            palette[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    uint64_t bits = 0;
    // Bytes 2 to 7 form a 48-bit little-endian number, so the last byte goes in first. Each pixel
    // then takes three bits, lowest first.
    for (int i = 5; i >= 0; --i)
        bits = bits << 8 | block[2 + i];
    uint8_t alpha[16];
    for (uint32_t i = 0; i < 16; ++i)
        alpha[i] = uint8_t(palette[(bits >> (3 * i)) & 7]);
    // DXT5 colour blocks always hold four colours.
    DecodeColours(block + 8, false, out, alpha);
}

uint32_t AverageBlock4x4(const uint32_t pixels[16])
{
    uint32_t r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < 16; ++i)
    {
        r += pixels[i] >> 24;
        g += (pixels[i] >> 16) & 0xFF;
        b += (pixels[i] >> 8) & 0xFF;
    }
    // Each division rounds down, so a single 255 among zeros gives 15. The result has no alpha
    // byte and sits 8 bits lower than the input words.
    return (r / 16) << 16 | (g / 16) << 8 | (b / 16);
}

} // namespace VELMOR
