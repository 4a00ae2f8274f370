/*
 * Compresses pixels into DXT blocks. EncodeDxtImage cuts a level into 4 x 4 blocks and calls one
 * encoder per block. For colours, BoxEnds finds two end colours, ColourBlock settles the layout,
 * and the indices are chosen against the palette that DxtColourPalette will rebuild when decoding.
 * DXT5 alpha is tried in both layouts and one is kept. The order of the two stored ends tells a
 * decoder which layout to read, so ends must be ordered before the palette and indices are made.
 */
#include "tools/DxtEncoder.h"

#include <algorithm>

namespace zvtools
{
namespace
{
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t Pack565(int r, int g, int b)
{
    return uint16_t(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

// Squared distance, enough for comparing and at most 195075. Alpha takes no part.
int Distance(const SPixel& a, const SPixel& b)
{
    const int dr = a.R - b.R, dg = a.G - b.G, db = a.B - b.B;
    return dr * dr + dg * dg + db * db;
}

// The two end colours of the colour box of the chosen pixels, packed; the
// first is the "high" end along the slope of the channel with most range.
void BoxEnds(const SPixel pixels[16], const bool use[16], uint16_t& high, uint16_t& low)
{
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0}, sum[3] = {0, 0, 0}, n = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (!use[i])
            continue;
        const int c[3] = {pixels[i].R, pixels[i].G, pixels[i].B};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
            sum[k] += c[k];
        }
        ++n;
    }
    // Without any chosen pixel the bounds would still be inverted, so both ends become black. This
    // happens when all pixels of a block are transparent.
    if (n == 0)
    {
        high = low = 0;
        return;
    }
    // The channel with the widest range is the reference; on a tie the earlier one stays. Its own
    // ends are never swapped.
    int ref = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[ref] - lo[ref])
            ref = k;
    // Covariance of each channel with the reference one: a falling channel
    // swaps its ends so the box diagonal follows the colours.
    for (int k = 0; k < 3; ++k)
    {
        if (k == ref)
            continue;
        long long cov = 0;
        for (int i = 0; i < 16; ++i)
        {
            if (!use[i])
                continue;
            const int c[3] = {pixels[i].R, pixels[i].G, pixels[i].B};
            // Scaling by n instead of dividing by it keeps the deviations from the mean in whole
            // numbers, and only the sign of the sum matters. If red rises from 0 to 200 while
            // green falls from 100 to 0, the sum is negative and the high end becomes red 200,
            // green 0.
            cov += (long long)(c[ref] * n - sum[ref]) * (c[k] * n - sum[k]);
        }
        if (cov < 0)
            std::swap(lo[k], hi[k]);
    }
    high = Pack565(hi[0], hi[1], hi[2]);
    low = Pack565(lo[0], lo[1], lo[2]);
}

// Pixel 0 takes the lowest two bits. The strict comparison keeps the lower index on a tie, and
// entries = 3 keeps index 3 out of the choice.
uint32_t NearestIndices(const SPixel pixels[16], const SPixel palette[4], int entries)
{
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
    {
        int best = 0;
        for (int k = 1; k < entries; ++k)
            if (Distance(pixels[i], palette[k]) < Distance(pixels[i], palette[best]))
                best = k;
        indices |= uint32_t(best) << (2 * i);
    }
    return indices;
}

// A block that decodes as four colours: colour 0 > colour 1. Equal ends are
// moved one step apart, and the pixels then use the unmoved end.
void FourColourBlock(const SPixel pixels[16], uint16_t a, uint16_t b, bool allowEqual, uint8_t out[8])
{
    // The swap comes before the palette is built, so the indices refer to the ends as stored.
    if (a < b)
        std::swap(a, b);
    if (a == b && !allowEqual)
    {
        // Adding one to 0xFFFF would wrap to 0 and turn the order round, so in that case the other
        // end moves down.
        if (a == 0xFFFF)
            b = 0xFFFE;
        else
            ++a;
    }
    SPixel palette[4];
    DxtColourPalette(a, b, true, palette);
    Put16(out, a);
    Put16(out + 2, b);
    // Ends that are still equal would make DXT1 read the three-colour layout, where index 3 is
    // black; index 0 is the end colour in either layout.
    Put32(out + 4, a == b ? 0 : NearestIndices(pixels, palette, 4));
}

void ColourBlock(const SPixel pixels[16], Dxt1Mode mode, uint8_t out[8])
{
    bool transparent[16], use[16];
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i)
    {
        // Transparent pixels are left out of the colour box, so their hidden colour cannot pull
        // the ends away from the visible ones.
        transparent[i] = mode != Dxt1Mode::FourColour && pixels[i].A < 128;
        use[i] = !transparent[i];
        anyTransparent |= transparent[i];
    }
    uint16_t high, low;
    BoxEnds(pixels, use, high, low);
    if (mode == Dxt1Mode::FourColour || (mode == Dxt1Mode::Auto && !anyTransparent))
    {
        // Auto keeps equal ends equal: every index 0 reads the same in both layouts.
        FourColourBlock(pixels, high, low, mode == Dxt1Mode::Auto, out);
        return;
    }
    // Colour 0 <= colour 1 selects the three-colour layout, and equal ends are fine here.
    const uint16_t c0 = std::min(high, low), c1 = std::max(high, low);
    SPixel palette[4];
    DxtColourPalette(c0, c1, false, palette);
    uint32_t indices = NearestIndices(pixels, palette, 3);
    for (int i = 0; i < 16; ++i)
        if (transparent[i])
            indices |= 3u << (2 * i);
    Put16(out, c0);
    Put16(out + 2, c1);
    Put32(out + 4, indices);
}

// The colour half of a DXT3 or DXT5 block: alpha lives in the other half,
// so every pixel counts for the colours.
void OpaqueColourBlock(const SPixel pixels[16], uint8_t out[8])
{
    SPixel opaque[16];
    // With alpha forced to 255, Auto finds no transparent pixel and so always takes the
    // four-colour path.
    for (int i = 0; i < 16; ++i)
        opaque[i] = {pixels[i].R, pixels[i].G, pixels[i].B, 255};
    ColourBlock(opaque, Dxt1Mode::Auto, out);
}

// Indices and summed squared error of the alphas against one palette.
uint64_t AlphaIndices(const SPixel pixels[16], const uint8_t palette[8], long long& error)
{
    uint64_t bits = 0;
    error = 0;
    for (int i = 0; i < 16; ++i)
    {
        // The starting error lies above the largest possible one, 255 * 255, so the first entry is
        // always taken.
        int best = 0, bestError = 1 << 30;
        for (int k = 0; k < 8; ++k)
        {
            const int d = pixels[i].A - palette[k];
            if (d * d < bestError)
            {
                bestError = d * d;
                best = k;
            }
        }
        error += bestError;
        bits |= uint64_t(best) << (3 * i);
    }
    return bits;
}

void AlphaEnds(const SPixel pixels[16], bool eightValues, uint8_t& a0, uint8_t& a1)
{
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int a = pixels[i].A;
        if (!eightValues && (a == 0 || a == 255))
            continue; // the six-value layout has 0 and 255 of its own
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    // Only the six-value layout can get here, when every alpha is 0 or 255; ends of 0 still leave
    // both values in the palette.
    if (lo > hi)
        lo = hi = 0;
    if (eightValues)
    {
        if (hi == lo)
        {
            // Equal ends would read as the other layout: part them by one.
            if (hi == 255)
                --lo;
            else
                ++hi;
        }
        // The larger end goes first, which marks the eight-value layout. A block with alpha 80
        // throughout gets the ends 81 and 80 and stays exact through index 1.
        a0 = uint8_t(hi);
        a1 = uint8_t(lo);
    }
    else
    {
        a0 = uint8_t(lo);
        a1 = uint8_t(hi);
    }
}

void AlphaBlock(const SPixel pixels[16], Dxt5AlphaMode mode, uint8_t out[8])
{
    uint8_t a0[2], a1[2], palette[2][8];
    uint64_t bits[2];
    long long error[2];
    // Slot 0 is the eight-value layout and slot 1 the six-value one. A block with alphas 0, 100
    // and 255 shows the gain: six values hold all three exactly, while the nearest of the eight to
    // 100 is 109.
    for (int m = 0; m < 2; ++m)
    {
        AlphaEnds(pixels, m == 0, a0[m], a1[m]);
        Dxt5AlphaPalette(a0[m], a1[m], palette[m]);
        bits[m] = AlphaIndices(pixels, palette[m], error[m]);
    }
    const int m = mode == Dxt5AlphaMode::EightValues ? 0
                  : mode == Dxt5AlphaMode::SixValues ? 1
                                                     : (error[1] < error[0] ? 1 : 0);
    out[0] = a0[m];
    out[1] = a1[m];
    for (int i = 0; i < 6; ++i)
        out[2 + i] = uint8_t(bits[m] >> (8 * i));
}
} // namespace

void EncodeDxt1Block(const SPixel pixels[16], Dxt1Mode mode, uint8_t out[8])
{
    ColourBlock(pixels, mode, out);
}

void EncodeDxt3Block(const SPixel pixels[16], uint8_t out[16])
{
    // The nibbles are OR-ed in below, so the bytes must start at 0.
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    // Alpha 128 rounds to (1920 + 127) / 255 = 8, which decodes to 136.
    for (int i = 0; i < 16; ++i)
        out[i / 2] |= uint8_t(((pixels[i].A * 15 + 127) / 255) << (4 * (i & 1)));
    OpaqueColourBlock(pixels, out + 8);
}

void EncodeDxt5Block(const SPixel pixels[16], Dxt5AlphaMode mode, uint8_t out[16])
{
    AlphaBlock(pixels, mode, out);
    OpaqueColourBlock(pixels, out + 8);
}

std::vector<uint8_t> EncodeDxtImage(DxtFormat format, const SImage& image, const SDxtOptions& options)
{
    const uint32_t blocksX = std::max(1u, (image.Width + 3) / 4),
                   blocksY = std::max(1u, (image.Height + 3) / 4);
    const uint32_t blockBytes = DxtBlockBytes(format);
    std::vector<uint8_t> out(size_t(blocksX) * blocksY * blockBytes);
    // An empty picture gives zeroed blocks; going on would wrap Width - 1 or Height - 1 to a huge
    // coordinate.
    if (image.Width == 0 || image.Height == 0)
        return out;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx)
        {
            SPixel pixels[16];
            // Clamping repeats the last column and row: with a width of 6, the second block reads
            // columns 4, 5, 5 and 5.
            for (uint32_t i = 0; i < 16; ++i)
                pixels[i] = image.At(std::min(bx * 4 + i % 4, image.Width - 1),
                                     std::min(by * 4 + i / 4, image.Height - 1));
            uint8_t* block = out.data() + size_t(by * blocksX + bx) * blockBytes;
            if (format == DxtFormat::Dxt1)
                EncodeDxt1Block(pixels, options.Dxt1, block);
            else if (format == DxtFormat::Dxt3)
                EncodeDxt3Block(pixels, block);
            else
                EncodeDxt5Block(pixels, options.Dxt5Alpha, block);
        }
    return out;
}

} // namespace zvtools
