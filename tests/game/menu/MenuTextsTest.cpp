// The menus' own text entries and the money formatter.
#include "game/menu/MenuTexts.h"

#include "engine/kernel/Kernel.h"
#include "support/FakeFontLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using zvtest::FakeFontLoader;

// Checks how the global menu text entries are set up for a language and how amounts of money
// become text. The entries take their fonts from those loaded at the time, so the order is font
// loader, language fonts, then InitMenuTextEntries, and again after a change of language. A fake
// loader stands in for real fonts and tells which path each came from. The money tests need no
// fonts: they format into local buffers, and only the last one goes through an entry.
TEST(MenuTexts, EntriesTakeTheCurrentLanguagesFonts)
{
    DeleteKernel();
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    FakeFontLoader loader;
    // The loader lives on this test's stack, so it has to be unset before the test returns.
    SetFontLoader(&loader);
    LoadLanguageFonts(0);
    InitMenuTextEntries();
    EXPECT_EQ(FakeFontLoader::PathOf(g_MoneyText.Font), "Graphics\\Interface\\ProximaNova_BoldCnd.fnt");

    // Left in the buffer on purpose: the second setup has to empty it, or a page would show the
    // text of the previous language.
    std::strcpy(g_GarageSpecTexts[3].Text, "stale");
    LoadLanguageFonts(5); // Polish
    InitMenuTextEntries();
    struct SCase
    {
        const SStringEntry* Entry;
        const char* Font;
        int32_t Alignment;
        float Scale;
        size_t Buffer; // 0: no buffer of its own
    };
    // Entries of one array differ: arcade text 3 has no buffer although 2, 4 and 5 do, and the
    // first spec text is bold where the seventh is thin. The Latin2 font names show that the fonts
    // of the first setup were replaced.
    const SCase cases[] = {
        {&g_MoneyText, "ProximaNova_BoldCnd_Latin2", 0, 0.9f, MONEY_TEXT_SIZE},
        {&g_PreviousMoneyText, "ProximaNova_BoldCnd_Latin2", 0, 0.9f, MONEY_TEXT_SIZE},
        {&g_ArcadeInfoTexts[2], "ProximaNova_ThinCnd_Latin2", 1, 0.5f, ARCADE_INFO_SIZE},
        {&g_ArcadeInfoTexts[3], "ProximaNova_ThinCnd_Latin2", 2, 0.9f, 0},
        {&g_ArcadeInfoTexts[4], "ProximaNova_ThinCnd_Latin2", 2, 0.5f, ARCADE_INFO_SHORT_SIZE},
        {&g_ArcadeInfoTexts[5], "ProximaNova_ThinCnd_Latin2", 2, 0.45f, ARCADE_INFO_MEDIUM_SIZE},
        {&g_GarageTitleText, "ProximaNova_ThinCnd_Latin2", 1, 0.75f, 0},
        {&g_InfoLineTexts[7], "ProximaNova_ThinCnd_Latin2", 0, 0.65f, 0},
        {&g_GarageListTexts[15], "ProximaNova_ThinCnd_Latin2", 0, 0.5f, 0},
        {&g_GarageSpecTexts[0], "ProximaNova_BoldCnd_Latin2", 0, 0.65f, GARAGE_SPEC_SIZE},
        {&g_GarageSpecTexts[6], "ProximaNova_ThinCnd_Latin2", 0, 0.65f, GARAGE_SPEC_SIZE},
        {&g_GarageInfoTexts[12], "ProximaNova_ThinCnd_Latin2", 1, 0.55f, GARAGE_INFO_SIZE},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Font);
        ASSERT_NE(c.Entry->Font, nullptr);
        EXPECT_EQ(FakeFontLoader::PathOf(c.Entry->Font),
                  std::string("Graphics\\Interface\\") + c.Font + ".fnt");
        EXPECT_EQ(c.Entry->Alignment, c.Alignment);
        EXPECT_FLOAT_EQ(c.Entry->Scale, c.Scale);
        EXPECT_FLOAT_EQ(c.Entry->Factor, 1.0f);
        if (c.Buffer)
        {
            ASSERT_NE(c.Entry->Text, nullptr);
            c.Entry->Text[c.Buffer - 1] = 0; // the whole buffer is writable (ASan checks)
        }
    }
    EXPECT_EQ(g_GarageTitleText.Text, nullptr);
    EXPECT_STREQ(g_GarageSpecTexts[3].Text, ""); // emptied
    // Separate buffers: the pages fill them independently.
    EXPECT_NE(g_ArcadeInfoTexts[0].Text, g_ArcadeInfoTexts[1].Text);
    EXPECT_NE(g_GarageInfoTexts[0].Text, g_GarageInfoTexts[1].Text);

    // The fonts are freed while the loader that made them is still set.
    FreeLanguageFonts();
    SetFontLoader(nullptr);
    DeleteKernel();
}

TEST(MenuTexts, MoneyGroupsThousandsWithPoints)
{
    struct SCase
    {
        int64_t Amount;
        const char* Text; // after the money sign
    };
    // 999 and 1000 lie on either side of the first point, and the amounts past a billion show that
    // no group is dropped.
    const SCase cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1.000"},
        {1234567, "1.234.567"},
        {1000000000, "1.000.000.000"}, // billions are kept
        {2147483647, "2.147.483.647"},
        {INT64_MAX, "9.223.372.036.854.775.807"},
    };
    for (const SCase& c : cases)
    {
        char text[MONEY_TEXT_SIZE];
        const int n = FormatMoney(text, sizeof text, c.Amount);
        EXPECT_EQ(text[0], MONEY_SIGN) << c.Amount;
        EXPECT_STREQ(text + 1, c.Text) << c.Amount;
        // The result counts the money sign and the points but not the terminator: 1000 gives 6.
        EXPECT_EQ(n, int(std::strlen(text)));
    }
    char text[MONEY_TEXT_SIZE];
    FormatMoney(text, sizeof text, -1);
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the 1 would become part of it.
    EXPECT_STREQ(text, "-\x80"
                       "1"); // one sign, before the money sign
    FormatMoney(text, sizeof text, -1234567);
    EXPECT_STREQ(text, "-\x80"
                       "1.234.567");
    // The positive of INT64_MIN does not fit an int64_t, so plain negation would overflow. It also
    // gives the longest text here: 27 characters and the terminator, so MONEY_TEXT_SIZE must be at
    // least 28.
    FormatMoney(text, sizeof text, INT64_MIN);
    EXPECT_STREQ(text, "-\x80"
                       "9.223.372.036.854.775.808");

    // Six bytes hold the sign, four characters and the terminator. As with snprintf the text is
    // cut but terminated, and a result not below the buffer's size tells the caller so.
    char small[6];
    EXPECT_EQ(FormatMoney(small, sizeof small, 1234567), 10); // the length it wanted
    EXPECT_STREQ(small, "\x80"
                        "1.23");
}

// The three forms of one amount: the money display, the purchase box's
// price and a shop row's price; the billions are kept.
TEST(MenuTexts, TheThreeMoneyFormsOfOneAmount)
{
    struct SCase
    {
        int64_t Amount;
        const char* Digits;
    };
    const SCase cases[] = {{0, "0"},
                           {12, "12"},
                           {12000, "12.000"},
                           {25000, "25.000"},
                           {1234567, "1.234.567"},
                           {1000000000, "1.000.000.000"}};
    for (const SCase& c : cases)
    {
        char display[MONEY_TEXT_SIZE], box[MONEY_TEXT_SIZE], row[MONEY_TEXT_SIZE];
        FormatMoneyDisplay(display, sizeof display, c.Amount);
        FormatMoney(box, sizeof box, c.Amount);
        const int n = FormatMoneySignAfter(row, sizeof row, c.Amount);
        EXPECT_EQ(std::string(display), std::string("   \x80    ") + c.Digits) << c.Amount;
        EXPECT_EQ(std::string(box), std::string("\x80") + c.Digits) << c.Amount;
        EXPECT_EQ(std::string(row), std::string(c.Digits) + " \x80") << c.Amount;
        EXPECT_EQ(n, int(std::strlen(row)));
    }
    char row[MONEY_TEXT_SIZE];
    FormatMoneySignAfter(row, sizeof row, -1500);
    // The minus stays in front of the digits even when the money sign follows them.
    EXPECT_STREQ(row, "-1.500 \x80");
    char small[4];
    // The full text is six characters for the number, a space and the sign, 8 in all; three of
    // them fit before the terminator.
    EXPECT_EQ(FormatMoneySignAfter(small, sizeof small, 25000), 8);
    EXPECT_STREQ(small, "25.");
}

TEST(MenuTexts, MoneyDisplayPadsTheSignAndRewritesTheMoneyText)
{
    char text[MONEY_TEXT_SIZE];
    // Three spaces, the sign, four spaces and the six characters of 12.500 make 14.
    EXPECT_EQ(FormatMoneyDisplay(text, sizeof text, 12500), 14);
    EXPECT_STREQ(text, "   \x80    12.500");
    FormatMoneyDisplay(text, sizeof text, 0);
    EXPECT_STREQ(text, "   \x80    0");
    FormatMoneyDisplay(text, sizeof text, -5);
    // The minus comes after the leading spaces, directly before the sign, so a negative text is
    // one character longer.
    EXPECT_STREQ(text, "   -\x80    5");
    FormatMoneyDisplay(text, sizeof text, 2147483647);
    EXPECT_STREQ(text, "   \x80    2.147.483.647");
    char small[8];
    EXPECT_EQ(FormatMoneyDisplay(small, sizeof small, 1000), 13); // the length it wanted
    // Seven characters fit, so the cut falls within the padding and no digit is left.
    EXPECT_STREQ(small, "   \x80   ");

    // Gives the money entry its buffer, which SetMoneyText then fills in the padded display form.
    InitMenuTextEntries();
    SetMoneyText(1234567);
    EXPECT_STREQ(g_MoneyText.Text, "   \x80    1.234.567");
}
