/*
 * Checks the DDS writer against the file layout: a 128-byte header, then the pixel data of each
 * face with its levels from large to small. The tests read header fields at fixed offsets and work
 * out sizes and pixels by hand, mostly from pictures of one colour whose halved levels keep that
 * colour. Later tests cover cube maps, input that must be refused, the level counts, and a header
 * written without correction.
 */
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zvtools;

namespace
{

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    // Little-endian, unlike the glyph table. The casts come before the shifts because a byte of
    // 0x80 or more shifted by 24 would not fit a signed int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

SImage Solid(uint32_t w, uint32_t h, SPixel p)
{
    return SImage(w, h, p);
}

struct SFormatCase
{
    DdsFormat Format;
    uint32_t PfFlags, FourCC, BitCount, R, G, B, A;
    uint32_t LevelBytes8x8; // file bytes of an 8 x 8 level
};

// The level size follows from the format: 8 x 8 is four blocks, of 8 bytes for Dxt1 and 16 for
// Dxt3 and Dxt5, or 64 pixels times the bytes per pixel, such as 64 * 3 = 192 for R8G8B8. The
// masks describe the pixel read as a little-endian number.
const SFormatCase FORMAT_CASES[] = {
    {DdsFormat::Dxt1, 0x4, MakeFourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, 32},
    {DdsFormat::Dxt3, 0x4, MakeFourCC('D', 'X', 'T', '3'), 0, 0, 0, 0, 0, 64},
    {DdsFormat::Dxt5, 0x4, MakeFourCC('D', 'X', 'T', '5'), 0, 0, 0, 0, 0, 64},
    {DdsFormat::R5G6B5, 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0, 128},
    {DdsFormat::A4R4G4B4, 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 128},
    {DdsFormat::A8R8G8B8, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 256},
    {DdsFormat::R8G8B8, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, 192},
    {DdsFormat::P8, 0x100, 0, 8, 0xFF, 0, 0, 0, 64},
    {DdsFormat::A1R5G5B5, 0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 128},
};

} // namespace

TEST(DdsWriter, HeaderFieldsPerFormat)
{
    for (const SFormatCase& c : FORMAT_CASES)
    {
        SCOPED_TRACE(int(c.Format));
        const std::vector<uint8_t> f = WriteDds(c.Format, Solid(8, 8, {10, 20, 30, 255}));
        // The header is the 4-byte magic plus the 124 bytes that its own size field states below.
        ASSERT_EQ(f.size(), 128u + c.LevelBytes8x8);
        EXPECT_EQ(std::memcmp(f.data(), "DDS ", 4), 0);
        EXPECT_EQ(U32(f, 4), 124u);
        EXPECT_EQ(U32(f, 8) & 0x1007u, 0x1007u); // caps, height, width, pixel format
        EXPECT_EQ(U32(f, 12), 8u);               // height
        EXPECT_EQ(U32(f, 16), 8u);               // width
        EXPECT_EQ(U32(f, 28), 1u);               // one level
        EXPECT_EQ(U32(f, 76), 32u);
        EXPECT_EQ(U32(f, 80), c.PfFlags);
        EXPECT_EQ(U32(f, 84), c.FourCC);
        EXPECT_EQ(U32(f, 88), c.BitCount);
        EXPECT_EQ(U32(f, 92), c.R);
        EXPECT_EQ(U32(f, 96), c.G);
        EXPECT_EQ(U32(f, 100), c.B);
        EXPECT_EQ(U32(f, 104), c.A);
        EXPECT_EQ(U32(f, 108), 0x1000u); // a plain texture: neither complex nor mip-mapped
        EXPECT_EQ(U32(f, 112), 0u);
    }
}

TEST(DdsWriter, MipChainsHalveAndDxtLevelsRoundUpToBlocks)
{
    struct SCase
    {
        DdsFormat Format;
        uint32_t W, H;
        std::vector<uint32_t> LevelBytes;
    };
    // Uncompressed rows have no padding: a 2 x 2 level of R8G8B8 takes 12 bytes and a 1 x 1 level
    // 3. A Dxt level never takes less than one block, so 8 x 2 in Dxt3 gives 32 bytes and then 16
    // for each of 4 x 1, 2 x 1 and 1 x 1.
    const SCase cases[] = {
        // 6 x 10: 2 x 3 blocks, then 3 x 5 (1 x 2), 1 x 2, 1 x 1.
        {DdsFormat::Dxt1, 6, 10, {48, 16, 8, 8}},  {DdsFormat::Dxt5, 6, 10, {96, 32, 16, 16}},
        {DdsFormat::Dxt3, 8, 2, {32, 16, 16, 16}}, {DdsFormat::A8R8G8B8, 4, 2, {32, 8, 4}},
        {DdsFormat::R8G8B8, 4, 4, {48, 12, 3}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(int(c.Format));
        // A level count of 0 asks for the full chain down to 1 x 1.
        const std::vector<uint8_t> f = WriteDds(c.Format, Solid(c.W, c.H, {200, 100, 50, 255}), 0);
        EXPECT_EQ(int(c.LevelBytes.size()), DdsFullChainLevels(c.W, c.H));
        size_t total = 128;
        uint32_t w = c.W, h = c.H;
        for (uint32_t bytes : c.LevelBytes)
        {
            EXPECT_EQ(DdsLevelBytes(c.Format, w, h), bytes) << w << "x" << h;
            total += bytes;
            // The shorter side reaches 1 first and must stay there while the other goes on
            // halving.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        EXPECT_EQ(f.size(), total);
        EXPECT_EQ(U32(f, 28), uint32_t(c.LevelBytes.size()));
        EXPECT_EQ(U32(f, 8) & 0x20000u, 0x20000u);          // mip-map count present
        EXPECT_EQ(U32(f, 108), 0x1000u | 0x8u | 0x400000u); // complex, mip-mapped
    }
}

TEST(DdsWriter, LevelsAreTheHalvedPictures)
{
    // A 2 x 2 picture of four colours: level 1 is their rounded mean.
    SImage top(2, 2);
    // Red, green and blue each average 255 / 4 = 63.75, which rounds to 64. Alpha averages (3 *
    // 255 + 1) / 4 = 191.5, which rounds up to 192.
    top.At(0, 0) = {0, 0, 0, 255};
    top.At(1, 0) = {255, 0, 0, 255};
    top.At(0, 1) = {0, 255, 0, 255};
    top.At(1, 1) = {0, 0, 255, 1};
    const std::vector<uint8_t> f = WriteDds(DdsFormat::A8R8G8B8, top, 2);
    ASSERT_EQ(f.size(), 128u + 16 + 4);
    // Level 1 starts after the header and the 16 bytes of level 0, at 144.
    const std::vector<uint8_t> level1(f.begin() + 144, f.end());
    EXPECT_EQ(level1, (std::vector<uint8_t>{64, 64, 64, 192})); // B, G, R, A
}

TEST(DdsWriter, UncompressedPixelLayouts)
{
    const SImage p = Solid(1, 1, {0xFF, 0x80, 0x10, 0x40});
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::A8R8G8B8, p), (std::vector<uint8_t>{0x10, 0x80, 0xFF, 0x40}));
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::R8G8B8, p), (std::vector<uint8_t>{0x10, 0x80, 0xFF}));
    // P8 stores the red channel as its one byte; the other channels are dropped.
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::P8, p), (std::vector<uint8_t>{0xFF}));
    // 565: red 31, green 32, blue 2.
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::R5G6B5, p), (std::vector<uint8_t>{0x02, 0xFC}));
    // 4444: alpha 4, red 15, green 8, blue 1.
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::A4R4G4B4, p), (std::vector<uint8_t>{0x81, 0x4F}));
    // 1555: alpha below 128 is clear; red 31, green 16, blue 2.
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::A1R5G5B5, p), (std::vector<uint8_t>{0x02, 0x7E}));
    // 128 is the lowest alpha that sets the top bit.
    EXPECT_EQ(EncodeDdsLevel(DdsFormat::A1R5G5B5, Solid(1, 1, {0, 0, 0, 128})),
              (std::vector<uint8_t>{0x00, 0x80}));
}

TEST(DdsWriter, CubeFacesFollowInFaceOrderEachWithItsChain)
{
    std::vector<SImage> faces;
    for (uint8_t i = 0; i < 6; ++i)
        faces.push_back(Solid(4, 4, {uint8_t(10 * (i + 1)), 0, 0, 255}));
    const std::vector<uint8_t> f = WriteDdsCube(DdsFormat::A8R8G8B8, faces, 3);
    // Pixels in one face's chain: 4 x 4, 2 x 2 and 1 x 1, so 21 pixels or 84 bytes, and the file
    // is 128 + 504 = 632 bytes.
    const size_t facePixels = 16 + 4 + 1;
    ASSERT_EQ(f.size(), 128 + 6 * facePixels * 4);
    // The cube map flag with all six face bits.
    EXPECT_EQ(U32(f, 112), 0x200u | 0xFC00u);
    EXPECT_EQ(U32(f, 108) & 0x8u, 0x8u);
    EXPECT_EQ(U32(f, 28), 3u);
    // 0, 16 and 20 are the first pixels of the three levels, and + 2 picks red in B, G, R, A
    // order. For face 2, level 1, the byte is 128 + (42 + 16) * 4 + 2 = 362 and must hold 30.
    for (size_t i = 0; i < 6; ++i)
        for (size_t levelPixel : {size_t(0), size_t(16), size_t(20)})
            EXPECT_EQ(f[128 + (i * facePixels + levelPixel) * 4 + 2], 10 * (i + 1)) << "face " << i;

    // Two faces only: their bits and their data, nothing more.
    const std::vector<uint8_t> two =
        WriteDdsCube(DdsFormat::Dxt1, {faces[0], faces[1]}, 1, DDS_CUBE_POSITIVE_X | DDS_CUBE_NEGATIVE_X);
    EXPECT_EQ(U32(two, 112), 0x200u | 0x400u | 0x800u);
    EXPECT_EQ(two.size(), 128u + 2 * 8);
}

TEST(DdsWriter, MismatchedInputGivesNoFile)
{
    SDdsTexture t;
    // The inner list is one face's levels; 8 x 8 must be followed by 4 x 4, not 3 x 4.
    t.Faces = {{Solid(8, 8, {}), Solid(3, 4, {})}};
    EXPECT_TRUE(WriteDds(t).empty()); // level 1 not half of level 0
    t.Faces = {{Solid(8, 8, {})}};
    t.CubeFaces = DDS_CUBE_ALL_FACES;
    EXPECT_TRUE(WriteDds(t).empty()); // six faces announced, one given
    EXPECT_TRUE(WriteDds(DdsFormat::Dxt1, SImage()).empty());
}

TEST(DdsWriter, LoadedLevelsStopAtASmallerSideOf16)
{
    // Counts levels while the smaller side is at least 16, here 128, 64, 32 and 16. The first
    // level counts even when it is smaller, as for 8 x 8, and the result never exceeds the number
    // of levels given, as for 1024 with 2.
    EXPECT_EQ(DdsLoadedLevels(256, 128, 9), 4);
    EXPECT_EQ(DdsLoadedLevels(16, 16, 5), 1);
    EXPECT_EQ(DdsLoadedLevels(8, 8, 4), 1);
    EXPECT_EQ(DdsLoadedLevels(31, 64, 6), 1);
    EXPECT_EQ(DdsLoadedLevels(32, 32, 6), 2);
    EXPECT_EQ(DdsLoadedLevels(1024, 1024, 2), 2);
    EXPECT_EQ(DdsFullChainLevels(256, 128), 9);
    // Odd sides round down: 300, 150, 75, 37, 18, 9, 4, 2, 1.
    EXPECT_EQ(DdsFullChainLevels(300, 300), 9);
}

TEST(DdsWriter, SerializeKeepsDamagedHeadersAsGiven)
{
    SDdsHeader h = MakeDdsHeader(DdsFormat::Dxt1, 4, 4, 1);
    h.PixelFormat.FourCC = MakeFourCC('D', 'X', 'T', '2');
    // The header and data are joined unchecked: the replaced code stays, and three bytes are
    // accepted although a Dxt1 block needs eight.
    const std::vector<uint8_t> f = SerializeDds(h, {1, 2, 3});
    ASSERT_EQ(f.size(), 131u);
    EXPECT_EQ(U32(f, 84), MakeFourCC('D', 'X', 'T', '2'));
    EXPECT_EQ(f[128], 1);
}
