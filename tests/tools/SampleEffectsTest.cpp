// The sample effect textures: the committed files are what the tool writes
// today; they are soft (transparent borders, opaque-ish middles) and the
// cells of an atlas can be told apart by their colour.
#include "tools/SampleEffects.h"

#include "support/TestSupport.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// Regenerates the effect textures and checks them against the committed files, the expected atlas
// layout and the colours that tell cells apart. Word and ReadBack turn a built file back into
// pixels, so the tests see what is stored and not just what the generator held in memory;
// CellColour reduces one cell to a single tint. The order of BuildSampleEffects' list matters: the
// files of SampleEffects come first and those of SampleGroundEffects follow, and the tests pair
// files with pictures by index.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t w;
    // Copying the bytes avoids a misaligned read; the value takes the host's byte order, so the
    // little-endian header fields need a little-endian host.
    std::memcpy(&w, b.data() + at, 4);
    return w;
}

// The pixels of a one-level A8R8G8B8 file (bytes B, G, R, A).
SImage ReadBack(const std::vector<uint8_t>& file)
{
    // A DDS file starts with a 4-byte magic and a 124-byte header, so the pixels begin at 128;
    // height is stored at 12 and width at 16.
    EXPECT_GE(file.size(), 128u);
    const uint32_t height = Word(file, 12), width = Word(file, 16);
    SImage image(width, height);
    EXPECT_EQ(file.size(), 128u + size_t(width) * height * 4);
    // The size expectations do not stop the function, so the loop also ends where the file does
    // and a truncated file is not read past its end.
    for (uint32_t i = 0; i < width * height && 128 + 4 * i + 3 < file.size(); ++i)
    {
        const uint8_t* p = file.data() + 128 + 4 * i;
        image.Pixels[i] = {p[2], p[1], p[0], p[3]};
    }
    return image;
}

// Alpha-weighted mean colour of one cell.
std::array<float, 3> CellColour(const SImage& image, uint32_t column, uint32_t row)
{
    // Weighting by alpha keeps clear pixels from diluting the tint: red 200 at alpha 255 beside
    // blue 200 at alpha 0 averages to pure red 200. The cell needs at least one pixel that is not
    // clear, as the summed alpha is the divisor.
    double sum[3] = {}, weight = 0;
    for (uint32_t y = 0; y < SAMPLE_EFFECT_CELL; ++y)
        for (uint32_t x = 0; x < SAMPLE_EFFECT_CELL; ++x)
        {
            const SPixel& p = image.At(column * SAMPLE_EFFECT_CELL + x, row * SAMPLE_EFFECT_CELL + y);
            sum[0] += p.R * p.A;
            sum[1] += p.G * p.A;
            sum[2] += p.B * p.A;
            weight += p.A;
        }
    return {float(sum[0] / weight), float(sum[1] / weight), float(sum[2] / weight)};
}

} // namespace

TEST(SampleEffects, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleEffects(files, error)) << error;

    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsampleeffects content/sample";
    }
    for (const auto& e : fs::directory_iterator(content / "Graphics" / "Effects"))
        committed.insert(fs::relative(e.path(), content).generic_string());
    EXPECT_EQ(committed, built) << "a file under Graphics/Effects that the tool no longer writes";
}

TEST(SampleEffects, EveryTextureTheLevelAndScriptNameIsThereAtItsAtlasSize)
{
    struct SCase
    {
        const char* Name;
        uint32_t Rows, Columns;
    };
    // Listed in the order SampleEffects returns them, since the loop below compares by index; a
    // new effect needs its row at the same position.
    const SCase expected[] = {{"Smoke4", 2, 2},      {"Smoke2", 1, 2},     {"watervapor", 2, 2},
                              {"WaterSplash", 1, 1}, {"foam", 1, 1},       {"SparkPoint", 1, 1},
                              {"SparkLine", 1, 1},   {"Debris", 1, 1},     {"gravel", 1, 1},
                              {"RainDrop", 1, 1},    {"SlipStream", 1, 1}, {"Powerdrift", 1, 1}};
    const auto effects = SampleEffects();
    // Equal lengths must be certain before the loop indexes expected with a position from effects.
    ASSERT_EQ(effects.size(), std::size(expected));
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleEffects(files, error)) << error;
    for (size_t i = 0; i < effects.size(); ++i)
    {
        const SSampleEffect& e = effects[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(e.Name, expected[i].Name);
        EXPECT_EQ(e.Rows, expected[i].Rows);
        EXPECT_EQ(e.Columns, expected[i].Columns);
        EXPECT_EQ(files[i].Path, "Graphics/Effects/" + e.Name + ".dds");

        const SImage image = ReadBack(files[i].Bytes);
        ASSERT_EQ(image.Width, e.Columns * SAMPLE_EFFECT_CELL);
        ASSERT_EQ(image.Height, e.Rows * SAMPLE_EFFECT_CELL);
        // A8R8G8B8 is uncompressed, so the round trip through the file must give back exactly the
        // same pixels.
        EXPECT_EQ(image, e.Image);
        // Soft: every cell's corners are clear and something in it is dense.
        for (uint32_t row = 0; row < e.Rows; ++row)
            for (uint32_t column = 0; column < e.Columns; ++column)
            {
                // Both ends are inclusive: column 1 runs from SAMPLE_EFFECT_CELL to twice that
                // less one. The corners tested are those of the cell, not of the whole texture.
                const uint32_t x0 = column * SAMPLE_EFFECT_CELL, y0 = row * SAMPLE_EFFECT_CELL,
                               x1 = x0 + SAMPLE_EFFECT_CELL - 1, y1 = y0 + SAMPLE_EFFECT_CELL - 1;
                for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
                    EXPECT_EQ(image.At(x, y).A, 0) << x << "," << y;
                uint8_t densest = 0;
                for (uint32_t y = y0; y <= y1; ++y)
                    for (uint32_t x = x0; x <= x1; ++x)
                        densest = std::max(densest, image.At(x, y).A);
                EXPECT_GE(densest, 140) << column << "," << row;
            }
    }
}

TEST(SampleEffects, AtlasCellsCarryTheirOwnTint)
{
    for (const SSampleEffect& e : SampleEffects())
    {
        // A texture with a single cell has no neighbour to be told apart from, so its tint is
        // free.
        if (e.Rows * e.Columns < 2)
            continue;
        SCOPED_TRACE(e.Name);
        for (uint32_t cell = 0; cell < e.Rows * e.Columns; ++cell)
        {
            // Cells are numbered row by row: in a 2 by 2 atlas, cell 1 is column 1 of row 0 and
            // cell 2 is column 0 of row 1.
            const auto c = CellColour(e.Image, cell % e.Columns, cell / e.Columns);
            // Red, green, blue or yellow leaning: the channel(s) of the tint lead by 40 or more.
            EXPECT_EQ(CellOfTint(c[0], c[1], c[2], 40), int(cell));
        }
    }
    // Streaks run along v: the middle column is denser than the middle row's ends.
    for (const SSampleEffect& e : SampleEffects())
        if (e.Name == "SparkLine" || e.Name == "RainDrop" || e.Name == "SlipStream" || e.Name == "Powerdrift")
        {
            // For a cell of 64 this would compare (32, 16), on the vertical centre line, with (8,
            // 32), near the left end of the middle row. The first must be more opaque by over 60.
            const uint32_t mid = SAMPLE_EFFECT_CELL / 2;
            EXPECT_GT(e.Image.At(mid, mid / 2).A, e.Image.At(mid / 4, mid).A + 60) << e.Name;
        }
}

TEST(SampleEffects, GroundTexturesFollowTheEffectsWithTheirOwnColours)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleEffects(files, error)) << error;
    const auto ground = SampleGroundEffects();
    ASSERT_EQ(files.size(), SampleEffects().size() + ground.size());
    // Index of the first ground texture in files, right behind the effects.
    const size_t first = SampleEffects().size();
    std::set<uint32_t> colours;
    for (size_t i = 0; i < ground.size(); ++i)
    {
        SCOPED_TRACE(ground[i].Name);
        EXPECT_EQ(files[first + i].Path, "Graphics/Effects/" + ground[i].Name + ".dds");
        const SImage image = ReadBack(files[first + i].Bytes);
        ASSERT_EQ(image, ground[i].Image);
        // The top right pixel stands for the whole texture; it is packed as 0xRRGGBB without
        // alpha, so textures that differ only in opacity would count as the same colour.
        const SPixel p = image.At(image.Width - 1, 0);
        colours.insert(uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B);
        if (ground[i].Name == "skids")
        {
            // The marks' two halves in u differ.
            const SPixel left = image.At(0, 0), right = image.At(image.Width - 1, image.Height - 1);
            EXPECT_FALSE(left == right);
            // Opposite corners of the left half must match, so the colour changes at the middle
            // and not before it.
            EXPECT_EQ(left, image.At(image.Width / 2 - 1, image.Height - 1));
        }
    }
    // The left half of skids stands for itself: every texture's colour differs.
    EXPECT_EQ(colours.size(), ground.size());
}
