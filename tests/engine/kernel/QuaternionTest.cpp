/*
 * Checks the quaternion functions against the matrix functions and against a few results worked by
 * hand. The tables EULER and ROTATIONS supply shared inputs: a test takes an entry through one
 * conversion, reaches the same rotation by a second route and compares the two within a tolerance.
 * Elements that must be constant or left untouched are compared exactly instead. The heading,
 * pitch and roll test builds its inputs with the argument order that the multiply test pins down.
 */
#include "engine/kernel/Quaternion.h"
#include "engine/kernel/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float PI = 3.1415927f;

// The axis must have unit length: it is not normalised here, and any other length gives a non-unit
// quaternion. Half a turn about X has sin(PI / 2) = 1 and cos(PI / 2) near 0, so it comes out as
// about (1, 0, 0, 0).
SQuat AxisAngle(float x, float y, float z, float angle)
{
    const float s = std::sin(angle / 2);
    return {x * s, y * s, z * s, std::cos(angle / 2)};
}

SVec3 Apply(const SMatrix44& m, const SVec3& p)
{
    SVec4 out;
    TransformPointVec3(out, m, p);
    return {out.x, out.y, out.z};
}

void ExpectVecNear(const SVec3& a, const SVec3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectQuatNear(const SQuat& a, const SQuat& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const SQuat& a, const SQuat& b, float tol)
{
    // A negative dot product means the two lie on opposite signs, so b is negated before the
    // components are compared.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    ExpectQuatNear(a, dot < 0 ? SQuat{-b.x, -b.y, -b.z, -b.w} : b, tol);
}

void ExpectMatrixNear(const SMatrix44& a, const SMatrix44& b, float tol)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Euler triples of MakeMatrixFromEulerXYZ; |y| below pi/2 so that they are
// the unique answer of the inverse conversion.
const float EULER[][3] = {
    {0, 0, 0},          {0.3f, 0, 0},         {0, -0.8f, 0},       {0, 0, 2.5f},
    {0.4f, 0.5f, 0.6f}, {-2.0f, 1.2f, -3.0f}, {3.0f, -0.1f, 1.0f},
};

// Tests pick entries 4 and 5 by index, so new rotations belong at the end. The trace of a rotation
// is 1 + 2 cos(angle): 2.9 gives about -0.94 and -2.0 about 0.17, so the table has traces on both
// sides of zero.
const SQuat ROTATIONS[] = {
    {0, 0, 0, 1},
    AxisAngle(1, 0, 0, PI), // trace -1: the second branch, each axis
    AxisAngle(0, 1, 0, PI),
    AxisAngle(0, 0, 1, PI),
    AxisAngle(0, 0.6f, 0.8f, 2.9f),
    AxisAngle(0.48f, 0.6f, 0.64f, -2.0f),
    AxisAngle(0.8f, 0, -0.6f, 0.7f),
};
} // namespace

TEST(Quaternion, EulerAgreesWithMatrix)
{
    for (const auto& e : EULER)
    {
        SQuat q;
        MakeQuaternionFromEuler(q, e[0], e[1], e[2]);
        SMatrix44 fromQ, fromEuler;
        MakeMatrixFromQuaternion(fromQ, q);
        MakeMatrixFromEulerXYZ(fromEuler, e[0], e[1], e[2]);
        ExpectMatrixNear(fromQ, fromEuler, 1e-5f);

        SVec3 back;
        GetEulerFromQuaternion(q, back);
        ExpectVecNear(back, {e[0], e[1], e[2]}, 1e-4f);
    }
}

TEST(Quaternion, RotatingMatchesTheMatrix)
{
    const SVec3 points[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5f, -2, 0.25f}};
    for (const SQuat& q : ROTATIONS)
    {
        SMatrix44 m;
        MakeMatrixFromQuaternion(m, q);
        // These elements lie outside the 3x3 rotation and have to be exact constants, not merely
        // close ones.
        EXPECT_EQ(m.m[3], 0.0f);
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
        for (const SVec3& p : points)
        {
            SVec3 r;
            RotateVec3ByQuaternion(r, p, q);
            ExpectVecNear(r, Apply(m, p), 1e-5f);
        }
    }
    SVec3 r;
    // Fixes the sense of rotation by hand. The loop above would also pass if the matrix and the
    // direct rotation both turned the wrong way.
    RotateVec3ByQuaternion(r, {1, 0, 0}, AxisAngle(0, 0, 1, PI / 2));
    ExpectVecNear(r, {0, 1, 0}, 1e-6f);
}

TEST(Quaternion, MatrixRoundTrip)
{
    for (const SQuat& q : ROTATIONS)
    {
        SMatrix44 m;
        MakeMatrixFromQuaternion(m, q);
        SQuat back;
        MakeQuaternionFromMatrix(back, m);
        ExpectSameRotation(back, q, 1e-5f);
    }
    // Half a turn about Y has trace -1 and comes out as exactly (0, 1, 0, 0).
    SMatrix44 m;
    MakeMatrixFromEulerXYZ(m, 0, PI, 0);
    SQuat q;
    MakeQuaternionFromMatrix(q, m);
    // Compared component by component, so the sign counts here: (0, -1, 0, 0) is the same rotation
    // but would fail.
    ExpectQuatNear(q, {0, 1, 0, 0}, 1e-6f);
}

TEST(Quaternion, SetRotationLeavesTheRest)
{
    // Rotation entries lie between -1 and 1, so the fill values from 100 to 115 can't be mistaken
    // for them. Element 7, row 1 and column 3, must still read 107 afterwards.
    SMatrix44 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = 100.0f + static_cast<float>(i);
    const SQuat q = ROTATIONS[4];
    SetMatrixRotationFromQuaternion(m, q);
    SMatrix44 full;
    MakeMatrixFromQuaternion(full, q);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            const int i = 4 * r + c;
            EXPECT_EQ(m.m[i], (r < 3 && c < 3) ? full.m[i] : 100.0f + static_cast<float>(i));
        }
}

TEST(Quaternion, MultiplyAppliesFirstArgumentFirst)
{
    // The opposite of MultiplyMatrix4: rotating by (a, b) applies a, then b.
    const SQuat a = AxisAngle(0, 0, 1, PI / 2), b = AxisAngle(1, 0, 0, PI / 2);
    SQuat ab;
    MultiplyQuaternions(ab, a, b);
    SVec3 r;
    RotateVec3ByQuaternion(r, {1, 0, 0}, ab);
    ExpectVecNear(r, {0, 0, 1}, 1e-6f); // x -> y by a, y -> z by b

    // Runs both orders of every pair, so a swapped argument shows up wherever the two rotations
    // don't commute.
    for (const SQuat& p : ROTATIONS)
        for (const SQuat& q : ROTATIONS)
        {
            SQuat pq;
            MultiplyQuaternions(pq, p, q);
            SMatrix44 mp, mq, product, fromPq;
            MakeMatrixFromQuaternion(mp, p);
            MakeMatrixFromQuaternion(mq, q);
            MultiplyMatrix4(product, mq, mp); // mp x mq: p first
            MakeMatrixFromQuaternion(fromPq, pq);
            ExpectMatrixNear(fromPq, product, 1e-5f);
        }
}

TEST(Quaternion, SlerpEndsAndMiddle)
{
    const SQuat q0 = {0, 0, 0, 1}, q1 = AxisAngle(0, 1, 0, PI / 2);
    SQuat out;
    // The end rotation is the first argument and the start the second, so t = 0 must give q0 and t
    // = 1 must give q1.
    SlerpQuaternions(q1, q0, out, 0);
    ExpectQuatNear(out, q0, 1e-6f);
    SlerpQuaternions(q1, q0, out, 1);
    ExpectQuatNear(out, q1, 1e-6f);
    SlerpQuaternions(q1, q0, out, 0.5f);
    ExpectQuatNear(out, AxisAngle(0, 1, 0, PI / 4), 1e-6f);
}

TEST(Quaternion, SlerpTakesTheShortArc)
{
    // q and its negation have a dot product of -1. After the flip both ends are equal, so every t
    // gives q itself, even t = 1, where the unflipped end would be neg.
    const SQuat q = ROTATIONS[5];
    const SQuat neg = {-q.x, -q.y, -q.z, -q.w};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        SQuat out;
        SlerpQuaternions(neg, q, out, t);
        ExpectQuatNear(out, q, 1e-6f);
    }
    // From identity to a rotation given with w < 0 goes the short way round.
    const SQuat far = {0, -std::sin(PI / 8), 0, -std::cos(PI / 8)}; // 45 degrees about Y
    SQuat out;
    // The dot product is -cos(PI / 8), about -0.92, so far is negated first. Half of its 45
    // degrees is then 22.5 degrees, or PI / 8.
    SlerpQuaternions(far, {0, 0, 0, 1}, out, 0.5f);
    ExpectQuatNear(out, AxisAngle(0, 1, 0, PI / 8), 1e-6f);
}

TEST(Quaternion, SlerpNearlyEqualUsesLinearWeights)
{
    // dot = 1 - 1e-7 exactly in float arithmetic on these values: no acos.
    const SQuat q0 = {0, 0, 0, 1};
    // With q0 as identity the dot product is just q1.w. The large y leaves q1 off unit length, but
    // gives the weight something plain to scale: 0.3 * 0.25.
    const SQuat q1 = {0, 0.25f, 0, 1.0f - 1e-7f};
    SQuat out;
    SlerpQuaternions(q1, q0, out, 0.3f);
    EXPECT_EQ(out.y, 0.3f * 0.25f);
    EXPECT_EQ(out.w, (1.0f - 0.3f) * 1.0f + 0.3f * q1.w);
}

TEST(Quaternion, LerpFlipsButDoesNotRenormalise)
{
    const SQuat q0 = {0, 0, 0, 1}, q1 = {0, -1, 0, 0};
    SQuat out;
    LerpQuaternions(q1, q0, out, 0.5f); // dot 0: no flip
    // The plain average has length 0.71, which shows that the result is not brought back to unit
    // length.
    ExpectQuatNear(out, {0, -0.5f, 0, 0.5f}, 0);
    const SQuat q2 = {0, 0.6f, 0, -0.8f};
    LerpQuaternions(q2, q0, out, 0.5f); // dot < 0: q2 negated
    // The negated q2 is (0, -0.6, 0, 0.8), and its average with (0, 0, 0, 1) is (0, -0.3, 0, 0.9).
    ExpectQuatNear(out, {0, -0.3f, 0, 0.9f}, 1e-7f);
}

TEST(Quaternion, HeadingPitchRoll)
{
    SVec3 hpr;
    GetHeadingPitchRollFromQuaternion(hpr, {0, 0, 0, 1});
    ExpectVecNear(hpr, {0, 0, 0}, 0);
    GetHeadingPitchRollFromQuaternion(hpr, AxisAngle(0, 1, 0, PI / 6));
    // The result holds pitch in x, heading in y and roll in z, so a turn about Y appears in the
    // middle.
    ExpectVecNear(hpr, {0, PI / 6, 0}, 1e-6f);

    // q = roll about Z, then pitch about X, then heading about Y.
    const float cases[][3] = {
        {0.2f, 1.0f, 0.3f}, {-0.5f, -2.0f, -0.7f}, {0.1f, 3.0f, 1.2f}, {1.0f, 0.0f, -2.5f}};
    for (const auto& c : cases)
    {
        const float pitch = c[0], heading = c[1], roll = c[2];
        SQuat pr, q;
        // The first argument is applied first, so these two products give roll, then pitch, then
        // heading. Another order would be a different rotation with other angles.
        MultiplyQuaternions(pr, AxisAngle(0, 0, 1, roll), AxisAngle(1, 0, 0, pitch));
        MultiplyQuaternions(q, pr, AxisAngle(0, 1, 0, heading));
        GetHeadingPitchRollFromQuaternion(hpr, q);
        ExpectVecNear(hpr, {pitch, heading, roll}, 1e-4f);
    }
}
