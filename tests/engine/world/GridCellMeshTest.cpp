// Cell meshes: the base quad, welding, the outline and its extrusion along
// w - 10, the triangle classes and weights, clipping to the cell, and the
// space the mesh buffers give.
#include "GridLayerFixture.h"

#include "engine/render/BufferManager.h"

#include <cmath>

using namespace VELMOR;

namespace
{
struct GridCellMesh : GridLayerFixture
{
    // A one-cell kind-2 layer of side 8 (T 16, U 0.5) over the given triangles,
    // read with the world's meshes built.
    SGridLayer* Load(const std::vector<std::array<float, 4>>& vertices,
                     const std::vector<std::array<uint32_t, 3>>& triangles, uint16_t size = 1)
    {
        zvtools::SGridLayerDef def = MakeDef(2, size, size);
        def.Vertices = vertices;
        def.Triangles = triangles;
        zvtools::AssignGridTriangles(def);
        zvtest::FatalErrorsThrow throwing;
        SModel* model = LoadGridLayer(WriteLayer("L" + std::to_string(Serial++), def).c_str(), World);
        return GetModelGridLayer(model);
    }
    int Serial = 0;

    struct SGroup
    {
        std::vector<SGridCellVertex> Vertices;
        std::vector<uint16_t> Indices;
    };
    SGroup Group(const SMeshBufferRecord* record, uint32_t g) const
    {
        const SMeshBufferGroup& group = record->Groups[g];
        const auto* v =
            reinterpret_cast<const SGridCellVertex*>(World->MeshVertexBuffer->Lock() + group.VertexData);
        const auto* i = reinterpret_cast<const uint16_t*>(World->MeshIndexBuffer->Lock() + group.IndexData);
        SGroup out{{v, v + group.VertexCount}, {i, i + group.TriangleCount * 3}};
        UnlockGridMeshBuffers(World);
        return out;
    }
    static float Area(const SGroup& g)
    {
        float area = 0;
        for (size_t t = 0; t + 2 < g.Indices.size(); t += 3)
        {
            const SGridCellVertex &a = g.Vertices[g.Indices[t]], &b = g.Vertices[g.Indices[t + 1]],
                                  &c = g.Vertices[g.Indices[t + 2]];
            area += std::fabs((b.X - a.X) * (c.Z - a.Z) - (c.X - a.X) * (b.Z - a.Z)) / 2;
        }
        return area;
    }
};
} // namespace

TEST_F(GridCellMesh, WithoutTrianglesEveryCellIsItsBaseQuad)
{
    SGridLayer* layer = Load({}, {}, 2);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->TriangleLists, nullptr);
    const SMeshBufferRecord* record = GetGridCellMesh(World, layer, 3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Key1, 1);
    EXPECT_EQ(record->Key2, 1);
    const SGroup base = Group(record, GRID_GROUP_BASE);
    ASSERT_EQ(base.Vertices.size(), 4u);
    EXPECT_EQ(base.Indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    const float corners[4][4] = {{8, -8, 0, 0}, {16, -8, 1, 0}, {16, -16, 1, 1}, {8, -16, 0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        const SGridCellVertex& v = base.Vertices[k];
        EXPECT_EQ(v.X, corners[k][0]);
        EXPECT_EQ(v.Y, 0.0f);
        EXPECT_EQ(v.Z, corners[k][1]);
        EXPECT_EQ(v.U, corners[k][2]);
        EXPECT_EQ(v.V, corners[k][3]);
        EXPECT_EQ(v.Normal[0], 0);
        EXPECT_EQ(v.Normal[1], 0x7FFF);
        EXPECT_EQ(v.Normal[2], 0);
        EXPECT_EQ(v.Weight, 0x7FFF);
    }
    for (uint32_t g = 1; g < 4; ++g)
        EXPECT_EQ(record->Groups[g].VertexCount + record->Groups[g].TriangleCount, 0) << g;
    EXPECT_EQ(record->Groups[1].VertexData, record->Groups[0].VertexData + 4 * 28);
    EXPECT_EQ(record->Groups[1].IndexData, record->Groups[0].IndexData + 12);
}

TEST_F(GridCellMesh, ATriangleHalfOutsideKeepsOnlyItsPartInsideTheCell)
{
    // Cell 0: x 0..8, z 0..-8. The triangle reaches x 12; one beyond it lies wholly outside.
    SGridLayer* layer =
        Load({{4, 0, -2, 1}, {12, 0, -2, 1}, {4, 0, -6, 1}, {20, 0, -2, 1}, {30, 0, -2, 1}, {20, 0, -6, 1}},
             {{0, 1, 2}, {3, 4, 5}});
    ASSERT_NE(layer, nullptr);
    layer->TriangleLists[0].Data[0] = 0;
    const SMeshBufferRecord* record = GetGridCellMesh(World, layer, 0);
    ASSERT_NE(record, nullptr);
    const SGroup plain = Group(record, GRID_GROUP_PLAIN);
    for (const SGridCellVertex& v : plain.Vertices)
    {
        EXPECT_GE(v.X, 0.0f);
        EXPECT_LE(v.X, 8.0f);
        EXPECT_NEAR(v.U, v.X / 8, 1e-6);
        EXPECT_NEAR(v.V, -v.Z / 8, 1e-6);
    }
    // Area inside: the whole triangle (16) less the part past x = 8 (4).
    EXPECT_NEAR(Area(plain), 12.0f, 1e-4);
    EXPECT_EQ(plain.Vertices.size(), 4u);

    // A cell whose list holds only the outside triangle gets its base quad alone.
    SGridLayer* outside =
        Load({{20, 0, -2, 1}, {30, 0, -2, 1}, {20, 0, -6, 1}, {1, 0, -1, 0}, {2, 0, -1, 0}, {1, 0, -2, 0}},
             {{3, 4, 5}, {0, 1, 2}});
    ASSERT_NE(outside, nullptr);
    outside->TriangleLists[0].Data[0] = 1;
    PopMeshBufferRecord(World);
    while (World->MeshBufferRecordCount)
        PopMeshBufferRecord(World);
    const SMeshBufferRecord* alone = BuildGridCellMesh(World, outside, 0, 0);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->Groups[GRID_GROUP_PLAIN].TriangleCount, 0);
    EXPECT_EQ(alone->Groups[GRID_GROUP_OUTLINE].TriangleCount, 0);
}

TEST_F(GridCellMesh, CornersCloserThanAThousandthShareTheOutline)
{
    // Two triangles forming a square; the second's copy of the shared edge
    // is off by `gap`. Welded, the outline has 4 edges; apart, 6.
    auto outlineQuads = [&](float gap)
    {
        SGridLayer* layer = Load({{1, 0, -1, 10},
                                  {5, 0, -1, 10},
                                  {5, 0, -5, 10},
                                  {1 + gap, 0, -1 - gap, 10},
                                  {5 + gap, 0, -5, 10},
                                  {1, 0, -5, 10}},
                                 {{0, 1, 2}, {3, 4, 5}});
        const SMeshBufferRecord* r = layer ? GetGridCellMesh(World, layer, 0) : nullptr;
        const uint32_t triangles = r ? r->Groups[GRID_GROUP_OUTLINE].TriangleCount : 0;
        while (World->MeshBufferRecordCount)
            PopMeshBufferRecord(World);
        return triangles / 2;
    };
    EXPECT_EQ(outlineQuads(0.0005f), 4u);
    EXPECT_EQ(outlineQuads(0.002f), 6u);
}

TEST_F(GridCellMesh, OutlineEdgesGoOneUnitAlongWMinusTenWhenBothTagsArePositive)
{
    struct SCase
    {
        float W[3];
        uint32_t Quads;
    };
    // Tags 0 or below stop the edges they touch.
    const SCase cases[] = {{{10.5f, 11.0f, 12.0f}, 3}, {{10.5f, 11.0f, 0.0f}, 1}, {{10.5f, -1.0f, 0.0f}, 0}};
    for (const SCase& c : cases)
    {
        SGridLayer* layer = Load({{2, 0, -2, c.W[0]}, {6, 0, -2, c.W[1]}, {2, 0, -6, c.W[2]}}, {{0, 1, 2}});
        const SMeshBufferRecord* r = GetGridCellMesh(World, layer, 0);
        ASSERT_NE(r, nullptr);
        const SGroup outline = Group(r, GRID_GROUP_OUTLINE);
        EXPECT_EQ(outline.Indices.size(), c.Quads * 6) << c.W[2];
        if (c.Quads == 1)
        {
            // The edge between corners 0 and 1: its far corners lie on the
            // ground at a + (sin(w_a - 10), 0, cos(w_a - 10)).
            ASSERT_EQ(outline.Vertices.size(), 4u);
            bool foundA = false, foundB = false;
            for (const SGridCellVertex& v : outline.Vertices)
            {
                foundA |= std::fabs(v.X - (2 + std::sin(0.5f))) < 1e-5f &&
                          std::fabs(v.Z - (-2 + std::cos(0.5f))) < 1e-5f;
                foundB |= std::fabs(v.X - (6 + std::sin(1.0f))) < 1e-5f &&
                          std::fabs(v.Z - (-2 + std::cos(1.0f))) < 1e-5f;
            }
            // cos is positive: those corners lie at z above -2 but inside up to z 0.
            EXPECT_TRUE(foundA);
            EXPECT_TRUE(foundB);
        }
        while (World->MeshBufferRecordCount)
            PopMeshBufferRecord(World);
    }
}

TEST_F(GridCellMesh, TrianglesAreClassedByTheirFirstTwoTagsAndMarkedOnesWeighMiddleHeights)
{
    // Marked (w 0, 0): a vertex at y 3 weighs 20000, at y 2 and y 4 full;
    // an unmarked triangle at y 3 stays full; (-1, -1) is negative.
    SGridLayer* layer = Load({{1, 3, -1, 0},
                              {3, 2, -1, 0},
                              {1, 4, -3, 5},
                              {4, 3, -1, 0},
                              {6, 3, -1, 1},
                              {4, 3, -3, 0},
                              {1, 0, -5, -1},
                              {3, 0, -5, -2},
                              {1, 0, -7, 3}},
                             {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    const SMeshBufferRecord* r = GetGridCellMesh(World, layer, 0);
    ASSERT_NE(r, nullptr);
    const SGroup plain = Group(r, GRID_GROUP_PLAIN);
    const SGroup negative = Group(r, GRID_GROUP_NEGATIVE);
    ASSERT_EQ(plain.Vertices.size(), 6u);
    const int16_t weights[6] = {20000, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(plain.Vertices[k].Weight, weights[k]) << k;
    ASSERT_EQ(negative.Vertices.size(), 3u);
    EXPECT_EQ(negative.Vertices[0].X, 1.0f);
    EXPECT_EQ(negative.Vertices[2].Z, -7.0f);
    // Groups lie one after the other.
    EXPECT_EQ(r->Groups[3].VertexData,
              r->Groups[2].VertexData + r->Groups[2].VertexCount * MESH_VERTEX_BYTES);
}

TEST_F(GridCellMesh, FullBuffersGiveUpOldCellsAndACellThatCannotFitIsSkipped)
{
    SGridLayer* layer = Load({}, {}, 4);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(World->MeshBufferRecordCount, 16u);
    // Leave room for the base quads of two cells only.
    while (World->MeshBufferRecordCount)
        PopMeshBufferRecord(World);
    CBufferManager* vb = World->MeshVertexBuffer;
    const uint32_t room = vb->Size - vb->Used;
    ASSERT_GE(vb->Allocate(room - 2 * 4 * MESH_VERTEX_BYTES, CBufferManager::KIND_VERTEX, true, false), 0);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_NE(BuildGridCellMesh(World, layer, i, 0), nullptr) << i;
    // The third cell evicted the first; its stored record no longer answers.
    EXPECT_EQ(World->MeshBufferRecordCount, 2u);
    EXPECT_EQ(FindMeshBufferRecord(World, 0, 0), nullptr);
    layer->Cells[0].Mesh = &World->MeshBufferRecords[0];
    EXPECT_EQ(GetGridCellMesh(World, layer, 0), nullptr);

    // With nothing left to give up, a cell that does not fit is skipped.
    while (World->MeshBufferRecordCount)
        PopMeshBufferRecord(World);
    ASSERT_GE(vb->Allocate(2 * 4 * MESH_VERTEX_BYTES - 4, CBufferManager::KIND_VERTEX, true, false), 0);
    EXPECT_EQ(BuildGridCellMesh(World, layer, 3, 3), nullptr);
    EXPECT_EQ(World->MeshBufferRecordCount, 0u);
    UnlockGridMeshBuffers(World);
}
