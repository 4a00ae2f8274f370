#include "engine/kernel/Matrix.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>

namespace VELMOR
{
namespace
{
constexpr float GROUND_BOX_START = 268435456.0f;
constexpr float CAMERA_MOVED_SQUARED = 0.01f;
constexpr float LOOK_AHEAD_FRAMES = 200.0f;
constexpr float LOOK_AHEAD_MAX = 100.0f;
constexpr uint8_t OUT_FRONT = 16, OUT_LEFT = 1, OUT_RIGHT = 2, OUT_BOTTOM = 4, OUT_TOP = 8;
constexpr uint8_t OUT_ALL = 31;
constexpr uint8_t OUT_INSIDE_X = OUT_LEFT | OUT_RIGHT, OUT_INSIDE_Y = OUT_BOTTOM | OUT_TOP;

SMatrix44 Mul(const SMatrix44& a, const SMatrix44& b)
{
    SMatrix44 out;
    MultiplyMatrix4(out, b, a);
    return out;
}

// x/w, y/w (0 when w is 0) and the outcode.
using SCorner = SGridCorner;

// A ground corner (x, 0, z) through the pass's matrix.
SCorner ProjectCorner(const float* m, float x, float z)
{
    const float cx = x * m[0] + z * m[8] + m[12];
    const float cy = x * m[1] + z * m[9] + m[13];
    const float cz = x * m[2] + z * m[10] + m[14];
    const float cw = x * m[3] + z * m[11] + m[15];
    SCorner c{0.0f, 0.0f, uint8_t(cz > 0.0f ? OUT_FRONT : 0)};
    if (cw != 0.0f)
    {
        const float inverse = 1.0f / cw;
        c.X = cx * inverse;
        c.Y = cy * inverse;
        c.Code |= uint8_t((c.X < 1.0f ? OUT_LEFT : 0) | (c.X > -1.0f ? OUT_RIGHT : 0) |
                          (c.Y < 1.0f ? OUT_BOTTOM : 0) | (c.Y > -1.0f ? OUT_TOP : 0));
    }
    return c;
}

// Neighbouring corners whose edge crosses the screen.
bool Straddles(const SCorner& a, const SCorner& b)
{
    const bool ax = (a.Code & OUT_INSIDE_X) == OUT_INSIDE_X, bx = (b.Code & OUT_INSIDE_X) == OUT_INSIDE_X;
    const bool ay = (a.Code & OUT_INSIDE_Y) == OUT_INSIDE_Y, by = (b.Code & OUT_INSIDE_Y) == OUT_INSIDE_Y;
    if (ax && bx && ((a.Code ^ b.Code) & OUT_INSIDE_Y) && !ay && !by)
        return true;
    if (ay && by && ((a.Code ^ b.Code) & OUT_INSIDE_X) && !ax && !bx)
        return true;
    return (ax && by) || (ay && bx);
}

// A screen corner inside the projected quad: every edge's cross product
// with it of one sign (either winding, as the camera may see the quad from
// below).
bool CoversScreenCorner(const SCorner (&q)[4], const float (&corners)[4][4])
{
    for (const float* p : corners)
    {
        bool positive = true, negative = true;
        for (int e = 0; e < 4; ++e)
        {
            const SCorner& a = q[e];
            const SCorner& b = q[(e + 1) & 3];
            const float cross = (b.X - a.X) * (p[1] - a.Y) - (b.Y - a.Y) * (p[0] - a.X);
            positive = positive && cross >= 0.0f;
            negative = negative && cross <= 0.0f;
        }
        if (positive || negative)
            return true;
    }
    return false;
}

bool IsCellInView(const SCorner (&q)[4], const CRenderView& view)
{
    for (const SCorner& c : q)
        if (c.Code == OUT_ALL)
            return true;
    for (const SCorner& c : q)
        if (!(c.Code & OUT_FRONT))
            return false;
    for (int e = 0; e < 4; ++e)
        if (Straddles(q[e], q[(e + 1) & 3]))
            return true;
    return CoversScreenCorner(q, view.ScreenCorners);
}

// The level a cell's size on screen calls for.
uint32_t CellLevel(const SCorner (&q)[4], const CRenderView& view, const SGridLayer* layer)
{
    // Pixels are half the viewport times x/w and y/w plus a constant: the
    // box is taken in x/w, y/w and scaled. Plain comparisons: the library's
    // NaN-aware forms cost a call each.
    float minX = q[0].X, maxX = q[0].X, minY = q[0].Y, maxY = q[0].Y;
    for (int i = 1; i < 4; ++i)
    {
        const float x = q[i].X, y = q[i].Y;
        minX = x < minX ? x : minX, maxX = x > maxX ? x : maxX;
        minY = y < minY ? y : minY, maxY = y > maxY ? y : maxY;
    }
    const float width = (maxX - minX) * view.Camera.ViewportWidth * 0.5f;
    const float height = (maxY - minY) * view.Camera.ViewportHeight * 0.5f;
    float extent = width > height ? width : height;
    if (!(extent > 0.0f))
        extent = 1.0f;
    // A tiny extent gives a huge ratio: kept to what an int holds before it converts.
    const float ratio = float(layer->TileSize) / extent;
    const int32_t r = ratio < 1e6f ? int32_t(ratio) : 1000000;
    const uint32_t coarsest = layer->LevelCount - 1;
    uint32_t level;
    if (r < 0)
        level = 0;
    else if (view.Camera.TargetIndex >= 0)
        level = uint32_t(view.Camera.TargetIndex);
    else if (r >= 32)
        level = coarsest;
    else
        level = view.LevelTable[r];
    return std::min(level, coarsest);
}

// The cell's texture at the level, its decode job queued. Cells past a
// smaller layer's grid are skipped.
void WantCell(CWorld* world, CGridCellCache* cache, SGridLayer* layer, SGridLayer* companion, uint32_t cell,
              uint32_t level, uint16_t frame, const CRenderView& view)
{
    if (cell >= GetGridCellCount(layer) || !layer->CellDrawn || !layer->CellDrawn[cell] || !layer->Cells)
        return;
    SGridCellRecord& record = layer->Cells[cell];
    record.LastUse = frame;
    const bool rebuild = (GetGridLayerFlags(layer) & GRID_FLAGS_REBUILD) != 0;
    if (record.Texture && record.Level == int8_t(level) && !rebuild)
        return;
    if (world->GridBytesInUse > GRID_BYTES_COARSE_ONLY)
    {
        level = layer->LevelCount - 1;
        if (record.Texture && record.Level == int8_t(level))
            return;
    }
    // A texture made without a job would stay blank for good: with the
    // queue full the cell keeps what it has until a later frame.
    if (!cache || cache->JobCount >= GRID_JOB_CAPACITY)
        return;
    CRender* render = world->Renderer;
    if (!render)
        return;
    if (record.Texture)
        ReleaseGridCellTexture(world, layer, cell);

    const bool hasCompanion = companion && companion != layer && cell < GetGridCellCount(companion) &&
                              companion->CellDrawn && companion->CellDrawn[cell] && companion->Cells;
    auto* texture = new STextureRecord{};
    record.Level = int8_t(level);
    world->GridBytesInUse += GetGridLevelBytes(layer, int32_t(level));
    render->LoadTexture(nullptr, texture, nullptr, 0, layer->Header, true, int32_t(level));
    record.Texture = texture;

    SGridDecodeJob job;
    job.Texture = texture;
    job.Layer = layer;
    job.Column = uint16_t(cell % layer->Width);
    job.Row = uint16_t(cell / layer->Width);
    job.Level = uint8_t(level);
    // Colour from the cell's layer; alpha from a kind-1 layer's own alpha
    // image, a kind-3 layer's picture, or for the main layer the companion's.
    if (layer->Kind == GRID_KIND_ALPHA || layer->Kind == GRID_KIND_SHADOW)
        job.AlphaLayer = layer;
    else if (hasCompanion)
        job.AlphaLayer = companion;
    job.Alpha = job.AlphaLayer ? 1 : 0;
    if (hasCompanion)
    {
        SGridCellRecord& shared = companion->Cells[cell];
        shared.Texture = texture;
        shared.Level = int8_t(level);
        shared.LastUse = frame;
    }
    QueueGridDecodeJob(cache, job);
    UpdateGridCellCache(cache, level != 0 || view.Camera.DrawWhenFaded);
}

// Appends the cells a pass sees. Entries of a pass ascend by cell, so the
// look-ahead pass finds pass 1's by bisection. The corners of a row of
// cells are projected once for the row above and the row below them.
void CollectPass(CWorld* world, CGridCellCache* cache, const SGridLayer* layer, const CRenderView& view,
                 const SMatrix44& matrix, const float position[3], bool lookAhead)
{
    uint32_t* entries = world->GridVisibleCells;
    const uint32_t firstPass = world->GridVisibleCount;
    uint32_t& count = lookAhead ? world->GridLookAheadCount : world->GridVisibleCount;
    const SGridCellRange range = GetVisibleGridCellRange(layer, view, position);
    if (range.FirstColumn >= range.EndColumn || range.FirstRow >= range.EndRow)
        return;
    const uint32_t columns = range.EndColumn - range.FirstColumn;
    if (cache->CornerCapacity < 2 * (columns + 1))
    {
        delete[] cache->Corners;
        cache->CornerCapacity = 2 * (uint32_t(layer->Width) + 1);
        cache->Corners = new SGridCorner[cache->CornerCapacity];
    }
    SGridCorner* above = cache->Corners;
    SGridCorner* below = cache->Corners + columns + 1;
    const float s = GetGridCellSize(layer);
    const auto projectRow = [&](SGridCorner* row, float z)
    {
        for (uint32_t c = 0; c <= columns; ++c)
            row[c] = ProjectCorner(matrix.m, float(range.FirstColumn + c) * s, z);
    };
    projectRow(above, -float(range.FirstRow) * s);
    for (uint32_t row = range.FirstRow; row < range.EndRow; ++row)
    {
        projectRow(below, -float(row + 1) * s);
        for (uint32_t c = 0; c < columns; ++c)
        {
            const uint32_t cell = row * layer->Width + range.FirstColumn + c;
            if (!layer->CellDrawn[cell])
                continue;
            const SCorner q[4] = {above[c], below[c], below[c + 1], above[c + 1]};
            if (!IsCellInView(q, view))
                continue;
            if (lookAhead && std::binary_search(entries, entries + firstPass, cell,
                                                [](uint32_t a, uint32_t b)
                                                { return GridVisibleCell(a) < GridVisibleCell(b); }))
                continue;
            if (world->GridVisibleCount + world->GridLookAheadCount >= GRID_VISIBLE_CAPACITY)
                return;
            entries[world->GridVisibleCount + world->GridLookAheadCount] =
                CellLevel(q, view, layer) << 24 | cell;
            ++count;
        }
        std::swap(above, below);
    }
}
} // namespace

SGridCellRange GetVisibleGridCellRange(const SGridLayer* layer, const CRenderView& view,
                                       const float position[3])
{
    const float* r = view.CameraToWorld.m;
    const float t = std::tan(view.FieldOfView * 0.5f);
    const float far = view.Camera.FarPlane;
    const float halfHeight = t * far, halfWidth = halfHeight * view.Camera.Aspect;
    const float corners[4][2] = {{-halfWidth, -halfHeight},
                                 {halfWidth, -halfHeight},
                                 {halfWidth, halfHeight},
                                 {-halfWidth, halfHeight}};
    double minX = GROUND_BOX_START, maxX = -GROUND_BOX_START, minZ = GROUND_BOX_START,
           maxZ = -GROUND_BOX_START;
    for (const auto& c : corners)
    {
        // The corner in world space: the view's rotation placed at the position.
        const double q[3] = {c[0] * r[0] + c[1] * r[4] + far * r[8] + position[0],
                             c[0] * r[1] + c[1] * r[5] + far * r[9] + position[1],
                             c[0] * r[2] + c[1] * r[6] + far * r[10] + position[2]};
        const double drop = q[1] - position[1];
        double x = q[0], z = q[2];
        // A ray that meets the ground (a level one meets it nowhere) gives its
        // ground point; any other keeps its point at the far distance.
        if (drop != 0.0)
        {
            const double along = (0.0 - position[1]) / drop;
            if (along >= 0.0)
            {
                x = position[0] + along * (q[0] - position[0]);
                z = position[2] + along * (q[2] - position[2]);
            }
        }
        else if (position[1] == 0.0f)
            x = position[0], z = position[2];
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minZ = std::min(minZ, -z), maxZ = std::max(maxZ, -z);
    }
    const double s = GetGridCellSize(layer);
    // Clamped while still in floating point: the box may be far larger than an int.
    const auto cells = [s](double value, double limit)
    {
        const double v = std::trunc(value / s);
        return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, limit);
    };
    const double w = layer->Width, h = layer->Height;
    SGridCellRange range;
    range.FirstColumn = uint32_t(cells(minX - s, w - 1));
    range.FirstRow = uint32_t(cells(minZ - s, h - 1));
    range.EndColumn = uint32_t(cells(maxX + s, w));
    range.EndRow = uint32_t(cells(maxZ + s, h));
    return range;
}

void DrawGridCells(CWorld* world, CRenderView& view)
{
    if (!world)
        return;
    world->GridVisibleCount = world->GridLookAheadCount = 0;
    SGridLayer* main = GetMainGridLayer(world);
    CGridCellCache* cache = world->GridCellCache;
    if (!main || !main->Cells || !main->CellDrawn || !cache)
        return;
    if (!world->GridVisibleCells)
        world->GridVisibleCells = new uint32_t[GRID_VISIBLE_CAPACITY]();
    const uint32_t frameCounter = world->Root ? world->Root->FrameCounter : 0;

    // The camera's motion over a frame whose budget is settled.
    if (cache->StableFrame != frameCounter)
        std::copy_n(view.Position, 4, cache->CameraPosition);
    else if (!cache->CameraMoved)
    {
        float squared = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            cache->CameraVelocity[i] = view.Position[i] - cache->CameraPosition[i];
            cache->CameraPosition[i] = view.Position[i];
            squared += cache->CameraVelocity[i] * cache->CameraVelocity[i];
        }
        if (squared > CAMERA_MOVED_SQUARED)
            cache->CameraMoved = 1;
    }
    CreateMeshBufferRecord(world, 0, 0, true);
    const uint16_t frame = uint16_t(frameCounter);

    CollectPass(world, cache, main, view, view.ViewProjection, view.Position, false);
    if (cache->CameraMoved)
    {
        float ahead[3] = {LOOK_AHEAD_FRAMES * cache->CameraVelocity[0], 0.0f,
                          LOOK_AHEAD_FRAMES * cache->CameraVelocity[2]};
        const float length = std::sqrt(ahead[0] * ahead[0] + ahead[2] * ahead[2]);
        if (length > LOOK_AHEAD_MAX)
            ahead[0] *= LOOK_AHEAD_MAX / length, ahead[2] *= LOOK_AHEAD_MAX / length;
        const float position[3] = {view.Position[0] + ahead[0], view.Position[1],
                                   view.Position[2] + ahead[2]};
        const SMatrix44 matrix =
            Mul(Mul(MatrixTranslation(-position[0], -position[1], -position[2]), view.ViewRotation),
                view.Projection);
        CollectPass(world, cache, main, view, matrix, position, true);
    }

    SGridLayer* second = world->GridLayers[1] != main ? world->GridLayers[1] : nullptr;
    SGridLayer* companion = world->GridLayers[GRID_COMPANION_SLOT];
    const uint32_t total = world->GridVisibleCount + world->GridLookAheadCount;
    for (uint32_t e = 0; e < total; ++e)
    {
        const uint32_t entry = world->GridVisibleCells[e];
        WantCell(world, cache, main, companion, GridVisibleCell(entry), GridVisibleLevel(entry), frame, view);
        if (second)
            WantCell(world, cache, second, nullptr, GridVisibleCell(entry), GridVisibleLevel(entry), frame,
                     view);
    }
}

} // namespace VELMOR
