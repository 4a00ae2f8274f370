// The sample engine sounds: the committed files are what the synthesiser
// writes today, and each note loops without a click.
#include "tools/SampleEngineSounds.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

TEST(SampleEngineSounds, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleEngineSounds(files, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplesounds content/sample";
    }
    for (const auto& e : fs::directory_iterator(content / "Sound" / "Engines"))
        committed.insert(fs::relative(e.path(), content).generic_string());
    EXPECT_EQ(committed, built) << "a file under Sound/Engines that the tool no longer writes";
}

TEST(SampleEngineSounds, EachNoteLoopsWithoutAJumpAndIsLoud)
{
    for (const SSampleEngine& engine : SampleEngines())
    {
        SCOPED_TRACE(engine.Car);
        ASSERT_EQ(engine.FiringHz % 4, 0u);
        const std::vector<int16_t> pcm = SynthesiseEngine(engine);
        ASSERT_EQ(pcm.size(), SAMPLE_ENGINE_FRAMES);
        int largestStep = 0, peak = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
        {
            const int next = pcm[(i + 1) % pcm.size()];
            largestStep = std::max(largestStep, std::abs(next - pcm[i]));
            peak = std::max(peak, std::abs(int(pcm[i])));
        }
        // The wrap from the last frame to the first is no larger a step
        // than the note's own steepest.
        const int wrap = std::abs(pcm.front() - pcm.back());
        EXPECT_LE(wrap, largestStep);
        EXPECT_GT(peak, 8000);
        EXPECT_LT(peak, 32767);
    }
}
