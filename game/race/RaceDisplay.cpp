// The race's head-up display: one 2D scene per displayed frame after the
// interface layer, laid out on the 1280 x 720 virtual screen.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/race/RaceLoading.h"
#include "game/race/RaceMenus.h"
#include "game/race/RaceTime.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float SCREEN_W = 1280.0f;
constexpr float SCREEN_H = 720.0f;
constexpr float PI = 3.14159265358979f;
// These are HGE blend bits. Bit 0 adds the sprite's colour to the texture instead of multiplying
// it, and bit 1 blends with the screen by alpha, so 3 is both at once. A plain 0, as the name tag
// frames use, is neither.
constexpr int32_t BLEND_ADD = 1;   // colour add, no alpha blend
constexpr int32_t BLEND_ALPHA = 2; // modulate, alpha blend
constexpr int32_t BLEND_GLOW = 3;  // colour add with alpha blend
// Colours are packed with alpha in the top byte, then red, green and blue, which is why WithAlpha
// replaces bits 24 to 31 and leaves the rest.
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t TIME_COLOUR = 0xFFF0F0FFu;
constexpr int32_t ACHIEVEMENT_TOP_SPEED = 25;
// Compared directly with a car's Speed, which is in km/h: the dashboard multiplies the same value
// by MILES_PER_KM when the profile asks for miles.
constexpr float TOP_SPEED_KMH = 280.0f;
constexpr uint32_t MILES_OPTION = 0x40000000u;
constexpr float MILES_PER_KM = 0.62137f;
constexpr int32_t SECTOR_ROWS_SHOWN = 3;

// Which rows of the race's sprite table show what.
enum EHudRow : int32_t
{
    // Rows count from 1, while RACE_SPRITE_TABLE is indexed from 0, so code that looks into the
    // table directly uses the row minus 1.
    ROW_DIAL_KMH = 1,
    ROW_DIAL_MPH = 2,
    ROW_SHIFT_LIGHT = 3, // frame 1 lit
    ROW_NEEDLE = 4,
    ROW_LAST_PLACE = 5,
    ROW_TIMER_TOP = 6,
    ROW_TIMER_BOTTOM = 7,
    ROW_SECTOR_PANEL = 8,
    ROW_SLALOM_GATE = 9,
    ROW_RESPAWN = 12,
    ROW_LAP_PANEL = 13,
    ROW_TIME_PANEL_3 = 14,
    ROW_TIME_PANEL_4 = 15,
    ROW_ARROW = 16,
    ROW_ARROW_OUTLINE = 17,
    ROW_DOT = 18,
    ROW_DOT_OUTLINE = 19,
    ROW_MAP = 20,
    ROW_POSITION_PANEL = 21,
    ROW_TAG_RIGHT = 22, // odd slots: the tag reaches right of the car
    ROW_TAG_RIGHT_FRAME = 23,
    ROW_TAG_LEFT = 24, // even slots
    ROW_TAG_LEFT_FRAME = 25,
    ROW_HELI_CORNER = 30,
    ROW_CARNAGE_NEEDLE = 31,
    ROW_SPLAT = 32, // traced only: splats draw with the in-race menu's animation
    ROW_CARNAGE_GAUGE = 33,
    ROW_RECORD_LIGHT = 34,
    ROW_HELI_FRAME = 35,
    ROW_SECTOR_VERDICT = 36,
};

// Swaps the colour's alpha byte for the given opacity and keeps its RGB. The clamp is relied on:
// callers pass fades that run below 0 or above 1, and without it such a value would not fit the
// byte. The product is truncated, so 0.5 becomes 127.
uint32_t WithAlpha(uint32_t colour, float alpha)
{
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (colour & 0x00FFFFFFu) | uint32_t(a * 255.0f) << 24;
}

uint32_t WhiteAlpha(float alpha)
{
    return WithAlpha(WHITE, alpha);
}

// Formats a race time into the caller's buffer and returns that buffer, so the call can stand
// directly as a text argument. Each part has at least two digits and the hundredths are cut, not
// rounded: 1, 5 and 7.9 print as 01:05.07.
const char* TimeText(char* out, size_t size, const char* prefix, float t)
{
    int32_t m = 0, s = 0;
    float h = 0.0f;
    SplitRaceTime(t, &m, &s, &h);
    std::snprintf(out, size, "%s%.2d:%.2d.%.2d", prefix, m, s, int32_t(h));
    return out;
}

const SStringEntry* Entry(const char* id)
{
    return g_StringTable.FindAs<SStringEntry>(HashName(id));
}

// A missing entry, or one without text, shows its own id, so the label stays visible on screen
// instead of a null reaching the text formatter.
const char* EntryText(const char* id)
{
    const SStringEntry* e = Entry(id);
    return e && e->Text ? e->Text : id;
}

// The time one displayed frame stands for, taken as two fixed steps: a step of 1/120 s gives 1/60
// s, which is also the value used without a kernel. It is not measured, so fades follow the number
// of frames drawn.
float FrameTime()
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    return kernel ? 2.0f * kernel->FixedStep : 1.0f / 60.0f;
}

// Projects a world point through the race's own display view if it has one, else through the
// kernel's main view. Use x and y only when it returns true; with no view at all it returns false.
bool ProjectPoint(const CGameControl& race, const float p[3], float& x, float& y)
{
    VELMOR::CRenderView* view = race.DisplayView;
    if (!view)
    {
        const auto* kernel = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
        view = kernel ? kernel->GetMainView() : nullptr;
    }
    return view && VELMOR::ProjectToScreen(*view, p[0], p[1], p[2], x, y);
}

// The car model's root position (the translation of its placing matrix).
void ModelRoot(const CVehicle& car, float p[3])
{
    p[0] = car.ModelMatrix.m[12];
    p[1] = car.ModelMatrix.m[13];
    p[2] = car.ModelMatrix.m[14];
}

} // namespace

// The race's own layer takes precedence over the kernel's. Draw tests the result for null once
// before it calls the panels, and the panels that fetch the layer again rely on that test.
HGE* CGameControl::DisplayLayer() const
{
    if (DisplayHge)
        return DisplayHge;
    return GetKernel() ? GetKernel()->GetHge() : nullptr;
}

// The trace is told about the sprite before the lookup, so it also records rows whose sprite is
// not loaded. After that, a row without a slot or sprite draws nothing.
void CGameControl::DrawHudSprite(int32_t row, float x, float y, uint32_t colour, int32_t blend,
                                 float rotation, float scale)
{
    if (DisplayTrace)
        DisplayTrace->OnSprite(row, x, y, colour);
    HGE_Sprite** slot = RaceSpriteSlot(row);
    HGE_Sprite* sprite = slot ? *slot : nullptr;
    if (!sprite)
        return;
    // Colour and blend are stored in the row's shared sprite and survive the draw, so both are set
    // each time; otherwise a row drawn twice with different blends, as the lap panel is, would
    // keep the earlier one.
    sprite->SetColor(colour);
    sprite->Quad.blend = blend;
    if (rotation != 0.0f || scale != 1.0f)
        sprite->RenderEx(x, y, rotation, scale);
    else
        sprite->Render(x, y);
}

// Formats first and then hands the finished text to the font as a "%s" argument, so a percent sign
// inside a name or chat line is not read as a format again. The trace gets the text even when the
// font is missing.
void CGameControl::DrawHudText(int32_t font, float scale, uint32_t colour, float x, float y, float w, float h,
                               int32_t align, const char* format, ...)
{
    // Sized for a full chat line with room to spare; longer text is cut by vsnprintf, not written
    // past the end.
    char text[RACE_CHAT_LINE_SIZE + 64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (DisplayTrace)
        DisplayTrace->OnText(text, x, y, colour);
    HGE_Font* f = font >= 0 && font < INTERFACE_FONT_COUNT ? g_InterfaceFonts[font] : nullptr;
    if (!f)
        return;
    f->Scale = scale;
    f->SetColor(colour);
    // A positive width selects the box form, where the alignment works inside w by h. A width of 0
    // prints from the point itself, and h is then ignored.
    if (w > 0.0f)
        f->PrintfBox(x, y, w, h, align, "%s", text);
    else
        f->Printf(x, y, align, "%s", text);
}

void CGameControl::DrawLoadingScreen()
{
    HGE* hge = DisplayLayer();
    // A picture that could not be loaded shows nothing, not a white screen.
    if (!hge || !LoadingPicture)
        return;
    SHgeQuad q{};
    // Each row is x, y, u, v. The quad takes the full texture width but the top 0.5625 of its
    // height, which is 720 / 1280, so a picture kept at the top of a square texture fills the
    // screen undistorted.
    const float corners[4][4] = {
        {0, 0, 0, 0}, {SCREEN_W, 0, 1, 0}, {SCREEN_W, SCREEN_H, 1, 0.5625f}, {0, SCREEN_H, 0, 0.5625f}};
    const uint32_t colour = WhiteAlpha(LoadingPictureFade);
    for (int32_t i = 0; i < 4; ++i)
        q.v[i] = {corners[i][0], corners[i][1], 0.5f, colour, corners[i][2], corners[i][3]};
    q.tex = LoadingPicture;
    q.blend = BLEND_ALPHA;
    hge->Gfx_RenderQuad(&q);
    hge->Gfx_FlushBatch();
}

// Picks what the frame shows, from the most exclusive state down: nothing when stopped, the
// loading picture while busy, nothing without a race, the bonus pop-up after the player's finish,
// an empty scene under a movie, else the full display. It returns true on all these paths, and
// each path that begins a scene also ends it; a new early return must do the same.
bool CGameControl::Draw()
{
    if (Stopped)
        return true;
    HGE* hge = DisplayLayer();
    if (!hge)
        return true;
    const float dt = FrameTime();
    // The acquire load keeps the reads of race data further down from moving ahead of this test.
    // While the flag is set, this branch touches just the loading picture and its fade.
    if (Busy.load(std::memory_order_acquire))
    {
        hge->Gfx_BeginScene(0, -1.0f);
        DrawLoadingScreen();
        hge->Gfx_EndScene();
        // Raised after the draw, so the picture enters at its previous opacity. From 0 it is full
        // after one second, 60 frames of 1/60 s.
        LoadingPictureFade = std::min(LoadingPictureFade + dt, 1.0f);
        return true;
    }
    if (!RaceDefined)
        return true;
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;
    hge->Gfx_BeginScene(0, -1.0f);
    // Once the player has finished, the pop-up replaces the whole display. Credits and replays are
    // exempt and go on to the normal path.
    if (PlayerFinished && raceType != RACE_CREDITS && !ReplayPlayback)
    {
        DrawBonusPopup();
        hge->Gfx_EndScene();
        return true;
    }
    // A movie with any opacity hides the display; the scene already begun is closed empty.
    if (RaceMovie && RaceMovie->Alpha != 0.0f)
    {
        hge->Gfx_EndScene();
        return true;
    }
    UpdateBendSigns();
    // While the banner shows, the panels wait.
    if (IntroBannerShown)
        DrawRaceTypeBanner();
    else
    {
        DrawRaceTypePanels(dt);
        DrawTimePanel();
        // Stays null when the viewed index is outside the grid's cars. The car's panels are then
        // skipped, while chat, tags and the race type panels still draw.
        CVehicle* car = Vehicles && ViewedCar >= 0 && ViewedCar < CarCount ? &Vehicles[ViewedCar] : nullptr;
        if (car && raceType != RACE_CREDITS)
        {
            if (car->DriverKind == DRIVER_LOCAL)
                DrawPlayerCarMarks(*car, dt);
            if (!ReplayPlayback)
            {
                DrawDashboard(*car, dt);
                // The lap counter keeps the previous frame's dim, as the
                // timer panels above it do.
                DrawCounters(*car);
                UpdateHudDim(*car);
            }
            DrawTrackMap(*car);
        }
        if (raceType != RACE_CREDITS && !ReplayPlayback)
            DrawBonusPopup();
        DrawChatLines(dt);
        DrawNameTags();
    }
    DrawBloodSplats();
    DrawCarnage();
    // The shared blink clock, read through its sine by the record light and the name tags. At 0.1
    // a frame a full blink takes about 63 frames, and a pause freezes it.
    if (!Paused)
        HudClock += 0.1f;
    // Drawn last so that the picture fades out over the finished display. It falls by twice the
    // frame time, so a full picture is gone in half a second.
    if (LoadingPictureFade != 0.0f)
    {
        DrawLoadingScreen();
        LoadingPictureFade = std::max(LoadingPictureFade - 2.0f * dt, 0.0f);
    }
    hge->Gfx_EndScene();
    return true;
}

// Draws the panels that belong to one kind of race, matching the type by equality, so a type with
// several bits set gets none of them. The helicopter branch returns early, since its frame and
// photo replace the timers.
void CGameControl::DrawRaceTypePanels(float dt)
{
    const SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    const bool careerEvent = session && session->Event && !session->Online;
    // One buffer serves all the times here because each DrawHudText copies its text before the
    // next TimeText overwrites it. Two TimeText results from this buffer in a single call would
    // print the same time twice.
    char text[64];
    if (raceType == RACE_HELICOPTER)
    {
        uint32_t colour = WHITE;
        // Takes red out of the white frame as the offset falls below 0.2. At 0.1 red is 127 and
        // the frame turns pale cyan; at 0 or less red is gone. The max keeps a negative offset
        // from giving a negative channel.
        if (HelicopterFrameOffset < 0.2f)
            colour = (colour & 0xFF00FFFFu) | uint32_t(std::max(HelicopterFrameOffset, 0.0f) / 0.2f * 255.0f)
                                                  << 16;
        DrawHudSprite(ROW_HELI_FRAME, 640, 360, colour);
        const float corners[4][2] = {{150, 140}, {1130, 140}, {1130, 580}, {150, 580}};
        // One corner sprite serves all four corners: they are listed clockwise from the top left,
        // and each is turned a quarter further than the one before.
        for (int32_t i = 0; i < 4; ++i)
            DrawHudSprite(ROW_HELI_CORNER, corners[i][0], corners[i][1], colour, BLEND_ALPHA,
                          float(i) * PI / 2);
        if (RaceRunning && std::sin(HudClock) > 0.0f)
            DrawHudSprite(ROW_RECORD_LIGHT, 1050, 80, WHITE);
        if (PhotoTimer != 0.0f && !ReplayPlayback)
        {
            const float t = PhotoTimer;
            // The timer counts down, and x is the photo's distance right of its resting place. At
            // 5 it is 400, at 4.5 it is 0, it rests there until 0.5, and then moves out again: 200
            // at 0.25 and 400 at 0.
            const float x = t > 4.5f ? (t - 4.5f) * 800.0f : t < 0.5f ? (1.0f - 2.0f * t) * 400.0f : 0.0f;
            HGE* hge = DisplayLayer();
            SHgeQuad q{};
            // Fills the corners and blend of the shared quad but not its texture, so q.tex has to
            // be set before each render.
            auto box = [&q](float x0, float y0, float x1, float y1, uint32_t colour)
            {
                const float c[4][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1}, {x0, y1, 0, 1}};
                for (int32_t i = 0; i < 4; ++i)
                    q.v[i] = {c[i][0], c[i][1], 0.5f, colour, c[i][2], c[i][3]};
                q.blend = BLEND_ALPHA;
            };
            // A missing screenshot (none taken yet, or no renderer) shows no photo.
            VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
            VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
            plat::gfx::Texture* shot = render ? render->GetScreenShotTexture(uint32_t(PhotoIndex)) : nullptr;
            if (shot)
            {
                // The photo's shadow, a black untextured box of the same 256 by 144 size, shifted
                // 5 left and 5 down. It must be drawn before the photo to lie under it.
                box(x + 995, 145, x + 1251, 289, 0xAF000000u);
                q.tex = 0;
                hge->Gfx_RenderQuad(&q);
                box(x + 1000, 140, x + 1256, 284, WHITE);
                // On the GL backend a 2D-layer texture handle is the device texture.
                q.tex = reinterpret_cast<HTEXTURE>(shot);
                hge->Gfx_RenderQuad(&q);
            }
            if (!Paused)
                PhotoTimer = std::max(PhotoTimer - dt, 0.0f);
        }
        return;
    }
    // Full dim halves the opacity: HudDim 0 gives 1, 0.4 gives 0.8 and 1 gives 0.5, so the panels
    // never vanish completely.
    const float panelAlpha = 1.0f - 0.5f * HudDim;
    if ((raceType == RACE_LICENSE || raceType == RACE_TIMETRIAL) && !ReplayPlayback && !Paused)
    {
        DrawHudSprite(ROW_TIMER_TOP, 554, 0, WhiteAlpha(panelAlpha));
        DrawHudSprite(ROW_TIMER_BOTTOM, 554, 66, WhiteAlpha(panelAlpha));
        DrawHudText(FONT_DIGITS, 0.5f, WithAlpha(0xFFF0F0FFu, panelAlpha), 586, 34, 114, 32, HGE_TEXT_CENTER,
                    "%s", TimeText(text, sizeof text, "", ElapsedRaceTime));
        // In an offline career event the class time is a target to beat; elsewhere it is the best
        // time, where 0 or less means none is set and dashes are shown.
        if (careerEvent)
            DrawHudText(FONT_DIGITS, 0.48f, WithAlpha(TIME_COLOUR, panelAlpha), 556, 74, 166, 32,
                        HGE_TEXT_CENTER, "%s", TimeText(text, sizeof text, "Target ", ClassBestTime));
        else if (ClassBestTime <= 0.0f)
            DrawHudText(FONT_DIGITS, 0.48f, WithAlpha(TIME_COLOUR, panelAlpha), 560, 72, 156, 32,
                        HGE_TEXT_CENTER, "BEST --:--.--");
        else
            DrawHudText(FONT_DIGITS, 0.48f, WithAlpha(TIME_COLOUR, panelAlpha), 560, 72, 156, 32,
                        HGE_TEXT_CENTER, "%s", TimeText(text, sizeof text, "BEST ", ClassBestTime));
    }
    if (raceType == RACE_TIMETRIAL && !ReplayPlayback && !Paused)
    {
        DrawHudSprite(ROW_SECTOR_PANEL, 1020, 0, WHITE);
        const char* const headers[3] = {"TT_SECTOR", "TT_CURRENT", careerEvent ? "TT_TARGET" : "TT_BEST"};
        const float headerX[3] = {1054, 1106, 1200};
        for (int32_t i = 0; i < 3; ++i)
        {
            const SStringEntry* e = Entry(headers[i]);
            DrawHudText(FONT_PROXIMABOLD, e ? e->Scale : 0.5f, WHITE, headerX[i], 3, 0, 0, HGE_TEXT_LEFT,
                        "%s", EntryText(headers[i]));
        }
        const float* best = careerEvent ? TargetSectorTimes : BestSectorTimes;
        // The sector rows follow the player's car, not the viewed one, because the sector times
        // are kept for the player.
        const CVehicle* player =
            Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount ? &Vehicles[PlayerIndex] : nullptr;
        // Sector rows come from the 16-entry tables: a checkpoint past them shows no row.
        const int32_t newest = player ? std::min(player->HighestCheckpoint, RACE_SECTOR_MAX - 1) : -1;
        float y = 28.0f;
        // Lists the newest sector first and stops at sector 0. With a highest checkpoint of 4 the
        // rows are #5, #4 and #3; with 0 there is just #1; without a player newest is -1 and no
        // row is drawn.
        for (int32_t r = 0; r < SECTOR_ROWS_SHOWN && newest - r >= 0; ++r, y += 25.0f)
        {
            const int32_t sector = newest - r;
            DrawHudText(FONT_DIGITS, 0.4f, TIME_COLOUR, 1054, y, 0, 0, HGE_TEXT_LEFT, "#%i", sector + 1);
            DrawHudText(FONT_DIGITS, 0.4f, TIME_COLOUR, 1106, y, 0, 0, HGE_TEXT_LEFT, "%s",
                        TimeText(text, sizeof text, "", SectorTimes[sector]));
            if (best[sector] > 0.0f)
                DrawHudText(FONT_DIGITS, 0.4f, TIME_COLOUR, 1200, y, 0, 0, HGE_TEXT_LEFT, "%s",
                            TimeText(text, sizeof text, "", best[sector]));
            else
                DrawHudText(FONT_DIGITS, 0.4f, TIME_COLOUR, 1200, y, 0, 0, HGE_TEXT_LEFT, "--:--.--");
            // The top row gets no verdict sprite; the older rows below it are compared with their
            // reference times.
            if (r == 0)
                continue;
            const int32_t verdict =
                best[sector] <= 0.0f ? 1 : CompareRaceTimes(SectorTimes[sector], best[sector]);
            // Frame 1 stands for a negative comparison and also for a sector without a reference
            // time, frame 2 for equal times, frame 0 for the rest. The reference is tested first,
            // so an unset time is never compared.
            const int32_t frame = best[sector] <= 0.0f || verdict < 0 ? 1 : verdict == 0 ? 2 : 0;
            // The cast is valid only for rows whose table entry has Frames set, as those hold an
            // animation and not a plain sprite. The frame is chosen before DrawHudSprite because
            // the draw shows whichever frame is current. The other animated rows follow the same
            // pattern.
            if (HGE_Sprite** slot = RaceSpriteSlot(ROW_SECTOR_VERDICT);
                slot && *slot && RACE_SPRITE_TABLE[ROW_SECTOR_VERDICT - 1].Frames)
                static_cast<HGE_Animation*>(*slot)->SetFrame(frame);
            DrawHudSprite(ROW_SECTOR_VERDICT, 1178, y + 20, WHITE);
        }
    }
    const bool checkpoint = raceType == RACE_CHECKPOINT;
    const bool slalom = raceType == RACE_SLALOM;
    if ((checkpoint || slalom) && !ReplayPlayback)
    {
        DrawHudSprite(ROW_TIMER_TOP, 554, 0, WhiteAlpha(panelAlpha));
        if (slalom)
        {
            // The gate animation runs forward as its timer runs down: a timer of 1.8 gives frame
            // 0, 1 gives frame 4 and 0 gives frame 9, where it rests.
            if (HGE_Sprite** slot = RaceSpriteSlot(ROW_SLALOM_GATE);
                slot && *slot && RACE_SPRITE_TABLE[ROW_SLALOM_GATE - 1].Frames)
                static_cast<HGE_Animation*>(*slot)->SetFrame(int32_t(9.0f - SlalomGateTimer * 5.0f));
            DrawHudSprite(ROW_SLALOM_GATE, 1210, 42, WHITE);
            // Four fixed steps a frame.
            SlalomGateTimer = std::max(SlalomGateTimer - 2.0f * dt, 0.0f);
            // The count sits in bits 8 to 19 of the spline's Shape word, so a Shape of 0xC00 means
            // 12. With 12 and a last gate of 3, the line below gives 8 remaining. Without a slalom
            // spline the count is 0.
            const int32_t gateCount =
                Level.SlalomSpline ? int32_t((Level.SlalomSpline->Spline.Shape >> 8) & 0xFFF) : 0;
            const int32_t gates = gateCount - LastSlalomGate - 1;
            if (gates == 1)
            {
                DrawHudText(FONT_PROXIMABOLD, 0.75f, WHITE, 1106, 29, 200, 40, HGE_TEXT_CENTER, "%s",
                            EntryText("CLEARED"));
            }
            else
            {
                const SStringEntry* e = Entry("REMAINING");
                DrawHudText(FONT_PROXIMABOLD, e ? e->Scale : 0.75f, WHITE, 1064, 29, 200, 40,
                            e ? e->Alignment : HGE_TEXT_CENTER, "%i %s", gates, EntryText("REMAINING"));
            }
        }
        HGE* hge = DisplayLayer();
        // A window 24 high that hides whatever slides out of it. The bonus text waits below it at
        // y 57 and the clock rests inside it at 34; both move up by d, so the bonus pushes the
        // clock out at the top.
        hge->Gfx_SetClipping(580, 30, 150, 24);
        float d = 25.0f;
        // The time bonus's pop-up keeps its fly-up timer in its scale; the
        // other kinds' scale is no timer.
        if (BonusPopup.Kind == BONUS_TIME && BonusPopup.Scale != 0.0f)
        {
            const float t = BonusPopup.Scale;
            // Over a timer that falls from 1.5, the shift rises to 25 in the first quarter second,
            // holds for a second and returns in the last quarter: 1.4 gives 10, 0.8 gives 25 and
            // 0.1 gives 10.
            d = t > 1.25f ? (1.5f - t) * 100.0f : t < 0.25f ? t * 100.0f : 25.0f;
            BonusPopup.Scale = std::max(t - dt, 0.0f);
            if (session && session->Online && session->Event)
                DrawHudText(FONT_PROXIMABOLD, 0.8f, 0xFFFF661Au, 580, 57 - d, 114, 32, HGE_TEXT_CENTER,
                            "+ %iXP", BonusPopup.Points);
            else
                DrawHudText(FONT_PROXIMABOLD, 0.8f, 0xFFFF661Au, 580, 57 - d, 114, 32, HGE_TEXT_CENTER, "+%i",
                            BonusPopup.Points);
        }
        else
            d = 0.0f;
        // The remaining time is held at 0, so a clock that has run past its limit reads zero
        // instead of a negative time.
        DrawHudText(FONT_DIGITS, 0.5f, TIME_COLOUR, 586, 34 - d, 114, 32, HGE_TEXT_CENTER, "%s",
                    TimeText(text, sizeof text, "", std::max(RemainingTime, 0.0f)));
        // Clipping belongs to the layer, not to this panel. Left set, it would cut everything
        // drawn after it to the small clock window.
        hge->Gfx_SetClipping();
    }
}

// Collects the rows first, because their number decides which background fits. The type is tested
// by bits, so a race that combines one of these kinds with another flag still gets the panel.
void CGameControl::DrawTimePanel()
{
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;
    if (!(raceType & (RACE_STANDARD | RACE_STREAK | RACE_SURVIVAL)) || ReplayPlayback)
        return;
    struct SRow
    {
        const char* Label;
        float Time;
        bool None; // the best row before a lap is done
    };
    SRow rows[4];
    int32_t count = 0;
    rows[count++] = {"race", ElapsedRaceTime, false};
    rows[count++] = {"best", LapTimeBest, LapTimeBest <= 0.0f};
    // A last lap time of 0 means no lap has been completed. The row is then left out, and the
    // panel for three rows is used.
    if (LapTimeLast != 0.0f)
        rows[count++] = {"last", LapTimeLast, false};
    rows[count++] = {"lap", LapTimeCurrent, false};
    const float w = SCREEN_W;
    DrawHudSprite(count == 4 ? ROW_TIME_PANEL_4 : ROW_TIME_PANEL_3, w, -4, WHITE);
    char text[32];
    float y = 0.0f;
    for (int32_t i = 0; i < count; ++i, y += 32.0f)
    {
        const bool lap = i == count - 1;
        DrawHudText(FONT_LIZZY, 0.25f, WHITE, w - 184, y + 4, 128, 48, HGE_TEXT_LEFT, "%s", rows[i].Label);
        if (rows[i].None)
            DrawHudText(FONT_DIGITS, 0.5f, TIME_COLOUR, 0.91f * w, y, 96, lap ? 20 : 96, HGE_TEXT_RIGHT,
                        "--:--:--");
        else
            DrawHudText(FONT_DIGITS, 0.5f, TIME_COLOUR, 0.91f * w, y, 96, lap ? 20 : 96, HGE_TEXT_RIGHT, "%s",
                        TimeText(text, sizeof text, "", rows[i].Time));
    }
}

// Draws the marks that float over the local driver's car. The survival fade is advanced before the
// on-screen test, so it stays correct while the car is out of view.
void CGameControl::DrawPlayerCarMarks(const CVehicle& car, float)
{
    // Asked again on each frame the car holds this speed; nothing here remembers that the
    // achievement was already requested.
    if (car.Speed >= TOP_SPEED_KMH && GameData)
        GameData->UnlockAchievement(ACHIEVEMENT_TOP_SPEED);
    float p[3];
    ModelRoot(car, p);
    p[1] += 50.0f;
    float x = 0.0f, y = 0.0f;
    const bool onScreen = ProjectPoint(*this, p, x, y);
    const float stuck = RespawnTimers[0], hold = RespawnTimers[1]; // the step's stuck and hold times
    if (!Paused && onScreen && (RespawnPending || hold != 0.0f || stuck >= 0.75f))
    {
        // The mark fades in as the stuck time goes from 0.75 to 1 second: 0.875 gives 0.5. Values
        // outside 0 to 1 are left to WhiteAlpha's clamp. A pending respawn scales the result by
        // its own fade.
        float alpha = (stuck - 0.75f) * 4.0f;
        if (RespawnPending)
            alpha *= RespawnFade;
        if (HGE_Sprite** slot = RaceSpriteSlot(ROW_RESPAWN);
            slot && *slot && RACE_SPRITE_TABLE[ROW_RESPAWN - 1].Frames)
            static_cast<HGE_Animation*>(*slot)->SetFrame(RespawnPending ? 9 : int32_t(hold * 9.0f));
        DrawHudSprite(ROW_RESPAWN, x, y, WhiteAlpha(alpha));
    }
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;
    if (!(raceType & RACE_SURVIVAL))
        return;
    LastPlaceWarningTimer += 0.2f;
    // Eliminated cars no longer count: with 8 cars and 2 out, position 6 is last. The warning
    // takes 50 frames to build up and 25 to clear, which smooths over quick changes of place.
    if (car.Position >= CarCount - EliminatedCars)
        LastPlaceWarning = std::min(LastPlaceWarning + 0.02f, 1.0f);
    else
        LastPlaceWarning = std::max(LastPlaceWarning - 0.04f, 0.0f);
    if (!onScreen)
        return;
    DrawHudSprite(ROW_LAST_PLACE, x, y, WhiteAlpha(LastPlaceWarning), BLEND_ALPHA);
    // Makes one short flash per cycle. The timer gains 0.2 a frame, so a cycle of 40 lasts 200
    // frames. The sine climbs to 1 at k = 1 and is back to 0 at k = 2, after 10 frames, and the
    // min holds it there for the rest.
    const float k = std::fmod(LastPlaceWarningTimer, 40.0f);
    DrawHudSprite(ROW_LAST_PLACE, x, y, WhiteAlpha(std::sin(std::min(k, 2.0f) * PI / 2) * LastPlaceWarning),
                  BLEND_GLOW);
}

// Keeps the needle and the shift light in members between frames, so both move smoothly. Positions
// are measured back from the screen's bottom right corner.
void CGameControl::DrawDashboard(const CVehicle& car, float)
{
    const float w = SCREEN_W, h = SCREEN_H;
    VMRKERNEL::CKernel* kernel = GetKernel();
    const float step = kernel ? kernel->FixedStep : 1.0f / 120.0f;
    const bool miles = GameData && (GameData->Profile.block.optionWord & MILES_OPTION);
    DrawHudSprite(miles ? ROW_DIAL_MPH : ROW_DIAL_KMH, w, h, WHITE);
    const int32_t style = car.SpeedometerKind;
    // No top engine speed gives the needle no travel.
    const float top = car.TopEngineSpeed * 0.9f;
    const float x = top > 0.0f ? car.EngineSpeed / top : 0.0f;
    // Turns the engine speed ratio into needle travel along a cosine, flat at low speed and
    // steeper near the top. For styles other than 3, a ratio of 0 gives 0, 0.5 gives about 0.29
    // and 1 gives 1. The ratio can pass 1, as it is taken against 90% of the top speed.
    const float v = top <= 0.0f  ? 0.0f
                    : style == 3 ? 1.04f - std::cos(x * PI * 0.492f)
                                 : 1.0f - std::cos(x * PI * 0.5f);
    NeedleValue = VELMOR::SmoothApproach(NeedleValue, v, 2.0f * step, 0.999f);
    // The travel spans 2.5 radians: a value of 0 lies at about -2.17 and a value of 1 at about
    // 0.33.
    const float needleAngle = NeedleValue * 2.5f - 0.6f - PI / 2;
    if (style == 3)
        DrawHudSprite(ROW_NEEDLE, w - 50, h - 64, WHITE, BLEND_ALPHA, needleAngle);
    else
        DrawHudSprite(ROW_NEEDLE, w - 54, h - 66, WHITE, BLEND_ALPHA, needleAngle);

    char gear[4];
    const int32_t g = car.SelectedGear;
    if (g < 0)
        std::snprintf(gear, sizeof gear, "R");
    else if (g == 0)
        std::snprintf(gear, sizeof gear, "N");
    else
        std::snprintf(gear, sizeof gear, "%i", g % 10);
    const int32_t speed = miles ? int32_t(car.Speed * MILES_PER_KM) : int32_t(car.Speed);

    // The light compares with the next forward gear; the top gear and
    // reverse have none (the table's last entry is reverse's ratio).
    bool lit = false;
    if (g >= 0 && g < car.GearCount)
    {
        // The engine speed that calls for a shift falls by 1% for each gear, and further by ten
        // times the next gear's ratio. With an upshift speed of 7000 in gear 3 and a next ratio of
        // 1, it is 6790 - 10 = 6780.
        const float threshold = car.UpshiftSpeed * (1.0f - 0.01f * float(g)) - 10.0f * car.GearRatio(g + 1);
        if (car.EngineSpeed >= threshold)
            ShiftLightLevel += 5.0f * step;
        else
            ShiftLightLevel -= 10.0f * step;
    }
    else
        ShiftLightLevel -= 10.0f * step;
    // The level works as a delay against flicker. With a step of 1/120 it needs 15 frames above
    // the threshold to climb from 0 past 0.6, and 5 frames below it to fall from 1 to under 0.6.
    ShiftLightLevel = std::clamp(ShiftLightLevel, 0.0f, 1.0f);
    lit = ShiftLightLevel >= 0.6f;
    if (HGE_Sprite** slot = RaceSpriteSlot(ROW_SHIFT_LIGHT);
        slot && *slot && RACE_SPRITE_TABLE[ROW_SHIFT_LIGHT - 1].Frames)
        static_cast<HGE_Animation*>(*slot)->SetFrame(lit ? 1 : 0);

    // The layout for one speedometer kind. The X and Y values are distances left of and above the
    // bottom right corner: in the first style the gear stands at 1280 - 54 = 1226 and 720 - 115 =
    // 605.
    struct SStyle
    {
        float Scale;
        uint32_t Colour;
        float GearX, GearY;
        int32_t GearAlign;
        float SpeedX, SpeedY;
        int32_t SpeedAlign;
        float LightX, LightY;
    };
    static constexpr SStyle STYLES[4] = {
        {1.0f, 0xFFF0F0FFu, 54, 115, HGE_TEXT_CENTER, 54, 64, HGE_TEXT_CENTER, 34, 102},
        {0.6f, 0xFFE0E0EFu, 40, 41, HGE_TEXT_LEFT, 47, 41, HGE_TEXT_RIGHT, 20, 36},
        {0.6f, 0xFFE0E0EFu, 58, 105, HGE_TEXT_CENTER, 52, 49, HGE_TEXT_RIGHT, 34, 102},
        {0.7f, 0xFFE0E0EFu, 50, 107, HGE_TEXT_CENTER, 58, 44, HGE_TEXT_RIGHT, 34, 102},
    };
    // A kind outside the table takes the nearest layout instead of reading past its ends.
    const SStyle& s = STYLES[std::clamp(style, 0, 3)];
    DrawHudText(FONT_DIGITS, s.Scale, s.Colour, w - s.GearX, h - s.GearY, 0, 0, s.GearAlign, "%s", gear);
    DrawHudText(FONT_DIGITS, s.Scale, s.Colour, w - s.SpeedX, h - s.SpeedY, 0, 0, s.SpeedAlign, "%i", speed);
    DrawHudSprite(ROW_SHIFT_LIGHT, w - s.LightX, h - s.LightY, WHITE);
}

// Dims the top centre panels while the car's root projects behind them, within 600 to 680 across
// and above 150. A full change takes 20 frames. A point that does not project counts as clear, so
// the panels brighten again.
void CGameControl::UpdateHudDim(const CVehicle& car)
{
    float p[3];
    ModelRoot(car, p);
    float x = 0.0f, y = 0.0f;
    if (ProjectPoint(*this, p, x, y) && y < 150.0f && x > 600.0f && x < 680.0f)
        HudDim = std::min(HudDim + 0.05f, 1.0f);
    else
        HudDim = std::max(HudDim - 0.05f, 0.0f);
}

// Shows the position and the lap count. A license race has no position, and shows laps just when
// its event is a master event.
void CGameControl::DrawCounters(const CVehicle& car)
{
    const SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    if (!(raceType & (RACE_STANDARD | RACE_STREAK | RACE_SURVIVAL | RACE_LICENSE)))
        return;
    const bool license = raceType == RACE_LICENSE;
    if (!license)
    {
        DrawHudSprite(ROW_POSITION_PANEL, -4, -5, WHITE);
        DrawHudText(FONT_LIZZY, 0.6f, WHITE, -23, 30, 96, 64, HGE_TEXT_RIGHT, "%i", car.Position);
        DrawHudText(FONT_LIZZY, 0.5f, WHITE, 73, 42, 0, 0, HGE_TEXT_LEFT, "/%i", CarCount - EliminatedCars);
        if (GapShown)
            DrawGapReadout();
    }
    if (Laps <= 0)
        return;
    const bool master = session && session->CurrentEvent && session->CurrentEvent->event &&
                        session->CurrentEvent->event->MasterEvent;
    if (license && !master)
        return;
    // A license race has its timer at the top centre, so the lap counter moves 530 to the right to
    // stay clear of it.
    const float x = license ? 530.0f : 0.0f;
    const float c = 1.0f - 0.5f * HudDim;
    DrawHudSprite(ROW_LAP_PANEL, x + 645, 51, WhiteAlpha(c), BLEND_ALPHA);
    // Draws the same panel again with added colour as a highlight; its strength follows HintTimer
    // and at 0 it adds nothing.
    DrawHudSprite(ROW_LAP_PANEL, x + 645, 51, WhiteAlpha(c * HintTimer), BLEND_ADD);
    DrawHudText(FONT_LIZZY, 0.35f, WhiteAlpha(c), x + 534, 15, 0, 0, HGE_TEXT_LEFT, "LAPS");
    // LapsDone counts completed laps, so one is added to show the lap being driven: 0 done reads
    // as lap 1.
    DrawHudText(FONT_LIZZY, 0.55f, WhiteAlpha(c), x + 586, 8, 96, 64, HGE_TEXT_RIGHT, "%i", car.LapsDone + 1);
    DrawHudText(FONT_LIZZY, 0.45f, WhiteAlpha(c), x + 680, 20, 0, 0, HGE_TEXT_LEFT, "/%i", Laps);
}

// Runs one showing of the gap over a timer from 0 to 15. At 0.05 a frame that is 300 frames, and
// the timer advances here, so the method must run once per drawn frame.
void CGameControl::DrawGapReadout()
{
    const float t = GapTimer;
    // The share of the 500 slide that still hides the text on the left: 1 at timer 0, 0.5 at 0.75,
    // 0 from 1.5 to 13.5, and back to 1 at 15.
    const float m = t < 1.5f ? 1.0f - t / 1.5f : t > 13.5f ? (t - 13.5f) / 1.5f : 0.0f;
    const float x = -500.0f * m;
    const bool ahead = GapSeconds > 0.0f;
    char text[32];
    TimeText(text, sizeof text, ahead ? "+ " : "- ", std::fabs(GapSeconds));
    // Switches between the two shades each half unit of the timer, which is every 10 frames.
    const bool first = t - std::floor(t) < 0.5f;
    const uint32_t colour = ahead ? (first ? 0xFFFF0000u : 0xFFFF6666u) : (first ? 0xFF00AA00u : 0xFF66FF66u);
    DrawHudText(FONT_DIGITS, 0.5f, 0xFF000000u, x + 2, 88, 154, 32, HGE_TEXT_RIGHT, "%s", text);
    DrawHudText(FONT_DIGITS, 0.5f, colour, x, 86, 154, 32, HGE_TEXT_RIGHT, "%s", text);
    GapTimer += 0.05f;
    // Clearing both values ends the showing and lets the next one start from the slide in.
    if (GapTimer > 15.0f)
    {
        GapShown = 0;
        GapTimer = 0.0f;
    }
}

namespace
{

// A car's place in the physics plane (x, z).
void CarPlane(const CVehicle& car, float& x, float& z)
{
    if (car.Body)
    {
        // The physics world is flat, so the body's second coordinate is the world's z. Without a
        // body, the model's placing matrix supplies the same pair.
        const b2Vec2& p = car.Body->GetPosition();
        x = p.x;
        z = p.y;
        return;
    }
    x = car.ModelMatrix.m[12];
    z = car.ModelMatrix.m[14];
}

float CarAngle(const CVehicle& car)
{
    return car.Body ? car.Body->GetAngle() : car.Heading;
}

// The track map's projection: offsets in the plane from its origin, scaled
// 1.1 and turned with the view, onto the screen about the map's centre.
struct SMapFrame
{
    float Cx, Cy;
    float Ox, Oz;
    float Cos, Sin;
    // Screen y grows downwards, so the turned z offset is subtracted. With no turn, a point 10
    // along x and 20 along z from the origin lands 11 right of the centre and 22 above it.
    void Place(float x, float z, float& sx, float& sy) const
    {
        const float dx = (x - Ox) * 1.1f, dz = (z - Oz) * 1.1f;
        sx = Cx + dx * Cos - dz * Sin;
        sy = Cy - (dx * Sin + dz * Cos);
    }
};

// Draws one untextured piece of the map. The corners must follow the outline in order; given
// crosswise, the quad would fold over itself.
void MapQuad(HGE& hge, const SMapFrame& frame, const float a[2], const float b[2], const float c[2],
             const float d[2], uint32_t colour)
{
    SHgeQuad q{};
    const float* corners[4] = {a, b, c, d};
    for (int32_t i = 0; i < 4; ++i)
    {
        float sx = 0.0f, sy = 0.0f;
        frame.Place(corners[i][0], corners[i][1], sx, sy);
        q.v[i] = {sx, sy, 0.8f, colour, 0.0f, 0.0f};
    }
    q.tex = 0;
    q.blend = BLEND_GLOW;
    hge.Gfx_RenderQuad(&q);
}

} // namespace

// Draws the road around the car first, then the other cars, then the arrow, so that the markers
// lie on top. The car must be an element of Vehicles, as the loop recognises it by address.
void CGameControl::DrawTrackMap(const CVehicle& car)
{
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_NONE;
    if (!RaceRunning || ReplayPlayback || raceType == RACE_SLALOM || raceType == RACE_CREDITS)
        return;
    HGE* hge = DisplayLayer();
    // Slides the map in from beyond the lower left corner during the first half second. At time 0
    // the centre is (-100, 850), at 0.25 it is (87.5, 662.5) and from 0.5 it stays at (150, 600).
    const float b = std::pow(1.0f - std::min(2.0f * ElapsedRaceTime, 1.0f), 2.0f);
    const float cx = 150.0f - 250.0f * b, cy = SCREEN_H - 120.0f + 250.0f * b;
    DrawHudSprite(ROW_MAP, cx, cy, WHITE);
    hge->Gfx_SetClipping(int32_t(cx - 125.0f), int32_t(cy - 125.0f), 250, 250);
    // Camera roll lands with the race camera; the view turns by its yaw.
    const float turn = CameraYaw == RACE_CAMERA_SNAP ? 0.0f : CameraYaw;
    SMapFrame frame{cx, cy, 0, 0, std::cos(turn), std::sin(turn)};
    const int32_t n = int32_t(Level.RacingLineLength);
    const SRacingLineSample* samples = Level.RacingLineSamples;
    if (samples && n > 1)
    {
        // The distance along the racing line doubles as a sample index. The clamp keeps it inside
        // the table, and the road is then centred on that sample.
        const int32_t at = std::clamp(int32_t(car.LineDistance), 0, n - 1);
        frame.Ox = samples[at].Position[0];
        frame.Oz = samples[at].Position[2];
        const bool loop = Level.ClosedLoop != 0;
        auto sample = [&](int32_t i) -> const SRacingLineSample*
        {
            // The double remainder also wraps negative indices: with 1000 samples, -250 reads
            // sample 750. An open track returns null outside its ends instead.
            if (loop)
                return &samples[((i % n) + n) % n];
            return i >= 0 && i < n ? &samples[i] : nullptr;
        };
        // Covers 250 samples behind the car to 650 ahead in 90 pieces of 10, so more of the coming
        // road is in view than of the road behind.
        for (int32_t k = -250; k < 650; k += 10)
        {
            const SRacingLineSample* s0 = sample(at + k);
            // On an open track the last piece is shortened to end at the final sample: with 1005
            // samples, the piece from 1000 ends at 1004. If both ends fall on the same sample, the
            // test below drops it.
            const SRacingLineSample* s1 = sample(at + k + 10 < n || loop ? at + k + 10 : n - 1);
            if (!s0 || !s1 || s0 == s1)
                continue;
            const float l0[2] = {s0->LeftEdge[0], s0->LeftEdge[2]},
                        r0[2] = {s0->RightEdge[0], s0->RightEdge[2]};
            const float l1[2] = {s1->LeftEdge[0], s1->LeftEdge[2]},
                        r1[2] = {s1->RightEdge[0], s1->RightEdge[2]};
            // The dark borders reach 2 Side vectors beyond each edge, subtracted on the left and
            // added on the right, so Side has to point from the left edge to the right one.
            const float lo0[2] = {l0[0] - 2 * s0->Side[0], l0[1] - 2 * s0->Side[2]};
            const float lo1[2] = {l1[0] - 2 * s1->Side[0], l1[1] - 2 * s1->Side[2]};
            const float ro0[2] = {r0[0] + 2 * s0->Side[0], r0[1] + 2 * s0->Side[2]};
            const float ro1[2] = {r1[0] + 2 * s1->Side[0], r1[1] + 2 * s1->Side[2]};
            MapQuad(*hge, frame, lo0, l0, l1, lo1, 0xFF441223u);
            MapQuad(*hge, frame, r0, ro0, ro1, r1, 0xFF441223u);
            MapQuad(*hge, frame, l0, r0, r1, l1, 0xFFFF5700u);
        }
    }
    // The origin moves from the line sample to the car's own position, so the other cars are
    // placed relative to the arrow at the map's centre. It must come after the road, which is
    // centred on the sample.
    CarPlane(car, frame.Ox, frame.Oz);
    for (int32_t i = 0; i < CarCount; ++i)
    {
        const CVehicle& other = Vehicles[i];
        if (&other == &car || other.Retired)
            continue;
        float x = 0.0f, z = 0.0f, sx = 0.0f, sy = 0.0f;
        CarPlane(other, x, z);
        frame.Place(x, z, sx, sy);
        DrawHudSprite(ROW_DOT, sx, sy, other.BodyColour | 0xFF000000u);
        DrawHudSprite(ROW_DOT_OUTLINE, sx, sy, WHITE);
    }
    // The map shows a plane direction a at a + turn, counted anticlockwise from the right, while
    // sprites rotate clockwise from upright; hence pi/2 minus both. An angle of pi/2 with no turn
    // leaves the arrow unrotated.
    const float arrow = PI / 2 - CarAngle(car) - turn;
    DrawHudSprite(ROW_ARROW, cx, cy, car.BodyColour | 0xFF000000u, BLEND_ALPHA, arrow);
    DrawHudSprite(ROW_ARROW_OUTLINE, cx, cy, WHITE, BLEND_ALPHA, arrow);
    hge->Gfx_SetClipping();
}

void CGameControl::DrawChatLines(float dt)
{
    if (!GameData || !GameData->Session.Online)
        return;
    for (int32_t i = 0; i < RACE_CHAT_LINES; ++i)
    {
        const float t = ChatTimers[i];
        if (t == 0.0f)
            continue;
        // A line's timer runs down to 0, which marks the row as empty. Opacity rises from 0 at 4
        // to 1 at 3.75, holds, and falls during the last quarter second: 0.125 gives 0.5.
        const float alpha = t <= 0.25f ? 4.0f * t : std::min((4.0f - t) * 4.0f, 1.0f);
        const float y = 300.0f + 32.0f * float(i);
        // The length is bounded by the array, so a line that fills it without a terminating zero
        // is still printed within its limits.
        const int32_t length = int32_t(strnlen(ChatLines[i], RACE_CHAT_LINE_SIZE));
        // Typed text and peers' lines are printed, never used as formats.
        DrawHudText(FONT_PROXIMATHINSMALL, 1.0f, WithAlpha(0xFF000000u, alpha), 32, y, 0, 0, HGE_TEXT_LEFT,
                    "%.*s", length, ChatLines[i]);
        DrawHudText(FONT_PROXIMATHINSMALL, 1.0f, WithAlpha(ChatKinds[i] == 0 ? WHITE : 0xFFFF0000u, alpha),
                    34, y + 2, 0, 0, HGE_TEXT_LEFT, "%.*s", length, ChatLines[i]);
        ChatTimers[i] = std::max(t - dt, 0.0f);
    }
}

// Draws a tag beside each car still racing, to the left for even slots and to the right for odd
// ones. Before the start f fades just the name; once the race runs it also sets how much of the
// tag is uncovered.
void CGameControl::DrawNameTags()
{
    const SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    const bool online = session && session->Online;
    if ((raceType == RACE_CREDITS && !online) || Paused || !Level.GridSlots)
        return;
    float f;
    if (!RaceRunning)
        f = RollingStart || online ? 1.0f : 1.0f - std::max(Countdown - 3.0f, 0.0f) / 0.7f;
    else if (online && ElapsedRaceTime >= 5.0f)
        f = std::min(ElapsedRaceTime - 5.0f, 1.0f);
    else
        f = 1.0f - ElapsedRaceTime;
    f = std::clamp(f, 0.0f, 1.0f);
    // A clip of no width would open the whole screen: a tag slid away is not drawn.
    if (RaceRunning && f <= 0.0f)
        return;
    HGE* hge = DisplayLayer();
    for (int32_t i = 0; i < Level.GridSlotCount; ++i)
    {
        const SGridSlot& slot = Level.GridSlots[i];
        if (!slot.Car || slot.Car->Retired)
            continue;
        const bool own = slot.DriverKind == DRIVER_LOCAL;
        // The local driver's own tag goes half a second into the race; a license race shows no
        // tags for the others.
        if (own ? ElapsedRaceTime >= 0.5f : raceType == RACE_LICENSE)
            continue;
        const bool even = i % 2 == 0;
        const CVehicle& car = *slot.Car;
        const float side = even ? -1.5f : 1.5f;
        float p[3];
        ModelRoot(car, p);
        // Moves the anchor 1.5 units along the model's own sideways axis before projecting, so the
        // tag stays at the car's side however the car is turned.
        p[0] += side * car.ModelMatrix.m[0];
        p[1] += side * car.ModelMatrix.m[1];
        p[2] += side * car.ModelMatrix.m[2];
        float x = 0.0f, y = 0.0f;
        if (!ProjectPoint(*this, p, x, y))
            continue;
        if (RaceRunning)
        {
            // Even tags are uncovered from their left edge, odd ones towards their right. At f =
            // 0.5 an even tag shows x - 200 to x, and an odd one shows from x onwards.
            if (even)
                hge->Gfx_SetClipping(int32_t(x - 200.0f), int32_t(y - 32.0f), int32_t(400.0f * f), 64);
            else
                hge->Gfx_SetClipping(int32_t(x - 200.0f + 400.0f * (1.0f - f)), int32_t(y - 32.0f), 400, 64);
        }
        // Holding the clock at 0 keeps its sine at 0, which passes the test below, so names do not
        // blink during a rolling start.
        if (RollingStart)
            HudClock = 0.0f;
        DrawHudSprite(even ? ROW_TAG_LEFT : ROW_TAG_RIGHT, x, y, slot.Car->BodyColour | 0xFF000000u,
                      BLEND_ALPHA, 0.0f, 1.25f);
        DrawHudSprite(even ? ROW_TAG_LEFT_FRAME : ROW_TAG_RIGHT_FRAME, x, y, WHITE, 0, 0.0f, 1.25f);
        if (own || std::sin(HudClock) >= 0.0f)
        {
            const int32_t length = int32_t(strnlen(slot.DriverName, GRID_SLOT_NAME_SIZE));
            if (even)
                DrawHudText(FONT_PROXIMABOLD, 0.6f, WhiteAlpha(f), x - 145, y - 25, 100, 48, HGE_TEXT_LEFT,
                            "%.*s", length, slot.DriverName);
            else
                DrawHudText(FONT_PROXIMABOLD, 0.6f, WhiteAlpha(f), x + 40, y - 11, 100, 48, HGE_TEXT_RIGHT,
                            "%.*s", length, slot.DriverName);
        }
        if (RaceRunning)
            hge->Gfx_SetClipping();
    }
}

// Draws and ages the live splats, then serves a pending request. A new splat therefore first
// appears on the next frame, and one shared animation draws them all.
void CGameControl::DrawBloodSplats()
{
    if (!Level.EnableDynamicCrowd)
        return;
    HGE_Animation* splat = Menus ? Menus->GetSplatAnimation() : nullptr;
    if (!splat)
        return;
    for (SSplatSlot& s : Splats)
    {
        if (s.Life == 0.0f)
            continue;
        splat->SetFrame(s.Frame);
        splat->SetColor(WhiteAlpha(s.Alpha));
        splat->RenderEx(s.X, s.Y, s.Rotation, s.Scale);
        if (DisplayTrace)
            DisplayTrace->OnSprite(ROW_SPLAT, s.X, s.Y, WhiteAlpha(s.Alpha));
        // Set after the draw, so a new splat shows once at 0.7 and then follows its remaining
        // life: 1.5 gives 0.75. A life between 1 and 2 lasts about 30 to 60 frames.
        s.Alpha = s.Life / 2.0f;
        s.Life -= 1.0f / 30.0f;
        // Exactly 0 marks a free slot, both for the skip above and for the search below, so a life
        // that passes zero must be pulled back to it.
        if (s.Life < 0.0f)
            s.Life = 0.0f;
        s.Scale += 0.01f;
    }
    if (!BloodSplatRequest)
        return;
    // The request is cleared before a slot is sought, so with all slots in use it is dropped and
    // does not wait. Each request fills one slot.
    BloodSplatRequest = 0;
    VMRKERNEL::CKernel* kernel = GetKernel();
    for (SSplatSlot& s : Splats)
        if (s.Life == 0.0f)
        {
            s.Alpha = 0.7f;
            s.Frame = kernel->RandomInt(0, 9);
            s.X = float(kernel->RandomInt(1140, 1240));
            s.Y = float(kernel->RandomInt(300, 400));
            s.Scale = 0.75f;
            s.Rotation = kernel->RandomFloat(0.0f, 360.0f);
            s.Life = kernel->RandomFloat(1.0f, 2.0f);
            break;
        }
}

void CGameControl::DrawCarnage()
{
    if (CarnagePopUpTimer != 0.0f)
    {
        DrawHudText(FONT_PROXIMABOLD, 0.8f, 0xFF000000u, 1052, 312, 280, 40, HGE_TEXT_CENTER,
                    "Carnage Bonus");
        DrawHudText(FONT_PROXIMABOLD, 0.8f, WHITE, 1050, 310, 280, 40, HGE_TEXT_CENTER, "Carnage Bonus");
        // The hex escape ends at the percent sign; a hexadecimal digit placed right after it would
        // be read as part of the escape.
        DrawHudText(FONT_PROXIMABOLD, 0.7f, 0xFF000000u, 1052, 342, 280, 40, HGE_TEXT_CENTER, "\x80%i",
                    CarnagePoints);
        DrawHudText(FONT_PROXIMABOLD, 0.7f, WHITE, 1050, 340, 280, 40, HGE_TEXT_CENTER, "\x80%i",
                    CarnagePoints);
        // Asks for one splat per frame during the opening part of the pop-up. Draw runs
        // DrawBloodSplats before this method, so the request is served on the next frame.
        if (CarnagePopUpTimer > 3.65f)
            BloodSplatRequest = 1;
        CarnagePopUpTimer = std::max(CarnagePopUpTimer - 1.0f / 60.0f, 0.0f);
    }
    // Resetting the flash while the window is closed lets the gauge play its opening again when
    // the next window starts.
    if (CarnageWindowTimer == 0.0f)
    {
        CarnageGaugeFlash = 0.0f;
        return;
    }
    const float g = CarnageGaugeFlash;
    DrawHudSprite(ROW_CARNAGE_GAUGE, 1120, 350, WHITE, BLEND_ALPHA);
    // Over the first 0.2 of the flash, 12 frames, the glow fades from full to nothing while the
    // needle grows from nothing to full size: at 0.1 both are at half. The value then stops at 1,
    // which keeps the gauge steady.
    DrawHudSprite(ROW_CARNAGE_GAUGE, 1120, 350, WhiteAlpha(1.0f - std::min(5.0f * g, 1.0f)), BLEND_GLOW);
    DrawHudSprite(ROW_CARNAGE_NEEDLE, 1180, 436, WHITE, BLEND_ALPHA, 0.0f, std::min(g / 0.2f, 1.0f));
    DrawHudText(FONT_DIGITS, 0.65f, WHITE, 1188, 425, 50, 32, HGE_TEXT_CENTER, "%i", CarnageCount);
    CarnageGaugeFlash = std::min(g + 1.0f / 60.0f, 1.0f);
}
