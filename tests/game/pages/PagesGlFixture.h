/*
 * Builds a working menu around a single page so that a test can draw it and look at the pixels.
 * SetUp goes from the stage through the store, kernel paths, fonts and texts to the game data and
 * menu control, as the later steps use the earlier ones. A test then calls Show to enter its page
 * and Frame to draw the menu into a PNG. The kernel, font loader, string table, environment and
 * working directory belong to the whole process, so TearDown has to put them back for the next
 * test.
 */
#pragma once
// The records pages drawn on the GL device at 1280 x 720 with the sample's
// atlases, fonts and English texts, the store started in a folder of its own.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"
#include "platform/store/Store.h"
#include "support/GlHge.h"
#include "support/TestSupport.h"

namespace zvtest
{

class PagesGlFixture : public ::testing::Test, protected GlHgeStage
{
protected:
    static constexpr uint32_t W = 1280, H = 720;

    struct SHgeFontLoader : IFontLoader
    {
        // Fonts made here with new are given back through FreeFont, which deletes them.
        HGE_Font* LoadFont(const char* path) override { return new HGE_Font(path); }
        void FreeFont(HGE_Font* font) override { delete font; }
    };

    void SetUp() override
    {
        OpenStage("records pages", W, H);
        // A fatal failure inside OpenStage only returns from OpenStage, so SetUp has to stop by
        // itself.
        if (HasFailure())
            return;
        // Copied into a string because the pointer from getenv may no longer hold after setenv. An
        // empty string later means that the variument is to be unset.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old;
        setenv("XDG_DATA_HOME", Store.Str().c_str(), 1);
        ASSERT_TRUE(plat::store::Init());
        Chdir = std::make_unique<ScopedChdir>(SourceDir() / "content" / "sample");
        // Drops any kernel left by an earlier test, so the sizes and paths below go into a fresh
        // one.
        DeleteKernel();
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(W));
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(H));
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->SetPath("PATH_TEXT", "Text");
        SetFontLoader(&Fonts);
        ASSERT_TRUE(LoadStringTable(0));
        InitMenuTextEntries();
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        Control->textEntryActive = true; // no cursor
        LoadMenuTextures(Control->sprites);
        Control->LoadMultiplayerSprites(); // the achievement icons' atlas, as the menu's loader does
        MakeMenuSprites(Control->sprites, SPRITES_COMMON);
        MakeMenuSprites(Control->sprites, SPRITES_FRONT_END);
    }
    // A page of the fixture's, put alone on the stack and entered.
    template <class T> T& Show()
    {
        Page = std::make_unique<T>();
        T& page = static_cast<T&>(*Page);
        page.owner = Control;
        Control->activeSlot = 0;
        EXPECT_TRUE(PushPage(Control, &page, 1));
        // The page may land in either of the first two slots, so the active slot is set to the one
        // that really holds it.
        Control->activeSlot = Control->displaySlots[0] == &page ? 0 : 1;
        Control->CloseAllMovies();
        return page;
    }
    void TearDown() override
    {
        // Null when SetUp stopped before the menu was made; the rest of the clean-up runs all the
        // same.
        if (Control)
        {
            for (SMenuPage* page : Control->displaySlots)
                if (page && page->loaded)
                    page->Unload();
            Control->ReleaseMultiplayerSprites();
            for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END})
                ReleaseMenuSprites(Control->sprites, set);
            FreeMenuTextures(Control->sprites);
            Control->stackDepth = 0;
            // The fixture owns the page, so the menu's pointers to it are cleared before the
            // entities are removed.
            for (SMenuPage*& slot : Control->displaySlots)
                slot = nullptr;
        }
        GetKernel()->RemoveAllEntities();
        FreeStringTable();
        FreeLanguageFonts();
        // The loader is a member of this fixture, so the global pointer to it must not outlive the
        // test.
        SetFontLoader(nullptr);
        DeleteKernel();
        Chdir.reset();
        plat::store::Shutdown();
        if (OldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
        Page.reset();
        CloseStage();
    }
    void Frame(const char* png)
    {
        StageFrame(0xFF000000, png, [&] { Control->Draw(); });
    }

    std::unique_ptr<SMenuPage> Page;
    TempDir Store;
    std::string OldXdg;
    std::unique_ptr<ScopedChdir> Chdir;
    SHgeFontLoader Fonts;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
};

} // namespace zvtest
