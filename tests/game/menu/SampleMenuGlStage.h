#pragma once
// A front-end page on the GL device at 1280 x 720 over the sample content:
// its catalogue, a new profile, the texts, fonts, atlases and pictures, and
// a front-end menu entity with its sprite sets. The test makes its page,
// puts it in a display slot and settles it.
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
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuTexts.h"
#include "support/GlHge.h"
#include "support/MenuSpriteSets.h"
#include "support/TestSupport.h"

namespace zvtest
{

class SampleMenuGlStage : public ::testing::Test, protected GlHgeStage
{
protected:
    static constexpr uint32_t W = 1280, H = 720;

    explicit SampleMenuGlStage(const char* name) : Name(name) {}

    void SetUp() override
    {
        OpenStage(Name, W, H);
        if (HasFailure())
            return;
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        Chdir = std::make_unique<ScopedChdir>(SourceDir() / "content" / "sample");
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
        MakeFrontEndSprites(Control->sprites);
        Control->textEntryActive = true; // no cursor
    }
    void TearDown() override
    {
        ReleasePage();
        if (Control)
            ReleaseFrontEndSprites(Control->sprites);
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
        FreeLanguageFonts();
        SetFontLoader(nullptr);
        DeleteKernel();
        Chdir.reset();
        unsetenv("XDG_DATA_HOME");
        CloseStage();
    }
    // The test's page goes before the entities and the 2D layer.
    virtual void ReleasePage() = 0;

    // Steps the page (and draws every few steps, as the program does between
    // steps), waiting for its picture workers after each step.
    void Settle(SMenuPage& page, int steps, int drawEvery)
    {
        for (int i = 0; i < steps; ++i)
        {
            page.Update(1.0f / 120.0f, true);
            auto* layer = static_cast<HGE_Impl*>(Hge);
            while (page.previewsLoading.load() || page.carPreviewsLoading.load() || layer->Busy.load())
                std::this_thread::yield();
            if (i % drawEvery == 0)
            {
                ASSERT_EQ(Gl.Device->BeginScene(), plat::gfx::Result::Ok);
                Control->Draw();
                Gl.Device->EndScene();
            }
        }
    }
    class FontLoader : public IFontLoader
    {
    public:
        HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
        void FreeFont(HGE_Font* font) override { delete font; }
    };

    const char* Name;
    TempDir Home;
    std::unique_ptr<ScopedChdir> Chdir;
    FontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
};

} // namespace zvtest
