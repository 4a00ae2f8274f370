/*
 * Runs SegmentIntersect over a table of segment pairs, then checks that swapping the two segments
 * gives the same point. The end points go in alternately: the first and third arguments make one
 * segment, the second and fourth the other. A crossing counts when it lies strictly inside both
 * segments, so touching ends, shared ends and collinear overlap give false.
 */
#include "engine/kernel/SegmentIntersect.h"

#include <gtest/gtest.h>

TEST(SegmentIntersect, Table)
{
    // First segment p1-p3, second p2-p4.
    struct Case
    {
        const char* what;
        float p1[2], p2[2], p3[2], p4[2];
        bool crosses;
        float at[2];
    };
    // In the row "boxes overlap, lines cross outside" the lines meet at (2.25, 1.125), just past
    // p3 = (2, 1).
    const Case cases[] = {
        {"cross at both middles", {0, 0}, {0, 2}, {2, 2}, {2, 0}, true, {1, 1}},
        {"cross off centre", {0, 0}, {3, 0}, {4, 4}, {3, 4}, true, {3, 3}},
        {"second ends on the first", {0, 0}, {1, 1}, {2, 2}, {1, 3}, false, {}},
        {"first ends on the second", {1, 0}, {0, 1}, {1, 1}, {2, 1}, false, {}},
        {"shared end point p1 = p2", {0, 0}, {0, 0}, {2, 2}, {2, 0}, false, {}},
        {"shared end point p4 = p3", {0, 0}, {0, 2}, {2, 2}, {2, 2}, false, {}},
        {"collinear overlap", {0, 0}, {1, 0}, {3, 0}, {4, 0}, false, {}},
        {"parallel", {0, 0}, {0, 1}, {2, 0}, {2, 1}, false, {}},
        {"boxes apart", {0, 0}, {5, 5}, {1, 1}, {6, 4}, false, {}},
        {"boxes overlap, lines cross outside", {0, 0}, {2, 1.5f}, {2, 1}, {3, 0}, false, {}},
        {"boxes only touch", {0, 0}, {1, 0}, {1, 1}, {2, -1}, false, {}},
    };
    for (const Case& c : cases)
    {
        // No expected point holds -99, so a write on a false answer shows.
        float out[2] = {-99, -99};
        EXPECT_EQ(SegmentIntersect(c.p1, c.p2, c.p3, c.p4, out), c.crosses) << c.what;
        if (c.crosses)
        {
            EXPECT_FLOAT_EQ(out[0], c.at[0]) << c.what;
            EXPECT_FLOAT_EQ(out[1], c.at[1]) << c.what;
        }
        else
        {
            EXPECT_EQ(out[0], -99.0f) << c.what << ": nothing written on false";
            EXPECT_EQ(out[1], -99.0f) << c.what;
        }
    }
}

TEST(SegmentIntersect, OrderOfTheSegmentsDoesNotMatter)
{
    const float a0[2] = {-1, 0.3f}, a1[2] = {2, 0.7f}, b0[2] = {0.5f, -2}, b1[2] = {0.2f, 3};
    float out1[2], out2[2];
    // ASSERT, because out1 and out2 start unset and a false answer would leave them so.
    ASSERT_TRUE(SegmentIntersect(a0, b0, a1, b1, out1));
    ASSERT_TRUE(SegmentIntersect(b0, a0, b1, a1, out2));
    EXPECT_NEAR(out1[0], out2[0], 1e-6f);
    EXPECT_NEAR(out1[1], out2[1], 1e-6f);
}
