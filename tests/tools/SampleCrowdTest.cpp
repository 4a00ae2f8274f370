// The sample crowd pictures: the committed files are what the tool writes
// today, and the sheets hold opaque figures on a clear ground in every frame.
#include "tools/SampleCrowd.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

// Rebuilds the crowd pictures in memory and compares them with the committed folder, first by
// bytes and then by file names. A second test takes the pictures straight from the generator and
// walks their cells, looking at alpha alone to judge shape, margin and movement.
TEST(SampleCrowd, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleCrowd(files, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplecrowd content/sample";
    }
    for (const auto& e : fs::directory_iterator(content / "Graphics" / "Crowd"))
        committed.insert(fs::relative(e.path(), content).generic_string());
    // The byte check covers only files that are built; comparing the name sets also catches a
    // leftover file in the folder.
    EXPECT_EQ(committed, built);
}

TEST(SampleCrowd, EveryFrameHoldsAFigureWithAClearBorder)
{
    for (const SSampleCrowdPicture& p : SampleCrowdPictures())
    {
        SCOPED_TRACE(p.Name);
        // Sheets with several rows use square cells of SAMPLE_CROWD_CELL, while a one-row picture
        // has columns 64 pixels wide.
        ASSERT_EQ(p.Image.Width, p.Columns * (p.Rows > 1 ? SAMPLE_CROWD_CELL : 64));
        if (p.Rows == 1)
            continue; // a gradient: opaque everywhere
        // Holds the alpha mask of each frame, so two frames that differ in colour alone count as
        // one.
        std::set<std::vector<uint8_t>> frames;
        for (uint32_t r = 0; r < p.Rows; ++r)
            for (uint32_t c = 0; c < p.Columns; ++c)
            {
                uint32_t opaque = 0;
                std::vector<uint8_t> alpha;
                for (uint32_t y = 0; y < SAMPLE_CROWD_CELL; ++y)
                    for (uint32_t x = 0; x < SAMPLE_CROWD_CELL; ++x)
                    {
                        const SPixel& px = p.Image.At(c * SAMPLE_CROWD_CELL + x, r * SAMPLE_CROWD_CELL + y);
                        opaque += px.A == 255;
                        alpha.push_back(px.A);
                        // Only the left and right columns must be clear, which separates frames
                        // that are side by side; a figure may touch the top or bottom.
                        if (x == 0 || x == SAMPLE_CROWD_CELL - 1)
                        {
                            EXPECT_EQ(px.A, 0);
                        }
                    }
                EXPECT_GT(opaque, SAMPLE_CROWD_CELL * SAMPLE_CROWD_CELL / 8);
                frames.insert(alpha);
            }
        EXPECT_GE(frames.size(), 2u); // the arms move
    }
}
