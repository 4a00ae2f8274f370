// The environment update against the null-device renderer, whose setters
// keep what they were given: the day-time change, the lamps, the flash,
// the night grading and shadow quad, the racing line, the helicopter
// camera, the wet look, the grid layers and the rain copies.
#include "game/level/Environment.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderPC.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "engine/world/WrittenModel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "platform/audio/System.h"
#include "platform/store/Store.h"
#include "support/EffectsBank.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceStandIn.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

using VELMOR::CRenderPC;
using VELMOR::SPostParams;

namespace
{

// The fields the day-time change blends, and where each shows in the
// renderer with no flash: tint, bloom, post colour, light direction, grade gain.
constexpr uint32_t BLENDED[14] = {9, 10, 11, 45, 46, 47, 40, 28, 29, 30, 32, 1, 5, 44};

class Environment : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKernel();
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        ASSERT_TRUE(plat::store::Init());
        Data = new CGameData();
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        ASSERT_TRUE(Engine->DisplayMade);
        Render = static_cast<CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer());
        Race = std::make_unique<zvtest::RaceStandIn>();
        // The five values differ from each other and from the wet look's defaults of 0.65, 0.5 and
        // 0.3, so a test can tell which field reached the renderer and whether the record was read
        // at all.
        Record.ShadowAttenuator = 0.8f;
        Record.GlowReflection = 0.25f;
        Record.WetReflectionColorAttenuator = 0.4f;
        Record.WetSpecularPower = 0.9f;
        Record.WetReflectionOpacity = 0.6f;
        Data->Session.CurrentRace = &Record;
        Data->Session.RaceType = RACE_STANDARD;
        for (uint32_t n = 0; n < LIGHTING_FIELD_COUNT; ++n)
        {
            // Each index gets its own value in both blocks, so a field routed to the wrong place
            // shows up. Field 9, for instance, is 0.19 in the file's block and 2.9 in the target.
            File()[n] = 0.1f + 0.01f * float(n);
            Level().TargetLighting.Values[n] = 2.0f + 0.1f * float(n);
        }
        // The clock is reached through a free function and is not part of the level, so its pulse
        // phase and wet offsets would otherwise carry over from the test before.
        GetEnvironmentClock() = {};
    }
    void TearDown() override
    {
        Race.reset();
        Engine.reset();
        // The game data is deleted here by hand, so it is taken out of the kernel's entities
        // first. Otherwise the kernel would hold a dangling pointer when it is deleted.
        GetKernel()->Entities.RemoveValue(Data);
        delete Data;
        DeleteKernel();
        plat::store::Shutdown();
        unsetenv("XDG_DATA_HOME");
    }

    CLevel& Level() { return Race->Level; }
    // Points straight into the level's settings, so tests can write through it and later reads see
    // the current values, not a copy.
    float* File() { return Level().Settings.Lighting.Values; }
    const SPostParams& Post() const { return Render->GetPostProcess().GetParams(); }

    // The fourteen blended fields as the renderer holds them, in BLENDED's order.
    std::array<float, 14> Blended() const
    {
        // The light direction does not lie in field order: field 29 is read from Direction[2],
        // field 30 from Direction[1], and field 32 is held with its sign turned. With the file's
        // 0.42 in field 32, the renderer is expected to hold -0.42 in Direction[3].
        const SPostParams& p = Post();
        const float* d = Render->SceneLight.Direction;
        return {p.PostColor[0], p.PostColor[1], p.PostColor[2], p.GradeGain[0], p.GradeGain[1],
                p.GradeGain[2], p.Tint[3],      d[0],           d[2],           d[1],
                -d[3],          p.Tint[1],      p.BloomWeight,  p.GlowWeightB};
    }

    zvtest::TempDir Home;
    CGameData* Data = nullptr;
    // Engine and Race are pointers so that SetUp can build them after the game data is registered
    // and TearDown can destroy them before it is removed.
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    CRenderPC* Render = nullptr;
    std::unique_ptr<zvtest::RaceStandIn> Race;
    SRaceInfo Record{};
};

// The blend factor is (elapsed - offset) / duration, held at 1 once the duration has passed. Every
// case runs on the same level, so a result left over from an earlier case would fail the next one.
TEST_F(Environment, TheDayTimeChangeBlendsTheFourteenFieldsFromItsOffset)
{
    struct Case
    {
        uint8_t Enabled;
        float Offset, Duration, Elapsed;
        float T; // -1: the track file's lighting, the change not begun
    };
    // With offset 30 and duration 100, 80 s gives (80 - 30) / 100 = 0.5 and 500 s stays at 1. A
    // zero or negative duration must not be divided by: the file's values hold up to the offset,
    // and from 30 s on the target applies in full.
    const Case cases[] = {
        {1, 30, 100, 0, -1},  {1, 30, 100, 29.9f, -1}, {1, 30, 100, 30, 0},   {1, 30, 100, 80, 0.5f},
        {1, 30, 100, 130, 1}, {1, 30, 100, 500, 1},    {0, 30, 100, 200, -1}, // off: the target is unused
        {1, 30, 0, 29, -1},   {1, 30, 0, 30, 1},       {1, 30, 0, 31, 1},     // no duration: at once
        {1, 30, -5, 30, 1},
    };
    // A copy taken before any update, compared at the end to show that the blend works on its own
    // values and does not write back into the level's settings.
    const std::vector<float> before(File(), File() + LIGHTING_FIELD_COUNT);
    for (const Case& c : cases)
    {
        Level().EnableDayTimeChange = c.Enabled;
        Level().DayTimeChangeOffset = c.Offset;
        Level().DayTimeChangeDuration = c.Duration;
        Race->ElapsedRaceTime = c.Elapsed;
        UpdateEnvironment(Level());
        const std::array<float, 14> seen = Blended();
        for (uint32_t i = 0; i < 14; ++i)
        {
            const uint32_t n = BLENDED[i];
            const float file = File()[n], target = Level().TargetLighting.Values[n];
            // Halfway, field 9 is expected at 0.19 + 0.5 * (2.9 - 0.19) = 1.545. A case at 0
            // expects the same as one not begun, so the start of the change makes no jump.
            const float want = c.T < 0.0f ? file : file + c.T * (target - file);
            EXPECT_NEAR(seen[i], want, 1e-5f)
                << "field " << n << " at " << c.Elapsed << " s, duration " << c.Duration;
        }
        // Fields no script overrides keep the file's values.
        EXPECT_FLOAT_EQ(Post().Tint[0], File()[0]) << c.Elapsed;
        EXPECT_FLOAT_EQ(Render->SceneLight.Ambient[0], File()[33]) << c.Elapsed;
        EXPECT_FLOAT_EQ(Render->SceneLight.Color[2], File()[38]) << c.Elapsed;
    }
    // Each frame starts again from the track file's block, which stays as read.
    EXPECT_EQ(std::vector<float>(File(), File() + LIGHTING_FIELD_COUNT), before);
}

// First drives SetLampsOn by hand to pin its threshold and dead band, then lets UpdateEnvironment
// feed it in the credits run, and last checks that a standard race does not touch the lamps.
TEST_F(Environment, TheCreditsRunSwitchesItsLampsAsTheEveningFalls)
{
    // One lamp model with a lamp part (kind 23): the part's hidden bit is
    // the lit state.
    zvtools::SModelPartDef lampPart;
    lampPart.ThirdWord = zvtools::PartShaderKind(23) | 8;
    // Three vertices and one triangle: just enough geometry for the part to exist. Only its flag
    // word is looked at.
    lampPart.Vertices.resize(3);
    lampPart.Indices = {0, 1, 2};
    zvtools::SModelNodeDef node = NodeDef("lamp", -1);
    node.Type = zvtools::NODE_MESH;
    node.Levels.resize(1);
    node.Levels[0].Parts = {lampPart};
    zvtools::SModelFileDef file = OneModel({node});
    file.Materials.resize(1);
    const WrittenModel written(file);
    VELMOR::SModel* lamp = written.Block();
    const BlockGuard guard{lamp};
    Level().Lamps.Insert(1, lamp);
    auto lit = [&] { return (written.Part(lamp, 0, 0)->Word1 & VELMOR::PART_HIDDEN) != 0; };

    // Directly: a change under 0.01 is ignored.
    struct Step
    {
        // The factor given to SetLampsOn in the first loop, but the elapsed race time in seconds
        // in the second.
        float X;
        float State;
        bool Lit;
    };
    // Each step starts from the state the last one left. 0.995 is only 0.005 from the starting
    // state of 1.0 and is dropped, as 0.305 is after 0.3. An accepted value below 0.5 lights the
    // lamps, so 0.6 puts them out and 0.49 lights them again.
    for (const Step s : {Step{0.995f, 1.0f, false}, Step{0.3f, 0.3f, true}, Step{0.305f, 0.3f, true},
                         Step{0.6f, 0.6f, false}, Step{0.595f, 0.6f, false}, Step{0.49f, 0.49f, true}})
    {
        SetLampsOn(Level(), s.X);
        EXPECT_FLOAT_EQ(Level().LampState, s.State) << s.X;
        EXPECT_EQ(lit(), s.Lit) << s.X;
    }

    // In the credits run the day factor is 4.4 t: lit while t < 0.5 / 4.4.
    Level().LampState = 1.0f;
    // The last step left the lamp lit at 0.49. State and hidden bit are put back together, because
    // a change too small to be accepted would not correct a bit that disagrees with the state.
    written.Part(lamp, 0, 0)->Word1 &= ~VELMOR::PART_HIDDEN;
    Data->Session.RaceType = RACE_CREDITS;
    Level().EnableDayTimeChange = 1;
    Level().DayTimeChangeOffset = 0.0f;
    Level().DayTimeChangeDuration = 100.0f;
    // At 11 s, t is 0.11 and the factor 0.484, so the lamps light. At 11.1 s it would be 0.4884, a
    // move of 0.0044, so the state stays. 11.5 s gives 0.506 and puts them out, and at 50 s the
    // factor of 2.2 is held at 1.
    for (const Step s : {Step{11.0f, 0.484f, true}, Step{11.1f, 0.484f, true}, Step{11.5f, 0.506f, false},
                         Step{12.0f, 0.528f, false}, Step{50.0f, 1.0f, false}})
    {
        Race->ElapsedRaceTime = s.X;
        UpdateEnvironment(Level());
        EXPECT_NEAR(Level().LampState, s.State, 1e-5f) << s.X;
        EXPECT_EQ(lit(), s.Lit) << s.X;
    }
    // Other races leave the lamps as their models were loaded.
    Data->Session.RaceType = RACE_STANDARD;
    Level().LampState = 1.0f;
    // In the credits run 5 s would give 4.4 * 0.05 = 0.22 and light the lamps, so a state still at
    // 1.0 shows that the race type was heeded.
    Race->ElapsedRaceTime = 5.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().LampState, 1.0f);
    EXPECT_FALSE(lit());
    // The lamp model belongs to this test body, while the level lives on until TearDown. The entry
    // is removed so that the level keeps no pointer to a model that is gone.
    Level().Lamps.Clear();
}

// Checks which values the flash is added to, which it blends towards a full-flash value, and which
// it leaves alone.
TEST_F(Environment, AFlashLightsTintBloomAmbientAndGrade)
{
    struct Case
    {
        float B;
    };
    // The half flash comes after the full one on purpose: the values must be worked out afresh
    // from the lighting each frame, not built upon the brighter frame before.
    for (const Case c : {Case{0.0f}, Case{1.0f}, Case{0.5f}})
    {
        Level().FlashBrightness = c.B;
        UpdateEnvironment(Level());
        const float* l = File();
        const float b = c.B;
        const SPostParams& p = Post();
        // The tint is raised by a fixed share of the flash and the lighting's part is not scaled
        // down: at full flash Tint[1] is 0.11 + 0.5 = 0.61.
        EXPECT_FLOAT_EQ(p.Tint[1], l[1] + 0.5f * b) << b;
        EXPECT_FLOAT_EQ(p.Tint[2], l[2] + 0.8f * b) << b;
        EXPECT_FLOAT_EQ(p.Tint[4], l[39]) << b;
        EXPECT_FLOAT_EQ(p.BloomDeviation, l[3]) << b;
        EXPECT_FLOAT_EQ(p.BloomWeight, l[5]) << b; // fields 5 and 4, in that order
        EXPECT_FLOAT_EQ(p.DownSampleSpread, l[4]) << b;
        // The glow weights blend towards 1 instead. With field 43 at 0.53, a half flash gives 0.5
        // + 0.5 * 0.53 = 0.765.
        EXPECT_FLOAT_EQ(p.GlowWeightA, b + (1 - b) * l[43]) << b;
        EXPECT_FLOAT_EQ(p.GlowWeightB, b + (1 - b) * l[44]) << b;
        float ambient[4];
        Render->GetAmbientColor(ambient);
        EXPECT_EQ((std::vector<float>(ambient, ambient + 3)), (std::vector<float>{l[13], l[14], l[15]}));
        // Only the fourth ambient value takes the flash, by the same blend towards 1; the three
        // before it stay at fields 13 to 15.
        EXPECT_FLOAT_EQ(ambient[3], b + (1 - b) * l[16]) << b;
        EXPECT_FLOAT_EQ(p.GradeGain[0], l[45] * (1 - b) + 255 * b) << b;
        EXPECT_FLOAT_EQ(p.GradeGain[1], l[46] * (1 - b) + 255 * b) << b;
        // The third gain has its own full-flash value, 56100 where the other two have 255, so the
        // three cannot share one constant.
        EXPECT_FLOAT_EQ(p.GradeGain[2], l[47] * (1 - b) + 56100 * b) << b;
        // Neither the post colour nor the depth ranges see the flash.
        EXPECT_EQ((std::vector<float>(p.PostColor, p.PostColor + 4)),
                  (std::vector<float>{l[9], l[10], l[11], l[12]}));
        EXPECT_EQ((std::vector<float>{p.DepthRangeA[0], p.DepthRangeA[1], p.DepthRangeValues[0],
                                      p.DepthRangeValues[3], p.DepthRangeB[0], p.DepthRangeB[1]}),
                  (std::vector<float>{l[17], l[18], l[19], l[22], l[23], l[24]}));
        EXPECT_EQ((std::vector<float>(p.Grain, p.Grain + 4)), (std::vector<float>{l[6], l[7], l[8], l[41]}));
    }
    if (HasFailure())
        return;
    // At full flash the lighting's share is multiplied by exactly 0, so these values are compared
    // exactly, without the rounding room that EXPECT_FLOAT_EQ allows.
    Level().FlashBrightness = 1.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Post().GlowWeightA, 1.0f);
    EXPECT_EQ(Post().GlowWeightB, 1.0f);
    EXPECT_EQ(Post().GradeGain[2], 56100.0f);
}

// A DayTime of 3 brings the fourth grade value to 2 and the shadow quad to 0.2 and 1.0, except in
// the credits run. In the other cases the quad takes the record's ShadowAttenuator and
// GlowReflection as they are.
TEST_F(Environment, NightGradingAndTheShadowQuadFollowTheRecord)
{
    struct Case
    {
        int32_t DayTime;
        int32_t RaceType;
        float Grade;
        float Q1, Q2;
    };
    // The night cases are followed by ones that expect a grade of 0, so the update must also write
    // the plain values back, not just switch the night on.
    for (const Case c : {Case{0, RACE_STANDARD, 0, 0.8f, 0.25f}, Case{3, RACE_STANDARD, 2, 0.2f, 1.0f},
                         Case{3, RACE_HELICOPTER, 2, 0.2f, 1.0f}, Case{3, RACE_CREDITS, 0, 0.8f, 0.25f},
                         Case{2, RACE_SURVIVAL, 0, 0.8f, 0.25f}})
    {
        Record.DayTime = c.DayTime;
        Data->Session.RaceType = c.RaceType;
        UpdateEnvironment(Level());
        const SPostParams& p = Post();
        EXPECT_EQ((std::vector<float>(p.Grade, p.Grade + 4)), (std::vector<float>{1, 1, 1, c.Grade}))
            << c.DayTime << " " << c.RaceType;
        EXPECT_FLOAT_EQ(p.ShadowQuad[0], c.Q1) << c.DayTime << " " << c.RaceType;
        EXPECT_FLOAT_EQ(p.ShadowQuad[1], c.Q2) << c.DayTime << " " << c.RaceType;
        // The third quad value comes from the lighting's field 42, here 0.52, by day and by night
        // alike.
        EXPECT_FLOAT_EQ(p.ShadowQuad[2], File()[42]);
    }
}

TEST_F(Environment, WithoutARecordTheWetLookTakesItsDefaultsAndTheShadowQuadIsLeft)
{
    Data->Session.CurrentRace = nullptr;
    // The record is set to night but no longer pointed to by the session. If it were still read,
    // the grade would come out as 2 below.
    Record.DayTime = 3;
    Level().RainFlag = 1;
    Level().RainLevel = 0.5f;
    Level().RainIntensity = 0.0f;
    // Values the update would not produce itself: 7, 8 and 9 must survive it, while the night
    // grade of 2 must be written back to 0.
    Render->SetShadowQuadParams(7.0f, 8.0f, 9.0f);
    Render->SetGradeParams(1, 1, 1, 2);
    UpdateEnvironment(Level());
    const SPostParams& p = Post();
    // The third value is the default opacity times the rain level, 0.3 * 0.5. The last two are the
    // wet offsets, still 0 because they are handed over before they are moved for the next frame.
    EXPECT_EQ((std::vector<float>(p.Environment, p.Environment + 5)),
              (std::vector<float>{0.65f, 0.5f, 0.3f * 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ((std::vector<float>(p.ShadowQuad, p.ShadowQuad + 3)), (std::vector<float>{7, 8, 9}));
    EXPECT_EQ(p.Grade[3], 0.0f); // no night grading
    // The offsets move by 0.00005 plus 0.0001 x intensity a frame.
    EXPECT_FLOAT_EQ(GetEnvironmentClock().WetU, 0.00005f);
    Level().RainIntensity = 2.0f;
    UpdateEnvironment(Level());
    // The renderer again gets the offset from before this frame's move. The clock itself goes on
    // by 0.00005 + 0.0001 * 2 = 0.00025, from 0.00005 to 0.0003.
    EXPECT_FLOAT_EQ(Post().Environment[3], 0.00005f);
    EXPECT_FLOAT_EQ(GetEnvironmentClock().WetU, 0.0003f);
    EXPECT_FLOAT_EQ(GetEnvironmentClock().WetV, 0.0003f);

    // With a record, its values; without the rain flag no wet look at all.
    Data->Session.CurrentRace = &Record;
    UpdateEnvironment(Level());
    EXPECT_EQ((std::vector<float>(Post().Environment, Post().Environment + 3)),
              (std::vector<float>{0.4f, 0.9f, 0.6f * 0.5f}));
    Level().RainFlag = 0;
    const SEnvironmentClock before = GetEnvironmentClock();
    // The -1 is a marker: if the update still sent the wet look with the flag off, it would
    // overwrite it with the clock's offset.
    Render->SetEnvironmentParams(nullptr, -1.0f, -1.0f);
    UpdateEnvironment(Level());
    EXPECT_EQ(Post().Environment[3], -1.0f);
    EXPECT_EQ(GetEnvironmentClock().WetU, before.WetU);
}

// A ForceRacingLine of 1 shows the line whatever the option says, even in a replay. At 0 the
// option decides, but a replay hides the line. The values 2 and -1 hide it even with the option
// on.
TEST_F(Environment, TheRacingLineFollowsTheRecordTheReplayAndTheOption)
{
    struct Case
    {
        bool HasRecord;
        int32_t Force;
        bool Replay, Option;
        bool Shown;
    };
    // The last two rows have no record, so their force value cannot be read: the line is shown
    // with the option on, even in a replay, and hidden with it off.
    const Case cases[] = {
        {true, 1, false, false, true},  {true, 1, true, false, true}, {true, 0, false, true, true},
        {true, 0, false, false, false}, {true, 0, true, true, false}, {true, 2, false, true, false},
        {true, -1, false, true, false}, {false, 1, true, true, true}, {false, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        Data->Session.CurrentRace = c.HasRecord ? &Record : nullptr;
        Record.ForceRacingLine = c.Force;
        Race->ReplayPlayback = c.Replay;
        Data->Profile.block.racingLine = c.Option ? 1 : 0;
        // Starts from the opposite of what is expected, so a frame that leaves the setting alone
        // fails the case.
        Render->ShowRacingLine(!c.Shown);
        UpdateEnvironment(Level());
        EXPECT_EQ(Render->IsRacingLineShown(), c.Shown)
            << c.HasRecord << " force " << c.Force << " replay " << c.Replay << " option " << c.Option;
    }
}

// Adds the helicopter race to the base set-up, with helpers that name the expected grain and depth
// range. The tests steer three things: how far the helicopter is off centre, the pulse phase in
// the clock, and the level's Blink fields.
class HelicopterCamera : public Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        Data->Session.RaceType = RACE_HELICOPTER;
    }
    std::vector<float> Grain() const { return {Post().Grain, Post().Grain + 4}; }
    std::vector<float> LightingGrain() { return {File()[6], File()[7], File()[8], File()[41]}; }
    std::vector<float> Depth() const
    {
        const SPostParams& p = Post();
        return {p.DepthRangeA[0],      p.DepthRangeA[1],      p.DepthRangeValues[0],
                p.DepthRangeValues[1], p.DepthRangeValues[2], p.DepthRangeValues[3]};
    }
    // The depth range at pulse strength j: 0 gives the lighting's own fields 17 to 22, and 1 gives
    // 0.7, 1.5, 1, 0, 0, 1. With field 17 at 0.27, a half pulse gives 0.27 + 0.5 * 0.43 = 0.485.
    std::vector<float> BlendedDepth(float j)
    {
        const float* l = File();
        return {l[17] + j * (0.7f - l[17]),
                l[18] + j * (1.5f - l[18]),
                l[19] + j * (1 - l[19]),
                l[20] * (1 - j),
                l[21] * (1 - j),
                l[22] + j * (1 - l[22])};
    }
    // The flicker timer goes down by two fixed steps in each update, not one.
    float Dt2() const { return 2.0f * GetKernel()->FixedStep; }
};

TEST_F(HelicopterCamera, NearTheCentreTheLightingShowsAndAFlickerEndsBeforeItShows)
{
    // 0.4 is where the pulse starts to grow with the offset, so at exactly this value its strength
    // is still 0 and the phase is put back.
    Race->HelicopterFrameOffset = 0.4f;
    Level().BlinkTimer = 1.0f;
    GetEnvironmentClock().PulsePhase = 2.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Depth(), BlendedDepth(0.0f));
    EXPECT_EQ(Grain(), LightingGrain());
    EXPECT_FLOAT_EQ(GetEnvironmentClock().PulsePhase, 0.075f); // put back to 0, then grown
    EXPECT_FLOAT_EQ(Level().BlinkTimer, 1.0f - Dt2());         // the off timer runs

    // A flicker begins: its timer and value are drawn, the grain is the
    // lighting's; the next frame ends it before it shows.
    Level().BlinkTimer = 0.5f * Dt2();
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().BlinkFlag, 1);
    EXPECT_GE(Level().BlinkTimer, 0.1f);
    EXPECT_LT(Level().BlinkTimer, 0.3f);
    EXPECT_GE(Level().BlinkValue, 0.1f);
    EXPECT_LT(Level().BlinkValue, 1.0f);
    EXPECT_EQ(Grain(), LightingGrain());
    const float timer = Level().BlinkTimer;
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().BlinkFlag, 0);
    EXPECT_EQ(Grain(), LightingGrain());
    // The flicker was put out early, so no new wait is drawn: what is left of its timer simply
    // runs on towards the next flicker.
    EXPECT_FLOAT_EQ(Level().BlinkTimer, timer - Dt2());

    // Paused: the timer stands still.
    Race->Paused = true;
    UpdateEnvironment(Level());
    EXPECT_FLOAT_EQ(Level().BlinkTimer, timer - Dt2());
}

// A flicker bright enough (value above 0.5) plays sub-sound 21 of the
// race's effects bank as it begins, even where it is put out before it shows.
TEST_F(HelicopterCamera, ABrightFlickerSounds)
{
    zvtest::TempDir folder;
    zvtest::ScopedChdir chdir(folder.Path());
    Race->EffectsBank = zvtest::LoadTestEffectsBank(folder, 22);
    CSoundManagerPC* sounds = GetSoundManager();
    // A negative bank would spoil the sound key below, where the bank number is cast to unsigned
    // and shifted.
    ASSERT_GE(Race->EffectsBank, 0);
    sounds->DefineSound(21, false, false, Race->EffectsBank, 1.0f, 100.0f);
    // The key holds the bank above bit 16 and the sub-sound below it: sub-sound 21 of bank 1 would
    // be 0x10015.
    const SSoundRecord* flicker = sounds->GetSound(21u | uint32_t(Race->EffectsBank) << 16);
    ASSERT_NE(flicker, nullptr);
    auto playing = [&]
    {
        bool on = false;
        // Before a flicker has sounded the channel may have nothing to report on, so a result
        // other than Ok counts as not playing.
        return flicker->Channel.IsPlaying(&on) == plat::audio::Result::Ok && on;
    };

    // At this offset a flicker is put out in the next frame and leaves its short timer, 0.1 to 0.3
    // s, as the wait for the next one. Many flickers therefore begin within the frame limit.
    Race->HelicopterFrameOffset = 0.4f;
    bool dim = false, bright = false;
    for (int frame = 0; frame < 4000 && !bright; ++frame)
    {
        const uint8_t before = Level().BlinkFlag;
        UpdateEnvironment(Level());
        // Only frames in which the flag has just gone from 0 to 1 count, since the sound belongs
        // to the beginning of a flicker.
        if (before || !Level().BlinkFlag)
            continue;
        if (Level().BlinkValue > 0.5f)
            bright = true;
        else
            dim = true;
        // The loop ends at the first bright flicker, so up to then nothing may have played. The
        // closing checks also need at least one dim flicker before it, or the silent case would go
        // untested.
        EXPECT_EQ(playing(), bright) << "a flicker of " << Level().BlinkValue;
    }
    EXPECT_TRUE(dim);
    EXPECT_TRUE(bright);
    sounds->Release();
}

TEST_F(HelicopterCamera, AtTheEdgeTheDepthRangePulsesAndAFlickerShowsUntilItsTimerEnds)
{
    Race->HelicopterFrameOffset = 1.0f;
    // A wait long enough that no flicker begins during the four depth cases.
    Level().BlinkTimer = 5.0f;
    struct Case
    {
        float Offset, Phase;
    };
    for (const Case c : {Case{1.0f, 0.0f}, Case{1.0f, 0.5f}, Case{0.7f, 1.2f}, Case{1.0f, 1.5708f}})
    {
        Race->HelicopterFrameOffset = c.Offset;
        GetEnvironmentClock().PulsePhase = c.Phase;
        UpdateEnvironment(Level());
        // Strength is |sin(phase)| times how far the offset lies between 0.4 and 1. At offset 0.7
        // and phase 1.2 that is 0.932 * 0.5 = 0.466.
        const float j = std::fabs(std::sin(c.Phase)) * (c.Offset - 0.4f) / 0.6f;
        const std::vector<float> want = BlendedDepth(j), seen = Depth();
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(seen[i], want[i], 1e-5f) << c.Offset << " " << c.Phase << " value " << i;
        // The phase is used first and moved afterwards, by the same 0.075 whatever the offset.
        EXPECT_FLOAT_EQ(GetEnvironmentClock().PulsePhase, c.Phase + 0.075f);
    }

    // A showing flicker needs a pulse of at least 0.8: sin(1.2) = 0.93.
    Race->HelicopterFrameOffset = 1.0f;
    GetEnvironmentClock().PulsePhase = 1.2f;
    Level().BlinkFlag = 1;
    Level().BlinkValue = 0.7f;
    Level().BlinkTimer = 1.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().BlinkFlag, 1);
    // A showing flicker replaces all four grain values; only the first is the value drawn for it.
    EXPECT_EQ(Grain(), (std::vector<float>{0.7f, 3.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(Level().BlinkTimer, 1.0f - Dt2());
    // Its end: the flag drops, the next one waits 1 to 8 s, the frame still shows it.
    GetEnvironmentClock().PulsePhase = 1.2f;
    Level().BlinkTimer = 0.5f * Dt2();
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().BlinkFlag, 0);
    EXPECT_GE(Level().BlinkTimer, 1.0f);
    EXPECT_LT(Level().BlinkTimer, 8.0f);
    EXPECT_EQ(Grain(), (std::vector<float>{0.7f, 3.0f, 0.0f, 1.0f}));
    // Below a pulse of 0.8 a flicker is put out at once.
    GetEnvironmentClock().PulsePhase = 0.3f;
    // The timer still holds its wait of at least 1 s, so it is the weak pulse, sin(0.3) = 0.296,
    // and not the timer that ends this flicker.
    Level().BlinkFlag = 1;
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().BlinkFlag, 0);
    EXPECT_EQ(Grain(), LightingGrain());
}

// A lost race holds the flicker on without running its timer and keeps the pulse out of the depth
// range, even at offset 1 and phase 1.2, where the pulse would otherwise be 0.93.
TEST_F(HelicopterCamera, APlayerWhoLostSeesHeavyGrainAndNoPulse)
{
    Race->PlayerLost = true;
    Race->HelicopterFrameOffset = 1.0f;
    Level().BlinkTimer = 2.0f;
    for (float phase : {0.0f, 1.2f})
    {
        GetEnvironmentClock().PulsePhase = phase;
        UpdateEnvironment(Level());
        EXPECT_EQ(Level().BlinkFlag, 1);
        EXPECT_EQ(Depth(), BlendedDepth(0.0f));
        EXPECT_EQ(Grain(), (std::vector<float>{1.0f, 3.0f, 0.0f, 1.5f}));
        EXPECT_EQ(Level().BlinkTimer, 2.0f);
    }
    // Other races do not pulse: the lighting's depth range and grain.
    Data->Session.RaceType = RACE_STANDARD;
    // PlayerLost and the blink flag are both still set here, so the race type alone must be enough
    // to keep the grain, the depth range and the phase untouched.
    GetEnvironmentClock().PulsePhase = 1.2f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Depth(), BlendedDepth(0.0f));
    EXPECT_EQ(Grain(), LightingGrain());
    EXPECT_EQ(GetEnvironmentClock().PulsePhase, 1.2f);
}

// The race's own random sequence must not depend on how many frames were drawn, so the flicker may
// not take a single word from BRand.
TEST_F(HelicopterCamera, TheFlickerDrawsFromTheKernelsGeneratorOnly)
{
    // Many frames with flickers coming and going, against the race's
    // sequence and the kernel's generator seeded alike.
    BRand::Seed(1234);
    const uint32_t expected = []
    {
        BRand::Seed(1234);
        return BRand::NextWord();
    }();
    // Seeded again because working out the expected word has used up the first one.
    BRand::Seed(1234);
    GetKernel()->SetRandomSeed(99);
    Race->HelicopterFrameOffset = 1.0f;
    Level().BlinkTimer = 0.0f;
    int flickers = 0;
    for (int frame = 0; frame < 2000; ++frame)
    {
        UpdateEnvironment(Level());
        // Adds up the frames that end with a flicker on, not the flickers themselves; the check
        // below only needs it to be above 0.
        flickers += Level().BlinkFlag;
    }
    EXPECT_GT(flickers, 0);
    EXPECT_EQ(BRand::NextWord(), expected);
    const int32_t after = GetKernel()->RandomInt(0, 1 << 30);
    // With the same seed and the same range, the first draw would equal the earlier one if nothing
    // had been drawn in between.
    GetKernel()->SetRandomSeed(99);
    EXPECT_NE(after, GetKernel()->RandomInt(0, 1 << 30)) << "the flickers drew from the kernel";
}

// The starting bits alternate, so the slots cover a visible model that stays, a hidden one that
// stays, one that must be hidden and one that must be shown.
TEST_F(Environment, GridLayersShowByTheirSlotsShownFlag)
{
    VELMOR::SModel models[GRID_LAYER_SLOT_COUNT] = {};
    // 0x100 has a low byte of 0 and hides its model, while 0x1FF has 0xFF and shows it. The last
    // slot asks to be shown but is given no model.
    const int32_t shown[GRID_LAYER_SLOT_COUNT] = {1, 0, 0x100, 0x1FF, 2};
    for (uint32_t i = 0; i < GRID_LAYER_SLOT_COUNT; ++i)
    {
        models[i].Word0 = (i % 2) ? VELMOR::MODEL_WORD0_HIDDEN : 0;
        Level().Settings.GridLayers[i].Model = i == 4 ? nullptr : &models[i];
        Level().Settings.GridLayers[i].Shown = shown[i];
    }
    models[4].Word0 = 0x80;
    UpdateEnvironment(Level());
    EXPECT_EQ(models[0].Word0, 0u);
    EXPECT_EQ(models[1].Word0, VELMOR::MODEL_WORD0_HIDDEN);
    EXPECT_EQ(models[2].Word0, VELMOR::MODEL_WORD0_HIDDEN); // only the low byte counts
    EXPECT_EQ(models[3].Word0, 0u);
    EXPECT_EQ(models[4].Word0, 0x80u); // an empty slot touches nothing
    // The models are locals of this test and the level outlives them until TearDown, so the slots
    // must let go of them here.
    for (SGridLayerSlot& slot : Level().Settings.GridLayers)
        slot.Model = nullptr;
}

// The frame runs the flash sprites' animation: a photo flash waits a frame,
// then shows.
TEST_F(Environment, TheFrameRunsTheFlashSprites)
{
    VELMOR::SModel sprite{};
    sprite.Word0 = VELMOR::MODEL_WORD0_HIDDEN;
    Level().FlashSprite = &sprite;
    // FlashPlayed marks the flash as running, and -100 is the timer value of a flash that has just
    // been started.
    Level().FlashPlayed = 1;
    Level().FlashTimer = -100.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().FlashTimer, -1.0f);
    EXPECT_TRUE(sprite.Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    UpdateEnvironment(Level());
    EXPECT_EQ(Level().FlashTimer, 1.0f);
    EXPECT_FALSE(sprite.Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    // The sprite is a local, so the level must not keep its address.
    Level().FlashSprite = nullptr;
}

// Adds a RainDrop template emitter and a camera at a known place and at rest. The update finds the
// template and keeps two copies of it for the level, which the tests look up through Copy().
class RainDrops : public Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        Manager = VELMOR::GetParticleManager(VELMOR::GetWorld(VELMOR::FindEngineRoot()));
        ASSERT_NE(Manager, nullptr);
        Template = VELMOR::CreateParticleEmitter(Manager, "RainDrop", nullptr);
        ASSERT_NE(Template, nullptr);
        // As the level graphics declare it: found by name.
        Template->Settings->RenderFlags &= ~VELMOR::PARTICLE_RENDER_MADE_BY_CODE;
        // The camera manager is shared beyond the level, which is why TearDown puts its position
        // and velocity back to 0.
        VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
        const float position[4] = {100.0f, 50.0f, -20.0f, 1.0f};
        std::copy_n(position, 4, camera->Position);
        std::fill_n(camera->Velocity, 4, 0.0f);
    }
    void TearDown() override
    {
        // Done before the base TearDown, while the engine that the camera belongs with still
        // stands.
        VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
        std::fill_n(camera->Position, 4, 0.0f);
        std::fill_n(camera->Velocity, 4, 0.0f);
        Environment::TearDown();
    }
    VELMOR::SParticleEmitter* Copy(int n)
    {
        // A copy is found by the template's key together with an owner address: the level's own
        // address for the first and one byte further for the second. The address only tells the
        // copies apart and is not read through here.
        return VELMOR::FindParticleEmitterByKey(Manager, Template->Key,
                                                reinterpret_cast<const char*>(&Level()) + n, true);
    }

    VELMOR::CParticleManager* Manager = nullptr;
    VELMOR::SParticleEmitter* Template = nullptr;
};

// One run through the life of the two copies. They are made on the first frame with rain and the
// same pointers are used to the end, so every step builds on the one before.
TEST_F(RainDrops, TwoCopiesFallAroundTheCameraStopAtNoRainAndStartAgain)
{
    Level().RainIntensity = 0.6f;
    Race->RaceClock = 10.0f;
    UpdateEnvironment(Level());
    VELMOR::SParticleEmitter* first = Copy(0);
    VELMOR::SParticleEmitter* second = Copy(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    for (VELMOR::SParticleEmitter* e : {first, second})
    {
        EXPECT_FLOAT_EQ(e->ShootRate, 0.6f);
        ASSERT_NE(e->Settings, nullptr);
        EXPECT_FLOAT_EQ(e->Settings->SizeScalerMin, 0.7f);
        EXPECT_FLOAT_EQ(e->Settings->SizeScalerMax, 0.1f);
        const float* d = e->Direction;
        // The direction must stay of unit length whatever wind is mixed in, and point steeply
        // down.
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f);
        EXPECT_LT(d[1], -0.7f);
    }
    // The copy stands at the camera's x and z, but at a height of 10, not the camera's 50.
    EXPECT_EQ((std::vector<float>(first->Position, first->Position + 4)),
              (std::vector<float>{100.0f, 10.0f, -20.0f, 1.0f}));
    // The second runs ahead of the first's move (from where the copy began, 0).
    EXPECT_EQ(
        (std::vector<float>(second->Position, second->Position + 4)),
        (std::vector<float>{100.0f + 80 * 100.0f, 10.0f + 80 * 10.0f, -20.0f - 80 * 20.0f, 1.0f + 80.0f}));
    // Standing still: the second lies on the first; the same copies are kept.
    UpdateEnvironment(Level());
    EXPECT_EQ(Copy(0), first);
    EXPECT_EQ(Copy(1), second);
    EXPECT_EQ((std::vector<float>(second->Position, second->Position + 4)),
              (std::vector<float>(first->Position, first->Position + 4)));
    // A camera moving fast leans the drops against its motion.
    VELMOR::GetCameraManager()->Velocity[0] = 30.0f;
    // Taken by value, since the next update writes into the same emitter.
    const float before = first->Direction[0];
    UpdateEnvironment(Level());
    EXPECT_LT(first->Direction[0], before - 0.2f);

    // A clock that is not a number drifts the rain as the start does.
    Race->RaceClock = std::nanf("");
    UpdateEnvironment(Level());
    const std::vector<float> drift(first->Direction, first->Direction + 4);
    Race->RaceClock = 0.0f;
    UpdateEnvironment(Level());
    // A not-a-number value never equals itself, so this also shows that none got into the
    // direction.
    EXPECT_EQ(drift, std::vector<float>(first->Direction, first->Direction + 4));

    // No rain: both stop shooting; the drops fade and the simulation marks them stopped.
    Level().RainIntensity = 0.0f;
    UpdateEnvironment(Level());
    for (VELMOR::SParticleEmitter* e : {first, second})
    {
        EXPECT_EQ(e->ShootRate, 0.0f);
        // The test sets the flag itself, in the place of the simulation, so that the restart below
        // has something to clear.
        e->Flags |= VELMOR::EMITTER_STOPPED;
    }
    Level().RainIntensity = 0.3f;
    UpdateEnvironment(Level());
    for (VELMOR::SParticleEmitter* e : {first, second})
    {
        EXPECT_FLOAT_EQ(e->ShootRate, 0.3f);
        EXPECT_EQ(e->Flags & VELMOR::EMITTER_STOPPED, 0);
    }
}

// A level may lack the template. The rain is then left out without an error, and the rest of the
// frame's work is still done.
TEST_F(RainDrops, WithoutTheTemplateNothingFallsAndTheFrameGoesOn)
{
    VELMOR::RemoveParticleEmitter(Manager, Template);
    // Counted after the template is gone, so any copy made by the update would raise the number.
    const uint32_t emitters = Manager->EmitterCount;
    Level().RainIntensity = 0.6f;
    Level().FlashBrightness = 1.0f;
    UpdateEnvironment(Level());
    EXPECT_EQ(Manager->EmitterCount, emitters);
    EXPECT_EQ(Post().GradeGain[2], 56100.0f);
}

} // namespace
