// The main menu drawn with the sample's sprites, fonts and English texts on
// the GL device at 1280 x 720, read back and saved as PNGs in the test's
// output folder: the column with the bar on the first entry, then the first
// sub-list open beside it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/MainMenu.h"
#include "game/menu/MenuDraw.h"
#include "support/GlHge.h"
#include "support/TestSupport.h"

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr float STEP = 1.0f / 120.0f;

// The 2D layer's fonts for the text table.
struct SHgeFontLoader : IFontLoader
{
    HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
    void FreeFont(HGE_Font* font) override { delete font; }
};

class MainMenuGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("main menu", W, H);
        if (HasFailure())
            return;
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(W));
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(H));
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->SetPath("PATH_TEXT", "Text");
        SetFontLoader(&Fonts);
        ASSERT_TRUE(LoadStringTable(0));

        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, new CGameData()));
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        Control->textEntryActive = true; // no cursor
        LoadMenuTextures(Control->sprites);
        MakeMenuSprites(Control->sprites, SPRITES_COMMON);
        MakeMenuSprites(Control->sprites, SPRITES_FRONT_END);
        Control->mainMenu = &Menu;
        Control->activeSlot = 0;
        ASSERT_TRUE(PushPage(Control, &Menu, 1));
        Control->activeSlot = Control->displaySlots[0] == &Menu ? 0 : 1;
    }
    void TearDown() override
    {
        if (Control)
        {
            for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END})
                ReleaseMenuSprites(Control->sprites, set);
            FreeMenuTextures(Control->sprites);
            Control->mainMenu = nullptr;
            Control->stackDepth = 0;
            for (SMenuPage*& slot : Control->displaySlots)
                slot = nullptr;
        }
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
        FreeLanguageFonts();
        SetFontLoader(nullptr);
        DeleteKernel();
        Chdir.reset();
        CloseStage();
    }

    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            Menu.Update(STEP, true);
    }
    void Frame(const char* png)
    {
        StageFrame(0xFF000000, png, [&] { Control->Draw(); });
    }
    // Lit pixels in a rectangle of the last frame.
    size_t Lit(float x, float y, float w, float h) const
    {
        size_t lit = 0;
        for (uint32_t py = uint32_t(y); py < uint32_t(y + h) && py < H; ++py)
            for (uint32_t px = uint32_t(x); px < uint32_t(x + w) && px < W; ++px)
                lit += At(float(px), float(py)) != 0u;
        return lit;
    }

    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    SHgeFontLoader Fonts;
    CMenuControl* Control = nullptr;
    SMainMenu Menu;
};

TEST_F(MainMenuGl, TheColumnShowsSevenEntriesWithTheBarOnTheFirst)
{
    Steps(60); // popped in, the logo at rest
    Frame("main_menu.png");
    // The bar lies over entry 1, from x 960 to the right edge, y 383 to 439.
    EXPECT_GT(Lit(960, 383, 320, 56), size_t(320 * 56 / 2));
    EXPECT_EQ(Lit(900, 383, 40, 56), 0u) << "nothing left of the bar's row but the entry's own box";
    // Entries 2 to 7: their texts from x 995 in rows of 36 from y 396.
    for (int i = 1; i < 7; ++i)
    {
        EXPECT_GT(Lit(995, 396.0f + 36.0f * float(i), 200, 32), 20u) << i;
        EXPECT_EQ(Lit(900, 440.0f + 36.0f * float(i - 1), 58, 24), 0u) << i;
    }
    EXPECT_EQ(Lit(600, 390, 300, 250), 0u) << "the sub-lists are hidden";
    EXPECT_GT(Lit(50, 30, 200, 140), 100u) << "the logo around (150, 100)";
    EXPECT_GT(Lit(1086, 700, 180, 20), 10u) << "the version line, right-aligned at x 1266";
}

TEST_F(MainMenuGl, TheFirstSubListOpensBesideTheColumnWithTheNarrowBar)
{
    Steps(60);
    Menu.items[MAIN_MENU_FIRST_ENTRY].clicked = true;
    Steps(2); // the bar follows in the step after the click
    ASSERT_EQ(Menu.pageState, MAIN_MENU_SUB_LIST);
    Frame("main_menu_sub.png");
    // The bar on sub entry 1, from x 704 at 0.85 of its width.
    EXPECT_GT(Lit(704, 383, 200, 56), size_t(200 * 56 / 2));
    EXPECT_EQ(Lit(650, 383, 40, 56), 0u);
    // Sub entries 2 and 3: texts from x 739.
    for (int i = 1; i < 3; ++i)
        EXPECT_GT(Lit(739, 396.0f + 36.0f * float(i), 150, 32), 20u) << i;
    EXPECT_EQ(Lit(600, 504, 300, 40), 0u) << "the second sub-list stays hidden";
    // The column stays.
    EXPECT_GT(Lit(995, 396.0f + 36.0f * 3.0f, 150, 32), 20u);
}

} // namespace
