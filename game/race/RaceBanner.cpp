/*
 * Draws the intro banner of a race in screen space: pictures, the race type's name, the racing
 * line as a coloured strip, then the city and race names typed letter by letter. One timer,
 * IntroBannerTimer, drives it; fade, slide, flash, trace and typing are computed afresh from it on
 * each draw, so the banner keeps no animation state of its own. The strip also depends on the
 * camera's height relative to IntroCameraHeight, so that value has to be set by the camera code
 * before the trace can show. Drawing ends by zeroing the camera manager's velocity.
 */
#include "game/race/GameControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/kernel/SegmentIntersect.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/level/TrackRecords.h"

namespace
{

constexpr float FADE_IN = 0.25f;      // s
constexpr float SLIDE_FROM = 3.5f;    // s: everything slides away and fades
constexpr float FLASH_TIME = 0.75f;   // s of the second picture's white flash
constexpr float SLIDE_IN_RATE = 2.0f; // the second picture slides in over 0.5 s
constexpr float SLIDE_DISTANCE = 1000.0f;
constexpr float CENTRE_X = 640.0f;
constexpr float CENTRE_Y = 360.0f;
constexpr float TURN_RATE = 0.5f; // radians a second of the third picture
constexpr float HUD_X = 110.0f;
constexpr float HUD_Y = 560.0f;
constexpr float PICTURE_X = 1008.0f;
constexpr float PICTURE_Y = 120.0f;
// With colour-add blending the vertex colour is added to the texture: grey 255 gives pure white,
// grey 0 leaves the picture's own colours.
constexpr int32_t PICTURE_BLEND = HGE_BLEND_COLOR_ADD | HGE_BLEND_ALPHA_BLEND;
constexpr float NAME_BOX[4] = {1000.0f, 88.0f, 300.0f, 100.0f};
constexpr float NAME_SCALE = 0.3f;

constexpr float TRACE_FLOOR = 150.0f; // camera height at which the trace is fully shown
constexpr float TRACE_TIME = 1.5f;    // s to trace the whole lap
constexpr float TRACE_SMALL_TRACK = 800.0f;
constexpr int32_t TRACE_PIECE = 10; // samples a piece spans
constexpr float TRACE_HALF_WIDTH = 6.0f;
constexpr float TRACE_HEAD = 400.0f; // samples from white to orange
constexpr float TRACE_GREEN_BASE = 0.34f;

constexpr float TYPE_FROM = 0.5f;    // s
constexpr float TYPE_STEP = 0.05f;   // s a character
constexpr float BLINK_PERIOD = 0.2f; // s
constexpr float PLACE_X = 190.0f;
constexpr float CITY_Y = 570.0f;
constexpr float RACE_Y = 595.0f;
constexpr float PLACE_SCALE = 0.4f;

// Packs alpha into the top byte over white, so 128 gives 0x80FFFFFF. Alpha must lie in 0 .. 255,
// as larger values would lose their upper bits in the shift.
uint32_t White(int32_t alpha)
{
    return uint32_t(alpha) << 24 | 0x00FFFFFFu;
}

// Null for a race type outside the list; the caller then draws no name rather than looking up a
// wrong key.
const char* RaceTypeTextId(int32_t raceType)
{
    switch (raceType)
    {
    case RACE_STANDARD:
        return "RACETYPE_STANDARD";
    case RACE_STREAK:
        return "RACETYPE_STREAK";
    case RACE_CHECKPOINT:
        return "RACETYPE_CHECKPOINT";
    case RACE_TIMETRIAL:
        return "RACETYPE_TIMETRIAL";
    case RACE_SLALOM:
        return "RACETYPE_SLALOM";
    case RACE_ONEONONE:
        return "RACETYPE_ONEONONE";
    case RACE_SURVIVAL:
        return "RACETYPE_SURVIVAL";
    case RACE_HELICOPTER:
        return "RACETYPE_HELICOPTER";
    default:
        return nullptr;
    }
}

// A name typed to `shown` characters, with the blinking cursor when asked.
void TypeName(HGE_Font& font, float x, float y, const char* name, int32_t shown, bool cursor)
{
    if (shown <= 0 && !cursor)
        return;
    // A negative precision makes printf ignore the limit and print the whole name, hence the floor
    // at 0. The other branch only runs with shown above 0.
    if (cursor)
        font.Printf(x, y, HGE_TEXT_LEFT, "%.*s_", std::max(shown, 0), name);
    else
        font.Printf(x, y, HGE_TEXT_LEFT, "%.*s", shown, name);
}

// The strip's two sides at one sample, in screen coordinates.
struct SEdge
{
    float Plus[2];
    float Minus[2];
};

// Steps half a width along Side both ways and projects each point. On false the edge must not be
// used, since a failed first projection skips the second.
bool ProjectEdge(const VELMOR::CRenderView& view, const SRacingLineSample& s, SEdge& edge)
{
    const float* p = s.Position;
    const float* d = s.Side;
    const float w = TRACE_HALF_WIDTH;
    return VELMOR::ProjectToScreen(view, p[0] + w * d[0], p[1] + w * d[1], p[2] + w * d[2], edge.Plus[0],
                                   edge.Plus[1]) &&
           VELMOR::ProjectToScreen(view, p[0] - w * d[0], p[1] - w * d[1], p[2] - w * d[2], edge.Minus[0],
                                   edge.Minus[1]);
}

} // namespace

void CGameControl::DrawRaceTypeBanner()
{
    if (!IntroBannerShown)
        return;
    const float t = IntroBannerTimer;
    VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();

    // 1. Fade in, hold, then slide away while fading out.
    int32_t alpha = 255;
    float s = 0.0f;
    if (t < FADE_IN)
        alpha = int32_t(255.0f * 4.0f * t);
    if (t >= SLIDE_FROM)
    {
        // s runs from 0 to 1 over the second after SLIDE_FROM and drives fade, zoom and slide
        // together: at t = 4.0 it is 0.5, giving alpha 127, scale 1.5 and a shift of 500.
        s = std::min(t - SLIDE_FROM, 1.0f);
        alpha = int32_t(255.0f - 255.0f * s);
    }
    alpha = std::clamp(alpha, 0, 255);
    const uint32_t colour = White(alpha);
    // The part of the slide-in still to go: 1 at t = 0, 0.5 at 0.25 s, 0 from 0.5 s on.
    const float r = 1.0f - std::min(SLIDE_IN_RATE * t, 1.0f);

    // 2. The intro pictures and the HUD sprite.
    if (HGE_Sprite* first = IntroSprites[0])
    {
        first->SetColor(colour);
        first->RenderEx(CENTRE_X, CENTRE_Y, 0.0f, 1.0f + s);
    }
    if (HGE_Sprite* third = IntroSprites[2])
    {
        third->SetColor(colour);
        third->RenderEx(CENTRE_X, CENTRE_Y, TURN_RATE * t, 1.0f + s);
    }
    if (HudSprite)
    {
        HudSprite->SetColor(colour);
        HudSprite->Render(HUD_X - SLIDE_DISTANCE * s, HUD_Y);
    }
    if (HGE_Sprite* second = IntroSprites[1])
    {
        // The flash dies away linearly: at 0.375 s grey is 127, from 0.75 s it is 0.
        const uint32_t grey = uint32_t(255.0f * (1.0f - std::min(t / FLASH_TIME, 1.0f)));
        second->Quad.blend = PICTURE_BLEND;
        second->SetColor(uint32_t(alpha) << 24 | grey << 16 | grey << 8 | grey);
        second->Render(PICTURE_X + SLIDE_DISTANCE * s + SLIDE_DISTANCE * r, PICTURE_Y);
    }

    // 3. The race type's name.
    HGE_Font* lizzy = g_InterfaceFonts[FONT_LIZZY];
    const char* textId = RaceTypeTextId(GameData ? GameData->Session.RaceType : RACE_NONE);
    const SStringEntry* name = textId ? g_StringTable.FindAs<SStringEntry>(HashName(textId)) : nullptr;
    if (lizzy && name && name->Text)
    {
        lizzy->Scale = NAME_SCALE;
        lizzy->SetColor(colour);
        lizzy->PrintfBox(NAME_BOX[0] + SLIDE_DISTANCE * s + SLIDE_DISTANCE * r, NAME_BOX[1], NAME_BOX[2],
                         NAME_BOX[3], HGE_TEXT_CENTER, "%s", name->Text);
    }

    // 4. The racing line traced as the intro camera comes down.
    const VELMOR::CRenderView* view = camera->View;
    const int32_t n = int32_t(Level.RacingLineLength);
    if (view && n > 0 && Level.RacingLineSamples)
    {
        const float span = IntroCameraHeight - TRACE_FLOOR;
        // Opacity follows the camera's height: with a start height of 280 the span is 130, so at
        // height 215 f is 0.5. A start height at or below the floor gives 0, which also avoids
        // dividing by zero.
        const float f = span > 0.0f ? std::clamp((view->Position[1] - TRACE_FLOOR) / span, 0.0f, 1.0f) : 0.0f;
        const uint32_t traceAlpha = uint32_t(255.0f * f);
        // The number of samples reached so far. It tops out at n, which keeps i inside the sample
        // array.
        const float head = std::min(t, TRACE_TIME) / TRACE_TIME * float(n);
        const int32_t step = Level.TrackDiagonal < TRACE_SMALL_TRACK ? 1 : TRACE_PIECE;
        HGE* hge = CreateHgeInterface(HGE_VERSION);
        SEdge start = {};
        bool haveStart = false;
        for (int32_t i = 0; i < int32_t(head); i += step)
        {
            // The last piece must not run past the samples. With n = 205 and i = 200, j wraps to 5
            // and is replaced by 0 on a closed loop, joining the start, or by 204 on an open
            // track.
            int32_t j = (i + TRACE_PIECE) % n;
            if (j < i)
                j = Level.ClosedLoop ? 0 : n - 1;
            const SRacingLineSample& a = Level.RacingLineSamples[i];
            const SRacingLineSample& b = Level.RacingLineSamples[j];
            // The start edge is normally the previous piece's end, so neighbours share corners
            // without gaps. Only after a failed projection is it taken afresh from sample i.
            if (!haveStart && !ProjectEdge(*view, a, start))
                continue;
            SEdge end;
            haveStart = ProjectEdge(*view, b, end);
            if (!haveStart)
                continue;
            // Where the strip folds at a sharp bend the two edges cross on the
            // screen: the inner corner of the end edge keeps the start's.
            float crossing[2];
            if (SegmentIntersect(start.Plus, end.Plus, start.Minus, end.Minus, crossing))
            {
                // The sign of the ground cross product of the two side vectors tells which way the
                // line bends, and so which side is the inner one to collapse.
                if (a.Side[0] * b.Side[2] - a.Side[2] * b.Side[0] < 0.0f)
                    std::memcpy(end.Plus, start.Plus, sizeof end.Plus);
                else
                    std::memcpy(end.Minus, start.Minus, sizeof end.Minus);
            }
            const float behind = head - float(i);
            // w fades from 1 at the head to 0 at 400 samples behind. At 200 behind it is 0.5,
            // giving green 170 and blue 127 with red at 255.
            const float w = behind < TRACE_HEAD ? 1.0f - behind / TRACE_HEAD : 0.0f;
            const uint32_t green = uint32_t(255.0f * (TRACE_GREEN_BASE + (1.0f - TRACE_GREEN_BASE) * w));
            const uint32_t blue = uint32_t(255.0f * w);
            const uint32_t pieceColour = traceAlpha << 24 | 0xFFu << 16 | green << 8 | blue;
            SHgeQuad quad = {};
            const float* corners[4] = {start.Minus, start.Plus, end.Plus, end.Minus};
            for (int c = 0; c < 4; ++c)
                quad.v[c] = {corners[c][0], corners[c][1], 0.5f, pieceColour, 0.0f, 0.0f};
            quad.tex = 0;
            quad.blend = HGE_BLEND_DEFAULT;
            hge->Gfx_RenderQuad(&quad);
            // Carries the corrected corners too, so the next piece joins a folded one exactly.
            start = end;
        }
        // Pairs with the creation above; the skips inside the loop are continues, not returns, so
        // this is still reached.
        hge->Release();
    }

    // 5. The city and the race typed in, 20 characters a second.
    if (lizzy && t >= TYPE_FROM)
    {
        const int32_t typed = int32_t((t - TYPE_FROM) / TYPE_STEP);
        const bool blink = std::fmod(t, BLINK_PERIOD) > BLINK_PERIOD / 2.0f;
        // The length is bounded by the array, so a name filling it without a terminator is not
        // read past its end.
        const int32_t cityLength = int32_t(strnlen(Level.CityName, sizeof Level.CityName));
        const float x = PLACE_X - SLIDE_DISTANCE * s;
        // The same font drew the race type at another scale, so scale and colour are set again
        // before typing.
        lizzy->Scale = PLACE_SCALE;
        lizzy->SetColor(colour);
        if (typed < cityLength)
        {
            TypeName(*lizzy, x, CITY_Y, Level.CityName, typed, blink);
        }
        else
        {
            TypeName(*lizzy, x, CITY_Y, Level.CityName, cityLength, false);
            const int32_t raceLength = int32_t(strnlen(RaceName, sizeof RaceName));
            // The race name uses the characters left over from the city: with 10 typed and a city
            // of 6 letters, 4 show. At 0 left only the blinking cursor appears, and it goes on
            // blinking once the name is complete.
            TypeName(*lizzy, x, RACE_Y, RaceName, std::min(typed - cityLength, raceLength), blink);
        }
    }

    // 6. The intro camera's jumps and descent count as no movement.
    for (float& v : camera->Velocity)
        v = 0.0f;
}
