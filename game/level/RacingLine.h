#pragma once
#include <cstdint>

#include "engine/kernel/Spline.h"

class CLevel;
struct SLevelSpline;
struct SRacingLineSample;

// The tangent at t, or where it is zero (a Bezier handle lying on its
// knot) the tangent a short way along the curve, t moved there; false when
// the curve has no direction near t at all.
bool GetUsableSplineTangent(const SSpline& spline, float& t, SVec3& tangent);

// More samples than this (metres of racing line) refuse a track: far
// beyond any circuit, it would only exhaust memory.
constexpr uint32_t RACING_LINE_SAMPLE_MAX = 100000;
constexpr float RACING_LINE_SMALL_DIAGONAL = 400.0f;

// sqrt(r 98.1 / (1 - k)), k = r / 800 held to 0.99.
float RacingLineSpeedLimit(float radius);

// Lowers the speed limits before each sample to what braking from there
// allows, walking back from each sample (round the end of the table) while
// the limit still drops; never raises a limit.
void ApplyBrakingPass(SRacingLineSample* samples, uint32_t count);

enum class ERacingLineBuild
{
    Built,
    None,    // under 1 m: no racing line
    TooLong, // more than RACING_LINE_SAMPLE_MAX samples
};

// Makes the spline the level's racing line: its samples (replacing any
// earlier ones), bounds, diagonal and the engine root's small-track flag,
// centre and closed-loop flag, then the braking pass.
ERacingLineBuild BuildRacingLine(CLevel& level, SLevelSpline* line);
