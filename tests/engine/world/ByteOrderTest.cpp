/*
 * Checks the in-place swapping of 32-bit words and 16-bit halves from a file's byte order to the
 * host's. The first argument is the file's order, 1 for little and 0 for big, and the expected
 * bytes assume a little-endian host. Words may start at odd offsets, and bytes outside the given
 * count must stay untouched.
 */
#include "engine/world/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VELMOR;

TEST(SwapWords32, SwapsOnlyWhenTheOrdersDifferAlsoUnaligned)
{
    struct Case
    {
        uint8_t File;
        uint32_t Offset; // into the buffer, to test unaligned words
        uint8_t Expected[8];
    };
    const uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Case cases[] = {
        {1, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, // "LEND" on the host: unchanged
        {0, 0, {4, 3, 2, 1, 8, 7, 6, 5}}, // "BEND": each word reversed
        {0, 1, {4, 3, 2, 1, 8, 7, 6, 5}}, {0, 3, {4, 3, 2, 1, 8, 7, 6, 5}}, {1, 3, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        uint8_t buffer[16] = {};
        std::memcpy(buffer + c.Offset, words, 8);
        SwapWords32(c.File, buffer + c.Offset, 2);
        EXPECT_EQ(std::memcmp(buffer + c.Offset, c.Expected, 8), 0) << int(c.File) << " at " << c.Offset;
        // Bytes around the words stay.
        for (uint32_t i = 0; i < c.Offset; ++i)
            EXPECT_EQ(buffer[i], 0);
        EXPECT_EQ(buffer[c.Offset + 8], 0);
    }
}

TEST(SwapWords32, TwiceGivesTheWordsBackAndHalvesSwapTheirOwnWay)
{
    uint8_t bytes[7] = {9, 1, 2, 3, 4, 5, 6};
    SwapWords32(0, bytes + 1, 1);
    SwapWords32(0, bytes + 1, 1);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[4], 4);
    // Three halves cover bytes 1 to 6: 1 2 3 4 5 6 becomes 2 1 4 3 6 5. The word loaded from 2 1 4
    // 3 is then 0x03040102.
    SwapHalves16(0, bytes + 1, 3);
    const uint8_t expected[7] = {9, 2, 1, 4, 3, 6, 5};
    EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);
    EXPECT_EQ(LoadWord32(bytes + 1), 0x03040102u);
}
