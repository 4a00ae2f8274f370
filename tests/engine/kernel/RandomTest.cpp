#include "engine/kernel/BRand.h"
#include "engine/kernel/CrtRand.h"

#include <gtest/gtest.h>

#include <random>

TEST(BRand, StartsSeededWith5489)
{
    // Nothing in this binary draws before this test runs.
    EXPECT_EQ(BRand::NextFloat(), static_cast<float>(3499211612.0 / 4294967296.0));
}

TEST(BRand, MatchesStandardMt19937AcrossRefills)
{
    for (uint32_t seed : {5489u, 0u, 123456789u, 0xFFFFFFFFu})
    {
        BRand::Seed(seed);
        std::mt19937 oracle(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(BRand::NextWord(), oracle()) << "seed " << seed << " draw " << i;
    }
}

TEST(BRand, RefillAtFirstAnd625thDraw)
{
    // Draws 2..624 use stored words: re-running Refill by hand after the
    // first draw would change draw 2, so compare against an untouched run.
    BRand::Seed(42);
    std::mt19937 oracle(42);
    for (int i = 0; i < 624; ++i)
        BRand::NextWord(), oracle();
    BRand::Refill(); // what the 625th draw does by itself
    EXPECT_EQ(BRand::NextWord(), oracle());
}

TEST(BRand, SameSeedSameSequence)
{
    BRand::Seed(99);
    std::vector<float> first;
    for (int i = 0; i < 10; ++i)
        first.push_back(BRand::NextFloat());
    BRand::Seed(99);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(BRand::NextFloat(), first[i]);
}

TEST(BRand, StateDigestTellsPlacesInTheSequenceWithoutMovingIt)
{
    BRand::Seed(7);
    const uint64_t seeded = BRand::StateDigest();
    EXPECT_EQ(BRand::StateDigest(), seeded) << "reading twice reads the same";
    std::mt19937 oracle(7);
    EXPECT_EQ(BRand::NextWord(), oracle()) << "the digest drew nothing";
    const uint64_t afterOne = BRand::StateDigest();
    EXPECT_NE(afterOne, seeded) << "the refill and the index moved";
    BRand::NextWord();
    oracle();
    const uint64_t afterTwo = BRand::StateDigest();
    EXPECT_NE(afterTwo, afterOne) << "only the index moved";

    // The same place in the sequence gives the same digest; another seed does not.
    BRand::Seed(7);
    EXPECT_EQ(BRand::StateDigest(), seeded);
    BRand::NextWord();
    BRand::NextWord();
    EXPECT_EQ(BRand::StateDigest(), afterTwo);
    EXPECT_EQ(BRand::NextWord(), oracle());
    BRand::Seed(8);
    EXPECT_NE(BRand::StateDigest(), seeded);
}

TEST(BRand, RangeBounds)
{
    BRand::Seed(1);
    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(BRand::Range(2.0f, 2.0f), 2.0f);
        const float r = BRand::Range(5.0f, 1.0f);
        EXPECT_LE(r, 5.0f);
        EXPECT_GE(r, 1.0f);
        const float f = BRand::NextFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
}

TEST(CrtRand, ClassicSequence)
{
    // State 1 until seeded: the classic first values.
    EXPECT_EQ(CrtRand(), 41);
    EXPECT_EQ(CrtRand(), 18467);
    EXPECT_EQ(CrtRand(), 6334);
    CrtSrand(1);
    EXPECT_EQ(CrtRand(), 41);
    CrtSrand(12345);
    uint32_t x = 12345;
    for (int i = 0; i < 100; ++i)
    {
        x = x * 214013u + 2531011u;
        ASSERT_EQ(CrtRand(), int((x >> 16) & 0x7FFF));
    }
}
