// The wet-road strips along a racing line built by hand (one sample a
// metre along x, the side vector +z): the reflection edges inside the
// walls, the samples visited, the upper layer's strips stepping over the
// gaps without a triangle, the passes, and one build per world.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ProceduralModels.h"
#include "game/level/TrackRecords.h"
#include "support/NullDeviceEngine.h"

namespace
{

struct SVertex
{
    float X, Y, Z;
};

class WetReflection : public ::testing::Test
{
protected:
    // n samples at x = k along the line; walls -8 and +8 unless set later.
    void MakeLine(uint32_t n, bool closed)
    {
        Race.Level.RacingLineSamples = new SRacingLineSample[n]{};
        Race.Level.RacingLineLength = float(n);
        Race.Level.ClosedLoop = closed ? 1 : 0;
        for (uint32_t k = 0; k < n; ++k)
        {
            SRacingLineSample& s = Sample(k);
            s.Position[0] = float(k);
            s.Position[1] = 0.5f;
            s.Side[2] = 1.0f;
            s.LeftWall = -8.0f;
            s.RightWall = 8.0f;
        }
    }
    SRacingLineSample& Sample(uint32_t k) { return Race.Level.RacingLineSamples[k]; }
    VELMOR::SModel* Strip(int32_t band, int32_t variant) { return Race.WetReflections[2 * band + variant]; }
    static VELMOR::SMeshPart* Part(VELMOR::SModel* m)
    {
        return VELMOR::GetLevelPart(m, VELMOR::GetNodeMeshData(m, VELMOR::GetModelRoot(m)), 0);
    }
    std::vector<SVertex> Vertices(VELMOR::SModel* m)
    {
        const VELMOR::SMeshPart* part = Part(m);
        std::vector<SVertex> out(part->VertexCount);
        const uint8_t* data = Engine.World->ModelVertexBuffer->Lock();
        for (uint32_t v = 0; v < part->VertexCount; ++v)
            std::memcpy(&out[v], data + part->VertexOffset + v * VELMOR::PROCEDURAL_VERTEX_BYTES,
                        sizeof(SVertex));
        Engine.World->ModelVertexBuffer->Unlock();
        return out;
    }

    zvtest::NullDeviceEngine Engine;
    CGameControl Race;
};

TEST_F(WetReflection, EdgesKeepTenPercentOfTheWallDistanceButAtMostTwoMetres)
{
    struct Case
    {
        float D, F; // wall distances
        float E, G; // the road band's edges
    };
    const Case cases[] = {
        {-25.0f, 30.0f, -23.0f, 28.0f}, {-10.0f, 10.0f, -9.0f, 9.0f}, {-20.0f, 20.0f, -18.0f, 18.0f},
        {-20.5f, 5.0f, -18.5f, 4.5f},   {-4.0f, 40.0f, -3.6f, 38.0f},
    };
    constexpr uint32_t N = 50; // visited: 0, 10, 20, 30, 40, then 49
    MakeLine(N, false);
    for (uint32_t i = 0; i < 5; ++i)
    {
        Sample(10 * i).LeftWall = cases[i].D;
        Sample(10 * i).RightWall = cases[i].F;
    }
    Race.SetupWetReflection();
    const std::vector<SVertex> road = Vertices(Strip(0, 0));
    const std::vector<SVertex> left = Vertices(Strip(1, 0));
    const std::vector<SVertex> right = Vertices(Strip(2, 0));
    ASSERT_EQ(road.size(), 12u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_FLOAT_EQ(road[2 * i].X, float(10 * i));
        EXPECT_FLOAT_EQ(road[2 * i].Y, 0.5f);
        EXPECT_FLOAT_EQ(road[2 * i].Z, c.E);
        EXPECT_FLOAT_EQ(road[2 * i + 1].Z, c.G);
        EXPECT_FLOAT_EQ(left[2 * i].Z, c.D);
        EXPECT_FLOAT_EQ(left[2 * i + 1].Z, c.E);
        EXPECT_FLOAT_EQ(right[2 * i].Z, c.G);
        EXPECT_FLOAT_EQ(right[2 * i + 1].Z, c.F);
    }
    // The verges fade towards the walls: their band index is the alpha mode.
    EXPECT_EQ(Part(Strip(0, 0))->TriangleCount, 10u);
}

TEST_F(WetReflection, EveryTenthSampleIsVisitedAndTheStripClosesOnTheFirstOfACircuitOrTheLast)
{
    for (const bool closed : {false, true})
    {
        SCOPED_TRACE(closed);
        CGameControl race;
        race.Level.RacingLineSamples = new SRacingLineSample[95]{};
        race.Level.RacingLineLength = 95.0f;
        race.Level.ClosedLoop = closed;
        for (uint32_t k = 0; k < 95; ++k)
        {
            race.Level.RacingLineSamples[k].Position[0] = float(k);
            race.Level.RacingLineSamples[k].Side[2] = 1.0f;
            race.Level.RacingLineSamples[k].LeftWall = -6.0f;
            race.Level.RacingLineSamples[k].RightWall = 6.0f;
        }
        race.SetupWetReflection();
        for (int32_t band = 0; band < 3; ++band)
        {
            VELMOR::SModel* m = race.WetReflections[2 * band];
            ASSERT_NE(m, nullptr);
            const VELMOR::SMeshPart* part = Part(m);
            ASSERT_EQ(part->VertexCount, 22u); // 10 visited samples and the closing pair
            EXPECT_EQ(part->TriangleCount, 20u);
            const uint8_t* data = Engine.World->ModelVertexBuffer->Lock();
            float x[22];
            for (uint32_t v = 0; v < 22; ++v)
                std::memcpy(&x[v], data + part->VertexOffset + v * VELMOR::PROCEDURAL_VERTEX_BYTES, 4);
            Engine.World->ModelVertexBuffer->Unlock();
            for (uint32_t i = 0; i < 10; ++i)
                EXPECT_EQ(x[2 * i], float(10 * i));
            EXPECT_EQ(x[20], closed ? 0.0f : 94.0f);
            EXPECT_EQ(x[21], x[20]);
            // No upper layer: no flagged strip.
            EXPECT_EQ(race.WetReflections[2 * band + 1], nullptr);
        }
        EXPECT_NE(VELMOR::FindLibraryModel(Engine.World, HashName("WetReflection")), nullptr);
        // Gone again, so that the next case builds its own.
        for (VELMOR::SModel*& m : race.WetReflections)
            if (m)
                VELMOR::DestroyModelInstance(Engine.World, m);
    }
}

TEST_F(WetReflection, TheUpperLayersStripsStepOverTheGapsWithoutATriangle)
{
    MakeLine(95, true);
    // Flagged runs: samples 10 and 20, then 50 to 70, then the closing 0.
    for (const uint32_t k : {10u, 20u, 50u, 60u, 70u, 0u})
        Sample(k).LayerFlag = 1;
    Race.SetupWetReflection();
    for (int32_t band = 0; band < 3; ++band)
    {
        SCOPED_TRACE(band);
        VELMOR::SModel* over = Strip(band, 1);
        ASSERT_NE(over, nullptr);
        const std::vector<SVertex> v = Vertices(over);
        // 0; 10, 20; 50, 60, 70; 0 (the closing sample): 7 pairs and a
        // stepping pair before each of the two later runs.
        ASSERT_EQ(v.size(), 18u);
        EXPECT_EQ(Part(over)->TriangleCount, 16u);
        // A run ends in a pair that repeats its last vertex and the next
        // run's first.
        EXPECT_EQ(v[6].X, v[5].X);
        EXPECT_EQ(v[6].Z, v[5].Z);
        EXPECT_EQ(v[7].X, 50.0f);
        EXPECT_EQ(v[7].Z, v[8].Z);
        uint32_t real = 0;
        for (uint32_t t = 0; t + 2 < v.size(); ++t)
        {
            const SVertex a = v[t], b = v[t + 1], c = v[t + 2];
            auto same = [](const SVertex& p, const SVertex& q) { return p.X == q.X && p.Z == q.Z; };
            if (same(a, b) || same(b, c) || same(a, c))
                continue;
            ++real;
            // A real triangle joins two visited samples 10 m apart, both flagged.
            const float lo = std::fmin(a.X, std::fmin(b.X, c.X)), hi = std::fmax(a.X, std::fmax(b.X, c.X));
            EXPECT_EQ(hi - lo, 10.0f) << "triangle " << t;
            EXPECT_TRUE(Sample(uint32_t(lo)).LayerFlag && Sample(uint32_t(hi)).LayerFlag) << "triangle " << t;
        }
        EXPECT_EQ(real, 2u * 4u); // 10-20, 50-60, 60-70 and the first 0-10
    }
}

TEST_F(WetReflection, StripsGoIntoTheirPassesHiddenAndAWorldGetsThemOnce)
{
    MakeLine(95, false);
    Sample(30).LayerFlag = Sample(40).LayerFlag = 1;
    Race.SetupWetReflection();
    for (int32_t i = 0; i < RACE_WET_REFLECTION_MODELS; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(Race.WetReflections[i], nullptr);
        const VELMOR::SMeshPart* part = Part(Race.WetReflections[i]);
        EXPECT_EQ((part->Word1 >> 7) & 0xFFu, i % 2 ? 4u : 1u);
        EXPECT_EQ(part->Word2 & 0xFFu, 0u) << "pass code of a hidden part";
    }
    VELMOR::SModel* before[RACE_WET_REFLECTION_MODELS];
    std::copy(std::begin(Race.WetReflections), std::end(Race.WetReflections), before);
    const uint32_t models = VELMOR::GetModelLibrary(Engine.World, before[0])->Pool.GetCount();

    // A second race on this world: the strips are there, none is built.
    CGameControl second;
    second.Level.RacingLineSamples = new SRacingLineSample[20]{};
    second.Level.RacingLineLength = 20.0f;
    second.SetupWetReflection();
    for (VELMOR::SModel* m : second.WetReflections)
        EXPECT_EQ(m, nullptr);
    EXPECT_EQ(VELMOR::GetModelLibrary(Engine.World, before[0])->Pool.GetCount(), models);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(Race.WetReflections)));
}

TEST_F(WetReflection, NoRacingLineBuildsNothing)
{
    Race.SetupWetReflection();
    for (VELMOR::SModel* m : Race.WetReflections)
        EXPECT_EQ(m, nullptr);
    EXPECT_EQ(VELMOR::FindLibraryModel(Engine.World, HashName("WetReflection")), nullptr);
}

} // namespace
