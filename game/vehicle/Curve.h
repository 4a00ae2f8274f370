#pragma once
#include <cstdint>

// Samples spaced evenly over a range, read back with Catmull-Rom
// interpolation (the engine's torque by engine speed).
struct CCurve
{
    // Build's refusal: no curve was made.
    static constexpr int32_t BUILD_FAILED = 20;
    // More samples than any power curve needs; the count comes from data.
    static constexpr int32_t MAX_SAMPLES = 4096;

    int32_t Count = 0;
    float* Values = nullptr; // Count samples, owned
    float FirstX = 0.0f;
    float LastX = 0.0f; // the range end minus 0.001, so i + 1 stays a sample
    float Scale = 0.0f; // (Count - 1) / (end - start)

    // Frees the previous values and copies count samples: 0, or BUILD_FAILED
    // (curve left without values) for fewer than 2 or more than MAX_SAMPLES
    // samples, an empty or non-finite range, or no memory.
    int32_t Build(int32_t count, const float* samples, float start, float end);
    // 0 without values.
    float Evaluate(float x) const;
    void Free();
};
