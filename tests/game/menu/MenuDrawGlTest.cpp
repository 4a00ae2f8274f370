// The menu draw on the GL device at 1280 x 720, read back and saved as PNGs
// in the test's output folder: button frames, boxed and point texts, items
// that draw nothing, clipping, page alpha, missing pictures, the box's
// darkening, the page backdrops, the banner, the sparkle and the cursor.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuDraw.h"
#include "game/menu/MessageBox.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/System.h"
#include "support/GlDevice.h"
#include "support/GlHge.h"
#include "support/GlRender.h"
#include "support/MenuSpriteSets.h"
#include "support/TestSupport.h"

namespace gfx = plat::gfx;

namespace
{

constexpr uint32_t W = 1280, H = 720;

struct SRect
{
    float x, y, w, h;
    // The slack widens all four sides, and the right and bottom limits are exclusive. With x 100,
    // w 140 and the default 1.5, pixel centres from 98.5 up to but not including 241.5 pass, so
    // columns 98 to 240 count as inside.
    bool Contains(float px, float py, float slack = 1.5f) const
    {
        return px >= x - slack && px < x + w + slack && py >= y - slack && py < y + h + slack;
    }
};

// Each test gets a GL stage, a new kernel and a registered front-end menu whose slot 0 shows Page.
// Tests add items to it, draw with Frame or Run, then judge the pixels that Frame read back.
class MenuDrawGl : public ::testing::Test, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("menu", W, H);
        // A fatal failure inside a helper does not end its caller, so it is looked up here.
        // Control is then still null, which TearDown allows for.
        if (HasFailure())
            return;

        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        DeleteKernel();
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(W));
        GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(H));
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        g_InterfaceFonts[FONT_LIZZY] = Font.get();
        Control = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control));
        Control->loading = false;
        zvtest::MakeFrontEndSprites(Control->sprites);
        Control->textEntryActive = true; // no cursor unless a case asks for it
        for (zvtest::SProbePage* p : {&Page, &Other})
        {
            p->owner = Control;
            p->alpha = 1.0f;
        }
        Page.loaded = true;
        Control->displaySlots[0] = &Page;
        Control->mainMenu = &Page; // a page without a backdrop of its own
    }
    void TearDown() override
    {
        // The sprites are reached through Control, so they go while it is still registered. The
        // global font entry is cleared before the font it points to is destroyed.
        if (Control)
            zvtest::ReleaseFrontEndSprites(Control->sprites);
        GetKernel()->RemoveAllEntities();
        g_InterfaceFonts[FONT_LIZZY] = nullptr;
        Font.reset();
        DeleteKernel();
        Chdir.reset();
        CloseStage();
    }

    // Takes pixels and stores fractions of the screen: x 800 becomes 0.625. Callers divide widths
    // and heights the same way. Tests hold several returned references at once, so appending must
    // not move earlier items.
    SMenuItem& Add(zvtest::SProbePage& page, int32_t kind, float x, float y)
    {
        SMenuItem& item = *page.AppendItem();
        item.kind = kind;
        item.visible = true;
        item.x = x / float(W);
        item.y = y / float(H);
        return item;
    }
    // Frames drawn and not looked at.
    void Run(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ(Device->BeginScene(), gfx::Result::Ok);
            Control->Draw();
            Device->EndScene();
        }
    }
    // One frame of the menu on black, read back and saved.
    void Frame(const char* png)
    {
        // The clear colour is opaque black, so a pixel with a colour bit set was drawn by the
        // menu.
        StageFrame(0xFF000000, png, [&] { Control->Draw(); });
    }
    // A white line crosses x near row y (the projection's half-unit shift).
    bool WhiteRowNear(float x, float y) const
    {
        // Four rows are tried, 46 to 49 for y 48, and the pixel has to be pure white; a blended or
        // darkened line does not count.
        for (float row = y - 2; row <= y + 1; ++row)
            if (At(x, row) == 0xFFFFFFu)
                return true;
        return false;
    }
    // Pixels lit outside every rectangle, and the lit count inside them.
    size_t LitOutside(std::initializer_list<SRect> rects, size_t* inside = nullptr) const
    {
        size_t out = 0, in = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
            {
                if (!(Pixels[size_t(y) * W + x] & 0xFFFFFFu))
                    continue;
                // A pixel is tested at its centre and counted once even where rectangles overlap.
                // With no rectangles, every lit pixel is outside.
                bool hit = false;
                for (const SRect& r : rects)
                    hit |= r.Contains(float(x) + 0.5f, float(y) + 0.5f);
                (hit ? in : out) += 1;
            }
        if (inside)
            *inside = in;
        return out;
    }
    static int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

    // A reference to the stage's pointer itself, bound before OpenStage runs, so it sees the
    // device that is stored there later.
    std::unique_ptr<gfx::Device>& Device = Gl.Device;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<HGE_Font> Font;
    CMenuControl* Control = nullptr;
    zvtest::SProbePage Page, Other;
};

} // namespace

TEST_F(MenuDrawGl, AButtonShowsItsNormalHoverAndDownFramesAtItsPlace)
{
    HGE_Animation* strip = Control->sprites.backButtonSprite;
    ASSERT_NE(strip, nullptr);
    SMenuItem* buttons[3];
    for (int i = 0; i < 3; ++i)
    {
        buttons[i] = &Add(Page, MENU_ITEM_BUTTON, 100, 100 + 100 * float(i));
        buttons[i]->sprite = strip;
        buttons[i]->hoverFrame = 1;
        buttons[i]->downFrame = 2;
    }
    buttons[1]->hovered = true;
    buttons[2]->down = true;
    // This button is both hovered and down. Its colour must differ from that of the merely hovered
    // one, so down has to win.
    buttons[2]->hovered = true;
    Frame("button_frames.png");
    const SRect boxes[3] = {{100, 100, 140, 36}, {100, 200, 140, 36}, {100, 300, 140, 36}};
    uint32_t middle[3];
    for (int i = 0; i < 3; ++i)
    {
        // The centre of a 140 x 36 frame: 70 across and 18 down from its corner.
        middle[i] = At(170, 118 + 100 * float(i));
        EXPECT_NE(middle[i], 0u) << i;
    }
    EXPECT_NE(middle[0], middle[1]);
    EXPECT_NE(middle[1], middle[2]);
    EXPECT_NE(middle[0], middle[2]);
    EXPECT_EQ(LitOutside({boxes[0], boxes[1], boxes[2]}), 0u);
}

TEST_F(MenuDrawGl, TextIsBoxedOrAtAPointAndGlyphsStayInTheirBox)
{
    char words[] = "A boxed line of text that wraps";
    char word[] = "Point";
    SStringEntry boxed{words, Font.get(), 0, 1.0f, 1.0f};
    SStringEntry point{word, Font.get(), 0, 1.0f, 1.0f};
    SMenuItem& a = Add(Page, MENU_ITEM_TEXT, 200, 150);
    a.text = &boxed;
    // A wrapped text gets a box, here from (200, 150) to (420, 310). The second text is given no
    // size, so its extent is taken from the font's measured width and line height.
    a.wrapText = true;
    a.width = 220.0f / float(W);
    a.height = 160.0f / float(H);
    a.textColour[0] = a.textColour[1] = a.textColour[2] = a.textColour[3] = 1.0f;
    SMenuItem& b = Add(Page, MENU_ITEM_TEXT, 800, 500);
    b.text = &point;
    b.textColour[0] = b.textColour[3] = 1.0f;
    Frame("text_boxed_and_point.png");
    size_t inside = 0;
    const float pointWidth = Font->GetStringWidth(word);
    EXPECT_EQ(LitOutside({{200, 150, 220, 160}, {800, 500, pointWidth, Font->Height}}, &inside), 0u);
    EXPECT_GT(inside, 400u);
}

TEST_F(MenuDrawGl, HitAreasAndHiddenItemsDrawNothing)
{
    char label[] = "HIDDEN";
    SStringEntry text{label, Font.get(), 0, 1.0f, 1.0f};
    // Sprite and text are both set, so only the kind keeps this item from drawing.
    SMenuItem& area = Add(Page, MENU_ITEM_NONE, 100, 100);
    area.sprite = Control->sprites.panelSprite;
    area.text = &text;
    SMenuItem& hidden = Add(Page, MENU_ITEM_BUTTON, 400, 100);
    hidden.sprite = Control->sprites.panelSprite;
    hidden.text = &text;
    hidden.visible = false;
    Frame("nothing_drawn.png");
    EXPECT_EQ(LitOutside({}), 0u);
}

TEST_F(MenuDrawGl, AClippedItemStaysInItsRectangleAndTheNextIsNot)
{
    SMenuItem& clipped = Add(Page, MENU_ITEM_PICTURE, 100, 100);
    clipped.sprite = Control->sprites.panelSprite; // 446 x 132
    clipped.clip = true;
    // The clip rectangle is in pixels, unlike the item's position: x 150 to 250 and y 120 to 170,
    // inside the panel, which spans (100, 100) to (546, 232).
    clipped.clipRect[0] = 150;
    clipped.clipRect[1] = 120;
    clipped.clipRect[2] = 100;
    clipped.clipRect[3] = 50;
    SMenuItem& next = Add(Page, MENU_ITEM_PICTURE, 100, 400);
    next.sprite = Control->sprites.panelSprite;
    Frame("clip.png");
    EXPECT_NE(At(200, 145), 0u);
    EXPECT_EQ(At(120, 110), 0u);
    EXPECT_EQ(At(400, 200), 0u);
    EXPECT_NE(At(120, 410), 0u); // the next item is whole
    EXPECT_NE(At(530, 520), 0u);
    EXPECT_EQ(LitOutside({{150, 120, 100, 50}, {100, 400, 446, 132}}), 0u);
}

TEST_F(MenuDrawGl, HalfPageAlphaHalvesTheCoverage)
{
    SMenuItem& full = Add(Page, MENU_ITEM_PICTURE, 100, 100);
    full.sprite = Control->sprites.panelSprite;
    Frame("alpha_full.png");
    const uint32_t whole = At(300, 160);
    Page.alpha = 0.5f;
    Frame("alpha_half.png");
    const uint32_t half = At(300, 160);
    // On black, half coverage leaves half of each colour channel: 200 becomes 100, with 2 levels
    // allowed for rounding.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(Channel(half, shift), Channel(whole, shift) / 2.0, 2.0) << shift;
}

TEST_F(MenuDrawGl, AMissingPictureShowsOnlyItsText)
{
    HGE_Animation missing(0, 3, 0, 0, 0, 140, 36);
    char label[] = "OK";
    SStringEntry text{label, Font.get(), 0, 1.0f, 1.0f};
    SMenuItem& button = Add(Page, MENU_ITEM_BUTTON, 300, 300);
    button.sprite = &missing;
    button.text = &text;
    button.width = 140.0f / float(W);
    button.height = 36.0f / float(H);
    button.autoTextColour = true;
    Frame("missing_picture.png");
    size_t inside = 0;
    const float textWidth = Font->GetStringWidth(label);
    // The text is centred vertically on the point: only glyph pixels, near it.
    // (The italic glyphs lean a few pixels past their advance.)
    EXPECT_EQ(LitOutside({{300, 300 - Font->Height, textWidth + 4, 2 * Font->Height}}, &inside), 0u);
    EXPECT_GT(inside, 20u);
    // Fewer lit pixels than the text's full rectangle means that strokes were drawn and not a
    // solid block.
    EXPECT_LT(inside, size_t(textWidth * Font->Height));
}

TEST_F(MenuDrawGl, TheBoxDarkensThePagesBelowUnlessItHasAPendingTab)
{
    auto* box = new SMessageBox;
    box->owner = Control;
    box->alpha = 1.0f;
    box->loaded = true;
    Control->messageBox = box;
    Control->displaySlots[MENU_BOX_SLOT] = box;
    SMenuItem& panel = Add(Page, MENU_ITEM_PICTURE, 100, 100);
    panel.sprite = Control->sprites.panelSprite;
    Control->mainMenu = &Page; // no backdrop of its own
    Frame("box_darkening.png");
    const uint32_t dark = At(300, 160);
    box->pendingTab = 1;
    Frame("box_no_darkening.png");
    const uint32_t plain = At(300, 160);
    // Black at 128 of 255 over the page leaves about 0.498 of each channel, so 200 becomes about
    // 100. The frame with the pending tab supplies the undarkened value.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(Channel(dark, shift), Channel(plain, shift) * (1 - 128 / 255.0), 3.0) << shift;
    // The test deletes the box itself, so the menu's two pointers to it are cleared first; the
    // menu would otherwise still hold a freed page at tear-down.
    Control->displaySlots[MENU_BOX_SLOT] = nullptr;
    Control->messageBox = nullptr;
    delete box;
}

TEST_F(MenuDrawGl, EachBackdropRowDrawsItsLinesAndDarkening)
{
    // Stand-in pages for the in-race ones take their slots in the entity.
    struct SCase
    {
        const char* Name;
        // Which of the menu's page pointers names Page in this case; null means that Page matches
        // none of them.
        SMenuPage* CMenuControl::*Slot;
        bool Line48, Line670, Frame62, DarkMiddle;
    };
    const SCase cases[] = {
        {"backdrop_main.png", &CMenuControl::mainMenu, false, false, false, false},
        {"backdrop_other.png", nullptr, true, true, false, false},
        {"backdrop_replay.png", &CMenuControl::replayMenu, true, true, false, false},
        {"backdrop_pause.png", &CMenuControl::pauseMenu, true, true, true, true},
        {"backdrop_end_race.png", &CMenuControl::endRaceMenu, true, true, true, true},
    };
    // A lit field on a plain page below shows the darkening.
    SMenuItem& field = Add(Other, MENU_ITEM_PICTURE, 560, 300);
    // The panel covers (560, 300) to (1006, 432), so the sample point (700, 380) lies on it. Other
    // is in slot 0 and Page in slot 1, so Page's backdrop goes over the field.
    field.sprite = Control->sprites.panelSprite;
    Control->displaySlots[0] = &Other;
    Control->displaySlots[1] = &Page;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The backdrop depends on which of these pointers names the page, so all are cleared first
        // to leave Page in one role at most.
        Control->mainMenu = Control->replayMenu = Control->pauseMenu = Control->endRaceMenu = nullptr;
        if (c.Slot)
            Control->*c.Slot = &Page;
        Other.loaded = false;
        Frame(c.Name);
        EXPECT_EQ(WhiteRowNear(640, 48), c.Line48);
        EXPECT_EQ(WhiteRowNear(640, 670), c.Line670);
        EXPECT_EQ(WhiteRowNear(640, 62), c.Frame62);
        if (c.Slot == &CMenuControl::mainMenu)
            continue; // the field's page would be the main menu itself
        // Other becomes the main menu, whose backdrop has neither lines nor darkening. One frame
        // without Page gives the field's own colour, and the next with Page shows whether its
        // backdrop changed it.
        Control->mainMenu = &Other;
        Other.loaded = true;
        Page.loaded = false;
        Frame("backdrop_field.png");
        const uint32_t bright = At(700, 380);
        Page.loaded = true;
        Frame(c.Name);
        EXPECT_EQ(At(700, 380) != bright, c.DarkMiddle) << std::hex << At(700, 380) << " " << bright;
    }
    Control->displaySlots[1] = nullptr;
}

TEST_F(MenuDrawGl, TheBannerFliesInAtItsPlaceAndMarksTheAchievementShown)
{
    zvtest::TempDir home;
    // Marking an achievement as shown saves the profile, so the user folder is redirected before
    // the game data exists.
    setenv("XDG_DATA_HOME", home.Str().c_str(), 1);
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    auto* info = new SAchievementInfo{};
    info->ID = 4;
    data->Catalogue.Achievements.Insert(4, info);
    auto* state = new SAchievementState;
    state->number = 4;
    state->unlocked = 1;
    data->Profile.achievements.Insert(4, state);
    Page.loaded = false;
    // These 39 frames and the one from Frame make 40, past the 30-frame fly-in, so the banner
    // stands at its final place.
    Run(39);
    Frame("banner.png");
    // Fully in: the banner's 236 x 90 at (522, 628) and the icon at (533, 642).
    EXPECT_NE(At(522 + 200, 628 + 20), 0u);
    EXPECT_NE(At(533 + 35, 642 + 35), 0u);
    // The banner's own scene (parameter 40) may round its edges outwards.
    EXPECT_EQ(LitOutside({{519, 625, 242, 96}}), 0u);
    // The mark comes only when the banner's time is up. The limit of 260 makes a missing mark fail
    // the test instead of looping forever.
    for (int i = 0; i < 260 && !state->shown; ++i)
        Run(1);
    EXPECT_TRUE(state->shown);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(MenuDrawGl, SparklesStayInsideThePreviewAndTheCursorIsDrawnAtItsPoint)
{
    Page.loaded = false;
    for (int i = 0; i < 300; ++i)
    {
        // Draw lowers the level each frame, so it is raised again before each one. The 300 frames
        // give particles time to spread over the preview.
        Control->sparkleLevel = 1.0f;
        Run(1);
    }
    Control->sparkleLevel = 1.0f;
    Frame("sparkle.png");
    size_t inside = 0;
    EXPECT_EQ(LitOutside({{640, 62, 570, 500}}, &inside), 0u);
    EXPECT_GT(inside, 100u);

    // At level 0 the particles die, and clearing the text entry flag brings the cursor back, so
    // the next frame holds the cursor alone.
    Control->sparkleLevel = 0.0f;
    Control->textEntryActive = false;
    Control->cursorX = 300.7f;
    Control->cursorY = 200.2f;
    Frame("cursor.png");
    EXPECT_NE(At(301, 202), 0u);
    EXPECT_EQ(LitOutside({{300, 200, 32, 32}}), 0u);
}
