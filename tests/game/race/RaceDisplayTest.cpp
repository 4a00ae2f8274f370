// The race's head-up display on the recording 2D device: what each step
// draws, told through the display's trace, and the loading picture's quads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StandingsFixture.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "engine/render/RenderView.h"
#include "game/data/Profile.h"
#include "support/AllocationCounter.h"

namespace
{

// Tests set race fields by hand, draw one or more frames and check what the last one reported,
// along with the fades and timers that drawing itself moves on. The display reports its sprites
// and texts to this trace through Race->DisplayTrace, sprites by row number and texts by their
// exact string. The fixture connects race, device, trace and view, and its Frame() empties the
// trace before drawing, so a check sees one frame only. Since a draw changes race state, the
// number of frames matters: the expected values work out to 1/60 s a frame.
struct STrace : CGameControl::IDisplayTrace
{
    struct SItem
    {
        int32_t Row; // 0 for texts
        std::string Text;
        float X, Y;
        uint32_t Colour;
    };
    void OnSprite(int32_t row, float x, float y, uint32_t colour) override
    {
        if (Recording)
            Items.push_back({row, {}, x, y, colour});
    }
    void OnText(const char* text, float x, float y, uint32_t colour) override
    {
        if (Recording)
            Items.push_back({0, text, x, y, colour});
    }
    // The last text drawn so (a shadow comes before its text).
    const SItem* FindText(const std::string& text) const
    {
        // The scan runs to the end and so keeps the last match. The pointer leads into Items and
        // goes stale at the next Frame(), which clears them; look the text up again after drawing.
        const SItem* found = nullptr;
        for (const SItem& i : Items)
            if (i.Row == 0 && i.Text == text)
                found = &i;
        return found;
    }
    // Counts by row alone, so row 0 would give the number of texts. A count of 0 is how tests show
    // that a panel was left out.
    int Sprites(int32_t row) const
    {
        int n = 0;
        for (const SItem& i : Items)
            n += i.Row == row;
        return n;
    }
    std::vector<SItem> Items;
    bool Recording = true;
};

// Owns the device, trace and view that Race and the HGE interface point to, so these last as long
// as the test does. Race itself comes from the base fixture.
class RaceDisplay : public zvtest::StandingsFixture
{
protected:
    void SetUp() override
    {
        StandingsFixture::SetUp();
        // A fatal failure in the base ends only its own SetUp, so it has to be asked for here
        // before Race and the kernel are used.
        if (HasFatalFailure())
            return;
        // Timers in these tests move by 1/60 s a frame, twice this step. Changing it would shift
        // the frame counts and fractions expected below.
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        // Back buffer and canvas get the same size, so a unit of the virtual screen is one pixel
        // and the positions in the trace need no scaling.
        Hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_WIDTH, 1280);
        Hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_HEIGHT, 720);
        Hge->System_SetStateInt(HGE_STATE_CANVAS_WIDTH, 1280);
        Hge->System_SetStateInt(HGE_STATE_CANVAS_HEIGHT, 720);
        Hge->System_Initiate(&Device);
        Race->DisplayHge = Hge;
        Race->DisplayTrace = &Trace;
        Race->RaceDefined = 1;
        Race->RaceRunning = 1;
        MakeRace(4, 0);
        Race->ViewedCar = 0;
        // World x and y straight onto the screen about its centre (y up).
        View.ViewProjection = {};
        // Half the screen's width and height map to 1 in clip space. With only the diagonal set, w
        // stays 1 and depth has no effect on where a car appears.
        View.ViewProjection.m[0] = 1.0f / 640.0f;
        View.ViewProjection.m[5] = 1.0f / 360.0f;
        View.ViewProjection.m[10] = 1.0f;
        View.ViewProjection.m[15] = 1.0f;
        View.Camera.ViewportWidth = 1280.0f;
        View.Camera.ViewportHeight = 720.0f;
        Race->DisplayView = &View;
    }
    // Puts the car's model where the view shows it at (x, y).
    void ShowCarAt(int32_t car, float x, float y)
    {
        // Undoes the view's projection. For (300, 300) the model goes to x = -340, y = 60; the
        // matrix gives -0.531 and 0.167, and (1 - 0.531) * 640 and (1 - 0.167) * 360 lead back to
        // 300 and 300.
        Race->Vehicles[car].ModelMatrix.m[12] = x - 640.0f;
        Race->Vehicles[car].ModelMatrix.m[13] = 360.0f - y;
    }
    void TearDown() override
    {
        // The base is torn down first, while the interface that Race->DisplayHge points to is
        // still alive; only then is it shut down and released.
        StandingsFixture::TearDown();
        Hge->System_Shutdown();
        Hge->Release();
    }
    // Clearing first keeps the trace to a single frame. Device.Draws is not cleared here; tests
    // that read it do so themselves.
    void Frame()
    {
        Trace.Items.clear();
        Race->Draw();
    }

    HgeRecordingDevice Device;
    HGE_Impl* Hge = nullptr;
    STrace Trace;
    VELMOR::CRenderView View;
};

// The loading picture's alpha as the last draw on the device showed it.
uint32_t LastQuadAlpha(const HgeRecordingDevice& device)
{
    // A shifted alpha is at most 255, so this value cannot pass for one and a frame without a quad
    // fails the comparison.
    if (device.Draws.empty() || device.Draws.back().Vertices.empty())
        return 0xFFFFFFFFu;
    return device.Draws.back().Vertices[0].colour >> 24;
}

TEST_F(RaceDisplay, LoadingPictureFadesInWhileBusyAndOutAfter)
{
    Race->Busy = 1;
    Race->LoadingPictureFade = 0.0f;
    Frame();
    EXPECT_TRUE(Device.Draws.empty()); // no picture loaded: nothing drawn
    // Starts again from zero, whatever the frame without a picture did to the fade, so that i / 60
    // holds from the first step.
    Race->LoadingPictureFade = 0.0f;
    Race->LoadingPicture = Hge->Texture_Create(16, 16);
    // The fade is full after 60 frames; the ten more show that it stops at 1.
    for (int i = 1; i <= 70; ++i)
    {
        Device.Draws.clear();
        Frame();
        EXPECT_NEAR(Race->LoadingPictureFade, std::min(i / 60.0f, 1.0f), 1e-4f) << i;
    }
    // The quad covers the virtual screen and the top 9/16 of the texture.
    ASSERT_FALSE(Device.Draws.empty());
    const std::vector<SHgeVertex>& v = Device.Draws.back().Vertices;
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[2].x, 1280.0f);
    EXPECT_EQ(v[2].y, 720.0f);
    EXPECT_NEAR(v[2].ty, 0.5625f, 1e-6f);
    Race->Busy = 0;
    // Falling takes 30 frames, half as long as rising. The 31st shows that the fade stops at 0 and
    // does not go negative.
    for (int i = 1; i <= 31; ++i)
    {
        Device.Draws.clear();
        Frame();
        EXPECT_NEAR(Race->LoadingPictureFade, std::max(1.0f - i / 30.0f, 0.0f), 1e-4f) << i;
        if (i == 1)
            EXPECT_EQ(LastQuadAlpha(Device), 255u); // drawn with the fade before it falls
    }
    Hge->Texture_Free(Race->LoadingPicture);
    Race->LoadingPicture = 0;
}

TEST_F(RaceDisplay, TimeTrialWithoutBestTimesShowsDashes)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race->ElapsedRaceTime = 75.456f;
    // Checkpoints count from 0 and the rows are numbered from 1, so 2 gives the rows #3, #2 and
    // #1, with the newest time from SectorTimes[2].
    Race->Vehicles[0].HighestCheckpoint = 2;
    Race->SectorTimes[0] = 10.0f;
    Race->SectorTimes[1] = 11.0f;
    Race->SectorTimes[2] = 12.5f;
    Frame();
    // 75.456 s is 1 min 15.456 s, and the hundredths are cut off, not rounded: 45, not 46.
    EXPECT_NE(Trace.FindText("01:15.45"), nullptr);
    EXPECT_NE(Trace.FindText("BEST --:--.--"), nullptr);
    int dashes = 0;
    // The whole string has to match, so the "BEST --:--.--" line is not counted among the rows.
    for (const STrace::SItem& i : Trace.Items)
        dashes += i.Text == "--:--.--";
    EXPECT_EQ(dashes, 3); // three rows, every best column empty
    EXPECT_NE(Trace.FindText("#3"), nullptr);
    EXPECT_NE(Trace.FindText("#1"), nullptr);
    EXPECT_NE(Trace.FindText("00:12.50"), nullptr);
    // With a best time the panel shows it, and the rows their verdicts.
    Race->ClassBestTime = 62.5f;
    // The first sector equals its best of 10.0 and the second, at 11.0, is under its 12.0. The
    // newest sector gets no best time, and no verdict sprite is expected for it.
    Race->BestSectorTimes[0] = 10.0f;
    Race->BestSectorTimes[1] = 12.0f;
    Frame();
    EXPECT_NE(Trace.FindText("BEST 01:02.50"), nullptr);
    EXPECT_EQ(Trace.Sprites(36), 2); // the two older rows
}

TEST_F(RaceDisplay, TimeBonusFliesUpOverTheRemainingTime)
{
    Data->Session.RaceType = RACE_CHECKPOINT;
    Race->RemainingTime = 20.0f;
    Frame();
    const STrace::SItem* remaining = Trace.FindText("00:20.00");
    ASSERT_NE(remaining, nullptr);
    EXPECT_FLOAT_EQ(remaining->Y, 34.0f);
    Race->StartBonusPopup(BONUS_TIME, 5, 5, 1.5f);
    Frame();
    const STrace::SItem* bonus = Trace.FindText("+5");
    ASSERT_NE(bonus, nullptr);
    EXPECT_FLOAT_EQ(bonus->Y, 57.0f); // t = 1.5: not risen yet
    // The popup's scale runs down from 1.5 as its clock. Thirty frames take off half a second, and
    // by then both texts have risen the full 25 units: 57 to 32 and 34 to 9.
    for (int i = 0; i < 30; ++i)
        Frame();
    bonus = Trace.FindText("+5");
    ASSERT_NE(bonus, nullptr);
    EXPECT_NEAR(bonus->Y, 32.0f, 1e-3f); // risen by 25, the time with it
    EXPECT_NEAR(Trace.FindText("00:20.00")->Y, 9.0f, 1e-3f);
    // The popup lasts 1.5 s, or 90 frames. With the 31 already drawn these make 101, so it has
    // ended and the remaining time is back at its resting height.
    for (int i = 0; i < 70; ++i)
        Frame();
    EXPECT_EQ(Race->BonusPopup.Scale, 0.0f);
    EXPECT_EQ(Trace.FindText("+5"), nullptr);
    EXPECT_FLOAT_EQ(Trace.FindText("00:20.00")->Y, 34.0f);
    // Another kind's scale is no fly-up.
    Race->StartBonusPopup(BONUS_PERFECT_LAP, 100);
    Frame();
    EXPECT_EQ(Trace.FindText("+100"), nullptr);
}

TEST_F(RaceDisplay, HelicopterFrameTurnsCyanNearTheCentreAndNeedsAShotForAPhoto)
{
    Data->Session.RaceType = RACE_HELICOPTER;
    Race->HelicopterFrameOffset = 0.1f;
    Race->HudClock = 1.0f; // its sine positive: the recording light is on
    Race->PhotoTimer = 3.0f;
    Frame();
    ASSERT_EQ(Trace.Sprites(35), 1);
    EXPECT_EQ(Trace.Sprites(30), 4);
    EXPECT_EQ(Trace.Sprites(34), 1);
    for (const STrace::SItem& item : Trace.Items)
        if (item.Row == 35 || item.Row == 30)
            EXPECT_EQ(item.Colour, 0xFF7FFFFFu) << item.Row; // red at half
    // No renderer, so no screenshot: no photo, and its timer still runs.
    EXPECT_TRUE(Device.Draws.empty() || Device.Draws.back().Texture == 0);
    EXPECT_NEAR(Race->PhotoTimer, 3.0f - 1.0f / 60.0f, 1e-5f);
    // This far from the centre the tint is gone and the sprite of row 35 is plain white again.
    Race->HelicopterFrameOffset = 0.5f;
    // The sine of -1 is about -0.84, so the recording light of row 34 is off.
    Race->HudClock = -1.0f;
    Frame();
    for (const STrace::SItem& item : Trace.Items)
        if (item.Row == 35)
            EXPECT_EQ(item.Colour, 0xFFFFFFFFu);
    EXPECT_EQ(Trace.Sprites(34), 0);
    EXPECT_EQ(Trace.Sprites(20), 1); // the map still shows
}

TEST_F(RaceDisplay, SurvivalWarningRisesInLastPlaceAndFallsTwiceAsFast)
{
    Data->Session.RaceType = RACE_SURVIVAL;
    ShowCarAt(0, 300, 300);
    // One of the four cars is out, so third place is the last one. The warning has to compare with
    // the cars left, not with the size of the field.
    Race->EliminatedCars = 1;
    Race->Vehicles[0].Position = 3; // last of the three still racing
    for (int i = 0; i < 10; ++i)
        Frame();
    // Ten frames at 0.02 each.
    EXPECT_NEAR(Race->LastPlaceWarning, 0.2f, 1e-5f);
    EXPECT_EQ(Trace.Sprites(5), 2);
    Race->Vehicles[0].Position = 2;
    for (int i = 0; i < 3; ++i)
        Frame();
    // Three frames at 0.04 each take 0.12 off 0.2.
    EXPECT_NEAR(Race->LastPlaceWarning, 0.08f, 1e-5f);
    for (int i = 0; i < 5; ++i)
        Frame();
    // Five more steps of 0.04 would pass below zero, so the exact 0 shows the clamp.
    EXPECT_EQ(Race->LastPlaceWarning, 0.0f);
}

TEST_F(RaceDisplay, SectorRowsStopAtTheTablesEnd)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race->Vehicles[0].HighestCheckpoint = 31; // past the 16 entries
    Frame();
    // Unclamped, checkpoint 31 would be row #32 and read past the table. The newest row is held at
    // #16 instead, and the rows under it go down to #14.
    EXPECT_NE(Trace.FindText("#16"), nullptr);
    EXPECT_EQ(Trace.FindText("#32"), nullptr);
    EXPECT_NE(Trace.FindText("#14"), nullptr);
}

TEST_F(RaceDisplay, GapReadoutShowsSignedTimeAndEnds)
{
    // A positive gap is shown in red with a plus, a negative one in green with a minus and its
    // size without the sign.
    Race->GapShown = 1;
    Race->GapSeconds = 1.0f;
    Race->GapTimer = 0.0f;
    Frame();
    const STrace::SItem* gap = Trace.FindText("+ 00:01.00");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->Colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(gap->X, -500.0f); // slid out at t = 0
    Race->GapSeconds = -2.5f;
    Race->GapTimer = 5.6f;
    Frame();
    gap = Trace.FindText("- 00:02.50");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->Colour, 0xFF66FF66u);
    EXPECT_FLOAT_EQ(gap->X, 0.0f);
    // Close enough to the end for one frame to finish the readout. That frame clears GapShown, and
    // the one after must no longer draw the text.
    Race->GapTimer = 14.98f;
    Frame();
    EXPECT_EQ(Race->GapShown, 0);
    Frame();
    EXPECT_EQ(Trace.FindText("- 00:02.50"), nullptr);
}

TEST_F(RaceDisplay, SpeedInMilesWithTheImperialOption)
{
    Race->Vehicles[0].Speed = 100.0f;
    Frame();
    EXPECT_NE(Trace.FindText("100"), nullptr);
    EXPECT_EQ(Trace.Sprites(1), 1);
    // This bit of the option word switches the readout to miles: 100 km/h is 62.1 mph, shown as
    // 62.
    Data->Profile.block.optionWord |= 0x40000000u;
    Frame();
    EXPECT_NE(Trace.FindText("62"), nullptr);
    EXPECT_EQ(Trace.Sprites(2), 1); // the mph dial
}

TEST_F(RaceDisplay, GearTextsAndShiftLightStayInsideTheForwardGears)
{
    CVehicle& car = Race->Vehicles[0];
    car.GearCount = 5;
    // The five forward gears get 3.0, 2.6, 2.2, 1.8 and 1.4. Gear n has its ratio at index n - 1,
    // so for gear 5 the next index lies past the forward gears.
    for (int32_t g = 0; g < 5; ++g)
        car.GearRatios[g] = 3.0f - 0.4f * float(g);
    car.GearRatios[7] = 50.0f; // reverse: would give a threshold far below any speed
    car.UpshiftSpeed = 600.0f;
    car.TopEngineSpeed = 700.0f;
    struct Case
    {
        int32_t Gear;
        float EngineSpeed;
        const char* Text;
        bool Lit;
    };
    const Case cases[] = {
        {-1, 100.0f, "R", false}, // reverse: no light
        {0, 100.0f, "N", false},  {2, 650.0f, "2", true},
        {2, 100.0f, "2", false},  {5, 100.0f, "5", false}, // top gear: no next ratio, no light
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Gear);
        car.SelectedGear = c.Gear;
        car.EngineSpeed = c.EngineSpeed;
        // The level carries over from frame to frame, so without this a lit case would leak into
        // the dark one after it.
        Race->ShiftLightLevel = 0.0f;
        // The light fades rather than switches; 20 frames are enough for it to reach 0.6, the
        // level taken as lit here.
        for (int i = 0; i < 20; ++i)
            Frame();
        EXPECT_NE(Trace.FindText(c.Text), nullptr);
        EXPECT_EQ(Race->ShiftLightLevel >= 0.6f, c.Lit);
    }
}

TEST_F(RaceDisplay, NeedleRestsWithoutATopEngineSpeed)
{
    CVehicle& car = Race->Vehicles[0];
    car.TopEngineSpeed = 0.0f;
    car.EngineSpeed = 500.0f;
    for (int i = 0; i < 10; ++i)
        Frame();
    // With a top engine speed of zero there is nothing to measure 500 against, so the needle has
    // to stay at exactly 0 instead of dividing by zero.
    EXPECT_EQ(Race->NeedleValue, 0.0f);
    // The needle is driven on from the same value, not reset, so a NaN or infinity picked up
    // during the first frames would still show in the last check.
    car.TopEngineSpeed = 600.0f;
    for (int i = 0; i < 200; ++i)
        Frame();
    EXPECT_GT(Race->NeedleValue, 0.1f);
    EXPECT_TRUE(std::isfinite(Race->NeedleValue));
}

TEST_F(RaceDisplay, LapPanelGrowsAFourthRowAfterTheFirstLap)
{
    Race->ElapsedRaceTime = 30.0f;
    Race->LapTimeCurrent = 30.0f;
    Frame();
    EXPECT_EQ(Trace.Sprites(14), 1);
    EXPECT_EQ(Trace.Sprites(15), 0);
    EXPECT_NE(Trace.FindText("race"), nullptr);
    EXPECT_NE(Trace.FindText("--:--:--"), nullptr);
    EXPECT_EQ(Trace.FindText("last"), nullptr);
    // A last lap time is what brings the "last" row and, with it, the taller panel of row 15 in
    // place of row 14.
    Race->LapTimeLast = 28.0f;
    Race->LapTimeBest = 28.0f;
    Frame();
    EXPECT_EQ(Trace.Sprites(15), 1);
    EXPECT_NE(Trace.FindText("last"), nullptr);
    EXPECT_NE(Trace.FindText("00:28.00"), nullptr);
    Data->Session.RaceType = RACE_HELICOPTER;
    Frame();
    EXPECT_EQ(Trace.Sprites(14) + Trace.Sprites(15), 0);
}

TEST_F(RaceDisplay, TopSpeedUnlocksItsAchievement)
{
    auto* state = Data->Profile.achievements.FindAs<SAchievementState>(25);
    ASSERT_NE(state, nullptr);
    Race->Vehicles[0].Speed = 279.0f;
    Frame();
    EXPECT_FALSE(state->unlocked);
    // The limit itself counts: 279 leaves the achievement locked and 280 unlocks it. Drawing the
    // frame is what does so.
    Race->Vehicles[0].Speed = 280.0f;
    Frame();
    EXPECT_TRUE(state->unlocked);
}

TEST_F(RaceDisplay, ChatLinesFadeInAndOutAndArePrintedAsTyped)
{
    Data->Session.Online = true;
    // Percent signs show that the line is never used as a format string; there, %n would write to
    // memory and %s would read a missing argument.
    std::strcpy(Race->ChatLines[0], "%n%s%d");
    Race->ChatTimers[0] = 4.0f;
    Race->ChatKinds[0] = 0;
    std::vector<float> alphas;
    // The bound ends the loop should the timer stick above zero; the size checks below then fail.
    for (int i = 0; i < 250 && Race->ChatTimers[0] != 0.0f; ++i)
    {
        Frame();
        const STrace::SItem* line = nullptr;
        // Only the copy at x = 34 is taken, so the same text drawn elsewhere, such as a shadow,
        // cannot stand in for it.
        for (const STrace::SItem& item : Trace.Items)
            if (item.Text == "%n%s%d" && item.X == 34.0f)
                line = &item;
        // A missing line is noted as -1, which lies outside the tolerance of every alpha checked
        // below.
        alphas.push_back(line ? float(line->Colour >> 24) / 255.0f : -1.0f);
    }
    ASSERT_GE(alphas.size(), 240u);
    // 4 s at 1/60 s make 240 frames. One more is allowed because repeated subtraction in floats
    // can leave a sliver of time.
    EXPECT_LE(alphas.size(), 241u);        // 4 s of frames
    EXPECT_NEAR(alphas[0], 0.0f, 0.01f);   // t = 4
    // The fade-in takes 0.25 s, or 15 frames, so after 7 of them the alpha is 7 / 15 = 0.467. The
    // fade-out mirrors it: 8 frames left give 8 / 15 = 0.533.
    EXPECT_NEAR(alphas[7], 0.467f, 0.01f); // 7 frames in
    EXPECT_NEAR(alphas[15], 1.0f, 0.01f);  // 0.25 s in
    EXPECT_NEAR(alphas[120], 1.0f, 0.01f);
    EXPECT_NEAR(alphas[225], 1.0f, 0.01f);   // 0.25 s before the end
    EXPECT_NEAR(alphas[232], 0.533f, 0.01f); // 8 frames before the end
    Frame();
    EXPECT_EQ(Trace.FindText("%n%s%d"), nullptr); // gone once its timer ran out
}

TEST_F(RaceDisplay, ACarUnderTheTopPanelsDimsThemToHalfIn20Frames)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    ShowCarAt(0, 640, 100);
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_NEAR(Race->HudDim, 1.0f, 1e-5f);
    // Dimming is complete by now, so this frame's panels are drawn with all of it: half of 255,
    // cut to 127.
    Frame();
    int panels = 0;
    for (const STrace::SItem& item : Trace.Items)
        if (item.Row == 6 || item.Row == 7)
        {
            EXPECT_EQ(item.Colour >> 24, 127u);
            ++panels;
        }
    // Without this count the loop above would pass even if neither panel had been drawn.
    EXPECT_EQ(panels, 2);
    ShowCarAt(0, 640, 300); // below the panels
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(Race->HudDim, 0.0f);
    // At the same height as the first position but further right, which shows that the test for
    // dimming looks at both axes.
    ShowCarAt(0, 700, 100); // beside them
    Frame();
    EXPECT_EQ(Race->HudDim, 0.0f);
}

TEST_F(RaceDisplay, RespawnIndicatorShowsOnceStuckFor075Seconds)
{
    ShowCarAt(0, 400, 300);
    struct Case
    {
        float Stuck, Hold;
        bool Pending;
        float Fade;
        int Shown;
        uint32_t Alpha;
    };
    // From 0.75 s stuck the alpha rises over a quarter second: (0.875 - 0.75) / 0.25 = 0.5, or
    // 127. Once a respawn is pending RespawnFade sets it instead, so 0.5 gives 127 although the
    // car has been stuck for 1 s. In the last case the hold timer alone brings the indicator up,
    // still at alpha 0.
    const Case cases[] = {
        {0.7f, 0.0f, false, 0.0f, 0, 0},     {0.75f, 0.0f, false, 0.0f, 1, 0},
        {0.875f, 0.0f, false, 0.0f, 1, 127}, {1.0f, 0.5f, false, 0.0f, 1, 255},
        {1.0f, 1.0f, true, 0.5f, 1, 127},    {0.0f, 0.2f, false, 0.0f, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Stuck);
        Race->RespawnTimers[0] = c.Stuck;
        Race->RespawnTimers[1] = c.Hold;
        Race->RespawnPending = c.Pending;
        Race->RespawnFade = c.Fade;
        Frame();
        ASSERT_EQ(Trace.Sprites(12), c.Shown);
        for (const STrace::SItem& item : Trace.Items)
            if (item.Row == 12)
            {
                EXPECT_EQ(item.Colour >> 24, c.Alpha);
                EXPECT_FLOAT_EQ(item.X, 400.0f);
                EXPECT_FLOAT_EQ(item.Y, 250.0f); // 50 units above the car
            }
    }
    // The last case left the indicator showing, so the pause is what has to hide it.
    Race->Paused = 1;
    Frame();
    EXPECT_EQ(Trace.Sprites(12), 0);
}

TEST_F(RaceDisplay, NameTagsFadeAfterTheStartAndComeBackOnline)
{
    std::strcpy(Race->Level.GridSlots[0].DriverName, "Me");
    std::strcpy(Race->Level.GridSlots[1].DriverName, "%s");
    std::strcpy(Race->Level.GridSlots[2].DriverName, "%n%d");
    // A name filling its whole field, with no end.
    std::memset(Race->Level.GridSlots[3].DriverName, 'x', GRID_SLOT_NAME_SIZE);
    for (int32_t i = 0; i < 4; ++i)
    {
        Race->Level.GridSlots[i].Car = &Race->Vehicles[i];
        ShowCarAt(i, 200.0f + 200.0f * float(i), 400.0f);
    }
    // Joins the first two characters of every name found, in drawing order, so one string checks
    // which tags appear, their order and that none is doubled.
    auto names = [this]
    {
        std::string shown;
        for (const STrace::SItem& item : Trace.Items)
            if (item.Row == 0 && (item.Text == "Me" || item.Text == "%s" || item.Text == "%n%d" ||
                                  item.Text == std::string(GRID_SLOT_NAME_SIZE, 'x')))
                shown += item.Text.substr(0, 2) + ",";
        return shown;
    };
    struct Case
    {
        bool Online;
        float Elapsed;
        const char* Names;
        int Tags;
    };
    // Each tag is two sprites, so four cars make 8 and three make 6. The viewed car's own name
    // goes first, between 0.3 and 0.6 s; online, the others' names return later on.
    const Case cases[] = {
        {false, 0.3f, "Me,%s,%n,xx,", 8},
        {false, 0.6f, "%s,%n,xx,", 6},
        {false, 1.0f, "", 0},
        {true, 4.0f, "", 0},
        {true, 5.5f, "%s,%n,xx,", 6},
    };
    Race->RaceRunning = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Elapsed);
        Data->Session.Online = c.Online;
        Race->ElapsedRaceTime = c.Elapsed;
        Race->HudClock = 0.0f; // the others' names are shown, not blinked away
        Frame();
        EXPECT_EQ(names(), c.Names);
        EXPECT_EQ(Trace.Sprites(22) + Trace.Sprites(23) + Trace.Sprites(24) + Trace.Sprites(25), c.Tags);
    }
    // A retired car has no tag; even slots hang left, odd ones right.
    Data->Session.Online = false;
    Race->ElapsedRaceTime = 0.3f;
    Race->Vehicles[2].Retired = 1;
    Frame();
    // With slot 2 retired, slot 0 is the only even one left, against slots 1 and 3 of the odd
    // ones.
    EXPECT_EQ(Trace.Sprites(24), 1);
    EXPECT_EQ(Trace.Sprites(22), 2);
}

TEST_F(RaceDisplay, FinishedBannerAndMovieDrawNoPanels)
{
    Race->PlayerFinished = 1;
    Frame();
    EXPECT_TRUE(Trace.Items.empty());
    Race->PlayerFinished = 0;
    Race->IntroBannerShown = 1;
    Frame();
    // Only the dial is checked here, as the banner may put items of its own into the trace.
    EXPECT_EQ(Trace.Sprites(1), 0);
    Race->IntroBannerShown = 0;
    Race->Stopped = 1;
    Frame();
    EXPECT_TRUE(Trace.Items.empty());
}

TEST_F(RaceDisplay, CarnageCounterAndSplatRequest)
{
    Race->CarnagePopUpTimer = 3.7f;
    Race->CarnagePoints = 450;
    Race->CarnageWindowTimer = 2.0f;
    Race->CarnageCount = 7;
    Frame();
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, 450 would become part of the escape.
    EXPECT_NE(Trace.FindText("\x80"
                             "450"),
              nullptr);
    EXPECT_NE(Trace.FindText("7"), nullptr);
    EXPECT_EQ(Trace.Sprites(33), 2);
    EXPECT_EQ(Race->BloodSplatRequest, 1);
    // Without the menu's animation no splat is drawn and the request waits.
    Race->Level.EnableDynamicCrowd = 1;
    Frame();
    EXPECT_EQ(Trace.Sprites(32), 0);
}

// The in-race menu's splat animation, over no texture.
struct SSplatMenus : zvtest::RecordingRaceMenus
{
    HGE_Animation* GetSplatAnimation() override { return &Splat; }
    // Ten frames, so 0 to 9 are the valid indices, and a rate of 0, so the animation does not
    // advance by itself.
    HGE_Animation Splat{0, 10, 0.0f, 64, 346, 64, 64};
};

TEST_F(RaceDisplay, BloodSplatsNeedTheMenusAnimationAndFade)
{
    Race->Level.EnableDynamicCrowd = 1;
    Race->BloodSplatRequest = 1;
    Frame(); // the fixture's menus have no animation
    EXPECT_EQ(Race->BloodSplatRequest, 1);
    EXPECT_EQ(Race->Splats[0].Life, 0.0f);
    SSplatMenus menus;
    Race->SetRaceMenus(&menus);
    Frame();
    EXPECT_EQ(Race->BloodSplatRequest, 0);
    // A copy, not a reference, because the next frame changes the slot and its old values are
    // needed for comparison.
    const CGameControl::SSplatSlot first = Race->Splats[0];
    EXPECT_FLOAT_EQ(first.Alpha, 0.7f);
    EXPECT_FLOAT_EQ(first.Scale, 0.75f);
    EXPECT_GE(first.Life, 1.0f);
    EXPECT_LE(first.Life, 2.0f);
    EXPECT_GE(first.X, 1140.0f);
    EXPECT_LE(first.X, 1240.0f);
    EXPECT_GE(first.Y, 300.0f);
    EXPECT_LE(first.Y, 400.0f);
    EXPECT_GE(first.Frame, 0);
    EXPECT_LE(first.Frame, 9);
    EXPECT_EQ(Trace.Sprites(32), 0); // drawn from the next frame on
    Frame();
    EXPECT_EQ(Trace.Sprites(32), 1);
    // The alpha comes from the life before this frame's fall: a life of 1.5 gives 0.75, and the
    // life then drops by 1/30.
    EXPECT_FLOAT_EQ(Race->Splats[0].Alpha, first.Life / 2.0f);
    EXPECT_FLOAT_EQ(Race->Splats[0].Life, first.Life - 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(Race->Splats[0].Scale, 0.76f);
    // The longest life of 2 lasts 60 frames at 1/30 each, so 80 are enough for any random start.
    for (int i = 0; i < 80 && Race->Splats[0].Life != 0.0f; ++i)
        Frame();
    EXPECT_EQ(Race->Splats[0].Life, 0.0f); // free again within its life
    // The local menus die with this scope while Race lives on into TearDown, so the fixture's own
    // menus are put back first.
    Race->SetRaceMenus(&Menus);
}

TEST_F(RaceDisplay, AFrameAllocatesNothing)
{
    Data->Session.Online = true;
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race->Vehicles[0].HighestCheckpoint = 4;
    Race->GapShown = 1;
    Race->GapSeconds = 1.5f;
    std::snprintf(Race->ChatLines[1], sizeof Race->ChatLines[1], "hello");
    Race->ChatTimers[1] = 4.0f;
    Race->CarnageWindowTimer = 1.0f;
    Race->CarnagePopUpTimer = 2.0f;
    // Switches on as many parts as possible at once, since a part that is not drawn could allocate
    // without being noticed.
    Race->RespawnTimers[0] = 1.0f;
    Race->Level.EnableDynamicCrowd = 1;
    SSplatMenus menus;
    Race->SetRaceMenus(&menus);
    for (int32_t i = 0; i < 4; ++i)
    {
        Race->Level.GridSlots[i].Car = &Race->Vehicles[i];
        ShowCarAt(i, 300.0f + 100.0f * float(i), 300.0f);
    }
    Race->ElapsedRaceTime = 0.2f;
    // The trace copies texts into strings and grows a vector, and those allocations would be
    // counted as the display's.
    Race->DisplayTrace = nullptr;
    const int32_t types[] = {RACE_TIMETRIAL, RACE_STANDARD,   RACE_SURVIVAL, RACE_CHECKPOINT,
                             RACE_SLALOM,    RACE_HELICOPTER, RACE_LICENSE};
    for (int32_t type : types)
    {
        SCOPED_TRACE(type);
        Data->Session.RaceType = type;
        // Anything set up once on first use falls outside the count; what is measured is the
        // steady cost of 30 frames for each race type.
        Race->Draw(); // warm-up
        zvtest::allocs::Start();
        for (int i = 0; i < 30; ++i)
            Race->Draw();
        const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
        EXPECT_EQ(counted.Allocations, 0u);
    }
    Race->SetRaceMenus(&Menus);
}

} // namespace
