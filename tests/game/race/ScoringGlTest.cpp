// The bonus pop-ups on the GL device at 1280 x 720, read back and saved as
// PNGs in the test's output folder: the drift and the slalom-streak pop-ups
// over their backgrounds, a helicopter race's photo bonus moved right and
// down, and the pop-ups over the sample HUD atlas's backgrounds.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/race/GameControl.h"
#include "game/race/RaceLoading.h"
#include "platform/gfx/Device.h"
#include "support/GlDevice.h"
#include "support/GlHge.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"
#include "tools/SampleRaceContent.h"

namespace gfx = plat::gfx;

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr uint32_t BACKGROUND = 0xFF2060C0; // the backgrounds' texels

struct SRect
{
    float x, y, w, h;
    bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class BonusPopupsGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("popups", W, H);
        if (HasFailure())
            return;

        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        ASSERT_NE(Font->Texture, 0u);
        g_InterfaceFonts[FONT_PROXIMABOLD] = Font.get();
        Data = std::make_unique<CGameData>();
        Race = std::make_unique<CGameControl>();
        Race->GameData = Data.get();
        Data->Session.RaceType = RACE_STANDARD;

        Texture = Hge->Texture_Create(64, 64);
        uint32_t* texels = Hge->Texture_Lock(Texture, false);
        ASSERT_NE(texels, nullptr);
        for (int i = 0; i < 64 * 64; ++i)
            texels[i] = BACKGROUND;
        Hge->Texture_Unlock(Texture);
        // 200 x 24 backgrounds, their hot spot in the middle.
        for (int32_t i = 0; i < 3; ++i)
        {
            auto* sprite = new HGE_Animation(Texture, 1, 0.0f, 0, 0, 200, 24);
            sprite->HotX = 100.0f;
            sprite->HotY = 12.0f;
            Race->HudSprites[8 + i] = sprite;
        }
    }
    void TearDown() override
    {
        if (Race)
            for (int32_t i = 0; i < 3; ++i)
            {
                delete Race->HudSprites[8 + i];
                Race->HudSprites[8 + i] = nullptr;
            }
        Race.reset();
        Data.reset();
        if (Texture)
            Hge->Texture_Free(Texture);
        g_InterfaceFonts[FONT_PROXIMABOLD] = nullptr;
        Font.reset();
        DeleteKernel();
        Chdir.reset();
        CloseStage();
    }

    // One frame of the pop-ups on black, read back and saved.
    void Frame(const char* png)
    {
        StageFrame(0xFF000000, png,
                   [&]
                   {
                       if (!Hge->Gfx_BeginScene())
                           return ADD_FAILURE() << "the 2D scene did not begin";
                       Race->DrawBonusPopup();
                       Hge->Gfx_EndScene();
                   });
    }
    // Lit pixels outside the rectangles; white-ish (text) pixels inside one.
    size_t LitOutside(std::initializer_list<SRect> rects) const
    {
        size_t out = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
            {
                if (!(Pixels[size_t(y) * W + x] & 0xFFFFFFu))
                    continue;
                bool hit = false;
                for (const SRect& r : rects)
                    hit |= r.Contains(float(x) + 0.5f, float(y) + 0.5f);
                out += hit ? 0 : 1;
            }
        return out;
    }
    size_t TextPixels(const SRect& r) const
    {
        size_t n = 0;
        for (uint32_t y = uint32_t(r.y); y < uint32_t(r.y + r.h); ++y)
            for (uint32_t x = uint32_t(r.x); x < uint32_t(r.x + r.w); ++x)
            {
                const uint32_t c = Pixels[size_t(y) * W + x];
                n += ((c >> 16) & 0xFF) > 0x80 && ((c >> 8) & 0xFF) > 0x80 ? 1 : 0;
            }
        return n;
    }

    // The pixel at the middle of the row's first frame, drawn with its hot
    // spot at (x, y), is the sample atlas's colour there.
    bool NearAtlas(const SRaceSpriteRow& row, float x, float y) const
    {
        for (const zvtools::SMenuAtlas& atlas : zvtools::RaceHudAtlases())
            if (atlas.Name == "ingame_anim00")
            {
                const zvtools::SImage image = zvtools::PaintMenuAtlas(atlas);
                const zvtools::SPixel& p =
                    image.At(uint32_t(row.X + row.Width / 2), uint32_t(row.Y + row.Height / 2));
                const uint32_t want = uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
                const uint32_t seen = At(x - row.HotX + row.Width / 2, y - row.HotY + row.Height / 2);
                for (int shift : {0, 8, 16})
                    if (std::abs(int((want >> shift) & 0xFF) - int((seen >> shift) & 0xFF)) > 12)
                    {
                        ADD_FAILURE() << std::hex << seen << " against " << want;
                        return false;
                    }
                return true;
            }
        return false;
    }

    std::unique_ptr<gfx::Device>& Device = Gl.Device;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<HGE_Font> Font;
    std::unique_ptr<CGameData> Data;
    std::unique_ptr<CGameControl> Race;
    HTEXTURE Texture = 0;
};

} // namespace

TEST_F(BonusPopupsGl, TheDriftAndTheSlalomStreakShowOverTheirBackgrounds)
{
    Race->DriftBonus = {1, 1.0f, 1.0f, 0, 1234, 0};
    Race->SlalomStreak = 7;
    Race->SlalomPopup = {1, 1.0f, 250};
    Frame("drift_and_slalom.png");
    // The backgrounds at (640, 70) and (1154, 70), opaque while fading in.
    EXPECT_EQ(At(560, 62), BACKGROUND & 0xFFFFFFu);
    EXPECT_EQ(At(1154, 62), BACKGROUND & 0xFFFFFFu);
    // The points right-aligned in the drift's box, the count in the slalom's.
    EXPECT_GT(TextPixels({640, 72, 100, 40}), 20u);
    EXPECT_GT(TextPixels({1154, 70, 100, 24}), 10u);
    // The slalom's second line is still below its clip, and nothing is drawn
    // elsewhere.
    EXPECT_EQ(LitOutside({{540, 58, 200, 60}, {1054, 58, 200, 36}}), 0u);
}

TEST_F(BonusPopupsGl, AHelicopterRacesPhotoBonusMovesRightAndDown)
{
    Data->Session.RaceType = RACE_HELICOPTER;
    Race->RaceClock = 5.0f;
    Race->StartBonusPopup(BONUS_PHOTO, 900);
    Race->BonusPopup.Timer = 1.0f;
    Frame("photo_bonus.png");
    // Background 2 at (640 + 490 + 4, 200 + 80).
    EXPECT_EQ(At(1134, 280), BACKGROUND & 0xFFFFFFu);
    EXPECT_EQ(At(644, 80), 0u);
    // The points right-aligned in (1090, 270, 100, 40).
    EXPECT_GT(TextPixels({1090, 268, 100, 40}), 20u);
    EXPECT_EQ(LitOutside({{1034, 268, 200, 42}, {1070, 260, 130, 60}}), 0u);
}

// With the race's own sprite table cut from the sample atlases: background
// 1 (row 9) behind the drift, 3 (row 11) behind a short bonus.
TEST_F(BonusPopupsGl, TheSampleBackgroundsShowBehindTheirPopups)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        delete Race->HudSprites[8 + i];
        Race->HudSprites[8 + i] = nullptr;
    }
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    Race->LoadHudPictures();
    Race->MakeHudSprites();
    Race->DriftBonus = {1, 1.0f, 1.0f, 0, 1234, 0};
    Race->RaceClock = 5.0f;
    Race->StartBonusPopup(BONUS_TIME, 0, 10);
    Race->BonusPopup.Short = 1;
    Frame("sample_drift.png");
    // Row 9's first frame with its hot spot at (640, 70); the bonus waits.
    EXPECT_TRUE(NearAtlas(RACE_SPRITE_TABLE[8], 640, 70));
    Race->DriftBonus.Active = 0;
    Frame("sample_short_bonus.png");
    EXPECT_TRUE(NearAtlas(RACE_SPRITE_TABLE[10], 644, 80));
    Race->Loaded = 1; // as the loader leaves them, for the exit to free
    Race->Exit();
}
