/*
 * Builds the noise map in memory, compares it byte for byte with the committed copy, then walks
 * its texels to show that they are opaque, grey and widely spread.
 */
#include "tools/SampleNoiseMap.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zvtools;

TEST(SampleNoiseMap, CommittedMapMatchesAFreshBuildAndHoldsNoise)
{
    const SContentFile map = BuildSampleNoiseMap();
    EXPECT_EQ(map.Path, "Graphics/Maps/noise2d.dds");
    EXPECT_TRUE(zvtest::ReadFileBytes(zvtest::SourceDir() / "content" / "sample" / map.Path) == map.Bytes)
        << map.Path << " is out of date: run build/asan/tools/zvsamplemaps . content/sample";
    // 128 header bytes, then 64 x 64 opaque grey texels spread over the range.
    ASSERT_EQ(map.Bytes.size(), 128u + SAMPLE_NOISE_SIZE * SAMPLE_NOISE_SIZE * 4);
    std::set<uint8_t> values;
    for (size_t i = 128; i < map.Bytes.size(); i += 4)
    {
        EXPECT_EQ(map.Bytes[i], map.Bytes[i + 1]);
        EXPECT_EQ(map.Bytes[i], map.Bytes[i + 2]);
        EXPECT_EQ(map.Bytes[i + 3], 255);
        values.insert(map.Bytes[i]);
    }
    // A byte has 256 possible values, so a flat or coarsely stepped picture fails.
    EXPECT_GT(values.size(), 200u);
}
