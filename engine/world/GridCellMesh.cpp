/*
 * Builds the ground mesh of one grid cell and places it in the world's shared vertex and index
 * buffers. A build collects four groups in per-thread scratch memory: a flat base quad, then
 * extruded outline edges, plain triangles and negative triangles, all clipped to the cell's
 * rectangle. It then reserves both buffer ranges, dropping old records if it must, and copies the
 * groups in one after another. Buffers stay locked after a build, so several cells can be built
 * before UnlockGridMeshBuffers is called. GetGridCellMesh only looks up a mesh that exists and
 * never builds one.
 */
#include "engine/render/BufferManager.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace VELMOR
{
namespace
{
// A convex quad cut by four sides keeps at most 8 corners; an extruded
// outline quad can cross itself and gain more, which are dropped.
constexpr uint32_t MAX_CLIPPED_CORNERS = 16;
constexpr float EXTRUDE_ANGLE_OFFSET = 10.0f;
constexpr float MARKED_HEIGHT_LOW = 2.0f, MARKED_HEIGHT_HIGH = 4.0f;

// Position only; the fourth float of a stored vertex is a tag that is read separately.
struct SCorner
{
    float X, Y, Z;
};

// Corners follow one another around the border, and the last connects back to the first.
struct SPolygon
{
    SCorner Corners[MAX_CLIPPED_CORNERS];
    uint32_t Count = 0;
};

// One group's vertices and indices while a cell is built.
struct SGroupBuild
{
    std::vector<SGridCellVertex> Vertices;
    std::vector<uint16_t> Indices;

    void Clear()
    {
        Vertices.clear();
        Indices.clear();
    }
    uint16_t TriangleCount() const { return uint16_t(Indices.size() / 3); }
};

// The buffers of one thread's builds: the loader thread builds at load, the
// main thread when a draw finds a cell without its mesh. Grown once.
struct SCellBuild
{
    // Indexed by the GRID_GROUP constants, in the same order as the groups of a finished record.
    SGroupBuild Groups[4];
    std::vector<float> Corners;      // x, y, z, w per corner of the cell's triangles
    std::vector<uint32_t> Remap;     // weld
    std::vector<uint16_t> Welded;    // welded corner numbers, three per triangle
    std::vector<SOutlineEdge> Edges; // outline
    std::vector<uint8_t> Marked;     // per triangle
};

// The next build on the same thread overwrites the contents, so nothing may keep a reference to
// them after the mesh is copied.
SCellBuild& ThreadBuild()
{
    thread_local SCellBuild build;
    return build;
}

// Side k of the rectangle: x >= x0, z <= z0, x <= x1, z >= z1.
bool Inside(const SCorner& p, uint32_t side, const SGridCellRect& r)
{
    // Z0 is the larger z and Z1 the smaller. Points exactly on a side count as inside.
    switch (side)
    {
    case 0:
        return p.X >= r.X0;
    case 1:
        return p.Z <= r.Z0;
    case 2:
        return p.X <= r.X1;
    default:
        return p.Z >= r.Z1;
    }
}

SCorner Crossing(const SCorner& a, const SCorner& b, uint32_t side, const SGridCellRect& r)
{
    const bool alongX = side == 0 || side == 2;
    const float edge = side == 0 ? r.X0 : side == 1 ? r.Z0 : side == 2 ? r.X1 : r.Z1;
    const float da = (alongX ? a.X : a.Z) - edge, db = (alongX ? b.X : b.Z) - edge;
    const float t = da / (da - db);
    return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t};
}

// Sutherland-Hodgman against the four sides in turn.
SPolygon ClipToCell(const SPolygon& in, const SGridCellRect& r)
{
    SPolygon current = in;
    for (uint32_t side = 0; side < 4 && current.Count; ++side)
    {
        SPolygon next;
        for (uint32_t i = 0; i < current.Count; ++i)
        {
            const SCorner& a = current.Corners[i];
            // The modulo makes the last corner pair with the first, closing the polygon.
            const SCorner& b = current.Corners[(i + 1) % current.Count];
            const bool aIn = Inside(a, side, r), bIn = Inside(b, side, r);
            // The kept corner goes in before the crossing that follows it, which preserves the
            // order around the polygon.
            if (aIn && next.Count < MAX_CLIPPED_CORNERS)
                next.Corners[next.Count++] = a;
            if (aIn != bIn && next.Count < MAX_CLIPPED_CORNERS)
                next.Corners[next.Count++] = Crossing(a, b, side, r);
        }
        current = next;
    }
    return current;
}

// The last two values run from 0 to 1 across the cell. Both z differences are negative, so their
// quotient is not: with Z0 = 32 and Z1 = 0, z = 24 gives -8 / -32 = 0.25.
SGridCellVertex CellVertex(const SCorner& p, const SGridCellRect& r, int16_t weight)
{
    return {p.X,
            p.Y,
            p.Z,
            {0, GRID_WEIGHT_FULL, 0},
            weight,
            (p.X - r.X0) / (r.X1 - r.X0),
            (p.Z - r.Z0) / (r.Z1 - r.Z0)};
}

// Both limits are excluded: a height of exactly 2 or 4 is not marked.
bool IsMarkedHeight(float y)
{
    return y > MARKED_HEIGHT_LOW && y < MARKED_HEIGHT_HIGH;
}

// Clips the polygon and fans what is left into the group.
void AddPolygon(SGroupBuild& group, const SPolygon& polygon, const SGridCellRect& r, bool marked)
{
    const SPolygon clipped = ClipToCell(polygon, r);
    // Fewer than three corners enclose no area, as when the polygon lies outside the cell.
    if (clipped.Count < 3)
        return;
    const uint16_t first = uint16_t(group.Vertices.size());
    for (uint32_t i = 0; i < clipped.Count; ++i)
    {
        const SCorner& p = clipped.Corners[i];
        // The test uses the clipped corner's height, so a corner made by the cut is judged where
        // it ends up, not by the ends of its edge.
        group.Vertices.push_back(
            CellVertex(p, r, marked && IsMarkedHeight(p.Y) ? GRID_WEIGHT_MARKED : GRID_WEIGHT_FULL));
    }
    // With 10 vertices already in the group and 5 corners left, the triangles are 10 11 12, 10 12
    // 13 and 10 13 14.
    for (uint32_t i = 0; i + 2 < clipped.Count; ++i)
        group.Indices.insert(group.Indices.end(), {first, uint16_t(first + i + 1), uint16_t(first + i + 2)});
}

SCorner CornerAt(const std::vector<float>& corners, uint32_t i)
{
    return {corners[i * 4], corners[i * 4 + 1], corners[i * 4 + 2]};
}

// The cell's triangles into groups 1 to 3 (outline, plain, negative).
void BuildCellGroups(SCellBuild& b, const SGridLayer* layer, const SGridTriangleList& list,
                     const SGridCellRect& rect)
{
    // The caller has checked the triangle limit, which keeps the corner numbers below within 16
    // bits.
    const uint32_t n = list.Count;
    b.Corners.resize(size_t(n) * 12);
    for (uint32_t t = 0; t < n; ++t)
        for (uint32_t k = 0; k < 3; ++k)
        {
            // The list names triangles of the layer, each triangle names three vertices, and each
            // vertex is four floats. Every triangle gets its own copies, so corner k of triangle t
            // is always number t * 3 + k.
            const float* v = layer->Vertices + size_t(layer->Triangles[size_t(list.Data[t]) * 3 + k]) * 4;
            std::copy_n(v, 4, &b.Corners[(size_t(t) * 3 + k) * 4]);
        }
    b.Remap.resize(size_t(n) * 3);
    // Only positions are compared. Without welding, no two triangles would share a corner number
    // and every edge would look like an outline.
    WeldVertices(b.Remap.data(), b.Corners.data(), n);
    b.Welded.resize(size_t(n) * 3);
    for (size_t i = 0; i < b.Welded.size(); ++i)
        b.Welded[i] = uint16_t(b.Remap[i]);
    b.Edges.resize(OUTLINE_MAX_EDGES);
    // When the loops do not close this is 0, and the cell simply gets no outline group.
    const uint32_t edges = BuildOutlineEdges(b.Edges.data(), OUTLINE_MAX_EDGES, b.Welded.data(), n);

    // Classes: negative when the first two corners lie below 0 in w; marked
    // plain triangles have both exactly 0.
    b.Marked.assign(n, 0);
    for (uint32_t t = 0; t < n; ++t)
    {
        const float w0 = b.Corners[(t * 3) * 4 + 3], w1 = b.Corners[(t * 3 + 1) * 4 + 3];
        SPolygon triangle;
        triangle.Count = 3;
        for (uint32_t k = 0; k < 3; ++k)
            triangle.Corners[k] = CornerAt(b.Corners, t * 3 + k);
        // The third corner's tag plays no part. Tags -1, -1, 5 go to the negative group; -1, 0, 5
        // are plain; 0, 0, 5 are plain and marked.
        if (w0 < 0.0f && w1 < 0.0f)
            AddPolygon(b.Groups[GRID_GROUP_NEGATIVE], triangle, rect, false);
        else
            AddPolygon(b.Groups[GRID_GROUP_PLAIN], triangle, rect, w0 == 0.0f && w1 == 0.0f);
    }
    // Outline edges with both tags above 0 are pushed one unit along the
    // ground in the direction w - 10 radians.
    for (uint32_t e = 0; e < edges; ++e)
    {
        // Welded numbers are still corner numbers, so they index Corners directly; the tag is that
        // of the first corner at this place.
        const uint32_t ia = b.Edges[e].A, ib = b.Edges[e].B;
        const float wa = b.Corners[ia * 4 + 3], wb = b.Corners[ib * 4 + 3];
        if (!(wa > 0.0f && wb > 0.0f))
            continue;
        const SCorner a = CornerAt(b.Corners, ia), bc = CornerAt(b.Corners, ib);
        SPolygon quad;
        quad.Count = 4;
        quad.Corners[0] = a;
        quad.Corners[1] = bc;
        // The outer corners drop to height 0. A tag of 10 is angle 0 and moves the corner by +1 in
        // z. They are listed b first, then a, so that the four corners run around the quad.
        quad.Corners[2] = {bc.X + std::sin(wb - EXTRUDE_ANGLE_OFFSET), 0.0f,
                           bc.Z + std::cos(wb - EXTRUDE_ANGLE_OFFSET)};
        quad.Corners[3] = {a.X + std::sin(wa - EXTRUDE_ANGLE_OFFSET), 0.0f,
                           a.Z + std::cos(wa - EXTRUDE_ANGLE_OFFSET)};
        AddPolygon(b.Groups[GRID_GROUP_OUTLINE], quad, rect, false);
    }
}

uint32_t Room(const CBufferManager* m)
{
    // Avoids the huge unsigned result a plain subtraction would give if Used were above Size.
    return m->Size > m->Used ? m->Size - m->Used : 0;
}

// Both ranges, releasing the oldest records until they fit; false when no
// record is left to release and they still do not.
bool AllocateCellRanges(CWorld* world, uint32_t vertexBytes, uint32_t indexBytes, int32_t& vertexAt,
                        int32_t& indexAt)
{
    CBufferManager* vb = world->MeshVertexBuffer;
    CBufferManager* ib = world->MeshIndexBuffer;
    // Such a request could never fit, so it is refused before any record is given up for it.
    if (vertexBytes > vb->Size || indexBytes > ib->Size)
        return false;
    while (Room(vb) < vertexBytes || Room(ib) < indexBytes)
    {
        if (!world->MeshBufferRecordCount)
            return false;
        PopMeshBufferRecord(world);
    }
    // Leaves a free slot for the record that the caller creates next.
    if (world->MeshBufferRecordCount >= MESH_BUFFER_RECORD_CAPACITY - 1)
        PopMeshBufferRecord(world);
    for (;;)
    {
        // Enough free bytes in total do not ensure that Allocate succeeds, so a failure here drops
        // another record and tries again.
        vertexAt = vb->Allocate(vertexBytes, CBufferManager::KIND_VERTEX, true, false);
        indexAt = ib->Allocate(indexBytes, CBufferManager::KIND_INDEX, true, false);
        if (vertexAt >= 0 && indexAt >= 0)
            return true;
        // A range obtained alone is handed back, so the function never retries or fails while
        // holding half of a pair.
        if (vertexAt >= 0)
            vb->Free(uint32_t(vertexAt), vertexBytes);
        if (indexAt >= 0)
            ib->Free(uint32_t(indexAt), indexBytes);
        if (!world->MeshBufferRecordCount)
            return false;
        PopMeshBufferRecord(world);
    }
}
} // namespace

SMeshBufferRecord* BuildGridCellMesh(CWorld* world, SGridLayer* layer, uint32_t column, uint32_t row)
{
    if (!world || !layer || column >= layer->Width || row >= layer->Height)
        return nullptr;
    if (SMeshBufferRecord* found = FindMeshBufferRecord(world, uint16_t(column), uint16_t(row)))
        return found;
    // The buffers are checked only after this call, and its result is ignored. The cell's own
    // record comes from the later call that passes false.
    CreateMeshBufferRecord(world, 0, 0, true);
    if (!world->MeshBufferRecords || !world->MeshVertexBuffer || !world->MeshIndexBuffer)
        return nullptr;

    const SGridCellRect rect = GetGridCellRect(layer, column, row);
    SCellBuild& b = ThreadBuild();
    // Clearing keeps the vectors' memory for reuse, and it must happen because the previous
    // build's groups are still there.
    for (SGroupBuild& g : b.Groups)
        g.Clear();
    const SCorner base[4] = {{rect.X0, 0.0f, rect.Z0},
                             {rect.X1, 0.0f, rect.Z0},
                             {rect.X1, 0.0f, rect.Z1},
                             {rect.X0, 0.0f, rect.Z1}};
    // Every cell gets this quad, so even one without triangles yields 4 vertices and 6 indices.
    for (const SCorner& c : base)
        b.Groups[GRID_GROUP_BASE].Vertices.push_back(CellVertex(c, rect, GRID_WEIGHT_FULL));
    b.Groups[GRID_GROUP_BASE].Indices = {0, 1, 2, 0, 2, 3};

    const uint32_t cell = row * layer->Width + column;
    const SGridTriangleList* list = layer->TriangleLists ? &layer->TriangleLists[cell] : nullptr;
    if (list && list->Count)
    {
        // Counts and indices are 16-bit and the outline takes 682 triangles:
        // such cells are refused when the file is read.
        if (list->Count > GRID_CELL_MAX_TRIANGLES)
            return nullptr;
        BuildCellGroups(b, layer, *list, rect);
    }

    // One range per buffer holds all four groups, hence the sums.
    uint32_t vertices = 0, indices = 0;
    for (const SGroupBuild& g : b.Groups)
    {
        vertices += uint32_t(g.Vertices.size());
        indices += uint32_t(g.Indices.size());
    }
    int32_t vertexAt = 0, indexAt = 0;
    if (!AllocateCellRanges(world, vertices * MESH_VERTEX_BYTES, indices * 2, vertexAt, indexAt))
        return nullptr;
    // Created only once both ranges are held, so a failed allocation leaves no record for this
    // cell and no later pop in this build can remove it.
    SMeshBufferRecord* record = CreateMeshBufferRecord(world, uint16_t(column), uint16_t(row), false);

    uint8_t* vertexData = world->MeshVertexBuffer->Lock();
    uint8_t* indexData = world->MeshIndexBuffer->Lock();
    uint32_t vAt = uint32_t(vertexAt), iAt = uint32_t(indexAt);
    for (uint32_t g = 0; g < 4; ++g)
    {
        const SGroupBuild& group = b.Groups[g];
        SMeshBufferGroup& out = record->Groups[g];
        // Groups lie back to back: the base quad's 6 indices take 12 bytes, so the next group's
        // indices start 12 bytes further on. Index values count from the group's own first vertex,
        // not from the start of the buffer.
        out.VertexData = vAt;
        out.IndexData = iAt;
        out.VertexCount = uint16_t(group.Vertices.size());
        out.TriangleCount = group.TriangleCount();
        const uint32_t vBytes = uint32_t(group.Vertices.size()) * MESH_VERTEX_BYTES;
        const uint32_t iBytes = uint32_t(group.Indices.size()) * 2;
        if (vertexData && vBytes)
            std::memcpy(vertexData + vAt, group.Vertices.data(), vBytes);
        if (indexData && iBytes)
            std::memcpy(indexData + iAt, group.Indices.data(), iBytes);
        vAt += vBytes;
        iAt += iBytes;
    }
    return record;
}

SMeshBufferRecord* GetGridCellMesh(CWorld* world, const SGridLayer* layer, uint32_t cell)
{
    if (!world || !layer || !layer->Cells || cell >= GetGridCellCount(layer) || !world->MeshBufferRecords)
        return nullptr;
    SMeshBufferRecord* mesh = layer->Cells[cell].Mesh;
    const SMeshBufferRecord* first = world->MeshBufferRecords;
    // The cell's pointer can outlive its record, so its address is checked against the live
    // records before anything is read through it.
    if (!mesh || mesh < first || mesh >= first + world->MeshBufferRecordCount)
        return nullptr;
    const uint32_t column = cell % layer->Width, row = cell / layer->Width;
    // A live slot may now belong to another cell, which the keys reveal. In a layer 10 cells wide,
    // cell 23 must have column 3 and row 2.
    return mesh->Key1 == column && mesh->Key2 == row ? mesh : nullptr;
}

void UnlockGridMeshBuffers(CWorld* world)
{
    // Each build locks both buffers again, so one unlock may not be enough; a missing buffer is
    // skipped.
    for (CBufferManager* m : {world->MeshVertexBuffer, world->MeshIndexBuffer})
        while (m && m->LockCount)
            m->Unlock();
}

} // namespace VELMOR
