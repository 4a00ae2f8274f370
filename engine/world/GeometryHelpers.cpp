/*
 * Stateless helpers for mesh outlines, keyed curves and 4x4 matrices, working on arrays the caller
 * owns. WeldVertices gives corners at the same place one number, and BuildOutlineEdges needs such
 * numbers to recognise an edge that two triangles share. The curve sampler and the matrix
 * functions stand alone.
 */
#include "engine/world/GeometryHelpers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace VELMOR
{

uint32_t WeldVertices(uint32_t* remap, const float* positions, uint32_t triangleCount)
{
    uint32_t unique[WELD_MAX_UNIQUE];
    uint32_t uniqueCount = 0;
    const uint32_t vertices = triangleCount * 3;
    for (uint32_t i = 0; i < vertices; ++i)
    {
        const float* p = positions + i * 4;
        uint32_t representative = i;
        // Only unique vertices are compared, so welding does not creep along a row: with x at 0,
        // 0.0006 and 0.0012, the second joins the first but the third starts a new one.
        for (uint32_t u = 0; u < uniqueCount; ++u)
        {
            const float* q = positions + unique[u] * 4;
            if (std::fabs(p[0] - q[0]) < WELD_TOLERANCE && std::fabs(p[1] - q[1]) < WELD_TOLERANCE &&
                std::fabs(p[2] - q[2]) < WELD_TOLERANCE)
            {
                representative = unique[u];
                break;
            }
        }
        // Once the table is full, a new vertex still maps to itself but is not remembered, so
        // later copies cannot join it.
        if (representative == i && uniqueCount < WELD_MAX_UNIQUE)
            unique[uniqueCount++] = i;
        remap[i] = representative;
    }
    return uniqueCount;
}

uint32_t BuildOutlineEdges(SOutlineEdge* out, uint32_t capacity, const uint16_t* indices,
                           uint32_t triangleCount)
{
    constexpr uint32_t MAX_TRIANGLES = OUTLINE_MAX_EDGES / 3;
    if (triangleCount > MAX_TRIANGLES)
        return 0;
    const uint32_t n = triangleCount * 3;
    SOutlineEdge edges[OUTLINE_MAX_EDGES];
    bool shared[OUTLINE_MAX_EDGES] = {};
    bool used[OUTLINE_MAX_EDGES] = {};
    for (uint32_t t = 0; t < triangleCount; ++t)
        for (uint32_t e = 0; e < 3; ++e)
        {
            uint16_t a = indices[t * 3 + e], b = indices[t * 3 + (e + 1) % 3];
            // One fixed order makes the edge compare equal whichever way a triangle runs along it.
            if (a < b)
                std::swap(a, b);
            edges[t * 3 + e] = {a, b};
        }
    // Edges used more than once, found by sorting their keys: a pairwise
    // search costs most of a cell mesh build at a few hundred edges.
    uint64_t keys[OUTLINE_MAX_EDGES];
    // The vertex pair fills the high half and the edge number the low half: edge 7 with vertices 5
    // and 3 gives 0x0005000300000007.
    for (uint32_t i = 0; i < n; ++i)
        keys[i] = uint64_t(edges[i].A) << 48 | uint64_t(edges[i].B) << 32 | i;
    std::sort(keys, keys + n);
    for (uint32_t i = 1; i < n; ++i)
        if (keys[i] >> 32 == keys[i - 1] >> 32)
            shared[uint32_t(keys[i])] = shared[uint32_t(keys[i - 1])] = true;

    uint32_t written = 0;
    auto emit = [&](uint32_t i)
    {
        used[i] = true;
        // Counting goes on past capacity so that the final check can refuse the whole result; out
        // may hold some edges even when 0 is returned.
        if (written < capacity)
            out[written] = edges[i];
        ++written;
    };
    for (uint32_t first = 0; first < n; ++first)
    {
        if (used[first] || shared[first])
            continue;
        emit(first);
        const uint16_t start = edges[first].A;
        uint16_t end = edges[first].B;
        bool closed = false;
        // Edges before first are already used or shared, so no pass needs to look at them.
        uint32_t scan = first + 1;
        while (!closed)
        {
            if (scan >= n)
                return 0;
            bool added = false;
            for (uint32_t j = scan; j < n && !closed; ++j)
            {
                if (used[j] || shared[j] || (edges[j].A != end && edges[j].B != end))
                    continue;
                emit(j);
                added = true;
                end = edges[j].A == end ? edges[j].B : edges[j].A;
                closed = end == start;
            }
            // A full pass without a continuation means the chain is open.
            if (!added)
                return 0;
            scan = first + 1;
        }
    }
    return written <= capacity ? written : 0;
}

float SampleKeyCurve(const SKeyCurve& curve, float x)
{
    const uint32_t count = curve.Header & 0xFFFF;
    const uint32_t mode = (curve.Header >> 20) & 3;
    const SCurveKey* keys = curve.Keys;
    if (!count || !keys)
        return 0.0f;
    if (count == 1 || x <= keys[0].Time)
        return keys[0].Value;
    if (x >= keys[count - 1].Time)
        return keys[count - 1].Value;
    // The last key k with time(k) <= x; then x < time(k + 1).
    uint32_t lo = 0, hi = count - 1;
    // Throughout, time(lo) <= x < time(hi); the two end checks above make this true at the start.
    while (hi - lo > 1)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (keys[mid].Time <= x)
            lo = mid;
        else
            hi = mid;
    }
    const SCurveKey& a = keys[lo];
    const SCurveKey& b = keys[lo + 1];
    const float d = b.Time - a.Time;
    if (mode == 0 || !(d > 0.0f))
        return a.Value;
    const float t = (x - a.Time) / d;
    if (mode == 2)
    {
        const float t2 = t * t, t3 = t2 * t;
        // Tangents are slopes per unit of time, hence the factor d. Keys (0, 0) and (2, 10) with
        // tangents 4 and 0 give 1 + 5 = 6 at x = 1.
        return d * ((t + t3 - 2.0f * t2) * a.Tangent + (t3 - t2) * b.Tangent) + a.Value +
               (3.0f * t2 - 2.0f * t3) * (b.Value - a.Value);
    }
    return a.Value + (b.Value - a.Value) * t;
}

void TransformVec4(float out[4], const float m[16], const float v[4])
{
    // The temporary lets out be the same array as v.
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
}

void TransposeMatrix4(float m[16])
{
    // Starting past the diagonal swaps each pair once; a full loop would swap everything back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(m[4 * r + c], m[4 * c + r]);
}

} // namespace VELMOR
