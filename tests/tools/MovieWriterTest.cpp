// The sample movies: the committed files are what the writer makes today.
#include "tools/MovieWriter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

TEST(MovieWriter, CommittedSampleMoviesMatchAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleMovies(files, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        // Compares inside EXPECT_TRUE, so a mismatch prints the message and not two whole movies.
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplemovies content/sample";
    }
    // The loop above finds changed or absent files but not surplus ones, so the directory is
    // listed too. Paths are made relative to the content directory, with forward slashes, to
    // compare equal with those of the builder.
    for (const auto& e : fs::directory_iterator(content / "Graphics" / "Movies"))
        committed.insert(fs::relative(e.path(), content).generic_string());
    EXPECT_EQ(committed, built) << "a file under Graphics/Movies that the tool no longer writes";
}

TEST(MovieWriter, RefusesMoviesWithoutSizeRateFramesOrPicture)
{
    SMovieDef good = SampleMovieDef(SSampleMovie{"x", 16, 16, 2, false, 0});
    std::vector<uint8_t> bytes;
    std::string error;
    // The definition has to be accepted as it stands, or the refusals below would prove nothing.
    ASSERT_TRUE(WriteMovie(good, bytes, error)) << error;
    EXPECT_FALSE(bytes.empty());
    for (int field = 0; field < 5; ++field)
    {
        // Each round spoils a new copy, leaving `good` intact for the next one.
        SMovieDef bad = good;
        (field == 0 ? bad.Width : field == 1 ? bad.Height : field == 2 ? bad.FrameRate : bad.FrameCount) = 0;
        if (field == 4)
            bad.Draw = nullptr;
        EXPECT_FALSE(WriteMovie(bad, bytes, error)) << field;
    }
}
