#include "engine/kernel/Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr float PI = 3.1415927f;

// A path whose record points into the fixture's own storage and whose
// length table is freed with it.
struct SPath
{
    std::vector<float> Points;
    SSpline Spline = {};

    SPath(uint32_t stride, uint32_t step, std::vector<float> points) : Points(std::move(points))
    {
        const uint32_t n = static_cast<uint32_t>(Points.size() / stride);
        Spline.Shape = MakeSplineShape(stride, step, n);
        Spline.Points = Points.data();
        std::strcpy(Spline.Name, "TEST");
    }
    ~SPath() { FreeSplineLengthTable(Spline); }
    SPath(const SPath&) = delete;
    SPath& operator=(const SPath&) = delete;
};

struct SCurve
{
    std::function<SVec3(float)> At;      // point at curve parameter s
    std::function<SVec3(float)> Tangent; // dC/ds
};

// Cubic segments (stride 4, the fourth float 0) through the curve at s = 0, h,
// 2h ..., each shaped by the curve's tangents: a smooth test path.
std::vector<float> CubicPoints(const SCurve& c, uint32_t segments, float h)
{
    std::vector<float> out;
    auto push = [&out](const SVec3& p) { out.insert(out.end(), {p.x, p.y, p.z, 0.0f}); };
    for (uint32_t k = 0; k <= segments; ++k)
    {
        const float s = h * static_cast<float>(k);
        const SVec3 p = c.At(s), t = c.Tangent(s);
        const float third = h / 3.0f;
        if (k > 0)
            push({p.x - t.x * third, p.y - t.y * third, p.z - t.z * third});
        push(p);
        if (k < segments)
            push({p.x + t.x * third, p.y + t.y * third, p.z + t.z * third});
    }
    return out;
}

// Open, 20 segments, wandering in y and z while running along x.
const SCurve WAVY = {
    [](float s) {
        return SVec3{10 * s, 3 * std::sin(s), 4 * std::cos(0.7f * s)};
    },
    [](float s) {
        return SVec3{10, 3 * std::cos(s), -2.8f * std::sin(0.7f * s)};
    },
};
// Closed loop of radius 50, 12 segments, with a ripple in y.
const SCurve LOOP = {
    [](float s) {
        return SVec3{50 * std::cos(s), 2 * std::sin(3 * s), 50 * std::sin(s)};
    },
    [](float s) {
        return SVec3{-50 * std::sin(s), 6 * std::cos(3 * s), 50 * std::cos(s)};
    },
};

SVec3 PointAt(const SSpline& s, float t)
{
    SVec3 p;
    EvaluateSpline(nullptr, s, t, p);
    return p;
}

float Dist(const SVec3& a, const SVec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Length of the path sampled densely as a polyline, from 0 to t.
double DenseLength(const SSpline& s, float t)
{
    constexpr int PER_SEGMENT = 4000;
    double length = 0;
    const int steps = static_cast<int>(std::ceil(t * PER_SEGMENT));
    SVec3 prev = PointAt(s, 0);
    for (int i = 1; i <= steps; ++i)
    {
        const float ti = std::fmin(t, static_cast<float>(i) / PER_SEGMENT);
        const uint32_t k = std::min(static_cast<uint32_t>(ti), GetSplineSegmentCount(s) - 1);
        SVec3 p;
        EvaluateSpline(GetSplineSegment(s, k), s, ti - static_cast<float>(k), p);
        length += Dist(prev, p);
        prev = p;
    }
    return length;
}

// Nearest distance from p to the path by sampling it densely.
float BruteNearest(const SSpline& s, const SVec3& p, float from, float to)
{
    float best = 1e30f;
    for (float t = from; t <= to; t += 0.0005f)
        best = std::fmin(best, Dist(PointAt(s, t), p));
    return best;
}

void ExpectVecNear(const SVec3& a, const SVec3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
} // namespace

TEST(Spline, ShapeWord)
{
    SPath path(4, SPLINE_STEP_CUBIC, std::vector<float>(4 * 7));
    EXPECT_EQ(path.Spline.Shape, 4u | (3u << 4) | (7u << 8));
    EXPECT_EQ(GetSplineStride(path.Spline), 4u);
    EXPECT_EQ(GetSplineStep(path.Spline), 3u);
    EXPECT_EQ(GetSplinePointCount(path.Spline), 7u);
    EXPECT_EQ(GetSplineSegmentCount(path.Spline), 2u);
    // Bits 6-7 and 20-31 are not read.
    path.Spline.Shape |= 0xC0u | 0xFFF00000u;
    EXPECT_EQ(GetSplineSegmentCount(path.Spline), 2u);
    // A step that is neither 1 nor 3 has no segments to walk.
    path.Spline.Shape = MakeSplineShape(4, 2, 7);
    EXPECT_EQ(GetSplineSegmentCount(path.Spline), 0u);
}

TEST(Spline, EvaluateCubic)
{
    std::vector<float> pts;
    for (int i = 0; i < 10; ++i) // 3 segments
        pts.insert(pts.end(), {static_cast<float>(i), static_cast<float>(i * i), static_cast<float>(-i), 99});
    SPath path(4, SPLINE_STEP_CUBIC, pts);
    const SSpline& s = path.Spline;

    // The end and any negative t give the last point.
    for (float t : {3.0f, 3.7f, 100.0f, -0.5f, -1e9f})
        ExpectVecNear(PointAt(s, t), {9, 81, -9}, 1e-4f);

    // t = 1.5: u = 0.5 on segment 1 (points 3..6).
    SVec3 p;
    const float* seg = EvaluateSpline(nullptr, s, 1.5f, p);
    EXPECT_EQ(seg, path.Points.data() + 3 * 4);
    const float w[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    SVec3 expected = {0, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        expected.x += w[i] * pts[(3 + i) * 4];
        expected.y += w[i] * pts[(3 + i) * 4 + 1];
        expected.z += w[i] * pts[(3 + i) * 4 + 2];
    }
    ExpectVecNear(p, expected, 1e-5f);

    // With a segment given, t is the position on it, unclamped.
    SVec3 q;
    EXPECT_EQ(EvaluateSpline(seg, s, 0.5f, q), seg);
    ExpectVecNear(q, expected, 0);
    ExpectVecNear(PointAt(s, 0), {0, 0, 0}, 0);
    ExpectVecNear(PointAt(s, 1), {3, 9, -3}, 1e-5f);
}

TEST(Spline, PolylineIsLinearAndHasNoTable)
{
    SPath path(3, SPLINE_STEP_POLYLINE, {0, 0, 0, 10, 0, 0, 10, 5, 0});
    SSpline& s = path.Spline;
    EXPECT_EQ(GetSplineSegmentCount(s), 2u);
    ExpectVecNear(PointAt(s, 0.25f), {2.5f, 0, 0}, 1e-6f);
    ExpectVecNear(PointAt(s, 1.5f), {10, 2.5f, 0}, 1e-6f);
    ExpectVecNear(PointAt(s, 2), {10, 5, 0}, 0);

    BuildSplineLengthTable(s);
    EXPECT_EQ(s.LengthTable, nullptr);
    // Without a table the distance calls give the start and read nothing.
    EXPECT_EQ(GetSplineDistanceAtParam(s, 1.5f), 0.0f);
    EXPECT_EQ(GetSplineParamAtDistance(s, 12.0f), 0.0f);

    // The nearest-point search serves polylines too.
    bool found = false;
    EXPECT_NEAR(FindNearestSplineParam({12, 3, 0}, s, -1, &found, false), 1.6f, 1e-4f);
    EXPECT_TRUE(found);
}

TEST(Spline, NarrowStrideGivesZeroForMissingComponents)
{
    // A damaged shape word may say stride 1 or 2: the components it lacks
    // are 0, whatever the caller's point held before.
    const struct
    {
        uint32_t stride, step;
        std::vector<float> points;
        float t;
        SVec3 expected;
    } cases[] = {
        {2, SPLINE_STEP_POLYLINE, {0, 0, 4, 8}, 0.5f, {2, 4, 0}},
        {1, SPLINE_STEP_POLYLINE, {0, 4}, 0.25f, {1, 0, 0}},
        {2, SPLINE_STEP_CUBIC, {0, 0, 1, 2, 2, 4, 3, 6}, 0.5f, {1.5f, 3, 0}},
        {1, SPLINE_STEP_CUBIC, {0, 1, 2, 3}, 1.0f, {3, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SPath path(c.stride, c.step, c.points);
        SVec3 p = {-1, -1, -1};
        EvaluateSpline(nullptr, path.Spline, c.t, p);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.stride << " " << c.step;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.stride << " " << c.step;
        EXPECT_FLOAT_EQ(p.z, c.expected.z) << c.stride << " " << c.step;
    }

    // The nearest-point search works on those same points, z = 0.
    SPath flat(2, SPLINE_STEP_CUBIC, {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0});
    bool found = false;
    const float r = FindNearestSplineParam({4.5f, 1, 0}, flat.Spline, -1, &found, false);
    EXPECT_TRUE(found);
    EXPECT_NEAR(r, 1.5f, 1e-3f);
}

TEST(Spline, PathWithoutSegments)
{
    SPath one(4, SPLINE_STEP_CUBIC, {1, 2, 3, 0});
    EXPECT_EQ(GetSplineSegmentCount(one.Spline), 0u);
    ExpectVecNear(PointAt(one.Spline, 0.5f), {1, 2, 3}, 0);
    bool found = true;
    EXPECT_EQ(FindNearestSplineParam({5, 5, 5}, one.Spline, -1, &found, false), 0.0f);
    EXPECT_FALSE(found);
}

TEST(Spline, CubicWithoutTableGivesStart)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 4, 1));
    ASSERT_EQ(path.Spline.LengthTable, nullptr);
    EXPECT_EQ(GetSplineDistanceAtParam(path.Spline, 2.5f), 0.0f);
    EXPECT_EQ(GetSplineDistanceAtParam(path.Spline, -1), 0.0f);
    EXPECT_EQ(GetSplineParamAtDistance(path.Spline, 5), 0.0f);
}

TEST(Spline, NoTableForStrideBelowFour)
{
    // The arc-length code reads points 4 floats apart; on stride 3 that would
    // run past the last point.
    std::vector<float> pts;
    for (int i = 0; i < 7; ++i)
        pts.insert(pts.end(), {static_cast<float>(i), 0, 0});
    SPath path(3, SPLINE_STEP_CUBIC, pts);
    BuildSplineLengthTable(path.Spline);
    EXPECT_EQ(path.Spline.LengthTable, nullptr);
}

TEST(Spline, TangentMatchesFiniteDifference)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 5, 1));
    const SSpline& s = path.Spline;
    for (float t : {0.1f, 0.5f, 1.25f, 2.9f, 4.5f})
    {
        SVec3 d;
        GetSplineTangent(s, t, d);
        const float h = 1e-2f;
        const SVec3 a = PointAt(s, t - h), b = PointAt(s, t + h);
        ExpectVecNear(d, {(b.x - a.x) / (2 * h), (b.y - a.y) / (2 * h), (b.z - a.z) / (2 * h)}, 2e-2f);
    }
    // At t = S the last segment's end: 3 (P3 - P2).
    SVec3 d;
    GetSplineTangent(s, 5, d);
    const float* last = GetSplineSegment(s, 4);
    ExpectVecNear(d, {3 * (last[12] - last[8]), 3 * (last[13] - last[9]), 3 * (last[14] - last[10])}, 1e-4f);
}

TEST(Spline, CurvatureRadius)
{
    // Evenly spaced points on a line: B'' = 0.
    SPath straight(4, SPLINE_STEP_CUBIC, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0});
    for (float t : {0.0f, 0.3f, 1.0f})
        EXPECT_EQ(GetSplineCurvatureRadius(straight.Spline, t), 2e30f);

    // The loop approximates a circle of radius 50 (its ripple adds a little).
    SPath loop(4, SPLINE_STEP_CUBIC, CubicPoints(LOOP, 12, 2 * PI / 12));
    for (float t : {0.0f, 0.5f, 3.3f, 11.9f, 12.0f})
        EXPECT_NEAR(GetSplineCurvatureRadius(loop.Spline, t), 50.0f, 5.0f) << t;
}

TEST(Spline, ArcLengthMatchesDensePolyline)
{
    for (const SCurve* curve : {&WAVY, &LOOP})
    {
        const bool wavy = curve == &WAVY;
        SPath path(4, SPLINE_STEP_CUBIC,
                   wavy ? CubicPoints(WAVY, 20, 1) : CubicPoints(LOOP, 12, 2 * PI / 12));
        SSpline& s = path.Spline;
        BuildSplineLengthTable(s);
        ASSERT_NE(s.LengthTable, nullptr);
        const uint32_t n = GetSplineSegmentCount(s);
        EXPECT_EQ(s.LengthTable[0], 0.0f);
        for (uint32_t k = 1; k <= n; ++k)
        {
            const double dense = DenseLength(s, static_cast<float>(k));
            EXPECT_NEAR(s.LengthTable[k], dense, 1e-4 * dense + 1e-3) << "entry " << k;
        }
        for (float t : {0.3f, 1.5f, 4.75f, 7.01f, 11.99f})
        {
            const double dense = DenseLength(s, t);
            EXPECT_NEAR(GetSplineDistanceAtParam(s, t), dense, 1e-4 * dense + 1e-3) << t;
        }
        // Refilling keeps the same table.
        float* table = s.LengthTable;
        BuildSplineLengthTable(s);
        EXPECT_EQ(s.LengthTable, table);
    }
}

TEST(Spline, ParamAndDistanceRoundTrip)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 20, 1));
    SSpline& s = path.Spline;
    BuildSplineLengthTable(s);
    const float total = s.LengthTable[20];

    EXPECT_EQ(GetSplineParamAtDistance(s, 0), 0.0f);
    EXPECT_EQ(GetSplineParamAtDistance(s, total), 20.0f);
    EXPECT_EQ(GetSplineParamAtDistance(s, total + 5), 20.0f);
    EXPECT_EQ(GetSplineDistanceAtParam(s, 20), total);
    EXPECT_EQ(GetSplineDistanceAtParam(s, 25), total);
    EXPECT_EQ(GetSplineDistanceAtParam(s, -0.5f), total);
    EXPECT_EQ(GetSplineDistanceAtParam(s, 0), 0.0f);

    for (float t = 0.05f; t < 20; t += 0.37f)
    {
        const float d = GetSplineDistanceAtParam(s, t);
        const float back = GetSplineParamAtDistance(s, d);
        // 0.003 of length left unsolved is about 3e-4 of parameter here.
        EXPECT_NEAR(back, t, 1e-3f) << t;
    }
    // Whole metres along the path, as the level samples it, move forward.
    float prev = -1;
    for (int m = 0; m < static_cast<int>(total); ++m)
    {
        const float t = GetSplineParamAtDistance(s, static_cast<float>(m));
        EXPECT_GT(t, prev) << m;
        prev = t;
    }
}

TEST(Spline, DistanceJustPastASegmentStaysAtItsEnd)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 20, 1));
    SSpline& s = path.Spline;
    BuildSplineLengthTable(s);

    const float* seg = GetSplineSegment(s, 3);
    const float length = GetSegmentLength(seg, 1);
    EXPECT_EQ(GetSegmentParamAtLength(seg, length * 1.00001f), 1.0f);
    EXPECT_EQ(GetSegmentParamAtLength(seg, length + 1), 1.0f);
    EXPECT_NEAR(GetSegmentParamAtLength(seg, length), 1.0f, 1e-3f);

    // The last float below each table entry lies at the end of the segment
    // before it, wherever the table's rounding leaves it.
    for (uint32_t k = 1; k < 20; ++k)
    {
        const float s0 = std::nextafter(s.LengthTable[k], 0.0f);
        EXPECT_NEAR(GetSplineParamAtDistance(s, s0), static_cast<float>(k), 1e-3f) << k;
    }
}

TEST(Spline, NearestOverWholePathMatchesBruteForce)
{
    struct Case
    {
        const SCurve* curve;
        uint32_t segments;
        float h;
        bool closed;
    };
    const Case cases[] = {{&WAVY, 20, 1, false}, {&LOOP, 12, 2 * PI / 12, true}};
    for (const Case& c : cases)
    {
        SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(*c.curve, c.segments, c.h));
        const SSpline& s = path.Spline;
        const float S = static_cast<float>(c.segments);
        for (float t = 0.13f; t < S; t += 0.61f)
        {
            // Points off the path in a few directions, a few units away.
            const SVec3 on = PointAt(s, t);
            const SVec3 offsets[] = {{0, 2, 0}, {0, -1.5f, 3}, {-0.5f, 0, -2.5f}};
            for (const SVec3& o : offsets)
            {
                const SVec3 p = {on.x + o.x, on.y + o.y, on.z + o.z};
                bool found = false;
                const float r = FindNearestSplineParam(p, s, -1, &found, c.closed);
                ASSERT_TRUE(found);
                EXPECT_GE(r, 0.0f);
                EXPECT_LE(r, S);
                const float brute = BruteNearest(s, p, 0, S);
                EXPECT_NEAR(Dist(PointAt(s, r), p), brute, 1e-3f) << "t " << t << " closed " << c.closed;
            }
        }
    }
}

TEST(Spline, NearestFromAStartSearchesAroundIt)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 20, 1));
    const SSpline& s = path.Spline;

    // From 5.5 on an open path: segments 4 to 6 only.
    const SVec3 far = PointAt(s, 15.5f);
    bool found = false;
    const float r = FindNearestSplineParam(far, s, 5.5f, &found, false);
    EXPECT_TRUE(found);
    EXPECT_GE(r, 4.0f);
    EXPECT_LE(r, 7.0f);
    EXPECT_NEAR(r, 7.0f, 1e-6f); // the end of the range is nearest

    // Within the range it agrees with the whole-path search.
    for (float t : {4.2f, 5.0f, 5.9f, 6.8f})
    {
        const SVec3 on = PointAt(s, t);
        const SVec3 p = {on.x, on.y + 1, on.z};
        EXPECT_NEAR(FindNearestSplineParam(p, s, 5.5f, nullptr, false),
                    FindNearestSplineParam(p, s, -1, nullptr, false), 1e-4f)
            << t;
    }

    // Below 2 an open path starts at the segment itself.
    const float early = FindNearestSplineParam(PointAt(s, 3.5f), s, 1.2f, &found, false);
    EXPECT_LE(early, 4.0f);
    EXPECT_GE(early, 1.0f);
}

TEST(Spline, NearestOnClosedPathWrapsAcrossTheEnd)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(LOOP, 12, 2 * PI / 12));
    const SSpline& s = path.Spline;
    bool found = false;

    // From near the end, a point beside the start is found on segment 0,
    // where the whole-path search puts it.
    const SVec3 a = PointAt(s, 0.4f);
    const SVec3 pa = {a.x, a.y + 1, a.z};
    const float wholeA = FindNearestSplineParam(pa, s, -1, nullptr, true);
    ASSERT_LT(wholeA, 1.0f);
    float r = FindNearestSplineParam(pa, s, 11.6f, &found, true);
    EXPECT_TRUE(found);
    EXPECT_NEAR(r, wholeA, 1e-4f);

    // From near the start, a point beside the end is found on the last
    // segment.
    const SVec3 b = PointAt(s, 11.7f);
    const SVec3 pb = {b.x, b.y + 1, b.z};
    const float wholeB = FindNearestSplineParam(pb, s, -1, nullptr, true);
    ASSERT_GT(wholeB, 11.0f);
    r = FindNearestSplineParam(pb, s, 0.3f, &found, true);
    EXPECT_TRUE(found);
    EXPECT_NEAR(r, wholeB, 1e-4f);

    // An open path does not wrap.
    r = FindNearestSplineParam(pa, s, 11.6f, &found, false);
    EXPECT_GE(r, 10.0f);
}

TEST(Spline, NearestStartPointIsNotFound)
{
    // A point behind the start: nothing beats the first point of the range.
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 20, 1));
    const SVec3 start = PointAt(path.Spline, 0);
    bool found = true;
    const float r = FindNearestSplineParam({start.x - 20, start.y, start.z}, path.Spline, -1, &found, false);
    EXPECT_EQ(r, 0.0f);
    EXPECT_FALSE(found);

    // FindNearestInSegment reports -1 and leaves best alone.
    float best = 1e-6f;
    EXPECT_EQ(FindNearestInSegment(GetSplineSegment(path.Spline, 3), path.Spline, {0, 100, 0}, best), -1.0f);
    EXPECT_EQ(best, 1e-6f);
}

TEST(Spline, NearestFromPastTheEndStaysInside)
{
    SPath path(4, SPLINE_STEP_CUBIC, CubicPoints(WAVY, 3, 1));
    const SVec3 p = PointAt(path.Spline, 2.5f);
    for (float t0 : {3.0f, 4.5f, 1e9f})
        EXPECT_NEAR(FindNearestSplineParam(p, path.Spline, t0, nullptr, false), 2.5f, 1e-3f) << t0;
}
