#pragma once
#include <cstdint>

// One magic-formula tyre curve: force by slip ratio or slip angle.
struct STyreCurve
{
    // Stores the values, sets the table values from the scale s and finds
    // the peak slip.
    void Init(float b, float c, float d, float e, float s);
    float Evaluate(float x) const;

    float B = 0.0f;          // stiffness: scales the slip
    float C = 0.0f;          // shape
    float D = 0.0f;          // peak force
    float E = 0.0f;          // curvature
    float TableScale = 0.0f; // 4096 / s
    uint16_t TableSize = 0;  // 4096
    float PeakSlip = 0.0f;
};
