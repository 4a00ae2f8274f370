/*
 * Runs the particle system on a device that logs its calls, from the making of emitters to the
 * draws of each pass. CreateParticleEmitter makes templates, SpawnParticleEmitter gives users
 * their copies, and UpdateParticles simulates and draws, its two flags choosing the pre-scene,
 * post or glow pass. Many tests adjust an emitter's settings, run a frame through the fixture,
 * then read counters or the device log. Reading the log empties it, so the order of runs and reads
 * matters. The last tests drive the manager through the kernel seam, one of them with a second
 * thread creating emitters.
 */
#include "ParticleFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/WorldKernelSeam.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace VELMOR;

namespace
{
using Particles = ParticleWorld;

TEST_F(Particles, BuffersAreMadeOnceWithTheSharedQuadIndices)
{
    EXPECT_EQ(GetParticleManager(World), Manager) << "one manager per world";
    ASSERT_TRUE(Manager->VertexBuffers[0] && Manager->VertexBuffers[1] && Manager->IndexBuffer);
    EXPECT_EQ(Manager->VertexBuffers[0]->Size, PARTICLE_VERTEX_BUFFER_BYTES);
    EXPECT_NE(Manager->VertexBuffers[0]->VertexBuffer, nullptr) << "a device buffer on a device";
    ASSERT_NE(Manager->IndexBuffer->IndexBuffer, nullptr);
    const auto* indices = reinterpret_cast<const uint16_t*>(Manager->IndexBuffer->Lock());
    const uint16_t first[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], first[i]) << i;
    // Quad q uses vertices 4q to 4q + 3. For quad 127, the last of a block of 128 particles, the
    // sixth index is entry 767 and holds 511.
    EXPECT_EQ(indices[6 * 127 + 5], 4 * 127 + 3);
    Manager->IndexBuffer->Unlock();
    for (uint32_t i = 0; i < PARTICLE_BLOCK_COUNT; ++i)
        ASSERT_EQ(Manager->BlockHeaders[i].Particles, Manager->ParticleMemory + 128 * i);
}

TEST_F(Particles, CreatedEmittersStartWithTheirDefaults)
{
    SParticleEmitter* e = CreateParticleEmitter(Manager, "Sparks", nullptr);
    EXPECT_STREQ(e->Name, "Sparks");
    EXPECT_EQ(e->Key, HashName("Sparks"));
    EXPECT_EQ(e->ShootRate, 0.0f) << "a template waits for its owner";
    EXPECT_EQ(e->AlphaFactor, 1.0f);
    EXPECT_FLOAT_EQ(e->Offset[2], 0.2f);
    EXPECT_FLOAT_EQ(e->Direction[2], 1.0f);
    ASSERT_NE(e->Settings, nullptr);
    EXPECT_TRUE(e->Settings->RenderFlags & PARTICLE_RENDER_MADE_BY_CODE);
    EXPECT_EQ(e->Settings->Rows, 1);
    EXPECT_EQ(e->Settings->FrameCount, 1);
    EXPECT_EQ(e->Settings->SwitchTime, 0.5f);
    EXPECT_EQ(e->Settings->EmissionFlags & PARTICLE_FRAME_MODES, 0u);
    EXPECT_EQ(Manager->EmitterList[Manager->EmitterCount - 1], e);
    // A template at shoot rate 0 emits nothing.
    Frame(1.0f);
    EXPECT_EQ(e->Emitted, 0u);
}

TEST_F(Particles, DirectionBuildsAnOrthonormalFrame)
{
    SParticleEmitter* e = CreateParticleEmitter(Manager, "d", nullptr);
    // Lengths other than 1 show that the direction is normalised: {1, 1, 0} becomes about 0.707,
    // 0.707, 0. The result is stored as column 2 of the matrix.
    const float directions[][4] = {{0, 0, 3, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, -2, 0, 0}};
    for (const auto& d : directions)
    {
        SetEmitterDirection(e, d);
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(e->Orientation[r][2], d[r] / len, 1e-6f);
        // Takes the dot product of each pair of columns: 1 for a column with itself, 0 for two
        // different ones.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
            {
                float dot = 0.0f;
                for (int r = 0; r < 3; ++r)
                    dot += e->Orientation[r][a] * e->Orientation[r][b];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
            }
    }
}

TEST_F(Particles, TexturesComeFromTheirFolderThroughTheLibrary)
{
    // Declared outside the inner block, so the folder outlives both the directory change and the
    // file system deleted at the end.
    zvtest::TempDir dir;
    dir.Write("Fx/Smoke.dds",
              zvtools::WriteDds(zvtools::DdsFormat::Dxt1, zvtools::SImage(8, 8, {200, 200, 200, 255})));
    dir.Write("Fx/spark.dds",
              zvtools::WriteDds(zvtools::DdsFormat::Dxt1, zvtools::SImage(8, 8, {250, 200, 40, 255})));
    SetRenderWorldSeams(Root);
    {
        zvtest::ScopedChdir into(dir.Path());
        // The folder holds Smoke.dds, not Smoke.tga, so the extension in the path does not decide
        // which file is loaded. The library knows the record by its bare name in capitals.
        SParticleEmitter* e = CreateParticleEmitter(Manager, "smoke", "Fx\\Smoke.tga");
        STextureRecord* smoke = e->Settings->Texture;
        ASSERT_NE(smoke, nullptr);
        EXPECT_NE(smoke->Texture, nullptr) << "loaded from the folder";
        EXPECT_EQ(FindLibraryName(World->Library, "SMOKE"), smoke);
        EXPECT_STREQ(GetTextureFolder(World, e->TextureFolder), "Fx");
        // The same file keeps its record; another one replaces it.
        SetEmitterTexture(Manager, e, "Fx\\smoke.dds");
        EXPECT_EQ(e->Settings->Texture, smoke);
        SetEmitterTexture(Manager, e, "Fx\\spark.dds");
        ASSERT_NE(e->Settings->Texture, nullptr);
        EXPECT_NE(e->Settings->Texture, smoke);
        EXPECT_EQ(FindLibraryName(World->Library, "SPARK"), e->Settings->Texture);
        EXPECT_NE(e->Settings->Texture->Texture, nullptr);
        // A file that is not there leaves a record without a texture: drawn untextured.
        SParticleEmitter* none = CreateParticleEmitter(Manager, "none", "Fx\\missing.dds");
        ASSERT_NE(none->Settings->Texture, nullptr);
        EXPECT_EQ(none->Settings->Texture->Texture, nullptr);
        Frame(0.1f);
    }
    // The seam is set through a free function, not on the fixture, so it is put back to null by
    // hand when the test is done with it.
    SetRenderWorldSeams(nullptr);
    DeleteFileSystem();
}

TEST_F(Particles, FindByKeyAndByName)
{
    SParticleEmitter* a = CreateParticleEmitter(Manager, "Alpha", nullptr);
    SParticleEmitter* b = CreateParticleEmitter(Manager, "Beta", nullptr);
    SParticleEmitter* b2 = CreateParticleEmitter(Manager, "Beta", nullptr);
    EXPECT_EQ(FindParticleEmitterByKey(Manager, HashName("Beta"), nullptr, false), a)
        << "the first, whatever key";
    // With the last argument true the key has to match, and of two emitters with the same key the
    // earlier one is returned.
    EXPECT_EQ(FindParticleEmitterByKey(Manager, HashName("Beta"), nullptr, true), b);
    EXPECT_EQ(FindParticleEmitterByKey(Manager, HashName("Gamma"), nullptr, true), nullptr);
    // Code-made emitters are not found by name; script-declared ones are.
    EXPECT_EQ(FindParticleEmitterByName(Manager, "Beta"), nullptr);
    // Without the flag b2 counts as declared by a script. The search then passes over b, which
    // comes earlier and has the same name but still carries the flag.
    b2->Settings->RenderFlags &= ~PARTICLE_RENDER_MADE_BY_CODE;
    EXPECT_EQ(FindParticleEmitterByName(Manager, "Beta"), b2);
    EXPECT_EQ(FindParticleEmitterByName(Manager, "beta"), nullptr) << "case counts";
    // A null name gives the first emitter, even though that one is made by code.
    EXPECT_EQ(FindParticleEmitterByName(Manager, nullptr), a);
}

TEST_F(Particles, SpawnsChainAfterTheTemplateOncePerUser)
{
    SParticleEmitter* t = CreateParticleEmitter(Manager, "Dust", nullptr);
    t->Settings->RateMin = 33.0f;
    // Just the addresses of these two matter: they tell one user from the other.
    int carA = 0, carB = 0;
    SParticleEmitter* a = SpawnParticleEmitter(Manager, t, false, &carA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SpawnParticleEmitter(Manager, t, false, &carA), a) << "the same copy for the same user";
    SParticleEmitter* b = SpawnParticleEmitter(Manager, t, false, &carB);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Manager->EmitterCount, 3u);
    // Template, newest copy, older copies.
    EXPECT_EQ(t->NextCopy, b);
    EXPECT_EQ(b->NextCopy, a);
    EXPECT_EQ(a->TemplateLink, b);
    EXPECT_EQ(b->TemplateLink, t);
    EXPECT_EQ(a->Key, t->Key);
    EXPECT_EQ(a->User, &carA);
    EXPECT_EQ(a->ShootRate, 1.0f);
    EXPECT_TRUE(a->Flags & EMITTER_POOLED);
    EXPECT_STREQ(a->Name, "Dust");
    ASSERT_NE(a->Settings, t->Settings) << "a private copy";
    EXPECT_EQ(a->Settings->RateMin, 33.0f);
    EXPECT_EQ(FindParticleEmitterByKey(Manager, t->Key, &carB, true), b);
    // Removing the middle copy joins its neighbours.
    RemoveParticleEmitter(Manager, b);
    EXPECT_EQ(t->NextCopy, a);
    EXPECT_EQ(a->TemplateLink, t);
    EXPECT_EQ(Manager->EmitterCount, 2u);
    RemoveParticleEmitter(Manager, b); // no longer listed: nothing
    EXPECT_EQ(Manager->EmitterCount, 2u);
    // The freed slot, settings and all, serves a copy of another template.
    SParticleEmitter* other = CreateParticleEmitter(Manager, "Spray", nullptr);
    other->Settings->RateMin = 7.0f;
    SParticleEmitter* c = SpawnParticleEmitter(Manager, other, false, &carB);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Settings->RateMin, 7.0f);
    // The tables are pointers into the settings' own storage. Settings copied byte by byte would
    // still point into the template's, so a copy's pointers have to be aimed at its own arrays.
    EXPECT_EQ(c->Settings->SizeTable, c->Settings->SizeStorage);
    EXPECT_EQ(c->Settings->ColourTable, c->Settings->ColourStorage);
    EXPECT_EQ(a->Settings->RateMin, 33.0f);
}

TEST_F(Particles, LongNamesAreCutInCopies)
{
    const std::string name(40, 'n');
    SParticleEmitter* t = CreateParticleEmitter(Manager, name.c_str(), nullptr);
    SParticleEmitter* c = SpawnParticleEmitter(Manager, t, false, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->Name), name.substr(0, 31));
}

TEST_F(Particles, SpawnGivesNullWithALostDeviceOrAFullPool)
{
    SParticleEmitter* t = CreateParticleEmitter(Manager, "t", nullptr);
    // The flag is global and has to be reset before the loop below, where spawning must succeed.
    RenderDeviceLostFlag = true;
    EXPECT_EQ(SpawnParticleEmitter(Manager, t, false, nullptr), nullptr);
    RenderDeviceLostFlag = false;
    // Copies without a user are not reused, in contrast to carA's above. Each call takes another
    // place in the pool, so the count ends at the template plus the whole pool.
    for (uint32_t i = 0; i < POOLED_EMITTER_COUNT; ++i)
        ASSERT_NE(SpawnParticleEmitter(Manager, t, false, nullptr), nullptr) << i;
    EXPECT_EQ(SpawnParticleEmitter(Manager, t, false, nullptr), nullptr);
    EXPECT_EQ(Manager->EmitterCount, 1u + POOLED_EMITTER_COUNT);
}

TEST_F(Particles, TheListHoldsAtMost1023Emitters)
{
    // Turns a fatal error into an exception that the test can catch; if nothing is thrown,
    // ADD_FAILURE reports it.
    zvtest::FatalErrorsThrow fatal;
    for (uint32_t i = 0; i < PARTICLE_LIST_CAPACITY; ++i)
        CreateParticleEmitter(Manager, "t", nullptr);
    try
    {
        CreateParticleEmitter(Manager, "one too many", nullptr);
        ADD_FAILURE() << "the 1025th template was made";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        EXPECT_EQ(e.Text, "MaxEmitters Overflow");
    }
    // Templates and copies meet the limit at different counts. Creating could fill all 1024
    // places, but a copy may not become the 1024th entry, so spawning already fails at the 1023
    // left after this removal.
    RemoveParticleEmitter(Manager, Manager->EmitterList[5]);
    ASSERT_EQ(Manager->EmitterCount, PARTICLE_LIST_CAPACITY - 1);
    try
    {
        SpawnParticleEmitter(Manager, Manager->EmitterList[0], false, nullptr);
        ADD_FAILURE() << "the spawn made the 1024th entry";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Text, "MaxEmitters Overflow");
    }
    EXPECT_EQ(Manager->EmitterCount, PARTICLE_LIST_CAPACITY - 1);
}

TEST_F(Particles, ResetEmptiesEveryEmitter)
{
    SParticleEmitter* e = Emitter();
    // 200 particles a second for one second fill a block of 128 and 72 places of another, hence
    // two blocks. The cap and the alive limit are raised too, so that neither holds the number
    // down.
    e->Settings->RateMin = e->Settings->RateMax = 200.0f;
    e->Settings->EmissionCap = e->Settings->AliveLimit = 200;
    Frame(1.0f);
    ASSERT_EQ(e->Blocks, 2u);
    ResetParticleEmitters(Manager);
    EXPECT_EQ(e->Blocks + e->DrawGroupBlocks + e->Live + e->Emitted, 0u);
    EXPECT_EQ(e->ShootRate, 0.0f);
    // It is not enough that the emitter forgets its blocks: the manager's mask and the block's
    // header have to let go of them too.
    for (uint32_t word : Manager->BlockMask)
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(Manager->BlockHeaders[0].Emitter, nullptr);
}

TEST_F(Particles, StretchFromStrength)
{
    SParticleEmitter* e = CreateParticleEmitter(Manager, "s", nullptr);
    // Below 0.01 there is no stretch. From there on it is a tenth of the strength without the
    // fraction, but at least 1: 9.9 gives 0.99 and is raised to 1, 25 gives 2.5 and is cut to 2.
    const float cases[][2] = {{0.005f, 0.0f}, {0.01f, 1.0f}, {9.9f, 1.0f},
                              {10.0f, 1.0f},  {25.0f, 2.0f}, {99.0f, 9.0f}};
    for (const auto& c : cases)
    {
        SetEmitterStretchFromStrength(e, c[0]);
        EXPECT_EQ(e->Settings->Stretch, c[1]) << c[0];
    }
}

TEST_F(Particles, ShootRateFromZeroRestartsAStoppedEmitter)
{
    SParticleEmitter* e = CreateParticleEmitter(Manager, "s", nullptr);
    e->Flags |= EMITTER_STOPPED;
    SetEmitterShootRate(e, 0.5f);
    EXPECT_FALSE(e->Flags & EMITTER_STOPPED);
    e->Flags |= EMITTER_STOPPED;
    SetEmitterShootRate(e, 2.0f);
    EXPECT_TRUE(e->Flags & EMITTER_STOPPED) << "only a start from 0 restarts";
}

// The draw passes: group by pass, blend by effect, rain 16 times.
TEST_F(Particles, PassesDrawTheirGroupsAndRainSixteenTimesAtItsOffsets)
{
    SParticleEmitter* pre = Emitter("pre");
    SParticleEmitter* post = Emitter("post");
    post->Settings->PostDraw = 1;
    post->Settings->RenderFlags = PARTICLE_BLEND_ADDITIVE;
    pre->Settings->SpeedMin = pre->Settings->SpeedMax = post->Settings->SpeedMin = post->Settings->SpeedMax =
        0.0f;
    Frame(0.5f);
    ASSERT_EQ(pre->Blocks, 1u);
    ASSERT_EQ(post->BlockList[0]->DrawGroup, 1);
    // An empty prefix matches each line, so this discards what the frame above logged.
    Take("");
    Manager->FrameTime = 0.0f;
    UpdateParticles(Manager, View, true, false);
    EXPECT_EQ(Take("DrawIndexedPrimitive").size(), 1u) << "the pre-scene pass draws group 0";
    UpdateParticles(Manager, View, false, false);
    EXPECT_EQ(Take("DrawIndexedPrimitive").size(), 1u) << "the post pass draws group 1";
    UpdateParticles(Manager, View, false, true);
    EXPECT_EQ(Take("DrawIndexedPrimitive").size(), 0u) << "nothing glows";

    // With both earlier emitters gone, the draws counted from here on come from the rain alone.
    RemoveParticleEmitter(Manager, pre);
    RemoveParticleEmitter(Manager, post);
    SParticleEmitter* rain = Emitter("rain");
    rain->Settings->RenderFlags |= PARTICLE_RENDER_RAIN;
    rain->Settings->SpeedMin = rain->Settings->SpeedMax = 0.0f;
    Frame(0.5f);
    ASSERT_EQ(rain->Blocks, 1u);
    // With an identity view-projection each matrix sent is the offset alone.
    for (float& v : View->ViewProjection.m)
        v = 0.0f;
    for (int k = 0; k < 4; ++k)
        View->ViewProjection.m[5 * k] = 1.0f;
    Take("");
    Manager->FrameTime = 0.0f;
    UpdateParticles(Manager, View, true, false);
    std::vector<std::string> sent, draws;
    for (const std::string& line : DeviceLog()->Take())
        if (line.compare(0, 28, "SetVertexShaderConstantF 1 4") == 0)
            sent.push_back(line);
        else if (line.compare(0, 20, "DrawIndexedPrimitive") == 0)
            draws.push_back(line);
    EXPECT_EQ(draws.size(), 16u);
    // The expected offsets start from seed 0, whatever SetUp gave CrtSrand. The first step makes
    // the seed 2531011 and r 38. Its low four bits are 6, so x = 6 * 2 - 16 = -4; the next four
    // are 2, so z = -12. Offsets are thus even numbers from -16 to 14.
    uint32_t seed = 0;
    std::vector<std::string> expected;
    for (int k = 0; k < 16; ++k)
    {
        // The product is meant to wrap at 32 bits, which unsigned arithmetic guarantees.
        seed = seed * 214013u + 2531011u;
        const uint32_t r = (seed >> 16) & 0x7FFF;
        char line[160];
        std::snprintf(line, sizeof line, "SetVertexShaderConstantF 1 4 [1 0 0 0 0 1 0 0 0 0 1 0 %d 0 %d 1]",
                      int(r & 15) * 2 - 16, int((r >> 4) & 15) * 2 - 16);
        expected.push_back(line);
    }
    // The pass's own matrix first and the plain one again after the drops.
    ASSERT_EQ(sent.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end() - 1), expected);
    EXPECT_EQ(sent.back(), "SetVertexShaderConstantF 1 4 [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]");
}

TEST_F(Particles, GlowEmittersAreDrawnAgainByTheGlowPass)
{
    SParticleEmitter* glow = Emitter("glow");
    glow->Settings->Glow = 1;
    glow->Settings->RenderFlags = PARTICLE_BLEND_ADDITIVE_GLOW;
    // This one has no glow, so the draws counted in the glow pass belong to the other emitter.
    Emitter("plain");
    Frame(0.5f);
    EXPECT_EQ(Manager->GlowCount, 1u);
    EXPECT_EQ(Manager->GlowList[0], glow);
    Take("");
    UpdateParticles(Manager, View, false, true);
    EXPECT_EQ(Take("DrawIndexedPrimitive").size(), 2u) << "additive glow draws its blocks twice";
    // A removed emitter leaves the glow list at once.
    RemoveParticleEmitter(Manager, glow);
    EXPECT_EQ(Manager->GlowCount, 0u);
}

TEST_F(Particles, ACameraWithItsFourthFlagByteSetDrawsNoParticles)
{
    SParticleEmitter* e = Emitter();
    e->Settings->SpeedMin = e->Settings->SpeedMax = 0.0f;
    Root->FramePrepared = 1;
    // Sets the lowest bit of the fourth byte; the second half of the test clears that byte
    // completely.
    View->Camera.Flags |= 0x01000000u;
    Manager->FrameTime = 0.5f;
    Root->RenderView(*View);
    EXPECT_EQ(e->Emitted, 0u) << "no simulating pass ran";
    View->Camera.Flags &= ~0xFF000000u;
    Manager->FrameTime = 0.5f;
    Root->RenderView(*View);
    EXPECT_GT(e->Emitted, 0u) << "the view's passes run the particles";
}

TEST_F(Particles, TheKernelWritesTheFrameTimeAndClearsBothFlags)
{
    CWorldKernelSeam seam;
    Manager->TimeScale = 0.5f;
    Manager->Simulated = Manager->SecondFlag = 1;
    seam.AdvanceParticles(0.1f);
    // The step is scaled by TimeScale: 0.1 * 0.5 = 0.05.
    EXPECT_FLOAT_EQ(Manager->FrameTime, 0.05f);
    EXPECT_EQ(Manager->Simulated | Manager->SecondFlag, 0);
    Root->Pause = 1;
    seam.AdvanceParticles(0.1f);
    EXPECT_EQ(Manager->FrameTime, 0.0f) << "paused";
    Root->Pause = 0;
    // Dropped by the level: the next frame makes a new manager.
    FreeParticleManager(World);
    EXPECT_EQ(World->Particles, nullptr);
    seam.AdvanceParticles(0.1f);
    ASSERT_NE(World->Particles, nullptr);
    // The half speed went with the old manager: the same step now arrives as 0.1, so the new one
    // runs at scale 1.
    EXPECT_FLOAT_EQ(World->Particles->FrameTime, 0.1f);
    // The fixture's pointer still refers to the freed manager and has to follow the new one.
    Manager = World->Particles;
}

// The level makes its emitters on the loader thread while the main thread
// runs frames; the manager is made once whoever asks first.
TEST_F(Particles, ALoaderThreadAndTheFramesMakeOneManager)
{
    CWorldKernelSeam seam;
    for (int round = 0; round < 4; ++round)
    {
        // Each round starts without a manager, so either thread may be the first to ask for one.
        // The fixture's own pointer is stale from here until the end of the test and must not be
        // used in between.
        FreeParticleManager(World);
        Root->RenderStage = RENDER_STAGE_LOADING;
        // Atomic, because the loader writes it while the main thread polls it.
        std::atomic<bool> done{false};
        std::set<CParticleManager*> seen;
        std::thread loader(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                {
                    char name[16];
                    std::snprintf(name, sizeof name, "e%d", i);
                    CreateParticleEmitter(GetParticleManager(World), name, nullptr);
                }
                done = true;
            });
        while (!done)
        {
            seam.AdvanceParticles(1.0f / 60.0f);
            seen.insert(GetParticleManager(World));
            Root->RenderView(*View);
        }
        // The thread's function holds this round's locals by reference, so it has to end before
        // they go out of scope.
        loader.join();
        Root->RenderStage = RENDER_STAGE_NORMAL;
        // A call that returned null does not count as a second manager.
        seen.erase(nullptr);
        EXPECT_EQ(seen.size(), 1u);
        // Had a second manager been made, the 200 emitters could have been split between the two;
        // the full count shows that they went into one.
        EXPECT_EQ(GetParticleManager(World)->EmitterCount, 200u);
    }
    Manager = World->Particles;
}

} // namespace
