#pragma once
#include <cstdint>

namespace VELMOR
{

// One vertex of the debug shapes and lines: position and an ARGB colour (16 bytes).
struct SDebugVertex
{
    float X, Y, Z;
    uint32_t Color;
};

// Unit shapes the debug drawing draws with, built once by the renderer.
struct SDebugShapeTables
{
    static constexpr uint32_t SCRATCH_VERTICES = 1024;
    static constexpr uint32_t QUAD_COUNT = 256;

    SDebugVertex CubeVertices[24]; // the eight corners, three times over
    uint16_t CubeLineIndices[24];  // 12 edges
    uint16_t CubeTriangleIndices[36];
    SDebugVertex SphereVertices[17 * 17]; // 17 rings of 17, the last of a ring repeating its first
    uint16_t SphereIndices[16 * 16 * 6];
    SDebugVertex CylinderVertices[36]; // cap centres, then the bottom and the top ring
    uint16_t CylinderIndices[64 * 3];
    uint16_t CircleIndices[31 * 6]; // joins the circle's points to a second ring from vertex 34
    // The circle: centre, 32 points, one spare; the second ring that the
    // drawing writes from vertex 34 on falls into the scratch area after it.
    SDebugVertex CircleVertices[34];
    SDebugVertex Scratch[SCRATCH_VERTICES];
    uint16_t QuadIndices[QUAD_COUNT * 6]; // quad q: (4q, 4q+1, 4q+2) and (4q+1, 4q+2, 4q+3)
};

void BuildDebugShapeTables(SDebugShapeTables& tables);

} // namespace VELMOR
