// The wordmarks' block capitals: where a letter's blocks land, the word's
// width, other characters as gaps and clipping at the image's edge.
#include "tools/BlockLetters.h"

#include <gtest/gtest.h>

using namespace zvtools;

TEST(BlockLetters, WordsLandBlockByBlockAndClipAtTheEdge)
{
    ASSERT_NE(BlockLetter('A'), nullptr);
    ASSERT_NE(BlockLetter('Z'), nullptr);
    EXPECT_EQ(BlockLetter('a'), nullptr);
    EXPECT_EQ(BlockLetter(' '), nullptr);
    EXPECT_EQ(BlockWordWidth("", 3), 0u);
    EXPECT_EQ(BlockWordWidth("T", 2), 10u);
    EXPECT_EQ(BlockWordWidth("TT", 2), 22u);

    const SPixel ink = {255, 0, 0, 255};
    SImage image(40, 20);
    // "T T" at cell 2: the gap draws nothing, the second T starts 24 pixels on.
    DrawBlockWord(image, "T T", 1, 1, 2, ink);
    for (uint32_t x0 : {1u, 25u})
    {
        EXPECT_EQ(image.At(x0, 1), ink);      // the bar's left end
        EXPECT_EQ(image.At(x0 + 9, 2), ink);  // its right end
        EXPECT_EQ(image.At(x0 + 4, 14), ink); // the stem's foot
        EXPECT_EQ(image.At(x0, 5).A, 0);      // beside the stem
        EXPECT_EQ(image.At(x0 + 4, 15).A, 0); // below the letter
    }
    for (uint32_t x = 13; x < 25; ++x)
        EXPECT_EQ(image.At(x, 1).A, 0) << x;

    // A word past the right and bottom edges draws what fits.
    SImage small(8, 8);
    DrawBlockWord(small, "WW", 3, 3, 1, ink);
    EXPECT_EQ(small.At(3, 3), ink);
    EXPECT_EQ(small.At(7, 3), ink);
}
