// The animation and scene writers: where their layouts point, the byte
// orders, and descriptions past the formats' limits.
#include "tools/SceneFileWriter.h"
#include "tools/AnimationFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zvtools;

namespace
{
// Copies one curve into every track, so the counts multiply: OneCurve(2, 3, 4, 2) holds 2 tracks,
// 6 curves and 24 keys, all of interpolation 2. The keys keep their default values, and a count of
// 0 gives an empty list.
SAnimationFileDef OneCurve(uint32_t tracks, uint32_t curves, uint32_t keys, uint32_t interpolation)
{
    SAnimationCurveDef curve{interpolation, 0, std::vector<SAnimationKeyDef>(keys)};
    SAnimationTrackDef track{0, 0, std::vector<SAnimationCurveDef>(curves, curve)};
    SAnimationFileDef f;
    f.Animations = {SAnimationDef{"a", {}, 0, std::vector<SAnimationTrackDef>(tracks, track)}};
    return f;
}

// One model of one node, one proxy and a map of two rows. Row 0 has a single cell at column 1 with
// size class 2 and item 0; row 1 has no cells, which covers an empty row.
SSceneFileDef SmallScene()
{
    SSceneFileDef s;
    SModelDef m;
    SModelNodeDef root;
    root.Name = "box";
    m.Nodes = {root};
    s.Body.Models = {m};
    s.Proxies = std::vector<SSceneProxyDef>{{1, 2, "box"}};
    s.Map.Columns = 2;
    s.Map.Rows = {{0, {{1, 2, {0}}}}, {1, {}}};
    return s;
}
} // namespace

TEST(AnimationFileWriter, BigEndianFilesReverseEveryWordButTheNames)
{
    const SAnimationFileDef def = OneCurve(2, 3, 4, 2);
    SAnimationFileLayout layout;
    const std::vector<uint8_t> little = WriteAnimationFile(def, ModelByteOrder::Little, {}, &layout);
    std::vector<uint8_t> big = WriteAnimationFile(def, ModelByteOrder::Big);
    ASSERT_EQ(little.size(), big.size());
    EXPECT_EQ(std::string(big.begin(), big.begin() + 4), "BEND");
    // The names start after their length word. The single name "a" and its NUL take 2 bytes, so
    // the words behind them are not at multiples of four and the walk has to resume at namesEnd.
    const size_t names = layout.NameBytes + 4, namesEnd = names + ReadModelWord(little, layout.NameBytes);
    // Starts behind the four tag bytes, which are text and differ between the two files; the copy
    // after the loop evens them out.
    for (size_t at = 4; at + 4 <= big.size();)
    {
        if (at == names)
        {
            at = namesEnd;
            continue;
        }
        std::reverse(big.begin() + at, big.begin() + at + 4);
        at += 4;
    }
    std::copy(little.begin(), little.begin() + 4, big.begin());
    EXPECT_EQ(big, little);
    // The layout names the words written: each track's curve headers, each curve's keys.
    EXPECT_EQ(ReadModelWord(little, layout.Tracks[0][1] + 8), layout.Curves[3]);
    // Curves and Keys run on across tracks. With 3 curves a track, index 3 is the second track's
    // first curve and index 4 its second.
    EXPECT_EQ(ReadModelWord(little, layout.Curves[4] + 4), layout.Keys[4]);
    // The flags are the record's sixth word: 2 tracks, plus the bit that marks the first record.
    EXPECT_EQ(ReadModelWord(little, layout.Records[0] + 20), 2u | 0x400u);
}

TEST(AnimationFileWriter, RefusesWhatTheFormatCannotHold)
{
    // The largest track count passes and one more fails; the other lines each go one past a limit
    // of 15 curves, 65535 keys or interpolation 3.
    EXPECT_FALSE(WriteAnimationFile(OneCurve(1023, 0, 0, 0), ModelByteOrder::Little).empty());
    EXPECT_TRUE(WriteAnimationFile(OneCurve(1024, 0, 0, 0), ModelByteOrder::Little).empty());
    EXPECT_TRUE(WriteAnimationFile(OneCurve(1, 16, 0, 0), ModelByteOrder::Little).empty());
    EXPECT_TRUE(WriteAnimationFile(OneCurve(1, 1, 65536, 0), ModelByteOrder::Little).empty());
    EXPECT_TRUE(WriteAnimationFile(OneCurve(1, 1, 1, 4), ModelByteOrder::Little).empty());
}

TEST(SceneFileWriter, TheBodyFollowsTheFifthWordAndTheMapTheBody)
{
    // One set of expected values serves both orders, because ReadModelWord gives the same value
    // for either file.
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        SSceneFileLayout layout;
        const std::vector<uint8_t> file = WriteSceneFile(SmallScene(), order, {}, &layout);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(ReadModelWord(file, 8), ModelTag("SCN_"));
        EXPECT_EQ(ReadModelWord(file, 20), ModelTag("MTR_"));
        EXPECT_EQ(layout.Body.Materials, 20u);
        EXPECT_EQ(ReadModelWord(file, layout.Body.Models), ModelTag("MDL_"));
        EXPECT_EQ(ReadModelWord(file, layout.Proxies), ModelTag("PRX_"));
        EXPECT_EQ(ReadModelWord(file, layout.Proxies + 8), 1u);
        EXPECT_EQ(ReadModelWord(file, layout.Proxies + 16), ModelNameHash("box"));
        EXPECT_EQ(ReadModelWord(file, layout.Map), ModelTag("MAP_"));
        EXPECT_EQ(layout.MapHeader, layout.Map + 4);
        EXPECT_EQ(ReadModelWord(file, layout.MapHeader + 40), 2u);      // rows
        // The single item takes two words, itself and the 0xFFFFFFFF that ends its list; the row
        // without cells adds no list. That makes 5 words, 20 bytes.
        EXPECT_EQ(ReadModelWord(file, layout.MapHeader + 44), 4u * 5u); // 2 rows, 1 cell, 2 items
        EXPECT_EQ(ReadModelWord(file, layout.RowTable), 0u | 1u << 10);
        // The column sits in the low bits and the size class in the top two, so a class of 4 has
        // no room.
        EXPECT_EQ(ReadModelWord(file, layout.CellTable), 1u | 2u << 30);
        EXPECT_EQ(ReadModelWord(file, layout.ItemLists + 4), 0xFFFFFFFFu);
        EXPECT_EQ(file.size(), layout.ItemLists + 8);
    }
}

TEST(SceneFileWriter, RefusesMapsTheFormatCannotHold)
{
    // Each case starts again from the small scene, which the test above shows is accepted, so the
    // one changed value is what gets refused.
    SSceneFileDef s = SmallScene();
    s.Map.Rows[0].Z = 1024;
    EXPECT_TRUE(WriteSceneFile(s, ModelByteOrder::Little).empty());
    s = SmallScene();
    s.Map.Rows[0].Cells[0].SizeClass = 4;
    EXPECT_TRUE(WriteSceneFile(s, ModelByteOrder::Little).empty());
    s = SmallScene();
    s.Map.Rows[0].Cells[0].Column = 1024;
    EXPECT_TRUE(WriteSceneFile(s, ModelByteOrder::Little).empty());
}
