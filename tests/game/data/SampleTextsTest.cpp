// Every language the settings offer has the sample's texts: each one's
// strings.def defines every id of the English file, with a text of its own.
#include "game/data/Language.h"
#include "game/data/StringTable.h"

#include "engine/kernel/Kernel.h"
#include "game/data/InterfaceFonts.h"
#include "support/FakeFontLoader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{

// Id hash -> text of the table just loaded.
std::map<uint32_t, std::string> Texts()
{
    // Copied into strings of its own, so the English texts stay readable after the next
    // LoadStringTable fills the global table again.
    std::map<uint32_t, std::string> texts;
    for (uint32_t i = 0; i < g_StringTable.GetCount(); ++i)
    {
        const SStringEntry* entry = g_StringTable.ValueAtAs<SStringEntry>(i);
        // A missing entry or text becomes an empty string, which the test then reports for that
        // id.
        texts[g_StringTable.KeyAt(i)] = entry && entry->Text ? entry->Text : "";
    }
    return texts;
}

TEST(SampleTextsTest, EveryLanguageDefinesEveryEnglishId)
{
    zvtest::ScopedChdir chdir(zvtest::SourceDir() / "content" / "sample");
    DeleteKernel();
    GetKernel()->SetPath("PATH_TEXT", "Text");
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    zvtest::FakeFontLoader fonts;
    SetFontLoader(&fonts);

    ASSERT_TRUE(LoadStringTable(0));
    const std::map<uint32_t, std::string> english = Texts();
    // Guards against a nearly empty English table, which would make the comparisons below prove
    // little.
    ASSERT_GT(english.size(), 400u);
    for (int32_t language = 1; language < LANGUAGE_COUNT; ++language)
    {
        SCOPED_TRACE(GetLanguageCode(language));
        ASSERT_TRUE(LoadStringTable(language));
        const std::map<uint32_t, std::string> texts = Texts();
        // Counts the texts that differ from the English ones; some may rightly be the same in both
        // languages.
        size_t own = 0;
        for (const auto& [id, text] : english)
        {
            const auto found = texts.find(id);
            ASSERT_NE(found, texts.end()) << "id hash " << id << ", English \"" << text << "\"";
            EXPECT_FALSE(found->second.empty()) << text;
            own += found->second != text;
        }
        // Every English id was found above, so equal sizes mean that the two sets of ids are the
        // same.
        EXPECT_EQ(texts.size(), english.size()) << "no ids beyond the English ones";
        // The division rounds down: with 401 ids, at least 201 texts must differ.
        EXPECT_GT(own, english.size() / 2) << "most texts are the language's own";
    }
    FreeStringTable();
    FreeLanguageFonts();
    // The loader is a local object, so the pointer to it is cleared before the test returns.
    SetFontLoader(nullptr);
    DeleteKernel();
}

} // namespace
