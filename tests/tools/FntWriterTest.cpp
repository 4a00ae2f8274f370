/*
 * Fixes the text form of a font description byte for byte, then writes glyphs in each code form
 * and reads them back through a test reader.
 */
#include "tools/FntWriter.h"

#include "support/FntTestReader.h"

#include <gtest/gtest.h>

using namespace zvtools;
using zvtest::SFntReadGlyph;

TEST(FntWriter, WritesTheHeaderBitmapAndCharLines)
{
    SFntFile font;
    font.Bitmap = "IONC.dds";
    // With no form given, a plain letter is written in quotes, while the space and 0xE9 become
    // bare hex. The last number may be positive and the one before it negative, so signs must
    // survive.
    font.Glyphs = {{'A', 2, 2, 18, 27, 0, 1}, {' ', 30, 2, 7, 27, 0, 0}, {0xE9, 40, 2, 12, 27, -1, 2}};
    EXPECT_EQ(WriteFnt(font), "[HGEFONT]\n"
                              "Bitmap=IONC.dds\n"
                              "Char=\"A\",2,2,18,27,0,1\n"
                              "Char=20,30,2,7,27,0,0\n"
                              "Char=E9,40,2,12,27,-1,2\n");
}

TEST(FntWriter, EveryFormParsesBack)
{
    SFntFile font;
    font.Bitmap = "lizzy_Latin2.dds";
    // The quote and the comma are the hard cases: both have meaning in the line itself, yet must
    // parse back as codes when quoted.
    font.Glyphs = {
        {'z', 1, 2, 3, 4, 5, 6, FntCodeForm::Auto},        {'"', 7, 8, 9, 10, -2, 11, FntCodeForm::Quoted},
        {',', 12, 13, 14, 15, 0, -1, FntCodeForm::Quoted}, {'7', 16, 17, 18, 19, 1, 1, FntCodeForm::Hex},
        {0x80, 20, 21, 22, 23, 0, 0, FntCodeForm::Auto},   {0x05, 1, 1, 1, 1, 0, 0, FntCodeForm::Auto},
        {0xFF, 24, 25, 26, 27, 2, 3, FntCodeForm::Quoted}, {0x1A3, 9, 9, 9, 9, 9, 9, FntCodeForm::Auto},
    };
    const zvtest::SFntRead read = zvtest::ReadFntForTest(WriteFnt(font));
    ASSERT_TRUE(read.Valid);
    EXPECT_EQ(read.Bitmap, "lizzy_Latin2.dds");
    std::vector<SFntReadGlyph> expected;
    for (const SFntGlyph& g : font.Glyphs)
        if (g.Code <= 0xFF) // a code above FF is written, and a reader skips it
            expected.push_back({g.Code, g.X, g.Y, g.W, g.H, g.A, g.C});
    EXPECT_EQ(read.Glyphs, expected);
    // The reader's result can't show the skipped glyph, so the text is searched for it directly.
    EXPECT_NE(WriteFnt(font).find("Char=1A3,"), std::string::npos);
}
