// The sky maps: the committed files are what the tool writes today, and
// each is one opaque colour of its own.
#include "tools/SampleSkyMaps.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zvtools;

// Pairs the built files with the sky descriptions by position, then checks path, committed bytes
// and texels for each pair.
TEST(SampleSkyMaps, CommittedMapsMatchAFreshBuildEachInItsOwnColour)
{
    const std::vector<SContentFile> files = BuildSampleSkyMaps();
    const std::vector<SSampleSkyMap> skies = SampleSkyMaps();
    // These have to be fatal: the loop indexes skies by the files' index, and the last lines read
    // skies[0] to skies[2].
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(skies.size(), files.size());
    std::set<uint32_t> colours;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const SContentFile& f = files[i];
        SCOPED_TRACE(f.Path);
        EXPECT_EQ(f.Path, "Graphics/Maps/" + skies[i].Name + ".dds");
        EXPECT_TRUE(zvtest::ReadFileBytes(zvtest::SourceDir() / "content" / "sample" / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplemaps . content/sample";
        // Fatal too, since the texel loop reads four bytes at a time from offset 128 and relies on
        // this exact length to stay in range.
        ASSERT_EQ(f.Bytes.size(), 128u + SAMPLE_SKY_SIZE * SAMPLE_SKY_SIZE * 4);
        // Texels are B, G, R, A.
        const SPixel c = skies[i].Colour;
        for (size_t at = 128; at < f.Bytes.size(); at += 4)
            ASSERT_TRUE(f.Bytes[at] == c.B && f.Bytes[at + 1] == c.G && f.Bytes[at + 2] == c.R &&
                        f.Bytes[at + 3] == 255)
                << at;
        // Packed as 0xRRGGBB. The set drops repeats, so two skies of one colour would leave 2
        // entries against 3 files.
        colours.insert(uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B);
    }
    EXPECT_EQ(colours.size(), files.size());
    EXPECT_EQ(skies[0].Name, "sunsky");
    EXPECT_EQ(skies[1].Name, "rainsky");
    EXPECT_EQ(skies[2].Name, "nightsky");
}
