/*
 * Checks a DXT1, DXT3 and DXT5 block codec from both sides. The decoder is first pinned against
 * blocks written out by hand, with expected values worked out from the format. The encoder tests
 * then lean on that decoder: they encode sixteen pixels, look at the order of the two stored ends,
 * decode again and compare with the source. That order matters because it selects the palette
 * layout, so a right picture with the wrong order would still be a wrong block. The last test runs
 * whole images through the same round trip.
 */
#include "tools/DdsWriter.h"
#include "tools/DxtDecoder.h"
#include "tools/DxtEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace zvtools;

namespace
{

// The block stores its ends low byte first, so bytes 0x00, 0xF8 read as 0xF800. The tests compare
// these raw 565 numbers, because the decoder picks the layout from their order and not from the
// expanded colours.
uint16_t Colour0(const uint8_t* b)
{
    return uint16_t(b[0] | b[1] << 8);
}
uint16_t Colour1(const uint8_t* b)
{
    return uint16_t(b[2] | b[3] << 8);
}

void Fill(SPixel out[16], SPixel p)
{
    for (int i = 0; i < 16; ++i)
        out[i] = p;
}

} // namespace

TEST(DxtDecoder, ReadsHandMadeBlocks)
{
    // Red and blue ends, four colours; indices 0, 1, 2, 3 along the first row.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    // 0xF800 is greater than 0x001F, which selects four colours. The index byte 0xE4 is 11 10 01
    // 00 in binary and is read from the low bits up, giving 0, 1, 2, 3. Index 2 is two thirds red
    // and one third blue: 2 * 255 / 3 = 170 and 255 / 3 = 85. Pixel 4 starts the second row, whose
    // index byte is 0, so it shows the first end again.
    SPixel p[16];
    DecodeDxt1Block(four, p);
    EXPECT_EQ(p[0], (SPixel{255, 0, 0, 255}));
    EXPECT_EQ(p[1], (SPixel{0, 0, 255, 255}));
    EXPECT_EQ(p[2], (SPixel{170, 0, 85, 255}));
    EXPECT_EQ(p[3], (SPixel{85, 0, 170, 255}));
    EXPECT_EQ(p[4], (SPixel{255, 0, 0, 255}));

    // The same ends swapped: three colours, midpoint, then black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    // Now colour 0 is the smaller number, so index 2 becomes the midpoint, 255 / 2 = 127 rounded
    // down, and index 3 is a fixed entry. The third argument decides whether that entry is opaque
    // black or fully transparent.
    DecodeDxt1Block(three, p);
    EXPECT_EQ(p[2], (SPixel{127, 0, 127, 255}));
    EXPECT_EQ(p[3], (SPixel{0, 0, 0, 255}));
    DecodeDxt1Block(three, p, true);
    EXPECT_EQ(p[3], (SPixel{0, 0, 0, 0}));

    // DXT5 alphas 200 and 100 (eight values), index k in pixel k for k < 8.
    uint8_t five[16] = {200, 100};
    // Alpha indices take three bits each, with pixel 0 in the lowest bits, so they cross byte
    // borders and are easiest to build in one integer. Indices 0 to 7 give 0xFAC688, stored low
    // byte first as 88 C6 FA. The upper 24 bits stay zero, which leaves pixels 8 to 15 on index 0.
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits |= uint64_t(k) << (3 * k);
    for (int i = 0; i < 6; ++i)
        five[2 + i] = uint8_t(bits >> (8 * i));
    DecodeDxt5Block(five, p);
    // Entries 2 to 7 walk from the first end to the second in sevenths, rounded down: (6 * 200 +
    // 100) / 7 = 185, and the last is (200 + 6 * 100) / 7 = 114.
    const int eight[8] = {200, 100, 185, 171, 157, 142, 128, 114};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p[k].A, eight[k]) << k;
    // Ends swapped: six values, then 0 and 255.
    five[0] = 100;
    five[1] = 200;
    DecodeDxt5Block(five, p);
    // With the first end not above the second the steps are fifths: (4 * 100 + 200) / 5 = 120. The
    // index bytes are unchanged, so only the order of the ends moves the results.
    const int six[8] = {100, 200, 120, 140, 160, 180, 0, 255};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p[k].A, six[k]) << k;

    // The expected values match repeating the top bits below the low end: 16 in five bits gives
    // 128 + 4 = 132, and 32 in six bits gives 128 + 2 = 130. The largest input must reach 255, or
    // white would decode as grey.
    EXPECT_EQ(Expand5(31), 255);
    EXPECT_EQ(Expand5(16), 132);
    EXPECT_EQ(Expand6(63), 255);
    EXPECT_EQ(Expand6(32), 130);
}

TEST(DxtEncoder, Dxt1FourColourBlockGivesTheIntendedTexels)
{
    // Pixels on the palette of two 565 ends decode exactly.
    SPixel palette[4];
    // The source pixels come from the palette itself, so a lossless encoding exists and the
    // comparison below can be exact. The ends expand to magenta and green, which puts (170, 85,
    // 170) and (85, 170, 85) between them. The index (i * 7) % 4 runs 0, 3, 2, 1 and repeats, so
    // each entry is used four times.
    DxtColourPalette(0xF81F, 0x07E0, true, palette);
    SPixel in[16];
    for (int i = 0; i < 16; ++i)
        in[i] = palette[(i * 7) % 4];
    uint8_t block[8];
    EncodeDxt1Block(in, Dxt1Mode::Auto, block);
    EXPECT_GT(Colour0(block), Colour1(block));
    SPixel out[16];
    DecodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], in[i]) << i;
}

TEST(DxtEncoder, Dxt1ThreeColourBlocks)
{
    // Two opaque colours and transparent pixels: colour 0 <= colour 1 and
    // index 3 where alpha is below 128.
    SPixel in[16];
    // White, black and transparent pixels take turns. The colour 9, 9, 9 under the low alpha must
    // not influence the ends: index 3 has no colour of its own, and those pixels are expected back
    // as all zeros.
    for (int i = 0; i < 16; ++i)
        in[i] = i % 3 == 0   ? SPixel{255, 255, 255, 255}
                : i % 3 == 1 ? SPixel{0, 0, 0, 255}
                             : SPixel{9, 9, 9, 20};
    uint8_t block[8];
    EncodeDxt1Block(in, Dxt1Mode::Auto, block);
    EXPECT_LE(Colour0(block), Colour1(block));
    SPixel out[16];
    // Without the last argument index 3 would decode as opaque black and the transparent pixels
    // would fail on alpha.
    DecodeDxt1Block(block, out, true);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], (i % 3 == 2 ? SPixel{0, 0, 0, 0} : in[i])) << i;

    // Forced on an opaque block: the midpoint entry is used.
    for (int i = 0; i < 16; ++i)
        in[i] = i < 8 ? SPixel{0, 0, 0, 255} : SPixel{255, 255, 255, 255};
    // 127 is (0 + 255) / 2 rounded down, so only the three-colour layout holds it exactly. Four
    // colours between black and white would offer 85 and 170 instead.
    in[5] = {127, 127, 127, 255};
    EncodeDxt1Block(in, Dxt1Mode::ThreeColour, block);
    EXPECT_LE(Colour0(block), Colour1(block));
    DecodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], in[i]) << i;
}

TEST(DxtEncoder, SolidBlocksReadTheSameInEitherLayout)
{
    SPixel in[16], out[16];
    // The fill colour is built from 565 values, (165, 162, 82) after expansion, so one stored end
    // can hold it without loss and the comparison needs no tolerance.
    Fill(in, {Expand5(20), Expand6(40), Expand5(10), 255});
    uint8_t block[8];
    EncodeDxt1Block(in, Dxt1Mode::Auto, block);
    DecodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], in[i]);
    // Forced four colours parts equal ends and still hits the colour.
    EncodeDxt1Block(in, Dxt1Mode::FourColour, block);
    // Equal ends would make the decoder read three colours, so the forced layout needs two
    // different ends with the first one larger, while the indices still pick an entry that gives
    // the fill colour.
    EXPECT_GT(Colour0(block), Colour1(block));
    DecodeDxt1Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], in[i]);
    // White is the edge case for parting the ends: 0xFFFF has no larger 565 value, so the other
    // end has to move down.
    Fill(in, {255, 255, 255, 255});
    EncodeDxt1Block(in, Dxt1Mode::FourColour, block);
    EXPECT_GT(Colour0(block), Colour1(block));
    DecodeDxt1Block(block, out);
    EXPECT_EQ(out[7], in[7]);
}

TEST(DxtEncoder, Dxt5AlphaModes)
{
    SPixel in[16], out[16];
    uint8_t block[16];
    // Only soft alphas: eight values, both ends hit exactly.
    for (int i = 0; i < 16; ++i)
        in[i] = {50, 60, 70, uint8_t(i < 8 ? 30 : 170)};
    EncodeDxt5Block(in, Dxt5AlphaMode::Auto, block);
    // The larger end comes first for eight values, here 170 and then 30. Both source alphas are
    // ends, so no interpolation error can enter.
    EXPECT_GT(block[0], block[1]);
    DecodeDxt5Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i].A, in[i].A) << i;

    // 0 and 255 beside soft alphas: six values, 0 and 255 exact.
    for (int i = 0; i < 16; ++i)
        in[i].A = uint8_t(i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : i % 4 == 2 ? 100 : 140);
    // Six values fit this block exactly: 100 and 140 become the ends, while 0 and 255 come from
    // the fixed entries. Eight values between 255 and 0 would pass through 109 and 145 and miss
    // both soft alphas.
    EncodeDxt5Block(in, Dxt5AlphaMode::Auto, block);
    EXPECT_LE(block[0], block[1]);
    DecodeDxt5Block(block, out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i].A, in[i].A) << i;

    // Forced modes.
    EncodeDxt5Block(in, Dxt5AlphaMode::EightValues, block);
    EXPECT_GT(block[0], block[1]);
    // A single alpha leaves no natural pair of ends. Eight values need the first end strictly
    // above the second, so the ends must differ and 77 must still be reachable. Six values accept
    // equal ends.
    Fill(in, {1, 2, 3, 77});
    EncodeDxt5Block(in, Dxt5AlphaMode::EightValues, block);
    EXPECT_GT(block[0], block[1]);
    DecodeDxt5Block(block, out);
    EXPECT_EQ(out[3].A, 77);
    EncodeDxt5Block(in, Dxt5AlphaMode::SixValues, block);
    EXPECT_LE(block[0], block[1]);
    DecodeDxt5Block(block, out);
    EXPECT_EQ(out[3].A, 77);
}

TEST(DxtEncoder, Dxt3KeepsFourBitAlpha)
{
    SPixel in[16], out[16];
    // Multiples of 17 are the sixteen levels four bits can express, from 0 to 15 * 17 = 255, so
    // alpha must return unchanged.
    for (int i = 0; i < 16; ++i)
        in[i] = {200, 10, 10, uint8_t(i * 17)};
    uint8_t block[16];
    EncodeDxt3Block(in, block);
    DecodeDxt3Block(block, out);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(out[i].A, i * 17) << i;
        // The tolerance asks for the nearest five-bit red. Level 24 expands to 198 and passes;
        // cutting 200 down to 25 expands to 206 and would fail.
        EXPECT_NEAR(out[i].R, 200, 4);
    }
}

TEST(DxtEncoder, WholeLevelsKeepTheirLookAndAverage)
{
    // A 10 x 6 diagonal gradient (edge blocks padded): every texel close to
    // its source (seven colours in a block share four palette entries, so
    // half a palette step per channel), and the first block's average close to the source block's.
    for (DxtFormat f : {DxtFormat::Dxt1, DxtFormat::Dxt3, DxtFormat::Dxt5})
    {
        SCOPED_TRACE(int(f));
        SImage image(10, 6);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x)
            {
                const uint32_t t = x + y;
                // t runs from 0 to 14, which keeps each channel inside a byte: red reaches 210,
                // green falls to 60, alpha reaches 224. DXT1 gets full alpha so that no pixel
                // turns transparent.
                image.At(x, y) = {uint8_t(15 * t), uint8_t(200 - 10 * t), uint8_t(100 + 5 * t),
                                  uint8_t(f == DxtFormat::Dxt1 ? 255 : 16 * t)};
            }
        const std::vector<uint8_t> data = EncodeDxtImage(f, image);
        // Ten by six pixels round up to three by two blocks. DXT1 uses 8 bytes a block and the
        // others 16, so the sizes are 48 and 96.
        ASSERT_EQ(data.size(), 3u * 2 * DxtBlockBytes(f));
        const SImage back = DecodeDxtImage(f, 10, 6, data.data());
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 10; ++x)
            {
                const SPixel a = image.At(x, y), b = back.At(x, y);
                // Across one block red moves by 90, green by 60 and blue by 30. A third of that is
                // a palette step of 60 summed over the channels, half a step is 30, and the rest
                // of the 36 leaves room for 565 rounding.
                EXPECT_LE(std::abs(a.R - b.R) + std::abs(a.G - b.G) + std::abs(a.B - b.B), 36)
                    << x << "," << y;
                if (f != DxtFormat::Dxt1)
                {
                    // DXT3 levels lie 17 apart, so rounding to the nearest can cost up to 8.
                    EXPECT_LE(std::abs(a.A - b.A), 9) << x << "," << y;
                }
            }
        // Comparing averages catches a block that drifts one way in all its texels while each
        // stays within the looser limit above. Only the top left block is summed, as it has no
        // padding.
        int sum[2][3] = {};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const SPixel a = image.At(x, y), b = back.At(x, y);
                sum[0][0] += a.R, sum[0][1] += a.G, sum[0][2] += a.B;
                sum[1][0] += b.R, sum[1][1] += b.G, sum[1][2] += b.B;
            }
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sum[0][k] / 16, sum[1][k] / 16, 6) << k;
    }
}
