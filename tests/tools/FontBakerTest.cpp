/*
 * Bakes the sample fonts once and checks the bytes from several sides. The fixture keeps the baked
 * files in a map by path, and its tests read that map after asserting that the bake succeeded. One
 * test compares the bake with freshly written and committed files; the others parse the font
 * tables and picture headers and check that cells, code pages and glyph numbers agree. The code
 * page test at the end stands apart and needs no bake, but the glyph sets rest on the same
 * mapping.
 */
#include "tools/FontBaker.h"

#include "support/FntTestReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// Picture headers are little-endian and the debug font table is big-endian, hence two readers.
// Neither checks its range, so callers assert the file size first where an offset could lie past
// the end.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t Be16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 8 | b[at + 1];
}

// Clearing the lowest set bit leaves zero only for a power of two: 256 & 255 is 0, but 384 & 383
// is 256. The lower bound rules out 0, which would pass the bit test, and also 1.
bool PowerOfTwo(uint32_t v)
{
    return v >= 2 && (v & (v - 1)) == 0;
}

// One bake for the whole suite: the files by path.
class FontBaker : public ::testing::Test
{
protected:
    // GoogleTest calls this once before the first test of the suite. A fatal check here would not
    // show in each test, so the result and its message are stored and each test asserts them
    // itself.
    static void SetUpTestSuite()
    {
        std::vector<SContentFile> baked;
        std::string error;
        Baked = BakeSampleFonts(DEJAVU_FOLDER, baked, error);
        Error = error;
        for (SContentFile& f : baked)
            Files[f.Path] = std::move(f.Bytes);
    }
    static void TearDownTestSuite() { Files.clear(); }

    // These are static because GoogleTest makes a new fixture object per test. Looking up a path
    // with [] adds an empty entry if it is absent, so a file that was not baked shows up as zero
    // bytes.
    static inline bool Baked = false;
    static inline std::string Error;
    static inline std::map<std::string, std::vector<uint8_t>> Files;
};

// Each name stands for a ".fnt" and a ".dds" file, so a font added to the bake must be added here
// too. The "_Latin2" ending is read by the cell test to choose the expected code page.
const char* const FONT_NAMES[] = {
    "IONC",
    "ProximaNova_ThinCndSmallMonospDgt",
    "lizzy",
    "ProximaNova_BoldCnd",
    "ProximaNova_ThinCnd",
    "ProximaNova_ThinCndSmall",
    "lizzy_Latin2",
    "ProximaNova_BoldCnd_Latin2",
    "ProximaNova_ThinCnd_Latin2",
    "ProximaNova_ThinCndSmall_Latin2",
};

} // namespace

TEST_F(FontBaker, CommittedContentMatchesAFreshBake)
{
    ASSERT_TRUE(Baked) << Error;
    std::set<std::string> expected{"Shaders/DebugFont.abc", "Shaders/DebugFont.dds"};
    for (const char* name : FONT_NAMES)
    {
        expected.insert(std::string("Graphics/Interface/") + name + ".fnt");
        expected.insert(std::string("Graphics/Interface/") + name + ".dds");
    }
    std::set<std::string> paths;
    for (const auto& [path, bytes] : Files)
        paths.insert(path);
    // Comparing whole sets reports a file that is absent as well as one nobody expected: ten names
    // with two files each, plus the two debug font files, make 22.
    EXPECT_EQ(paths, expected);

    zvtest::TempDir temp;
    std::string error;
    ASSERT_TRUE(WriteSampleFonts(temp.Str(), DEJAVU_FOLDER, error)) << error;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    for (const std::string& path : expected)
    {
        // Two links are checked in turn: the bytes on disk equal those in memory, so writing
        // changes nothing, and the committed copy equals the fresh one. The second uses
        // EXPECT_TRUE so that a failure prints the rebuild hint and not the bytes.
        const std::vector<uint8_t> fresh = zvtest::ReadFileBytes(temp.Path() / path);
        EXPECT_EQ(fresh, Files[path]) << path << ": the written file differs from the bake";
        EXPECT_TRUE(zvtest::ReadFileBytes(content / path) == fresh)
            << path << " is out of date: run build/asan/tools/zvfontbake content/sample";
    }
}

TEST_F(FontBaker, InterfaceFontsHoldTheirCodePageInCellsOfTheirPicture)
{
    ASSERT_TRUE(Baked) << Error;
    for (const char* name : FONT_NAMES)
    {
        SCOPED_TRACE(name);
        const std::string base = std::string("Graphics/Interface/") + name;
        const std::vector<uint8_t>& fntBytes = Files[base + ".fnt"];
        const zvtest::SFntRead fnt = zvtest::ReadFntForTest(std::string(fntBytes.begin(), fntBytes.end()));
        ASSERT_TRUE(fnt.Valid);
        EXPECT_EQ(fnt.Bitmap, std::string(name) + ".dds");
        const std::vector<uint8_t>& dds = Files[base + ".dds"];
        ASSERT_GE(dds.size(), 128u);
        // The header stores height before width. Both numbers lie within the first 128 bytes,
        // which the size check above guarantees.
        const uint32_t height = Le32(dds, 12), width = Le32(dds, 16);
        EXPECT_TRUE(PowerOfTwo(width) && PowerOfTwo(height)) << width << "x" << height;
        // The limit is on the area, so 256 x 512 is as good as 512 x 256.
        EXPECT_LE(size_t(width) * height, 512u * 256u);
        ASSERT_EQ(dds.size(), 128 + size_t(width) * height * 4); // A8R8G8B8, one level
        EXPECT_EQ(Le32(dds, 88), 32u);

        const bool latin2 = std::string(name).ends_with("_Latin2");
        std::set<uint32_t> codes;
        // One flag per texel records which cell area has been claimed. It serves two checks: no
        // texel is claimed twice, and what stays unclaimed holds no ink.
        std::vector<bool> covered(size_t(width) * height, false);
        for (const zvtest::SFntReadGlyph& g : fnt.Glyphs)
        {
            codes.insert(g.Code);
            EXPECT_EQ(g.H, fnt.Glyphs[0].H) << "cells are line-high";
            // This has to stop the test, because the loops below index the flags without a check.
            // X and Y are tested for negatives before the sums are cast to unsigned, where a
            // negative would turn into a huge number.
            ASSERT_TRUE(g.X >= 0 && g.Y >= 0 && g.W > 0 && uint32_t(g.X + g.W) <= width &&
                        uint32_t(g.Y + g.H) <= height)
                << std::hex << g.Code;
            for (int y = g.Y; y < g.Y + g.H; ++y)
                for (int x = g.X; x < g.X + g.W; ++x)
                {
                    ASSERT_FALSE(covered[size_t(y) * width + x])
                        << "cells overlap at code " << std::hex << g.Code;
                    covered[size_t(y) * width + x] = true;
                }
        }
        // Alpha is the fourth byte of a texel, after the 128 byte header. Ink outside the cells
        // would mean a glyph was cut off by its own cell or spilled past it.
        for (size_t i = 0; i < covered.size(); ++i)
            ASSERT_TRUE(covered[i] || dds[128 + 4 * i + 3] == 0) << "ink outside every cell at texel " << i;

        EXPECT_TRUE(codes.count('?') && codes.count(0x80) && codes.count('A') && codes.count(' '));
        EXPECT_EQ(codes.count(0x8A), latin2 ? 0u : 1u); // a control in ISO 8859-2, S caron in Windows-1252
        EXPECT_EQ(codes.count(0xA3), 1u);               // L stroke / pound sign
        // Counting the distinct codes closes the gap left by the samples above: a single dropped
        // character changes the size.
        EXPECT_EQ(codes.size(), PrintableCodes(latin2 ? CodePage::Iso8859_2 : CodePage::Windows1252).size());
    }
}

TEST_F(FontBaker, MonospacedDigitsShareOneAdvance)
{
    ASSERT_TRUE(Baked) << Error;
    const std::vector<uint8_t>& bytes = Files["Graphics/Interface/ProximaNova_ThinCndSmallMonospDgt.fnt"];
    const zvtest::SFntRead fnt = zvtest::ReadFntForTest(std::string(bytes.begin(), bytes.end()));
    std::set<int> advances;
    // The pen moves by the space before the cell, the cell width and the space after it. Digits
    // may differ in each part as long as the sum agrees: 1 + 6 + 1 and 0 + 7 + 1 are both 8. A
    // table without digits fails too, since the set would be empty.
    for (const zvtest::SFntReadGlyph& g : fnt.Glyphs)
        if (g.Code >= '0' && g.Code <= '9')
            advances.insert(g.A + g.W + g.C);
    EXPECT_EQ(advances.size(), 1u);
}

TEST_F(FontBaker, DebugFontTableMapsAsciiAndTheMoneySign)
{
    ASSERT_TRUE(Baked) << Error;
    const std::vector<uint8_t>& abc = Files["Shaders/DebugFont.abc"];
    const std::vector<uint8_t>& dds = Files["Shaders/DebugFont.dds"];
    ASSERT_GE(abc.size(), 28u);
    EXPECT_EQ(Be16(abc, 0) << 16 | Be16(abc, 2), 5u);
    // n is the highest code in the table, not the entry count. The table has n + 1 two-byte
    // entries from offset 22, so for n = 128 it ends at 280, where the four-byte glyph count sits,
    // and the 16-byte records start at 284.
    const uint32_t n = Be16(abc, 20);
    ASSERT_EQ(n, 0x80u);
    auto map = [&](uint32_t code) { return Be16(abc, 22 + 2 * code); };
    const uint32_t glyphs = Be16(abc, 24 + 2 * n) << 16 | Be16(abc, 26 + 2 * n);
    ASSERT_EQ(abc.size(), 28 + 2 * n + 16 * glyphs);
    // Glyph 0 is the question mark, and codes without a glyph map there as well. Zero therefore
    // means both "?" and "not covered", which is why "?" is left out of the loop below.
    EXPECT_EQ(map('?'), 0u);
    EXPECT_EQ(map(0x7F), 0u);
    EXPECT_EQ(map(0x10), 0u);
    std::set<uint32_t> used;
    for (uint32_t c = 0x20; c <= 0x80; ++c)
        if (c != '?' && c != 0x7F)
        {
            EXPECT_NE(map(c), 0u) << c;
            used.insert(map(c));
        }
    // 0x20 to 0x80 are 97 codes; without "?" and 0x7F there remain 95 different glyph numbers, and
    // glyph 0 makes 96. Two codes sharing a glyph, or a glyph no code reaches, would break the
    // equality.
    EXPECT_EQ(used.size() + 1, glyphs); // one glyph each, plus "?"
    const uint32_t height = Le32(dds, 12), width = Le32(dds, 16);
    EXPECT_TRUE(PowerOfTwo(width) && PowerOfTwo(height));
    for (uint32_t g = 0; g < glyphs; ++g)
    {
        // Offsets 0 and 4 of a record are compared as left and right edge, and offset 6 is held
        // against the height. The edges may be equal, so a glyph without width is allowed.
        const size_t at = 28 + 2 * n + 16 * g;
        EXPECT_LE(Be16(abc, at), Be16(abc, at + 4));
        EXPECT_LE(Be16(abc, at + 4), width);
        EXPECT_LE(Be16(abc, at + 6), height);
    }
}

TEST(CodePages, BytesToUnicode)
{
    struct SCase
    {
        CodePage Page;
        uint8_t Code;
        // Zero means the byte has no character in that page, as for 0x81 in Windows-1252.
        uint32_t Unicode;
    };
    // The same byte can differ by page: 0xA3 is L with stroke in ISO 8859-2. Byte 0x80 gives the
    // euro sign in both, although ISO 8859-2 itself has a control there; the font tests above rely
    // on that.
    const SCase cases[] = {
        {CodePage::Windows1252, 'A', 'A'},    {CodePage::Windows1252, 0x80, 0x20AC},
        {CodePage::Windows1252, 0x81, 0},     {CodePage::Windows1252, 0x8A, 0x160},
        {CodePage::Windows1252, 0x9F, 0x178}, {CodePage::Windows1252, 0xE9, 0xE9},
        {CodePage::Iso8859_2, 0x80, 0x20AC},  {CodePage::Iso8859_2, 0xA3, 0x141},
        {CodePage::Iso8859_2, 0xB1, 0x105},   {CodePage::Iso8859_2, 0xCA, 0x118},
        {CodePage::Iso8859_2, 0xE6, 0x107},   {CodePage::Iso8859_2, 0xFF, 0x2D9},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CodePageToUnicode(c.Page, c.Code), c.Unicode) << int(c.Page) << " " << int(c.Code);
}
