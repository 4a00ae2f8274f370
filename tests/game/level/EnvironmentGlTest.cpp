// The environment's frame on the GL device, through the frame's composite
// as a race shows it: Canyon01's road seen straight down, by day and in the
// night race, whose grading turns the colours' saturation over; the credits
// run's lamps before and after they switch.
#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "support/RaceStandIn.h"

#include "engine/world/WorldPictureFixture.h"

#include <string>

namespace
{

using namespace VELMOR;

// The sample content's race and game data on a fresh kernel, the catalogue
// read: what both pictures start from. Opened before the picture's world.
struct SSampleRace
{
    zvtest::RaceStandIn* Race = nullptr;
    CGameData* Data = nullptr;

    static void Paths()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    }
    void Register()
    {
        Race = new zvtest::RaceStandIn; // the kernel owns both
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->Catalogue.LoadTracks();
        Data->Catalogue.LoadRaces();
    }
    // The race's record as the current one, its type in the session.
    void Choose(const char* race)
    {
        const SRaceInfo* record = Data->SetCurrentRace(race);
        EXPECT_NE(record, nullptr) << race;
        Data->Session.RaceType = record ? record->RaceType : 0;
    }
    // The race's record and its track as the race loads them: the track file
    // on its Init, the level graphics on the loader thread (the sky by the
    // record), the collision at the first reset, which places the objects.
    void Load(const char* race, const char* track)
    {
        Choose(race);
        CLevel& level = Race->Level;
        UnloadLevel(level);
        Race->Loaded = false;
        ASSERT_TRUE(LoadTrackFile((std::string("Tracks\\") + track + ".trk").c_str(), level));
        ASSERT_TRUE(LoadLevelGraphics(level));
        Race->NewWorld();
        BuildLevelCollision(level);
        Race->Loaded = true;
    }
    void Unload()
    {
        if (Race)
            UnloadLevel(Race->Level);
        GetKernel()->RemoveAllEntities();
    }
};

// A picture world over the sample content, fog off, through the frame's
// composite as a race shows it.
struct RacePicture : WorldPictureFixture
{
    SSampleRace Sample;

    void SetUp() override
    {
        SSampleRace::Paths();
        Open(zvtest::SourceDir() / "content" / "sample", "EnvironmentGlTest", 320, 240);
        ASSERT_FALSE(HasFatalFailure());
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        Render->SetPostProcessEnabled(true);
        ASSERT_NO_FATAL_FAILURE(Sample.Register());
    }
    void TearDown() override
    {
        Sample.Unload();
        WorldPictureFixture::TearDown();
        DeleteKernel();
    }
    // Straight down from the height over the point.
    void LookDownAt(float x, float height, float z)
    {
        const float eye[3] = {x, height, z}, down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
    }
    // The race's frame at the elapsed time, the cells' pictures settled first.
    std::vector<uint32_t> RaceFrame(float elapsed, const char* picture)
    {
        Sample.Race->ElapsedRaceTime = elapsed;
        Sample.Race->RaceClock = elapsed;
        UpdateEnvironment(Sample.Race->Level);
        EXPECT_TRUE(SettleCells([&] { Frame(0, nullptr); }));
        return Frame(0, picture);
    }
};

struct NightPicture : RacePicture
{
    SCanyonRoad Road;

    std::vector<uint32_t> RoadFrame(const char* race, const char* picture)
    {
        EXPECT_NO_FATAL_FAILURE(ReadCanyonRoad(Road));
        EXPECT_NO_FATAL_FAILURE(Sample.Load(race, "Canyon01"));
        LookDownAt(Road.X, 16.0f, Road.Z);
        return RaceFrame(0.0f, picture);
    }
};

// The streak runs at night: the grading mixes each colour past its
// luminance (2 lum - c), so the red kerb that is the day's most saturated
// red turns to a colour with more green and blue than red.
TEST_F(NightPicture, TheNightRaceIsGraded)
{
    const std::vector<uint32_t> day = RoadFrame("CANYON01_RACE", "canyon_day.png");
    EXPECT_EQ(Render->GetPostProcess().GetParams().Grade[3], 0.0f);
    const std::vector<uint32_t> night = RoadFrame("CANYON01_STREAK", "canyon_night.png");
    EXPECT_EQ(Render->GetPostProcess().GetParams().Grade[3], 2.0f);
    // The layers keep their flag words' bit 8, the cell drawing's debug
    // switch, cleared: the ground is drawn in its own colours.
    int layers = 0;
    for (const SGridLayerSlot& slot : Sample.Race->Level.Settings.GridLayers)
        if (const SGridLayer* layer = slot.Model ? GetModelGridLayer(slot.Model) : nullptr)
        {
            ++layers;
            EXPECT_EQ(GetGridLayerFlags(layer) & GRID_FLAGS_DEBUG, 0u) << slot.Name;
        }
    EXPECT_GE(layers, 3);
    auto channel = [](uint32_t p, int shift) { return int(p >> shift & 0xFF); };
    size_t reddest = 0;
    int most = -1000;
    for (size_t i = 0; i < day.size(); ++i)
    {
        const int red = channel(day[i], 16) - (channel(day[i], 8) + channel(day[i], 0)) / 2;
        if (red > most)
            most = red, reddest = i;
    }
    EXPECT_GT(most, 60) << "a kerb's red is in view";
    const uint32_t p = night[reddest];
    EXPECT_LT(channel(p, 16), channel(p, 8)) << std::hex << day[reddest] << " at night " << p;
    EXPECT_LT(channel(p, 16), channel(p, 0)) << std::hex << day[reddest] << " at night " << p;
    // The road's grey keeps its brightness: the grading moves colour, not light.
    const float lane[3] = {Road.X + 3.0f * Road.Nx, 0.0f, Road.Z + 3.0f * Road.Nz};
    EXPECT_NEAR(Luma(AtPoint(night, lane[0], lane[1], lane[2])),
                Luma(AtPoint(day, lane[0], lane[1], lane[2])), 24);
}

// The credits run on Harbour01 with its day-time change: its lamp posts'
// lamps (shader kind 23, drawn only into the glow target) are lit while the
// day factor 4.4 t is under 0.5 (t below about 0.114) and not after. Seen
// straight down over a lamp post, the glow target read back after each frame.
struct CreditsLampPicture : RacePicture
{
    void SetUp() override
    {
        RacePicture::SetUp();
        ASSERT_NO_FATAL_FAILURE(Sample.Load("CREDITS", "Harbour01"));
    }
    // One frame at the elapsed time (kept in `shown` when asked), then the
    // glow target over the back buffer.
    std::vector<uint32_t> GlowAt(float elapsed, const char* frame, const char* glow,
                                 std::vector<uint32_t>* shown = nullptr)
    {
        Sample.Race->ElapsedRaceTime = elapsed;
        UpdateEnvironment(Sample.Race->Level);
        std::vector<uint32_t> picture = Frame(0, frame);
        if (shown)
            *shown = std::move(picture);
        Render->RestoreRenderTarget();
        Render->BeginScene();
        STextureCopy copy;
        copy.Source = Render->GetGlowTexture();
        copy.Clear = true;
        copy.CopyMode = 0;
        Render->GetPostProcess().DrawTextureToTarget(copy);
        Render->EndScene();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
        zvtest::GlRender::SavePng(glow, pixels, w, h);
        return pixels;
    }
};

TEST_F(CreditsLampPicture, TheLampsSwitchAsTheEveningFalls)
{
    CLevel& level = Sample.Race->Level;
    ASSERT_EQ(level.EnableDayTimeChange, 1);
    ASSERT_GT(level.Lamps.GetCount(), 0u);
    SModel* lamp = level.Lamps.ValueAtAs<SModel>(0);
    const STrackObject* post = nullptr;
    for (uint32_t i = 0; i < level.PlacedObjects.GetCount() && !post; ++i)
        if (level.PlacedObjects.ValueAtAs<STrackObject>(i)->Model == lamp)
            post = level.PlacedObjects.ValueAtAs<STrackObject>(i);
    ASSERT_NE(post, nullptr);
    const float eye[3] = {post->X, 11.5f, post->Z}, down[3] = {1.5707963f, 0.0f, 0.0f};
    PlaceCamera(eye, down);
    const float offset = level.DayTimeChangeOffset, duration = level.DayTimeChangeDuration;
    ASSERT_NE(Render->GetGlowTexture(), nullptr);
    std::vector<uint32_t> litFrame;
    const std::vector<uint32_t> lit =
        GlowAt(offset + 0.05f * duration, "credits_lit.png", "credits_lit_glow.png", &litFrame);
    EXPECT_NEAR(level.LampState, 0.22f, 1e-4f);
    // The pole stands at its placement: its top, straight under the eye,
    // is what the frame without the lamp post lacks; 3.5 m aside, past the
    // crossbar's end, the ground is the same in both.
    lamp->Word0 |= MODEL_WORD0_HIDDEN;
    std::vector<uint32_t> bare;
    GlowAt(offset + 0.05f * duration, "credits_no_post.png", "credits_no_post_glow.png", &bare);
    lamp->Word0 &= ~MODEL_WORD0_HIDDEN;
    const float top = 6.0f;
    EXPECT_FALSE(
        ColourWithin(AtPoint(litFrame, post->X, top, post->Z), AtPoint(bare, post->X, top, post->Z), 12))
        << std::hex << AtPoint(litFrame, post->X, top, post->Z);
    EXPECT_TRUE(ColourWithin(AtPoint(litFrame, post->X + 3.5f, 0.0f, post->Z + 3.5f),
                             AtPoint(bare, post->X + 3.5f, 0.0f, post->Z + 3.5f), 4));
    const std::vector<uint32_t> unlit =
        GlowAt(offset + 0.2f * duration, "credits_unlit.png", "credits_unlit_glow.png");
    EXPECT_NEAR(level.LampState, 0.88f, 1e-4f);
    // The lamps' parts carry the lit flag in the bit the drawing reads as
    // hidden: lit, they leave the glow target dark; unlit, their two heads
    // glow there as rings, and nothing else does.
    auto glowing = [](const std::vector<uint32_t>& pixels)
    {
        int n = 0;
        for (uint32_t p : pixels)
            n += Luma(p) > 120;
        return n;
    };
    EXPECT_EQ(glowing(lit), 0);
    EXPECT_GT(glowing(unlit), 200);
    // The switch itself, on either side of 4.4 t = 0.5 (t = 0.1136): still
    // lit at t = 0.11, unlit at 0.118.
    EXPECT_EQ(glowing(GlowAt(offset + 0.11f * duration, nullptr, "credits_t0110_glow.png")), 0);
    EXPECT_NEAR(level.LampState, 0.484f, 1e-4f);
    EXPECT_GT(glowing(GlowAt(offset + 0.118f * duration, nullptr, "credits_t0118_glow.png")), 200);
    EXPECT_NEAR(level.LampState, 0.5192f, 1e-4f);
    const auto [cx, cy] = Screen(post->X, 5.55f, post->Z);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t x = 0; x < Width; ++x)
            if (Luma(unlit[size_t(y) * Width + x]) > 120)
            {
                const int dx = int(x) - cx, dy = int(y) - cy;
                ASSERT_LT(dx * dx + dy * dy, 110 * 110) << x << ", " << y << " is far from the lamp";
            }
}

} // namespace
