// The garage page on the GL device at 1280 x 720 over the sample content
// (its catalogue, a new profile that owns both liveries of the Sparrow, the
// texts, fonts, atlases and pictures), read back and saved as PNGs in the
// test's output folder: the Sparrow's picture in its first livery, then in
// its second after its swatch is chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"
#include "support/GlHge.h"
#include "support/MenuSpriteSets.h"
#include "support/TestSupport.h"

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr int32_t SPARROW = 50100;

class FontLoader : public IFontLoader
{
public:
    HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
    void FreeFont(HGE_Font* font) override { delete font; }
};

class GarageGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("garage", W, H);
        if (HasFailure())
            return;
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(W));
        kernel->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(H));
        kernel->FixedStep = 1.0f / 120.0f;
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
        SetFontLoader(&Fonts);

        Data = new CGameData;
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->LoadGameData();
        Data->LoadProfile();
        InitMenuTextEntries();
        SGarageEntry* sparrow = Data->ProfileManager.FindGarageEntry(SPARROW);
        ASSERT_NE(sparrow, nullptr);
        sparrow->liveries[1] = 1; // the prize livery won
        sparrow->liveryCount = 2;
        sparrow->selectedLivery = 0;
        Data->Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex = SPARROW;

        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        zvtest::MakeFrontEndSprites(Control->sprites);
        Control->textEntryActive = true; // no cursor
    }
    void TearDown() override
    {
        Page.reset();
        if (Control)
            zvtest::ReleaseFrontEndSprites(Control->sprites);
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
        FreeLanguageFonts();
        SetFontLoader(nullptr);
        DeleteKernel();
        Chdir.reset();
        unsetenv("XDG_DATA_HOME");
        CloseStage();
    }

    // Steps the page (drawing between steps, as the program does) until its
    // picture has faded in.
    void Settle(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            Page->Update(1.0f / 120.0f, true);
            auto* layer = static_cast<HGE_Impl*>(Hge);
            while (Page->carPreviewsLoading.load() || layer->Busy.load())
                std::this_thread::yield();
            if (i % 8 == 0)
            {
                ASSERT_EQ(Gl.Device->BeginScene(), plat::gfx::Result::Ok);
                Control->Draw();
                Gl.Device->EndScene();
            }
        }
    }
    // Pixels of the rectangle within a few steps of a colour.
    size_t Near(uint32_t rgb, float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
            {
                const uint32_t c = At(px, py);
                bool close = true;
                for (int shift : {16, 8, 0})
                {
                    const int d = int(c >> shift & 0xFF) - int(rgb >> shift & 0xFF);
                    close = close && d > -24 && d < 24;
                }
                n += close;
            }
        return n;
    }

    // Pixels whose red stands well above green and blue.
    size_t Reddish(float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
            {
                const uint32_t c = At(px, py);
                n +=
                    int(c >> 16 & 0xFF) > int(c >> 8 & 0xFF) + 40 && int(c >> 16 & 0xFF) > int(c & 0xFF) + 40;
            }
        return n;
    }
    size_t Lit(float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
                n += (At(px, py) & 0xFFFFFF) != 0;
        return n;
    }

    zvtest::TempDir Home;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    FontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
    std::unique_ptr<SGarageMenu> Page;
};

TEST_F(GarageGl, TheSparrowInBothLiveriesAndItsSwatches)
{
    ASSERT_NE(Hge, nullptr);
    Page = std::make_unique<SGarageMenu>();
    Page->Enter(1);
    Control->displaySlots[0] = Page.get();
    Control->activeSlot = 0;
    Settle(300);
    if (HasFatalFailure())
        return;
    StageFrame(0xFF000000, "garage_livery0.png", [&] { Control->Draw(); });
    EXPECT_GT(Near(0xD02020, 64, 100, 592, 296), 2000u) << "the body in the first livery's red";
    EXPECT_LT(Near(0x2050D0, 64, 100, 592, 296), 200u);
    // The two swatches: livery 0 at x 588 tinted by its red body colour,
    // livery 1 at x 614 by its blue and near-black; nothing further left.
    EXPECT_GT(Reddish(588, 400, 22, 22), 100u);
    EXPECT_LT(Reddish(614, 400, 22, 22), 20u);
    EXPECT_GT(Lit(614, 400, 22, 22), 100u);
    EXPECT_EQ(Lit(540, 400, 44, 22), 0u);

    Page->items[GARAGE_ITEM_SWATCH0].down = true; // slot 0, at x 614
    Settle(300);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Data->ProfileManager.FindGarageEntry(SPARROW)->selectedLivery, 1);
    StageFrame(0xFF000000, "garage_livery1.png", [&] { Control->Draw(); });
    EXPECT_GT(Near(0x2050D0, 64, 100, 592, 296), 2000u) << "the body in the second livery's blue";
    EXPECT_LT(Near(0xD02020, 64, 100, 592, 296), 200u);
}

} // namespace
