#pragma once
#include <cstdint>

#include "engine/kernel/Spline.h"

// The 48-byte record a track file keeps beside each point of a named
// spline. Which fields mean something depends on the spline's role.
struct SSplinePointRecord
{
    float Unused[4];
    float Orientation[4]; // camera paths: the camera's quaternion (x, y, z, w)
    float ValueA;         // grid: lateral spacing; reverb: minimum distance; cameras: distance scale;
                          // helicopter path: speed factor
    float ValueB;         // reverb: maximum distance; helicopter path: yaw of the nose
    uint32_t WordA;       // grid: slot count; reverb: preset; racing line: corner-indicator code;
                          // HELICOPTER_CAMERA: flight speed (signed)
    uint32_t WordB;       // racing line: corner-indicator length
};
static_assert(sizeof(SSplinePointRecord) == 48);

// A named spline of a track. Spline.Points, Spline.LengthTable and Records
// are owned.
struct SLevelSpline
{
    SSpline Spline;              // Points null when the file had no data for it
    SSplinePointRecord* Records; // one per point
    float Length;                // metres
    uint8_t Flag;                // kept as read
};

// Frees what the spline owns and the record itself; null does nothing.
void FreeLevelSpline(SLevelSpline* spline);
