/*
 * Runs emitters through whole simulated frames and checks the particles, blocks and vertices those
 * frames leave behind. Most tests take an emitter from the fixture, change its settings in place,
 * step time with Frame and then read the live particles, or the vertices between Vertices and
 * Unlock. Those that change Life hand the settings back through SetEmitterSettings before the
 * first frame. A table of cases covers emission counts, and the last two tests replay 300 frames
 * from one seed and compare the recorded vertex bytes.
 */
#include "ParticleFixture.h"
#include "engine/render/BufferManager.h"
#include "engine/world/ParticleScript.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace VELMOR;

namespace
{
using Sims = ParticleWorld;

// Emission counts frame by frame: what each frame's emission settings give.
struct SEmissionCase
{
    // Also the test's printed name and the key for the block count checks in the test body, so
    // renaming a case silently drops its check there.
    const char* Name;
    float Rate;
    // Bounds what one frame can owe; for a one-shot emitter it is also the total that ends it.
    uint16_t Cap;
    uint16_t AliveLimit;
    uint32_t Flags; // added to the default emission flags
    float Life;
    float FrameTime;
    // Cumulative, so particles that have died still count; the length of this list sets how many
    // frames run, and Live needs as many entries.
    std::vector<uint32_t> Emitted; // the emitter's total after each frame
    std::vector<uint32_t> Live;    // its live count after each frame
};

// Four cases use a life of 100 s, far beyond their longest run of four one-second frames, so no
// death disturbs their counts. Only the alive limit case lets particles expire.
const SEmissionCase EMISSION_CASES[] = {
    // Pending keeps the fraction: 1.5 gives 1, then 2.0 gives 2.
    {"RateSixAtQuarterSeconds", 6.0f, 128, 128, 0, 100.0f, 0.25f, {1, 3, 4, 6}, {1, 3, 4, 6}},
    // Ten alive from the first frame; they all die when their second is up
    // and exactly one takes a dying slot; the next frame fills up again.
    {"AliveLimitReplacesOneDying",
     1000.0f,
     128,
     10,
     0,
     1.0f,
     0.25f,
     {10, 10, 10, 10, 11, 20},
     {10, 10, 10, 10, 1, 10}},
    // The frame that starts with 600 emitted stops the emitter and still emits.
    {"OneShotStopsAfterItsFrame",
     300.0f,
     600,
     4000,
     PARTICLE_ONE_SINGLE_SHOOT,
     100.0f,
     1.0f,
     {300, 600, 900, 900},
     {300, 600, 900, 900}},
    // 300 owed with no blocks: three blocks in one frame, all emitted.
    {"ThreeHundredTakeThreeBlocks", 300.0f, 300, 300, 0, 100.0f, 1.0f, {300}, {300}},
    // Past 31 blocks the owed particles wait: 31 blocks are taken first,
    // then filled, and never more.
    {"AtMostThirtyOneBlocks", 100000.0f, 65535, 65535, 0, 100.0f, 1.0f, {0, 3968, 3968}, {0, 3968, 3968}},
};

class EmissionCounts : public Sims, public ::testing::WithParamInterface<SEmissionCase>
{
};

TEST_P(EmissionCounts, FollowTheRatePendingAndLimits)
{
    const SEmissionCase& c = GetParam();
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->RateMin = s->RateMax = c.Rate;
    s->EmissionCap = c.Cap;
    s->AliveLimit = c.AliveLimit;
    s->EmissionFlags |= c.Flags;
    s->Life = c.Life;
    // Kept in step with Life by hand, before the settings are handed to the emitter.
    s->LifeReciprocal = 1.0f / c.Life;
    SetEmitterSettings(e, s);
    for (size_t f = 0; f < c.Emitted.size(); ++f)
    {
        Frame(c.FrameTime);
        EXPECT_EQ(e->Emitted, c.Emitted[f]) << "frame " << f;
        EXPECT_EQ(e->Live, c.Live[f]) << "frame " << f;
        // The emitter's own counter must agree with the particles actually found alive in its
        // blocks, or slots would be lost or counted twice.
        EXPECT_EQ(Live(e).size(), e->Live) << "frame " << f;
        EXPECT_LE(e->Blocks, EMITTER_MAX_BLOCKS);
    }
    if (c.Flags & PARTICLE_ONE_SINGLE_SHOOT)
        EXPECT_TRUE(e->Flags & EMITTER_STOPPED);
    // A block holds 128 particles, so 300 need 128 + 128 + 44, three blocks.
    if (std::strcmp(c.Name, "ThreeHundredTakeThreeBlocks") == 0)
        EXPECT_EQ(e->Blocks, 3u);
    // 31 blocks of 128 give the 3968 particles that the case expects as its ceiling, although
    // 65535 were allowed.
    if (std::strcmp(c.Name, "AtMostThirtyOneBlocks") == 0)
        EXPECT_EQ(e->Blocks, 31u);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Particles, EmissionCounts, ::testing::ValuesIn(EMISSION_CASES),
                         [](const ::testing::TestParamInfo<SEmissionCase>& info) { return info.param.Name; });

// Life counts down from 65535 at birth towards 0 in forward play. With a negative time scale a
// particle therefore starts at 1 and counts up, and it ends when it passes its birth value.
TEST_F(Sims, NegativeTimeScalePlaysBackwards)
{
    SParticleEmitter* e = Emitter();
    e->Settings->RateMin = e->Settings->RateMax = 4.0f;
    e->Settings->TimeScale = -1.0f;
    Frame(0.25f); // dte -0.25: one particle, at the end of its life
    ASSERT_EQ(Live(e).size(), 1u);
    // The pointer names a slot in a block, not one particle for good; later frames may put another
    // particle there.
    SParticle* p = Live(e)[0];
    EXPECT_EQ(p->Life, 1);
    Frame(1.0f);
    // One second out of a life of four is 65536 / 4 = 16384 units, so the value read after this
    // frame is 16385.
    const uint32_t d = uint32_t(65536.0f / 4.0f * 1.0f);
    EXPECT_EQ(p->Life, 1 + d) << "it grew younger by a second";
    // At its birth it goes (the owed particles take its slot in place).
    for (int i = 0; i < 3; ++i)
        Frame(1.0f);
    // Three more seconds would make 1 + 4 * 16384 = 65537, which no longer fits the 65535 range.
    // The slot must hold a newer particle instead, at most three seconds along: 1 + 3 * 16384 =
    // 49153.
    EXPECT_NE(p->Life, 1 + 4 * d);
    EXPECT_LE(p->Life, 1 + 3 * d);
}

TEST_F(Sims, DiscInTheXzPlaneStaysWithinItsRadiusAtTheEmitterHeight)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    // The default shape bits are cleared first, so that no other shape is combined with the disc.
    s->EmissionFlags = (s->EmissionFlags & ~(PARTICLE_SHAPES | PARTICLE_SUB_SHAPES)) | PARTICLE_PLANE_XZ |
                       PARTICLE_PLANE_DISC;
    s->ShapeSize = 2.0f;
    s->RateMin = s->RateMax = 100.0f;
    e->Position[0] = 5.0f, e->Position[1] = 3.0f, e->Position[2] = 7.0f;
    Frame(1.0f);
    const std::vector<SParticle*> live = Live(e);
    ASSERT_EQ(live.size(), 100u);
    float farthest = 0.0f;
    for (const SParticle* p : live)
    {
        // Births are centred 0.2 further along z than Position, hence 7.2 and not 7.0.
        const float dx = p->Origin[0] - 5.0f, dz = p->Origin[2] - 7.2f;
        farthest = std::max(farthest, std::sqrt(dx * dx + dz * dz));
        EXPECT_FLOAT_EQ(p->Origin[1], 3.0f);
    }
    EXPECT_LE(farthest, 2.0f + 1e-5f);
    // A hundred births all inside half the radius would mean that the shape size is not spreading
    // them.
    EXPECT_GT(farthest, 1.0f) << "a disc, not a point";
}

// The size runs through its table over SizeSpan, not over the life, and then holds the last entry.
// The span of 2 s ends long before the life of 10 s, so the two cannot be confused.
TEST_F(Sims, SizesFollowTheSizeFadeTime)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->RateMin = s->RateMax = 1.0f;
    s->SizeTable[0] = 1.0f, s->SizeTable[1] = 3.0f;
    s->FadeFlags |= PARTICLE_FADE_SIZE_TIME;
    s->SizeSpan = 2.0f;
    s->Life = 10.0f;
    s->SizeScalerMin = s->SizeScalerMax = 0.5f;
    s->SpeedMin = s->SpeedMax = 0.0f;
    SetEmitterSettings(e, s);
    Frame(1.0f); // born this frame at age 0
    ASSERT_EQ(Live(e).size(), 1u);
    SParticle* p = Live(e)[0];
    EXPECT_FLOAT_EQ(p->Size, 0.5f);
    // No further births, so the one particle keeps its slot and p stays good for the remaining
    // frames.
    e->ShootRate = 0.0f;
    Frame(1.0f);
    // Age 1 of a span of 2 is halfway from 1 to 3, so 2, times the scaler 0.5 gives 1.
    EXPECT_NEAR(p->Size, 2.0f * 0.5f, 1e-3f);
    Frame(1.0f);
    EXPECT_NEAR(p->Size, 3.0f * 0.5f, 1e-3f);
    Frame(1.0f);
    // At age 3 the span is over; the size stays at 3 * 0.5 = 1.5 and does not run past the table.
    EXPECT_FLOAT_EQ(p->Size, 3.0f * 0.5f);
}

// The block's bounding sphere has to sit where the emitter now is. A sphere left near the origin
// would fail the view test and the block would vanish.
TEST_F(Sims, FollowingEmitterFarFromTheOriginStaysVisible)
{
    SParticleEmitter* e = Emitter();
    e->Settings->EmissionFlags |= PARTICLE_FOLLOW_EMITTER;
    e->Settings->RateMin = e->Settings->RateMax = 20.0f;
    for (int f = 0; f < 12; ++f)
    {
        e->Position[0] = 1000.0f + float(f);
        e->Position[2] = 1000.0f;
        // The camera turns before the frame runs, because the frame tests the block against the
        // current view.
        LookAt(e->Position[0], 0.0f, 1000.0f);
        Frame(0.1f);
        ASSERT_GE(e->Blocks, 1u);
        const SParticleBlock* b = e->BlockList[0];
        EXPECT_GT(b->VertexCount, 0u) << "frame " << f;
        EXPECT_TRUE(IsParticleBlockVisible(Manager, b)) << "frame " << f;
        EXPECT_GT(b->SphereCentre[0], 900.0f) << "frame " << f;
    }
}

TEST_F(Sims, TransientCopyGoesWithItsLastParticle)
{
    SParticleEmitter* t = Emitter("smoke");
    t->Settings->RateMin = t->Settings->RateMax = 10.0f;
    t->Settings->Life = 1.0f;
    SetEmitterSettings(t, t->Settings);
    // Only the address matters: together with the template's key it identifies the copy in the
    // lookup below.
    int owner = 0;
    SParticleEmitter* copy = SpawnParticleEmitter(Manager, t, true, &owner);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(Manager->EmitterCount, 2u);
    Frame(0.5f);
    EXPECT_GT(copy->Live, 0u);
    SetEmitterShootRate(copy, 0.0f);
    int frames = 0;
    // The copy may be read only while the manager still lists two emitters, since it can disappear
    // inside Frame. The limit of 20 frames ends the loop if it is never removed.
    while (Manager->EmitterCount == 2 && frames < 20)
    {
        const bool hadLive = copy->Live > 0;
        Frame(0.25f);
        ++frames;
        if (Manager->EmitterCount == 2)
            EXPECT_TRUE(hadLive || copy->Live > 0 || (copy->Flags & EMITTER_STOPPED));
    }
    EXPECT_EQ(Manager->EmitterCount, 1u) << "removed once empty";
    EXPECT_EQ(Manager->EmitterList[0], t);
    EXPECT_EQ(t->NextCopy, nullptr);
    EXPECT_EQ(FindParticleEmitterByKey(Manager, t->Key, &owner, true), nullptr);
    // The template is still listed here, so it takes no pool slot itself; a slot left marked would
    // be one the copy failed to give back.
    for (uint8_t used : Manager->PoolUsed)
        EXPECT_EQ(used, 0);
}

// Normalising a zero direction would divide zero by zero and spread NaN into the vertex buffer.
// The quad has to collapse to a point instead.
TEST_F(Sims, LineQuadsOfAZeroDirectionAreDegenerateNotNan)
{
    SParticleEmitter* e = Emitter();
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SetEmitterDirection(e, none);
    e->Settings->EmissionFlags = PARTICLE_LINES | PARTICLE_COLOUR_SEQUENCE;
    e->Settings->RateMin = e->Settings->RateMax = 4.0f;
    Frame(0.5f);
    ASSERT_EQ(e->Blocks, 1u);
    const SParticleBlock* b = e->BlockList[0];
    // Four a second for half a second makes two particles, at four vertices each.
    ASSERT_EQ(b->VertexCount, 8u);
    const SParticleVertex* v = Vertices(b);
    for (uint32_t i = 0; i < b->VertexCount; ++i)
    {
        EXPECT_TRUE(std::isfinite(v[i].X) && std::isfinite(v[i].Y) && std::isfinite(v[i].Z)) << i;
        // Masking off the low two bits gives the first vertex of the same quad, so vertices 4 to 7
        // are compared with vertex 4.
        EXPECT_FLOAT_EQ(v[i].X, v[i & ~3u].X);
        EXPECT_FLOAT_EQ(v[i].Z, v[i & ~3u].Z);
    }
    Unlock();
}

// Outside values saturate rather than overflow their integer forms.
TEST_F(Sims, TinyLivesHugeSpeedsAndNegativeSpeedsSaturate)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->RateMin = s->RateMax = 2.0f;
    s->SpeedMin = s->SpeedMax = 1e9f;
    // 65536 divided by this life is 2^32, one more than a 32-bit unsigned integer can hold.
    s->Life = 1.0f / 65536.0f;
    SetEmitterSettings(e, s);
    Manager->FrameTime = 0.5f;
    Frame(0.5f);
    ASSERT_EQ(Live(e).size(), 1u);
    // The speed fills the upper 24 bits of the packed word, so all ones is its largest value; the
    // low 8 bits are shifted out.
    EXPECT_EQ(Live(e)[0]->PackedSpeed >> 8, 0xFFFFFFu);
    // Births read the speed straight from the settings, so the new value works without another
    // SetEmitterSettings.
    s->SpeedMin = s->SpeedMax = -5.0f;
    Frame(0.5f); // the first particle dies in its first frame; its slot takes the new one
    ASSERT_EQ(Live(e).size(), 1u);
    EXPECT_EQ(Live(e)[0]->PackedSpeed >> 8, 0u);
    EXPECT_EQ(e->Emitted, 2u);
    // An infinite frame owes the emission cap and ages everything out.
    s->TimeScale = 1e30f;
    // The scaled step would be 1e30 * 1e10 = 1e40, beyond the largest float of about 3.4e38, so it
    // becomes infinite. Pending must still come out finite, or every later frame would inherit the
    // bad value.
    Frame(1e10f);
    EXPECT_LE(e->Live, s->AliveLimit);
    EXPECT_TRUE(std::isfinite(e->Pending));
}

TEST_F(Sims, FadingColoursAndAlphaFollowTheTable)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->RateMin = s->RateMax = 1.0f;
    s->SpeedMin = s->SpeedMax = 0.0f;
    s->ColourTable[0] = 0xFF000000u;
    s->ColourTable[1] = 0x00FF8040u;
    Frame(1.0f);
    e->ShootRate = 0.0f;
    Frame(2.0f); // age 2 s of 4: halfway
    const SParticleBlock* b = e->BlockList[0];
    const SParticleVertex* v = Vertices(b);
    const uint32_t c = v[0].Colour;
    Unlock();
    // Halfway from 0xFF to 0 is 127.5, and the other channels run the opposite way, from 0 to half
    // of 0xFF, 0x80 and 0x40. The tolerance of 1 takes up the rounding.
    EXPECT_NEAR(double(c >> 24), 128.0, 1.0);
    EXPECT_NEAR(double((c >> 16) & 0xFF), 128.0, 1.0);
    EXPECT_NEAR(double((c >> 8) & 0xFF), 64.0, 1.0);
    EXPECT_NEAR(double(c & 0xFF), 32.0, 1.0);
}

TEST_F(Sims, EmptyBlocksGoBackLazily)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->RateMin = s->RateMax = 300.0f;
    // Both limits must rise from their default of 128, which would keep the emitter to a single
    // block.
    s->EmissionCap = s->AliveLimit = 300;
    s->Life = 1.0f;
    SetEmitterSettings(e, s);
    Frame(1.0f);
    ASSERT_EQ(e->Blocks, 3u);
    e->ShootRate = 0.0f;
    Frame(1.5f); // every particle dies: all three blocks go back
    EXPECT_EQ(e->Live, 0u);
    EXPECT_EQ(e->Blocks, 0u);
    // Every bit clear means that the manager holds no block as taken, so none leaked when the
    // emitter let go of them.
    for (uint32_t word : Manager->BlockMask)
        EXPECT_EQ(word, 0u);
}

TEST_F(Sims, TrailsSpreadAFramesParticlesBackToTheLastPosition)
{
    SParticleEmitter* e = Emitter();
    SParticleSettings* s = e->Settings;
    s->EmissionFlags = PARTICLE_TRAIL | PARTICLE_COLOUR_SEQUENCE;
    s->RateMin = s->RateMax = 10.0f;
    s->SpeedMin = s->SpeedMax = 0.0f;
    Frame(0.1f); // the first emitting frame starts the trail where the emitter is
    ASSERT_EQ(e->Live, 1u);
    EXPECT_EQ(Live(e)[0]->Origin[0], 0.0f);
    e->Position[0] = 10.0f;
    Frame(1.0f); // ten particles, from the new position back toward the old one
    const std::vector<SParticle*> live = Live(e);
    ASSERT_EQ(live.size(), 11u);
    // Index 0 is the particle from the first frame. The ten new ones divide the move of 10 into
    // steps of 1, from 10 down to 1, so the old position itself is not used again.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(live[size_t(i) + 1]->Origin[0], 10.0f - float(i)) << i;
}

TEST_F(Sims, ABlockOutOfViewWritesOnlyOnItsSphereFrames)
{
    SParticleEmitter* e = Emitter();
    e->Settings->RateMin = e->Settings->RateMax = 10.0f;
    e->Position[2] = -100.0f; // behind the camera
    std::vector<uint32_t> written;
    for (int f = 0; f < 9; ++f)
    {
        Frame(0.1f);
        written.push_back(Manager->VertexCount);
    }
    ASSERT_EQ(e->Blocks, 1u);
    // One particle is born each frame, and vertices are written only every fourth frame while the
    // block is out of view: 1, 5 and 9 particles at four vertices each give 4, 20 and 36.
    EXPECT_EQ(written, (std::vector<uint32_t>{4, 0, 0, 0, 20, 0, 0, 0, 36}));
    EXPECT_FALSE(IsParticleBlockVisible(Manager, e->BlockList[0]));
    Take("");
    UpdateParticles(Manager, View, false, false);
    UpdateParticles(Manager, View, true, false);
    EXPECT_TRUE(Take("DrawIndexedPrimitive").empty()) << "the draw's own test skips it";
}

TEST_F(Sims, MultiplyMatrix33IsTheProductOfTheRotationParts)
{
    // The 9s in the fourth column would spoil the results if the product read beyond the 3x3 part.
    // The matrices do not commute: a x b would start with the row 0, 0, 1, so a swapped order
    // fails.
    const float a[3][4] = {{0, 1, 0, 9}, {-1, 0, 0, 9}, {0, 0, 1, 9}};
    const float b[3][4] = {{1, 0, 0, 9}, {0, 0, 1, 9}, {0, -1, 0, 9}};
    float out[3][4];
    MultiplyMatrix33(out, a, b);
    // b x a: row i of b times the columns of a.
    const float expected[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(out[i][j], expected[i][j]) << i << "," << j;
}

// Everything a frame writes depends on the seed and the frame times only:
// the vertices of 300 frames, from a fresh seed and the emitters the scene
// makes, with the moves it makes each frame.
std::vector<uint8_t> RecordVertices(Sims& sims, const std::function<void()>& make,
                                    const std::function<void(int)>& move)
{
    CParticleManager* m = sims.Manager;
    CrtSrand(77);
    ResetParticleEmitters(m);
    // Removing the first entry until none is left frees the emitters of an earlier recording.
    // Pointers to them are dead from here on, so make must fetch new ones before move uses them.
    while (m->EmitterCount)
        RemoveParticleEmitter(m, m->EmitterList[0]);
    make();
    std::vector<uint8_t> frames;
    for (int f = 0; f < 300; ++f)
    {
        move(f);
        sims.Frame(1.0f / 60.0f);
        // The low bit of CurrentBuffer picks which of the two vertex buffers this frame filled;
        // only its first VertexCount vertices belong to the frame.
        CBufferManager* vb = m->VertexBuffers[m->CurrentBuffer & 1];
        const uint8_t* data = vb->Lock();
        frames.insert(frames.end(), data, data + m->VertexCount * sizeof(SParticleVertex));
        vb->Unlock();
    }
    return frames;
}

TEST_F(Sims, SameSeedAndFrameTimesGiveTheSameVertices)
{
    SParticleEmitter* smoke = nullptr;
    auto make = [&]
    {
        smoke = Emitter("smoke");
        smoke->Settings->EmissionFlags |= PARTICLE_ROTATE_PARTICLES | PARTICLE_RANDOM_CONE |
                                          PARTICLE_PLANE_DISC | PARTICLE_FRAME_RANDOM |
                                          PARTICLE_COLOUR_RANDOM;
        // The default table fills only two colours, so entries 2 and 3 have to be set along with
        // the larger count.
        smoke->Settings->ColourCount = 4;
        smoke->Settings->ColourTable[2] = 0x80FF0000u;
        smoke->Settings->ColourTable[3] = 0x4000FF00u;
        smoke->Settings->Rows = smoke->Settings->Columns = 2;
        smoke->Settings->FrameCount = 4;
        smoke->Settings->SpeedMin = 0.5f;
        smoke->Settings->SpeedMax = 3.0f;
        smoke->Settings->Gravity = 1.0f;
        smoke->Settings->RateMin = 20.0f, smoke->Settings->RateMax = 60.0f;
        SParticleEmitter* sparks = Emitter("sparks");
        sparks->Settings->EmissionFlags = PARTICLE_LINES | PARTICLE_RANDOM_CONE | PARTICLE_COLOUR_SEQUENCE |
                                          PARTICLE_COLOUR_FADE | PARTICLE_DIRECTIONAL_CYLINDER;
        sparks->Settings->ConeAngle = 60.0f;
        sparks->Settings->Stretch = 4.0f;
        sparks->Settings->RateMin = sparks->Settings->RateMax = 100.0f;
    };
    // Captures smoke by reference, so the second recording moves the emitter that its own make
    // created.
    auto move = [&](int f) { smoke->Position[0] = std::sin(float(f) * 0.05f); };
    const std::vector<uint8_t> first = RecordVertices(*this, make, move);
    const std::vector<uint8_t> second = RecordVertices(*this, make, move);
    // Two empty recordings would also compare equal; this demands more than 24 bytes a frame on
    // average.
    EXPECT_GT(first.size(), 300u * 24u);
    EXPECT_TRUE(first == second);
}

// The same through the script reader: the sample script's emitters (spray,
// rotating embers that follow their emitter, atlas dust, a one-shot burst)
// read afresh, the embers' emitter moving.
TEST_F(Sims, TheSampleScriptsEmittersGiveTheSameVerticesForTheSameSeed)
{
    zvtest::ScopedChdir in(zvtest::SourceDir() / "content" / "sample");
    SParticleEmitter* embers = nullptr;
    auto make = [&]
    {
        // A failed ASSERT leaves only this lambda, not the test. That is why move checks embers
        // for null and the test asks HasFatalFailure after the first recording.
        ASSERT_EQ(LoadParticleScript("Scripts\\Particles\\TrackEffects.lua", Manager), 5u);
        for (uint32_t i = 0; i < Manager->EmitterCount; ++i)
            SetEmitterShootRate(Manager->EmitterList[i], 1.0f);
        embers = FindParticleEmitterByName(Manager, "BrazierEmbers");
        ASSERT_NE(embers, nullptr);
    };
    auto move = [&](int f)
    {
        if (embers)
            embers->Position[2] = std::cos(float(f) * 0.05f);
    };
    const std::vector<uint8_t> first = RecordVertices(*this, make, move);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> second = RecordVertices(*this, make, move);
    // More than one quad a frame on average, so that equality is not won by drawing nothing.
    EXPECT_GT(first.size(), 300u * 4u * sizeof(SParticleVertex));
    EXPECT_TRUE(first == second);
}

} // namespace
