// The options page's audio tab on the GL device at 1280 x 720 over the sample
// content: the music slider's fill drawn to the share of its volume over the
// track, the tab highlight on the audio tab; read back and saved as a PNG in
// the test's output folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../menu/MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuTexts.h"
#include "game/pages/OptionsMenu.h"
#include "support/GlHge.h"
#include "support/MenuSpriteSets.h"
#include "support/TestSupport.h"

namespace
{

constexpr uint32_t W = 1280, H = 720;

class FontLoader : public IFontLoader
{
public:
    HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
    void FreeFont(HGE_Font* font) override { delete font; }
};

class OptionsMenuGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("options", W, H);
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

        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        zvtest::MakeFrontEndSprites(Control->sprites);
        Control->textEntryActive = true; // no cursor
    }
    void TearDown() override
    {
        if (Page && Page->loaded)
            Page->Unload();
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

    void Draw()
    {
        ASSERT_EQ(Gl.Device->BeginScene(), plat::gfx::Result::Ok);
        Control->Draw();
        Gl.Device->EndScene();
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Page->Update(1.0f / 120.0f, true);
            if (i % 2 == 0)
                Draw();
        }
    }
    void Click(int32_t item)
    {
        Page->items[item].clicked = true;
        Steps(1);
    }

    zvtest::TempDir Home;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    FontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
    std::unique_ptr<SOptionsMenu> Page;
};

} // namespace

TEST_F(OptionsMenuGl, TheMusicSliderFillsToItsVolumeOverTheTrack)
{
    ASSERT_NE(Hge, nullptr);
    Page = std::make_unique<SOptionsMenu>();
    Page->owner = Control;
    Page->Enter(1);
    Control->displaySlots[0] = Page.get();
    Control->activeSlot = 0;
    Steps(60);
    Click(Page->tabs[OPTIONS_TAB_AUDIO]);
    Steps(4);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Data->Profile.block.musicVolume, 0.8f);
    StageFrame(0xFF000000, "options_audio.png", [&] { Control->Draw(); });
    // The fill from 641 to 775 on rows 181 to 193, the track beyond it.
    const uint32_t fill = At(700, 187), track = At(790, 187);
    EXPECT_NE(fill, track);
    EXPECT_NE(fill, 0u);
    EXPECT_EQ(At(770, 187), fill);
    EXPECT_EQ(At(780, 187), track);
    EXPECT_EQ(At(700, 183), fill);
    EXPECT_EQ(At(700, 189), fill);
    EXPECT_NE(At(700, 178), fill);
    // The tab highlight sits on the audio tab.
    EXPECT_GT(Lit(168, 288, 170, 26), 170u * 20);

    Click(Page->volumeLeft[VOLUME_MUSIC]);
    StageFrame(0xFF000000, "options_audio_lowered.png", [&] { Control->Draw(); });
    EXPECT_EQ(Data->Profile.block.musicVolume, 0.7f);
    EXPECT_EQ(At(752, 187), fill);
    EXPECT_EQ(At(766, 187), track);
}
