#pragma once
#include <cstdint>

// A sampled curve over a range, read with Catmull-Rom interpolation: the
// engine's torque by engine speed.
class CCurve
{
public:
    CCurve() = default;
    CCurve(const CCurve&) = delete;
    CCurve& operator=(const CCurve&) = delete;

    // Frees the previous values and copies count samples spread evenly over
    // the range. 0 on success, 20 when the values cannot be had.
    int32_t Build(int32_t count, const float* samples, float rangeStart, float rangeEnd);
    float Evaluate(float x) const;
    // Frees the values and marks them absent.
    void Free();

    int32_t Count = 0;
    float* Values = nullptr; // Count floats, owned
    float FirstX = 0.0f;
    float LastX = 0.0f; // range end minus 0.001
    float Scale = 0.0f; // (Count - 1) / range
};
