/*
 * Writes small font descriptions and a picture into a temporary folder, loads them with HGE_Font
 * and checks the parsed glyphs, the measured widths and the vertices that reach a recording
 * device. A test usually writes its font with WriteFont, draws inside Drawn and reads back the
 * vertices. Each glyph drawn gives four of them, so glyph i starts at 4 * i with its top-left
 * corner, and the next vertex is its top-right one. The fonts are locals of the tests and so are
 * gone before the fixture's layer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "HgeTestLayer.h"
#include "engine/render/HgeFont.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/FntWriter.h"

using zvtest::HgeTestLayer;

namespace
{

// A 64 x 32 picture with a few glyphs: A advances 1 + 10 + 2, B 0 + 8 + 1,
// the blank 6; '%', 'n', 's', 'd' for the format test; '?'. No glyph for 'Z'.
zvtools::SFntFile TestFont()
{
    zvtools::SFntFile f;
    f.Bitmap = "glyphs.dds";
    // Each entry is the character, its x and y in the picture, width, height, and the space before
    // and after it. The greatest height, 20, is the line height that the expected y values below
    // count in.
    f.Glyphs = {
        {'A', 0, 0, 10, 20, 1, 2},  {'B', 10, 0, 8, 20, 0, 1}, {' ', 20, 0, 6, 20, 0, 0},
        {'%', 30, 0, 12, 20, 0, 0}, {'n', 0, 20, 7, 12, 0, 1}, {'s', 8, 20, 6, 12, 0, 1},
        {'d', 16, 20, 7, 12, 0, 1}, {'?', 42, 0, 9, 20, 0, 0},
    };
    return f;
}

struct FontFixture : testing::Test
{
    // Members are constructed before this body runs, so Dir already exists. The picture must be
    // there before a font loads, since the font looks for it in its own folder, which is where
    // WriteFont puts the description.
    FontFixture()
    {
        Dir.Write("Fonts/glyphs.dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8,
                                                        zvtools::SImage(64, 32, {255, 255, 255, 255})));
    }
    std::string WriteFont(const std::string& name, const std::string& text)
    {
        return Dir.Write("Fonts/" + name, text).string();
    }
    // The quads of one scene, drawn by the callback.
    template <typename F> std::vector<SHgeVertex> Drawn(F draw)
    {
        // Drops the draws of earlier scenes. The vertices of all draw calls are then joined, so a
        // test's indices do not depend on how the layer splits its batches.
        Layer.Device.Draws.clear();
        EXPECT_TRUE(Layer.Hge->Gfx_BeginScene());
        draw();
        Layer.Hge->Gfx_EndScene();
        std::vector<SHgeVertex> all;
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            all.insert(all.end(), d.Vertices.begin(), d.Vertices.end());
        return all;
    }

    // Declared before Layer, so the folder is destroyed after the layer that loaded files from it.
    zvtest::TempDir Dir;
    HgeTestLayer Layer;
};

} // namespace

TEST_F(FontFixture, ParsesQuotedAndHexCodesBlanksAndAnyLineEnds)
{
    // The line ends are mixed on purpose: CR LF, CR CR LF, LF and a lone CR. A code without quotes
    // is hexadecimal, so 42 is B and 41 is A, and three quotes in a row mean the quote mark
    // itself.
    const std::string text = "[HGEFONT]\r\n"
                             "Bitmap = glyphs.dds\r\r\n"
                             "Char=\"A\",0,0,10,20,1,2\n"
                             "Char = 42 , 10, 0 ,8,20,0,1\r"
                             "Char=\"\"\",1,2,3,4,5,6\n"
                             "Char=1FF,0,0,30,40,0,0\n" // above FF: skipped
                             "Char=\"C\",0,0,5\n"       // too few numbers: skipped
                             "Comment=whatever\n"
                             "Char=41,2,2,18,27,0,1\n"; // a later line for A replaces it
    HGE_Font font(WriteFont("a.fnt", text).c_str());
    ASSERT_NE(font.Texture, 0u);
    EXPECT_EQ(Layer.Hge->Texture_GetWidth(font.Texture, true), 64);
    ASSERT_NE(font.Glyphs['A'], nullptr);
    EXPECT_FLOAT_EQ(font.Glyphs['A']->Width, 18);
    EXPECT_FLOAT_EQ(font.Glyphs['A']->Tx, 2);
    // The later line for A replaces the advances as well as the picture rectangle: 1 here, where
    // the first line had 2.
    EXPECT_FLOAT_EQ(font.Post['A'], 1);
    ASSERT_NE(font.Glyphs['B'], nullptr);
    EXPECT_FLOAT_EQ(font.Glyphs['B']->Width, 8);
    ASSERT_NE(font.Glyphs['"'], nullptr);
    EXPECT_FLOAT_EQ(font.Pre['"'], 5);
    EXPECT_EQ(font.Glyphs['C'], nullptr);
    // 1FF cut down to a byte would be FF, so an empty slot here shows that the code was refused
    // and not shortened.
    EXPECT_EQ(font.Glyphs[0xFF], nullptr);
    // The height is that of the tallest glyph accepted, the 27 of A's second line.
    EXPECT_FLOAT_EQ(font.Height, 27); // 40 of the skipped line does not count
}

TEST_F(FontFixture, ABadHeaderOrAMissingFileLeavesAnEmptyFont)
{
    Layer.Hge->System_SetStateString(HGE_STATE_LOG_FILE, (Dir.Path() / "hge.log").c_str());
    // The header has a blank after the bracket, which is enough to refuse it; nothing below it is
    // read.
    const std::string path =
        WriteFont("bad.fnt", "[HGEFONT] \nBitmap=glyphs.dds\nChar=\"A\",0,0,10,20,1,2\n");
    {
        HGE_Font font(path.c_str());
        EXPECT_EQ(font.Texture, 0u);
        EXPECT_EQ(font.Glyphs['A'], nullptr);
        // An empty font can still be used: it measures 0 and draws nothing.
        EXPECT_FLOAT_EQ(font.GetStringWidth("AAA"), 0);
        EXPECT_TRUE(Drawn([&] { font.Render(0, 0, 0, "AAA"); }).empty());
    }
    {
        HGE_Font missing((Dir.Path() / "Fonts" / "none.fnt").c_str());
        EXPECT_EQ(missing.Glyphs['A'], nullptr);
    }
    // Logging to the file is switched off before the test reads it back.
    Layer.Hge->System_SetStateString(HGE_STATE_LOG_FILE, nullptr);
    std::ifstream log(Dir.Path() / "hge.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Font " + path + " has incorrect format."), std::string::npos) << logged;
    EXPECT_NE(logged.find("Can't load resource: "), std::string::npos) << logged;
}

TEST_F(FontFixture, AMissingPictureStopsTheParseAndKeepsEarlierGlyphs)
{
    // The order of lines matters here: A comes before the picture that fails to load and is kept,
    // B comes after it and is never parsed.
    const std::string text =
        "[HGEFONT]\nChar=\"A\",0,0,10,20,1,2\nBitmap=absent.png\nChar=\"B\",0,0,8,20,0,1\n";
    HGE_Font font(WriteFont("m.fnt", text).c_str());
    EXPECT_EQ(font.Texture, 0u);
    EXPECT_NE(font.Glyphs['A'], nullptr);
    EXPECT_EQ(font.Glyphs['B'], nullptr);

    // A picture name from the file cannot leave the font's folder.
    Dir.Write("glyphs.dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(8, 8)));
    // The picture just written really exists one folder up, so a texture of 0 means the name was
    // refused, not that the file was missing.
    HGE_Font climbing(
        WriteFont("c.fnt", "[HGEFONT]\nBitmap=..\\glyphs.dds\nChar=\"A\",0,0,1,1,0,0\n").c_str());
    EXPECT_EQ(climbing.Texture, 0u);
    EXPECT_EQ(climbing.Glyphs['A'], nullptr);
}

// Found by fuzzing: every further Bitmap line loaded one more texture that
// nothing freed.
TEST_F(FontFixture, ARepeatedPictureLineKeepsTheFirstPicture)
{
    Dir.Write("Fonts/other.dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(8, 8)));
    // Once a picture is loaded, later Bitmap lines are passed over, even one naming a file that
    // does not exist. The parse goes on, so B is still read and uses the first texture.
    const std::string text = "[HGEFONT]\nBitmap=glyphs.dds\nChar=\"A\",0,0,10,20,1,2\n"
                             "Bitmap=other.dds\nBitmap=absent.dds\nChar=\"B\",10,0,8,20,0,1\n";
    {
        HGE_Font font(WriteFont("twice.fnt", text).c_str());
        EXPECT_EQ(Layer.Device.LiveTextures(), 1u);
        EXPECT_EQ(Layer.Hge->Texture_GetWidth(font.Texture, true), 64);
        ASSERT_NE(font.Glyphs['B'], nullptr);
        EXPECT_EQ(font.Glyphs['B']->Quad.tex, font.Texture);
    }
    // The font has gone out of scope and freed its one texture.
    EXPECT_EQ(Layer.Device.LiveTextures(), 0u);
}

TEST_F(FontFixture, WidthsCountWhatIsDrawn)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    ASSERT_NE(font.Texture, 0u);
    struct Case
    {
        const char* text;
        bool multiline;
        float width;
    };
    // A takes 1 + 10 + 2 = 13 and B 0 + 8 + 1 = 9, so AB is 22. A blank between glyphs adds its 6,
    // one at the end adds nothing, and Z has no glyph and no width. Over several lines the widest
    // counts, 3 x 9 = 27; without multiline only the first line is measured.
    const Case cases[] = {
        {"AB", true, 22},  {"AB ", true, 22}, {"A B", true, 28}, {"A\nBBB", true, 27},  {"A\nBBB", false, 13},
        {"AZB", true, 22}, {"ZZZ", true, 0},  {"", true, 0},     {"BBB\nA", false, 27}, {"A\n", true, 13},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font.GetStringWidth(c.text, c.multiline), c.width) << '"' << c.text << '"';
    font.Scale = 2;
    font.Proportion = 1.5f;
    font.Tracking = 1;
    // Tracking adds 1 for each of the two glyphs, and the sum is then multiplied by scale and
    // proportion, 2 x 1.5 = 3.
    EXPECT_FLOAT_EQ(font.GetStringWidth("AB"), (22 + 2) * 3);
}

TEST_F(FontFixture, AlignmentEndsOrCentresEveryLineAndSkipsMissingGlyphs)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    // Right at 100: the last glyph ends one post-advance before 100 on every line.
    auto v = Drawn([&] { font.Render(100, 10, HGE_TEXT_RIGHT, "AZB\nA"); });
    // Three glyphs in all, as Z is skipped. The first line is 22 wide and so starts at 78; A's
    // leading space of 1 puts its left edge at 79.
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[4 + 1].x + font.Post['B'], 100); // B's top-right corner
    EXPECT_FLOAT_EQ(v[8 + 1].x + font.Post['A'], 100);
    EXPECT_FLOAT_EQ(v[0].x, 100 - 22 + 1);
    EXPECT_FLOAT_EQ(v[8].y, 30); // the second line one height lower

    v = Drawn([&] { font.Render(100, 0, HGE_TEXT_CENTER, "AB"); });
    ASSERT_EQ(v.size(), 8u);
    // Half of the width 22 lies left of x 100, so the pen starts at 89 and A's edge is at 90.
    EXPECT_FLOAT_EQ(v[0].x, 100 - 11 + 1);

    font.Spacing = 1.5f;
    v = Drawn([&] { font.Render(0, 0, HGE_TEXT_LEFT, "A\nA"); });
    ASSERT_EQ(v.size(), 8u);
    // Spacing stretches the line height: 20 x 1.5 = 30.
    EXPECT_FLOAT_EQ(v[4].y, 30);
}

TEST_F(FontFixture, TabsMoveToTheNextStopStrictlyAfterThePen)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    struct Case
    {
        float x;
        const char* text;
        float scale;
        float glyphX; // where B is drawn
    };
    // Stops lie at multiples of 32 times the scale, counted from x 0 and not from where the text
    // begins: from 10 the pen goes to 32, not 42. A pen already on a stop moves on to the next,
    // from 32 to 64. At scale 2 the stops are 64 apart.
    const Case cases[] = {
        {10, "\tB", 1, 32}, {32, "\tB", 1, 64}, {0, "A\tB", 1, 32}, {0, "\t\tB", 1, 64}, {10, "\tB", 2, 64},
    };
    for (const Case& c : cases)
    {
        font.Scale = c.scale;
        const auto v = Drawn([&] { font.Render(c.x, 0, HGE_TEXT_LEFT, c.text); });
        ASSERT_FALSE(v.empty()) << c.text;
        // B is the last glyph drawn and has no space before it, so the left edge of the last four
        // vertices is the pen position after the tabs.
        EXPECT_FLOAT_EQ(v[v.size() - 4].x, c.glyphX) << c.x << " " << c.text;
    }
}

TEST_F(FontFixture, BoxesWrapWordsAndPlaceTheText)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    struct Case
    {
        float w, h;
        int32_t align;
        const char* text;
        std::vector<float> ys; // top of each glyph drawn
        float firstX;
    };
    // AB AB measures 22 + 6 + 22 = 50, so it fits in 100 but breaks in 30. A blank that stays in a
    // line is drawn as a quad of its own, which gives five glyphs there, but only four once it has
    // turned into a line break. Two lines are 40 high, so in a box of 100 they start at 60 for the
    // bottom and 30 for the middle. Centring uses whole pixels: half of 31 counts as 15.
    const Case cases[] = {
        {20, 100, HGE_TEXT_LEFT, "AAAA", {0, 0, 0, 0}, 1},        // a word wider than the box stays whole
        {100, 100, HGE_TEXT_LEFT, "AB AB", {0, 0, 0, 0, 0}, 1},   // two words fit on one line
        {30, 100, HGE_TEXT_LEFT, "AB AB", {0, 0, 20, 20}, 1},     // the blank became a line break
        {30, 100, HGE_TEXT_BOTTOM, "AB AB", {60, 60, 80, 80}, 1}, // u = 100 - 2 x 20
        {30, 100, HGE_TEXT_MIDDLE, "AB AB", {30, 30, 50, 50}, 1},
        {30, 100, HGE_TEXT_RIGHT, "AB", {0, 0}, 30 - 22 + 1},
        {31, 100, HGE_TEXT_CENTER, "AB", {0, 0}, 15 - 11 + 1},
        {100, 100, HGE_TEXT_LEFT, "A\nB B", {0, 20, 20, 20}, 1},
    };
    for (const Case& c : cases)
    {
        const auto v = Drawn([&] { font.PrintfBox(0, 0, c.w, c.h, c.align, "%s", c.text); });
        ASSERT_EQ(v.size(), c.ys.size() * 4) << c.text << " in " << c.w;
        for (size_t i = 0; i < c.ys.size(); ++i)
            EXPECT_FLOAT_EQ(v[4 * i].y, c.ys[i]) << c.text << " in " << c.w << " glyph " << i;
        EXPECT_FLOAT_EQ(v[0].x, c.firstX) << c.text << " in " << c.w;
    }
}

TEST_F(FontFixture, TextFromOutsideIsDrawnAsItStandsThroughPercentS)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    // As an argument of "%s" these six characters are text to draw; taken as the format they would
    // be read as conversions without arguments.
    const char* hostile = "%n%s%d";
    for (int boxed = 0; boxed < 2; ++boxed)
    {
        const auto v = Drawn(
            [&]
            {
                if (boxed)
                    font.PrintfBox(0, 0, 500, 100, HGE_TEXT_LEFT, "%s", hostile);
                else
                    font.Printf(0, 0, HGE_TEXT_LEFT, "%s", hostile);
            });
        ASSERT_EQ(v.size(), 24u);
        // The texture coordinate times the picture's width of 64 gives the column a glyph was cut
        // from, which tells the characters apart.
        const float expectedX[] = {30, 0, 30, 8, 30, 16}; // texel x of %, n, %, s, %, d
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(v[4 * i].tx * 64, expectedX[i]) << "glyph " << i;
    }
}

TEST_F(FontFixture, ColourDepthAndBlendReachEveryGlyph)
{
    HGE_Font font(WriteFont("t.fnt", zvtools::WriteFnt(TestFont())).c_str());
    // Each glyph keeps its own quad, so the three setters have to pass their value on to all of
    // them, not just store it in the font.
    font.SetColor(0x80FF0000);
    font.SetZ(0.25f);
    font.SetBlendMode(HGE_BLEND_COLOR_ADD | HGE_BLEND_ALPHA_BLEND);
    const auto v = Drawn([&] { font.Render(0, 0, 0, "AB"); });
    ASSERT_EQ(v.size(), 8u);
    for (const SHgeVertex& vertex : v)
    {
        EXPECT_EQ(vertex.colour, 0x80FF0000u);
        EXPECT_FLOAT_EQ(vertex.z, 0.25f);
    }
    EXPECT_EQ(font.Glyphs['B']->Quad.blend, 3);
    // The blend word must also arrive at the device: its colour-add flag turns into the Add
    // operation of the first recorded draw.
    EXPECT_EQ(Layer.Device.Draws[0].StageStates[size_t(HgeStageState::ColourOp)], uint32_t(HgeStageOp::Add));
}

TEST(HgeFontLines, GetLineSplitsOnRunsOfLineEnds)
{
    char line[256];
    const char* text = "one\r\n\r\ntwo\rthree";
    // GetLine copies one line and returns where the next begins, past the whole run of line ends;
    // that is why no empty line appears between "one" and "two". At the end of the text it returns
    // null.
    const char* p = HGE_Font::GetLine(text, line);
    EXPECT_STREQ(line, "one");
    p = HGE_Font::GetLine(p, line);
    EXPECT_STREQ(line, "two");
    p = HGE_Font::GetLine(p, line);
    EXPECT_STREQ(line, "three");
    EXPECT_EQ(HGE_Font::GetLine(p, line), nullptr);

    // 300 characters do not fit in the 256 of the buffer. Such a line comes back empty instead of
    // cut short, and the returned pointer still leads to the line after it.
    const std::string longLine = std::string(300, 'x') + "\nnext";
    p = HGE_Font::GetLine(longLine.c_str(), line);
    EXPECT_STREQ(line, "");
    HGE_Font::GetLine(p, line);
    EXPECT_STREQ(line, "next");
}
