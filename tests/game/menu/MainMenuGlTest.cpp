// The main menu drawn with the sample's sprites, fonts and English texts on
// the GL device at 1280 x 720, read back and saved as PNGs in the test's
// output folder: the column with the bar on the first entry, then the first
// sub-list open beside it.
#include "SampleMenuGlStage.h"
#include "game/menu/MainMenu.h"

namespace
{

constexpr float STEP = 1.0f / 120.0f;

class MainMenuGl : public zvtest::SampleMenuGlStage
{
protected:
    MainMenuGl() : SampleMenuGlStage("main menu") {}
    void SetUp() override
    {
        SampleMenuGlStage::SetUp();
        if (HasFatalFailure() || !Control)
            return;
        Control->mainMenu = &Menu;
        Control->activeSlot = 0;
        ASSERT_TRUE(PushPage(Control, &Menu, 1));
        Control->activeSlot = Control->displaySlots[0] == &Menu ? 0 : 1;
    }
    void ReleasePage() override
    {
        if (!Control)
            return;
        Control->mainMenu = nullptr;
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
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
