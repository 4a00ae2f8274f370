/*
 * Checks that a text whose font is missing or unreadable still gets a font object, one that draws
 * nothing and measures zero width. The fixture builds a temporary data folder, points the kernel's
 * paths at it and installs the loader; LoadStringTable then creates the entries, and each is drawn
 * into a recording device whose vertices are counted. Kernel, string table, fonts and loader
 * pointer are global, so the fixture clears them when the test ends.
 */
#include "app/HgeFontLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeTestLayer.h"
#include "game/data/StringTable.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/FntWriter.h"

namespace
{

// A data folder whose lizzy font is not a font and whose thin fonts are
// missing; the bold one is whole. Its texts name each of them.
class HgeFontLoaderTest : public ::testing::Test
{
protected:
    // The members below are built before this body runs, so the relative paths already resolve
    // inside the temporary folder.
    HgeFontLoaderTest()
    {
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        kernel->SetPath("PATH_TEXT", "Text");
        zvtools::SFntFile bold;
        bold.Bitmap = "glyphs.dds";
        bold.Glyphs = {{'A', 0, 0, 10, 20, 1, 2}, {'B', 10, 0, 8, 20, 0, 1}};
        Dir.Write(
            "Graphics/Interface/glyphs.dds",
            zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(32, 32, {255, 255, 255, 255})));
        Dir.Write("Graphics/Interface/ProximaNova_BoldCnd.fnt", zvtools::WriteFnt(bold));
        // The length is passed by hand and counts all 26 bytes, control bytes included; change it
        // together with the literal.
        Dir.Write("Graphics/Interface/lizzy.fnt", std::string("\x01\xFF[HGEFONT]\nChar=\"A\",1,2\n\x7F", 26));
        Dir.Write("Text/EN/strings.def", "StringID = 'CORRUPT'\nDefineString('AB', 1, 'LIZZY')\n"
                                         "StringID = 'MISSING'\nDefineString('AB', 1, 'PROXIMATHIN')\n"
                                         "StringID = 'WHOLE'\nDefineString('AB', 1, 'PROXIMABOLD')\n");
        SetFontLoader(&Loader);
    }
    ~HgeFontLoaderTest() override
    {
        // The string entries point at the fonts, so they are freed first. The loader is unset
        // while the Loader member still exists.
        FreeStringTable();
        FreeLanguageFonts();
        SetFontLoader(nullptr);
        DeleteKernel();
    }

    // The vertices one text entry's draw sends to the device.
    size_t DrawnVertices(const char* id)
    {
        const auto* entry = g_StringTable.FindAs<SStringEntry>(HashName(id));
        // Zero is also what the broken fonts are expected to give, so a missing entry or font is
        // reported as a failure too.
        if (!entry)
        {
            ADD_FAILURE() << id << " not defined";
            return 0;
        }
        if (!entry->Font)
        {
            ADD_FAILURE() << id << " holds no font";
            return 0;
        }
        Layer.Device.Draws.clear();
        EXPECT_TRUE(Layer.Hge->Gfx_BeginScene());
        entry->Font->Render(100.0f, 100.0f, entry->Alignment, entry->Text);
        Layer.Hge->Gfx_EndScene();
        size_t vertices = 0;
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            vertices += d.Vertices.size();
        return vertices;
    }

    // Dir comes before Chdir, which is initialised from its path.
    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    zvtest::MessageBoxCapture Boxes;
    zvtest::HgeTestLayer Layer;
    CHgeFontLoader Loader;
};

} // namespace

TEST_F(HgeFontLoaderTest, AFontThatFailsToLoadDrawsNothingThroughItsTexts)
{
    ASSERT_TRUE(LoadStringTable(0));
    EXPECT_EQ(DrawnVertices("CORRUPT"), 0u);
    EXPECT_EQ(DrawnVertices("MISSING"), 0u);
    EXPECT_GT(DrawnVertices("WHOLE"), 0u);
    for (HGE_Font* font : {g_InterfaceFonts[FONT_LIZZY], g_InterfaceFonts[FONT_PROXIMATHIN]})
    {
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetStringWidth("AB"), 0.0f);
    }
}
