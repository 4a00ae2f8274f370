// The career event overview of the sample's first event drawn with the
// sample's sprites, fonts and English texts on the GL device at 1280 x 720,
// read back and saved as a PNG in the test's output folder: the Harbour map,
// the descriptors and the Sparrow in the first car cell.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/CareerEventOverview.h"
#include "game/menu/MenuDraw.h"
#include "game/menu/MenuTexts.h"
#include "support/GlHge.h"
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

class CareerEventOverviewGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("career event overview", W, H);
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
        kernel->FixedStep = STEP;
        SetFontLoader(&Fonts);
        Data = new CGameData();
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->LoadGameData();
        Data->LoadProfile();
        InitMenuTextEntries();

        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        Control->textEntryActive = true; // no cursor
        LoadMenuTextures(Control->sprites);
        MakeMenuSprites(Control->sprites, SPRITES_COMMON);
        MakeMenuSprites(Control->sprites, SPRITES_FRONT_END);
        Control->careerEventOverviewMenu = &Page;
        Control->activeSlot = 0;
    }
    void TearDown() override
    {
        if (Control)
        {
            if (Page.loaded)
                Page.Unload();
            Page.UnloadPreviews();
            for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END})
                ReleaseMenuSprites(Control->sprites, set);
            FreeMenuTextures(Control->sprites);
            Control->careerEventOverviewMenu = nullptr;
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

    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Page.Update(STEP, true);
            while (Page.previewsLoading.load() || Page.carPreviewsLoading.load())
                std::this_thread::yield();
        }
    }
    size_t Lit(float x, float y, float w, float h) const
    {
        size_t lit = 0;
        for (uint32_t py = uint32_t(y); py < uint32_t(y + h) && py < H; ++py)
            for (uint32_t px = uint32_t(x); px < uint32_t(x + w) && px < W; ++px)
                lit += At(float(px), float(py)) != 0u;
        return lit;
    }
    std::string TextAt(float x, float y) const
    {
        for (int32_t i = 0; i < Page.itemCount; ++i)
        {
            const SMenuItem& item = Page.items[i];
            if (item.kind == MENU_ITEM_TEXT && std::abs(item.x * 1280.0f - x) < 0.01f &&
                std::abs(item.y * 720.0f - y) < 0.01f)
                return item.text && item.text->Text ? item.text->Text : "";
        }
        return "<none>";
    }

    zvtest::TempDir Home;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    SHgeFontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
    SCareerEventOverviewMenu Page;
};

TEST_F(CareerEventOverviewGl, TheFirstEventShowsItsMapFactsAndTheSparrow)
{
    SEventProgress* first = Data->Profile.eventProgress.FindAs<SEventProgress>(HashName("G0_E1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->event, nullptr);
    Data->Session.CurrentEvent = first;
    Data->Session.SetEventTitle("1");
    ASSERT_TRUE(PushPage(Control, &Page, 1));
    Control->activeSlot = Control->displaySlots[0] == &Page ? 0 : 1;
    // The help of a standard event is now seen (the box page is not part
    // of this test).
    EXPECT_NE(Data->Profile.block.optionWord & 1u, 0u);
    Steps(400); // popped in, the pictures loaded and faded in

    EXPECT_EQ(TextAt(110, 302), "3");
    EXPECT_EQ(TextAt(110, 356), "6.3 km"); // 3 laps of 2.1 km
    EXPECT_EQ(TextAt(258, 302), "6");
    EXPECT_EQ(Data->Session.CurrentRace, first->event->Races[0]);
    ASSERT_NE(Data->Session.SelectedCar, nullptr);
    EXPECT_EQ(Data->Session.SelectedCar->car->Index, 50100);

    StageFrame(0xFF000000, "career_event_overview.png", [&] { Control->Draw(); });
    EXPECT_GT(Lit(355, 62, 570, 328), size_t(570 * 328 / 2)) << "the Harbour01 map";
    EXPECT_GT(Lit(548, 476, 156, 80), size_t(156 * 80 / 4)) << "the Sparrow in cell 0";
    EXPECT_EQ(Lit(716, 476, 156, 80), 0u) << "one car of class 0: cell 1 empty";
    EXPECT_GT(Lit(996, 92, 150, 24), 20u) << "the event's name";
    EXPECT_GT(Lit(0, 669, 310, 36), 100u) << "the garage button";
}

} // namespace
