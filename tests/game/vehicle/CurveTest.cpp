/*
 * Checks a curve built from evenly spaced samples over an x range: Build takes the samples,
 * Evaluate clamps x to the range and interpolates, and Free drops the values. One test follows
 * good builds by value, the other makes sure a refused build leaves an empty curve that evaluates
 * to zero.
 */
#include "game/vehicle/Curve.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

const float RAMP[] = {0.0f, 10.0f, 20.0f, 30.0f};

TEST(Curve, CatmullRomOverTheSamples)
{
    CCurve curve;
    ASSERT_EQ(curve.Build(4, RAMP, 0.0f, 3.0f), 0);
    EXPECT_EQ(curve.Count, 4);
    // The upper clamp sits 0.001 below the range's end, so a clamped x still falls between samples
    // 2 and 3.
    EXPECT_NEAR(curve.LastX, 2.999f, 1e-6f);
    // Samples per unit of x: three intervals over a range of 3.
    EXPECT_NEAR(curve.Scale, 1.0f, 1e-6f);
    // Straight data stays straight, the ends extrapolated along it.
    EXPECT_NEAR(curve.Evaluate(1.0f), 10.0f, 1e-5f);
    EXPECT_NEAR(curve.Evaluate(1.5f), 15.0f, 1e-5f);
    // The first interval has no sample before it; extrapolating -10 there keeps the line straight,
    // giving 2.5.
    EXPECT_NEAR(curve.Evaluate(0.25f), 2.5f, 1e-5f);
    EXPECT_NEAR(curve.Evaluate(2.5f), 25.0f, 1e-4f);
    // Outside the range: clamped, very nearly the last sample at the end.
    EXPECT_NEAR(curve.Evaluate(7.0f), 29.99f, 1e-3f);
    EXPECT_NEAR(curve.Evaluate(-4.0f), 0.0f, 1e-5f);
    // NaN fails every ordered comparison, yet must still land on the start of the range.
    EXPECT_NEAR(curve.Evaluate(std::numeric_limits<float>::quiet_NaN()), 0.0f, 1e-5f);

    // A bend: the samples themselves are met, between them the spline.
    const float bend[] = {0.0f, 100.0f, 150.0f, 120.0f, 40.0f};
    // Built over the earlier curve without a Free between; samples now lie 100 apart, so x = 250
    // is position 2.5.
    ASSERT_EQ(curve.Build(5, bend, 0.0f, 400.0f), 0);
    EXPECT_NEAR(curve.Evaluate(200.0f), 150.0f, 1e-4f);
    EXPECT_NEAR(curve.Evaluate(300.0f), 120.0f, 1e-4f);
    // Catmull-Rom halfway: (-p0 + 9 p1 + 9 p2 - p3) / 16.
    EXPECT_NEAR(curve.Evaluate(250.0f), (-100.0f + 9 * 150.0f + 9 * 120.0f - 40.0f) / 16.0f, 1e-3f);
    curve.Free();
}

TEST(Curve, RefusedBuildsLeaveNoValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // RAMP holds four floats, so the oversized count has to be refused before any sample is read.
    const struct
    {
        const char* name;
        int32_t count;
        const float* samples;
        float start, end;
    } cases[] = {
        {"one sample", 1, RAMP, 0.0f, 3.0f},
        {"no samples", 0, RAMP, 0.0f, 3.0f},
        {"negative count", -3, RAMP, 0.0f, 3.0f},
        {"above the cap", CCurve::MAX_SAMPLES + 1, RAMP, 0.0f, 3.0f},
        {"no sample array", 4, nullptr, 0.0f, 3.0f},
        {"empty range", 4, RAMP, 3.0f, 3.0f},
        {"reversed range", 4, RAMP, 3.0f, 0.0f},
        {"NaN range end", 4, RAMP, 0.0f, nan},
        {"infinite range", 4, RAMP, 0.0f, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCurve curve;
        // A good build first, so the refusal has values to drop.
        ASSERT_EQ(curve.Build(4, RAMP, 0.0f, 3.0f), 0);
        // The earlier values are freed, never kept half-valid.
        EXPECT_EQ(curve.Build(c.count, c.samples, c.start, c.end), CCurve::BUILD_FAILED);
        EXPECT_EQ(curve.Values, nullptr);
        EXPECT_EQ(curve.Count, 0);
        EXPECT_EQ(curve.Evaluate(1.0f), 0.0f);
    }

    // A curve never built reads as zero, and Free may be repeated on it.
    CCurve never;
    EXPECT_EQ(never.Evaluate(1.0f), 0.0f);
    never.Free();
    never.Free();
}

} // namespace
