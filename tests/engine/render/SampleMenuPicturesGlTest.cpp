// The front end's sample pictures through the 2D layer's own loader on the
// GL device, cut and placed as the menus place them on a 1280 x 720 screen
// (a unit a pixel): a track's miniature with its route overlay on top, a
// car's small and large garage pictures and the card won picture. Each
// shows what it is where it is drawn, and nothing of a texture's unused
// part shows.
#include <gtest/gtest.h>

#include <memory>

#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeSprite.h"
#include "platform/gfx/Device.h"
#include "support/GlDevice.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

namespace gfx = plat::gfx;

namespace
{

struct SPlaced
{
    const char* Path;
    float X, Y, W, H; // the sprite cut from the texture's top-left, drawn at (X, Y)
};

struct SampleMenuPicturesGl : testing::Test
{
    void SetUp() override { Gl.Open("menu pictures", 1280, 720); }
    void TearDown() override { Gl.Close(); }
    zvtest::GlDevice Gl;
};

uint32_t Rgb(uint32_t argb)
{
    return argb & 0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b, int slack)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > slack)
            return false;
    return true;
}

} // namespace

TEST_F(SampleMenuPicturesGl, MapsCarsAndCardShowWhereTheMenusDrawThem)
{
    Hge2DSeam seam;
    HGE* hge = seam.CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(hge, nullptr);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_WIDTH, 1280);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_HEIGHT, 720);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_WIDTH, 1280);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_HEIGHT, 720);
    seam.SetHgeStateInt(hge, HGE_STATE_COLOUR_DEPTH, 32);
    ASSERT_TRUE(seam.InitiateHge(hge, Gl.Device.get()));

    zvtest::ScopedChdir content(zvtest::SourceDir() / "content" / "sample");
    const SPlaced placed[] = {
        {"Graphics\\Interface\\Maps\\Harbour01.dds", 642, 62, 570, 328},
        {"Graphics\\Interface\\Maps\\Harbour01_overlay.dds", 642, 62, 570, 328},
        {"Graphics\\Interface\\Garage\\SPARROW_0.png", 548, 476, 160, 80},
        {"Graphics\\Interface\\Garage\\KESTREL_1_B.png", 20, 400, 592, 296},
        {"Graphics\\Interface\\Cards\\card_unlocked.png", 20, 20, 205, 205},
    };
    std::vector<HTEXTURE> textures;
    std::vector<std::unique_ptr<HGE_Sprite>> sprites;
    for (const SPlaced& p : placed)
    {
        textures.push_back(hge->Texture_Load(p.Path));
        ASSERT_NE(textures.back(), 0u) << p.Path << ": " << hge->System_GetErrorMessage();
        sprites.push_back(std::make_unique<HGE_Sprite>(textures.back(), 0, 0, p.W, p.H));
    }
    ASSERT_EQ(Gl.Device->BeginScene(), gfx::Result::Ok);
    Gl.Device->Clear(gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    for (size_t i = 0; i < sprites.size(); ++i)
        sprites[i]->Render(placed[i].X, placed[i].Y);
    hge->Gfx_EndScene();
    Gl.Device->EndScene();

    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Gl.Device->ReadBackBuffer(pixels, w, h));
    ASSERT_EQ(w, 1280u);
    zvtools::SImage frame(w, h);
    for (size_t i = 0; i < pixels.size(); ++i)
        frame.Pixels[i] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i]), 255};
    std::filesystem::create_directories(zvtest::OutputDir());
    EXPECT_TRUE(zvtools::SaveBytes((zvtest::OutputDir() / "menu_pictures.png").string(),
                                   zvtools::WritePng(frame, false)));

    // Counts pixels of a colour inside a placed rectangle (a pixel in from its edges).
    const auto count = [&](const SPlaced& p, uint32_t rgb, int slack)
    {
        uint32_t n = 0;
        for (uint32_t y = uint32_t(p.Y) + 1; y + 1 < uint32_t(p.Y + p.H); ++y)
            for (uint32_t x = uint32_t(p.X) + 1; x + 1 < uint32_t(p.X + p.W); ++x)
                n += Near(Rgb(pixels[size_t(y) * w + x]), rgb, slack);
        return n;
    };
    const uint32_t mapArea = 570 * 328;
    EXPECT_GT(count(placed[0], 0xFFCC28, 24), mapArea / 100); // the overlay's route
    EXPECT_GT(count(placed[0], 0x224E84, 12), mapArea / 8);   // over the harbour's water
    // Black only in the start marker's ring: none of the texture's padding is cut.
    EXPECT_LT(count(placed[0], 0x000000, 0), mapArea / 400);
    EXPECT_GT(count(placed[2], 0xD02020, 6), 160 * 80 / 8);   // the Sparrow in red
    EXPECT_GT(count(placed[2], 0xFFFFFF, 6), 160 * 80 / 40);  // with white stripes
    EXPECT_GT(count(placed[3], 0x2050D0, 6), 592 * 296 / 8);  // the Kestrel in blue
    EXPECT_GT(count(placed[4], 0xF5F5F5, 6), 205 * 205 / 20); // the card's star
    // The car pictures' and the card's clear ground shows the black behind.
    EXPECT_EQ(Rgb(pixels[size_t(placed[2].Y + 2) * w + size_t(placed[2].X + 2)]), 0u);
    EXPECT_EQ(Rgb(pixels[size_t(placed[4].Y + 1) * w + size_t(placed[4].X + 1)]), 0u);

    sprites.clear();
    for (HTEXTURE t : textures)
        hge->Texture_Free(t);
    hge->System_Shutdown();
    seam.ReleaseHge(hge);
}
