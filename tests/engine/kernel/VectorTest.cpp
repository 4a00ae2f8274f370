/*
 * Pins the vector helpers to small inputs whose answers can be worked out by hand. The cases share
 * no state and cover argument order, output that overlaps an input, which components count, and
 * zero length.
 */
#include "engine/kernel/Vector.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Vector, CrossTakesSecondArgumentFirst)
{
    // CrossVec3(out, a, b) is b x a; swapping the arguments flips the sign.
    struct Case
    {
        SVec3 a, b, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {{1, 2, 3}, {4, 5, 6}, {3, -6, 3}}, {{2, 0, 0}, {4, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SVec3 out;
        CrossVec3(out, c.a, c.b);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
}

TEST(Vector, CrossMayWriteOverAnInput)
{
    SVec3 a = {1, 2, 3};
    const SVec3 b = {4, 5, 6};
    // The output is also the first input, so no component may be stored before the others are
    // computed. With x already overwritten by 3, y would come out as 6*3 - 4*3 = 6 instead of -6.
    CrossVec3(a, a, b);
    EXPECT_EQ(a.x, 3.0f);
    EXPECT_EQ(a.y, -6.0f);
    EXPECT_EQ(a.z, 3.0f);
}

TEST(Vector, Lengths)
{
    const SVec3 v = {3, 4, 12};
    EXPECT_EQ(GetVec3LengthSq(v), 169.0f);
    EXPECT_EQ(GetVec2Length(v), 5.0f); // z plays no part
}

TEST(Vector, NormaliseInPlaceCarriesW)
{
    SVec4 v = {0, 3, 4, 7};
    SVec4 out = {};
    float length = 0;
    // Only x, y and z count towards the length, sqrt(0 + 9 + 16) = 5. The source is normalised as
    // well as the output, and w passes through unscaled.
    NormalizeVec3WithLength(v, out, length);
    EXPECT_EQ(length, 5.0f);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 7.0f);
    EXPECT_EQ(out.x, v.x);
    EXPECT_EQ(out.y, v.y);
    EXPECT_EQ(out.z, v.z);
    EXPECT_EQ(out.w, 7.0f);

    SVec4 u = {2, 0, 0, -1};
    NormalizeVec3(u, out);
    EXPECT_EQ(u.x, 1.0f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.w, -1.0f);
}

TEST(Vector, NormaliseToLeavesSource)
{
    const SVec3 v = {0, 0, -2};
    SVec3 out;
    NormalizeVec3To(v, out);
    EXPECT_EQ(v.z, -2.0f);
    EXPECT_EQ(out.z, -1.0f);
    EXPECT_EQ(out.x, 0.0f);
}

TEST(Vector, ZeroVectorStaysZero)
{
    SVec4 v = {0, 0, 0, 1};
    SVec4 out;
    // Starts at -1 so that the 0 expected below proves the length was written.
    float length = -1;
    NormalizeVec3WithLength(v, out, length);
    EXPECT_EQ(length, 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, 1.0f);
    SVec3 o3;
    NormalizeVec3To({0, 0, 0}, o3);
    EXPECT_EQ(o3.x, 0.0f);
    EXPECT_FALSE(std::isnan(o3.y));
}
