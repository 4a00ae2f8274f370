/*
 * Fills the vertex and index tables of the unit shapes that the debug drawing scales and tints:
 * cube, sphere, circle and cylinder, plus a ready index list for quads. BuildDebugShapeTables
 * clears the whole table and then runs one builder for each shape. Each index list relies on the
 * vertex order it was written for, so the two must change together.
 */
#include "engine/render/DebugShapeTables.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace VELMOR
{
namespace
{
constexpr uint32_t WHITE = 0xFFFFFFFF;

// Grey by the height of a coordinate in -1..1, so the round shapes read as lit.
uint32_t Shade(float c)
{
    // Maps -1 to 30, 0 to 130 and 1 to 230, so the darkest side is still not black.
    const uint32_t g = 30 + uint32_t(100.0f * (c + 1.0f));
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

void BuildCube(SDebugShapeTables& t)
{
    static const float CORNERS[8][3] = {{1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},
                                        {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}};
    static const uint16_t LINES[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                       6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    // Index n stands for corner n % 8, so 13 is corner 5. The repeated copies let faces that meet
    // at a corner use separate vertices.
    static const uint16_t TRIANGLES[36] = {0,  1,  2,  0,  2,  3,  4,  6,  5,  4,  7,  6,
                                           13, 14, 9,  14, 10, 9,  12, 13, 9,  12, 9,  8,
                                           18, 22, 23, 18, 23, 19, 20, 16, 23, 16, 19, 23};
    for (uint32_t v = 0; v < 24; ++v)
        t.CubeVertices[v] = {CORNERS[v % 8][0], CORNERS[v % 8][1], CORNERS[v % 8][2], WHITE};
    std::memcpy(t.CubeLineIndices, LINES, sizeof LINES);
    std::memcpy(t.CubeTriangleIndices, TRIANGLES, sizeof TRIANGLES);
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t n = 0; n < 4; ++n)
            t.CubeVertices[TRIANGLES[4 * k + n]].Color = WHITE - k * 0x181818u;
}

void BuildSphere(SDebugShapeTables& t)
{
    const float pi = std::numbers::pi_v<float>;
    for (uint32_t j = 0; j < 17; ++j)
    {
        const float ring = float(j) * pi / 16.0f;
        for (uint32_t i = 0; i < 17; ++i)
        {
            // i % 16 makes column 16 repeat column 0 exactly, so the seam has no gap.
            const float seg = float(i % 16) * 2.0f * pi / 16.0f;
            const float z = std::cos(seg) * std::sin(ring);
            t.SphereVertices[i + 17 * j] = {std::sin(seg) * std::sin(ring), -std::cos(ring), z, Shade(z)};
        }
    }
    uint16_t* out = t.SphereIndices;
    for (uint32_t j = 0; j < 16; ++j)
        for (uint32_t i = 0; i < 16; ++i)
        {
            // v + 1 is the next point around and v + 17 the one a ring higher. Cell 0 gives
            // triangles 0, 1, 17 and 1, 18, 17.
            const uint16_t v = uint16_t(i + 17 * j);
            const uint16_t quad[6] = {
                v, uint16_t(v + 1), uint16_t(v + 17), uint16_t(v + 1), uint16_t(v + 18), uint16_t(v + 17)};
            std::memcpy(out, quad, sizeof quad);
            out += 6;
        }
}

void BuildCircle(SDebugShapeTables& t)
{
    const float pi = std::numbers::pi_v<float>;
    t.CircleVertices[0] = {0, 0, 0, WHITE};
    for (uint32_t i = 0; i < 32; ++i)
    {
        // Dividing by 31 puts the last of the 32 points a full turn on, over the first, so 31
        // segments close the circle.
        const float a = float(i) * 2.0f * pi / 31.0f;
        t.CircleVertices[i + 1] = {std::sin(a), std::cos(a), 0, WHITE};
    }
    t.CircleVertices[33] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 31; ++i)
    {
        const uint16_t band[6] = {uint16_t(i + 1), uint16_t(i + 2),  uint16_t(i + 34),
                                  uint16_t(i + 2), uint16_t(i + 35), uint16_t(i + 34)};
        std::memcpy(t.CircleIndices + 6 * i, band, sizeof band);
    }
}

void BuildCylinder(SDebugShapeTables& t)
{
    const float pi = std::numbers::pi_v<float>;
    t.CylinderVertices[0] = {0, -0.5f, 0, WHITE};
    t.CylinderVertices[1] = {0, 0.5f, 0, WHITE};
    for (uint32_t i = 0; i < 17; ++i)
    {
        const float a = float(i % 16) * 2.0f * pi / 16.0f;
        const float x = std::sin(a);
        const float z = std::cos(a);
        t.CylinderVertices[2 + i] = {x, -0.5f, z, Shade(x)};
        t.CylinderVertices[19 + i] = {x, 0.5f, z, Shade(x)};
    }
    uint16_t* out = t.CylinderIndices;
    for (uint16_t i = 0; i < 16; ++i)
    {
        const uint16_t side[6] = {uint16_t(i + 2), uint16_t(i + 3),  uint16_t(i + 19),
                                  uint16_t(i + 3), uint16_t(i + 20), uint16_t(i + 19)};
        std::memcpy(out, side, sizeof side);
        out += 6;
    }
    for (uint16_t i = 0; i < 16; ++i)
    {
        // The caps wind in opposite directions because one faces down and the other up.
        const uint16_t caps[6] = {0, uint16_t(i + 3), uint16_t(i + 2), 1, uint16_t(i + 19), uint16_t(i + 20)};
        std::memcpy(out, caps, sizeof caps);
        out += 6;
    }
}
} // namespace

void BuildDebugShapeTables(SDebugShapeTables& t)
{
    // Must come first, or it would erase the shapes built below.
    std::memset(&t, 0, sizeof t);
    BuildCube(t);
    BuildSphere(t);
    BuildCircle(t);
    BuildCylinder(t);
    for (uint32_t q = 0; q < SDebugShapeTables::QUAD_COUNT; ++q)
    {
        // Quad 2 gives 8, 9, 10 and 9, 10, 11. The indices are 16-bit, so QUAD_COUNT cannot go
        // past 16384.
        const uint16_t b = uint16_t(4 * q);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(t.QuadIndices + 6 * q, quad, sizeof quad);
    }
}

} // namespace VELMOR
