#pragma once
#include <cstdint>

// One magic-formula curve: force as a function of slip ratio or slip angle.
struct STyreCurve
{
    float Stiffness = 0.0f;  // B, scales the slip
    float Shape = 0.0f;      // C
    float Peak = 0.0f;       // D, the peak force
    float Curvature = 0.0f;  // E
    float TableScale = 0.0f; // 4096 / range; a table the curve never fills
    uint16_t TableSize = 0;  // 4096
    float PeakSlip = 0.0f;   // the slip just past the curve's first fall

    // Stores the values and finds the peak slip, searching no further than the range.
    void Init(float b, float c, float d, float e, float range);
    // D sin(C atan(u - E (u - atan u))), u = B x, every step in 32-bit floats.
    float Evaluate(float x) const;
};

// The friction limit: a force (fx, fy) longer than limit is cut to that
// length and turned toward the corner of its two components clamped to the
// limit. No grip (limit 0 or below) leaves no force.
void LimitTyreForce(float& fx, float& fy, float limit);
