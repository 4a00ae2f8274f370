/*
 * Implements the shared row-vector matrix arithmetic, from products and Euler rotations to
 * inverse, decomposition and view matrices. Matrix products all go through Product, whose left
 * factor acts on a point first; MultiplyMatrix4 swaps its arguments on the way in. The Euler and
 * view builders compose simple matrices, and DecomposeMatrix4 undoes the X, Y, Z order. Product,
 * transpose, rotation extraction and inverse finish in a local buffer, so their output may be the
 * same matrix as an input. No state is kept between calls.
 */
#include "engine/kernel/Matrix.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float PI = 3.1415927f;

void SetIdentity(SMatrix44& out)
{
    // The diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        out.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Four floats in one register: the product and the transpose below are on
// the part drawer's path for every part. Each element still sums its four
// products from zero in the same order, so results do not change.
typedef float Row4 __attribute__((vector_size(16)));

Row4 LoadRow(const float* p)
{
    // SMatrix44 only promises float alignment, so the bytes are copied; reading through a Row4
    // pointer would require 16-byte alignment.
    Row4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// out = a x b in the usual sense (a's rows against b's columns).
void Product(SMatrix44& out, const SMatrix44& a, const SMatrix44& b)
{
    const Row4 b0 = LoadRow(b.m), b1 = LoadRow(b.m + 4), b2 = LoadRow(b.m + 8), b3 = LoadRow(b.m + 12);
    Row4 r[4];
    for (int row = 0; row < 4; ++row)
    {
        // Row r of the result is the sum of b's rows, weighted by the four elements of a's row r.
        const float* x = a.m + 4 * row;
        Row4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
        sum += x[0] * b0;
        sum += x[1] * b1;
        sum += x[2] * b2;
        sum += x[3] * b3;
        r[row] = sum;
    }
    // Written only after all rows are computed, because out may be a or b.
    std::memcpy(out.m, r, sizeof out.m);
}

// Row 1 becomes (0, c, s), so a positive quarter turn takes y to z.
void RotX(SMatrix44& out, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity(out);
    out.m[5] = c;
    out.m[6] = s;
    out.m[9] = -s;
    out.m[10] = c;
}

// The minus sign sits in row 0 here, unlike RotX: a positive quarter turn takes z to x.
void RotY(SMatrix44& out, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    SetIdentity(out);
    out.m[0] = c;
    out.m[2] = -s;
    out.m[8] = s;
    out.m[10] = c;
}

SVec3 Cross(const SVec3& a, const SVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

SVec3 Normalized(const SVec3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector has no direction and stays zero; dividing would give NaN.
    if (len <= 0.0f)
        return {0.0f, 0.0f, 0.0f};
    return {v.x / len, v.y / len, v.z / len};
}
} // namespace

void TransformPointVec3(SVec4& out, const SMatrix44& m, const SVec3& v)
{
    const float* e = m.m;
    // The point's implied w is 1, so the translation row is added unweighted. An affine matrix
    // therefore gives w = 1.
    out = {v.x * e[0] + v.y * e[4] + v.z * e[8] + e[12], v.x * e[1] + v.y * e[5] + v.z * e[9] + e[13],
           v.x * e[2] + v.y * e[6] + v.z * e[10] + e[14], v.x * e[3] + v.y * e[7] + v.z * e[11] + e[15]};
}

void MultiplyMatrix4(SMatrix44& out, const SMatrix44& a, const SMatrix44& b)
{
    Product(out, b, a);
}

void TransposeMatrix4To(const SMatrix44& m, SMatrix44& out)
{
    // Plain element moves: picking lanes out of vector registers costs more
    // than it saves here.
    float t[16];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            t[4 * col + row] = m.m[4 * row + col];
    std::memcpy(out.m, t, sizeof out.m);
}

void ScaleMatrixRows(SMatrix44& m, const SVec3& v)
{
    // Scaling rows equals scale x m, so the scale acts along the object's own axes before m
    // rotates it. Scaling columns would stretch along the target axes instead.
    const float s[3] = {v.x, v.y, v.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[4 * row + col] *= s[row];
}

void ScaleMatrix4(SMatrix44& out, float s, const SMatrix44& m)
{
    // Element 15 is scaled too: with s = 2 an affine matrix turns points into w = 2.
    for (int i = 0; i < 16; ++i)
        out.m[i] = m.m[i] * s;
}

void ExtractRotationMatrix4(SMatrix44& out, const SMatrix44& m)
{
    SMatrix44 r;
    SetIdentity(r);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[4 * row + col] = m.m[4 * row + col];
    out = r;
}

// Row 0 becomes (c, s, 0), so a positive quarter turn takes x to y.
void MakeMatrixRotationZ(SMatrix44& out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    SetIdentity(out);
    out.m[0] = c;
    out.m[1] = s;
    out.m[4] = -s;
    out.m[5] = c;
}

void MakeMatrixFromEulerXYZ(SMatrix44& out, float x, float y, float z)
{
    SMatrix44 rx, ry, rz, xy;
    RotX(rx, x);
    RotY(ry, y);
    MakeMatrixRotationZ(rz, z);
    // The left factor acts first, so the order of these products is the rotation order. With x = 0
    // and y and z a quarter turn, the point (1, 0, 0) goes to (0, 0, -1) and the z turn leaves it
    // there.
    Product(xy, rx, ry);
    Product(out, xy, rz);
}

void MakeMatrixFromEulerXZY(SMatrix44& out, float x, float y, float z)
{
    SMatrix44 rx, ry, rz, xz;
    RotX(rx, x);
    RotY(ry, y);
    MakeMatrixRotationZ(rz, z);
    // Here z turns before y: for the same angles (1, 0, 0) goes to (0, 1, 0), which the y turn
    // leaves alone. The two Euler orders are not interchangeable.
    Product(xz, rx, rz);
    Product(out, xz, ry);
}

void InvertMatrix4(SMatrix44& out, const SMatrix44& m)
{
    // inv collects the cofactors already transposed, so dividing by the determinant is all that
    // remains.
    const float* a = m.m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Row 0 of m times column 0 of inv gives the determinant. For a diagonal of (2, 2, 2, 1),
    // inv[0] is 4 and det is 8, so out.m[0] becomes 0.5.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const float invDet = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out.m[i] = inv[i] * invDet;
}

void DecomposeMatrix4(const SMatrix44& m, SVec3& scale, SVec3& angles, SVec3& translation)
{
    const float* e = m.m;
    float n[3][3];
    float len[3];
    for (int row = 0; row < 3; ++row)
    {
        const float* r = e + 4 * row;
        // A length is never negative, so a mirroring matrix also reports a positive scale and its
        // flip ends up in the angles' input rows.
        len[row] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // A zero row stays zero rather than turning into NaN.
        const float inv = len[row] > 0.0f ? 1.0f / len[row] : 0.0f;
        for (int col = 0; col < 3; ++col)
            n[row][col] = r[col] * inv;
    }
    scale = {len[0], len[1], len[2]};
    translation = {e[12], e[13], e[14]};

    // The rows are already unit length, so each atan2 reads the angle straight
    // from them. Dividing again by scale * cos(y) would cancel only for a
    // uniform scale: under a non-uniform one the z angle would take the ratio
    // scale.x / scale.y. Leaving the factors out also keeps the pole
    // (cos(y) = 0) finite.
    const float sy = -n[0][2];
    // Rounding can push a unit row's element slightly past 1, where asin returns NaN, hence the
    // clamp. The result lies within a quarter turn either side of zero.
    const float y = std::asin(sy < -1.0f ? -1.0f : (sy > 1.0f ? 1.0f : sy));
    float x = std::atan2(n[1][2], n[2][2]);
    float z = std::atan2(n[0][1], n[0][0]);
    // asin cannot return a y beyond a quarter turn, so a pure y turn of 2.94 arrives as about (pi,
    // 0.2, pi). Folding gives y = pi - 0.2 = 2.94 with x and z zero.
    if (std::fabs(std::fabs(x) - PI) < 0.001f && std::fabs(std::fabs(z) - PI) < 0.001f)
    {
        angles = {0.0f, x - y, 0.0f};
        return;
    }
    angles = {x, y, z};
}

void MakeViewMatrix(const SVec3& up, SMatrix44& out, const SVec3& eye, const SVec3& forward)
{
    // With forward along x and up along y, side is z and the rotation is the identity. If up is
    // parallel to forward, side and u are both zero, and view y and z collapse to 0.
    const SVec3 side = Normalized(Cross(forward, up));
    const SVec3 f = Normalized(forward);
    const SVec3 u = Normalized(Cross(side, f));

    SMatrix44 r;
    SetIdentity(r);
    // The axes go into columns, so multiplying a row vector by r takes its dot product with each
    // axis.
    const float cols[3][3] = {{f.x, f.y, f.z}, {u.x, u.y, u.z}, {side.x, side.y, side.z}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.m[4 * row + col] = cols[col][row];

    SMatrix44 t;
    SetIdentity(t);
    t.m[12] = -eye.x;
    t.m[13] = -eye.y;
    t.m[14] = -eye.z;
    // The eye must move to the origin before the rotation. With eye (5, 0, 0) looking along x, the
    // point (7, 0, 0) maps to (2, 0, 0).
    Product(out, t, r);
}

SMatrix44 MatrixIdentity()
{
    SMatrix44 m;
    SetIdentity(m);
    return m;
}

SMatrix44 MatrixTranslation(float x, float y, float z)
{
    SMatrix44 m = MatrixIdentity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

SMatrix44 MatrixRotationX(float angle)
{
    // Repeats the element layout of RotX; change the signs in both, or value-built and Euler-built
    // transforms stop agreeing.
    SMatrix44 m = MatrixIdentity();
    const float c = std::cos(angle), s = std::sin(angle);
    m.m[5] = c;
    m.m[6] = s;
    m.m[9] = -s;
    m.m[10] = c;
    return m;
}

SMatrix44 MatrixRotationY(float angle)
{
    SMatrix44 m = MatrixIdentity();
    const float c = std::cos(angle), s = std::sin(angle);
    m.m[0] = c;
    m.m[2] = -s;
    m.m[8] = s;
    m.m[10] = c;
    return m;
}

SMatrix44 MatrixRotationZ(float angle)
{
    SMatrix44 m;
    MakeMatrixRotationZ(m, angle);
    return m;
}
