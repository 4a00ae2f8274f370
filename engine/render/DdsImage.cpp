/*
 * Reads the header of a DDS image in memory and unpacks one mip level per call into 0xAARRGGBB
 * words. ReadDdsImageInfo has to succeed first: it fills the description the other two public
 * steps work from, and they rely on its limits for sides, level count and bit depth without
 * checking them again. DecodeDdsLevel adds up the sizes of the larger levels to find its data,
 * then takes a mask path for plain RGB or a block path for DXT. The block decoders give
 * 0xRRGGBBAA, so the block path reorders each word as it stores it. No state is kept between
 * calls.
 */
#include "engine/render/DdsImage.h"

#include "engine/render/DdsLoader.h"

#include <cstring>

namespace
{

constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBE_FACES = 0xFE00;
// Larger sides than any device takes; keeps level sizes well inside size_t.
constexpr uint32_t MAX_SIDE = 16384;

uint32_t ReadU32(const uint8_t* p)
{
    // Assembled byte by byte, so the value is little-endian on any host and p needs no alignment.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

uint32_t Expand5(uint32_t v)
{
    // Rounded v * 255 / 31 without a division: v = 16 gives t = 4096, then (4096 + 128) >> 5 =
    // 132, and v = 31 gives 255.
    const uint32_t t = v * 255 + 16;
    return (t + (t >> 5)) >> 5;
}

uint32_t Expand6(uint32_t v)
{
    const uint32_t t = v * 255 + 32;
    return (t + (t >> 6)) >> 6;
}

struct SRgb
{
    uint32_t r, g, b;
};

SRgb Unpack565(uint32_t c)
{
    return {Expand5(c >> 11 & 31), Expand6(c >> 5 & 63), Expand5(c & 31)};
}

uint32_t PackRgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r << 24 | g << 16 | b << 8 | a;
}

// Colour part of a block; fourColour forces the four-colour reading (DXT3, DXT5).
void DecodeColourBlock(const uint8_t* block, uint32_t out[16], bool fourColour, bool punchThrough)
{
    const uint32_t c0 = uint32_t(block[0]) | uint32_t(block[1]) << 8;
    const uint32_t c1 = uint32_t(block[2]) | uint32_t(block[3]) << 8;
    const SRgb a = Unpack565(c0), b = Unpack565(c1);
    uint32_t palette[4];
    palette[0] = PackRgba(a.r, a.g, a.b, 255);
    palette[1] = PackRgba(b.r, b.g, b.b, 255);
    // The order of the two stored colours selects the mode, so they must be compared as raw 565
    // words before any expansion; equal words select three colours.
    if (fourColour || c0 > c1)
    {
        palette[2] = PackRgba((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
        palette[3] = PackRgba((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
    }
    else
    {
        palette[2] = PackRgba((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 255);
        // Zero clears alpha along with the colour, while the other choice is opaque black.
        palette[3] = punchThrough ? 0u : PackRgba(0, 0, 0, 255);
    }
    // Two bits a pixel, the top left pixel in the lowest pair.
    const uint32_t indices = ReadU32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[indices >> (2 * i) & 3];
}

// Bits of the mask as (shift, width), so a channel widens to 8 bits.
struct SChannel
{
    uint32_t Shift = 0;
    uint32_t Bits = 0;
};

// Finds the lowest run of set bits: 0x07E0 gives shift 5 and width 6. An empty mask must return
// early, since the first loop would find no set bit to stop at.
SChannel ChannelOf(uint32_t mask)
{
    SChannel c;
    if (!mask)
        return c;
    while (!(mask >> c.Shift & 1))
        ++c.Shift;
    while (c.Shift + c.Bits < 32 && (mask >> (c.Shift + c.Bits) & 1))
        ++c.Bits;
    return c;
}

// Brings a channel to 8 bits, or returns the caller's default when the format lacks it. Wider
// fields keep their top 8 bits; narrower ones are scaled with rounding, so 16 in a 5-bit field
// gives (4080 + 15) / 31 = 132.
uint32_t Widen(uint32_t pixel, const SChannel& c, uint32_t absent)
{
    if (!c.Bits)
        return absent;
    // A mask of all 32 bits is one channel of 32 bits: no shift by 32.
    const uint32_t field = c.Bits >= 32 ? 0xFFFFFFFFu : (1u << c.Bits) - 1;
    const uint32_t v = pixel >> c.Shift & field;
    if (c.Bits >= 8)
        return v >> (c.Bits - 8);
    const uint32_t max = (1u << c.Bits) - 1;
    return (v * 255 + max / 2) / max;
}

uint32_t BlockBytes(DdsPixelKind kind)
{
    return kind == DdsPixelKind::Dxt1 ? 8 : 16;
}

} // namespace

void DecodeDxt1BlockPunch(const uint8_t* block, uint32_t out[16])
{
    DecodeColourBlock(block, out, false, true);
}

void DecodeDxt3Block(const uint8_t* block, uint32_t out[16])
{
    // The colour half comes second in the block. It is decoded first because it writes whole words
    // with alpha 255, which the loop then replaces.
    DecodeColourBlock(block + 8, out, true, false);
    for (int i = 0; i < 16; ++i)
    {
        // Four bits a pixel, low half of each byte first; times 17 spreads 0-15 over 0-255, so 8
        // becomes 136.
        const uint32_t a4 = block[i / 2] >> (4 * (i & 1)) & 15;
        out[i] = (out[i] & 0xFFFFFF00u) | (a4 * 17);
    }
}

bool ReadDdsImageInfo(const void* data, size_t size, SDdsImageInfo& info)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < DDS_HEADER_BYTES || std::memcmp(p, "DDS ", 4) != 0 || ReadU32(p + 4) != 124)
        return false;
    // From here on a refusal leaves info partly filled, so its contents count only when the result
    // is true.
    info = {};
    info.Height = ReadU32(p + 12);
    info.Width = ReadU32(p + 16);
    if (!info.Width || !info.Height || info.Width > MAX_SIDE || info.Height > MAX_SIDE)
        return false;
    const uint32_t caps = ReadU32(p + 108);
    info.Levels = (caps & (DDSCAPS_COMPLEX | DDSCAPS_MIPMAP)) ? ReadU32(p + 28) : 1;
    if (info.Levels == 0)
        info.Levels = 1;
    // Bounds the loop over levels in DecodeDdsLevel, as the count comes straight from the file.
    if (info.Levels > 32)
        return false;
    info.Cube = (ReadU32(p + 112) & DDSCAPS2_CUBE_FACES) != 0;
    const uint32_t pfFlags = ReadU32(p + 80);
    const uint32_t fourCC = ReadU32(p + 84);
    if (pfFlags & DDPF_FOURCC)
    {
        if (fourCC == FourCC('D', 'X', 'T', '1'))
            info.Kind = DdsPixelKind::Dxt1;
        else if (fourCC == FourCC('D', 'X', 'T', '3'))
            info.Kind = DdsPixelKind::Dxt3;
        else if (fourCC == FourCC('D', 'X', 'T', '5'))
            info.Kind = DdsPixelKind::Dxt5;
        else
            return false;
    }
    else if (pfFlags & DDPF_RGB)
    {
        info.Kind = DdsPixelKind::Rgb;
        info.BitCount = ReadU32(p + 88);
        if (info.BitCount != 16 && info.BitCount != 24 && info.BitCount != 32)
            return false;
        info.RedMask = ReadU32(p + 92);
        info.GreenMask = ReadU32(p + 96);
        info.BlueMask = ReadU32(p + 100);
        info.AlphaMask = (pfFlags & DDPF_ALPHAPIXELS) ? ReadU32(p + 104) : 0;
    }
    else
        return false;
    info.DataOffset = DDS_HEADER_BYTES;
    return true;
}

// Partial blocks count as whole ones: a 5 x 5 DXT1 level takes 2 x 2 blocks of 8 bytes, 32 in all.
size_t DdsImageLevelBytes(const SDdsImageInfo& info, uint32_t width, uint32_t height)
{
    if (info.Kind == DdsPixelKind::Rgb)
        return size_t(width) * height * (info.BitCount / 8);
    return size_t((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(info.Kind);
}

// The caller provides room at out for the level's own size, each side halved once per level and
// never below 1. Nothing is written when the result is false.
bool DecodeDdsLevel(const void* data, size_t size, const SDdsImageInfo& info, uint32_t level, uint32_t* out)
{
    if (level >= info.Levels)
        return false;
    // Level 1 of a 64 x 16 DXT1 image starts at 128 + 16 * 4 * 8 = 640 and measures 32 x 8.
    size_t offset = info.DataOffset;
    uint32_t w = info.Width, h = info.Height;
    for (uint32_t l = 0; l < level; ++l)
    {
        offset += DdsImageLevelBytes(info, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    const size_t bytes = DdsImageLevelBytes(info, w, h);
    // The offset is tested first, so the subtraction cannot wrap around.
    if (offset > size || size - offset < bytes)
        return false;
    const uint8_t* src = static_cast<const uint8_t*>(data) + offset;

    if (info.Kind == DdsPixelKind::Rgb)
    {
        const SChannel r = ChannelOf(info.RedMask), g = ChannelOf(info.GreenMask),
                       b = ChannelOf(info.BlueMask), a = ChannelOf(info.AlphaMask);
        const uint32_t bpp = info.BitCount / 8;
        // Pixels are read back to back, with no padding between rows.
        for (size_t i = 0; i < size_t(w) * h; ++i, src += bpp)
        {
            uint32_t pixel = 0;
            for (uint32_t k = 0; k < bpp; ++k)
                pixel |= uint32_t(src[k]) << (8 * k);
            out[i] = Widen(pixel, a, 255) << 24 | Widen(pixel, r, 0) << 16 | Widen(pixel, g, 0) << 8 |
                     Widen(pixel, b, 0);
        }
        return true;
    }

    const uint32_t blockBytes = BlockBytes(info.Kind);
    uint32_t texels[16];
    for (uint32_t by = 0; by < (h + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx, src += blockBytes)
        {
            if (info.Kind == DdsPixelKind::Dxt1)
                DecodeDxt1BlockPunch(src, texels);
            else if (info.Kind == DdsPixelKind::Dxt3)
                DecodeDxt3Block(src, texels);
            else
                VELMOR::DecodeDXT5Block(src, texels);
            for (uint32_t i = 0; i < 16; ++i)
            {
                const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // A block at the right or bottom edge still holds 16 pixels; those beyond the
                // level are dropped, or they would land in the next row or past the end of out.
                if (x >= w || y >= h)
                    continue;
                const uint32_t rgba = texels[i];
                out[size_t(y) * w + x] = (rgba & 0xFF) << 24 | rgba >> 8; // 0xRRGGBBAA -> 0xAARRGGBB
            }
        }
    return true;
}
