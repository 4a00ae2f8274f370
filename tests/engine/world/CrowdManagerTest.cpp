/*
 * Runs the crowd manager on a null graphics device and checks whom it places, how it animates and
 * pushes them, and what it writes and draws. Tests register sheets first, then patches, then run a
 * build; the fixture reads the results back from the manager's tables, its locked vertex buffers
 * and the device's call log. Two modes are covered: patch mode, where spectators live in work
 * blocks reached through the active patches, and built mode, entered by BuildCrowd, where figures
 * live in one list and are drawn singly. The frame counter and pause flag on the engine root steer
 * animation, so tests set them before a build.
 */
#include "engine/world/CrowdManager.h"
#include "WorldFixture.h"
#include "engine/kernel/CrtRand.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{
// A world on the null device, one view looking along +z from (0, 0, -20)
// at the origin, and the world's crowd.
struct CrowdWorld : WorldFixture
{
    CRenderView* View = nullptr;
    CCrowdManager* Crowd = nullptr;

    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        View = Root->Renderer->CreateView(nullptr, 0);
        const float position[4] = {0.0f, 0.0f, -20.0f, 1.0f}, target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
        {
            View->Position[k] = position[k];
            View->Target[k] = target[k];
        }
        View->CameraMode = CAMERA_MODE_LOOK_AT;
        // Runs after position, target and mode are set, because the camera is derived from them
        // and the builds take this view.
        UpdateViewCamera(*View);
        // A fixed seed makes placement, angles and start frames the same on each run.
        CrtSrand(1234);
        Crowd = GetCrowdManager(World);
        ASSERT_NE(Crowd, nullptr);
    }
    SCrowdSpriteSheet* Sheet(const char* name, uint16_t frames = 4, uint8_t loop = 1, uint8_t fps = 30)
    {
        return CreateCrowdSheet(Crowd, name, 2, 2, frames, loop, fps, 1.0f, 0.5f);
    }
    // A right triangle of area 2 at the origin (x, z) expecting this many.
    SCrowdMember* Patch(float expected)
    {
        // The legs are 2 and 2, so the area is 2 * 2 / 2 = 2. Passing expected / 2 as the density
        // gives back the wanted count: Patch(10) passes 5, and 5 * 2 = 10.
        const float t[3][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}};
        return AddCrowdMember(Crowd, t, expected / 2.0f);
    }
    // Spectators of the active patches per sheet.
    std::vector<int> PerSheet()
    {
        // One counter per registered sheet, indexed by the spectator's sheet number. Placing
        // someone on an unregistered sheet would index past the end.
        std::vector<int> out(Crowd->SheetCount, 0);
        for (SCrowdSpectator* s : Spectators())
            ++out[s->Sheet];
        return out;
    }
    std::vector<SCrowdSpectator*> Spectators()
    {
        std::vector<SCrowdSpectator*> out;
        // HighestActive is an index and not a count, hence the inclusive bound; the capacity test
        // keeps the walk inside the table. Slots in between can be null and are skipped.
        for (uint32_t i = 0; i <= Crowd->HighestActive && i < CROWD_ACTIVE_CAPACITY; ++i)
            if (SCrowdMember* p = Crowd->Active[i])
            {
                // The last block of a patch may be partly filled, so the count left is carried
                // across blocks. With 32 to a block, 40 spectators take 32 from the first and 8
                // from the second.
                uint32_t left = p->SpectatorCount;
                for (uint32_t b = 0; b < p->BlockCount; ++b)
                    for (uint32_t k = 0; k < CROWD_BLOCK_SPECTATORS && left; ++k, --left)
                        out.push_back(&Crowd->WorkBlocks[p->Blocks[b]][k]);
            }
        return out;
    }
    void Build() { BuildCrowdQuads(Crowd, *View); }
    // The vertices the last patch-mode build wrote.
    std::vector<SParticleVertex> Written()
    {
        // CurrentBuffer selects the buffer that the latest build filled. The vertices are copied
        // out before Unlock, as the locked pointer must not be used afterwards.
        CBufferManager* vb = Crowd->VertexBuffers[Crowd->CurrentBuffer];
        auto* v = reinterpret_cast<SParticleVertex*>(vb->Lock());
        std::vector<SParticleVertex> out(v, v + Crowd->VertexCount);
        vb->Unlock();
        return out;
    }
    // The primitive counts of the device's indexed draws since the last call.
    std::vector<int> DrawnTriangles()
    {
        // Taking the log also empties it, so a caller that wants one draw's counts calls this once
        // beforehand and drops the result. The triangle count is the text after the last space of
        // a line.
        auto* render = static_cast<CRenderPC*>(Root->Renderer);
        std::vector<int> out;
        for (const std::string& line :
             static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log->Take())
            if (line.rfind("DrawIndexedPrimitive", 0) == 0)
                out.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
        return out;
    }
    std::vector<SParticleVertex> StaticVertices()
    {
        auto* v = reinterpret_cast<SParticleVertex*>(Crowd->StaticBuffer->Lock());
        std::vector<SParticleVertex> out(v, v + Crowd->StaticVertexCount);
        Crowd->StaticBuffer->Unlock();
        return out;
    }
};

TEST_F(CrowdWorld, PlacementFollowsExpectedCountsAndQuotas)
{
    struct Case
    {
        const char* name;
        int sheets;
        float expected;
        std::vector<std::pair<uint8_t, uint8_t>> distribution; // sheet, percent
        std::vector<int> perSheet;
    };
    // Without a distribution the sheets are filled in turn with the count divided by the sheets,
    // rounded up: 10 over 4 gives 3, 3, 3 and the remaining 1; 5 over 4 gives 2, 2, 1, 0. With
    // percentages the share is cut down, so 50% of 9 is 4 and one person is not placed. A single
    // patch stops at 480, which is 15 blocks of 32.
    const Case cases[] = {
        {"below one", 1, 0.9f, {}, {0}},
        {"fifteen blocks", 1, 1000.0f, {}, {480}},
        {"ten over four", 4, 10.0f, {}, {3, 3, 3, 1}},
        {"five over four", 4, 5.0f, {}, {2, 2, 1, 0}},
        {"half and half", 2, 9.0f, {{0, 50}, {1, 50}}, {4, 4}},
        {"quota 0 takes a step", 2, 5.0f, {{0, 0}, {1, 100}}, {0, 4}},
        {"missing sheet places nobody", 1, 9.0f, {{7, 50}, {0, 50}}, {4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty manager; otherwise sheets and patches of the case before
        // would change the shares.
        FreeCrowdManager(World);
        Crowd = GetCrowdManager(World);
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < c.sheets; ++i)
            Sheet(names[i]);
        SCrowdMember* p = Patch(c.expected);
        if (!c.distribution.empty())
        {
            // The distribution is written into the patch before the build, since the build is what
            // places people.
            p->DistributionCount = uint8_t(c.distribution.size());
            for (size_t i = 0; i < c.distribution.size(); ++i)
            {
                p->DistributionSheets[i] = c.distribution[i].first;
                p->DistributionShares[i] = c.distribution[i].second;
            }
        }
        Build();
        EXPECT_EQ(PerSheet(), c.perSheet);
    }
}

TEST_F(CrowdWorld, TablesRefuseWhatDoesNotFit)
{
    // Without a sheet nobody is placed (and nothing divides by zero).
    Patch(10.0f);
    Build();
    // Zero spectators must also leave the centroid at zero and not at the NaN of a division by the
    // count.
    EXPECT_EQ(Crowd->SpectatorCount, 0u);
    EXPECT_FLOAT_EQ(Crowd->Centroid[0], 0.0f);

    char name[16];
    for (uint32_t i = 0; i < CROWD_SHEET_CAPACITY; ++i)
    {
        std::snprintf(name, sizeof name, "S%u", i);
        ASSERT_NE(Sheet(name), nullptr);
    }
    EXPECT_EQ(Sheet("ONEMORE"), nullptr);
    // Starts at 1 because the patch added at the top already holds one slot. Once the table is
    // full, the add returns null.
    for (uint32_t i = 1; i < CROWD_PATCH_CAPACITY; ++i)
        ASSERT_NE(Patch(0.0f), nullptr);
    EXPECT_EQ(Patch(0.0f), nullptr);
}

TEST_F(CrowdWorld, SheetsBeyondTheirChunksAreNotWritten)
{
    // 8192 spectators on one sheet need 128 chunks; 64 are written.
    Sheet("A", 0, 1, 0); // 0 frames count as 1
    // One patch holds at most 480, so 18 patches could hold 8640; the total stops at 8192. At 64
    // spectators to a chunk of 256 vertices that makes the 128 chunks.
    for (int i = 0; i < 18; ++i)
        Patch(1000.0f);
    Build();
    EXPECT_EQ(Crowd->SpectatorCount, 8192u);
    EXPECT_EQ(Crowd->Sheets[0].ChunkCount, CROWD_SHEET_CHUNKS);
    EXPECT_EQ(Crowd->Sheets[0].Vertices, CROWD_SHEET_CHUNKS * CROWD_CHUNK_VERTICES);
    // A rate of 0 passed at creation is stored as 30.
    EXPECT_EQ(Crowd->Sheets[0].FramesPerSecond, 30);
}

TEST_F(CrowdWorld, SheetAndGradientSettings)
{
    SCrowdSpriteSheet* s =
        CreateCrowdSheet(Crowd, "Graphics\\Crowd\\CrowdPeople.dds", 4, 4, 16, 1, 0, -1.0f, 0.7f);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->LargeScale, 0.7f);
    EXPECT_EQ(s->FramesPerSecond, 30);
    ASSERT_NE(Crowd->Gradient, nullptr); // the folder's "CrowdGradient"
    STextureRecord* first = Crowd->Gradient;
    // The first gradient stays: creating the sheet already loaded one from its folder, and this
    // later call does not replace it.
    SetCrowdGradient(Crowd, "Graphics\\Crowd\\CrowdGradientRain.dds");
    EXPECT_EQ(Crowd->Gradient, first);
    // Lookup works by the bare file name, without folder or extension and whatever the case of the
    // letters.
    EXPECT_EQ(FindCrowdSheet(Crowd, "CROWDPEOPLE"), s);
}

TEST_F(CrowdWorld, FramesAdvanceOnOddCountersWhenNotPaused)
{
    Sheet("A", 4);
    Patch(5.0f);
    struct Step
    {
        uint32_t counter;
        uint8_t pause;
        int advance;
    };
    // Only the odd, unpaused counters 3 and 7 move the frame. Counter 5 is odd but paused, so it
    // shows that the pause wins.
    const Step steps[] = {{2, 0, 0}, {3, 0, 1}, {4, 0, 0}, {5, 1, 0}, {7, 0, 1}};
    // The first build places the spectators; the frames they hold after it are the starting point
    // for the steps.
    Build();
    std::vector<uint16_t> before;
    for (SCrowdSpectator* s : Spectators())
        before.push_back(s->Frame);
    for (const Step& st : steps)
    {
        Root->FrameCounter = st.counter;
        Root->Pause = st.pause;
        Build();
        auto now = Spectators();
        ASSERT_EQ(now.size(), before.size());
        for (size_t i = 0; i < now.size(); ++i)
        {
            // The sheet has 4 looping frames, so frame 3 advances to 0.
            EXPECT_EQ(now[i]->Frame, (before[i] + st.advance) % 4) << st.counter;
            before[i] = now[i]->Frame;
        }
    }
}

TEST_F(CrowdWorld, HitPointsPushAndTurn)
{
    Sheet("A");
    Patch(20.0f);
    Build();
    auto people = Spectators();
    ASSERT_FALSE(people.empty());
    SCrowdSpectator* s = people[0];
    // Position is the value a push changes, so the starting place is kept here and restored before
    // each case.
    const float home[3] = {s->Position[0], s->Position[1], s->Position[2]};
    struct Case
    {
        const char* name;
        float direction; // +1 towards the spectator, -1 away
        float strength;
        float distance;
        float expectedMove; // < 0: cut to 0.05
    };
    const Case cases[] = {
        {"pointing away", -1.0f, 40.0f, 1.0f, 0.0f},
        {"strong push cut", 1.0f, 4000.0f, 1.0f, 0.05f},
        {"on the hit point", 1.0f, 40.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; ++k)
            s->Position[k] = home[k];
        // The timer set by an earlier push is cleared too, so that one case does not affect the
        // next.
        s->MoveTimer = 0;
        // The hit point lies on the x axis before the spectator, so direction +1 points at them
        // and -1 away. At distance 0 there is no direction between the two points, which is why
        // the angle is checked for NaN below.
        const float pos[4] = {home[0] - c.distance, home[1], home[2], 0};
        const float dir[4] = {c.direction, 0, 0, 0};
        AddCrowdHitPoint(Crowd, pos, dir, c.strength, 10.0f);
        Build();
        // A build leaves the hit points in place and the draw clears them. No draw happens here,
        // so the count is reset by hand, or the next case would be pushed twice.
        Crowd->HitPointCount = 0;
        const float moved = std::hypot(s->Position[0] - home[0], s->Position[2] - home[2]);
        EXPECT_NEAR(moved, c.expectedMove, 1e-5f);
        EXPECT_FALSE(std::isnan(s->Angle));
        if (c.expectedMove > 0.0f)
            EXPECT_EQ(s->MoveTimer, uint8_t(s->R1 + 64)); // r1 of 192 or more wraps to 0-63
        else
            EXPECT_EQ(s->MoveTimer, 0);
    }
    // Hit points live for one frame: the draw clears them; a 33rd is ignored.
    const float pos[4] = {}, dir[4] = {1, 0, 0, 0};
    for (int i = 0; i < 40; ++i)
        AddCrowdHitPoint(Crowd, pos, dir, 1.0f, 10.0f);
    EXPECT_EQ(Crowd->HitPointCount, CROWD_HIT_POINT_CAPACITY);
    DrawCrowdBuffer(*View, Crowd, false);
    EXPECT_EQ(Crowd->HitPointCount, 0u);
}

TEST_F(CrowdWorld, QuadsAreLitWithinAByteUnderALowSun)
{
    Sheet("A");
    Patch(40.0f);
    // Horizontal part of the light above 0.71: |t| goes past 1 for some facings.
    float* light = Root->Renderer->SceneLight.Direction;
    // The sums and differences of cosine and sine reach about 1.41, so t reaches about 1.40. The
    // byte formula then gives (1.4 + 1) * 127 = 304, past 255, or (-1.4 + 1) * 127 = -50, below 0,
    // and both ends need the clamp.
    light[0] = 0.99f, light[1] = -0.14f, light[2] = 0.0f;
    Build();
    const auto people = Spectators();
    const auto v = Written();
    // 40 spectators need 160 vertices, but the count is rounded up to a whole chunk of 256. Only
    // the first 160 are compared.
    ASSERT_EQ(v.size(), 256u);
    bool clamped = false;
    for (size_t i = 0; i < people.size(); ++i)
    {
        const float c = std::cos(people[i]->Angle), sn = std::sin(people[i]->Angle);
        const float P = c + sn, M = c - sn;
        const float t[4] = {-(P * 0.99f), M * 0.99f, P * 0.99f, -M * 0.99f};
        for (int k = 0; k < 4; ++k)
        {
            const float want = std::clamp(std::trunc((t[k] + 1.0f) * 127.0f), 0.0f, 255.0f);
            EXPECT_EQ(v[4 * i + k].Colour >> 24, uint32_t(want));
            clamped |= std::fabs(t[k]) > 1.0f;
        }
        // The low three bytes carry the spectator's own values in the order R2, R0, R1, while the
        // top byte holds the light of that corner.
        EXPECT_EQ(v[4 * i].Colour & 0xFFFFFF,
                  uint32_t(people[i]->R2) << 16 | uint32_t(people[i]->R0) << 8 | people[i]->R1);
    }
    // Guards the test itself: if no corner went past 1, the clamping would not have been
    // exercised.
    EXPECT_TRUE(clamped);
}

TEST_F(CrowdWorld, EachSheetDrawsItsChunks)
{
    Sheet("A");
    Sheet("B");
    Patch(300.0f); // 150 a sheet: 600 vertices, chunks of 256, 256 and 88
    Build();
    // Empties the log of what was drawn so far.
    DrawnTriangles();
    DrawCrowdBuffer(*View, Crowd, false);
    EXPECT_EQ(DrawnTriangles(), (std::vector<int>{128, 128, 44, 128, 128, 44}));
    // Sheet A uses 600 vertices but reserves three whole chunks, so sheet B starts at 3 * 256 =
    // 768.
    EXPECT_EQ(Crowd->Sheets[1].ChunkStarts[0], 768u);
    DrawCrowdBuffer(*View, Crowd, true);
    EXPECT_EQ(DrawnTriangles().size(), 6u);
}

TEST_F(CrowdWorld, BuiltFiguresDrawOneByOneWhileAlive)
{
    Sheet("A");
    Patch(5.0f);
    BuildCrowd(Crowd);
    // Marking a figure in the middle as dead shows that the visible list closes the gap: its third
    // entry becomes figure 3.
    Crowd->FigureList[2]->Alive = 0;
    Build();
    DrawnTriangles();
    DrawCrowdBuffer(*View, Crowd, false);
    EXPECT_EQ(DrawnTriangles(), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(Crowd->VisibleCount, 4u);
    EXPECT_EQ(Crowd->VisibleFigures[2], Crowd->FigureList[3]);
}

TEST_F(CrowdWorld, CentroidOfNobodyStaysZero)
{
    Sheet("A");
    Patch(0.5f);
    Build();
    for (float c : Crowd->Centroid)
        EXPECT_FLOAT_EQ(c, 0.0f);
}

// --- built mode ---

TEST_F(CrowdWorld, BuildWithoutPatchesStaysInPatchMode)
{
    Sheet("A");
    BuildCrowd(Crowd);
    EXPECT_EQ(Crowd->Built, 0);
    EXPECT_EQ(Crowd->FigureList, nullptr);
}

TEST_F(CrowdWorld, FigurePlacementMovesOutsidePointsInside)
{
    const float t[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    float q[2];
    // 0.4 + 0.9 is above 1, which lies beyond the long side, so the point is mirrored to (1 - 0.4,
    // 1 - 0.9) = (0.6, 0.1). The second point sums to 0.5 and stays.
    PlaceInCrowdTriangle(t, 0.4f, 0.9f, q);
    EXPECT_NEAR(q[0], 0.6f, 1e-6f);
    EXPECT_NEAR(q[1], 0.1f, 1e-6f);
    PlaceInCrowdTriangle(t, 0.2f, 0.3f, q);
    EXPECT_NEAR(q[0], 0.2f, 1e-6f);
    EXPECT_NEAR(q[1], 0.3f, 1e-6f);
}

TEST_F(CrowdWorld, BuiltCrowdRepeatsAndWritesColoursAtOnce)
{
    std::vector<std::vector<float>> runs;
    for (int run = 0; run < 2; ++run)
    {
        FreeCrowdManager(World);
        Crowd = GetCrowdManager(World);
        // The runs start from seeds 5 and 82, yet must give equal figures.
        CrtSrand(uint32_t(run * 77 + 5)); // the build's own seed decides
        Sheet("A");
        Patch(30.0f);
        BuildCrowd(Crowd);
        ASSERT_EQ(Crowd->Built, 1);
        ASSERT_EQ(Crowd->SpectatorCount, 30u);
        std::vector<float> out;
        for (uint32_t i = 0; i < Crowd->SpectatorCount; ++i)
        {
            const SCrowdFigure* f = Crowd->FigureList[i];
            out.insert(out.end(), {f->Position[0], f->Position[2], f->Angle, float(f->Red), float(f->Frame)});
        }
        runs.push_back(out);
        // Colours, corners and texture coordinates are there before any build.
        const auto v = StaticVertices();
        const SCrowdFigure* f = Crowd->FigureList[0];
        EXPECT_EQ(v[0].Colour & 0xFFFFFF, uint32_t(f->Red) << 16 | uint32_t(f->Green) << 8 | f->Blue);
        EXPECT_FLOAT_EQ(v[0].Y, 1.0f);
        EXPECT_EQ(f->GeometryDirty, 0);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(CrowdWorld, BuiltFramesFollowTheSheetRate)
{
    struct Case
    {
        uint8_t fps;
        uint32_t every;
    };
    for (const Case c : {Case{30, 2}, Case{25, 3}, Case{0, 2}})
    {
        SCOPED_TRACE(int(c.fps));
        FreeCrowdManager(World);
        Crowd = GetCrowdManager(World);
        // 64 frames are more than the 12 counters tried, so no wrap can hide an advance.
        Sheet("A", 64, 1, c.fps);
        Patch(1.0f);
        BuildCrowd(Crowd);
        SCrowdFigure* f = Crowd->FigureList[0];
        uint32_t advances = 0;
        for (uint32_t counter = 1; counter <= 12; ++counter)
        {
            Root->FrameCounter = counter;
            const uint16_t before = f->Frame;
            Build();
            advances += f->Frame != before;
        }
        // An interval of 2 gives 6 advances in 12 counters, and one of 3 gives 4.
        EXPECT_EQ(advances, 12 / c.every);
    }
}

TEST_F(CrowdWorld, NonLoopingSheetHoldsItsLastFrame)
{
    Sheet("A", 3, 0);
    SCrowdSpriteSheet* other = Sheet("B", 3, 0);
    Patch(1.0f);
    BuildCrowd(Crowd);
    SCrowdFigure* f = Crowd->FigureList[0];
    // The figure starts on frame 1 of 0 to 2, so one advance reaches the end and the later builds
    // test the hold.
    EXPECT_EQ(f->Frame, 1);
    for (uint32_t counter = 2; counter <= 10; counter += 2)
    {
        Root->FrameCounter = counter;
        Build();
    }
    EXPECT_EQ(f->Frame, 2);
    EXPECT_EQ(f->Animating, 0);
    // A new sheet after the build: written by the next build under its lock.
    SetCrowdMemberSheet(other, f);
    EXPECT_EQ(f->Frame, 1);
    EXPECT_EQ(f->Animating, 1);
    // At this rate the even counters advance in built mode, so 11 keeps frame 1 and only the
    // changed sheet's coordinates are written.
    Root->FrameCounter = 11;
    Build();
    const auto v = StaticVertices();
    EXPECT_FLOAT_EQ(v[0].U, 0.5f); // frame 1 of 2 x 2
    EXPECT_FLOAT_EQ(v[0].V, 0.0f);
    EXPECT_EQ(f->UvDirty, 0);
}

TEST_F(CrowdWorld, BuiltCentroidOfTheAlive)
{
    Sheet("A");
    Patch(4.0f);
    BuildCrowd(Crowd);
    for (uint32_t i = 0; i < Crowd->SpectatorCount; ++i)
        Crowd->FigureList[i]->Alive = 0;
    Build();
    EXPECT_EQ(Crowd->AliveCount, 0u);
    // With nobody alive the built centroid is (0, 0, 0, 1), unlike patch mode, which leaves four
    // zeros.
    const float want[4] = {0, 0, 0, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(Crowd->Centroid[k], want[k]);
    Crowd->FigureList[1]->Alive = 1;
    Build();
    EXPECT_EQ(Crowd->AliveCount, 1u);
    EXPECT_FLOAT_EQ(Crowd->Centroid[0], Crowd->FigureList[1]->Position[0]);
}

TEST_F(CrowdWorld, BuiltTotalIsCapped)
{
    Sheet("A");
    // 4e9 expected would overflow 32 bits (and x 96 bytes far more).
    const float t[3][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}};
    // Each patch alone expects 5e8 * 2 = 1e9 figures.
    for (int i = 0; i < 4; ++i)
        AddCrowdMember(Crowd, t, 5e8f);
    BuildCrowd(Crowd);
    EXPECT_EQ(Crowd->SpectatorCount, CROWD_FIGURE_LIMIT);
    // The last slot is read to show that the list is filled right up to the limit.
    EXPECT_EQ(Crowd->FigureList[CROWD_FIGURE_LIMIT - 1]->Index, CROWD_FIGURE_LIMIT - 1);
}
} // namespace
