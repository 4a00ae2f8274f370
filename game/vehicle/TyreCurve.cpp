#include "game/vehicle/TyreCurve.h"

#include <algorithm>
#include <cmath>

#include "engine/world/CameraManager.h"

namespace
{
constexpr float PEAK_SEARCH_STEP = 0.01f;
constexpr uint16_t TABLE_SIZE = 4096;
} // namespace

void STyreCurve::Init(float b, float c, float d, float e, float range)
{
    B = b;
    C = c;
    D = d;
    E = e;
    TableScale = float(TABLE_SIZE) / range;
    TableSize = TABLE_SIZE;

    // The first s whose y is below the previous one; the peak lies a step on.
    // A curve that never falls (all zero, NaN) would keep stepping for ever:
    // the search ends at the range, which is then the peak slip.
    float previous = 0.0f;
    float s = 0.0f;
    while (s <= range)
    {
        const float y = Evaluate(s);
        if (y < previous)
        {
            PeakSlip = s + PEAK_SEARCH_STEP;
            return;
        }
        previous = y;
        s += PEAK_SEARCH_STEP;
    }
    PeakSlip = range;
}

float STyreCurve::Evaluate(float x) const
{
    const float u = B * x;
    const float bent = u - E * (u - std::atan(u));
    return D * std::sin(C * std::atan(bent));
}

void LimitTyreForce(float& fx, float& fy, float limit)
{
    const float length = std::sqrt(fx * fx + fy * fy);
    if (!(limit < length))
        return;
    // A curve whose peak is not positive gives no friction at all; the cut
    // below would divide by a zero length or turn the force round.
    if (!(limit > 0.0f))
    {
        fx = 0.0f;
        fy = 0.0f;
        return;
    }
    const float clampedX = std::clamp(fx, -limit, limit);
    const float clampedY = std::clamp(fy, -limit, limit);
    const float limitSq = limit * limit;
    fx = limit * fx / length;
    fy = limit * fy / length;
    const float theta = std::atan2(fy, fx);
    const float rootX = std::sqrt(std::fabs(limitSq - clampedY * clampedY));
    const float a1 = fx < 0.0f ? -rootX : rootX;
    const float d1 = VELMOR::WrapAngleDifference(theta, std::atan2(clampedY, a1));
    const float rootY = std::sqrt(std::fabs(limitSq - clampedX * clampedX));
    const float b2 = fy < 0.0f ? -rootY : rootY;
    const float d2 = VELMOR::WrapAngleDifference(theta, std::atan2(b2, clampedX));
    const float phi = (d1 + d2) * 0.5f;
    const float c = std::cos(phi);
    const float s = std::sin(phi);
    const float x = fx;
    fx = c * x + s * fy;
    fy = c * fy - s * x;
}
