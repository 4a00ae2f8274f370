/*
 * Checks the conversion from Unicode to the single-byte code pages Windows-1252 and Latin2. The
 * first test maps single code points and picks a page from a language number; the second runs
 * whole UTF-8 strings through the same pages. What a page cannot hold gives -1 for a single code
 * point and is dropped without a substitute from a string.
 */
#include "platform/os/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using plat::os::CodePage;

TEST(CodePageTest, CodePointsMapToTheirBytes)
{
    // A Byte of -1 means the page has no such character. The same code point can differ by page:
    // 0x0142 has no byte in Windows-1252 but is 0xB3 in Latin2.
    const struct
    {
        uint32_t CodePoint;
        CodePage Page;
        int Byte;
    } cases[] = {
        {'A', CodePage::Windows1252, 'A'},     {0xE9, CodePage::Windows1252, 0xE9},   // é
        {0x20AC, CodePage::Windows1252, 0x80}, {0x0178, CodePage::Windows1252, 0x9F}, // € Ÿ
        {0x0142, CodePage::Windows1252, -1},   {0x4E2D, CodePage::Windows1252, -1},   // ł, a CJK character
        {0x0081, CodePage::Windows1252, -1},   {0x0142, CodePage::Latin2, 0xB3},      // ł
        {0x0104, CodePage::Latin2, 0xA1},      {0x017C, CodePage::Latin2, 0xBF},      // Ą ż
        {0xE9, CodePage::Latin2, 0xE9},        {0x20AC, CodePage::Latin2, -1},        // é, no €
        {0xE8, CodePage::Latin2, -1},          {0x0090, CodePage::Latin2, -1},        // è, a C1 control
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::os::UnicodeToCodePage(c.CodePoint, c.Page), c.Byte) << std::hex << c.CodePoint;
    EXPECT_EQ(plat::os::CodePageForLanguage(5), CodePage::Latin2);
    EXPECT_EQ(plat::os::CodePageForLanguage(0), CodePage::Windows1252);
}

TEST(CodePageTest, Utf8ConvertsAndDropsWhatTheCodePageCannotHold)
{
    char out[16];
    // Nine bytes of UTF-8 become six, and the result counts them without the terminator.
    EXPECT_EQ(plat::os::Utf8ToCodePage("Caf\xC3\xA9 \xE2\x82\xAC", out, sizeof(out), CodePage::Windows1252),
              6u);
    EXPECT_EQ(std::string(out), "Caf\xE9 \x80");
    plat::os::Utf8ToCodePage("\xC5\x81\xC3\xB3\xC4\x8F\xC5\xBA", out, sizeof(out), CodePage::Latin2); // Łóďź
    EXPECT_EQ(std::string(out), "\xA3\xF3\xEF\xBC");
    plat::os::Utf8ToCodePage("a\xE4\xB8\xADz", out, sizeof(out), CodePage::Windows1252);
    EXPECT_EQ(std::string(out), "az");
    // Malformed sequences: a lone continuation, a cut sequence, an overlong form.
    plat::os::Utf8ToCodePage("a\x80"
                             "b\xC3"
                             "c\xC0\xAF"
                             "d",
                             out, sizeof(out), CodePage::Windows1252);
    // After the cut sequence the 'c' survives, so only the lead byte is dropped. The overlong form
    // must not turn into the '/' it would spell. The literal above is split because a hex escape
    // would otherwise swallow the letter after it.
    EXPECT_EQ(std::string(out), "abcd");
    // The output stays terminated inside its size.
    EXPECT_EQ(plat::os::Utf8ToCodePage("abcdef", out, 4, CodePage::Windows1252), 3u);
    EXPECT_EQ(std::string(out), "abc");
}

} // namespace
