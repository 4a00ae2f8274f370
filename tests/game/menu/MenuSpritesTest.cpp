// The menus' sprite sets: their sizes, the rectangles the pages rely on, that
// every frame lies on opaque art of the committed atlases, and loading and
// releasing the online set.
#include "game/menu/MenuSprites.h"

#include "game/menu/MenuControl.h"

#include "../../engine/render/HgeTestLayer.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using zvtest::HgeTestLayer;

namespace
{

// Checks the menus' sprite tables and the sprites made from them against the sample atlases, on a
// test layer that exposes texels, draws and the count of live textures. Textures are loaded first
// and sprites made after, because a sprite is built on its atlas's handle; the online set does
// both in one call. Some tests read the row tables directly, others the finished sprites in the
// fixture's SMenuSprites. The fixture's destructor releases every set, so a test makes what it
// needs and leaves the cleanup to it.
class MenuSpritesTest : public ::testing::Test
{
protected:
    MenuSpritesTest() : Chdir(zvtest::SourceDir() / "content" / "sample")
    {
        // A path keeps the first value it is given, so a kernel left by an earlier test has to go
        // before the path is set.
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    }
    // The body runs before the members are destroyed, so the layer and the working folder are
    // still there while sprites and textures are released. Sprites go first, then the textures
    // they point at, then the kernel.
    ~MenuSpritesTest() override
    {
        ReleaseOnlineSprites(Sprites);
        // These sets are released even when the test never made them, so releasing an empty set
        // must do nothing. The in-race and front-end sets have three slots in common, which this
        // loop therefore visits twice.
        for (EMenuSpriteSet set : {SPRITES_COMMON, SPRITES_FRONT_END, SPRITES_IN_RACE, SPRITES_LIST_ROWS})
            ReleaseMenuSprites(Sprites, set);
        ReleaseGroupIcons(Sprites);
        FreeMenuTextures(Sprites);
        DeleteKernel();
    }

    // Afterwards the online sprites exist, but of the other sets only the textures do: a test must
    // still call MakeMenuSprites for each set it reads.
    void LoadAll()
    {
        LoadMenuTextures(Sprites);
        LoadOnlineSprites(Sprites);
    }

    // Declared first and so destroyed last: the sample folder stays current for the whole life of
    // the layer and the sprites, whose files are found by relative path.
    zvtest::ScopedChdir Chdir;
    HgeTestLayer Layer;
    SMenuSprites Sprites;
};

// Gives only the length of a set's table; MenuSpriteRows reports it through its second argument
// and returns the rows themselves.
size_t RowCount(EMenuSpriteSet set)
{
    size_t count = 0;
    MenuSpriteRows(set, count);
    return count;
}

} // namespace

TEST_F(MenuSpritesTest, SetsHoldTheirCounts)
{
    EXPECT_EQ(RowCount(SPRITES_ONLINE), 36u);
    EXPECT_EQ(RowCount(SPRITES_COMMON), 20u);
    EXPECT_EQ(RowCount(SPRITES_FRONT_END), 67u + 19u); // with the garage's
    EXPECT_EQ(RowCount(SPRITES_IN_RACE), 14u);
    EXPECT_EQ(RowCount(SPRITES_LIST_ROWS), 5u);
    // Every member of a set is its own, but for the three the in-race set
    // shares with the front end.
    SMenuSprites s;
    // Only the addresses of the slots are compared, so an SMenuSprites without a single sprite is
    // enough. Two rows with one slot would mean that one sprite takes the other's place. The list
    // rows are not compared here.
    for (EMenuSpriteSet set : {SPRITES_ONLINE, SPRITES_COMMON, SPRITES_FRONT_END, SPRITES_IN_RACE})
    {
        size_t count = 0;
        const SMenuSpriteRow* rows = MenuSpriteRows(set, count);
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j)
                EXPECT_NE(&rows[i].Slot(s, 0), &rows[j].Slot(s, 0)) << set << ": rows " << i << ", " << j;
    }
    size_t race = 0, frontEnd = 0;
    const SMenuSpriteRow* raceRows = MenuSpriteRows(SPRITES_IN_RACE, race);
    const SMenuSpriteRow* frontRows = MenuSpriteRows(SPRITES_FRONT_END, frontEnd);
    // The same slot may be cut from different rectangles in the two sets. Of the three shared
    // slots one agrees in X, Y and W; the other two differ, so what they show depends on the set
    // they were made from.
    int shared = 0, sameRect = 0;
    for (size_t i = 0; i < race; ++i)
        for (size_t j = 0; j < frontEnd; ++j)
            if (&raceRows[i].Slot(s, 0) == &frontRows[j].Slot(s, 0))
            {
                ++shared;
                sameRect += raceRows[i].X == frontRows[j].X && raceRows[i].Y == frontRows[j].Y &&
                            raceRows[i].W == frontRows[j].W;
            }
    EXPECT_EQ(shared, 3);
    EXPECT_EQ(sameRect, 1);
}

TEST_F(MenuSpritesTest, TellingSpritesAreCutWhereThePagesExpectThem)
{
    struct SCase
    {
        const char* Name;
        // Pointers to members let the table name a slot and its atlas before anything is loaded;
        // the loop applies them to Sprites once the sets are made. Plain pointers copied here
        // would still be null.
        HGE_Animation* SMenuSprites::*Member;
        HTEXTURE SMenuSprites::*Atlas;
        int32_t Frames;
        float X, Y, W, H, HotX, HotY;
        bool Trim;
    };
    // Several hot spots are centres: the logo's 68, 48 is half of 136 x 96 and the cap's 4, 4 half
    // of 8 x 8. The highlight bar is centred only vertically, at 28 of 56.
    const SCase cases[] = {
        {"cursor", &SMenuSprites::cursorSprite, &SMenuSprites::menuAtlas1, 2, 192, 448, 32, 32, 0, 0, false},
        {"achievement icons", &SMenuSprites::achievementIconSprite, &SMenuSprites::multiAtlas0, 85, 0, 0, 70,
         70, 0, 0, false},
        {"sparkle", &SMenuSprites::sparkleSprite, &SMenuSprites::multiAtlas0, 2, 0, 430, 140, 240, 102, 0,
         false},
        {"banner", &SMenuSprites::bannerSprite, &SMenuSprites::multiAtlas2, 1, 774, 268, 236, 90, 0, 0,
         false},
        {"icon sheet", &SMenuSprites::iconSheetSprite, &SMenuSprites::carSelectionAtlas, 70, 532, 862, 38, 42,
         0, 0, true},
        {"logo", &SMenuSprites::logoSprite, &SMenuSprites::logoTexture, 1, 0, 0, 136, 96, 68, 48, false},
        {"highlight bar", &SMenuSprites::highlightBarSprite, &SMenuSprites::menuAtlas1, 1, 0, 0, 344, 56, 0,
         28, false},
        {"highlight cap", &SMenuSprites::highlightCapSprite, &SMenuSprites::menuAtlas1, 1, 344, 0, 8, 8, 4, 4,
         false},
        {"tab button", &SMenuSprites::tabButtonSprite, &SMenuSprites::carSelectionAtlas, 3, 0, 0, 112, 22, 0,
         0, false},
    };
    LoadAll();
    MakeMenuSprites(Sprites, SPRITES_COMMON);
    MakeMenuSprites(Sprites, SPRITES_FRONT_END);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const HGE_Animation* a = Sprites.*c.Member;
        ASSERT_NE(a, nullptr);
        // Without this check a missing atlas would pass the next one, as the sprite's texture and
        // the atlas would both be 0.
        ASSERT_NE(Sprites.*c.Atlas, 0u);
        EXPECT_EQ(a->Quad.tex, Sprites.*c.Atlas);
        EXPECT_EQ(a->Frames, c.Frames);
        EXPECT_FLOAT_EQ(a->Tx, c.X);
        EXPECT_FLOAT_EQ(a->Ty, c.Y);
        EXPECT_FLOAT_EQ(a->Width, c.W);
        EXPECT_FLOAT_EQ(a->Height, c.H);
        EXPECT_FLOAT_EQ(a->HotX, c.HotX);
        EXPECT_FLOAT_EQ(a->HotY, c.HotY);
        EXPECT_EQ(a->Trim, c.Trim);
    }
    // Rank badges: centred hot spots, the listed places.
    const float rankX[10] = {0, 100, 200, 300, 400, 506, 0, 258, 612, 516};
    // The widths keep neighbours apart: badge 5 runs from 506 to 602 and badge 8 starts at 612 on
    // the same line, while badge 7 runs from 258 to 502 and badge 9 starts at 516.
    const float rankW[10] = {90, 90, 90, 90, 96, 96, 244, 244, 344, 344};
    for (int i = 0; i < 10; ++i)
    {
        const HGE_Animation* r = Sprites.rankSprites[i];
        EXPECT_FLOAT_EQ(r->Tx, rankX[i]) << i;
        // Badges 0 to 5 and 8 lie on the line at 694; 6, 7 and 9 lie on the one at 860.
        EXPECT_FLOAT_EQ(r->Ty, i < 6 ? 694 : i == 8 ? 694 : 860) << i;
        EXPECT_FLOAT_EQ(r->Width, rankW[i]) << i;
        EXPECT_FLOAT_EQ(r->HotX, rankW[i] / 2) << i;
        EXPECT_FLOAT_EQ(r->HotY, r->Height / 2) << i;
    }
}

// The garage lays its items out for these frame counts and sizes.
TEST_F(MenuSpritesTest, GarageSpritesHaveTheFramesAndSizesItsItemsUse)
{
    struct SCase
    {
        const char* Name;
        HGE_Animation* SMenuSprites::*Member;
        int32_t Frames;
        float W, H;
    };
    const SCase cases[] = {
        {"row strip", &SMenuSprites::garageRowSprite, 3, 500, 20},
        {"purchase strip", &SMenuSprites::garagePurchaseSprite, 3, 400, 32},
        {"mode tab", &SMenuSprites::garageModeTabSprite, 3, 110, 22},
        {"sort open arrow", &SMenuSprites::garageSortOpenArrowSprite, 3, 12, 12},
        {"sort close arrow", &SMenuSprites::garageSortCloseArrowSprite, 3, 12, 12},
        {"scroll up", &SMenuSprites::garageScrollUpSprite, 2, 16, 16},
        {"scroll down", &SMenuSprites::garageScrollDownSprite, 2, 16, 16},
        {"new-car badge", &SMenuSprites::garageNewCarBadgeSprite, 3, 40, 16},
        {"new-livery badge", &SMenuSprites::garageNewLiveryBadgeSprite, 3, 28, 10},
        {"line", &SMenuSprites::garageLineSprite, 1, 1, 2},
        {"swatch base", &SMenuSprites::swatchBaseSprite, 3, 22, 22},
        {"first colour", &SMenuSprites::swatchFirstSprite, 2, 22, 22},
        {"second colour", &SMenuSprites::swatchSecondSprite, 2, 22, 22},
        {"selection frame", &SMenuSprites::swatchFrameSprite, 3, 22, 22},
    };
    LoadAll();
    // Only the front-end set is made, so each member in the table has to belong to it; one from
    // another set would still be null below.
    MakeMenuSprites(Sprites, SPRITES_FRONT_END);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const HGE_Animation* a = Sprites.*c.Member;
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a->Quad.tex, 0u);
        EXPECT_EQ(a->Frames, c.Frames);
        EXPECT_FLOAT_EQ(a->Width, c.W);
        EXPECT_FLOAT_EQ(a->Height, c.H);
    }
    // A performance of 10 at 11.6 texels a point stays on the bar.
    EXPECT_GE(Sprites.garagePerformanceBarSprite->Width, 116.0f);
    for (const HGE_Animation* emblem : Sprites.garageClassEmblemSprites)
    {
        ASSERT_NE(emblem, nullptr);
        EXPECT_EQ(emblem->Frames, 3);
        EXPECT_FLOAT_EQ(emblem->Width, 96.0f);
        EXPECT_FLOAT_EQ(emblem->Height, 32.0f);
    }
}

// Every frame of every sprite, as the 2D layer steps through it, covers only
// opaque texels of the committed atlas: a rectangle off the art would show a
// hole or a neighbour's colour. The swatch's three upper layers are shaped
// (their stack shows the base through them): they cover part of their frame.
TEST_F(MenuSpritesTest, EveryFrameLiesOnOpaqueArt)
{
    LoadAll();
    // The enum has no increment of its own, hence the cast. The walk relies on the atlas values
    // being consecutive from MENU_ATLAS_1 up to MENU_ATLAS_COUNT.
    for (EMenuAtlas atlas = MENU_ATLAS_1; atlas < MENU_ATLAS_COUNT; atlas = EMenuAtlas(atlas + 1))
        ASSERT_NE(MenuAtlasTexture(Sprites, atlas), 0u) << MENU_ATLAS_FILES[atlas];
    for (EMenuSpriteSet set :
         {SPRITES_ONLINE, SPRITES_COMMON, SPRITES_FRONT_END, SPRITES_IN_RACE, SPRITES_LIST_ROWS})
    {
        size_t count = 0;
        const SMenuSpriteRow* rows = MenuSpriteRows(set, count);
        for (size_t i = 0; i < count; ++i)
        {
            const SMenuSpriteRow& row = rows[i];
            const HTEXTURE tex = MenuAtlasTexture(Sprites, row.Atlas);
            const int32_t width = Layer.Hge->Texture_GetWidth(tex),
                          height = Layer.Hge->Texture_GetHeight(tex);
            const std::vector<uint32_t> texels = Layer.Device.Texels(tex);
            // The texel index below is y * width + x, so the copy must hold exactly width * height
            // values.
            ASSERT_EQ(texels.size(), size_t(width) * size_t(height));
            // Each row gets a temporary sprite of its own, so no set has to be made and a slot
            // shared by two sets is checked with both rectangles. The inset flag is set before the
            // first SetFrame, so that the corners read below belong to the sprite as the row
            // describes it.
            HGE_Animation a(tex, row.Frames, 0, row.X, row.Y, row.W, row.H);
            a.Trim = row.Inset;
            for (int32_t f = 0; f < row.Frames; ++f)
            {
                a.SetFrame(f);
                // Vertices 0 and 2 are opposite corners, and taking the smaller and larger value
                // gives the edges whichever way round they are. Texture coordinates are fractions,
                // so they are scaled back to texels: 0.1875 on a texture 1024 wide is column 192.
                const float l = std::fmin(a.Quad.v[0].tx, a.Quad.v[2].tx) * a.TexWidth;
                const float t = std::fmin(a.Quad.v[0].ty, a.Quad.v[2].ty) * a.TexHeight;
                const float r = std::fmax(a.Quad.v[0].tx, a.Quad.v[2].tx) * a.TexWidth;
                const float b = std::fmax(a.Quad.v[0].ty, a.Quad.v[2].ty) * a.TexHeight;
                // These four stop the test before the loops below could read outside the texel
                // copy.
                ASSERT_GE(l, 0) << set << "/" << i << " frame " << f;
                ASSERT_GE(t, 0) << set << "/" << i << " frame " << f;
                ASSERT_LE(r, float(width)) << set << "/" << i << " frame " << f;
                ASSERT_LE(b, float(height)) << set << "/" << i << " frame " << f;
                int clear = 0;
                // Edges are cut down to whole texels: a frame from 0.5 to 37.5 is checked on
                // columns 0 to 36. Alpha is the top byte, and values from 250 up count as opaque.
                for (int32_t y = int32_t(t); y < int32_t(b); ++y)
                    for (int32_t x = int32_t(l); x < int32_t(r); ++x)
                        clear += (texels[size_t(y) * size_t(width) + size_t(x)] >> 24) < 250;
                // A row carries no name, so the shaped layers are recognised by the address of the
                // slot they fill.
                HGE_Animation** slot = &row.Slot(Sprites, 0);
                const bool shaped = slot == &Sprites.swatchFirstSprite ||
                                    slot == &Sprites.swatchSecondSprite || slot == &Sprites.swatchFrameSprite;
                const int area = int(r - l) * int(b - t);
                if (shaped)
                {
                    EXPECT_GT(clear, 0) << "set " << set << " row " << i;
                    // In a frame of 22 x 22 texels the area is 484 and the limit 387, so at least
                    // 98 texels must be covered. A fully clear frame fails, and the check above
                    // fails a fully opaque one.
                    EXPECT_LT(clear, area * 4 / 5) << "set " << set << " row " << i << " frame " << f;
                }
                else
                {
                    EXPECT_EQ(clear, 0)
                        << MENU_ATLAS_FILES[row.Atlas] << " set " << set << " row " << i << " frame " << f;
                }
            }
        }
    }
}

TEST_F(MenuSpritesTest, TheOnlineSetLoadsOnceUntilReleased)
{
    // Textures are counted from here, so any the layer already holds do not matter.
    const size_t before = Layer.Device.LiveTextures();
    LoadOnlineSprites(Sprites);
    ASSERT_TRUE(Sprites.mpSpritesLoaded);
    const HTEXTURE first = Sprites.multiAtlas0;
    HGE_Animation* banner = Sprites.bannerSprite;
    LoadOnlineSprites(Sprites);
    // Two textures for two calls: the second load must neither load again nor replace the handle
    // or the sprite that pages may be holding.
    EXPECT_EQ(Layer.Device.LiveTextures(), before + 2);
    EXPECT_EQ(Sprites.multiAtlas0, first);
    EXPECT_EQ(Sprites.bannerSprite, banner);

    ReleaseOnlineSprites(Sprites);
    EXPECT_FALSE(Sprites.mpSpritesLoaded);
    EXPECT_EQ(Sprites.bannerSprite, nullptr);
    EXPECT_EQ(Sprites.rankSprites[9], nullptr);
    EXPECT_EQ(Sprites.multiAtlas0, 0u);
    EXPECT_EQ(Layer.Device.LiveTextures(), before);

    // Loading after a release must start afresh, which it could not do if the loaded flag stayed
    // set.
    LoadOnlineSprites(Sprites);
    EXPECT_TRUE(Sprites.mpSpritesLoaded);
    EXPECT_NE(Sprites.bannerSprite, nullptr);
    EXPECT_EQ(Layer.Device.LiveTextures(), before + 2);

    // The menu entity's own calls, as its start and the pages make them.
    CMenuControl control(false, false, false);
    control.LoadMultiplayerSprites();
    control.LoadMultiplayerSprites();
    // The control has sprites of its own: its two textures come on top of the two the fixture
    // still holds, and its repeated call adds none.
    EXPECT_EQ(Layer.Device.LiveTextures(), before + 4);
    EXPECT_NE(control.sprites.rankSprites[0], nullptr);
    control.ReleaseMultiplayerSprites();
    EXPECT_FALSE(control.sprites.mpSpritesLoaded);
    // Releasing the control's set leaves the fixture's two textures alone.
    EXPECT_EQ(Layer.Device.LiveTextures(), before + 2);
}

TEST_F(MenuSpritesTest, AMissingAtlasLeavesSpritesThatDrawNothing)
{
    DeleteKernel(); // a path keeps its first value
    GetKernel()->SetPath("PATH_GRAPHICS", "NoSuchFolder");
    LoadAll();
    MakeMenuSprites(Sprites, SPRITES_COMMON);
    MakeMenuSprites(Sprites, SPRITES_LIST_ROWS);
    EXPECT_EQ(Sprites.menuAtlas1, 0u);
    // The sprites are made even without a texture, so a page can draw them without testing for
    // null.
    ASSERT_NE(Sprites.cursorSprite, nullptr);
    ASSERT_NE(Sprites.listRowSprites[4][9], nullptr);
    ASSERT_TRUE(Layer.Hge->Gfx_BeginScene());
    Sprites.cursorSprite->Render(10, 10);
    Sprites.bannerSprite->RenderEx(10, 10, 0.3f, 2);
    Sprites.listRowSprites[4][9]->Render(0, 0);
    Layer.Hge->Gfx_EndScene();
    // Checked after the scene has ended, because HGE collects quads and may hand them over only
    // then.
    EXPECT_TRUE(Layer.Device.Draws.empty());
}

TEST_F(MenuSpritesTest, GroupIconsTakeTheirOwnTexturesAndAreFreed)
{
    // The second large icon names a file that does not exist, while both small icons name the same
    // one, so a failed load and a repeated name are covered together.
    const char* big[2] = {"Menu_01.dds", "missing.dds"};
    const char* small[2] = {"Texture_Logo.dds", "Texture_Logo.dds"};
    const size_t before = Layer.Device.LiveTextures();
    LoadGroupIcons(Sprites, big, small, 2);
    EXPECT_NE(Sprites.groupIconTextures[0], 0u);
    EXPECT_EQ(Sprites.groupIconTextures[1], 0u);
    // A missing file leaves the texture at 0 but still yields a sprite, unlike an index past the
    // given count, which stays null.
    ASSERT_NE(Sprites.groupIconSprites[1], nullptr);
    EXPECT_EQ(Sprites.groupIconSprites[0]->Frames, 3);
    EXPECT_FLOAT_EQ(Sprites.groupIconSmallSprites[1]->Width, 104);
    EXPECT_EQ(Sprites.groupIconSprites[2], nullptr);
    // One large texture and two small ones: the repeated file name is loaded once for each icon,
    // not shared, so each handle has to be freed by itself.
    EXPECT_EQ(Layer.Device.LiveTextures(), before + 3);
    ReleaseGroupIcons(Sprites);
    EXPECT_EQ(Sprites.groupIconSprites[0], nullptr);
    EXPECT_EQ(Layer.Device.LiveTextures(), before);
}
