// The race's HUD sprites cut from the sample atlases, drawn through the 2D
// layer on the GL device at 1280 x 720, read back and saved as a PNG in the
// test's output folder: each shows its own picture at its place, hot spot
// first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/kernel/Kernel.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeAnimation.h"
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

class RaceHudGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("race hud", W, H);
        if (HasFailure())
            return;
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Race = std::make_unique<CGameControl>();
    }
    void TearDown() override
    {
        if (Race)
        {
            Race->Loaded = 1; // as the loader leaves them, for the exit to free
            Race->Exit();
            Race.reset();
        }
        DeleteKernel();
        Chdir.reset();
        CloseStage();
    }
    // The colour the sample atlas paints most of a row's first frame.
    static uint32_t AtlasColour(const char* atlasName, const SRaceSpriteRow& row)
    {
        for (const zvtools::SMenuAtlas& atlas : zvtools::RaceHudAtlases())
            if (atlas.Name == atlasName)
            {
                const zvtools::SImage image = zvtools::PaintMenuAtlas(atlas);
                const zvtools::SPixel& p =
                    image.At(uint32_t(row.X + row.Width / 2), uint32_t(row.Y + row.Height / 2));
                return uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
            }
        return 0;
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance = 12)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }

    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<CGameControl> Race;
};

} // namespace

TEST_F(RaceHudGl, SpritesOfTheTableShowTheirOwnPicturesWhereTheirHotSpotsArePlaced)
{
    std::snprintf(Race->Level.CityIconName, sizeof Race->Level.CityIconName, "Cities/harbour_icon.png");
    Race->LoadHudPictures();
    Race->MakeHudSprites();
    struct Case
    {
        int32_t Row;
        const char* Atlas; // null: the city icon
        float X, Y;        // where the hot spot goes
    };
    const Case cases[] = {
        {1, "speedometer_00", 1260, 700}, // the dial, its hot spot at its bottom right
        {20, "interface", 160, 160},      // the radar, centred
        {13, "interface", 1200, 20},      // a panel, hung by its top right
        {9, "ingame_anim00", 640, 80},    // the race-type banner's first frame
        {21, "interface", 300, 420},      // a panel from its top left
        {28, nullptr, 100, 600},          // the city icon
    };
    StageFrame(0xFF000000, "race_hud_sprites.png",
               [&]
               {
                   Hge->Gfx_BeginScene();
                   for (const Case& c : cases)
                       (*Race->RaceSpriteSlot(c.Row))->Render(c.X, c.Y);
                   Hge->Gfx_EndScene();
               });
    ASSERT_FALSE(HasFatalFailure());

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Row);
        const SRaceSpriteRow& row = RACE_SPRITE_TABLE[c.Row - 1];
        // The sprite's middle, from where its hot spot was put.
        const uint32_t mx = uint32_t(c.X - row.HotX + row.Width / 2);
        const uint32_t my = uint32_t(c.Y - row.HotY + row.Height / 2);
        if (c.Atlas)
            EXPECT_TRUE(Near(At(mx, my), AtlasColour(c.Atlas, row)))
                << std::hex << At(mx, my) << " against " << AtlasColour(c.Atlas, row);
        else
            EXPECT_NE(At(mx, my), 0u); // the icon's disc or its mark
        // Just outside its top left corner nothing of it is drawn.
        const float ox = c.X - row.HotX - 3, oy = c.Y - row.HotY - 3;
        if (ox >= 0 && oy >= 0)
            EXPECT_EQ(At(uint32_t(ox), uint32_t(oy)), 0u);
    }
}
