// The grid layer writer: each kind's streams per level, the chain entries
// in the ".layer" file, and the sample tracks' layers as committed.
#include "tools/GridLayerWriter.h"

#include "support/TestSupport.h"
#include "tools/SampleGridLayers.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// Pixels are stored row by row without padding, with Components bytes side by side for each pixel.
struct SDecoded
{
    uint32_t Width = 0, Height = 0, Components = 0;
    std::vector<uint8_t> Pixels;
};

// Unpacks one stream with libjpeg, whose calls must come in this order. The error manager has to
// be set before the decompressor is created. The default one ends the process on a broken stream,
// so such a failure stops the whole test run. The source bytes are not copied and must outlive the
// call.
SDecoded DecodeJpeg(const std::vector<uint8_t>& bytes)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes are valid only once decompression has started.
    SDecoded out{info.output_width, info.output_height, uint32_t(info.output_components), {}};
    out.Pixels.resize(size_t(out.Width) * out.Height * out.Components);
    while (info.output_scanline < info.output_height)
    {
        // The library advances output_scanline as it delivers rows, so the target row is worked
        // out anew each time and the loop needs no counter.
        JSAMPROW row = out.Pixels.data() + size_t(info.output_scanline) * out.Width * out.Components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// Copying the bytes avoids a misaligned read. The value comes out in the byte order of the
// machine, and the caller must make sure four bytes follow the offset.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST(GridLayerWriter, EachKindWritesItsStreamsPerLevel)
{
    // A flat picture keeps its values when it is scaled down, so the first pixel speaks for each
    // level.
    SImage picture(32, 32, {200, 100, 50, 77});
    struct SCase
    {
        uint8_t Kind;
        std::vector<uint32_t> Components; // per stream, in chain order
    };
    // With three levels, kind 0 gives one colour stream per level and kind 3 one alpha stream.
    // Kind 1 gives colour and then alpha for each level, and kind 2 gives none.
    const SCase cases[] = {{0, {3, 3, 3}}, {1, {3, 1, 3, 1, 3, 1}}, {2, {}}, {3, {1, 1, 1}}};
    for (const SCase& c : cases)
    {
        const auto streams = EncodeGridCellStreams(picture, c.Kind, 3, 95);
        ASSERT_EQ(streams.size(), c.Components.size()) << int(c.Kind);
        for (size_t s = 0; s < streams.size(); ++s)
        {
            const SDecoded d = DecodeJpeg(streams[s]);
            // In kind 1 two streams share a level: stream 3 is the alpha of level 1, which is 16
            // pixels wide.
            const uint32_t level = uint32_t(c.Kind == 1 ? s / 2 : s);
            EXPECT_EQ(d.Width, 32u >> level);
            EXPECT_EQ(d.Height, 32u >> level);
            ASSERT_EQ(d.Components, c.Components[s]);
            // JPEG is lossy, so even a flat area needs a small tolerance.
            if (d.Components == 1)
                EXPECT_NEAR(d.Pixels[0], 77, 3); // the alpha
            else
                EXPECT_NEAR(d.Pixels[0], 200, 4);
        }
    }
}

TEST(GridLayerWriter, ChainsAreEntriesOfTheirLengthAndAnEmptyCellHasNone)
{
    SGridLayerDef def;
    def.TileSize = 16;
    def.Width = 2;
    def.Height = 1;
    def.Kind = 1;
    def.LevelCount = 1;
    // The first cell has a chain of two streams and the number 1, the second has no streams and
    // the number 0.
    def.Cells = {{{{1, 2, 3}, {4}}, 1}, {{}, 0}};
    const SGridLayerFiles files = WriteGridLayer(def);
    // After 84 bytes come two arrays with four bytes per cell: first where each chain starts, then
    // each cell's number. Two cells need 16 bytes.
    ASSERT_EQ(files.Index.size(), 84u + 16u);
    EXPECT_EQ(U32(files.Index, 80), files.Layer.size());
    EXPECT_EQ(U32(files.Index, 84), 0u);
    // An empty cell can't be marked with 0, since 0 is the valid start of the first chain.
    EXPECT_EQ(U32(files.Index, 88), 0xFFFFFFFFu);
    EXPECT_EQ(U32(files.Index, 92), 1u);
    EXPECT_EQ(U32(files.Index, 96), 0u);
    // Each stream follows an eight-byte head, and the length stored there counts the head too: 8 +
    // 3 = 11 and 8 + 1 = 9. Together they make the 20 bytes that offset 80 of the index must
    // state.
    EXPECT_EQ(files.Layer,
              (std::vector<uint8_t>{11, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 9, 0, 0, 0, 0, 0, 0, 0, 4}));
}

TEST(GridLayerWriter, CommittedSampleLayersMatchAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleGridLayers(zvtest::SourceDir().string(), files, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplemaps . content/sample";
    }
    // The folder is scanned as well, so a committed layer that is no longer built is noticed.
    // Paths are made relative with forward slashes to compare equal with the built ones.
    for (const auto& e : fs::directory_iterator(content / "Graphics" / "Maps"))
        if (e.path().extension() == ".index" || e.path().extension() == ".layer")
            committed.insert(fs::relative(e.path(), content).generic_string());
    EXPECT_EQ(committed, built);
    EXPECT_EQ(built.size(), 20u);
}

TEST(GridLayerWriter, SampleLayersFollowTheirRoads)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleGridLayers(zvtest::SourceDir().string(), files, error)) << error;
    // Returns a reference into the list of files, which must stay unchanged while it is used. An
    // unknown name throws, so the test fails with that name instead of reading some other file.
    auto file = [&](const std::string& name) -> const std::vector<uint8_t>&
    {
        for (const SContentFile& f : files)
            if (f.Path == "Graphics/Maps/" + name)
                return f.Bytes;
        throw std::runtime_error(name);
    };
    for (const std::string& track : SampleGridTracks())
    {
        SCOPED_TRACE(track);
        const auto& ground = file(track + "_Ground.index");
        EXPECT_EQ(ground[0] | ground[1] << 8, 128);
        EXPECT_EQ(ground[4], 16);
        EXPECT_EQ(ground[6], 16);
        EXPECT_EQ(U32(ground, 32), 3u);
        float units;
        std::memcpy(&units, ground.data() + 28, 4);
        // One texel covers half a unit, so a cell of 128 texels is 64 units wide.
        EXPECT_EQ(units * 128, 64.0f);
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < 256; ++i)
        {
            // The grid has 16 x 16 = 256 cells, so the chain starts take 1024 bytes and the cell
            // numbers follow. A cell must have both a chain and a nonzero number, or neither.
            const bool chain = U32(ground, 84 + 4 * i) != 0xFFFFFFFF;
            EXPECT_EQ(chain, U32(ground, 84 + 1024 + 4 * i) != 0) << i;
            drawn += chain;
        }
        // A loop, not the whole grid.
        EXPECT_GT(drawn, 30u);
        EXPECT_LT(drawn, 128u);
        EXPECT_EQ(file(track + "_Marks.index")[23], 1);
        EXPECT_EQ(file(track + "_Shadow.index")[23], 3);
        // Canyon01's line runs 800 m or more along the diagonal.
        std::vector<std::array<float, 2>> line;
        ASSERT_TRUE(ReadCentreLine((zvtest::SourceDir() / "tools/tracks" / (track + ".centre.txt")).string(),
                                   line, error));
        // Each point is projected onto the diagonal along which the first coordinate grows and the
        // second falls. Dividing by the root of 2 makes the result a true length, so a span of 800
        // needs the difference of coordinates to change by about 1131. The starting values lie
        // outside the tested range, so the first point replaces both.
        float lo = 1e9f, hi = -1e9f;
        for (const auto& p : line)
        {
            lo = std::min(lo, (p[0] - p[1]) / std::sqrt(2.0f));
            hi = std::max(hi, (p[0] - p[1]) / std::sqrt(2.0f));
        }
        if (track == "Canyon01")
            EXPECT_GE(hi - lo, 800.0f);
    }
    // The bridge: raised triangles, negative ones and outline tags.
    const auto& bridge = file("Harbour01_Bridge.index");
    // Kind 2 has no picture streams, so its ".layer" file is empty and its geometry sits in the
    // index.
    EXPECT_EQ(bridge[23], 2);
    EXPECT_TRUE(file("Harbour01_Bridge.layer").empty());
    const uint32_t v = U32(bridge, 40), r = U32(bridge, 48);
    ASSERT_GT(r, 0u);
    // The vertices are the last thing in the file, 16 bytes each, so their start is found by
    // counting back from the end.
    const size_t vertices = bridge.size() - size_t(v) * 16;
    // The three properties may come from different vertices; each needs to occur at least once.
    // With no vertices all stay false and the test fails.
    bool raised = false, negative = false, tagged = false;
    for (uint32_t i = 0; i < v; ++i)
    {
        float p[4];
        std::memcpy(p, bridge.data() + vertices + i * 16, 16);
        raised |= p[1] > 2;
        negative |= p[3] < 0;
        tagged |= p[3] > 0;
    }
    EXPECT_TRUE(raised && negative && tagged);
}
