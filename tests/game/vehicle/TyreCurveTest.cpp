/*
 * Checks the tyre force model against fixed numbers: first the curve of force over slip and the
 * search for its peak, then the cut of a combined force to a grip limit. The two halves meet where
 * the limit is taken from a curve's value at its own peak slip. No car or physics world is needed.
 */
#include "game/vehicle/TyreCurve.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

constexpr float TOL = 1e-5f;

STyreCurve MakeCurve(float b, float c, float d, float e)
{
    STyreCurve curve;
    // The range 6 fixes the table scale checked below: 4096 entries / 6 = 682.6667 per unit of
    // slip.
    curve.Init(b, c, d, e, 6.0f);
    return curve;
}

TEST(TyreCurve, MagicFormulaAndItsPeak)
{
    const STyreCurve sharp = MakeCurve(10.0f, 1.9f, 1.0f, 0.97f);
    // At slip 0.1, B x slip is 1; 1 - 0.97 x (1 - atan 1) = 0.7918, and sin(1.9 x atan 0.7918) =
    // 0.9558.
    EXPECT_NEAR(sharp.Evaluate(0.1f), 0.955842f, TOL);
    EXPECT_NEAR(sharp.Evaluate(-0.1f), -0.955842f, TOL);
    EXPECT_EQ(sharp.Evaluate(0.0f), 0.0f);
    // It first falls at 0.19, so the peak is a step on.
    EXPECT_LT(sharp.Evaluate(0.19f), sharp.Evaluate(0.18f));
    EXPECT_NEAR(sharp.PeakSlip, 0.20f, TOL);
    EXPECT_NEAR(sharp.Evaluate(sharp.PeakSlip), 0.999178f, TOL);
    EXPECT_NEAR(sharp.TableScale, 682.6667f, 1e-3f);
    EXPECT_EQ(sharp.TableSize, 4096);

    const STyreCurve soft = MakeCurve(8.0f, 1.3f, 1.0f, -1.0f);
    EXPECT_NEAR(soft.Evaluate(0.2f), 0.996295f, TOL);
    EXPECT_NEAR(soft.PeakSlip, 0.25f, TOL);
}

// A row that never falls would keep the search stepping for ever: it ends
// at the table's range.
TEST(TyreCurve, PeakSearchStopsAtTheRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In none of these rows does a step come out lower than the one before: zero stays level, a
    // comparison with NaN is false, and sin(atan(0.1 x slip)) only climbs.
    const struct
    {
        const char* name;
        float b, c, d, e;
    } cases[] = {
        {"all zero", 0.0f, 0.0f, 0.0f, 0.0f},
        {"NaN stiffness", nan, 1.9f, 1.0f, 0.97f},
        {"NaN peak", 10.0f, 1.9f, nan, 0.97f},
        {"rising without end", 0.1f, 1.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeCurve(c.b, c.c, c.d, c.e).PeakSlip, 6.0f);
    }
}

} // namespace

namespace
{

// With PacejkaModifier 0 the limit is the longitudinal peak force.
TEST(TyreForceLimit, CutsToTheLimitAndTurnsTowardTheCorner)
{
    const STyreCurve longitudinal = MakeCurve(10.0f, 1.9f, 1.0f, 0.97f);
    const STyreCurve lateral = MakeCurve(8.0f, 1.3f, 1.0f, -1.0f);
    const float limit = longitudinal.Evaluate(longitudinal.PeakSlip);
    float fx = longitudinal.Evaluate(0.1f);
    float fy = lateral.Evaluate(0.2f);
    // The combined force is 1.3807 against a limit of 0.9992. Plain scaling would give 0.6917 and
    // 0.7210; the expected pair is as long but leans toward the lateral force.
    LimitTyreForce(fx, fy, limit);
    EXPECT_NEAR(fx, 0.624843f, 1e-5f);
    EXPECT_NEAR(fy, 0.779697f, 1e-5f);
    EXPECT_NEAR(std::hypot(fx, fy), limit, 1e-5f);

    // Mirrored forces give the mirrored result.
    float mx = -longitudinal.Evaluate(0.1f);
    float my = -lateral.Evaluate(0.2f);
    LimitTyreForce(mx, my, limit);
    EXPECT_NEAR(mx, -0.624843f, 1e-5f);
    EXPECT_NEAR(my, -0.779697f, 1e-5f);
}

TEST(TyreForceLimit, WithinTheLimitOrWithoutGrip)
{
    // A limit of zero or less leaves no force at all; the row without force also covers a possible
    // 0 / 0.
    const struct
    {
        const char* name;
        float fx, fy, limit, wantX, wantY;
    } cases[] = {
        {"inside the limit", 0.3f, -0.4f, 1.0f, 0.3f, -0.4f},
        {"on the limit", 0.6f, 0.8f, 1.0f, 0.6f, 0.8f},
        {"zero limit", 0.3f, 0.4f, 0.0f, 0.0f, 0.0f},
        {"negative limit, no force", 0.0f, 0.0f, -0.5f, 0.0f, 0.0f},
        {"negative limit", 0.3f, -0.4f, -0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float fx = c.fx;
        float fy = c.fy;
        LimitTyreForce(fx, fy, c.limit);
        EXPECT_NEAR(fx, c.wantX, 1e-6f);
        EXPECT_NEAR(fy, c.wantY, 1e-6f);
        EXPECT_TRUE(std::isfinite(fx) && std::isfinite(fy));
    }
}

} // namespace
