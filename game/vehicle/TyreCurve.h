#pragma once
#include <cstdint>

// One magic-formula tyre curve: force by slip ratio or slip angle.
struct STyreCurve
{
    // Stores the values, sets the table values from the scale s and finds
    // the peak slip, searching no further than s.
    void Init(float b, float c, float d, float e, float s);
    // D sin(C atan(u - E (u - atan u))), u = B x, every step in 32-bit floats.
    float Evaluate(float x) const;

    float B = 0.0f;          // stiffness: scales the slip
    float C = 0.0f;          // shape
    float D = 0.0f;          // peak force
    float E = 0.0f;          // curvature
    float TableScale = 0.0f; // 4096 / s; a table the curve never fills
    uint16_t TableSize = 0;  // 4096
    float PeakSlip = 0.0f;   // the slip just past the curve's first fall
};

// The friction limit: a force (fx, fy) longer than limit is cut to that
// length and turned toward the corner of its two components clamped to the
// limit. No grip (limit 0 or below) leaves no force.
void LimitTyreForce(float& fx, float& fy, float limit);
