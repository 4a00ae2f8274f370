#pragma once
// The front-end menu entity with what its steps reach: the game data
// (profile saved into a user folder of the test's own), its box page with
// sprites on a 2D layer that keeps textures, and the menu sound bank.
#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/GameData.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"
#include "support/EffectsBank.h"
#include "support/FakeOs.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace zvtest
{

class MenuEntityFixture : public MenuFixture
{
protected:
    MenuEntityFixture() : Chdir(Folder.Path())
    {
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    }
    ~MenuEntityFixture() override
    {
        DeleteKernel();
        unsetenv("XDG_DATA_HOME");
    }

    void SetUp() override
    {
        MenuFixture::SetUp();
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SetDefaultProfileBlock(Data->Profile.block, 0);
        zvtest::GiveBoxSprites(Control->sprites, Owned);
        Control->messageBox = &Box;
        g_MenuSoundBank = LoadTestEffectsBank(Folder, 26);
        ASSERT_GE(g_MenuSoundBank, 0);
        for (uint32_t sound = 0; sound < 26; ++sound)
            GetSoundManager()->DefineSound(sound, false, false, g_MenuSoundBank, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        if (Box.loaded)
            Box.Unload();
        for (HGE_Animation* sprite : Owned)
            sprite->Delete();
        // The box, sprites and pages are the fixture's stand-ins, not the
        // entity's own: its Exit is not to free them again.
        Control->sprites = SMenuSprites{};
        Control->messageBox = nullptr;
        Control->initialised = false;
        MenuFixture::TearDown();
        g_MenuSoundBank = -1;
        GetSoundManager()->Release();
    }

    // A picture under Graphics/Interface whose width tells which file it was.
    void Picture(const std::string& relative, uint32_t width)
    {
        Folder.Write("Graphics/Interface/" + relative,
                     zvtools::WritePng(zvtools::SImage(width, 4, {9, 9, 9, 255})));
    }
    int32_t TextureWidth(HTEXTURE texture)
    {
        return texture ? Layer.Hge->Texture_GetWidth(texture, true) : 0;
    }
    // The menu sound's channel plays (sub-sound nnnn of 0x1234nnnn).
    bool SoundPlaying(uint32_t id)
    {
        SSoundRecord* record = GetSoundManager()->GetSound((id & 0xFFFFu) | uint32_t(g_MenuSoundBank) << 16);
        bool playing = false;
        return record && record->Channel.IsPlaying(&playing) == plat::audio::Result::Ok && playing;
    }
    // A loaded page in a display slot, so that the entity's steps have a page to run.
    void Show(SProbePage& page, int32_t slot)
    {
        page.owner = Control;
        page.loaded = true;
        Control->displaySlots[slot] = &page;
    }

    TempDir Home;
    TempDir Folder;
    ScopedChdir Chdir;
    FakeOs Os;
    HgeTestLayer Layer;
    SMessageBox Box;
    CGameData* Data = nullptr;
    std::vector<HGE_Animation*> Owned;
};

} // namespace zvtest
