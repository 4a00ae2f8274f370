#pragma once
#include <cstdint>

namespace VELMOR
{

constexpr uint32_t WELD_MAX_UNIQUE = 1024;
constexpr uint32_t OUTLINE_MAX_EDGES = 2047;
constexpr float WELD_TOLERANCE = 0.001f;

// Remap[i] = index of the first earlier unique vertex within 0.001 in x, y
// and z of vertex i (or i itself when it is new). Positions are 16 bytes
// apart. Returns the unique count; vertices past 1024 unique ones map to
// themselves without being compared, so remap never indexes beyond them.
uint32_t WeldVertices(uint32_t* remap, const float* positions, uint32_t triangleCount);

// An outline edge: its two vertex indices, larger first.
struct SOutlineEdge
{
    uint16_t A;
    uint16_t B;
};

// The unshared edges of the triangles chained into closed loops; returns
// how many were written. 0 when the loops do not close, when more than 682
// triangles are given (2047 edges) or when the loops need more than capacity.
uint32_t BuildOutlineEdges(SOutlineEdge* edges, uint32_t capacity, const uint16_t* indices,
                           uint32_t triangleCount);

// A key of a curve: 12 bytes.
struct SCurveKey
{
    float Time;
    float Value;
    float Tangent;
};

// Header: low 16 bits the key count, bits 20-21 the interpolation
// (0 steps, 1 and 3 linear, 2 Hermite).
struct SKeyCurve
{
    uint32_t Header;
    const SCurveKey* Keys;
};

// The curve's value at x; 0 for a curve without keys.
float SampleKeyCurve(const SKeyCurve& curve, float x);

// out = v (row vector) x the 16 stored floats.
void TransformVec4(float out[4], const float matrix[16], const float v[4]);
void TransposeMatrix4(float matrix[16]);

} // namespace VELMOR
