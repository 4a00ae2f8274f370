/*
 * Lengths, cross product and normalisation of float vectors, with zero lengths kept away from the
 * divisions.
 */
#include "engine/kernel/Vector.h"

#include <cmath>

float GetVec3LengthSq(const SVec3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float GetVec2Length(const SVec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// With a = (1, 0, 0) and b = (0, 1, 0) the result is (0, 0, -1), the opposite of the usual a x b.
void CrossVec3(SVec3& out, const SVec3& a, const SVec3& b)
{
    // Locals first so that out may be a or b.
    const float x = a.z * b.y - a.y * b.z;
    const float y = a.x * b.z - a.z * b.x;
    const float z = a.y * b.x - a.x * b.y;
    out = {x, y, z};
}

void NormalizeVec3WithLength(SVec4& v, SVec4& out, float& length)
{
    length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
    {
        const float inv = 1.0f / length;
        v.x *= inv;
        v.y *= inv;
        v.z *= inv;
    }
    out = v;
}

void NormalizeVec3(SVec4& v, SVec4& out)
{
    float length;
    NormalizeVec3WithLength(v, out, length);
}

void NormalizeVec3To(const SVec3& v, SVec3& out)
{
    const float length = std::sqrt(GetVec3LengthSq(v));
    // A NaN length fails this comparison too, so such a vector also gives zero.
    if (length > 0.0f)
        out = {v.x / length, v.y / length, v.z / length};
    else
        out = {0.0f, 0.0f, 0.0f};
}
