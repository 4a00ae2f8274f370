#pragma once
#include "engine/kernel/MathTypes.h"

#include <cstdint>

// A path of polyline or cubic Bezier segments. The parameter t runs from 0 at
// the first point to S (the segment count) at the last: its integer part picks
// the segment, the fraction is the position u in [0, 1] on it.
struct SSpline
{
    uint32_t Shape; // bits 0-3 stride (floats per point, x y z first), 4-5 step, 8-19 point count
    float* Points;  // point count x stride floats, owned by whoever filled the record
    char Name[24];
    float* LengthTable; // S + 1 cumulative arc lengths, or null; made by BuildSplineLengthTable
};

constexpr uint32_t SPLINE_STEP_POLYLINE = 1; // each segment joins two consecutive points
constexpr uint32_t SPLINE_STEP_CUBIC = 3;    // segment k uses points 3k to 3k + 3

inline uint32_t GetSplineStride(const SSpline& s)
{
    return s.Shape & 0xF;
}
inline uint32_t GetSplineStep(const SSpline& s)
{
    return (s.Shape >> 4) & 0x3;
}
inline uint32_t GetSplinePointCount(const SSpline& s)
{
    return (s.Shape >> 8) & 0xFFF;
}
inline uint32_t MakeSplineShape(uint32_t stride, uint32_t step, uint32_t pointCount)
{
    return (stride & 0xF) | ((step & 0x3) << 4) | ((pointCount & 0xFFF) << 8);
}
// S = (n - 1) / step; 0 for a path with no points or a step other than 1 or 3.
uint32_t GetSplineSegmentCount(const SSpline& s);
// The first float of segment k.
const float* GetSplineSegment(const SSpline& s, uint32_t k);

// The point at t. With a segment given, t is the position on that segment;
// with null, a t at or past S or below 0 gives the path's last point. Writes
// min(stride, 3) components; returns the segment's first point.
const float* EvaluateSpline(const float* segment, const SSpline& spline, float t, SVec3& out);
// dB/du of the segment at t (the last segment at t = S); cubic paths, 0 <= t <= S.
void GetSplineTangent(const SSpline& spline, float t, SVec3& out);
// Radius of curvature of a cubic path at t; 2e30 on a straight stretch.
float GetSplineCurvatureRadius(const SSpline& spline, float t);

// Fills (allocating on first use) the arc length at each segment start and
// the total. Cubic paths of stride 4 or more only: the arc-length operations
// read a segment's points 4 floats apart.
void BuildSplineLengthTable(SSpline& spline);
void FreeSplineLengthTable(SSpline& spline);
// Arc length from the start to t; t < 0 or t >= S give the total. A path
// without a length table gives 0.
float GetSplineDistanceAtParam(const SSpline& spline, float t);
// The parameter at arc length s; s at or past the total gives S. A path
// without a length table gives 0.
float GetSplineParamAtDistance(const SSpline& spline, float s);
// Arc length of one cubic segment (points 4 floats apart) from 0 to u.
float GetSegmentLength(const float* segment, float u);
// The position on one cubic segment at arc length s; s past the segment's
// length gives 1.
float GetSegmentParamAtLength(const float* segment, float s);

// Parameter of the point of the path nearest to point: the whole path when
// t0 < 0, otherwise about three segments around t0 (across the end of a closed
// path). found (when given) tells whether anything nearer than the start of
// the search was taken.
float FindNearestSplineParam(const SVec3& point, const SSpline& spline, float t0, bool* found, bool closed);
// Local parameter of the point of one segment nearest to point when it lies
// closer than bestDistSq (which it then lowers), else -1.
float FindNearestInSegment(const float* segment, const SSpline& spline, const SVec3& point,
                           float& bestDistSq);
