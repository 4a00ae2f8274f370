/*
 * Feeds small string scripts to the program's script functions and checks what lands in the global
 * string table and the global font slots. One test runs script text directly, to pin how each
 * DefineString argument is read and defaulted. The others write strings.def files into a temporary
 * folder and go through LoadStringTable, which also loads the language's fonts. Table, font slots,
 * font loader and kernel are global state, so the fixture rebuilds or releases them around each
 * test.
 */
#include "game/data/StringTable.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "game/data/InterfaceFonts.h"
#include "support/FakeFontLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using zvtest::FakeFontLoader;

class StringTableTest : public ::testing::Test
{
protected:
    StringTableTest()
    {
        // Drops any kernel an earlier test left, so the paths below are set on a fresh one. The
        // "." works because the members, and with them the change into Dir, are constructed before
        // this body runs.
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_TEXT", "Text");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        RegisterStringFunctions();
    }
    ~StringTableTest() override
    {
        // Table and fonts go while the Fonts member still exists, since members are destroyed only
        // after this body. The loader is then disconnected so that the global does not keep
        // pointing at a destroyed object.
        FreeStringTable();
        FreeLanguageFonts();
        SetFontLoader(nullptr);
        DeleteKernel();
    }

    // Runs script text with the program's functions, as strings.def runs.
    void Run(const std::string& text)
    {
        CScript script(true);
        script.RunBuffer(text.data(), text.size());
    }
    static const SStringEntry* Entry(const char* id)
    {
        // The table is keyed by the hash of the id, not by its text; an id that was never defined
        // gives null.
        return g_StringTable.FindAs<SStringEntry>(HashName(id));
    }

    // Declaration order matters: Chdir is initialised from Dir, and on destruction it goes first,
    // before the folder it entered.
    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::MessageBoxCapture Boxes;
    FakeFontLoader Fonts; // connected by the tests that want fonts
};

} // namespace

TEST_F(StringTableTest, DefineStringArgumentsAndDefaults)
{
    // Run bypasses LoadStringTable, so the fonts have to be loaded by hand before the script looks
    // them up by name.
    SetFontLoader(&Fonts);
    LoadLanguageFonts(0);
    HGE_Font* thin = g_InterfaceFonts[FONT_PROXIMATHIN];
    HGE_Font* bold = g_InterfaceFonts[FONT_PROXIMABOLD];
    ASSERT_NE(thin, nullptr);
    ASSERT_NE(bold, nullptr);
    // Language loading does not fill this slot, so it gets a distinct address to show that the
    // name "IONC" selects it. The address is only compared, never used as a font.
    g_InterfaceFonts[FONT_IONC] = reinterpret_cast<HGE_Font*>(&Fonts);

    Run(R"(
StringID = "TEXT_ONLY"       DefineString("Only text")
StringID = "ALL"             DefineString("All", 0.5, "PROXIMABOLD", 1.9)
StringID = "NEGATIVE"        DefineString("Neg", 2, "LIZZY", -1.9)
StringID = "LOWER_FONT"      DefineString("Lower", 1, "proximabold")
StringID = "IONC_FONT"       DefineString("Ionc", 1, "IONC")
StringID = "NUMERIC_STRINGS" DefineString("Strings", "0.25", "PROXIMATHINSMALL", "3.7")
StringID = "NOT_NUMBERS"     DefineString("Words", "big", 42, {})
StringID = "NILS"            DefineString("Nils", nil, nil, nil)
StringID = "NUMBER_TEXT"     DefineString(5)
StringID = "ALL"             DefineString("Second", 3, "LIZZY", 0)
StringID = 77                DefineString("Numeric id")
StringID = "NO_TEXT"         DefineString()
StringID = "TABLE_TEXT"      DefineString({})
StringID = "TABLE_TEXT"      DefineString("Table text replaced")
StringID = nil               DefineString("No id")
)");
    // The slot is global and would outlast this test; the last test expects every slot to be null.
    g_InterfaceFonts[FONT_IONC] = nullptr;
    EXPECT_TRUE(Boxes.Take().empty());

    // An omitted argument and an unusable one differ. Leaving out scale and alignment gives 1 and
    // 2, while an explicit nil, or a value that is no number, gives 0 for both. The font falls
    // back to the thin one either way.
    const struct
    {
        const char* id;
        const char* text; // null: no entry
        HGE_Font* font;
        int32_t alignment;
        float scale;
    } cases[] = {
        {"TEXT_ONLY", "Only text", thin, 2, 1.0f},
        {"ALL", "All", bold, 1, 0.5f}, // the first definition wins; 1.9 truncates to 1
        {"NEGATIVE", "Neg", g_InterfaceFonts[FONT_LIZZY], -1, 2.0f},
        {"LOWER_FONT", "Lower", thin, 2, 1.0f}, // names compare exactly
        {"IONC_FONT", "Ionc", reinterpret_cast<HGE_Font*>(&Fonts), 2, 1.0f},
        {"NUMERIC_STRINGS", "Strings", g_InterfaceFonts[FONT_PROXIMATHINSMALL], 3, 0.25f},
        {"NOT_NUMBERS", "Words", thin, 0, 0.0f},
        {"NILS", "Nils", thin, 0, 0.0f},
        {"NUMBER_TEXT", "5", thin, 2, 1.0f},
        {"77", "Numeric id", thin, 2, 1.0f},
        {"NO_TEXT", nullptr, nullptr, 0, 0.0f},
        {"TABLE_TEXT", "Table text replaced", thin, 2, 1.0f}, // a call without a text defines nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const SStringEntry* entry = Entry(c.id);
        if (!c.text)
        {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->Text, c.text);
        EXPECT_EQ(entry->Font, c.font);
        EXPECT_EQ(entry->Alignment, c.alignment);
        EXPECT_FLOAT_EQ(entry->Scale, c.scale);
        EXPECT_FLOAT_EQ(entry->Factor, 1.0f);
    }
    // Fifteen calls leave eleven entries: the second "ALL", the two calls without a usable text
    // and the one with a nil id add nothing.
    EXPECT_EQ(g_StringTable.GetCount(), 11u);
    EXPECT_EQ(g_StringTable.Find(0), nullptr); // no id never lands under hash 0
}

TEST_F(StringTableTest, LanguageSwitchRebuildsTextsAndFonts)
{
    Dir.Write("Text/EN/strings.def", "StringID = 'TAB_GARAGE' DefineString('Garage')\n"
                                     "StringID = 'ONLY_EN' DefineString('English only')\n");
    Dir.Write("Text/DE/strings.def", "StringID = 'TAB_GARAGE' DefineString('Garage DE', 1, 'LIZZY')\n");
    // ISO 8859-2 bytes, as the Polish texts are stored: kept byte for byte.
    Dir.Write("Text/PL/strings.def", "StringID = 'TAB_GARAGE' DefineString('Gara\xBF')\n");
    // Needed before the first LoadStringTable, which loads the fonts itself; this test never calls
    // LoadLanguageFonts.
    SetFontLoader(&Fonts);

    // Language 0 comes up twice, to show that a switch back restores its texts. "ONLY_EN" must
    // vanish in between, which proves that the old table is emptied, not merged.
    const struct
    {
        int32_t language;
        const char* garage;
        bool englishOnly;
        const char* fontSuffix;
    } cases[] = {
        {0, "Garage", true, ""}, {1, "Garage DE", false, ""}, {5, "Gara\xBF", false, "_Latin2"},
        {0, "Garage", true, ""}, {3, nullptr, false, ""}, // no ES texts: an empty table
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        // A missing strings.def makes the load return false, yet the font checks below still hold
        // for that language.
        EXPECT_EQ(LoadStringTable(c.language), c.garage != nullptr);
        const SStringEntry* garage = Entry("TAB_GARAGE");
        if (c.garage)
        {
            ASSERT_NE(garage, nullptr);
            EXPECT_STREQ(garage->Text, c.garage);
        }
        else
            EXPECT_EQ(garage, nullptr);
        EXPECT_EQ(Entry("ONLY_EN") != nullptr, c.englishOnly);
        // Four language fonts live at a time; the old ones were freed.
        EXPECT_EQ(Fonts.Live(), 4);
        EXPECT_EQ(FakeFontLoader::PathOf(g_InterfaceFonts[FONT_LIZZY]),
                  std::string("Graphics\\Interface\\lizzy") + c.fontSuffix + ".fnt");
        EXPECT_EQ(FakeFontLoader::PathOf(g_InterfaceFonts[FONT_PROXIMATHINSMALL]),
                  std::string("Graphics\\Interface\\ProximaNova_ThinCndSmall") + c.fontSuffix + ".fnt");
        if (garage)
        {
            // Comparing with the current slots shows that entries point at the fonts just loaded,
            // not at those of the previous language.
            EXPECT_EQ(garage->Font,
                      c.language == 1 ? g_InterfaceFonts[FONT_LIZZY] : g_InterfaceFonts[FONT_PROXIMATHIN]);
        }
    }
    const std::vector<std::string> firstLoad = {Fonts.Fonts[0]->Path, Fonts.Fonts[1]->Path,
                                                Fonts.Fonts[2]->Path, Fonts.Fonts[3]->Path};
    // Pins the loading order as well as the set of files.
    EXPECT_EQ(firstLoad, (std::vector<std::string>{"Graphics\\Interface\\lizzy.fnt",
                                                   "Graphics\\Interface\\ProximaNova_BoldCnd.fnt",
                                                   "Graphics\\Interface\\ProximaNova_ThinCnd.fnt",
                                                   "Graphics\\Interface\\ProximaNova_ThinCndSmall.fnt"}));
    FreeLanguageFonts();
    EXPECT_EQ(Fonts.Live(), 0);
}

TEST_F(StringTableTest, WithoutAFontLoaderTextsLoadWithNoFont)
{
    Dir.Write("Text/EN/strings.def", "StringID = 'A' DefineString('a', 1, 'PROXIMABOLD')\n"
                                     "StringID = 'B' DefineString('b')\nlocal stop = nil stop.here = 1\n"
                                     "StringID = 'C' DefineString('c')\n");
    // No loader is connected here. The script fails at its third line by indexing nil, yet the
    // load still returns true: the file was found and run up to the error, which is reported in
    // one message box.
    EXPECT_TRUE(LoadStringTable(0));
    for (int f = 0; f < INTERFACE_FONT_COUNT; ++f)
        EXPECT_EQ(g_InterfaceFonts[f], nullptr);
    ASSERT_NE(Entry("A"), nullptr);
    EXPECT_EQ(Entry("A")->Font, nullptr);
    ASSERT_NE(Entry("B"), nullptr); // texts before an error stay
    EXPECT_EQ(Entry("C"), nullptr);
    const std::vector<plat::os::SMessageBoxRecord> boxes = Boxes.Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, "Status");
    // The destructor frees the table again, so freeing an empty table has to be harmless.
    FreeStringTable();
    EXPECT_EQ(g_StringTable.GetCount(), 0u);
}
