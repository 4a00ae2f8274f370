/*
 * Copies evenly spaced samples and interpolates between them with a cubic through four neighbours.
 * Evaluate relies on the range and scale that Build stores, and gives 0 until a Build succeeds.
 * Inputs outside the range take the nearest end.
 */
#include "game/vehicle/Curve.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr float END_MARGIN = 0.001f;
} // namespace

int32_t CCurve::Build(int32_t count, const float* samples, float start, float end)
{
    // Runs before the checks, so samples must not point into this curve's own Values.
    Free();
    if (count < 2 || count > MAX_SAMPLES || !samples)
        return BUILD_FAILED;
    if (!std::isfinite(start) || !std::isfinite(end) || !(end - start > END_MARGIN))
        return BUILD_FAILED;
    float* values = new (std::nothrow) float[size_t(count)];
    if (!values)
        return BUILD_FAILED;
    std::memcpy(values, samples, sizeof(float) * size_t(count));
    Values = values;
    Count = count;
    FirstX = start;
    LastX = end - END_MARGIN;
    Scale = float(count - 1) / (end - start);
    return 0;
}

float CCurve::Evaluate(float x) const
{
    if (!Values || Count < 2)
        return 0.0f;
    // NaN takes the first sample rather than an index from nowhere.
    if (!(x > FirstX))
        x = FirstX;
    if (x > LastX)
        x = LastX;
    // Position in sample steps: 5 samples over 0 to 100 give Scale 0.04, so x = 60 gives t = 2.4,
    // segment 2, f = 0.4.
    const float t = (x - FirstX) * Scale;
    int32_t i = int32_t(t);
    if (i > Count - 2)
        i = Count - 2; // a rounding of t onto the last sample
    const float f = t - float(i);
    const float p1 = Values[i];
    const float p2 = Values[i + 1];
    // The end segments lack an outer neighbour, so one is extended in a straight line: 10 then 14
    // gives p0 = 6.
    const float p0 = i == 0 ? 2.0f * p1 - p2 : Values[i - 1];
    const float p3 = i + 2 == Count ? 2.0f * p2 - p1 : Values[i + 2];
    const float f2 = f * f;
    const float f3 = f2 * f;
    return 0.5f * (p0 * (2.0f * f2 - f3 - f) + p1 * (3.0f * f3 - 5.0f * f2 + 2.0f) +
                   p2 * (f + 4.0f * f2 - 3.0f * f3) + p3 * (f3 - f2));
}

void CCurve::Free()
{
    delete[] Values;
    Values = nullptr;
    Count = 0;
}
