/*
 * These tests check free geometry functions with small inputs whose results can be worked out by
 * hand: outline edges of a triangle list, vertex welding, key curve sampling and 4x4 matrix
 * helpers. They share no state and can run in any order. Much of the attention goes to limits,
 * where a full table, an empty curve or equal key times must still give a defined result.
 */
#include "engine/world/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELMOR;

namespace
{
// Offers the full table size and trims the result to the returned count, so an input that is
// refused comes back as an empty list.
std::vector<SOutlineEdge> Outline(const std::vector<uint16_t>& indices)
{
    std::vector<SOutlineEdge> edges(OUTLINE_MAX_EDGES);
    const uint32_t n =
        BuildOutlineEdges(edges.data(), uint32_t(edges.size()), indices.data(), uint32_t(indices.size() / 3));
    edges.resize(n);
    return edges;
}

// Plain pairs let a whole outline be compared at once, including the order of its edges and the
// order of the ends within each edge.
std::vector<std::pair<int, int>> Pairs(const std::vector<SOutlineEdge>& edges)
{
    std::vector<std::pair<int, int>> out;
    for (const SOutlineEdge& e : edges)
        out.emplace_back(e.A, e.B);
    return out;
}
} // namespace

TEST(BuildOutlineEdges, OneTriangleIsOneLoopAndTwoSharingAnEdgeGiveFour)
{
    using P = std::vector<std::pair<int, int>>;
    // Each edge is listed with its higher index first, so the chain 1-0, 0-2, 2-1 appears as
    // (1,0), (2,0), (2,1).
    EXPECT_EQ(Pairs(Outline({0, 1, 2})), (P{{1, 0}, {2, 0}, {2, 1}}));
    // (0, 2) is shared; the four outer edges chain 1-0, 0-3, 3-2, 2-1.
    EXPECT_EQ(Pairs(Outline({0, 1, 2, 0, 2, 3})), (P{{1, 0}, {3, 0}, {3, 2}, {2, 1}}));
    // Two triangles without a common vertex are two loops.
    EXPECT_EQ(Outline({0, 1, 2, 3, 4, 5}).size(), 6u);
}

TEST(BuildOutlineEdges, StaysWithinItsTablesAndTheCallersCapacity)
{
    // A closed surface has no outline.
    EXPECT_TRUE(Outline({0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2}).empty());
    // No triangle shares a vertex with another, so each adds three outline edges: 683 give 2049,
    // and 682 give 2046, which still fits.
    std::vector<uint16_t> many;
    for (uint16_t t = 0; t < 683; ++t)
        many.insert(many.end(), {uint16_t(3 * t), uint16_t(3 * t + 1), uint16_t(3 * t + 2)});
    EXPECT_TRUE(Outline(many).empty()); // 2049 edges do not fit: no outline rather than an overflow
    many.resize(682 * 3);
    EXPECT_EQ(Outline(many).size(), 2046u);
    SOutlineEdge two[2];
    const uint16_t one[] = {0, 1, 2};
    // Three edges do not fit in two places, and the answer is zero rather than the first two.
    EXPECT_EQ(BuildOutlineEdges(two, 2, one, 1), 0u);
}

TEST(WeldVertices, JoinsPositionsCloserThanAThousandthInEachAxis)
{
    // x, y, z and a fourth float that is never compared.
    const float p[] = {
        0,       0,       0,       7, //
        1,       0,       0,       0, //
        0.0009f, 0,       0,       9, // within 0.001 of vertex 0
        0,       0.0011f, 0,       0, // not
        1,       0.0005f, 0,       0, // vertex 1
        0,       0.0011f, 0.0009f,    // vertex 3
        5,
    };
    uint32_t remap[6];
    // The last argument counts triangles, so 2 means six vertices. Each entry of remap names the
    // first vertex at that place, by its original index and not a packed one, so the three unique
    // vertices are 0, 1 and 3.
    EXPECT_EQ(WeldVertices(remap, p, 2), 3u);
    const uint32_t expected[6] = {0, 1, 0, 3, 1, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(remap[i], expected[i]) << i;
}

TEST(WeldVertices, BeyondItsUniqueTableVerticesKeepTheirOwnIndex)
{
    std::vector<float> p;
    for (int i = 0; i < 1026; ++i)
        p.insert(p.end(), {float(i), 0, 0, 0});
    p.insert(p.end(), {1025.0f, 0, 0, 0}); // the same place as vertex 1025
    std::vector<uint32_t> remap(1029);
    // The resize fills up to 1029 vertices, which is 343 whole triangles, and puts the last two at
    // the origin.
    p.resize(1029 * 4);
    // Vertices 0 to 1023 fill the table. Later ones are still compared with it, so 1027 finds
    // vertex 0, but they are not added, so 1026 cannot find 1025.
    EXPECT_EQ(WeldVertices(remap.data(), p.data(), 343), 1024u);
    EXPECT_EQ(remap[1023], 1023u);
    EXPECT_EQ(remap[1025], 1025u);
    EXPECT_EQ(remap[1026], 1026u); // its twin was never listed
    EXPECT_EQ(remap[1027], 0u);    // zero-filled: the place of vertex 0
}

TEST(SampleKeyCurve, KeyTimesGiveKeyValuesInEveryMode)
{
    const SCurveKey keys[] = {{0.0f, 1.0f, 0.0f}, {1.0f, 3.0f, 2.0f}, {3.0f, -1.0f, 1.0f}};
    for (uint32_t mode = 0; mode < 4; ++mode)
    {
        // The first word packs the key count in its low bits and the mode from bit 20 up.
        const SKeyCurve curve{3u | (mode << 20), keys};
        for (const SCurveKey& k : keys)
            EXPECT_FLOAT_EQ(SampleKeyCurve(curve, k.Time), k.Value) << "mode " << mode << " at " << k.Time;
        // Outside the keys the curve holds its end values, 1 before the first and -1 after the
        // last.
        EXPECT_FLOAT_EQ(SampleKeyCurve(curve, -5.0f), 1.0f);
        EXPECT_FLOAT_EQ(SampleKeyCurve(curve, 9.0f), -1.0f);
    }
    // Halfway between the values 3 and -1, mode 0 still holds 3, modes 1 and 3 give the midpoint
    // 1, and mode 2 also uses the third number of each key as a slope, here 2 and 1.
    struct Case
    {
        uint32_t Mode;
        float X;
        float Expected;
    };
    // Between keys 1 and 2: t = 0.5, d = 2.
    const Case cases[] = {
        {0, 2.0f, 3.0f},
        {1, 2.0f, 1.0f},
        {3, 2.0f, 1.0f},
        // 2 x ((0.5 + 0.125 - 0.5) x 2 + (0.125 - 0.25) x 1) + 3 + (0.75 - 0.25) x -4 = 1.25
        {2, 2.0f, 1.25f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SampleKeyCurve({3u | (c.Mode << 20), keys}, c.X), c.Expected) << c.Mode;
}

TEST(SampleKeyCurve, NoKeysOrEqualTimesReadNothingAndDivideByNothing)
{
    // With a count of zero the key pointer must not be read, since it is null here.
    EXPECT_EQ(SampleKeyCurve({0u, nullptr}, 1.0f), 0.0f);
    const SCurveKey one[] = {{2.0f, 5.0f, 0.0f}};
    EXPECT_EQ(SampleKeyCurve({1u | (1u << 20), one}, -1.0f), 5.0f);
    const SCurveKey same[] = {{1.0f, 2.0f, 0.0f}, {1.0f, 4.0f, 0.0f}, {1.0f, 6.0f, 0.0f}};
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (float x : {0.5f, 1.0f, 1.5f})
        {
            const float v = SampleKeyCurve({3u | (mode << 20), same}, x);
            // With all times equal there is no span to interpolate over, so only the first or last
            // value may come out, not the middle 4.
            EXPECT_TRUE(v == 2.0f || v == 6.0f) << v;
        }
    // Keys out of order are not divided by a negative span either.
    const SCurveKey backwards[] = {
        {0.0f, 1.0f, 0.0f}, {2.0f, 2.0f, 0.0f}, {1.0f, 3.0f, 0.0f}, {4.0f, 4.0f, 0.0f}};
    // Only a finite result is required here. The keys at times 2 and 1 form a span of -1, and no
    // particular value is promised for such input.
    EXPECT_TRUE(std::isfinite(SampleKeyCurve({4u | (1u << 20), backwards}, 1.5f)));
}

TEST(MatrixHelpers, TransformIsTheRowVectorTimesTheStoredMatrixAndTransposeSwapsInPlace)
{
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    const float v[4] = {1, 2, 3, 4};
    float out[4];
    TransformVec4(out, m, v);
    // out[i] = m[i] + 2 m[4 + i] + 3 m[8 + i] + 4 m[12 + i]
    EXPECT_FLOAT_EQ(out[0], 1 + 2 * 5 + 3 * 9 + 4 * 13);
    EXPECT_FLOAT_EQ(out[3], 4 + 2 * 8 + 3 * 12 + 4 * 16);
    TransposeMatrix4(m);
    EXPECT_FLOAT_EQ(m[1], 5.0f);
    EXPECT_FLOAT_EQ(m[4], 2.0f);
    EXPECT_FLOAT_EQ(m[15], 16.0f);
    float in[4] = {1, 2, 3, 4};
    TransformVec4(in, m, in); // out may be v
    // After the transpose, elements 0, 4, 8 and 12 hold 1, 2, 3 and 4, so the sum is 1 + 4 + 9 +
    // 16 = 30.
    EXPECT_FLOAT_EQ(in[0], 1 + 2 * 2 + 3 * 3 + 4 * 4);
}
