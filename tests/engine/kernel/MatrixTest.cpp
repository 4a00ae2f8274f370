/*
 * Checks the matrix functions through what they do to points and through products compared with
 * known matrices, with tolerances where rounding enters. Points are row vectors on the left and
 * translation sits in elements 12 to 14, so in a product the left factor acts first. The helpers
 * build inputs and expected values without calling the builders under test. Later tests lean on
 * what earlier ones establish: the inverse and decompose tests, for example, use the multiply and
 * Euler functions to set up their cases.
 */
#include "engine/kernel/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The nearest float to pi is not pi itself, so the sine of PI and the cosine of PI / 2 come out as
// tiny values instead of 0. Tests that turn by these angles therefore compare with a tolerance.
constexpr float PI = 3.1415927f;

SMatrix44 Identity()
{
    SMatrix44 m = {};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

SMatrix44 Translation(float x, float y, float z)
{
    SMatrix44 m = Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Takes the sixteen values row by row, so the last four are the translation row. Element (r, c)
// lands at index 4 * r + c; for example (3, 0) is m[12].
SMatrix44 Rows(const float (&r)[16])
{
    SMatrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = r[i];
    return m;
}

// Drops w without dividing by it, so the result is the transformed point only for matrices whose
// fourth column is 0, 0, 0, 1.
SVec3 Apply(const SMatrix44& m, const SVec3& p)
{
    SVec4 out;
    TransformPointVec3(out, m, p);
    return {out.x, out.y, out.z};
}

// A tolerance of 0 demands equal elements. Failures name the row and column: index 6 is reported
// as (1, 2).
void ExpectMatrixNear(const SMatrix44& a, const SMatrix44& b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element (" << i / 4 << ", " << i % 4 << ")";
}

void ExpectVecNear(const SVec3& a, const SVec3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
} // namespace

TEST(Matrix, ElementaryRotationsAreLeftHanded)
{
    // Rotating a quarter turn about each axis, row vector on the left.
    struct Case
    {
        float x, y, z;
        SVec3 in, out;
    };
    // Each axis turns the two axes perpendicular to it, which fixes the sign of both sine terms. A
    // rotation in the opposite sense would give (0, 0, -1) for the first entry.
    const Case cases[] = {
        {PI / 2, 0, 0, {0, 1, 0}, {0, 0, 1}},  {PI / 2, 0, 0, {0, 0, 1}, {0, -1, 0}},
        {0, PI / 2, 0, {1, 0, 0}, {0, 0, -1}}, {0, PI / 2, 0, {0, 0, 1}, {1, 0, 0}},
        {0, 0, PI / 2, {1, 0, 0}, {0, 1, 0}},  {0, 0, PI / 2, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SMatrix44 m;
        MakeMatrixFromEulerXYZ(m, c.x, c.y, c.z);
        ExpectVecNear(Apply(m, c.in), c.out, 1e-6f);
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
    SMatrix44 z;
    MakeMatrixRotationZ(z, 0.3f);
    // Tolerance 0 holds the function to exactly the values of std::cos and std::sin, with no
    // rounding allowed.
    ExpectMatrixNear(z,
                     Rows({std::cos(0.3f), std::sin(0.3f), 0, 0, -std::sin(0.3f), std::cos(0.3f), 0, 0, 0, 0,
                           1, 0, 0, 0, 0, 1}),
                     0);
}

TEST(Matrix, MultiplyAppliesSecondArgumentFirst)
{
    SMatrix44 rot, out;
    MakeMatrixRotationZ(rot, PI / 2);
    const SMatrix44 move = Translation(1, 0, 0);
    // out = b x a: (1, 0, 0) turns to (0, 1, 0), then moves to (1, 1, 0).
    MultiplyMatrix4(out, move, rot);
    ExpectVecNear(Apply(out, {1, 0, 0}), {1, 1, 0}, 1e-6f);
    // The other order moves first, to (2, 0, 0), then turns to (0, 2, 0).
    MultiplyMatrix4(out, rot, move);
    ExpectVecNear(Apply(out, {1, 0, 0}), {0, 2, 0}, 1e-6f);
}

TEST(Matrix, MultiplyMatchesApplyingInTurn)
{
    SMatrix44 a, b, out;
    MakeMatrixFromEulerXYZ(a, 0.4f, -1.1f, 2.0f);
    // Translations on both matrices make the check cover the last row of the product too. The
    // origin isolates it: b takes it to (0, 0, 5), which a then rotates and shifts by (3, -2, 0).
    a.m[12] = 3;
    a.m[13] = -2;
    MakeMatrixFromEulerXZY(b, 1.3f, 0.2f, -0.7f);
    b.m[14] = 5;
    MultiplyMatrix4(out, a, b);
    const SVec3 points[] = {{1, 2, 3}, {-4, 0, 0.5f}, {0, 0, 0}};
    for (const SVec3& p : points)
        ExpectVecNear(Apply(out, p), Apply(a, Apply(b, p)), 1e-5f);
}

TEST(Matrix, EulerOrders)
{
    const float angles[][3] = {{0.3f, 0.5f, 0.7f}, {-1.2f, 2.5f, 0.1f}, {PI, 0.3f, PI}, {0, -PI / 2, 1}};
    for (const auto& a : angles)
    {
        // The single-axis matrices are the reference: XYZ must equal turning about x, then y, then
        // z, and XZY about x, then z, then y. Composing stays well defined at a y angle of -PI /
        // 2, where angles could not be recovered uniquely.
        SMatrix44 rx, ry, rz, xyz, xzy;
        MakeMatrixFromEulerXYZ(rx, a[0], 0, 0);
        MakeMatrixFromEulerXYZ(ry, 0, a[1], 0);
        MakeMatrixRotationZ(rz, a[2]);
        MakeMatrixFromEulerXYZ(xyz, a[0], a[1], a[2]);
        MakeMatrixFromEulerXZY(xzy, a[0], a[1], a[2]);
        const SVec3 p = {0.5f, -2, 1.5f};
        ExpectVecNear(Apply(xyz, p), Apply(rz, Apply(ry, Apply(rx, p))), 1e-5f);
        ExpectVecNear(Apply(xzy, p), Apply(ry, Apply(rz, Apply(rx, p))), 1e-5f);
    }
}

TEST(Matrix, TransformPointWritesW)
{
    // The fourth column is not 0, 0, 0, 1, so w differs from 1. x is 1 + 10 = 11 and would become
    // 11 / 14 if the function divided by w.
    SMatrix44 m = Rows({1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 1, 4, 10, 20, 30, 5});
    SVec4 out;
    TransformPointVec3(out, m, {1, 1, 1});
    EXPECT_EQ(out.x, 11.0f);
    EXPECT_EQ(out.y, 21.0f);
    EXPECT_EQ(out.z, 31.0f);
    EXPECT_EQ(out.w, 14.0f); // 2 + 3 + 4 + 5, not divided out
}

TEST(Matrix, InverseUndoesTheMatrix)
{
    SMatrix44 rigid, scaled, general;
    MakeMatrixFromEulerXYZ(rigid, 0.7f, -0.2f, 1.9f);
    rigid.m[12] = 4;
    rigid.m[13] = -1;
    rigid.m[14] = 8;
    scaled = rigid;
    ScaleMatrixRows(scaled, {2, 0.5f, 3});
    // The fourth column of this matrix has nonzero entries above the corner, so a shortcut for
    // rigid or affine matrices would fail on it.
    general = Rows({2, 1, 0, 0.1f, 0, 3, 1, 0, 1, 0, 4, 0.2f, 5, 6, 7, 1});
    const SMatrix44 cases[] = {Identity(), Translation(1, 2, 3), rigid, scaled, general};
    for (const SMatrix44& m : cases)
    {
        SMatrix44 inv, product;
        InvertMatrix4(inv, m);
        // Both orders are multiplied out, inv x m here and m x inv below, since the inverse has to
        // cancel from either side.
        MultiplyMatrix4(product, m, inv);
        ExpectMatrixNear(product, Identity(), 1e-5f);
        MultiplyMatrix4(product, inv, m);
        ExpectMatrixNear(product, Identity(), 1e-5f);
    }
}

TEST(Matrix, TransposeOfRotationIsItsInverse)
{
    SMatrix44 m, t, inv, back;
    MakeMatrixFromEulerXZY(m, 0.9f, 2.1f, -0.4f);
    TransposeMatrix4To(m, t);
    InvertMatrix4(inv, m);
    ExpectMatrixNear(t, inv, 1e-6f);
    TransposeMatrix4To(t, back);
    ExpectMatrixNear(back, m, 0);

    // All sixteen values differ, so any misplaced element shows.
    const SMatrix44 g = Rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    TransposeMatrix4To(g, t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.m[4 * r + c], g.m[4 * c + r]);
    TransposeMatrix4To(t, t); // in place gives the original back
    ExpectMatrixNear(t, g, 0);
}

TEST(Matrix, ScaleAndExtract)
{
    const SMatrix44 g = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    SMatrix44 m = g;
    ScaleMatrixRows(m, {2, 3, 4});
    // Each of the first three rows is multiplied by its own factor, but only in its first three
    // elements: 1, 2, 3, 4 becomes 2, 4, 6, 4. The translation row stays as it was.
    ExpectMatrixNear(m, Rows({2, 4, 6, 4, 15, 18, 21, 8, 36, 40, 44, 12, 13, 14, 15, 16}), 0);

    ScaleMatrix4(m, 0.5f, g);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], g.m[i] * 0.5f);

    // The upper 3x3 block is copied as it is, without normalising its rows, and the rest is set as
    // in the identity.
    ExtractRotationMatrix4(m, g);
    ExpectMatrixNear(m, Rows({1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0, 0, 1}), 0);
}

TEST(Matrix, DecomposeRoundTrips)
{
    struct Case
    {
        SVec3 scale, angles, translation;
    };
    // The y angles stay within a quarter turn of 0. Beyond that, a second triple (x + pi, pi - y,
    // z + pi) describes the same rotation, and the input angles could not be expected back.
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {{2, 2, 2}, {0.3f, -0.5f, 1.2f}, {10, -20, 30}},
        {{0.5f, 0.5f, 0.5f}, {-2.5f, 1.0f, 3.0f}, {1, 2, 3}},
        {{3, 3, 3}, {1.5f, 0.2f, -0.1f}, {0, 0, -7}},
        // Rows scaled apart: the angles still come back unchanged.
        {{2, 0.5f, 3}, {0.4f, -0.6f, 1.1f}, {1, 0, 0}},
        {{0.25f, 4, 1}, {-1.3f, 0.9f, -2.2f}, {-3, 5, 2}},
    };
    for (const Case& c : cases)
    {
        // The scale goes on the left of the rotation so that it stretches whole rows. With scale
        // (2, 0.5, 3) the rows have lengths 2, 0.5 and 3, which is what lets the scale be read
        // back separately from the angles.
        SMatrix44 s = Identity(), r, t = Translation(c.translation.x, c.translation.y, c.translation.z), sr,
                  m;
        s.m[0] = c.scale.x;
        s.m[5] = c.scale.y;
        s.m[10] = c.scale.z;
        MakeMatrixFromEulerXYZ(r, c.angles.x, c.angles.y, c.angles.z);
        MultiplyMatrix4(sr, r, s); // s x r
        MultiplyMatrix4(m, t, sr); // s x r x t
        SVec3 scale, angles, translation;
        DecomposeMatrix4(m, scale, angles, translation);
        ExpectVecNear(scale, c.scale, 1e-5f);
        ExpectVecNear(angles, c.angles, 1e-4f);
        ExpectVecNear(translation, c.translation, 1e-5f);
    }
}

// The triple (PI, 0.3, PI) is the same rotation as (0, PI - 0.3, 0), and the decomposition must
// give the second form, with x and z exactly 0. y may come back as about 2.84 or, a full turn
// lower, -3.44.
TEST(Matrix, DecomposeFoldsNearPiPi)
{
    SMatrix44 m;
    MakeMatrixFromEulerXYZ(m, PI, 0.3f, PI);
    SVec3 scale, angles, translation;
    DecomposeMatrix4(m, scale, angles, translation);
    EXPECT_EQ(angles.x, 0.0f);
    EXPECT_EQ(angles.z, 0.0f);
    EXPECT_NEAR(std::fabs(angles.y + 0.3f), PI, 1e-3f);
    // Either sign describes the same rotation as the input.
    SMatrix44 again;
    MakeMatrixFromEulerXYZ(again, angles.x, angles.y, angles.z);
    ExpectMatrixNear(again, m, 1e-5f);
}

TEST(Matrix, DecomposeZeroRowStaysFinite)
{
    SMatrix44 m = Identity();
    // The second row now has length 0, so normalising it by division would give NaN angles.
    m.m[5] = 0;
    SVec3 scale, angles, translation;
    DecomposeMatrix4(m, scale, angles, translation);
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_FALSE(std::isnan(angles.x) || std::isnan(angles.y) || std::isnan(angles.z));
}

TEST(Matrix, ViewMatrixLooksAlongForward)
{
    struct Case
    {
        SVec3 eye, forward, up;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{10, 5, -3}, {0, 0, 2}, {0, 1, 0}},
        {{1, 2, 3}, {1, -1, 0.5f}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SMatrix44 v;
        MakeViewMatrix(c.up, v, c.eye, c.forward);
        // The eye has to land on the view origin, and a point ahead on +x at its true distance.
        // The second forward vector has length 2 and the third 1.5, so using forward without
        // normalising it would scale the result.
        ExpectVecNear(Apply(v, c.eye), {0, 0, 0}, 1e-5f);
        const float len =
            std::sqrt(c.forward.x * c.forward.x + c.forward.y * c.forward.y + c.forward.z * c.forward.z);
        const SVec3 ahead = {c.eye.x + c.forward.x, c.eye.y + c.forward.y, c.eye.z + c.forward.z};
        ExpectVecNear(Apply(v, ahead), {len, 0, 0}, 1e-5f);
        // Straight up from the eye lies in the x-y plane of view space, above.
        const SVec3 above = Apply(v, {c.eye.x, c.eye.y + 1, c.eye.z});
        // Up need not be perpendicular to forward. In the third case the point lands near (-0.67,
        // 0.75, 0), so only the sign of y is checked.
        EXPECT_NEAR(above.z, 0, 1e-5f);
        EXPECT_GT(above.y, 0);
    }
    // Looking along +x with y up, the side axis is +z.
    SMatrix44 v;
    // The checks above would also pass with z mirrored; this one fixes its sign.
    MakeViewMatrix({0, 1, 0}, v, {0, 0, 0}, {1, 0, 0});
    ExpectVecNear(Apply(v, {0, 0, 1}), {0, 0, 1}, 1e-6f);
}
