/*
 * Checks the glyph table writer byte by byte: each test fills a table, writes it and reads fields
 * back at fixed offsets through the big-endian helpers.
 */
#include "tools/AbcWriter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zvtools;

namespace
{
uint32_t Be16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 8 | b[at + 1];
}
uint32_t Be32(const std::vector<uint8_t>& b, size_t at)
{
    return Be16(b, at) << 16 | Be16(b, at + 2);
}
} // namespace

TEST(AbcWriter, FieldsAreBigEndianAtTheirOffsets)
{
    SAbcFile t;
    t.LineHeight = 13.5f;     // 0x41580000
    t.CharMap = {0, 0, 1, 2}; // N = 3
    t.Glyphs = {{1, 2, 3, 4, 5, 6, 7, 0}, {0x0102, 0x0304, 0x0506, 0x0708, -3, 200, -1, 9}, {}};
    const std::vector<uint8_t> f = WriteAbc(t);
    const size_t n = 3;
    // 22 bytes come before the map, which has n + 1 entries of 2 bytes; a 4-byte glyph count and
    // 16 bytes per glyph follow. Here that is 22 + 8 + 4 + 48 = 82.
    ASSERT_EQ(f.size(), 28 + 2 * n + 16 * 3);
    EXPECT_EQ(Be32(f, 0), 5u);
    EXPECT_EQ(Be32(f, 4), 0x41580000u);
    for (size_t i = 8; i < 20; ++i)
        EXPECT_EQ(f[i], 0);
    EXPECT_EQ(Be16(f, 20), n);
    EXPECT_EQ(Be16(f, 22), 0u);
    EXPECT_EQ(Be16(f, 26), 1u);
    EXPECT_EQ(Be16(f, 28), 2u);
    EXPECT_EQ(Be32(f, 24 + 2 * n), 3u);
    // The second glyph, at 28 + 6 + 16 = 50. Its negative values are stored as 16-bit two's
    // complement, so -3 reads as 0xFFFD.
    const size_t g1 = 28 + 2 * n + 16;
    const uint32_t expected[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0xFFFD, 200, 0xFFFF, 9};
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(Be16(f, g1 + 2 * k), expected[k]) << k;
}

TEST(AbcWriter, VersionFourAndAnEmptyMap)
{
    SAbcFile t;
    t.Version = 4;
    t.Reserved[0] = 0xAA;
    const std::vector<uint8_t> f = WriteAbc(t);
    ASSERT_EQ(f.size(), 28u);
    EXPECT_EQ(Be32(f, 0), 4u);
    EXPECT_EQ(f[8], 0xAA);
    EXPECT_EQ(Be16(f, 20), 0u); // N = 0: one entry, glyph 0
    EXPECT_EQ(Be16(f, 22), 0u);
    EXPECT_EQ(Be32(f, 24), 0u);
}
