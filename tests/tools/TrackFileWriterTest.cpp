/*
 * Checks written track files in two ways: by the distances between their sections and by
 * comparison with the committed samples. The first test writes one description in both versions
 * and measures each section through the returned layout, so a changed record size shows up as a
 * wrong difference. The second rebuilds the sample tracks, compares their bytes, then compares the
 * two sets of paths.
 */
#include "tools/TrackFileWriter.h"

#include "support/TestSupport.h"
#include "tools/SampleTracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(TrackFileWriter, RecordSizesAndCountsOfBothLayouts)
{
    STrackFileDesc t;
    STrackSplineDesc spline;
    spline.Name = "ROAD_CENTER";
    // Sixteen values make four points of four.
    spline.Points = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    STrackSplineDesc absent;
    // A negative presence leaves just the 16-byte head of the spline, as the distance to the
    // collisions shows below.
    absent.Presence = -1.0f;
    t.Splines = {spline, absent};
    t.Collisions.resize(2);
    t.Placements.resize(3);
    STrackStripDesc strip;
    strip.Points.resize(6);
    t.StripGroups.push_back({"A", "B", {strip}});
    t.Lighting[51] = 5.0f;
    for (uint32_t version : {0x4000u, 0x3000u})
    {
        SCOPED_TRACE(version);
        t.Version = version;
        STrackFileLayout layout;
        const std::vector<uint8_t> b = WriteTrackFile(t, &layout);
        const size_t settings = version >= 0x4000 ? 720 : 672;
        EXPECT_EQ(layout.SplinesStart, settings);
        // Head, 36 more bytes, then 16 and 48 bytes for each of the 4 points: 308 in all.
        EXPECT_EQ(layout.SplineStarts[1] - layout.SplineStarts[0], 16u + 36u + 4 * 16u + 4 * 48u);
        EXPECT_EQ(layout.CollisionsStart - layout.SplineStarts[1], 16u);
        EXPECT_EQ(layout.PlacementsStart - layout.CollisionsStart, 2 * 44u);
        EXPECT_EQ(layout.StripGroupsStart - layout.PlacementsStart, 3 * 28u);
        EXPECT_EQ(b.size() - layout.StripGroupsStart, 132u + 88u + 6 * 16u);
        EXPECT_EQ(Word(b, TRACK_OFFSET_SPLINE_COUNT), 2u);
        EXPECT_EQ(Word(b, TRACK_OFFSET_COLLISION_COUNT), 2u);
        EXPECT_EQ(Word(b, TRACK_OFFSET_PLACEMENT_COUNT), 3u);
        EXPECT_EQ(Word(b, TRACK_OFFSET_STRIP_GROUP_COUNT), 1u);
        EXPECT_EQ(Word(b, layout.SplineStarts[0] + 16), 4u | 3u << 4 | 4u << 8);
        // Twelve bytes take in the NUL behind the eleven letters.
        EXPECT_EQ(std::memcmp(&b[layout.SplineStarts[0] + 24], "ROAD_CENTER", 12), 0);
        // The last word of the 88-byte strip record, which follows the 132-byte group record.
        EXPECT_EQ(Word(b, layout.StripGroupsStart + 132 + 84), 2u); // triangles
    }
}

TEST(TrackFileWriter, CommittedSampleTracksAreUpToDate)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleTracks(zvtest::SourceDir().string(), files, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsampletracks . content/sample";
    }
    for (const auto& e : fs::directory_iterator(content / "Tracks"))
        committed.insert(fs::relative(e.path(), content).generic_string());
    // Equal sets catch what the loop above cannot: a file still in Tracks that the tool no longer
    // builds.
    EXPECT_EQ(committed, built);
    EXPECT_EQ(built.size(), 3u);
}

} // namespace
