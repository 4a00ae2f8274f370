#pragma once
#include <cstdint>

// A sampled curve over a range, read with Catmull-Rom interpolation: the
// engine's torque by engine speed.
class CCurve
{
public:
    // Build's refusal: no curve was made.
    static constexpr int32_t BUILD_FAILED = 20;
    // More samples than any power curve needs; the count comes from data.
    static constexpr int32_t MAX_SAMPLES = 4096;

    CCurve() = default;
    CCurve(const CCurve&) = delete;
    CCurve& operator=(const CCurve&) = delete;

    // Frees the previous values and copies count samples spread evenly over
    // the range: 0, or BUILD_FAILED (curve left without values) for fewer
    // than 2 or more than MAX_SAMPLES samples, an empty or non-finite range,
    // or no memory.
    int32_t Build(int32_t count, const float* samples, float rangeStart, float rangeEnd);
    // 0 without values.
    float Evaluate(float x) const;
    // Frees the values and marks them absent.
    void Free();

    int32_t Count = 0;
    float* Values = nullptr; // Count floats, owned
    float FirstX = 0.0f;
    float LastX = 0.0f; // range end minus 0.001, so i + 1 stays a sample
    float Scale = 0.0f; // (Count - 1) / range
};
