/*
 * Draws one frame of the menu through the HGE layer. CMenuControl::Draw drives it: while loading
 * it shows at most the loading picture; otherwise it draws the pages in the display slots, then
 * the achievement banner, the sparkle and the cursor, and last a fading loading picture. For a
 * page, BeginPageScene opens a scene and paints the backdrop, DrawPageItems adds the items and
 * Draw closes the scene, so the item helpers rely on one being open. Typing, banner and sparkle
 * advance by being drawn, so an extra draw would speed them up.
 */
#include "game/menu/MenuDraw.h"

#include "engine/kernel/Color.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SSparkleParticle g_SparkleParticles[SPARKLE_PARTICLES] = {};
float g_SparkleSpawnTimer = 0.0f;
float g_MenuFrameTick = 0.0f;

namespace
{

constexpr int32_t BLEND_SOLID = HGE_BLEND_COLOR_ADD | HGE_BLEND_ALPHA_BLEND; // 3
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr float ITEM_Z = 0.1f;

// The layer for one draw; the program (or a test) holds it alive.
HGE* Layer()
{
    // The reference is given back at once, which leaves the count as it was. Callers therefore
    // must not release the pointer or store it, and it can be null.
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    if (hge)
        hge->Release();
    return hge;
}

float KernelWidth()
{
    return float(GetKernel()->GetStateInt(VMRKERNEL::KERNEL_INT_WIDTH));
}

float KernelHeight()
{
    return float(GetKernel()->GetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT));
}

uint32_t Argb(const float* rgba, float alphaScale)
{
    return PackColorARGB({rgba[0], rgba[1], rgba[2], std::clamp(rgba[3] * alphaScale, 0.0f, 1.0f)});
}

// The colour with its alpha multiplied (at most 1).
uint32_t ScaleAlpha(uint32_t colour, float scale)
{
    // A negative scale counts as 0, and the product is capped because an alpha above 255 would
    // lose its high bits in the shift. White at 0.5 gives 127.5, cut to 0x7F; alpha 0x80 at scale
    // 2 would be 256 and ends as 0xFF.
    const float a = std::min(1.0f, float(colour >> 24) / 255.0f * std::max(0.0f, scale));
    return (uint32_t(a * 255.0f) << 24) | (colour & 0x00FFFFFFu);
}

CGameData* GameData()
{
    return dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
}

// Text of a typewriter item is cut to its typed characters by the print's
// precision: the texts are shared entries or constants and are never written.
int32_t ShownLength(SMenuItem& item, const char* text)
{
    const int32_t length = int32_t(std::strlen(text));
    if (!item.typewriter)
        return length;
    // One more character shows with each draw of the text, so typing speed follows the draw rate.
    // A negative typedChars acts as a delay: from -10, ten draws show nothing and the eleventh
    // shows the first character.
    if (item.typedChars < length)
        ++item.typedChars;
    return std::clamp(item.typedChars, 0, length);
}

void PrintText(HGE_Font* font, float x, float y, float w, float h, bool boxed, int32_t align,
               const char* text, int32_t length)
{
    if (boxed)
        font->PrintfBox(x, y, w, h, align, "%.*s", length, text);
    else
        font->Printf(x, y, align, "%.*s", length, text);
}

void DrawItemSprite(SMenuItem& item, float x, float y, float sx, float sy, float pageAlpha)
{
    HGE_Animation* sprite = item.sprite;
    if (!item.keepSpriteRect)
        sprite->SetTextureRect(item.sourceRect[0], item.sourceRect[1], item.sourceRect[2],
                               item.sourceRect[3]);
    // The states can overlap, so the order decides: marked beats down, and down beats hovered. A
    // button that is both hovered and down shows downFrame.
    sprite->SetFrame(item.marked    ? item.markedFrame
                     : item.down    ? item.downFrame
                     : item.hovered ? item.hoverFrame
                                    : item.normalFrame);
    const float* colour = item.downColour;
    if (item.stateColours && !item.marked)
        colour = item.down ? item.downColour : item.hovered ? item.hoverColour : item.normalColour;
    sprite->SetColor(Argb(colour, pageAlpha));
    sprite->SetZ(ITEM_Z);
    sprite->Quad.blend = item.textBlend;
    HGE* hge = Layer();
    // Batched quads take the filter in force when the batch goes out. This flush sends what was
    // queued with filtering still on, and the one after the sprite sends the sprite before
    // filtering returns; without them the setting would spill onto other quads.
    if (item.pointFilter && hge)
    {
        hge->Gfx_FlushBatch();
        hge->Gfx_SetTextureFilter(false);
    }
    sprite->RenderEx(x, y, item.rotation, sx, sy);
    if (item.pointFilter && hge)
    {
        hge->Gfx_FlushBatch();
        hge->Gfx_SetTextureFilter(true);
    }
}

uint32_t ButtonTextColour(const SMenuItem& item, float pageAlpha)
{
    if (!item.autoTextColour)
        return Argb(item.textColour, pageAlpha);
    uint32_t c;
    if (item.sprite)
        c = item.down ? 0xFF111111u : 0xFFDDDDDDu;
    else
        c = item.down ? 0xFFEEAAAAu : item.hovered ? 0xFFEEEEEEu : 0xFF777777u;
    return ScaleAlpha(c, pageAlpha);
}

// Colour and depth are set on every glyph: only when they change.
void FontColour(HGE_Font* font, uint32_t colour, float z = ITEM_Z)
{
    // The default depth puts text level with the sprites at ITEM_Z. A caller that wants the font's
    // depth left alone passes font->Z, as the banner does.
    if (font->Colour != colour)
        font->SetColor(colour);
    if (font->Z != z)
        font->SetZ(z);
}

void StyleFont(HGE_Font* font, const SStringEntry& entry, float sx, uint32_t colour)
{
    FontColour(font, colour);
    font->Scale = entry.Scale * sx;
    font->Spacing = entry.Factor;
}

void DrawItem(SMenuItem& item, float pageAlpha, float drawOffsetX, float drawOffsetY)
{
    // Positions and sizes are fractions of the kernel's width and height, while the draw offsets
    // are pixels: x 0.25 at a width of 1280 with an offset of 10 gives 330.
    const float x = (item.x + item.offsetX) * KernelWidth() + drawOffsetX;
    const float y = (item.y + item.offsetY) * KernelHeight() + drawOffsetY;
    // A negative scale means unset and counts as 1.
    const float sx = item.scaleX >= 0.0f ? item.scaleX : 1.0f;
    const float sy = item.scaleY >= 0.0f ? item.scaleY : 1.0f;
    // A zero scale on either axis draws the item at no size at all: neither
    // its picture nor its text.
    if (sx == 0.0f || sy == 0.0f)
        return;
    const float boxW = item.width * KernelWidth(), boxH = item.height * KernelHeight();
    HGE* hge = Layer();
    // The early return above comes before clipping is switched on, so an item that sets it also
    // reaches the reset at the end; a clip left on would cut whatever is drawn next.
    const bool clipped = item.clip && hge;
    if (clipped)
        hge->Gfx_SetClipping(int32_t(item.clipRect[0]), int32_t(item.clipRect[1]), int32_t(item.clipRect[2]),
                             int32_t(item.clipRect[3]));

    if (item.kind == MENU_ITEM_BUTTON || item.kind == MENU_ITEM_PICTURE)
    {
        if (item.sprite)
            DrawItemSprite(item, x, y, sx, sy, pageAlpha);
        if (item.text && item.text->Text && item.text->Font)
        {
            HGE_Font* font = item.text->Font;
            StyleFont(font, *item.text, sx, ButtonTextColour(item, pageAlpha));
            const int32_t length = ShownLength(item, item.text->Text);
            // Over a sprite the label sits at a point unless boxed; a bare
            // button's label is centred in its box.
            const bool boxed = item.wrapText || !item.sprite;
            PrintText(font, x + item.textOffsetX, y + item.textOffsetY, boxW, boxH, boxed,
                      item.text->Alignment | HGE_TEXT_MIDDLE, item.text->Text, length);
        }
    }
    else if (item.kind == MENU_ITEM_TEXT)
    {
        if (item.text && item.text->Text && item.text->Font)
        {
            HGE_Font* font = item.text->Font;
            StyleFont(font, *item.text, sx, Argb(item.textColour, pageAlpha));
            if (font->Blend != item.textBlend)
                font->SetBlendMode(item.textBlend);
            const int32_t length = ShownLength(item, item.text->Text);
            // Wrapped text ignores the text offsets and, when clipped, is aligned to the bottom
            // instead of the middle. Unwrapped text is cut to whole pixels, which keeps the glyphs
            // sharp.
            if (item.wrapText)
                PrintText(font, x, y, boxW, boxH, true,
                          item.text->Alignment | (item.clip ? HGE_TEXT_BOTTOM : HGE_TEXT_MIDDLE),
                          item.text->Text, length);
            else
                PrintText(font, std::trunc(x + item.textOffsetX), std::trunc(y + item.textOffsetY), 0, 0,
                          false, item.text->Alignment, item.text->Text, length);
        }
        else if (!item.text && item.sprite && g_InterfaceFonts[FONT_LIZZY])
        {
            // A plain string in the sprite field.
            const char* text = reinterpret_cast<const char*>(item.sprite);
            // A text item without an entry must hold a NUL-terminated string in that field, since
            // a real animation would be read as characters. With no entry to give a font or scale,
            // it prints in FONT_LIZZY at the item's own scale.
            HGE_Font* font = g_InterfaceFonts[FONT_LIZZY];
            FontColour(font, Argb(item.textColour, pageAlpha));
            font->Scale = sx;
            const int32_t length = ShownLength(item, text);
            PrintText(font, x, y, boxW, boxH, item.wrapText, item.wrapText ? HGE_TEXT_MIDDLE : HGE_TEXT_LEFT,
                      text, length);
        }
    }
    if (clipped)
        hge->Gfx_SetClipping();
}

void WhiteLines(HGE* hge, float alpha, float grow)
{
    const uint32_t white = ScaleAlpha(WHITE, alpha);
    hge->Gfx_RenderLine(0, 48, 1280 * grow, 48, white, 0.5f);
    hge->Gfx_RenderLine(0, 670, 1280 * grow, 670, white, 0.5f);
}

void Polyline(HGE* hge, const float (*points)[2], int count, uint32_t colour)
{
    for (int i = 0; i + 1 < count; ++i)
        hge->Gfx_RenderLine(points[i][0], points[i][1], points[i + 1][0], points[i + 1][1], colour, 0.5f);
}

void OuterFrame(HGE* hge, uint32_t colour)
{
    static const float frame[5][2] = {{65, 62}, {1210, 62}, {1210, 652}, {66, 652}, {66, 62}};
    Polyline(hge, frame, 5, colour);
}

int32_t SessionRaceType()
{
    const CGameData* data = GameData();
    return data ? data->Session.RaceType : 0;
}

void Darken(float alpha)
{
    DrawSolidRect(nullptr, nullptr, ScaleAlpha(0xFF000000u, alpha));
}

// Opens the page's scene and draws its backdrop.
void BeginPageScene(CMenuControl& menu, SMenuPage& page)
{
    // Each path returns with exactly one scene open, which CMenuControl::Draw closes after the
    // page's items. A new branch must keep that pairing.
    HGE* hge = Layer();
    const float a = page.alpha;
    if (&page == menu.endRaceMenu)
    {
        // While alpha is below 1 the scene is tilted: at alpha 0.5 the second argument is 30 and
        // the rotation -0.4. The rotation shrinks to 0 as alpha reaches 1, where the flat scene
        // takes over.
        if (a < 1.0f)
        {
            hge->Gfx_BeginScene(0, 20.0f + 20.0f * a);
            hge->Gfx_SetTransformRotationX(0, 0, 0, 0, 0.8f * a - 0.8f, 1, 1);
        }
        else
            hge->Gfx_BeginScene();
        DrawSolidRect(nullptr, nullptr, ScaleAlpha(0xA0000000u, a));
        const uint32_t white = ScaleAlpha(WHITE, a);
        WhiteLines(hge, a, a);
        OuterFrame(hge, white);
        hge->Gfx_RenderLine(104, 159, 1170, 159, white, 0.5f);
        const int32_t type = SessionRaceType();
        // Type 8 is compared whole, the others by bit: type 8 gets the shorter line, one with bit
        // 2, 4 or 128 gets none, and the rest get the line to 1170.
        if (type == 8)
            hge->Gfx_RenderLine(643, 210, 1089, 210, white, 0.5f);
        else if (!(type & (2 | 4 | 128)))
            hge->Gfx_RenderLine(643, 210, 1170, 210, white, 0.5f);
        return;
    }
    if (&page == menu.pauseMenu)
    {
        hge->Gfx_BeginScene();
        const float level = page.backdropLevel * a;
        const uint32_t white = ScaleAlpha(WHITE, a);
        if (SessionRaceType() == 256)
        {
            const float red[4] = {0.1f * level, 0.04f * level, 0.0f, 0.85f * level};
            const uint32_t c = Argb(red, 1.0f);
            const float w = KernelWidth(), h = KernelHeight();
            // Four rectangles surround an opening and do not overlap, since a translucent overlap
            // would be blended twice. At 1280 by 720 the opening runs from x 319 to 961 and y 71
            // to 432, and the bottom rectangle is 288 high.
            const float rects[4][4] = {
                {0, 0, w, 71}, {0, 432, w, h - 432}, {0, 71, 319, 361}, {w - 319, 71, 319, 361}};
            for (const auto& r : rects)
                DrawSolidRect(r, r + 2, c);
            static const float window[5][2] = {{319, 72}, {960, 72}, {960, 432}, {320, 432}, {320, 72}};
            Polyline(hge, window, 5, white);
        }
        else
        {
            Darken(page.backdropLevel * 0.6f * a);
            static const float window[5][2] = {{416, 102}, {863, 102}, {863, 362}, {417, 362}, {417, 102}};
            Polyline(hge, window, 5, white);
        }
        WhiteLines(hge, a, a);
        OuterFrame(hge, white);
        return;
    }
    if (&page == menu.messageBox)
    {
        const bool plain = page.pendingTab != 0;
        if (!plain)
        {
            // The dimming gets its own flat scene, closed before the box's scene opens, so the
            // box's rotation does not turn it as well. A plain box skips both the dimming and the
            // rotation.
            hge->Gfx_BeginScene();
            DrawSolidRect(nullptr, nullptr, ScaleAlpha(0x80000000u, a));
            hge->Gfx_EndScene();
        }
        if (!plain && a < 1.0f)
        {
            hge->Gfx_BeginScene(0, 20.0f * a + 20.0f);
            hge->Gfx_SetTransformRotationY(0, 0, 0, 0, 0.8f * a - 0.8f, 1, 1);
        }
        else
            hge->Gfx_BeginScene();
        return;
    }
    hge->Gfx_BeginScene();
    if (&page == menu.mainMenu)
        return;
    if (&page == menu.replayMenu)
    {
        WhiteLines(hge, 1.0f, 1.0f);
        return;
    }
    // Over a race the options page dims what lies behind it. A page leaving for a race darkens
    // further as its alpha falls: 160/255 at alpha 1, full black from about 0.63 down.
    if (menu.inRace && &page == menu.optionsMenu)
        DrawSolidRect(nullptr, nullptr, ScaleAlpha(0xA0000000u, a));
    else if (page.leaving && menu.raceRequested)
        Darken(std::min(1.0f, 160.0f / 255.0f + (1.0f - a)));
    WhiteLines(hge, a, 1.0f);
}

// Walks the catalogue in order and gives the first unlocked achievement not yet shown, so several
// unlocked together come one banner at a time. state is written just when an entry is returned.
const SAchievementInfo* NextBannerAchievement(CGameData& data, SAchievementState*& state)
{
    const CSortedMap& catalogue = data.Catalogue.Achievements;
    for (uint32_t i = 0; i < catalogue.GetCount(); ++i)
    {
        const auto* info = catalogue.ValueAtAs<SAchievementInfo>(i);
        auto* s = data.Profile.achievements.FindAs<SAchievementState>(uint32_t(info->ID));
        if (s && s->unlocked && !s->shown)
        {
            state = s;
            return info;
        }
    }
    return nullptr;
}

void DrawBanner(CMenuControl& menu)
{
    static bool s_XpSoundPlayed = false;
    CGameData* data = GameData();
    if (!data)
        return;
    SAchievementState* state = nullptr;
    const SAchievementInfo* info = NextBannerAchievement(*data, state);
    if (!info)
        return;
    if (!menu.bannerActive)
    {
        menu.bannerActive = true;
        menu.bannerFade = 0.0f;
        menu.bannerTimer = 0.0f;
        s_XpSoundPlayed = false;
        PlayMenuSound(0x12340018);
    }
    HGE* hge = Layer();
    hge->Gfx_BeginScene(0, 40.0f);
    const float fade = menu.bannerFade;
    hge->Gfx_SetTransformRotationX(0, (1.0f - fade) * 5000.0f, 0, 0, 0.6f - 0.6f * fade, 1, 1);
    // Nothing drops until the timer passes 3, then the banner slides down: 100 pixels at 3.2 and
    // 250 at 3.5.
    const float drop = std::max(0.0f, menu.bannerTimer - 3.0f) * 500.0f;
    HGE_Animation* banner = menu.sprites.bannerSprite;
    HGE_Animation* icon = menu.sprites.achievementIconSprite;
    auto drawPictures = [&](int32_t blend, float alpha)
    {
        const uint32_t colour = ScaleAlpha(WHITE, alpha);
        if (banner)
        {
            banner->SetColor(colour);
            banner->Quad.blend = blend;
            banner->Render(522, 628 + drop);
        }
        if (icon)
        {
            icon->SetFrame(info->ID);
            icon->SetColor(colour);
            icon->Quad.blend = blend;
            icon->Render(533, 642 + drop);
        }
    };
    drawPictures(HGE_BLEND_ALPHA_BLEND, fade);
    // A second, additive pass makes a flash once the fade is complete: full at timer 0, half at
    // 0.125, gone at 0.25.
    if (fade >= 1.0f && menu.bannerTimer < 0.25f)
        drawPictures(HGE_BLEND_COLOR_ADD, 1.0f - 4.0f * menu.bannerTimer);
    const uint32_t white = ScaleAlpha(WHITE, fade);
    if (HGE_Font* bold = g_InterfaceFonts[FONT_PROXIMABOLD])
    {
        FontColour(bold, white, bold->Z);
        bold->Scale = 0.55f;
        bold->PrintfBox(600, 636 + drop, 152, 126, HGE_TEXT_LEFT, "%s", info->Name);
    }
    if (HGE_Font* thin = g_InterfaceFonts[FONT_PROXIMATHINSMALL])
    {
        FontColour(thin, white, thin->Z);
        thin->Scale = 0.85f;
        thin->Printf(600, 666 + drop, HGE_TEXT_LEFT, "%s", info->Description);
    }
    if (info->Online && menu.bannerTimer > 0.5f)
    {
        if (HGE_Font* bold = g_InterfaceFonts[FONT_PROXIMABOLD])
        {
            FontColour(bold, white, bold->Z);
            bold->Scale = 0.65f;
            bold->PrintfBox(488, 698 + drop, 152, 20, HGE_TEXT_CENTER, "XP +%i", info->ExperiencePrize);
        }
        if (!s_XpSoundPlayed)
        {
            s_XpSoundPlayed = true;
            PlayMenuSound(0x12340016);
        }
    }
    hge->Gfx_EndScene();

    // The timer waits for the fade: about 30 draws to appear, then 1/60 a draw up to 3.5, about
    // 210 more.
    if (menu.bannerFade < 1.0f)
        menu.bannerFade = std::min(1.0f, menu.bannerFade + 1.0f / 30.0f);
    else
        menu.bannerTimer += 1.0f / 60.0f;
    if (menu.bannerTimer > 3.5f)
    {
        // Marking the achievement as shown and saving the profile keeps the banner from returning.
        // With bannerActive cleared, the next draw can start on another achievement.
        state->shown = 1;
        data->SaveProfile();
        menu.bannerActive = false;
        menu.bannerFade = menu.bannerTimer = 0.0f;
    }
}

void DrawSparkle(CMenuControl& menu)
{
    if (menu.sparkleLevel == 0.0f)
    {
        for (SSparkleParticle& p : g_SparkleParticles)
            p.life = 0.0f;
        g_SparkleSpawnTimer = 0.0f;
        return;
    }
    HGE* hge = Layer();
    HGE_Animation* sprite = menu.sprites.sparkleSprite;
    hge->Gfx_BeginScene();
    hge->Gfx_SetClipping(640, 62, 570, 500);
    for (int32_t i = 0; i < SPARKLE_PARTICLES; ++i)
    {
        SSparkleParticle& p = g_SparkleParticles[i];
        if (p.life <= 0.0f)
            continue;
        if (sprite)
        {
            sprite->SetFrame(p.frame);
            sprite->Quad.blend = HGE_BLEND_ALPHA_BLEND;
            sprite->SetColor(ScaleAlpha(WHITE, p.opacity));
            sprite->RenderEx(std::trunc(p.x), std::trunc(p.y), 0.0f, 0.5f + float(i) * 0.1f / 32.0f,
                             p.scaleY);
        }
        // A particle fades over its last 30 draws, because life falls by 1/30 a draw and caps the
        // opacity once below 1. A life of 4 to 8 lasts about 120 to 240 draws.
        p.opacity = std::min(p.life, 1.0f) * menu.sparkleLevel * 0.8f;
        p.y = std::min(p.y + 1.0f, 40.0f);
        p.scaleY += p.growth;
        p.life = std::max(0.0f, p.life - 1.0f / 30.0f);
    }
    hge->Gfx_SetClipping();
    hge->Gfx_EndScene();
    // The timer runs while the level stands at exactly 1; as the level falls it stops, and the
    // particles already there fade out. With 0.01 to 0.05 against a step of 1/30, the wait is one
    // or two draws.
    if (menu.sparkleLevel == 1.0f)
        g_SparkleSpawnTimer -= 1.0f / 30.0f;
    // From 1 the level is gone after 16 draws unless it is set again. It ends at exactly 0, which
    // the test at the top relies on to clear the particles.
    menu.sparkleLevel = std::max(0.0f, menu.sparkleLevel - 0.0625f);
    if (g_SparkleSpawnTimer <= 0.0f)
    {
        VMRKERNEL::CKernel* k = GetKernel();
        g_SparkleSpawnTimer = k->RandomFloat(0.01f, 0.05f);
        // The first free slot is filled and the loop stops. With all 32 particles alive none is
        // added, though the timer has been renewed.
        for (SSparkleParticle& p : g_SparkleParticles)
            if (p.life <= 0.0f)
            {
                p.opacity = 1.0f;
                p.frame = k->RandomInt(0, 1);
                p.x = k->RandomFloat(640.0f, 1250.0f);
                p.y = -100.0f;
                p.scaleY = 0.5f;
                p.growth = k->RandomFloat(0.0005f, 0.0025f);
                p.life = k->RandomFloat(4.0f, 8.0f);
                break;
            }
    }
}

} // namespace

void DrawSolidRect(const float* pos, const float* size, uint32_t colour)
{
    HGE* hge = Layer();
    if (!hge)
        return;
    const float x = pos ? pos[0] : 0.0f, y = pos ? pos[1] : 0.0f;
    const float w = size ? size[0] : KernelWidth(), h = size ? size[1] : KernelHeight();
    SHgeQuad quad = {};
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (int i = 0; i < 4; ++i)
        quad.v[i] = {corners[i][0], corners[i][1], 0.5f, colour, 0.0f, 0.0f};
    quad.tex = 0;
    quad.blend = BLEND_SOLID;
    hge->Gfx_RenderQuad(&quad);
}

void DrawPageItems(SMenuPage& page)
{
    // The count is clamped to the array, and index order is layering order: a later item lies over
    // earlier ones.
    const int32_t count = std::clamp(page.itemCount, 0, MENU_PAGE_ITEMS);
    for (int32_t i = 0; i < count; ++i)
        if (page.items[i].visible)
            DrawItem(page.items[i], page.alpha, page.drawOffsetX, page.drawOffsetY);
}

void CMenuControl::DrawLoadingPicture()
{
    HGE* hge = Layer();
    if (!hge || !hge->Gfx_BeginScene())
        return;
    SHgeQuad quad = {};
    const uint32_t colour = (uint32_t(loadingAlpha * 255.0f) << 24) | 0x00FFFFFFu;
    // The picture takes the top 0.5625 of the texture's height, which is 720/1280, as a 16:9 image
    // in a square texture would.
    const float corners[4][4] = {
        {0, 0, 0, 0}, {1280, 0, 1, 0}, {1280, 720, 1, 0.5625f}, {0, 720, 0, 0.5625f}};
    for (int i = 0; i < 4; ++i)
        quad.v[i] = {corners[i][0], corners[i][1], 0.5f, colour, corners[i][2], corners[i][3]};
    quad.tex = loadingPicture;
    quad.blend = HGE_BLEND_ALPHA_BLEND;
    hge->Gfx_RenderQuad(&quad);
    hge->Gfx_EndScene();
}

bool CMenuControl::Draw()
{
    HGE* hge = Layer();
    if (!hge)
        return true;
    const float step = GetKernel()->FixedStep;
    // No page is touched while loading. The picture's alpha rises by two steps a draw and stops at
    // 1; in a race nothing is drawn.
    if (loading)
    {
        if (!inRace)
        {
            DrawLoadingPicture();
            loadingAlpha = std::min(1.0f, loadingAlpha + 2.0f * step);
        }
        return true;
    }
    g_MenuFrameTick += 1.0f;
    bool pageDrawn = false;
    for (SMenuPage* page : displaySlots)
    {
        if (!page || !page->loaded)
            continue;
        BeginPageScene(*this, *page);
        DrawPageItems(*page);
        hge->Gfx_EndScene();
        pageDrawn = true;
    }
    DrawBanner(*this);
    DrawSparkle(*this);
    // Opening the scene is the last condition, so a scene is opened just when the block will also
    // close it. In a race the cursor needs a page on screen.
    if (!textEntryActive && (!inRace || pageDrawn) && sprites.cursorSprite && hge->Gfx_BeginScene())
    {
        sprites.cursorSprite->SetFrame(0);
        sprites.cursorSprite->Render(std::trunc(cursorX), std::trunc(cursorY));
        hge->Gfx_EndScene();
    }
    if (g_MenuFrameTick > 1.0f)
        g_MenuFrameTick -= 1.0f;
    // The loading picture lies over the finished menu and fades at twice the speed it came. Its
    // texture is freed as alpha reaches 0, and that 0 also keeps this block from running again.
    if (loadingAlpha != 0.0f)
    {
        DrawLoadingPicture();
        loadingAlpha -= 4.0f * step;
        if (loadingAlpha <= 0.0f)
        {
            loadingAlpha = 0.0f;
            hge->Texture_Free(loadingPicture);
            loadingPicture = 0;
        }
    }
    return true;
}
