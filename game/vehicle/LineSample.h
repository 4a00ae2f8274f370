#pragma once
// Reading the racing-line samples from a car's step: angle wrapping, the
// heading of a sample and indices wrapped round the sample count.
#include "engine/world/CameraManager.h"
#include "game/level/TrackRecords.h"

#include <cmath>
#include <cstdint>

// An angle brought into -pi .. pi.
inline float WrapAngle(float angle)
{
    return VELMOR::WrapAngleDifference(angle, 0.0f);
}

// Heading of the line at a sample: its side vector turned back to the
// tangent, atan2(tz, tx).
inline float SampleHeading(const SRacingLineSample& s)
{
    return std::atan2(s.Side[0], -s.Side[2]);
}

// Sample index wrapped into 0 .. count - 1 (count > 0).
inline int32_t WrapSampleIndex(int32_t i, int32_t count)
{
    const int32_t r = i % count;
    return r < 0 ? r + count : r;
}
