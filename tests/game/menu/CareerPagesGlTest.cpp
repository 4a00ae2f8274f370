// The career group and event pages drawn on the sample's new career with
// its sprites, group icons, fonts and English texts on the GL device at
// 1280 x 720, read back and saved as PNGs in the test's output folder: the
// six tiles (the first open, the others locked), then the first group's
// events (the first open, the locked ones reading "LOCKED").
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/MenuDraw.h"
#include "game/menu/MenuSprites.h"
#include "game/menu/MenuTexts.h"
#include "support/GlHge.h"
#include "support/MenuSpriteSets.h"
#include "support/TestSupport.h"

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr float STEP = 1.0f / 120.0f;

struct SHgeFontLoader : IFontLoader
{
    HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
    void FreeFont(HGE_Font* font) override { delete font; }
};

class CareerPagesGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("career pages", W, H);
        if (HasFailure())
            return;
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(W));
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(H));
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        SetFontLoader(&Fonts);
        ASSERT_TRUE(LoadStringTable(0));
        InitMenuTextEntries();

        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->Catalogue.LoadCatalogue(0);
        Data->LoadProfile();
        ASSERT_EQ(Data->Profile.groupProgress.GetCount(), 6u);
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        Control->textEntryActive = true; // no cursor
        SMenuSprites& sprites = Control->sprites;
        zvtest::MakeFrontEndSprites(sprites);
        MakeMenuSprites(sprites, SPRITES_LIST_ROWS);
        const char* big[6] = {};
        const char* small[6] = {};
        for (uint32_t i = 0; i < 6; ++i)
        {
            const SGroupInfo* group = Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(i)->group;
            big[i] = group->GroupIconBig;
            small[i] = group->GroupIconSmall;
        }
        LoadGroupIcons(sprites, big, small, 6);
        Control->careerGroupMenu = &Group;
        Control->careerEventMenu = &Events;
    }
    void TearDown() override
    {
        if (Control)
        {
            ReleaseMenuSprites(Control->sprites, SPRITES_LIST_ROWS);
            ReleaseGroupIcons(Control->sprites);
            zvtest::ReleaseFrontEndSprites(Control->sprites);
            Control->careerGroupMenu = Control->careerEventMenu = nullptr;
            Control->moneyCountUpTimer = nullptr;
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
        unsetenv("XDG_DATA_HOME");
        CloseStage();
    }

    // The page alone on the stack and on screen, its pop-in and slide done.
    void Show(SMenuPage& page)
    {
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
        Control->activeSlot = 1;
        ASSERT_TRUE(PushPage(Control, &page, 1));
        Control->activeSlot = 0;
        for (int i = 0; i < 90; ++i)
            page.Update(STEP, true);
        ASSERT_FALSE(page.poppingIn);
    }
    void Frame(const char* png)
    {
        StageFrame(0xFF000000, png, [&] { Control->Draw(); });
    }
    // Lit and coloured (not grey) pixels in a rectangle of the last frame.
    void Count(float x, float y, float w, float h, size_t& lit, size_t& coloured) const
    {
        lit = coloured = 0;
        for (uint32_t py = uint32_t(y); py < uint32_t(y + h) && py < H; ++py)
            for (uint32_t px = uint32_t(x); px < uint32_t(x + w) && px < W; ++px)
            {
                const uint32_t c = At(float(px), float(py));
                const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                lit += (c & 0xFFFFFFu) != 0u;
                coloured += std::abs(int(r) - int(g)) > 8 || std::abs(int(g) - int(b)) > 8;
            }
    }
    size_t Lit(float x, float y, float w, float h) const
    {
        size_t lit = 0, coloured = 0;
        Count(x, y, w, h, lit, coloured);
        return lit;
    }

    zvtest::TempDir Home;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    SHgeFontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
    SCareerGroupMenu Group;
    SCareerEventMenu Events;
};

TEST_F(CareerPagesGl, GroupPageShowsTheFirstTileOpenAndTheOthersLocked)
{
    Show(Group);
    Frame("career_groups.png");
    for (int i = 0; i < 6; ++i)
    {
        // The middle of the tile's picture, drawn from (164 + 166 i, 202).
        size_t lit = 0, coloured = 0;
        Count(164.0f + 166.0f * float(i) + 30.0f, 202.0f + 40.0f, 84.0f, 40.0f, lit, coloured);
        EXPECT_GT(lit, 84u * 40u / 2) << i;
        if (i == 0)
            EXPECT_GT(coloured, 84u * 40u / 2) << "the open group in its colour";
        else
            EXPECT_EQ(coloured, 0u) << i << " locked, in grey";
    }
    EXPECT_TRUE(Group.items[Group.firstRowItem + COLUMN_NUMBER1].visible);
    EXPECT_GT(Lit(164.0f + 70.0f, 401.0f, 70.0f, 24.0f), 10u) << "group 0's numbers";
    EXPECT_GT(Lit(1094, 22, 180, 24), 10u) << "the money line";
}

TEST_F(CareerPagesGl, EventPageListsTheFirstGroupsEvents)
{
    Data->Profile.block.currentGroup = 0;
    Show(Events);
    Frame("career_events.png");
    const SStringEntry* name = Events.items[CAREER_EVENT_FIRST_ROW_ITEM + EVENT_ROW_NAME].text;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->Text, "First Laps");
    EXPECT_GT(Lit(236, 234, 880, 36), 200u) << "row 0's strip at (236, 234)";
    EXPECT_GT(Lit(414, 237, 200, 30), 20u) << "row 0's name";
    int locked = 0;
    for (int k = 1; k < 4; ++k)
    {
        const SMenuItem& type =
            Events.items[CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS * k + EVENT_ROW_RACE_TYPE];
        if (Events.items[CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS * k].enabled)
            continue;
        ++locked;
        EXPECT_STREQ(type.text->Text, g_StringTable.FindAs<SStringEntry>(HashName("LOCKED"))->Text) << k;
        EXPECT_GT(Lit(914, 234.0f + 42.0f * float(k) + 12.0f, 200, 24), 5u) << k << " reads LOCKED";
    }
    EXPECT_GT(locked, 0);
    EXPECT_GT(Lit(1094, 22, 180, 24), 10u) << "the money line";
    EXPECT_GT(Lit(43, 60, 12, 12), 10u) << "the ornament at (43, 60)";
    EXPECT_EQ(Lit(236, 234.0f + 42.0f * 5.0f, 880, 36 * 4), 0u) << "no rows past the group's four events";
}

} // namespace
