/*
 * Checks packing of float colours into 32-bit ARGB and back: packing scales by 255 and drops the
 * fraction, unpacking divides by 255, and the two together keep each byte.
 */
#include "engine/kernel/Color.h"

#include <gtest/gtest.h>

TEST(Color, PackTruncatesEachChannel)
{
    struct Case
    {
        SColorF c;
        uint32_t argb;
    };
    // 0.1f scales to 25.5 and is stored as 0x19; 0.999f scales to 254.7 and is stored as 0xFE.
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u}, // 127.5 truncates to 127
        {{0, 0, 0, 0}, 0x00000000u},
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{0.25f, 0.5f, 0.75f, 0.1f}, 0x193F7FBFu},
        {{0.999f, 0.001f, 0.5f, 0.0039f}, 0x00FE007Fu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PackColorARGB(c.c), c.argb) << std::hex << c.argb;
}

TEST(Color, UnpackDividesBy255)
{
    SColorF c;
    UnpackColorARGB(0x80FF0000u, c);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 128.0f / 255.0f);
}

TEST(Color, EveryByteRoundTrips)
{
    for (uint32_t v = 0; v < 256; ++v)
    {
        // Each channel runs through all 256 values, since 7 and 13 are odd, but in differing
        // orders, so swapped channels show up.
        const uint32_t argb = (v << 24) | ((255 - v) << 16) | (((v * 7) & 0xFF) << 8) | ((v * 13) & 0xFF);
        SColorF c;
        UnpackColorARGB(argb, c);
        EXPECT_EQ(PackColorARGB(c), argb) << std::hex << argb;
    }
}

TEST(Color, ChannelOutsideRangeDoesNotSpill)
{
    // Meant to lie in 0..1; one that does not must not leak into the next
    // channel's bits.
    EXPECT_EQ(PackColorARGB({1.5f, 0, -0.5f, 0}), 0x00FF0000u);
}
