/*
 * Rejects shared end points and separate bounding boxes first, then solves for the crossing's
 * position along both segments.
 */
#include "engine/kernel/SegmentIntersect.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float PARALLEL_EPSILON = 1.1920929e-7f;

bool SamePoint(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1];
}
} // namespace

bool SegmentIntersect(const float* p1, const float* p2, const float* p3, const float* p4, float* out)
{
    if (SamePoint(p1, p2) || SamePoint(p2, p3) || SamePoint(p4, p1) || SamePoint(p4, p3))
        return false;
    for (int axis = 0; axis < 2; ++axis)
    {
        if (std::max(p2[axis], p4[axis]) < std::min(p1[axis], p3[axis]))
            return false;
        if (std::max(p1[axis], p3[axis]) < std::min(p2[axis], p4[axis]))
            return false;
    }
    // The cross product of the two directions, which is zero when they are parallel.
    const float d = (p3[1] - p1[1]) * (p4[0] - p2[0]) - (p3[0] - p1[0]) * (p4[1] - p2[1]);
    if (std::fabs(d) < PARALLEL_EPSILON)
        return false;
    // u runs along p2-p4 and t along p1-p3. For (0,0)-(2,2) against (0,2)-(2,0), d = 8 and both
    // are 0.5, so out is (1,1).
    const float u = ((p2[1] - p1[1]) * (p3[0] - p1[0]) - (p2[0] - p1[0]) * (p3[1] - p1[1])) / d;
    // Written as a negation so that NaN is rejected too.
    if (!(u > 0.0f && u < 1.0f))
        return false;
    const float t = ((p2[1] - p1[1]) * (p4[0] - p2[0]) - (p2[0] - p1[0]) * (p4[1] - p2[1])) / d;
    if (!(t > 0.0f && t < 1.0f))
        return false;
    out[0] = p2[0] + u * (p4[0] - p2[0]);
    out[1] = p2[1] + u * (p4[1] - p2[1]);
    return true;
}
