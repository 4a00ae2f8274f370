// The built-in presets: every value the two preset tables give, the common
// rules (shape bits, no depth write, fades following the life) and the
// rotation rule that looks at the speed held before.
#include "engine/world/ParticlePresets.h"

#include "ParticleFixture.h"
#include "engine/world/ParticleSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

using namespace VELMOR;

namespace
{

// Each row holds what one preset must leave in a default SParticleSettings, and the first two
// tests walk all rows: one compares every value, the other checks the rotation rule. Rows are
// filled by position, so moving, adding or removing a member here means changing every row in
// Expected in the same way. The last test uses no rows; it runs the Smoke preset in a live emitter
// and follows its texture cells from frame to frame.
struct SExpected
{
    const char* Name;
    // A std::function, so that plain preset functions and the lambdas that bind the second
    // argument of InitSparkEmitter fit the same column.
    std::function<void(SParticleSettings*)> Init;
    float Life, RateMin, RateMax;
    uint16_t Cap, Alive;
    float SpeedMin, SpeedMax, Cone, Gravity, ShapeSize, ShapeLength, Rotation;
    bool Fixed; // start angle fixed
    // There is no Y column: the test expects a Y drift of 0 from every preset.
    float DriftX, DriftZ;
    uint32_t Flags; // emission flags besides the common ones and the colour and frame modes
    uint32_t Blend;
    uint8_t Glow, PostDraw;
    uint32_t Render; // besides the blend and no depth write
    float LineWidth;
    uint32_t ColourMode; // with "FADE" unless 0 is given in Fade
    bool Fade;
    // The length matters as well as the values, since the expected ColourRate is worked out from
    // it; the same holds for Sizes and SizeRate. Give each at least two entries, as the rate
    // counts the steps between them.
    std::vector<uint32_t> Colours;
    std::vector<float> Sizes;
    float ScalerMin, ScalerMax;
    uint16_t Rows, Columns, Frames;
    uint32_t FrameMode;
};

constexpr uint32_t SEQ = PARTICLE_COLOUR_SEQUENCE, RND = PARTICLE_COLOUR_RANDOM, CONE = PARTICLE_RANDOM_CONE,
                   TRAIL = PARTICLE_TRAIL, LINES = PARTICLE_LINES, FR = PARTICLE_FRAME_RANDOM;
constexpr uint32_t ADD = PARTICLE_BLEND_ADDITIVE, COL = PARTICLE_BLEND_COLOR, BLD = PARTICLE_BLEND_BLEND;

// Shared by SlipStream and PowerDrift. The top byte falls 0x60, 0x60, 0x2F, 0, so the last entry
// is fully zero.
const std::vector<uint32_t> SLIP_COLOURS = {0x60204060, 0x60204060, 0x2F204060, 0x00000000};

std::vector<SExpected> Expected()
{
    // Read a row by position: Debris starts 1, 100, 100, 256, 512, which are Life, RateMin,
    // RateMax, Cap and Alive. The two spark rows differ in the argument they pass, 0 or 0x10000,
    // and in the LINES bit expected for the second.
    return {
        {"SparkPoint",
         [](SParticleSettings* s) { InitSparkEmitter(s, 0); },
         0.2f,
         300,
         300,
         600,
         1024,
         7,
         15,
         30,
         0.1f,
         0.05f,
         0.01f,
         0,
         true,
         0,
         0,
         CONE | TRAIL,
         COL,
         1,
         0,
         0,
         1,
         SEQ,
         true,
         {0xFFFF6666, 0xFFFF6666, 0x00000000},
         {0.15f, 0.15f, 0.15f, 0.15f},
         1,
         2,
         1,
         1,
         1,
         FR},
        {"SparkLine",
         [](SParticleSettings* s) { InitSparkEmitter(s, 0x10000); },
         0.2f,
         300,
         300,
         600,
         1024,
         7,
         15,
         30,
         0.1f,
         0.05f,
         0.01f,
         0,
         true,
         0,
         0,
         CONE | TRAIL | LINES,
         COL,
         1,
         0,
         0,
         1,
         SEQ,
         true,
         {0xFFFF6666, 0xFFFF6666, 0x00000000},
         {0.15f, 0.15f, 0.15f, 0.15f},
         1,
         2,
         1,
         1,
         1,
         FR},
        {"SlipStream",
         InitSlipStreamEmitter,
         0.75f,
         150,
         150,
         200,
         512,
         1,
         1,
         0,
         0,
         0,
         0.1f,
         0,
         true,
         0,
         0,
         CONE | TRAIL | LINES,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         SLIP_COLOURS,
         {0.6f, 1, 1},
         2,
         2,
         1,
         1,
         1,
         0},
        {"PowerDrift",
         InitPowerDriftEmitter,
         0.75f,
         512,
         512,
         1024,
         1024,
         1,
         1,
         0,
         2,
         0,
         12,
         0,
         true,
         0,
         0,
         CONE | TRAIL | LINES,
         ADD,
         0,
         1,
         0,
         1,
         SEQ,
         true,
         SLIP_COLOURS,
         {0.6f, 1, 1},
         2,
         2,
         1,
         1,
         1,
         0},
        {"Smoke",
         InitSmokeEmitter,
         1,
         50,
         70,
         400,
         1024,
         1,
         1,
         360,
         -0.1f,
         0.05f,
         0.01f,
         70,
         false,
         0.2f,
         0.2f,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0xFFA0A0A0, 0x00FFFFFF},
         {0.3f, 0.6f, 0.9f},
         1,
         4,
         2,
         2,
         4,
         FR},
        {"WaterFoam",
         InitWaterFoamEmitter,
         1.5f,
         50,
         70,
         400,
         1024,
         1,
         2,
         360,
         -0.1f,
         0.05f,
         0.01f,
         70,
         false,
         0,
         0,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0x00FFFFFF, 0x30FFFFFF, 0x10456F50, 0x00759F80},
         {0.7f, 0.6f, 0.5f, 0.25f},
         2,
         4,
         1,
         1,
         1,
         FR},
        {"SmokeDirt",
         InitSmokeDirtEmitter,
         1,
         5,
         10,
         256,
         512,
         1,
         1,
         360,
         -0.1f,
         0.05f,
         0.01f,
         70,
         false,
         0.2f,
         0.2f,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0xA0E2BCA5, 0x00E2BCA5},
         {0.4f, 0.6f, 1},
         1,
         6,
         1,
         2,
         2,
         FR},
        {"watervapor",
         InitWaterVaporEmitter,
         0.5f,
         100,
         100,
         400,
         1024,
         0,
         0.5f,
         360,
         0.03f,
         0.05f,
         0.01f,
         10,
         false,
         0.2f,
         0.2f,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0x8FE0E0E0, 0x2FE0E0F0, 0x0FF0F0F0, 0x00FFFFFF},
         {0.1f, 0.3f, 0.45f, 0.45f},
         1,
         1,
         2,
         2,
         4,
         FR},
        {"watervaporOver",
         InitWaterVaporOverEmitter,
         0.75f,
         20,
         40,
         400,
         1024,
         0,
         0.5f,
         360,
         0,
         0.05f,
         0.01f,
         1,
         false,
         0.05f,
         0.05f,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0x1FFFFFFF, 0x10FFFFFF, 0x08FFFFFF, 0x00FFFFFF},
         {1, 2, 3, 4, 4},
         0.5f,
         0.5f,
         2,
         2,
         4,
         FR},
        {"Debris",  InitDebrisEmitter,
         1,         100,
         100,       256,
         512,       5,
         8,         60,
         1,         0.05f,
         0.01f,     0,
         false,     0,
         0,         CONE,
         BLD,       0,
         0,         0,
         1,         RND,
         true,      {0xFFFF6666, 0xFF606666, 0xFF802222},
         {0.1f, 0}, 1,
         2,         1,
         1,         1,
         FR},
        {"WaterSplash",
         InitWaterSplashEmitter,
         1,
         100,
         100,
         600,
         1024,
         5,
         8,
         60,
         10,
         0.05f,
         0.01f,
         310,
         false,
         0,
         0,
         TRAIL,
         BLD,
         0,
         0,
         0,
         1,
         SEQ,
         true,
         {0x8FFFFFFF, 0x8FFFFFFF, 0x00FFFFFF},
         {0.1f, 0.1f},
         1,
         2,
         1,
         1,
         1,
         FR},
        {"RainDrop",
         InitRainDropEmitter,
         0.4f,
         1024,
         1024,
         1024,
         1024,
         130,
         370,
         0,
         0,
         70,
         0,
         0,
         true,
         0,
         0,
         TRAIL | LINES | PARTICLE_PLANE_QUAD,
         BLD,
         0,
         0,
         PARTICLE_RENDER_CAMERA_LINES | PARTICLE_RENDER_RAIN,
         0.02f,
         RND,
         false,
         {0x2FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF},
         {12, 12},
         1,
         0.7f,
         1,
         1,
         1,
         FR},
    };
}

} // namespace

TEST(ParticlePresets, EveryPresetSetsTheValuesOfBothTables)
{
    for (const SExpected& e : Expected())
    {
        SCOPED_TRACE(e.Name);
        // Fresh settings for each row. Reusing one object would carry the rotation speed of the
        // preset before into the next, and the rotate bit depends on that speed.
        SParticleSettings s;
        e.Init(&s);

        EXPECT_FLOAT_EQ(s.Life, e.Life);
        // Derived from the life, not listed in the row: a life of 0.5 gives 131072.
        EXPECT_FLOAT_EQ(s.LifeScaled, 65536.0f / e.Life);
        EXPECT_FLOAT_EQ(s.RateMin, e.RateMin);
        EXPECT_FLOAT_EQ(s.RateMax, e.RateMax);
        EXPECT_EQ(s.EmissionCap, e.Cap);
        EXPECT_EQ(s.AliveLimit, e.Alive);
        EXPECT_FLOAT_EQ(s.SpeedMin, e.SpeedMin);
        EXPECT_FLOAT_EQ(s.SpeedMax, e.SpeedMax);
        EXPECT_FLOAT_EQ(s.ConeAngle, e.Cone);
        EXPECT_FLOAT_EQ(s.Gravity, e.Gravity);
        EXPECT_FLOAT_EQ(s.ShapeSize, e.ShapeSize);
        EXPECT_FLOAT_EQ(s.ShapeLength, e.ShapeLength);
        EXPECT_FLOAT_EQ(s.RotationSpeed, e.Rotation);
        // Zero also for the presets that do not fix the start angle; those differ in the
        // PARTICLE_FIXED_ANGLE bit alone.
        EXPECT_FLOAT_EQ(s.StartAngle, 0);
        EXPECT_FLOAT_EQ(s.Drift[0], e.DriftX);
        EXPECT_FLOAT_EQ(s.Drift[1], 0);
        EXPECT_FLOAT_EQ(s.Drift[2], e.DriftZ);
        EXPECT_FLOAT_EQ(s.TangentSpeed, 0);
        EXPECT_FLOAT_EQ(s.Acceleration, 0);

        // The default's cylinder with a disc; every preset starts from the
        // default rotation speed of 10, so every one rotates.
        uint32_t flags = PARTICLE_DIRECTIONAL_CYLINDER | PARTICLE_PLANE_DISC | PARTICLE_CONTINUOUS_SHOOT |
                         PARTICLE_ROTATE_PARTICLES | e.Flags | e.ColourMode | e.FrameMode;
        // RainDrop is the one row without the fade bit; its colours are picked at random from
        // eight.
        if (e.Fade)
            flags |= PARTICLE_COLOUR_FADE;
        if (e.Fixed)
            flags |= PARTICLE_FIXED_ANGLE;
        // The whole word is compared, so a surplus bit fails as surely as a missing one. On
        // failure the XOR prints just the bits that differ: 0x7 against 0x5 shows 2.
        EXPECT_EQ(s.EmissionFlags, flags) << std::hex << (s.EmissionFlags ^ flags);

        // An exact match again: a second blend bit or a stray render bit left by a preset would
        // fail here.
        EXPECT_EQ(s.RenderFlags, e.Blend | e.Render | PARTICLE_RENDER_NO_DEPTH_WRITE);
        EXPECT_EQ(s.Glow, e.Glow);
        EXPECT_EQ(s.PostDraw, e.PostDraw);
        EXPECT_FLOAT_EQ(s.LineWidth, e.LineWidth);
        EXPECT_EQ(s.ShaderKind, PARTICLE_SHADER_DEFAULT);

        EXPECT_EQ(std::vector<uint32_t>(s.ColourTable, s.ColourTable + s.ColourCount), e.Colours);
        // Vector comparison uses plain float equality with no tolerance. It holds when the preset
        // stores the same float literals unchanged, so a size computed at run time could miss by a
        // rounding step.
        EXPECT_EQ(std::vector<float>(s.SizeTable, s.SizeTable + s.SizeCount), e.Sizes);
        EXPECT_FLOAT_EQ(s.SizeScalerMin, e.ScalerMin);
        EXPECT_FLOAT_EQ(s.SizeScalerMax, e.ScalerMax);

        // Both fades span the life.
        EXPECT_FLOAT_EQ(s.SizeSpan, e.Life);
        EXPECT_FLOAT_EQ(s.ColourSpan, e.Life);
        // Table steps per second, where a table of n entries has n - 1 steps. Smoke has three
        // sizes over 1 second, so 2; SparkPoint has three colours over 0.2 seconds, so its colour
        // rate is 10.
        EXPECT_FLOAT_EQ(s.SizeRate, float(e.Sizes.size() - 1) / e.Life);
        EXPECT_FLOAT_EQ(s.ColourRate, float(e.Colours.size() - 1) / e.Life);

        EXPECT_EQ(s.Rows, e.Rows);
        EXPECT_EQ(s.Columns, e.Columns);
        // In each row Frames equals Rows times Columns, so the whole atlas is in use: SmokeDirt
        // has 1 x 2 = 2.
        EXPECT_EQ(s.FrameCount, e.Frames);
        EXPECT_EQ(s.FirstFrame, 0);
        EXPECT_FLOAT_EQ(s.InvRows, 1.0f / e.Rows);
        EXPECT_FLOAT_EQ(s.InvColumns, 1.0f / e.Columns);
        // Switch time 0: a random frame is kept for the particle's whole life.
        EXPECT_FLOAT_EQ(s.SwitchTime, 0);
        // With a single frame there is nothing to switch to, and the idle rate is expected; Smoke
        // with its four frames expects 0.
        EXPECT_FLOAT_EQ(s.FrameRate, e.Frames < 2 ? PARTICLE_IDLE_RATE : 0.0f);
    }
}

TEST(ParticlePresets, ATemplateWithoutRotationGainsNoRotationAndAShortSizeTableIsKept)
{
    for (const SExpected& e : Expected())
    {
        SCOPED_TRACE(e.Name);
        SParticleSettings s;
        SetEmitterRotationSpeed(&s, 0); // turns rotation on: the default speed was 10
        // The call above sets the speed to 0 but judges by the old speed of 10, so it leaves the
        // rotate bit set. It must be cleared after that call, or the check below would see this
        // leftover bit.
        s.EmissionFlags &= ~PARTICLE_ROTATE_PARTICLES;
        e.Init(&s);
        EXPECT_EQ(s.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u);
        // The new speed is stored even though the bit stays off: Smoke ends with 70 and no
        // rotation.
        EXPECT_FLOAT_EQ(s.RotationSpeed, e.Rotation);
    }

    // Room for two sizes: a preset with more keeps the old table, while the
    // colour table follows its own capacity rule.
    SParticleSettings s;
    s.SizeCapacity = 2;
    s.ColourCapacity = 2;
    // 5 and 6 occur in no preset's size table, so finding them later proves that the old table was
    // left alone.
    s.SizeStorage[0] = 5;
    s.SizeStorage[1] = 6;
    InitSmokeEmitter(&s); // three sizes, two colours
    // A table that is too long is refused whole, not cut: keeping the first two of Smoke's sizes
    // would give 0.3 and 0.6 here. Its two colours fit and are taken in the same call.
    EXPECT_EQ(std::vector<float>(s.SizeTable, s.SizeTable + s.SizeCount), (std::vector<float>{5, 6}));
    EXPECT_EQ(s.ColourTable[0], 0xFFA0A0A0u);
    InitWaterVaporEmitter(&s); // four colours: the old two stay
    EXPECT_EQ(s.ColourCount, 2);
    EXPECT_EQ(s.ColourTable[0], 0xFFA0A0A0u);
    // Shows that the earlier refusals leave the size table usable: a table of exactly the capacity
    // still replaces 5 and 6.
    InitWaterSplashEmitter(&s); // two sizes fit
    EXPECT_EQ(std::vector<float>(s.SizeTable, s.SizeTable + s.SizeCount), (std::vector<float>{0.1f, 0.1f}));
}

using ParticlePresetFrames = ParticleWorld;

TEST_F(ParticlePresetFrames, SmokeParticlesEachKeepOneOfFourCells)
{
    SParticleEmitter* e = Emitter("Smoke");
    InitSmokeEmitter(e->Settings);
    struct SSeen
    {
        // Life at the last sighting, used to tell an ageing particle from a new one in the same
        // slot.
        uint16_t Life;
        std::pair<float, float> Cell;
    };
    // Keyed by the particle's address, which names a slot and not a particle, since a slot can be
    // filled again after its particle dies.
    std::map<const SParticle*, SSeen> seen;
    std::set<std::pair<float, float>> cells;
    size_t checked = 0;
    // 40 frames of 1/30 second make about 1.33 seconds, longer than Smoke's life of 1 second, so
    // particles also die during the run.
    for (int frame = 0; frame < 40; ++frame)
    {
        Frame(1.0f / 30.0f);
        for (uint32_t b = 0; b < e->Blocks; ++b)
        {
            const SParticleBlock* block = e->BlockList[b];
            const SParticleVertex* v = Vertices(block);
            // Counts live particles only, because a dead slot has no quad in the vertices. If slot
            // 0 is dead and slot 1 alive, slot 1 owns vertices 0 to 3.
            uint32_t quad = 0;
            for (uint32_t i = 0; i < block->Used && quad * 4 < block->VertexCount; ++i)
            {
                const SParticle& p = block->Particles[i];
                if (!p.Life)
                    continue;
                const SParticleVertex* q = v + 4 * quad++;
                // The smallest U and V name the cell whatever the order of the four corners.
                const float u = std::min({q[0].U, q[1].U, q[2].U, q[3].U});
                const float w = std::min({q[0].V, q[1].V, q[2].V, q[3].V});
                // Two columns make each cell half the texture wide. 0 and 0.5 are exact in a
                // float, so the corner checks below can use plain equality.
                EXPECT_FLOAT_EQ(std::max({q[0].U, q[1].U, q[2].U, q[3].U}) - u, 0.5f);
                const std::pair<float, float> cell = {u, w};
                EXPECT_TRUE(cell.first == 0 || cell.first == 0.5f) << cell.first;
                EXPECT_TRUE(cell.second == 0 || cell.second == 0.5f) << cell.second;
                cells.insert(cell);
                // A refilled slot shows a higher life than the one remembered and skips the
                // comparison, since the new particle may pick another cell.
                auto it = seen.find(&p);
                // The same particle (its life only went down): the same cell.
                if (it != seen.end() && p.Life < it->second.Life)
                {
                    EXPECT_EQ(it->second.Cell, cell);
                    ++checked;
                }
                // Stored after the comparison, so each frame is checked against the sighting
                // before it, and a new particle replaces the old one's record.
                seen[&p] = {p.Life, cell};
            }
        }
        // Comes after all blocks are read, as the vertex pointers are used between Frame and this
        // call.
        Unlock();
    }
    // Only four corner pairs pass the checks above, so a count of four means that every cell was
    // picked at least once.
    EXPECT_EQ(cells.size(), 4u);
    // Keeps the test from passing emptily: without it, a run in which no particle was seen twice
    // would compare nothing and still succeed.
    EXPECT_GT(checked, 500u);
}
