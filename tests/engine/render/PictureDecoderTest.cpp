/*
 * Checks DecodePicture by encoding known pictures with the tools' writers and comparing the texels
 * that come back. Uncompressed and DXT files, PNG and JPEG all end as 32-bit words with alpha in
 * the top byte, one array per mip level. Lossless forms must match exactly, narrow or lossy ones
 * within a tolerance. Damaged input must make the decoder return false.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/DdsImage.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/PictureDecoder.h"
#include "tools/DdsWriter.h"
#include "tools/DxtDecoder.h"
#include "tools/PictureWriter.h"

namespace
{

// A picture whose every pixel differs, with alpha running across it.
zvtools::SImage Gradient(uint32_t w, uint32_t h)
{
    zvtools::SImage image(w, h);
    // A side of one pixel would divide by zero, hence the fallback to 1 in the ramps. Alpha falls
    // by 3 per column, so it stays within a byte up to column 85.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.At(x, y) = {uint8_t(x * 255 / (w - 1 ? w - 1 : 1)), uint8_t(y * 255 / (h - 1 ? h - 1 : 1)),
                              uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(255 - x * 3)};
    return image;
}

// Packs a pixel in the order the decoder returns, so that whole texels can be compared as one
// number.
uint32_t Argb(const zvtools::SPixel& p)
{
    return uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

} // namespace

TEST(PictureDecoder, DdsUncompressedRowsReadThroughTheirMasks)
{
    struct Case
    {
        zvtools::DdsFormat format;
        bool opaque;
        // Five bits step by about 8.2, so rounding is off by at most about 4; four bits step by
        // 17, off by up to 8.5, hence 9.
        int tolerance; // per channel, for the narrow formats
    };
    const Case cases[] = {
        {zvtools::DdsFormat::A8R8G8B8, false, 0},
        {zvtools::DdsFormat::R8G8B8, true, 0},
        {zvtools::DdsFormat::R5G6B5, true, 4},
        {zvtools::DdsFormat::A4R4G4B4, false, 9},
    };
    const zvtools::SImage image = Gradient(8, 4);
    for (const Case& c : cases)
    {
        const auto bytes = zvtools::WriteDds(c.format, image);
        SPicture picture;
        ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), picture)) << int(c.format);
        EXPECT_EQ(picture.Width, 8u);
        EXPECT_EQ(picture.Height, 4u);
        EXPECT_EQ(picture.Opaque, c.opaque) << int(c.format);
        ASSERT_EQ(picture.Levels.size(), 1u);
        for (size_t i = 0; i < image.Pixels.size(); ++i)
        {
            const uint32_t want = Argb(image.Pixels[i]), got = picture.Levels[0][i];
            // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha.
            for (int shift = 0; shift < 32; shift += 8)
            {
                const int wantChannel = int(want >> shift & 0xFF), gotChannel = int(got >> shift & 0xFF);
                // These formats store no alpha, so 255 is expected although the source falls to
                // 234 at column 7.
                if (shift == 24 && c.opaque)
                    EXPECT_EQ(gotChannel, 255);
                else
                    EXPECT_NEAR(gotChannel, wantChannel, c.tolerance) << int(c.format) << " pixel " << i;
            }
        }
    }
}

TEST(PictureDecoder, DxtBlocksMatchTheReferenceDecoder)
{
    struct Case
    {
        zvtools::DdsFormat dds;
        zvtools::DxtFormat dxt;
        // Makes the reference decoder read the fourth index of a three-colour block as
        // transparent.
        bool punch;
    };
    const Case cases[] = {
        {zvtools::DdsFormat::Dxt1, zvtools::DxtFormat::Dxt1, true},
        {zvtools::DdsFormat::Dxt3, zvtools::DxtFormat::Dxt3, false},
        {zvtools::DdsFormat::Dxt5, zvtools::DxtFormat::Dxt5, false},
    };
    zvtools::SImage image = Gradient(12, 6); // sides that are not multiples of 4
    image.At(0, 0).A = 0;                    // a transparent pixel makes DXT1 use its three-colour form
    for (const Case& c : cases)
    {
        const auto bytes = zvtools::WriteDds(c.dds, image, 0);
        SPicture picture;
        ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), picture));
        ASSERT_EQ(picture.Levels.size(), 4u); // 12x6, 6x3, 3x1, 1x1
        uint32_t w = 12, h = 6;
        // The level data follows the 4-byte magic and the 124-byte DDS header.
        size_t offset = 128;
        for (size_t level = 0; level < picture.Levels.size(); ++level)
        {
            const zvtools::SImage want = zvtools::DecodeDxtImage(c.dxt, w, h, bytes.data() + offset, c.punch);
            // Levels are cut to their real size: 6 x 3 holds 18 texels although its blocks cover 8
            // x 4.
            ASSERT_EQ(picture.Levels[level].size(), size_t(w) * h);
            for (size_t i = 0; i < want.Pixels.size(); ++i)
                EXPECT_EQ(picture.Levels[level][i], Argb(want.Pixels[i])) << int(c.dds) << " level " << level;
            // Levels are stored as whole 4 x 4 blocks: 12 x 6 takes 3 x 2 of them, 48 bytes in
            // DXT1 and 96 in the others.
            offset += zvtools::DdsLevelBytes(c.dds, w, h);
            // A side stops at 1, so 3 x 1 is followed by 1 x 1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
}

TEST(PictureDecoder, ThreeColourDxt1BlocksHaveATransparentFourthIndex)
{
    // c0 = blue (0x001F) below c1 = red (0xF800) as numbers: three colours.
    const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    // An index byte is read from its low bits: 0xE4 is 11 10 01 00 in binary, so the four pixels
    // of a row take indices 0, 1, 2 and 3.
    uint32_t punch[16], opaque[16];
    DecodeDxt1BlockPunch(block, punch);
    VELMOR::DecodeDXT1Block(block, opaque);
    // These words hold red, green, blue and alpha from the top byte down, unlike the order Argb
    // packs.
    EXPECT_EQ(punch[0], 0x0000FFFFu); // index 0: blue
    EXPECT_EQ(punch[1], 0xFF0000FFu); // index 1: red
    EXPECT_EQ(punch[2], 0x7F007FFFu); // index 2: the midpoint
    EXPECT_EQ(punch[3], 0u);          // index 3: transparent black
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(punch[i], opaque[i]);
    EXPECT_EQ(opaque[3], 0x000000FFu); // the renderer's reading: black, alpha 255
}

TEST(PictureDecoder, PngAndJpegComeOutAsBgraTexels)
{
    const zvtools::SImage image = Gradient(9, 5);
    SPicture png;
    const auto pngBytes = zvtools::WritePng(image);
    ASSERT_TRUE(DecodePicture(pngBytes.data(), pngBytes.size(), png));
    ASSERT_EQ(png.Width, 9u);
    for (size_t i = 0; i < image.Pixels.size(); ++i)
        EXPECT_EQ(png.Levels[0][i], Argb(image.Pixels[i]));
    uint8_t bytes[4];
    // Copying the word out shows its order in memory. Pixel 1 has blue 7 and alpha 252, so a
    // swapped order would be noticed.
    std::memcpy(bytes, &png.Levels[0][1], 4);
    EXPECT_EQ(bytes[0], image.Pixels[1].B); // blue first in memory
    EXPECT_EQ(bytes[3], image.Pixels[1].A);

    // JPEG is lossy, so one flat colour is used and a drift of 3 is allowed.
    zvtools::SImage flat(16, 16, {200, 40, 10, 255});
    for (bool grey : {false, true})
    {
        SPicture jpeg;
        const auto jpegBytes = zvtools::WriteJpeg(flat, 95, grey);
        ASSERT_TRUE(DecodePicture(jpegBytes.data(), jpegBytes.size(), jpeg)) << grey;
        ASSERT_EQ(jpeg.Width, 16u);
        // Pixel (5, 5), away from the picture's edges.
        const uint32_t p = jpeg.Levels[0][5 * 16 + 5];
        EXPECT_EQ(p >> 24, 255u);
        EXPECT_NEAR(int(p >> 16 & 0xFF), 200, 3) << grey;
        // The grey file is expected to carry the red value, 200; a weighted brightness of this
        // colour would be about 84.
        EXPECT_NEAR(int(p >> 8 & 0xFF), grey ? 200 : 40, 3) << grey;
    }
}

TEST(PictureDecoder, BadStreamsFailWithoutStoppingTheProcess)
{
    const zvtools::SImage image = Gradient(16, 16);
    auto jpeg = zvtools::WriteJpeg(image);
    auto png = zvtools::WritePng(image);
    auto dds = zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, image);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40)); // cut short in the header
    auto corrupt = jpeg;
    for (size_t i = 20; i < 200 && i < corrupt.size(); ++i)
        corrupt[i] = 0xFF; // markers everywhere
    bad.push_back(corrupt);
    bad.push_back(std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
    // After the 128-byte header only 72 of the 1024 bytes of level 0 remain.
    bad.push_back(std::vector<uint8_t>(dds.begin(), dds.begin() + 200)); // level 0 incomplete
    auto huge = dds;
    // The width starts at byte 16, low byte first, so these three writes turn 16 into 0xFFFFFF.
    huge[16] = 0xFF; // width 0x...FF..., far past any device
    huge[17] = 0xFF;
    huge[18] = 0xFF;
    bad.push_back(huge);
    // The magic alone, with no header behind it.
    bad.push_back({'D', 'D', 'S', ' '});
    // Too short to hold even a four-byte magic.
    bad.push_back({0x12, 0x34});
    for (size_t i = 0; i < bad.size(); ++i)
    {
        SPicture picture;
        EXPECT_FALSE(DecodePicture(bad[i].data(), bad[i].size(), picture)) << "case " << i;
    }
    SPicture picture;
    // The size claims ten bytes, so the null pointer itself has to be checked before any read.
    EXPECT_FALSE(DecodePicture(nullptr, 10, picture));
}
