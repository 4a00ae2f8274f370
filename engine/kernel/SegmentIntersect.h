#pragma once

// Whether the segment p1-p3 properly crosses the segment p2-p4 in the plane
// (points are two floats x, y). Segments that only share an end point, touch
// at an end or lie parallel do not cross. On true the crossing point goes to
// out; on false out is left alone.
bool SegmentIntersect(const float* p1, const float* p2, const float* p3, const float* p4, float* out);
