/*
 * Builds and edits chains of flat, coloured triangles, kept as equal-sized segments in one array
 * that the SStrip owns. After CreateStrip, PlaceStripSegment chooses and counts a segment, and the
 * pointer it returns goes to WriteArrowSegment or WriteRectangleSegment, whichever fits the
 * strip's SegmentVertices. FreeStrip leaves the strip empty, and placing or colouring then has no
 * effect.
 */
#include "engine/render/Strips.h"

#include <cstddef>
#include <initializer_list>

namespace VELMOR
{

void CreateStrip(SStrip& strip, uint32_t segmentVertices, uint32_t n, const float* points, uint32_t colour)
{
    // Frees whatever the strip held, so Vertices must be null or come from new[] on entry.
    FreeStrip(strip);
    strip.SegmentVertices = segmentVertices;
    // Zeroed, so a counted segment that was never written is degenerate, not garbage.
    strip.Vertices = new SStripVertex[size_t(n) * segmentVertices]();
    strip.Capacity = n;
    strip.Count = 0;
    if (!points)
        return;
    // The fill covers 3 n vertices whatever the segment's size.
    for (uint32_t i = 0; i < 3 * n; ++i)
        strip.Vertices[i] =
            SStripVertex{points[4 * i], points[4 * i + 1], points[4 * i + 2], 0.0f, 0.0f, colour};
}

void FreeStrip(SStrip& strip)
{
    delete[] strip.Vertices;
    strip.Vertices = nullptr;
    strip.Capacity = 0;
    strip.Count = 0;
}

SStripVertex* PlaceStripSegment(SStrip& strip, int32_t index, uint32_t keep)
{
    if (!strip.Vertices || index < -1)
        return nullptr;
    uint32_t i = 0;
    if (index == -1)
    {
        if (strip.Count >= strip.Capacity)
            return nullptr;
        i = strip.Count++;
    }
    else
    {
        i = uint32_t(index);
        // Counts the segment when fewer than index + keep are counted. With Count 5 and keep 1,
        // index 4 is rewritten in place, while index 5 raises Count to 6. Count grows by one at
        // most, however far ahead index lies.
        if (uint64_t(strip.Count) < uint64_t(i) + keep)
        {
            if (i >= strip.Capacity)
                return nullptr;
            ++strip.Count;
        }
    }
    return &strip.Vertices[size_t(i) * strip.SegmentVertices];
}

namespace
{
SStripVertex At(const float* p, float sx, float sz, float fx, float fz, uint32_t colour)
{
    return SStripVertex{p[0] + sx + fx, p[1], p[2] + sz + fz, 0.0f, 0.0f, colour};
}

// Direction (0, 0, 1) with width 2 gives side (1, 0) in x and z and far offset (0, 0, 2).
void Offsets(const float* direction, float width, float& sx, float& sz, float f[3])
{
    // Side is (dz, 0, -dx) times half the width; the far offset the direction times the width.
    sx = direction[2] * width * 0.5f;
    sz = -direction[0] * width * 0.5f;
    f[0] = direction[0] * width;
    f[1] = direction[1] * width;
    f[2] = direction[2] * width;
}
} // namespace

void WriteArrowSegment(SStripVertex* v, const float* position, const float* direction, float width,
                       uint32_t colour)
{
    float sx = 0, sz = 0, f[3];
    Offsets(direction, width, sx, sz, f);
    v[0] = At(position, -sx, -sz, 0, 0, colour);
    v[1] = At(position, sx, sz, 0, 0, colour);
    v[2] = At(position, 0, 0, f[0], f[2], colour);
    v[2].Y += f[1];
}

void WriteRectangleSegment(SStripVertex* v, const float* position, const float* direction, float width,
                           uint32_t colour)
{
    float sx = 0, sz = 0, f[3];
    Offsets(direction, width, sx, sz, f);
    v[0] = At(position, -sx, -sz, 0, 0, colour);
    v[1] = At(position, sx, sz, 0, 0, colour);
    v[2] = At(position, -sx, -sz, f[0], f[2], colour);
    v[3] = v[1];
    v[4] = v[2];
    v[5] = At(position, sx, sz, f[0], f[2], colour);
    // v[4] was copied before the height was added, so it is raised here too; v[3] is a near corner
    // and stays.
    for (int k : {2, 4, 5})
        v[k].Y += f[1];
}

void SetStripColour(SStrip& strip, int32_t index, uint32_t colour)
{
    // Tested against Capacity, not Count, so a segment not yet counted can be coloured.
    if (!strip.Vertices || index < 0 || uint32_t(index) >= strip.Capacity)
        return;
    SStripVertex* v = &strip.Vertices[size_t(index) * strip.SegmentVertices];
    for (uint32_t k = 0; k < strip.SegmentVertices; ++k)
        v[k].Colour = colour;
}

uint32_t GetStripColour(const SStrip& strip, int32_t index)
{
    if (!strip.Vertices || index < 0 || uint32_t(index) >= strip.Capacity)
        return 0;
    return strip.Vertices[size_t(index) * strip.SegmentVertices].Colour;
}

} // namespace VELMOR
