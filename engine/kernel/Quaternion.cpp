/*
 * Converts between quaternions, row-vector rotation matrices and Euler angles, and multiplies,
 * applies and blends quaternions. The formulas assume unit quaternions and nothing here
 * normalises, so a caller that accumulates products or blends has to watch the length itself. The
 * matrix layout, the product order and the signs in the conversions form one convention and can
 * only be changed together.
 */
#include "engine/kernel/Quaternion.h"

#include <cmath>

namespace
{
float Clamp1(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

float Dot4(const SQuat& a, const SQuat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

SVec3 Cross(const SVec3& a, const SVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot3(const SVec3& a, const SVec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

void SetMatrixRotationFromQuaternion(SMatrix44& m, const SQuat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    float* e = m.m;
    // A quarter turn about Z has z = w = 0.7071, so the first row becomes 0, 1, 0: X is sent to Y.
    e[0] = 1.0f - 2.0f * (y * y + z * z);
    e[1] = 2.0f * (x * y + z * w);
    e[2] = 2.0f * (x * z - y * w);
    e[4] = 2.0f * (x * y - z * w);
    e[5] = 1.0f - 2.0f * (x * x + z * z);
    e[6] = 2.0f * (y * z + x * w);
    e[8] = 2.0f * (x * z + y * w);
    e[9] = 2.0f * (y * z - x * w);
    e[10] = 1.0f - 2.0f * (x * x + y * y);
}

void MakeMatrixFromQuaternion(SMatrix44& out, const SQuat& q)
{
    SetMatrixRotationFromQuaternion(out, q);
    float* e = out.m;
    e[3] = e[7] = e[11] = 0.0f;
    e[12] = e[13] = e[14] = 0.0f;
    e[15] = 1.0f;
}

void MakeQuaternionFromMatrix(SQuat& out, const SMatrix44& m)
{
    auto at = [&m](int r, int c) { return m.m[4 * r + c]; };
    const float trace = at(0, 0) + at(1, 1) + at(2, 2);
    // For a rotation the trace is 4w^2 - 1, so a positive one means |w| is above 0.5 and dividing
    // by it loses little precision.
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        out.w = s * 0.5f;
        s = 0.5f / s;
        out.x = (at(1, 2) - at(2, 1)) * s;
        out.y = (at(2, 0) - at(0, 2)) * s;
        out.z = (at(0, 1) - at(1, 0)) * s;
        return;
    }
    // With w small, the largest diagonal element picks the largest of x, y and z as the divisor. A
    // half turn about Y has the diagonal -1, 1, -1, so i = 1, s = 2 and y = 1.
    int i = 0;
    if (at(1, 1) > at(0, 0))
        i = 1;
    if (at(2, 2) > at(i, i))
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    float s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
    float v[3];
    v[i] = s * 0.5f;
    s = 0.5f / s;
    out.w = (at(j, k) - at(k, j)) * s;
    v[j] = (at(i, j) + at(j, i)) * s;
    v[k] = (at(i, k) + at(k, i)) * s;
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

void MakeQuaternionFromEuler(SQuat& out, float x, float y, float z)
{
    const float cx = std::cos(x * 0.5f), sx = std::sin(x * 0.5f);
    const float cy = std::cos(y * 0.5f), sy = std::sin(y * 0.5f);
    const float cz = std::cos(z * 0.5f), sz = std::sin(z * 0.5f);
    // These are the three half-angle quaternions multiplied out as qz qy qx, in which the X turn
    // acts first.
    out.w = cx * cy * cz + sx * sy * sz;
    out.x = sx * cy * cz - cx * sy * sz;
    out.y = cx * sy * cz + sx * cy * sz;
    out.z = cx * cy * sz - sx * sy * cz;
}

void GetEulerFromQuaternion(const SQuat& q, SVec3& out)
{
    // The asin limits y to -90 to 90 degrees, so angles outside that range come back as another
    // triple for the same rotation.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    out.x = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    // Rounding can push a unit quaternion's term just past 1.
    out.y = std::asin(Clamp1(2.0f * (w * y - x * z)));
    out.z = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
}

void MultiplyQuaternions(SQuat& out, const SQuat& a, const SQuat& b)
{
    // Hamilton product b a.
    const SQuat r = {
        b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
        b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
    // Going through r lets out be the same object as a or b.
    out = r;
}

void RotateVec3ByQuaternion(SVec3& out, const SVec3& v, const SQuat& q)
{
    // For a unit q this equals q v q^-1, computed as v + w t + qv x t with t = 2 (qv x v).
    const SVec3 qv = {q.x, q.y, q.z};
    SVec3 t = Cross(qv, v);
    t = {2.0f * t.x, 2.0f * t.y, 2.0f * t.z};
    const SVec3 c = Cross(qv, t);
    out = {v.x + q.w * t.x + c.x, v.y + q.w * t.y + c.y, v.z + q.w * t.z + c.z};
}

void SlerpQuaternions(const SQuat& q1, const SQuat& q0, SQuat& out, float t)
{
    SQuat b = q1;
    float c = Dot4(q0, q1);
    // q and -q are the same rotation, so negating one end selects the shorter arc.
    if (c < 0.0f)
    {
        c = -c;
        b = {-b.x, -b.y, -b.z, -b.w};
    }
    float w0, w1;
    // As the angle nears 0 the division by its sine breaks down, and the weights approach the
    // linear ones used instead. At c = 0 and t = 0.5 both sine weights are 0.7071.
    if (1.0f - c > 1e-6f)
    {
        const float angle = std::acos(c);
        const float s = std::sin(angle);
        w0 = std::sin((1.0f - t) * angle) / s;
        w1 = std::sin(t * angle) / s;
    }
    else
    {
        w0 = 1.0f - t;
        w1 = t;
    }
    const SQuat a = q0;
    out = {w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z, w0 * a.w + w1 * b.w};
}

void LerpQuaternions(const SQuat& q1, const SQuat& q0, SQuat& out, float t)
{
    // Blending along the chord shortens the result: halfway between rotations 90 degrees apart its
    // length is about 0.92.
    SQuat b = q1;
    if (Dot4(q0, q1) < 0.0f)
        b = {-b.x, -b.y, -b.z, -b.w};
    const SQuat a = q0;
    const float s = 1.0f - t;
    out = {s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, s * a.w + t * b.w};
}

void GetHeadingPitchRollFromQuaternion(SVec3& out, const SQuat& q)
{
    SVec3 f;
    RotateVec3ByQuaternion(f, {0.0f, 0.0f, 1.0f}, q);
    const float heading = std::atan2(f.x, f.z);
    // A positive turn about X tips +Z towards -Y, hence the minus sign.
    const float pitch = -std::asin(Clamp1(f.y));

    const SQuat h = {0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f)};
    const SQuat p = {std::sin(pitch * 0.5f), 0.0f, 0.0f, std::cos(pitch * 0.5f)};
    SQuat hp;
    // Pitch is applied first, then heading, which gives the orientation with q's forward direction
    // and no roll.
    MultiplyQuaternions(hp, p, h);

    SVec3 r0, r1;
    RotateVec3ByQuaternion(r0, {1.0f, 0.0f, 0.0f}, hp);
    RotateVec3ByQuaternion(r1, {1.0f, 0.0f, 0.0f}, q);
    // Both X axes are perpendicular to f, so the angle between them is the roll. acos yields only
    // 0 to pi; the sign comes from whether their cross product points along f.
    float roll = std::fabs(std::acos(Clamp1(Dot3(r0, r1))));
    if (Dot3(Cross(r0, r1), f) < 0.0f)
        roll = -roll;
    out = {pitch, heading, roll};
}
