// The garage's sprites on the GL device at 1280 x 720, cut from the committed
// atlases, read back and saved as a PNG in the test's output folder: every
// frame of every role the garage draws shows the art of its rectangle, the
// separator line stretched to the panel's width keeps one colour along its
// length, and two livery swatches show their two colours over their base.
#include "game/menu/MenuSprites.h"

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "support/GlHge.h"
#include "support/TestSupport.h"
#include "tools/MenuAtlases.h"
#include "tools/SampleMenuContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace
{

constexpr uint32_t W = 1280, H = 720;

bool Near(uint32_t a, uint32_t b, int slack)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > slack)
            return false;
    return true;
}

uint32_t Rgb(const zvtools::SPixel& p)
{
    return uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

class MenuSpritesGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("menu sprites", W, H);
        if (HasFailure())
            return;
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        LoadMenuTextures(Sprites);
        MakeMenuSprites(Sprites, SPRITES_COMMON);
        MakeMenuSprites(Sprites, SPRITES_FRONT_END);
    }
    void TearDown() override
    {
        for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END})
            ReleaseMenuSprites(Sprites, set);
        FreeMenuTextures(Sprites);
        DeleteKernel();
        Chdir.reset();
        CloseStage();
    }

    // The atlas a sprite is cut from as the tool paints it, by its texture.
    const zvtools::SImage& Painted(HTEXTURE tex)
    {
        for (EMenuAtlas atlas : {MENU_ATLAS_1, CAR_SELECTION_ATLAS, MENU_ATLAS_2})
            if (MenuAtlasTexture(Sprites, atlas) == tex)
            {
                std::string name = MENU_ATLAS_FILES[atlas];
                name.resize(name.size() - 4); // ".dds"
                auto it = Art.find(name);
                if (it == Art.end())
                    for (const zvtools::SMenuAtlas& a : zvtools::MenuAtlases())
                        if (a.Name == name)
                            it = Art.emplace(name, zvtools::PaintMenuAtlas(a)).first;
                if (it != Art.end())
                    return it->second;
            }
        static const zvtools::SImage none;
        ADD_FAILURE() << "a garage sprite off the menu atlases";
        return none;
    }

    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    SMenuSprites Sprites;
    std::map<std::string, zvtools::SImage> Art;
};

} // namespace

TEST_F(MenuSpritesGl, EveryGarageRoleShowsItsArtFrameByFrame)
{
    ASSERT_NE(Hge, nullptr);
    struct SRole
    {
        const char* Name;
        HGE_Animation* Sprite;
    };
    std::vector<SRole> roles = {
        {"back strip", Sprites.backButtonSprite},
        {"confirm strip", Sprites.okButtonSprite},
        {"corner ornament", Sprites.cornerOrnamentSprite},
        {"panel dot", Sprites.panelDotSprite},
        {"row strip", Sprites.garageRowSprite},
        {"purchase strip", Sprites.garagePurchaseSprite},
        {"mode tab", Sprites.garageModeTabSprite},
        {"sort closed box", Sprites.garageSortClosedBoxSprite},
        {"sort open box", Sprites.garageSortOpenBoxSprite},
        {"sort open arrow", Sprites.garageSortOpenArrowSprite},
        {"sort close arrow", Sprites.garageSortCloseArrowSprite},
        {"scroll up", Sprites.garageScrollUpSprite},
        {"scroll down", Sprites.garageScrollDownSprite},
        {"new-car badge", Sprites.garageNewCarBadgeSprite},
        {"new-livery badge", Sprites.garageNewLiveryBadgeSprite},
        {"performance bar", Sprites.garagePerformanceBarSprite},
        {"line end", Sprites.garageLineEndSprite},
        {"swatch base", Sprites.swatchBaseSprite},
        {"first colour", Sprites.swatchFirstSprite},
        {"second colour", Sprites.swatchSecondSprite},
        {"selection frame", Sprites.swatchFrameSprite},
    };
    for (HGE_Animation* emblem : Sprites.garageClassEmblemSprites)
        roles.push_back({"class emblem", emblem});

    // Every frame in a flow from the top left, each with the texel its
    // middle pixel shows.
    struct SPlaced
    {
        const char* Name;
        HGE_Animation* Sprite;
        int32_t Frame;
        float X, Y;
        zvtools::SPixel Texel;
    };
    std::vector<SPlaced> placed;
    float x = 8, y = 8, rowHeight = 0;
    for (const SRole& role : roles)
    {
        ASSERT_NE(role.Sprite, nullptr) << role.Name;
        HGE_Animation* a = role.Sprite;
        const zvtools::SImage& art = Painted(a->Quad.tex);
        ASSERT_GT(art.Width, 0u) << role.Name;
        const uint32_t mx = uint32_t(a->Width) / 2, my = uint32_t(a->Height) / 2;
        for (int32_t f = 0; f < a->Frames; ++f)
        {
            if (x + a->Width > float(W) - 8)
            {
                x = 8;
                y += rowHeight + 6;
                rowHeight = 0;
            }
            a->SetFrame(f);
            const float tx = std::fmin(a->Quad.v[0].tx, a->Quad.v[2].tx) * a->TexWidth;
            const float ty = std::fmin(a->Quad.v[0].ty, a->Quad.v[2].ty) * a->TexHeight;
            placed.push_back({role.Name, a, f, x, y, art.At(uint32_t(tx) + mx, uint32_t(ty) + my)});
            x += a->Width + 6;
            rowHeight = std::fmax(rowHeight, a->Height);
        }
    }
    ASSERT_LT(y + rowHeight, 560.0f) << "the flow runs into the line and swatches below";

    // The panel's separator line as the garage stretches it, with its ends,
    // and the swatches of a red and white and a blue and black livery, the
    // second current (pressed frames).
    const float lineY = 600, swatchY = 640;
    const uint32_t liveries[2][2] = {{0xFFD02020u, 0xFFFFFFFFu}, {0xFF2050D0u, 0xFF101010u}};
    const float swatchX[2] = {562, 588};
    StageFrame(0xFF000000, "garage_sprites.png",
               [&]
               {
                   Hge->Gfx_BeginScene();
                   for (const SPlaced& p : placed)
                   {
                       p.Sprite->SetFrame(p.Frame);
                       p.Sprite->Render(p.X, p.Y);
                   }
                   Sprites.garageLineSprite->SetFrame(0);
                   Sprites.garageLineSprite->RenderEx(46, lineY, 0, 590, 1);
                   Sprites.garageLineEndSprite->Render(46, lineY - 3);
                   Sprites.garageLineEndSprite->Render(638, lineY - 3);
                   for (int s = 0; s < 2; ++s)
                   {
                       Sprites.swatchBaseSprite->SetFrame(s == 1 ? 2 : 0);
                       Sprites.swatchBaseSprite->Render(swatchX[s], swatchY);
                       HGE_Animation* layers[2] = {Sprites.swatchFirstSprite, Sprites.swatchSecondSprite};
                       for (int l = 0; l < 2; ++l)
                       {
                           layers[l]->SetFrame(s == 1 ? 1 : 0);
                           layers[l]->SetColor(liveries[s][l]);
                           layers[l]->RenderEx(swatchX[s], swatchY, 0, 1.05f, 1);
                           layers[l]->SetColor(0xFFFFFFFFu);
                       }
                   }
                   Hge->Gfx_EndScene();
               });
    ASSERT_EQ(Pixels.size(), size_t(W) * H);

    for (const SPlaced& p : placed)
    {
        const float px = p.X + float(uint32_t(p.Sprite->Width) / 2),
                    py = p.Y + float(uint32_t(p.Sprite->Height) / 2);
        // A clear texel shows the black behind.
        const uint32_t expected = p.Texel.A == 255 ? Rgb(p.Texel) : 0u;
        EXPECT_TRUE(Near(At(px, py), expected, 16))
            << p.Name << " frame " << p.Frame << ": " << std::hex << At(px, py) << " for " << expected;
        if (p.Texel.A == 255)
        {
            EXPECT_NE(At(px, py), 0u) << p.Name << " frame " << p.Frame; // no art here is black
        }
    }

    // The line: one colour from end to end, no fading where it was stretched.
    const zvtools::SImage& lineArt = Painted(Sprites.garageLineSprite->Quad.tex);
    const uint32_t lineColour =
        Rgb(lineArt.At(uint32_t(Sprites.garageLineSprite->Tx), uint32_t(Sprites.garageLineSprite->Ty)));
    int off = 0;
    for (float lx = 50; lx < 632; lx += 1)
        off += !Near(At(lx, lineY), lineColour, 16);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(At(700, lineY), 0u); // it ends where the panel does

    // The swatches: each livery's body colour in the upper left half, the
    // stripe colour in the lower right, the base's own frame round them.
    const zvtools::SImage& swatchArt = Painted(Sprites.swatchBaseSprite->Quad.tex);
    for (int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        EXPECT_TRUE(Near(At(swatchX[s] + 7, swatchY + 7), liveries[s][0] & 0xFFFFFF, 12))
            << std::hex << At(swatchX[s] + 7, swatchY + 7);
        EXPECT_TRUE(Near(At(swatchX[s] + 15, swatchY + 15), liveries[s][1] & 0xFFFFFF, 12))
            << std::hex << At(swatchX[s] + 15, swatchY + 15);
        HGE_Animation* base = Sprites.swatchBaseSprite;
        base->SetFrame(s == 1 ? 2 : 0);
        const float tx = std::fmin(base->Quad.v[0].tx, base->Quad.v[2].tx) * base->TexWidth;
        const float ty = std::fmin(base->Quad.v[0].ty, base->Quad.v[2].ty) * base->TexHeight;
        EXPECT_TRUE(Near(At(swatchX[s] + 11, swatchY + 1),
                         Rgb(swatchArt.At(uint32_t(tx) + 11, uint32_t(ty) + 1)), 16))
            << std::hex << At(swatchX[s] + 11, swatchY + 1);
    }
}

// The brand logos as the rows draw them: loaded by their brand's name and
// drawn at half size, each shows its plate's colour with its lettering
// lighter on it, and clear ground round the plate's corners.
TEST_F(MenuSpritesGl, BrandLogosShowAtHalfSizeInTheRows)
{
    ASSERT_NE(Hge, nullptr);
    struct SLogo
    {
        zvtools::SSampleBrand Brand;
        HTEXTURE Texture;
        std::unique_ptr<HGE_Animation> Sprite;
        float X, Y, W, H;
    };
    std::vector<SLogo> logos;
    float y = 292;
    for (const zvtools::SSampleBrand& brand : zvtools::SampleBrands())
    {
        const std::string path = std::string("Graphics\\Interface\\Garage\\Logos\\") + brand.Name + ".png";
        const HTEXTURE tex = Hge->Texture_Load(path.c_str(), 0, false);
        ASSERT_NE(tex, 0u) << path;
        const float w = float(Hge->Texture_GetWidth(tex, true)), h = float(Hge->Texture_GetHeight(tex, true));
        EXPECT_EQ(h, float(zvtools::BRAND_LOGO_HEIGHT)) << brand.Name;
        auto sprite = std::make_unique<HGE_Animation>(tex, 1, 0.0f, 0.0f, 0.0f, w, h);
        logos.push_back({brand, tex, std::move(sprite), 686, y, w * 0.5f, h * 0.5f});
        y += 26;
    }
    StageFrame(0xFF000000, "brand_logos.png",
               [&]
               {
                   Hge->Gfx_BeginScene();
                   for (const SLogo& logo : logos)
                       logo.Sprite->RenderEx(logo.X, logo.Y, 0, 0.5f, 0.5f);
                   Hge->Gfx_EndScene();
               });
    for (const SLogo& logo : logos)
    {
        SCOPED_TRACE(logo.Brand.Name);
        const uint32_t plate = logo.Brand.Colour & 0xFFFFFFu;
        const auto lum = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
        uint32_t onPlate = 0, lighter = 0;
        for (float py = logo.Y; py < logo.Y + logo.H; ++py)
            for (float px = logo.X; px < logo.X + logo.W; ++px)
            {
                onPlate += Near(At(px, py), plate, 10);
                lighter += lum(At(px, py)) > lum(plate) + 150;
            }
        const uint32_t area = uint32_t(logo.W * logo.H);
        EXPECT_GT(onPlate, area / 4);
        EXPECT_GT(lighter, area / 20);
        EXPECT_EQ(At(logo.X, logo.Y), 0u);                  // the rounded corner
        EXPECT_EQ(At(logo.X + logo.W + 1, logo.Y + 4), 0u); // nothing past its width
    }
    for (SLogo& logo : logos)
    {
        logo.Sprite.reset();
        Hge->Texture_Free(logo.Texture);
    }
}
