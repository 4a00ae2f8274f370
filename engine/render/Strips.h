#pragma once
#include <cstdint>

namespace VELMOR
{

// A vertex of the world-space strips and the overlay quad.
struct SStripVertex
{
    float X, Y, Z;
    float U, V; // 0 in the strips
    uint32_t Colour;
};
static_assert(sizeof(SStripVertex) == 24, "the strips draw with stride 24");

// A chain of flat segments in world space: the racing line's arrow heads
// (3 vertices a segment) or the slipstream's rectangles (6).
struct SStrip
{
    SStripVertex* Vertices = nullptr; // null when none
    uint32_t Capacity = 0;            // in segments
    uint32_t Count = 0;               // segments drawn
    uint32_t SegmentVertices = 3;
};

// Replaces the array with n zeroed segments; points (16-byte records, their
// first three floats) fill the first 3 n vertices with the colour. The count is 0.
void CreateStrip(SStrip& strip, uint32_t segmentVertices, uint32_t n, const float* points, uint32_t colour);
void FreeStrip(SStrip& strip);
// Where segment index (-1: the next one) goes, counting it; null when
// nothing is written. keep: segments past index a given index may rewrite
// without counting (1 for the racing line, 2 for the slipstream).
SStripVertex* PlaceStripSegment(SStrip& strip, int32_t index, uint32_t keep);
// The racing line's arrow head, or the slipstream's rectangle, at position
// along direction (unit) of that width.
void WriteArrowSegment(SStripVertex* v, const float* position, const float* direction, float width,
                       uint32_t colour);
void WriteRectangleSegment(SStripVertex* v, const float* position, const float* direction, float width,
                           uint32_t colour);
// A segment's colour: outside the array (or without one) get gives 0 and set does nothing.
void SetStripColour(SStrip& strip, int32_t index, uint32_t colour);
uint32_t GetStripColour(const SStrip& strip, int32_t index);

} // namespace VELMOR
