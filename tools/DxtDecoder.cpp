/*
 * Turns DXT1, DXT3 and DXT5 blocks back into pixels. DecodeDxtImage walks the blocks of a level
 * and picks the block decoder by format; each of these first decodes the colour half and then,
 * where needed, corrects the alpha. The palette functions are also what the encoder picks its
 * indices against, so a change to their rounding changes the encoded files as well. Everything
 * works on the caller's buffers and keeps no state.
 */
#include "tools/DxtDecoder.h"

namespace zvtools
{
namespace
{
uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void DecodeColourBlock(const uint8_t* block, bool alwaysFourColour, SPixel out[16])
{
    const uint16_t c0 = Get16(block), c1 = Get16(block + 2);
    SPixel palette[4];
    // In DXT1 the order of the two packed colours selects the layout: colour 0 > colour 1 means
    // four colours, otherwise three plus black. DXT3 and DXT5 override that test.
    DxtColourPalette(c0, c1, alwaysFourColour || c0 > c1, palette);
    const uint32_t indices = Get32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = palette[(indices >> (2 * i)) & 3];
}
} // namespace

uint32_t DxtBlockBytes(DxtFormat format)
{
    return format == DxtFormat::Dxt1 ? 8 : 16;
}

// Gives v * 255 / 31 rounded to nearest without a division, for v in 0..31: 16 makes t = 4096,
// then (4096 + 128) >> 5 = 132, where the exact value is 131.6.
uint8_t Expand5(uint32_t v)
{
    const uint32_t t = v * 255 + 16;
    return uint8_t((t + (t >> 5)) >> 5);
}

uint8_t Expand6(uint32_t v)
{
    const uint32_t t = v * 255 + 32;
    return uint8_t((t + (t >> 6)) >> 6);
}

SPixel Unpack565(uint16_t c)
{
    return {Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31), 255};
}

// The caller chooses the layout, and the order of c0 and c1 is not checked here. Divisions round
// down: white and black ends give 170 and 85 in between.
void DxtColourPalette(uint16_t c0, uint16_t c1, bool fourColour, SPixel out[4])
{
    const SPixel a = Unpack565(c0), b = Unpack565(c1);
    out[0] = a;
    out[1] = b;
    if (fourColour)
    {
        out[2] = {uint8_t((2 * a.R + b.R) / 3), uint8_t((2 * a.G + b.G) / 3), uint8_t((2 * a.B + b.B) / 3),
                  255};
        out[3] = {uint8_t((a.R + 2 * b.R) / 3), uint8_t((a.G + 2 * b.G) / 3), uint8_t((a.B + 2 * b.B) / 3),
                  255};
    }
    else
    {
        out[2] = {uint8_t((a.R + b.R) / 2), uint8_t((a.G + b.G) / 2), uint8_t((a.B + b.B) / 2), 255};
        out[3] = {0, 0, 0, 255};
    }
}

void Dxt5AlphaPalette(uint8_t a0, uint8_t a1, uint8_t out[8])
{
    out[0] = a0;
    out[1] = a1;
    // The order of the ends selects the layout, and equal ends take the six-value one. The weights
    // add up to 7 or 5: ends 100 and 200 give (4 * 100 + 200) / 5 = 120 at index 2.
    if (a0 > a1)
    {
        for (int k = 2; k < 8; ++k)
            out[k] = uint8_t(((8 - k) * a0 + (k - 1) * a1) / 7);
    }
    else
    {
        for (int k = 2; k < 6; ++k)
            out[k] = uint8_t(((6 - k) * a0 + (k - 1) * a1) / 5);
        out[6] = 0;
        out[7] = 255;
    }
}

void DecodeDxt1Block(const uint8_t* block, SPixel out[16], bool index3Transparent)
{
    DecodeColourBlock(block, false, out);
    const uint16_t c0 = Get16(block), c1 = Get16(block + 2);
    // With colour 0 > colour 1, index 3 is a real blended colour and must stay opaque.
    if (!index3Transparent || c0 > c1)
        return;
    const uint32_t indices = Get32(block + 4);
    for (int i = 0; i < 16; ++i)
        if (((indices >> (2 * i)) & 3) == 3)
            out[i] = {0, 0, 0, 0};
}

void DecodeDxt3Block(const uint8_t* block, SPixel out[16])
{
    DecodeColourBlock(block + 8, true, out);
    for (int i = 0; i < 16; ++i)
    {
        // The even pixel of each pair sits in the low nibble. Multiplying by 17 spreads 0..15 over
        // 0..255 exactly. The colour pass has set alpha to 255, so this must run after it.
        const uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
        out[i].A = uint8_t(nibble * 17);
    }
}

void DecodeDxt5Block(const uint8_t* block, SPixel out[16])
{
    DecodeColourBlock(block + 8, true, out);
    uint8_t palette[8];
    Dxt5AlphaPalette(block[0], block[1], palette);
    // The sixteen 3-bit indices are gathered into one 48-bit value because some cross a byte
    // border: pixel 5 uses bits 15 to 17.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i].A = palette[(bits >> (3 * i)) & 7];
}

SImage DecodeDxtImage(DxtFormat format, uint32_t width, uint32_t height, const uint8_t* data,
                      bool index3Transparent)
{
    SImage image(width, height);
    const uint32_t blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx)
        {
            SPixel pixels[16];
            // No data length is passed in, so the caller must make sure that every block is
            // present.
            const uint8_t* block = data + size_t(by * blocksX + bx) * DxtBlockBytes(format);
            if (format == DxtFormat::Dxt1)
                DecodeDxt1Block(block, pixels, index3Transparent);
            else if (format == DxtFormat::Dxt3)
                DecodeDxt3Block(block, pixels);
            else
                DecodeDxt5Block(block, pixels);
            for (uint32_t i = 0; i < 16; ++i)
            {
                const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Edge blocks hold padding pixels when a side is not a multiple of 4; those are
                // dropped.
                if (x < width && y < height)
                    image.At(x, y) = pixels[i];
            }
        }
    return image;
}

} // namespace zvtools
