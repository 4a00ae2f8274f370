#include "engine/kernel/Noise.h"
#include "engine/kernel/CrtRand.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Draws a build takes: per lattice entry one 1-D, two 2-D and three 3-D
// gradient draws, then 255 for the shuffle.
constexpr int BUILD_DRAWS = 256 * 6 + 255;

float Sample(float x, float y)
{
    const float p[2] = {x, y};
    return SampleNoise2D(p);
}

// The first seed whose build draws both components of some 2-D gradient as 0
// (rand() mod 512 = 256 twice in a row at that place).
uint32_t FindSeedWithZeroGradient()
{
    for (uint32_t seed = 1; seed < 200000; ++seed)
    {
        CrtSrand(seed);
        for (int i = 0; i < 256; ++i)
        {
            CrtRand();
            const int gx = CrtRand() % 512, gy = CrtRand() % 512;
            CrtRand(), CrtRand(), CrtRand();
            if (gx == 256 && gy == 256)
                return seed;
        }
    }
    return 0;
}
} // namespace

// Runs first in this binary: nothing has built the tables yet.
TEST(Noise, BuildsOnFirstUse)
{
    CrtSrand(1234);
    const float lazy = Sample(10.3f, 20.7f);
    CrtSrand(1234);
    BuildNoiseTables();
    EXPECT_EQ(Sample(10.3f, 20.7f), lazy);
}

TEST(Noise, ZeroAtLatticePoints)
{
    CrtSrand(5);
    BuildNoiseTables();
    for (float x : {0.0f, 1.0f, 17.0f, -3.0f, 255.0f, 1000.0f})
        for (float y : {0.0f, 2.0f, -100.0f, 256.0f})
            EXPECT_EQ(Sample(x, y), 0.0f) << x << ", " << y;
}

TEST(Noise, WrapsEvery256)
{
    CrtSrand(77);
    BuildNoiseTables();
    const float points[][2] = {{0.5f, 0.5f}, {3.25f, 7.75f}, {100.125f, -50.375f}, {-1000.0625f, 12.5f}};
    for (const auto& p : points)
    {
        const float v = Sample(p[0], p[1]);
        EXPECT_EQ(Sample(p[0] + 256, p[1]), v);
        EXPECT_EQ(Sample(p[0], p[1] + 256), v);
        EXPECT_EQ(Sample(p[0] - 256, p[1] + 512), v);
    }
}

TEST(Noise, SmoothAndBounded)
{
    CrtSrand(3);
    BuildNoiseTables();
    float lo = 0, hi = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const float x = static_cast<float>(i) * 0.173f, y = static_cast<float>(i) * 0.071f;
        const float v = Sample(x, y);
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
        // A small step moves the value by little.
        EXPECT_LT(std::fabs(Sample(x + 0.001f, y) - v), 0.01f);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_LT(lo, -0.1f); // not flat
    EXPECT_GT(hi, 0.1f);
}

TEST(Noise, TablesFollowTheGenerator)
{
    CrtSrand(42);
    BuildNoiseTables();
    const float a = Sample(1.5f, 2.5f);
    CrtSrand(43);
    BuildNoiseTables();
    const float b = Sample(1.5f, 2.5f);
    CrtSrand(42);
    BuildNoiseTables();
    EXPECT_EQ(Sample(1.5f, 2.5f), a);
    EXPECT_NE(a, b);
}

TEST(Noise, BuildTakesAFixedNumberOfDraws)
{
    CrtSrand(9);
    for (int i = 0; i < BUILD_DRAWS; ++i)
        CrtRand();
    const int next = CrtRand();
    CrtSrand(9);
    BuildNoiseTables();
    EXPECT_EQ(CrtRand(), next);
}

TEST(Noise, ZeroGradientDrawsGiveAFixedDirection)
{
    const uint32_t seed = FindSeedWithZeroGradient();
    ASSERT_NE(seed, 0u);

    // The build still takes exactly its usual draws...
    CrtSrand(seed);
    for (int i = 0; i < BUILD_DRAWS; ++i)
        CrtRand();
    const int next = CrtRand();
    CrtSrand(seed);
    BuildNoiseTables();
    EXPECT_EQ(CrtRand(), next);

    // ...and every lattice corner, the zero-drawn one included, gives finite
    // values: cell centres reach every gradient through the permutation.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
        {
            const float v = Sample(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            ASSERT_TRUE(std::isfinite(v)) << x << ", " << y << " seed " << seed;
        }
}
