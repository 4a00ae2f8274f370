#pragma once
#include <cmath>

#include "engine/kernel/MathTypes.h"

namespace VELMOR
{

// Small 3-vector steps of the extra views' look-at matrices (reflection and shadow maps).
inline float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void Cross3(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector stays zero.
inline void Normalise3(float* v)
{
    const float l = std::sqrt(Dot3(v, v));
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= l;
}

// The view matrix (row vectors) whose first three columns are the axes x,
// y, z and whose last row moves the eye to the origin.
inline SMatrix44 ViewFromAxes(const float* x, const float* y, const float* z, const float* eye)
{
    SMatrix44 m{};
    for (int r = 0; r < 3; ++r)
    {
        m.m[4 * r + 0] = x[r];
        m.m[4 * r + 1] = y[r];
        m.m[4 * r + 2] = z[r];
    }
    m.m[12] = -Dot3(x, eye);
    m.m[13] = -Dot3(y, eye);
    m.m[14] = -Dot3(z, eye);
    m.m[15] = 1.0f;
    return m;
}

} // namespace VELMOR
