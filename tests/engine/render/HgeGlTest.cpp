// The 2D layer on the GL device: a string in one of our interface fonts and
// two sprites on a 2560 x 1080 back buffer land where the virtual screen puts
// them, and nothing is drawn outside them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/System.h"
#include "support/GlDevice.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

namespace gfx = plat::gfx;

namespace
{

constexpr uint32_t BACK_WIDTH = 2560;
constexpr uint32_t BACK_HEIGHT = 1080;
constexpr float PIXELS_ACROSS = 2560.0f / 1707.0f; // per virtual unit
constexpr float PIXELS_DOWN = 1.5f;
constexpr float MARGIN = 213.0f; // left margin in units

struct SBox
{
    float x0, y0, x1, y1; // pixels
};

// The pixel box of a virtual rectangle, with the half-unit shift of the projection.
SBox PixelsOf(float x, float y, float w, float h)
{
    return {(x + MARGIN - 0.5f) * PIXELS_ACROSS, (y - 0.5f) * PIXELS_DOWN,
            (x + w + MARGIN - 0.5f) * PIXELS_ACROSS, (y + h - 0.5f) * PIXELS_DOWN};
}

bool Inside(const SBox& b, float x, float y, float slack)
{
    return x >= b.x0 - slack && x < b.x1 + slack && y >= b.y0 - slack && y < b.y1 + slack;
}

struct HgeGl : testing::Test
{
    void SetUp() override { Gl.Open("2D layer", BACK_WIDTH, BACK_HEIGHT); }
    void TearDown() override { Gl.Close(); }

    zvtest::GlDevice Gl;
    std::unique_ptr<gfx::Device>& Device = Gl.Device;
};

} // namespace

TEST_F(HgeGl, TextAndSpritesLandOnTheVirtualScreenOfAWideBackBuffer)
{
    // The layer started the way the kernel starts it.
    Hge2DSeam seam;
    HGE* hge = seam.CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(hge, nullptr);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_WIDTH, int32_t(BACK_WIDTH));
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_HEIGHT, int32_t(BACK_HEIGHT));
    float cw = 1280, ch = 720, ox = 0, oy = 0;
    hge->Gfx_ComputeLetterbox(&cw, &ch, &ox, &oy);
    ASSERT_FLOAT_EQ(cw, 1707);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_WIDTH, int32_t(cw));
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_HEIGHT, int32_t(ch));
    seam.SetHgeStateInt(hge, HGE_STATE_MARGIN_X, int32_t(-ox));
    seam.SetHgeStateInt(hge, HGE_STATE_MARGIN_Y, int32_t(oy));
    seam.SetHgeStateInt(hge, HGE_STATE_COLOUR_DEPTH, 32);
    ASSERT_TRUE(seam.InitiateHge(hge, Device.get()));
    seam.SetHgeStateBool(hge, HGE_STATE_BILINEAR, true);

    // One of our interface fonts, from the sample content.
    zvtest::ScopedChdir content(zvtest::SourceDir() / "content" / "sample");
    auto font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
    ASSERT_NE(font->Texture, 0u) << hge->System_GetErrorMessage();
    const char* text = "Zorvane 42";
    const float textWidth = font->GetStringWidth(text);
    ASSERT_GT(textWidth, 50);

    // A red sprite from a texture filled by hand, a green one from a picture
    // that is not a power of two (30 x 20 in a 32 x 32 texture).
    const HTEXTURE red = hge->Texture_Create(64, 64);
    ASSERT_NE(red, 0u);
    uint32_t* texels = hge->Texture_Lock(red, false);
    ASSERT_NE(texels, nullptr);
    std::fill(texels, texels + 64 * 64, 0xFFFF0000u);
    hge->Texture_Unlock(red);
    const auto png = zvtools::WritePng(zvtools::SImage(30, 20, {0, 255, 0, 255}));
    const HTEXTURE green = hge->Texture_Load(reinterpret_cast<const char*>(png.data()), uint32_t(png.size()));
    ASSERT_NE(green, 0u);
    EXPECT_EQ(hge->Texture_GetWidth(green), 32);
    EXPECT_EQ(hge->Texture_GetWidth(green, true), 30);
    HGE_Sprite redSprite(red, 0, 0, 64, 64);
    HGE_Sprite greenSprite(green, 0, 0, 30, 20);

    ASSERT_EQ(Device->BeginScene(), gfx::Result::Ok);
    Device->Clear(gfx::CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(hge->Gfx_BeginScene());
    font->SetColor(0xFFFFFFFF);
    font->Printf(100, 100, HGE_TEXT_LEFT, "%s", text);
    redSprite.Render(0, 300);      // at the virtual screen's left edge
    greenSprite.Render(1250, 700); // in its bottom-right corner
    hge->Gfx_SetClipping(600, 0, 40, 40);
    const SHgeQuad blue = []
    {
        SHgeQuad q = {};
        const float x0 = 560, y0 = 0, x1 = 700, y1 = 60;
        q.v[0] = {x0, y0, 0.5f, 0xFF0000FF, 0, 0};
        q.v[1] = {x1, y0, 0.5f, 0xFF0000FF, 0, 0};
        q.v[2] = {x1, y1, 0.5f, 0xFF0000FF, 0, 0};
        q.v[3] = {x0, y1, 0.5f, 0xFF0000FF, 0, 0};
        q.blend = HGE_BLEND_DEFAULT;
        return q;
    }();
    hge->Gfx_RenderQuad(&blue); // untextured, cut to the clip rectangle
    hge->Gfx_SetClipping();
    hge->Gfx_EndScene();
    Device->EndScene();

    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Device->ReadBackBuffer(pixels, w, h));
    ASSERT_EQ(w, BACK_WIDTH);
    ASSERT_EQ(h, BACK_HEIGHT);

    zvtools::SImage frame(w, h);
    for (size_t i = 0; i < pixels.size(); ++i)
        frame.Pixels[i] = {uint8_t(pixels[i] >> 16), uint8_t(pixels[i] >> 8), uint8_t(pixels[i]), 255};
    std::filesystem::create_directories(zvtest::OutputDir());
    EXPECT_TRUE(zvtools::SaveBytes((zvtest::OutputDir() / "hge_frame.png").string(),
                                   zvtools::WritePng(frame, false)));

    const auto at = [&](float x, float y) { return pixels[size_t(y) * w + size_t(x)] & 0xFFFFFF; };
    const SBox redBox = PixelsOf(0, 300, 64, 64);
    const SBox greenBox = PixelsOf(1250, 700, 30, 20);
    const SBox blueBox = PixelsOf(600, 0, 40, 40);
    const SBox textBox = PixelsOf(100, 100, textWidth, font->Height);
    // Inside each box, well away from its edges.
    EXPECT_EQ(at((redBox.x0 + redBox.x1) / 2, (redBox.y0 + redBox.y1) / 2), 0xFF0000u);
    EXPECT_EQ(at(redBox.x0 + 2, redBox.y0 + 2), 0xFF0000u);
    EXPECT_EQ(at(greenBox.x1 - 2, greenBox.y1 - 2), 0x00FF00u);
    EXPECT_EQ(at((blueBox.x0 + blueBox.x1) / 2, (blueBox.y0 + blueBox.y1) / 2), 0x0000FFu);
    // The virtual screen's left edge is 213 units into the canvas: black to its left.
    EXPECT_EQ(at(redBox.x0 - 3, (redBox.y0 + redBox.y1) / 2), 0u);
    EXPECT_EQ(at(greenBox.x1 + 3, greenBox.y1 - 2), 0u);
    // The blue quad reached past the clip rectangle on every side but the top.
    EXPECT_EQ(at(blueBox.x0 - 4, 20), 0u);
    EXPECT_EQ(at(blueBox.x1 + 4, 20), 0u);
    EXPECT_EQ(at((blueBox.x0 + blueBox.x1) / 2, blueBox.y1 + 4), 0u);

    size_t glyphPixels = 0, stray = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint32_t p = pixels[size_t(y) * w + x] & 0xFFFFFF;
            if (!p)
                continue;
            const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            if (Inside(textBox, fx, fy, 2))
                ++glyphPixels;
            else if (!Inside(redBox, fx, fy, 2) && !Inside(greenBox, fx, fy, 2) &&
                     !Inside(blueBox, fx, fy, 2))
                ++stray;
        }
    EXPECT_GT(glyphPixels, 500u);
    EXPECT_EQ(stray, 0u);

    font.reset();
    hge->Texture_Free(red);
    hge->Texture_Free(green);
    hge->System_Shutdown();
    seam.ReleaseHge(hge);
}
