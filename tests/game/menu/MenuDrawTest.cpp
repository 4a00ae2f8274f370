// The menu draw on the recording device: typewriter texts drawn from a
// bounded length, items that draw nothing, the loading picture, the
// achievement banner's order and its shown mark, the sparkle's spawns.
#include "game/menu/MenuDraw.h"

#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

using zvtest::HgeTestLayer;

namespace
{

// Draws go to a recording layer, so tests count quads per texture instead of reading pixels.
// Members are built in declaration order before the constructor's body, so the working directory
// is set and the layer exists when the font is opened and the texture created.
class MenuDrawTest : public ::testing::Test
{
protected:
    MenuDrawTest() : Chdir(zvtest::SourceDir() / "content" / "sample")
    {
        DeleteKernel();
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, 1280);
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, 720);
        // A fixed step of 1/120 s makes the fades advance by the same amount each frame, which the
        // exact values below rely on.
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        Picture = Layer.Hge->Texture_Create(64, 64);
        Control = new CMenuControl(false, false, false);
        EXPECT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        Page.owner = Control;
        Page.loaded = true;
        Page.alpha = 1.0f;
        Control->displaySlots[0] = &Page;
    }
    // This body runs before the members are destroyed, so the menu and the font go while the
    // recording layer still exists.
    ~MenuDrawTest() override
    {
        GetKernel()->RemoveAllEntities();
        Font.reset();
        DeleteKernel();
    }

    SMenuItem& Add(int32_t kind)
    {
        SMenuItem& item = *Page.AppendItem();
        item.kind = kind;
        item.visible = true;
        return item;
    }
    // Quads drawn with a texture, in the frame just drawn.
    size_t QuadsOn(HTEXTURE tex) const
    {
        // Two triangles make a quad, so a batch of 8 primitives counts as 4. A glyph is one quad,
        // which makes this a character count on the font's texture.
        size_t n = 0;
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            if (d.Texture == tex && d.Kind == HgePrimitive::TriangleList)
                n += d.Primitives / 2;
        return n;
    }
    void DrawFrame()
    {
        // Old records are dropped first, so the counts belong to one frame.
        Layer.Device.Draws.clear();
        Control->Draw();
    }

    zvtest::ScopedChdir Chdir;
    HgeTestLayer Layer;
    std::unique_ptr<HGE_Font> Font;
    HTEXTURE Picture = 0;
    CMenuControl* Control = nullptr;
    zvtest::SProbePage Page;
};

} // namespace

TEST_F(MenuDrawTest, ATypewriterShowsOneMoreCharacterEachFrameWithoutWritingTheText)
{
    // Without a font picture the handle would be 0, and the counts below would look at the wrong
    // draws.
    ASSERT_NE(Font->Texture, 0u);
    // A constant string: writing into it would fault.
    static const char TEXT[] = "ABCD";
    SStringEntry entry{const_cast<char*>(TEXT), Font.get(), 0, 1.0f, 1.0f};
    SMenuItem& item = Add(MENU_ITEM_TEXT);
    item.text = &entry;
    item.typewriter = true;
    // One character more per frame; the second 4 checks that the count stops at the text's length.
    for (size_t shown : {1u, 2u, 3u, 4u, 4u})
    {
        DrawFrame();
        EXPECT_EQ(QuadsOn(Font->Texture), shown);
    }
    EXPECT_EQ(item.typedChars, 4);
    EXPECT_STREQ(TEXT, "ABCD");
}

TEST_F(MenuDrawTest, HitAreasHiddenItemsAndMissingPicturesDrawNoSprite)
{
    HGE_Animation shown(Picture, 1, 0, 0, 0, 32, 32);
    HGE_Animation missing(0, 1, 0, 0, 0, 32, 32);
    char label[] = "OK";
    SStringEntry entry{label, Font.get(), 0, 1.0f, 1.0f};
    Add(MENU_ITEM_NONE).sprite = &shown;       // kind 4: nothing
    SMenuItem& hidden = Add(MENU_ITEM_BUTTON); // not visible: nothing
    hidden.sprite = &shown;
    hidden.text = &entry;
    hidden.visible = false;
    SMenuItem& blank = Add(MENU_ITEM_BUTTON); // its picture is missing: only its text
    blank.sprite = &missing;
    blank.text = &entry;
    DrawFrame();
    EXPECT_EQ(QuadsOn(Picture), 0u);
    EXPECT_EQ(QuadsOn(Font->Texture), 2u);
    EXPECT_EQ(QuadsOn(0), 0u);

    // The hit area shares the same picture, so exactly 1 quad shows that it still draws nothing;
    // two labels of 2 letters give 4.
    hidden.visible = true;
    DrawFrame();
    EXPECT_EQ(QuadsOn(Picture), 1u);
    EXPECT_EQ(QuadsOn(Font->Texture), 4u);
}

TEST_F(MenuDrawTest, ABareButtonCentresItsLabelInItsBoxAndAZeroScaleHidesItsPicture)
{
    char label[] = "Play";
    SStringEntry entry{label, Font.get(), 0, 1.0f, 1.0f};
    SMenuItem& bare = Add(MENU_ITEM_BUTTON);
    bare.x = 100.0f / 1280.0f;
    bare.y = 100.0f / 720.0f;
    bare.width = 300.0f / 1280.0f;
    bare.height = 200.0f / 720.0f;
    bare.text = &entry;
    HGE_Animation picture(Picture, 1, 0, 0, 0, 32, 32);
    SMenuItem& flat = Add(MENU_ITEM_PICTURE);
    flat.sprite = &picture;
    // One zero axis is enough to hide a picture.
    flat.scaleX = 1.0f;
    flat.scaleY = 0.0f;
    DrawFrame();
    EXPECT_EQ(QuadsOn(Picture), 0u);
    ASSERT_EQ(QuadsOn(Font->Texture), 4u);
    // The extremes start inverted so that the first vertex replaces both. Only the vertical
    // position is measured.
    float top = 1e9f, bottom = -1e9f;
    for (const SHgeDrawRecord& d : Layer.Device.Draws)
        if (d.Texture == Font->Texture)
            for (const SHgeVertex& v : d.Vertices)
            {
                top = std::min(top, v.y);
                bottom = std::max(bottom, v.y);
            }
    // Centred in the 200-unit box from y 100: the line's middle near 200.
    EXPECT_NEAR((top + bottom) / 2.0f, 200.0f, Font->Height / 2.0f + 1.0f);
}

TEST_F(MenuDrawTest, TheLoadingPictureFadesInWhileLoadingAndOutAfter)
{
    Control->loading = true;
    Control->loadingPicture = Layer.Hge->Texture_Create(64, 64);
    DrawFrame();
    EXPECT_FLOAT_EQ(Control->loadingAlpha, 2.0f / 120.0f);
    ASSERT_EQ(QuadsOn(Control->loadingPicture), 1u);
    // The loading picture is the last thing drawn. This reference dies with the next DrawFrame,
    // which clears the records.
    const SHgeDrawRecord& quad = Layer.Device.Draws.back();
    EXPECT_EQ(quad.Vertices[0].colour >> 24, 0u); // drawn with the alpha before the step
    // 0.5625 is 720 / 1280, the screen's height over its width.
    EXPECT_FLOAT_EQ(quad.Vertices[2].ty, 0.5625f);
    // Fading in adds 2/120 a frame, so 1.0 is reached after 60 frames; running 100 more checks
    // that it stops there.
    for (int i = 0; i < 100; ++i)
        DrawFrame();
    EXPECT_FLOAT_EQ(Control->loadingAlpha, 1.0f);

    Control->loading = false;
    // The handle is copied because the menu sets its own to 0 once the picture has faded out.
    const HTEXTURE picture = Control->loadingPicture;
    int frames = 0;
    while (Control->loadingAlpha > 0.0f && frames < 100)
    {
        DrawFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 30); // 4 step lengths a frame
    EXPECT_EQ(Control->loadingPicture, 0u);
    EXPECT_EQ(Layer.Device.Texels(picture).size(), 0u); // freed

    // The in-race menu draws nothing while it loads.
    auto* race = new CMenuControl(true, false, false);
    race->loading = true;
    Layer.Device.Draws.clear();
    race->Draw();
    EXPECT_TRUE(Layer.Device.Draws.empty());
    EXPECT_FLOAT_EQ(race->loadingAlpha, 0.0f);
    // This second menu was never registered, so the test deletes it.
    delete race;
}

TEST_F(MenuDrawTest, TheBannerShowsUnshownAchievementsInCatalogueOrderAndSavesEachMark)
{
    zvtest::TempDir home;
    // Each mark saves the profile, so the user folder is pointed at a temporary one before the
    // game data is made.
    setenv("XDG_DATA_HOME", home.Str().c_str(), 1);
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    // Catalogue order is by ID; the profile knows 2 and 5 unlocked, 3 locked, 7 already shown.
    for (int32_t id : {2, 3, 5, 7})
    {
        auto* info = new SAchievementInfo{};
        info->ID = id;
        std::snprintf(info->Name, sizeof info->Name, "Achievement %d", id);
        data->Catalogue.Achievements.Insert(uint32_t(id), info);
        auto* state = new SAchievementState;
        state->number = id;
        state->unlocked = id != 3;
        state->shown = id == 7;
        data->Profile.achievements.Insert(uint32_t(id), state);
    }
    // The icon's frame is inspected below, so its sprites have to exist. The menu textures are
    // loaded before the common sprites are made and freed after those are released.
    LoadOnlineSprites(Control->sprites);
    LoadMenuTextures(Control->sprites);
    MakeMenuSprites(Control->sprites, SPRITES_COMMON);
    auto stateOf = [&](int32_t id)
    { return data->Profile.achievements.FindAs<SAchievementState>(uint32_t(id)); };

    DrawFrame();
    EXPECT_TRUE(Control->bannerActive);
    // The icon's frame number equals the achievement's ID, which tells which one is on show.
    EXPECT_EQ(Control->sprites.achievementIconSprite->CurrentFrame, 2);
    int frames = 1;
    while (!stateOf(2)->shown && frames < 1000)
    {
        DrawFrame();
        ++frames;
    }
    // 30 frames of fly-in, then 3.5 s at 60 frames a second.
    EXPECT_NEAR(frames, 30 + 211, 2);
    // The marks are made one at a time: 5 is still open, while the profile is already on disk
    // after the first.
    EXPECT_FALSE(stateOf(5)->shown);
    EXPECT_TRUE(std::filesystem::exists(home.Path() / "Zorvane" / "profile.dat"));
    DrawFrame();
    EXPECT_EQ(Control->sprites.achievementIconSprite->CurrentFrame, 5);
    EXPECT_TRUE(Control->bannerActive);
    while (!stateOf(5)->shown && frames < 2000)
    {
        DrawFrame();
        ++frames;
    }
    EXPECT_TRUE(stateOf(5)->shown);
    EXPECT_FALSE(stateOf(3)->shown);
    // ID 3 is locked and 7 was shown before, so the next frame finds nothing to show and the
    // banner goes off.
    DrawFrame();
    EXPECT_FALSE(Control->bannerActive);

    ReleaseMenuSprites(Control->sprites, SPRITES_COMMON);
    ReleaseOnlineSprites(Control->sprites);
    FreeMenuTextures(Control->sprites);
    // Later tests must not inherit a path into this test's temporary folder.
    unsetenv("XDG_DATA_HOME");
}

TEST_F(MenuDrawTest, SparklesAreBornAcrossTheArcadePreviewAndDieWithTheLevel)
{
    Control->sparkleLevel = 1.0f;
    int born = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        Control->sparkleLevel = 1.0f; // the arcade page keeps it up
        DrawFrame();
    }
    for (const SSparkleParticle& p : g_SparkleParticles)
        if (p.life > 0.0f)
        {
            ++born;
            EXPECT_GE(p.x, 640.0f);
            EXPECT_LT(p.x, 1250.0f);
            EXPECT_LE(p.y, 40.0f);
            EXPECT_LE(p.life, 8.0f);
        }
    // Without this the loop could pass by finding no live particle.
    EXPECT_GT(born, 0);
    // Without the page the level falls by 1/16 a frame, and at 0 everything dies.
    for (int frame = 0; frame < 17; ++frame)
        DrawFrame();
    // The last frame of the first loop already took the level to 15/16, so 17 more would pass 0:
    // the level has to stop there.
    EXPECT_FLOAT_EQ(Control->sparkleLevel, 0.0f);
    for (const SSparkleParticle& p : g_SparkleParticles)
        EXPECT_EQ(p.life, 0.0f);
    // The timer and the particles are globals that outlive this test, so the reset matters to
    // later ones too.
    EXPECT_EQ(g_SparkleSpawnTimer, 0.0f);
}

TEST_F(MenuDrawTest, ZeroScalesEmptyTextsAndLongTypewritersDrawWhatTheyShould)
{
    ASSERT_NE(Font->Texture, 0u);
    char label[] = "Go";
    SStringEntry entry{label, Font.get(), 0, 1.0f, 1.0f};
    HGE_Animation picture(Picture, 1, 0, 0, 0, 32, 32);
    // Each row draws one item alone. A zero scale on either axis hides the picture and its text
    // together; the 2 quads are the two letters of the label.
    struct SCase
    {
        const char* Name;
        int32_t Kind;
        float ScaleX, ScaleY;
        bool Text, Sprite;
        size_t Quads; // on the font and the picture together
    } const cases[] = {
        {"picture with text at x scale 0", MENU_ITEM_PICTURE, 0.0f, 1.0f, true, true, 0},
        {"button at y scale 0", MENU_ITEM_BUTTON, 1.0f, 0.0f, true, true, 0},
        {"text at scale 0", MENU_ITEM_TEXT, 0.0f, 0.0f, true, false, 0},
        {"text at scale 1", MENU_ITEM_TEXT, 1.0f, 1.0f, true, false, 2},
        {"text with neither text nor string", MENU_ITEM_TEXT, -1.0f, -1.0f, false, false, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Empties the page, so the previous row's item is not counted again.
        Page.itemCount = 0;
        SMenuItem& item = Add(c.Kind);
        item.scaleX = c.ScaleX;
        item.scaleY = c.ScaleY;
        item.text = c.Text ? &entry : nullptr;
        item.sprite = c.Sprite ? &picture : nullptr;
        DrawFrame();
        EXPECT_EQ(QuadsOn(Font->Texture) + QuadsOn(Picture), c.Quads);
    }

    // Twenty characters: whole after twenty frames, and whole from then on.
    static const char TWENTY[] = "ABCDEFGHIJKLMNOPQRST";
    SStringEntry twenty{const_cast<char*>(TWENTY), Font.get(), 0, 1.0f, 1.0f};
    Page.itemCount = 0;
    SMenuItem& typed = Add(MENU_ITEM_TEXT);
    typed.text = &twenty;
    typed.typewriter = true;
    for (int frame = 1; frame <= 19; ++frame)
        DrawFrame();
    // One character is still missing after 19 frames; the twentieth completes the text, and five
    // more must not push the count past 20.
    EXPECT_EQ(QuadsOn(Font->Texture), 19u);
    for (int frame = 20; frame <= 25; ++frame)
    {
        DrawFrame();
        EXPECT_EQ(QuadsOn(Font->Texture), 20u) << frame;
    }
    EXPECT_EQ(typed.typedChars, 20);
}
