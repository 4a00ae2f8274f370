// The bonus multiplier, the photo styles and the bonus pop-ups.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "../../engine/render/HgeTestLayer.h"
#include "ScoreFixture.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/InterfaceFonts.h"
#include "game/vehicle/Wheel.h"

namespace
{

class Scoring : public zvtest::ScoreFixture
{
};

TEST_F(Scoring, TheMultiplierFollowsTheCarClassAndTheSessionsMode)
{
    struct Case
    {
        const char* Name;
        int32_t CarClass;
        bool Single, Online, Event;
        int32_t ArcadeDifficulty, CareerGroup;
        float Multiplier;
    };
    const Case cases[] = {
        {"single, arcade difficulty 2", 4, true, false, false, 2, 0, 6.0f},
        {"single, arcade difficulty 1", 4, true, false, false, 1, 0, 4.5f},
        {"single, arcade difficulty 0", 4, true, false, false, 0, 0, 3.0f},
        {"single, top class", 0, true, false, false, 0, 0, 7.0f},
        {"career difficulty 5", 2, false, false, true, 2, 5, 7.5f},
        {"career difficulty 2", 2, false, false, true, 2, 2, 3.75f},
        {"career difficulty 1", 2, false, false, true, 2, 1, 2.5f},
        {"career group out of range", 2, false, false, true, 2, 9, 2.5f},
        {"online event", 2, false, true, true, 2, 5, 0.25f},
        {"online race without an event", 2, false, true, false, 2, 5, 2.5f},
    };
    MakeCars(2, 1);
    for (const Case& c : cases)
    {
        Info.Class = c.CarClass;
        Data->Session.SingleRace = c.Single;
        Data->Session.Online = c.Online;
        Data->Session.Event = c.Event;
        Data->Profile.block.selection[0].difficulty = c.ArcadeDifficulty;
        Data->Profile.block.currentGroup = c.CareerGroup;
        EXPECT_FLOAT_EQ(Race.GetXpMultiplier(), c.Multiplier) << c.Name;
        // What the car's drift scoring reads.
        EXPECT_FLOAT_EQ(static_cast<IVehicleRace&>(Race).GetXpMultiplier(), c.Multiplier) << c.Name;
    }
    // The player's slot without a car record, or no slot at all: 1.
    Race.Level.GridSlots[1].CarInfo = nullptr;
    EXPECT_FLOAT_EQ(Race.GetXpMultiplier(), 1.0f);
    Race.PlayerIndex = 2;
    EXPECT_FLOAT_EQ(Race.GetXpMultiplier(), 1.0f);
}

class PhotoStyles : public zvtest::ScoreFixture
{
protected:
    void SetUp() override
    {
        ScoreFixture::SetUp();
        SingleRace(RACE_HELICOPTER, 2); // M = 6 with class 4
        MakeCars(2, 0);
        Car().Wheels[2] = new SWheel;
        Plain();
    }
    CVehicle& Car() { return Race.Vehicles[0]; }
    // A car that meets none of the conditions.
    void Plain()
    {
        CVehicle& car = Car();
        Race.HelicopterFrameOffset = 0.5f;
        car.WallContactTimer = car.ScrapeTimer = 0.0f;
        car.Speed = 100.0f;
        car.FacingBackwards = 0;
        car.DriftLevel = 0.0f;
        car.Wheels[2]->SmoothedCombinedSlip = 0.0f;
    }
};

TEST_F(PhotoStyles, EachConditionSetsItsBitAndPaysByTheMultiplier)
{
    ASSERT_FLOAT_EQ(Race.GetXpMultiplier(), 6.0f);
    struct Case
    {
        uint32_t Bit;
        void (*Set)(CGameControl&, CVehicle&);
    };
    const Case cases[] = {
        {1, [](CGameControl& r, CVehicle&) { r.HelicopterFrameOffset = 0.19f; }},
        {2, [](CGameControl&, CVehicle& c) { c.WallContactTimer = 0.1f; }},
        {4, [](CGameControl&, CVehicle& c) { c.ScrapeTimer = 0.1f; }},
        {8, [](CGameControl&, CVehicle& c) { c.Speed = 201.0f; }},
        {16, [](CGameControl&, CVehicle& c) { c.Speed = 7.9f; }},
        {32, [](CGameControl&, CVehicle& c) { c.FacingBackwards = 1; }},
        {64, [](CGameControl&, CVehicle& c) { c.DriftLevel = 0.16f; }},
        {128, [](CGameControl&, CVehicle& c) { c.Wheels[2]->SmoothedCombinedSlip = 0.56f; }},
        {256, [](CGameControl& r, CVehicle&) { r.HelicopterFrameOffset = 0.96f; }},
    };
    for (const Case& c : cases)
    {
        Plain();
        c.Set(Race, Car());
        EXPECT_EQ(Race.ScorePhotoBonus(1), 900) << c.Bit;
        EXPECT_EQ(Race.PhotoStyles[1], c.Bit);
    }
    // None: bit 512 and M x 50.
    Plain();
    EXPECT_EQ(Race.ScorePhotoBonus(2), 300);
    EXPECT_EQ(Race.PhotoStyles[2], 512u);
    // Two bits pay twice.
    Car().Speed = 250.0f;
    Car().DriftLevel = 0.5f;
    EXPECT_EQ(Race.ScorePhotoBonus(0), 1800);
    EXPECT_EQ(Race.PhotoStyles[0], 72u);
    // The limits themselves set nothing.
    Plain();
    Race.HelicopterFrameOffset = 0.2f;
    Car().Speed = 200.0f;
    Car().DriftLevel = 0.15f;
    Car().Wheels[2]->SmoothedCombinedSlip = 0.55f;
    EXPECT_EQ(Race.ScorePhotoBonus(0), 300);
    // Photos past the three gates score nothing and record nothing.
    EXPECT_EQ(Race.ScorePhotoBonus(3), 0);
    EXPECT_EQ(Race.ScorePhotoBonus(-1), 0);
}

TEST_F(PhotoStyles, TenStylesOverThePhotosOfAnyRacesCompleteTheAchievement)
{
    SAchievementState& state = Achievement(27);
    state.progress = 1; // a centred photo of an earlier race
    // Bits 2, 4, 8, 64, 128 in one photo.
    Car().WallContactTimer = Car().ScrapeTimer = 1.0f;
    Car().Speed = 250.0f;
    Car().DriftLevel = 0.5f;
    Car().Wheels[2]->SmoothedCombinedSlip = 0.9f;
    Race.ScorePhotoBonus(0);
    // 16, 32, 256, then a plain one.
    Plain();
    Car().Speed = 1.0f;
    Car().FacingBackwards = 1;
    Race.HelicopterFrameOffset = 0.99f;
    Race.ScorePhotoBonus(1);
    EXPECT_EQ(state.progress, 511u);
    EXPECT_EQ(state.unlocked, 0);
    Plain();
    Race.ScorePhotoBonus(2);
    EXPECT_EQ(state.progress, 1023u);
    EXPECT_EQ(state.unlocked, 1);
    // This race's photos collected all but the centred bit, for the
    // objectives.
    EXPECT_EQ(Race.PhotoStyleBits, 1022u);
}

// The pop-ups drawn frame by frame on the recording device.
class BonusPopups : public zvtest::ScoreFixture
{
protected:
    static constexpr float FRAME = 2.0f / 120.0f;

    void SetUp() override
    {
        ScoreFixture::SetUp();
        SingleRace(RACE_STANDARD, 2);
        MakeCars(2, 0);
        const auto fonts = zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Interface";
        std::filesystem::create_directories(Folder.Path() / "Graphics" / "Interface");
        for (const char* file : {"lizzy.fnt", "lizzy.dds"})
            std::filesystem::copy_file(fonts / file, Folder.Path() / "Graphics" / "Interface" / file);
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        ASSERT_NE(Font->Texture, 0u);
        SavedFont = g_InterfaceFonts[FONT_PROXIMABOLD];
        g_InterfaceFonts[FONT_PROXIMABOLD] = Font.get();
        // Backgrounds 1 to 3, each on a texture of its own, hot spot in the middle.
        for (int32_t i = 0; i < 3; ++i)
        {
            Textures[i] = Layer.Hge->Texture_Create(64, 64);
            auto* sprite = new HGE_Animation(Textures[i], 4, 10.0f, 0, 0, 60, 20);
            sprite->HotX = 30.0f;
            sprite->HotY = 10.0f;
            Race.HudSprites[8 + i] = sprite;
        }
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            delete Race.HudSprites[8 + i];
            Race.HudSprites[8 + i] = nullptr;
        }
        g_InterfaceFonts[FONT_PROXIMABOLD] = SavedFont;
        Font.reset();
        ScoreFixture::TearDown();
    }

    void DrawFrame()
    {
        Layer.Device.Draws.clear();
        ASSERT_TRUE(Layer.Hge->Gfx_BeginScene());
        Race.DrawBonusPopup();
        Layer.Hge->Gfx_EndScene();
    }
    // The first quad of background `which` (1 to 3) drawn this frame.
    const SHgeVertex* Background(int32_t which) const
    {
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            if (d.Texture == Textures[which - 1] && !d.Vertices.empty())
                return &d.Vertices[0];
        return nullptr;
    }
    // Colours of the text glyphs drawn this frame.
    std::vector<uint32_t> TextColours() const
    {
        std::vector<uint32_t> colours;
        for (const SHgeDrawRecord& d : Layer.Device.Draws)
            if (d.Texture == Font->Texture)
                for (const SHgeVertex& v : d.Vertices)
                    colours.push_back(v.colour);
        return colours;
    }
    // Frames until background `which` stops showing (at most `limit`).
    int32_t FramesShown(int32_t which, int32_t limit = 1000)
    {
        int32_t frames = 0;
        for (; frames < limit; ++frames)
        {
            DrawFrame();
            if (!Background(which))
                break;
        }
        return frames;
    }
    void StartDrift(float at, bool perfect)
    {
        Race.DriftBonus.Active = 1;
        Race.DriftBonus.ShownTime = 0.0f;
        Race.DriftBonus.StartTime = at;
        Race.DriftBonus.Perfect = perfect;
        Race.DriftBonus.Points = 120;
        Race.DriftBonus.PerfectPoints = 600;
    }
    void StartBonus(float at, int32_t kind, bool shortStyle = false)
    {
        Race.RaceClock = at;
        Race.StartBonusPopup(kind, 450, 5);
        Race.BonusPopup.Short = shortStyle;
    }

    zvtest::HgeTestLayer Layer;
    std::unique_ptr<HGE_Font> Font;
    HGE_Font* SavedFont = nullptr;
    HTEXTURE Textures[3] = {};
};

TEST_F(BonusPopups, EachPopupShowsForItsDurationAndEnds)
{
    // 3 s, 5 s perfect, 5 s slalom, 3 s shared, 1.5 s short: 60 frames a second.
    StartDrift(1.0f, false);
    EXPECT_EQ(FramesShown(1), 180);
    EXPECT_EQ(Race.DriftBonus.Active, 0);
    StartDrift(1.0f, true);
    EXPECT_EQ(FramesShown(1), 300);
    Race.SlalomPopup = {1, 0.0f, 250};
    EXPECT_EQ(FramesShown(1), 300);
    EXPECT_EQ(Race.SlalomPopup.Active, 0);
    StartBonus(2.0f, BONUS_PENALTY);
    EXPECT_EQ(FramesShown(2), 180);
    EXPECT_EQ(Race.BonusPopup.Active, 0);
    StartBonus(2.0f, BONUS_TIME, true);
    EXPECT_EQ(FramesShown(3), 90);
    StartBonus(2.0f, BONUS_PERFECT_LAP, true); // the wide kinds keep background 1
    EXPECT_EQ(FramesShown(1), 90);
}

TEST_F(BonusPopups, BackgroundsFadeOutOverTheLastHalfSecondAndTextsFadeIn)
{
    StartBonus(2.0f, BONUS_OVERTAKE);
    DrawFrame(); // t = 0: the text is transparent, the background opaque
    ASSERT_NE(Background(1), nullptr);
    EXPECT_EQ(Background(1)->colour, 0xFFFFFFFFu);
    std::vector<uint32_t> text = TextColours();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0] >> 24, 0u);
    for (int32_t i = 0; i < 14; ++i)
        DrawFrame(); // t = 14 frames: alpha 2t = 0.4667
    EXPECT_EQ(TextColours()[0] >> 24, uint32_t(2.0f * 14.0f * FRAME * 255.0f));
    EXPECT_EQ(Background(1)->colour, 0xFFFFFFFFu);
    while (Race.BonusPopup.Timer < 2.75f - 1e-4f)
        DrawFrame();
    DrawFrame(); // t = 2.75: alpha 2 x 0.25 for both
    const uint32_t half = uint32_t(2.0f * (3.0f - Race.BonusPopup.Timer + FRAME) * 255.0f);
    EXPECT_NEAR(double(Background(1)->colour >> 24), double(half), 1.0);
    EXPECT_EQ(Background(1)->colour & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NEAR(double(TextColours()[0] >> 24), double(half), 1.0);

    // While the loading picture still covers the screen the texts dim by
    // half its fade; the background does not.
    StartBonus(3.0f, BONUS_OVERTAKE);
    Race.LoadingPictureFade = 1.0f;
    for (int32_t i = 0; i < 40; ++i)
        DrawFrame();
    EXPECT_EQ(Background(1)->colour, 0xFFFFFFFFu);
    EXPECT_EQ(TextColours()[0] >> 24, 127u);
}

TEST_F(BonusPopups, TheDriftAndTheSharedPopupTakeTurnsInTheOrderTheyStarted)
{
    StartDrift(1.0f, false);
    StartBonus(2.0f, BONUS_SLIPSTREAM);
    DrawFrame();
    EXPECT_NE(Background(1), nullptr);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{0}); // the drift's sound
    EXPECT_FLOAT_EQ(Race.BonusPopup.Timer, 0.0f);          // waits
    StopSounds();
    int32_t frames = 1;
    for (; Race.DriftBonus.Active && frames < 1000; ++frames)
        DrawFrame();
    EXPECT_EQ(frames, 181);
    // The frame the drift ended in starts the slipstream bonus, with its
    // sound, for its whole 3 s.
    EXPECT_FLOAT_EQ(Race.BonusPopup.Timer, FRAME);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{3});
    EXPECT_EQ(FramesShown(1), 179);

    // The other way round; a tie goes to the drift.
    StopSounds();
    StartBonus(1.0f, BONUS_OVERTAKE);
    StartDrift(2.0f, false);
    DrawFrame();
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{2});
    EXPECT_FLOAT_EQ(Race.DriftBonus.ShownTime, 0.0f);
    StopSounds();
    StartBonus(3.0f, BONUS_OVERTAKE);
    StartDrift(3.0f, false);
    DrawFrame();
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{0});
    EXPECT_FLOAT_EQ(Race.BonusPopup.Timer, 0.0f);
}

TEST_F(BonusPopups, PositionsAndTheHelicopterShift)
{
    struct Case
    {
        const char* Name;
        int32_t RaceType, Kind, Which;
        float X, Y; // where the background's hot spot goes
    };
    const Case cases[] = {
        {"overtake", RACE_STANDARD, BONUS_OVERTAKE, 1, 644.0f, 70.0f},
        {"penalty", RACE_SLALOM, BONUS_PENALTY, 2, 644.0f, 80.0f},
        {"time bonus", RACE_CHECKPOINT, BONUS_TIME, 2, 644.0f, 80.0f},
        {"photo", RACE_HELICOPTER, BONUS_PHOTO, 2, 1134.0f, 280.0f},
        {"perfect lap in a helicopter race", RACE_HELICOPTER, BONUS_PERFECT_LAP, 1, 1134.0f, 270.0f},
    };
    for (const Case& c : cases)
    {
        Data->Session.RaceType = c.RaceType;
        StartBonus(1.0f, c.Kind);
        DrawFrame();
        const SHgeVertex* corner = Background(c.Which);
        ASSERT_NE(corner, nullptr) << c.Name;
        EXPECT_FLOAT_EQ(corner->x, c.X - 30.0f) << c.Name;
        EXPECT_FLOAT_EQ(corner->y, c.Y - 10.0f) << c.Name;
    }
    Data->Session.RaceType = RACE_STANDARD;
    Race.BonusPopup.Active = 0;
    StartDrift(1.0f, false);
    DrawFrame();
    ASSERT_NE(Background(1), nullptr);
    EXPECT_FLOAT_EQ(Background(1)->x, 610.0f);
    Race.DriftBonus.Active = 0;
    Race.SlalomPopup = {1, 0.0f, 250};
    DrawFrame();
    ASSERT_NE(Background(1), nullptr);
    EXPECT_FLOAT_EQ(Background(1)->x, 1124.0f);
    EXPECT_FLOAT_EQ(Background(1)->y, 60.0f);
}

TEST_F(BonusPopups, APausedRaceHoldsTheTimersAndStillDraws)
{
    StartDrift(1.0f, true);
    Race.SlalomPopup = {1, 1.0f, 250};
    DrawFrame();
    Race.Paused = 1;
    const float drift = Race.DriftBonus.ShownTime, slalom = Race.SlalomPopup.Timer;
    for (int32_t i = 0; i < 400; ++i)
        DrawFrame();
    EXPECT_FLOAT_EQ(Race.DriftBonus.ShownTime, drift);
    EXPECT_FLOAT_EQ(Race.SlalomPopup.Timer, slalom);
    EXPECT_NE(Background(1), nullptr);
    EXPECT_EQ(Race.DriftBonus.Active, 1);
    Race.Paused = 0;
    DrawFrame();
    EXPECT_FLOAT_EQ(Race.DriftBonus.ShownTime, drift + FRAME);

    // A bonus that comes up during a pause starts, with its sound, when the
    // race goes on.
    Race.DriftBonus.Active = 0;
    StopSounds();
    Race.Paused = 1;
    StartBonus(4.0f, BONUS_OVERTAKE);
    DrawFrame();
    EXPECT_NE(Background(1), nullptr);
    EXPECT_TRUE(EffectsPlaying().empty());
    Race.Paused = 0;
    DrawFrame();
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{2});
    EXPECT_FLOAT_EQ(Race.BonusPopup.Timer, FRAME);
}

TEST_F(BonusPopups, PointsShowAsMoneyOrInAnOnlineEventAsExperience)
{
    // Without text entries only the points are drawn: one glyph a character.
    auto glyphs = [&]
    {
        DrawFrame();
        return TextColours().size() / 4;
    };
    StartBonus(1.0f, BONUS_OVERTAKE); // 450
    const size_t money = glyphs();
    EXPECT_GE(money, 3u); // the money sign, when the font has it, and 450
    EXPECT_LE(money, 4u);
    Data->Session.Online = Data->Session.Event = true;
    StartBonus(1.0f, BONUS_OVERTAKE);
    EXPECT_EQ(glyphs(), 6u); // "XP+450"
    // A penalty and a time bonus show their seconds, not their points.
    Data->Session.Online = Data->Session.Event = false;
    StartBonus(1.0f, BONUS_PENALTY);
    EXPECT_EQ(glyphs(), 3u); // "5''"
    StartBonus(1.0f, BONUS_TIME);
    EXPECT_EQ(glyphs(), 2u); // "+5"
}

} // namespace
