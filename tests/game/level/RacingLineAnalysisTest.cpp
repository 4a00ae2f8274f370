/*
 * Runs the racing-line analysis on small made-up tracks and compares the wall distances, corridor
 * limits and corner indicators with values worked out by hand. The fixture loads a track
 * description into the level, then builds the collision in a new world, and that build also fills
 * the samples. Corner indicators are tested in two ways: from samples filled by hand and passed
 * straight to the indicator step, and from codes stored on the knots of a loaded line. Distances
 * across the line are signed, negative to the left and positive to the right.
 */
#include "game/level/RacingLineAnalysis.h"

#include "engine/render/RenderPC.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using zvtest::StraightSpline;
using zvtools::STrackCollisionDesc;
using zvtools::STrackFileDesc;

namespace
{

class RacingLineAnalysisTest : public ::testing::Test
{
protected:
    // This body runs before the members are destroyed, so the level is emptied while its world,
    // folder and device still exist. Device is declared first and so is destroyed last.
    ~RacingLineAnalysisTest() override { UnloadLevel(Level); }

    void Build(const STrackFileDesc& track)
    {
        // A failed assertion here returns from Build only; the calling test carries on with
        // whatever the level holds.
        ASSERT_TRUE(Folder.Load(track, Level));
        Race.NewWorld();
        BuildLevelCollision(Level);
    }

    zvtest::NullDeviceWorld Device;
    zvtest::TrackFolder Folder;
    zvtest::RaceStandIn Race;
    CLevel& Level = Race.Level;
};

// A line along +x: its side vector is (0, 0, -1), so the left lies at +z.
STrackFileDesc Straight(float length)
{
    STrackFileDesc t;
    t.Splines = {StraightSpline("RACING_LINE", 0, 0, length, 0)};
    return t;
}

} // namespace

TEST_F(RacingLineAnalysisTest, AnOpenStraightKeepsTheFullCorridorAndFillsTheStrip)
{
    Build(Straight(200));
    ASSERT_EQ(Level.RacingLineAnalysed, 1);
    const int32_t n = int32_t(Level.RacingLineLength);
    ASSERT_GT(n, 190);
    for (int32_t i = 0; i < n; ++i)
    {
        const SRacingLineSample& s = Level.RacingLineSamples[i];
        // With no wall in reach the distances stay at 45 and the limits at 10 on both sides. The
        // left edge is the position plus limit times side vector, here z = 0 + (-10) * (-1) = 10.
        EXPECT_EQ(s.LeftWall, -45.0f) << i;
        EXPECT_EQ(s.RightWall, 45.0f) << i;
        EXPECT_EQ(s.LeftLimit, -10.0f) << i;
        EXPECT_EQ(s.RightLimit, 10.0f) << i;
        EXPECT_NEAR(s.LeftEdge[2], 10.0f, 1e-4) << i;
        EXPECT_EQ(s.LayerFlag, 1);
        EXPECT_EQ(s.UnderRaised, 0);
    }
    auto* render = static_cast<VELMOR::CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer());
    // The strip has one entry for two samples, rounded up, so 199 samples would give 100.
    EXPECT_EQ(render->GetRacingLine().Count, uint32_t(n + 1) / 2);
    EXPECT_FALSE(render->IsRacingLineShown());
    // Once per loaded track.
    Level.RacingLineSamples[0].LeftLimit = 0.0f;
    // The 0 planted in sample 0 has to survive a second build; a repeated analysis would put -10
    // back.
    Race.NewWorld();
    BuildLevelCollision(Level);
    EXPECT_EQ(Level.RacingLineSamples[0].LeftLimit, 0.0f);
    // Unloading frees the strip and forgets the analysis.
    UnloadLevel(Level);
    zvtest::ExpectEmptyLevel(Level);
    EXPECT_EQ(render->GetRacingLine().Count, 0u);
}

TEST_F(RacingLineAnalysisTest, AWallNarrowsTheCorridorSmoothly)
{
    STrackFileDesc t = Straight(200);
    // Only sample 100 sees it, 5 to its left.
    t.Collisions = {STrackCollisionDesc{0, {99.6f, 5, 100.4f, 5, 100, 8}}};
    t.Splines.push_back(StraightSpline("OTHER", 0, 0, 10, 0));
    Build(t);
    const int32_t n = int32_t(Level.RacingLineLength);
    ASSERT_GT(n, 150);
    const SRacingLineSample* s = Level.RacingLineSamples;
    EXPECT_NEAR(s[100].LeftWall, -5.0f, 0.02f);
    EXPECT_NEAR(s[100].LeftLimit, -3.0f, 0.02f);
    EXPECT_NEAR(s[100].LeftEdge[2], 3.0f, 0.02f);
    EXPECT_EQ(s[99].LeftWall, -45.0f);
    EXPECT_NEAR(s[101].LeftWall, -5.0f, 0.02f); // copied from the last hit
    // At sample 100 the wall at -5, less a margin of 2, gives -3, and the limit then opens by 0.18
    // a sample. At 38 samples away it is -3 - 6.84 = -9.84; at 39 it would pass -10, so the full
    // corridor holds from there. Sample 101 carries the wall distance of 100, yet its limit
    // follows the slope at -3.18.
    for (int32_t k = 40; k < 160; ++k)
    {
        const float expected = std::abs(k - 100) <= 38 ? -3.0f - 0.18f * std::abs(k - 100) : -10.0f;
        EXPECT_NEAR(s[k].LeftLimit, expected, 0.03f) << k;
        EXPECT_NEAR(s[k].LeftEdge[2], -s[k].LeftLimit, 0.03f) << k;
        EXPECT_EQ(s[k].RightLimit, 10.0f);
    }
}

TEST_F(RacingLineAnalysisTest, TheLastSampleIsNeverChangedByTheForwardSmoothing)
{
    STrackFileDesc t = Straight(60);
    t.Collisions = {STrackCollisionDesc{0, {29.6f, -4, 30.4f, -4, 30, -8}}};
    Build(t);
    const int32_t n = int32_t(Level.RacingLineLength);
    EXPECT_NEAR(Level.RacingLineSamples[30].RightLimit, 2.0f, 0.02f);
    // The slope from 2 at sample 30 reaches about 2 + 0.18 * 28 = 7.04 by the last but one, so the
    // final sample would also be below 10 if the smoothing wrote to it.
    EXPECT_LT(Level.RacingLineSamples[n - 2].RightLimit, 10.0f);
    EXPECT_EQ(Level.RacingLineSamples[n - 1].RightLimit, 10.0f);
}

TEST_F(RacingLineAnalysisTest, LayerSwitchesChooseWhichTrianglesCountAsWalls)
{
    STrackFileDesc t = Straight(100);
    // A switch to layer 0 at x = 30 and back to layer 1 at x = 70, both
    // reached by the left probes; a lower-layer wall at 6 to the left all along.
    t.Collisions = {STrackCollisionDesc{5, {29.5f, 1, 30.5f, 1, 30, 3}, 0.0f, 0, 0},
                    STrackCollisionDesc{5, {69.5f, 1, 70.5f, 1, 70, 3}, 0.0f, 0, 1},
                    STrackCollisionDesc{0, {0, 6, 100, 6, 50, 9}, 1.0f}};
    Build(t);
    // The line starts on layer 1, where the long wall is ignored and the distance stays at 45.
    // Between the two switches the flag is 0 and the same wall is measured at 6.
    const SRacingLineSample* s = Level.RacingLineSamples;
    EXPECT_EQ(s[20].LayerFlag, 1);
    EXPECT_EQ(s[20].LeftWall, -45.0f);
    EXPECT_EQ(s[50].LayerFlag, 0);
    EXPECT_NEAR(s[50].LeftWall, -6.0f, 0.05f);
    EXPECT_EQ(s[90].LayerFlag, 1);
}

TEST(CornerIndicators, FileCodesAndAutomaticAnalysis)
{
    // Start and End lie 100 and 20 samples before the bend: a bend at 500 gives 400 and 480, and
    // one at 5 gives -95 and -15, which wrap to 1905 and 1985 on 2000 samples.
    struct Case
    {
        const char* Name;
        std::vector<std::pair<int32_t, int32_t>> Tight; // [from, to) of radius 50
        float Turn;                                     // heading change per tight sample
        std::vector<SCornerIndicator> Expected;
    } cases[] = {
        {"a corner of 12 at 5 wraps round", {{5, 17}}, 0.0f, {{1905, 1985, 0, 0}}},
        {"too short", {{500, 510}}, 0.0f, {}},
        {"a bend within 10 of the last corner", {{500, 520}, {525, 540}}, 0.0f, {{400, 480, 0, 0}}},
        {"a sharp left", {{500, 560}}, 0.06f, {{400, 480, 0, 5}}},
        {"a medium right", {{500, 560}}, -0.03f, {{400, 480, 0, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        CLevel level;
        const int32_t n = 2000;
        std::vector<SRacingLineSample> samples(n);
        float heading = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            SRacingLineSample& s = samples[i];
            s = {};
            s.Radius = 2e30f;
            for (auto [from, to] : c.Tight)
                if (i >= from && i < to)
                {
                    s.Radius = 50.0f;
                    heading -= c.Turn;
                }
            s.Side[0] = std::sin(heading);
            s.Side[2] = std::cos(heading);
        }
        level.RacingLineSamples = samples.data();
        level.RacingLineLength = float(n);
        level.ClosedLoop = 1;
        AddCornerIndicators(level);
        // The level only borrows the vector's memory, and the vector is destroyed before the
        // level, so the pointer is taken back first.
        level.RacingLineSamples = nullptr;
        ASSERT_EQ(level.CornerIndicators.GetCount(), c.Expected.size());
        for (uint32_t i = 0; i < c.Expected.size(); ++i)
        {
            const auto* got = level.CornerIndicators.ValueAtAs<SCornerIndicator>(i);
            EXPECT_EQ(got->Start, c.Expected[i].Start);
            EXPECT_EQ(got->End, c.Expected[i].End);
            EXPECT_EQ(got->Id, i);
            // Cases without a turn check the position only, as their Kind is not part of the
            // expectation.
            if (c.Turn != 0.0f)
                EXPECT_EQ(got->Kind, c.Expected[i].Kind);
        }
        FreeCornerIndicators(level);
    }
}

TEST_F(RacingLineAnalysisTest, TrackFileIndicatorsAtTheirKnots)
{
    // A zero length falls back to 150 samples before the end at 300, and a length of 40 starts at
    // 260. Code 5500 is kept as the kind itself, while 4999 gives no indicator.
    struct Case
    {
        uint32_t Code, Length;
        int32_t Start;
        uint32_t Kind;
    } cases[] = {{7000, 0, 150, 9},
                 {10000, 40, 260, 1},
                 {5500, 0, 150, 5500},
                 {7000, 0xFFFFFFFF, 300, 9}, // a length past the line's is held to it
                 {4999, 0, -1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Code);
        STrackFileDesc t;
        zvtools::STrackSplineDesc line;
        line.Name = "RACING_LINE";
        // Two straight segments, the knot between them 302 m on.
        for (float x : {0.0f, 100.0f, 200.0f, 302.0f, 340.0f, 370.0f, 400.0f})
            line.Points.insert(line.Points.end(), {x, 0, 0, 0});
        // One record belongs to each point, and knots are every third point, so record 3 is the
        // middle knot.
        line.Records.resize(7);
        line.Records[3].WordA = c.Code;
        line.Records[3].WordB = c.Length;
        t.Splines = {line};
        Build(t);
        const int32_t n = int32_t(Level.RacingLineLength);
        if (c.Start < 0)
            EXPECT_EQ(Level.CornerIndicators.GetCount(), 0u);
        else
        {
            ASSERT_EQ(Level.CornerIndicators.GetCount(), 1u);
            const auto* got = Level.CornerIndicators.ValueAtAs<SCornerIndicator>(0);
            EXPECT_EQ(got->End, 300);
            // A length held to n starts at 300 - n, which is negative and wraps by n back to 300.
            EXPECT_EQ(got->Start, c.Start == 300 ? 300 - n + n : c.Start);
            EXPECT_EQ(got->Kind, c.Kind);
        }
        // The analysis runs once per loaded track, so the next case needs an emptied level.
        UnloadLevel(Level);
    }
}

TEST(RacingLineAnalysis, PointInTriangleEitherWinding)
{
    // The slanted side is x + z = 4: (0.5, 3.2) sums to 3.7 and is inside, (3, 3) sums to 6 and is
    // outside.
    const double a[2] = {0, 0}, b[2] = {4, 0}, c[2] = {0, 4};
    struct Case
    {
        double X, Z;
        bool Inside;
    } cases[] = {{1, 1, true}, {3, 3, false}, {-1, 1, false}, {0.5, 3.2, true}, {5, 0, false}};
    for (const Case& k : cases)
    {
        const double p[2] = {k.X, k.Z};
        EXPECT_EQ(IsPointInTriangle(p, a, b, c), k.Inside) << k.X << " " << k.Z;
        // Swapping b and c reverses the winding, and the answer must not change.
        EXPECT_EQ(IsPointInTriangle(p, a, c, b), k.Inside) << k.X << " " << k.Z;
    }
}
