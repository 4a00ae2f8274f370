/*
 * Works out what race bonuses are worth and draws the pop-ups that announce them. The points of a
 * photo come from its style bits, each paid at a rate scaled by the car's class and the race mode.
 * Scoring and display are separate steps: ScorePhotoBonus records and returns points but neither
 * pays money nor opens a pop-up. StartBonusPopup fills the shared pop-up record, and
 * DrawBonusPopup reads it beside the drift and slalom records. Drawing also moves their timers on,
 * so a pop-up that is not drawn does not age.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

namespace
{

constexpr int32_t ARCADE_SELECTION = 0; // the arcade page's selection record
constexpr int32_t PHOTO_ACHIEVEMENT = 27;
constexpr uint32_t PHOTO_STYLES_ALL = 1023; // the ten style bits
constexpr uint32_t PHOTO_PLAIN = 512;       // none of the other nine
// Base points, before GetXpMultiplier scales them.
constexpr float PHOTO_STYLE_POINTS = 150.0f;
constexpr float PHOTO_PLAIN_POINTS = 50.0f;
// The rear wheel on the car's positive side, its right.
constexpr uint32_t REAR_RIGHT_WHEEL = 2;

// The pop-ups on the virtual screen.
constexpr float SCREEN_WIDTH = 1280.0f;
constexpr float CENTRE = SCREEN_WIDTH / 2.0f;
constexpr float FADE_OUT = 0.5f; // seconds
// A timer summed frame by frame reaches a duration within this.
constexpr float TIMER_SLACK = 1.0e-4f;
constexpr float DRIFT_DURATION = 3.0f;
constexpr float PERFECT_DRIFT_DURATION = 5.0f;
constexpr float SLALOM_DURATION = 5.0f;
constexpr float BONUS_DURATION = 3.0f;
constexpr float SHORT_BONUS_DURATION = 1.5f;
constexpr float SCROLL_START = 2.5f; // the second line scrolls in from then
constexpr float SCROLL_RATE = 4.0f;  // over 0.25 s
constexpr float LINE_HEIGHT = 50.0f;
constexpr float BOX_WIDTH = 200.0f;
constexpr float BOX_HEIGHT = 40.0f;
constexpr float HELICOPTER_SHIFT[2] = {490.0f, 200.0f};
constexpr float PHOTO_TEXT_SCALE = 0.6f;
constexpr char MONEY_SIGN = '\x80';
// Backgrounds 1 to 3: the animations of the race's sprite table rows 9 to 11.
constexpr int32_t POPUP_BACKGROUND_ROWS[3] = {9, 10, 11};
// Effects sub-sounds as a pop-up comes up.
constexpr uint32_t DRIFT_POPUP_SOUND = 0;
constexpr uint32_t OVERTAKE_POPUP_SOUND = 2;
constexpr uint32_t SLIPSTREAM_POPUP_SOUND = 3;

// The mode factors of the multiplier: (a, b).
void ModeFactors(const CGameData* data, float& a, float& b)
{
    // Both factors start neutral, so a mode that no branch below matches, or missing game data,
    // leaves the multiplier to the car's class alone.
    a = b = 1.0f;
    if (!data)
        return;
    const SRaceSession& session = data->Session;
    if (session.SingleRace && !session.Online)
    {
        // An offline single race doubles the rate before difficulty counts: difficulty 1 gives 2 *
        // 1.5 = 3, difficulty 2 gives 2 * 2 = 4, and other values give 2.
        b = 2.0f;
        const int32_t difficulty = data->Profile.block.selection[ARCADE_SELECTION].difficulty;
        a = difficulty == 1 ? 1.5f : difficulty == 2 ? 2.0f : 1.0f;
    }
    else if (session.Event && !session.Online)
    {
        // The career's difficulty is the group being raced (0 to 5).
        const int32_t difficulty = data->Profile.block.currentGroup;
        // Groups 0 and 1 keep a at 1. From group 2 it grows by a half per group: 2 gives 1.5, 3
        // gives 2.0, 5 gives 3.0. A group outside the range also falls back to 1.
        if (difficulty >= 2 && difficulty <= 5)
            a = 1.0f + 0.5f * float(difficulty - 1);
    }
    else if (session.Online && session.Event)
        b = 0.1f;
}

// Chooses the unit DrawPoints prints: experience when true, money otherwise. Missing game data
// counts as offline.
bool IsOnlineEvent(const CGameData* data)
{
    return data && data->Session.Online && data->Session.Event;
}

// Where a pop-up of duration `duration` stands at time t.
struct SPopupFade
{
    uint32_t Colour;     // alpha << 24 | white
    uint32_t Background; // opaque while fading in
    uint32_t Text;       // the colour dimmed by the screen fade
};

uint32_t WhiteWithAlpha(float alpha)
{
    // Callers may pass a value outside 0 to 1. Converting a negative or too large float to
    // uint32_t is undefined, and more than 255 would lose bits in the shift, so the clamp must
    // come first.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    return uint32_t(alpha * 255.0f) << 24 | 0xFFFFFFu;
}

// Alpha rises over the first half second, holds at 1, and falls over the last half second. With a
// duration of 3, t = 0.25 gives 0.5, t = 1 gives 1 and t = 2.75 gives 0.5 again. The background
// does not fade in, only out. A full screen fade halves the text's alpha.
SPopupFade Fade(float t, float duration, float screenFade)
{
    const bool fadingIn = t < duration - FADE_OUT;
    const float alpha = fadingIn ? std::min(2.0f * t, 1.0f) : 2.0f * (duration - t);
    const uint32_t colour = WhiteWithAlpha(alpha);
    return {colour, fadingIn ? 0xFFFFFFFFu : colour,
            WhiteWithAlpha(alpha * (1.0f - 0.5f * std::clamp(screenFade, 0.0f, 1.0f)))};
}

// How far the second line has scrolled in.
float Scroll(float t)
{
    // Gives a fraction of LINE_HEIGHT: 0 up to 2.5 s, 0.5 at 2.625 s, and 1 from 2.75 s on.
    // Callers subtract it from y, so both lines move up together.
    return t > SCROLL_START ? std::min((t - SCROLL_START) * SCROLL_RATE, 1.0f) : 0.0f;
}

// Looks a text up by the hash of its key. The result is passed on unchecked; FontOf, ScaleOf and
// DrawKey each accept a null entry.
const SStringEntry* Entry(const char* key)
{
    return g_StringTable.FindAs<SStringEntry>(HashName(key));
}

// The font a text is drawn with: its entry's, else the bonus font.
HGE_Font* FontOf(const SStringEntry* entry)
{
    if (entry && entry->Font)
        return entry->Font;
    // This font can be null as well, which is why DrawKey and DrawText test it before drawing.
    return g_InterfaceFonts[FONT_PROXIMABOLD];
}

// A text key at (x, y) in a box, with its entry's alignment unless one is
// given; nothing without a font or an entry.
void DrawKey(const SStringEntry* entry, float x, float y, float w, float scale, uint32_t colour,
             int32_t align = -1)
{
    HGE_Font* font = FontOf(entry);
    if (!font || !entry || !entry->Text)
        return;
    // Scale and colour are state of the font object, which several texts share, so they are set
    // before each print; otherwise a text would inherit the look of the one drawn before it.
    font->Scale = scale;
    font->SetColor(colour);
    // The text goes through "%s" so that a percent sign in a translated string is printed and not
    // read as a format.
    font->PrintfBox(x, y, w, BOX_HEIGHT, align < 0 ? entry->Alignment : align, "%s", entry->Text);
}

// Formatted text in a box of the pop-ups' height; nothing without a font.
__attribute__((format(printf, 8, 9))) void DrawText(HGE_Font* font, float x, float y, float w, float scale,
                                                    uint32_t colour, int32_t align, const char* format, ...)
{
    if (!font)
        return;
    // Longer results are cut to 63 characters plus the terminator by vsnprintf.
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    font->Scale = scale;
    font->SetColor(colour);
    font->PrintfBox(x, y, w, BOX_HEIGHT, align, "%s", text);
}

// Points as money ("\x80 %i" with a space, or "\x80%i") or, in an online
// event, as experience; right-aligned.
void DrawPoints(HGE_Font* font, float x, float y, float w, float scale, uint32_t colour, int32_t points,
                bool online, bool spaced)
{
    if (online)
        DrawText(font, x, y, w, scale, colour, HGE_TEXT_RIGHT, "XP+%i", points);
    else
        DrawText(font, x, y, w, scale, colour, HGE_TEXT_RIGHT, spaced ? "%c %i" : "%c%i", MONEY_SIGN, points);
}

float ScaleOf(const SStringEntry* entry)
{
    return entry ? entry->Scale : 1.0f;
}

} // namespace

// Multiplies three factors. Class 5 counts 1 and each class below it adds a half, so a class 3 car
// in an offline single race at difficulty 1 earns 2 * 2 * 1.5 = 6 times the base points.
float CGameControl::GetXpMultiplier() const
{
    // Without a valid grid slot and its car the result is a plain 1; the mode factors are left out
    // too.
    if (PlayerIndex < 0 || PlayerIndex >= Level.GridSlotCount || !Level.GridSlots)
        return 1.0f;
    const SCarInfo* info = Level.GridSlots[PlayerIndex].CarInfo;
    if (!info)
        return 1.0f;
    float a = 1.0f, b = 1.0f;
    ModeFactors(GameData, a, b);
    const float classFactor = 1.0f + 0.5f * float(5 - info->Class);
    return classFactor * b * a;
}

// Tests the state of car 0 at the moment of the call, so it must run when the photo is taken.
// Several styles can apply at once and each is paid. An index out of range returns 0 and records
// nothing.
int32_t CGameControl::ScorePhotoBonus(int32_t photo)
{
    if (photo < 0 || photo >= RACE_PHOTOS)
        return 0;
    uint32_t style = 0;
    if (CarCount > 0 && Vehicles)
    {
        const CVehicle& car = Vehicles[0];
        if (HelicopterFrameOffset < 0.2f)
            style |= 1;
        if (car.WallContactTimer != 0.0f)
            style |= 2;
        if (car.ScrapeTimer != 0.0f)
            style |= 4;
        if (car.Speed > 200.0f)
            style |= 8;
        if (car.Speed < 8.0f)
            style |= 16;
        if (car.FacingBackwards)
            style |= 32;
        if (car.DriftLevel > 0.15f)
            style |= 64;
        // The wheel pointer is tested first: a car without this wheel simply misses the style.
        if (car.Wheels[REAR_RIGHT_WHEEL] && car.Wheels[REAR_RIGHT_WHEEL]->SmoothedCombinedSlip > 0.55f)
            style |= 128;
        if (HelicopterFrameOffset > 0.95f)
            style |= 256;
    }
    // The plain bit stands alone by construction. It is also what a photo gets when there are no
    // cars to test.
    if (!style)
        style = PHOTO_PLAIN;
    // The slot keeps this photo's own styles and is overwritten if the index is scored again,
    // while PhotoStyleBits only gathers bits here.
    PhotoStyles[photo] = style;
    PhotoStyleBits |= style; // what the race's photos collected, for the objectives

    if (GameData)
    {
        auto* state = GameData->Profile.achievements.FindAs<SAchievementState>(uint32_t(PHOTO_ACHIEVEMENT));
        if (state)
        {
            // Progress gathers styles over many photos, as no single one can hold all ten: the
            // speed bits 8 and 16 exclude each other, as do the frame bits 1 and 256, and the
            // plain bit comes alone. At least three photos are needed.
            state->progress |= style;
            if ((state->progress & PHOTO_STYLES_ALL) == PHOTO_STYLES_ALL)
                UnlockRaceAchievement(PHOTO_ACHIEVEMENT);
        }
    }

    int32_t points = 0;
    for (uint32_t bit = 1; bit <= PHOTO_PLAIN; bit <<= 1)
        if (style & bit)
        {
            const float each = bit == PHOTO_PLAIN ? PHOTO_PLAIN_POINTS : PHOTO_STYLE_POINTS;
            // The fraction is dropped after each style, not once at the end, so the order of work
            // affects the total. At a multiplier of 0.15, two styles of 22.5 give 22 and then 44,
            // not 45.
            points = int32_t(std::trunc(float(points) + GetXpMultiplier() * each));
        }
    return points;
}

// Replaces whatever the shared pop-up was showing; there is no queue. Short is cleared here, so a
// caller wanting the short form must set it after this call.
void CGameControl::StartBonusPopup(int32_t kind, int32_t points, int32_t value, float scale)
{
    BonusPopup.Active = 1;
    BonusPopup.Short = 0;
    BonusPopup.Timer = 0.0f;
    // The start time settles whose turn it is against a drift bonus. The zero Timer makes
    // DrawBonusPopup treat the pop-up as new.
    BonusPopup.Start = RaceClock;
    BonusPopup.Scale = scale;
    BonusPopup.Points = points;
    BonusPopup.Value = value;
    BonusPopup.Kind = kind;
}

void CGameControl::AddRaceMoney(int32_t amount)
{
    if (GameData)
        GameData->AddSessionMoney(amount);
}

void CGameControl::UnlockRaceAchievement(int32_t number)
{
    if (GameData && GameData->Achievements)
        GameData->UnlockAchievement(number);
}

void CGameControl::PlayRaceEffect(uint32_t subSound)
{
    // A negative bank number means no effects bank to play from, so the call is silent.
    if (EffectsBank >= 0)
        GetSoundManager()->PlaySound(subSound, false, false, EffectsBank);
}

HGE_Animation* CGameControl::PopupBackground(int32_t which)
{
    if (which < 1 || which > 3)
        return nullptr;
    HGE_Sprite** slot = RaceSpriteSlot(POPUP_BACKGROUND_ROWS[which - 1]);
    // The cast yields null for an empty slot or a sprite that is not an animation; the pop-up is
    // then drawn without a background.
    return slot ? dynamic_cast<HGE_Animation*>(*slot) : nullptr;
}

void CGameControl::DrawBonusPopup()
{
    // Each call counts as two fixed steps, for the timers and the background animations alike.
    const float dt = 2.0f * GetKernel()->FixedStep;
    // Paused, nothing moves: a pop-up that has not begun waits to start
    // (its sound and its background's first frame) until the race goes on.
    const bool advance = !Paused;
    const bool online = IsOnlineEvent(GameData);
    const bool helicopter = GameData && (GameData->Session.RaceType & RACE_HELICOPTER);
    // Paired with the Release at the end of the method. An early return added in between would
    // leave the reference held.
    HGE* hge = CreateHgeInterface(HGE_VERSION);

    // Draws the background of a pop-up at (x, y), restarted as it comes up.
    auto background = [&](int32_t which, bool starting, uint32_t colour, float x, float y)
    {
        HGE_Animation* sprite = PopupBackground(which);
        if (!sprite)
            return;
        // Rewinds the animation, since pop-ups share these sprites and one may still stand at the
        // frame where its last use stopped.
        if (starting)
        {
            sprite->SetFrame(0);
            sprite->Play();
        }
        sprite->SetColor(colour);
        sprite->Render(x, y);
        if (advance)
            sprite->Update(dt);
    };

    // The drift and the shared pop-up take turns: the one that came up first
    // shows until it ends (on a tie the drift goes first).
    const bool driftShows =
        DriftBonus.Active && (!BonusPopup.Active || BonusPopup.Start >= DriftBonus.StartTime);

    if (driftShows)
    {
        // A perfect drift stays longer because its second line only scrolls in after 2.5 s.
        const float duration = DriftBonus.Perfect ? PERFECT_DRIFT_DURATION : DRIFT_DURATION;
        const float t = DriftBonus.ShownTime;
        if (t + TIMER_SLACK >= duration)
            DriftBonus.Active = 0;
        else
        {
            // Comparing with exactly 0 works because the timer is set to 0 and moves past it on
            // the first frame that advances. The sound and the restart therefore happen once.
            const bool starting = t == 0.0f && advance;
            if (starting)
                PlayRaceEffect(DRIFT_POPUP_SOUND);
            const SPopupFade fade = Fade(t, duration, LoadingPictureFade);
            background(1, starting, fade.Background, CENTRE, 70.0f);
            const SStringEntry* drifting = Entry("DRIFTING");
            const float scale = ScaleOf(drifting);
            const float x = CENTRE - 100.0f;
            if (!DriftBonus.Perfect)
            {
                DrawKey(drifting, x, 74.0f, BOX_WIDTH, scale, fade.Text);
                DrawPoints(FontOf(drifting), x, 74.0f, BOX_WIDTH, scale, fade.Text, DriftBonus.Points, online,
                           true);
            }
            else
            {
                // Two lines share one slot. The first moves from y 74 to 24 and the second from
                // 124 to 74, and the 24-high clipping window at y 70 hides the one that is out of
                // place.
                const float u = Scroll(t);
                hge->Gfx_SetClipping(int32_t(x), 70, int32_t(BOX_WIDTH), 24);
                DrawKey(drifting, x, 74.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text);
                DrawPoints(FontOf(drifting), x, 74.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text,
                           DriftBonus.Points, online, true);
                const SStringEntry* perfect = Entry("PERFECTDRIFTBONUS");
                DrawKey(perfect, x, 124.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text);
                DrawPoints(FontOf(drifting), x, 124.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text,
                           DriftBonus.PerfectPoints, online, true);
                // Without arguments this restores the full screen; otherwise everything drawn
                // later would be cut to the small window.
                hge->Gfx_SetClipping();
            }
            if (advance)
                DriftBonus.ShownTime = t + dt;
        }
    }

    // Has its own place at the right of the screen, so it takes no part in the turns and can show
    // beside either of the other pop-ups.
    if (SlalomPopup.Active)
    {
        const float t = SlalomPopup.Timer;
        if (t + TIMER_SLACK >= SLALOM_DURATION)
            SlalomPopup.Active = 0;
        else
        {
            const SPopupFade fade = Fade(t, SLALOM_DURATION, LoadingPictureFade);
            background(1, t == 0.0f && advance, fade.Background, 1154.0f, 70.0f);
            const float u = Scroll(t);
            const SStringEntry* streak = Entry("SLALOMSTREAK");
            const SStringEntry* bonus = Entry("SLALOMSTREAKBONUS");
            const float scale = ScaleOf(streak);
            hge->Gfx_SetClipping(1054, 70, int32_t(BOX_WIDTH), 24);
            DrawKey(streak, 1054.0f, 74.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text);
            // The streak is read live and may change while the pop-up is up, whereas the money
            // below is the amount stored in the pop-up.
            DrawText(FontOf(streak), 1054.0f, 74.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text,
                     HGE_TEXT_RIGHT, "%i", SlalomStreak);
            DrawKey(bonus, 1054.0f, 124.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text);
            DrawPoints(FontOf(streak), 1054.0f, 124.0f - LINE_HEIGHT * u, BOX_WIDTH, scale, fade.Text,
                       SlalomPopup.Money, online, true);
            hge->Gfx_SetClipping();
            if (advance)
                SlalomPopup.Timer = t + dt;
        }
    }

    // After the drift's turn: a drift that just ended hands over at once.
    const bool bonusShows =
        BonusPopup.Active && (!DriftBonus.Active || DriftBonus.StartTime > BonusPopup.Start);
    // The timer moves only inside this branch, so a bonus that waits for a drift keeps its full
    // time. With a drift started at 10 and a bonus at 11, the bonus begins at 0 in the same call
    // that ends the drift.
    if (bonusShows)
    {
        const float duration = BonusPopup.Short ? SHORT_BONUS_DURATION : BONUS_DURATION;
        const float t = BonusPopup.Timer;
        if (t + TIMER_SLACK >= duration)
            BonusPopup.Active = 0;
        else
        {
            const int32_t kind = BonusPopup.Kind;
            const bool starting = t == 0.0f && advance;
            if (starting && kind == BONUS_OVERTAKE)
                PlayRaceEffect(OVERTAKE_POPUP_SOUND);
            if (starting && kind == BONUS_SLIPSTREAM)
                PlayRaceEffect(SLIPSTREAM_POPUP_SOUND);
            const bool wide = kind == BONUS_OVERTAKE || kind == BONUS_SLIPSTREAM ||
                              kind == BONUS_PERFECT_LAP || kind == BONUS_PERFECT_RACE;
            const float dx = helicopter ? HELICOPTER_SHIFT[0] : 0.0f;
            const float dy = helicopter ? HELICOPTER_SHIFT[1] : 0.0f;
            const SPopupFade fade = Fade(t, duration, LoadingPictureFade);
            // Wide kinds use background 1 even when short; for the rest, Short picks 3 over 2.
            const int32_t sprite = wide ? 1 : BonusPopup.Short ? 3 : 2;
            background(sprite, starting, fade.Background, CENTRE + dx + 4.0f, dy + (wide ? 70.0f : 80.0f));

            const char* key = "";
            switch (kind)
            {
            case BONUS_OVERTAKE:
                key = "OVERTAKEBONUS";
                break;
            case BONUS_PENALTY:
                key = "PENALTY";
                break;
            case BONUS_TIME:
                key = "TIMEBONUS";
                break;
            case BONUS_PHOTO:
                key = "PHOTOBONUS";
                break;
            case BONUS_SLIPSTREAM:
                key = "SLIPSTREAMBONUS";
                break;
            case BONUS_PERFECT_LAP:
                key = "PERFECTLAPBONUS";
                break;
            case BONUS_PERFECT_RACE:
                key = "PERFECTRACEBONUS";
                break;
            default:
                break;
            }
            const SStringEntry* entry = key[0] ? Entry(key) : nullptr;
            HGE_Font* font = FontOf(entry);
            const float scale = kind == BONUS_PHOTO ? PHOTO_TEXT_SCALE : ScaleOf(entry);
            if (wide)
            {
                DrawKey(entry, CENTRE - 92.0f, dy + 74.0f, BOX_WIDTH, scale, fade.Text);
                DrawPoints(font, CENTRE - 100.0f, dy + 74.0f, BOX_WIDTH, scale, fade.Text, BonusPopup.Points,
                           online, false);
            }
            else if (kind == BONUS_PENALTY)
            {
                DrawKey(entry, CENTRE - 50.0f, 70.0f, 100.0f, scale, fade.Text);
                DrawText(font, CENTRE - 50.0f, 70.0f, 100.0f, scale, fade.Text, HGE_TEXT_LEFT, "%i''",
                         BonusPopup.Value);
            }
            else if (kind == BONUS_TIME)
            {
                DrawKey(entry, CENTRE - 58.0f, 70.0f, 116.0f, scale, fade.Text);
                DrawText(font, CENTRE - 58.0f, 70.0f, 116.0f, scale, fade.Text, HGE_TEXT_RIGHT, "+%i",
                         BonusPopup.Value);
            }
            else if (kind == BONUS_PHOTO)
            {
                // Name and points sit on one row in overlapping boxes, so the name is forced left,
                // whatever its entry says, while DrawPoints aligns right. In a helicopter race the
                // name starts at 640 + 490 - 60 = 1070.
                DrawKey(entry, CENTRE + dx - 60.0f, dy + 70.0f, 100.0f, scale, fade.Text, HGE_TEXT_LEFT);
                DrawPoints(font, CENTRE + dx - 40.0f, dy + 70.0f, 100.0f, scale, fade.Text, BonusPopup.Points,
                           online, false);
            }
            if (advance)
                BonusPopup.Timer = t + dt;
        }
    }
    hge->Release();
}
