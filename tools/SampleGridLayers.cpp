/*
 * Paints the sample tracks' ground, markings and shadow layers from their centre lines, and builds
 * one bridge as geometry. BuildSampleGridLayers reads a line, turns it into segments with running
 * arc lengths, and for each grid cell gathers the segments close enough to matter. DrawCell then
 * colours the cell's texels by their distance from the road and the arc length at the nearest
 * point, and the encoded pictures go into the cell's slot in three layers. Finished layers leave
 * through AddLayer as an index file and a layer file.
 */
#include "tools/SampleGridLayers.h"

#include "tools/GridLayerWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace zvtools
{
namespace
{
constexpr uint16_t GRID_CELLS = 16;
constexpr uint16_t TILE = 128;
constexpr float UNITS = 0.5f; // a cell of 64 units
constexpr uint32_t LEVELS = 3;
constexpr int QUALITY = 85;
// Must exceed the farthest thing drawn from the road: kerb edge 8.5, shadow centre 4 further out
// and radius 4 make 16.5. With less, a shadow could be cut off at a cell border.
constexpr float REACH = 20.0f; // beyond the kerbs: the cells drawn around the road
constexpr float DASH = 6.0f;   // centre-line dash period
constexpr float KERB_STRIPE = 3.0f;
constexpr float SHADOW_SPACING = 25.0f; // trackside shadows along the road
constexpr float SHADOW_RADIUS = 4.0f;

using Point = std::array<float, 2>;

// One straight piece of the closed line. Start lets a position on it become a distance along the
// whole road, which places dashes, kerb stripes and shadows.
struct SSegment
{
    Point A, B;
    float Start; // arc length at A
};

// Nearest point of the road's centre line: distance and arc length there.
struct SNearest
{
    float Distance = 1e30f;
    float Arc = 0.0f;
};

// Projects the point onto each segment and clamps to its ends, so bends are covered by the nearer
// corner. A segment of zero length counts as its point A. With no segments the distance stays
// 1e30.
SNearest Nearest(const std::vector<const SSegment*>& segments, float x, float z)
{
    SNearest best;
    for (const SSegment* s : segments)
    {
        const float dx = s->B[0] - s->A[0], dz = s->B[1] - s->A[1];
        const float len2 = dx * dx + dz * dz;
        float t = len2 > 0 ? ((x - s->A[0]) * dx + (z - s->A[1]) * dz) / len2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float px = s->A[0] + dx * t - x, pz = s->A[1] + dz * t - z;
        const float d = std::sqrt(px * px + pz * pz);
        if (d < best.Distance)
            best = {d, s->Start + t * std::sqrt(len2)};
    }
    return best;
}

// A repeatable texel noise in -1..1.
float Noise(uint32_t x, uint32_t y, uint32_t seed)
{
    // The unsigned products wrap by design, mixing the coordinates into a hash. Its low 16 bits, 0
    // to 65535, are scaled to -1 to 1.
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFF) / 32767.5f - 1.0f;
}

// The clamp comes before the cast because converting an out-of-range float to uint8_t is
// undefined.
uint8_t Shade(float base, float noise, float amount)
{
    return uint8_t(std::clamp(base + noise * amount, 0.0f, 255.0f));
}

struct SCellPictures
{
    SImage Ground{TILE, TILE}, Marks{TILE, TILE}, Shadow{TILE, TILE};
};

// Expects near to hold the segments within REACH of the cell. Columns run along +x and rows along
// -z, and texels are sampled at their centres: texel (0, 0) of column 1, row 0 lies at x = 64.25,
// z = -0.25.
void DrawCell(const std::vector<const SSegment*>& near, uint32_t column, uint32_t row, bool sand,
              SCellPictures& out)
{
    const float s = TILE * UNITS;
    const float hw = SAMPLE_ROAD_HALF_WIDTH, kerb = hw + SAMPLE_KERB_WIDTH;
    for (uint32_t j = 0; j < TILE; ++j)
        for (uint32_t i = 0; i < TILE; ++i)
        {
            const float x = column * s + (i + 0.5f) * UNITS;
            const float z = -(row * s + (j + 0.5f) * UNITS);
            const SNearest n = Nearest(near, x, z);
            // Texel numbers count across the whole grid, so the grain doesn't repeat from cell to
            // cell.
            const uint32_t gx = column * TILE + i, gy = row * TILE + j;
            const float grain = Noise(gx, gy, 1);
            SPixel ground;
            // The tests run outwards from the centre line, so their order matters: below 7 is
            // asphalt, below 8.5 kerb, and the rest open ground. At arc 4 the kerb is red (4 / 3
            // gives 1, odd), at arc 2 white.
            if (n.Distance < hw)
                ground = {Shade(88, grain, 10), Shade(88, grain, 10), Shade(92, grain, 10), 255};
            else if (n.Distance < kerb)
                ground = int(n.Arc / KERB_STRIPE) % 2 ? SPixel{200, 32, 28, 255} : SPixel{232, 232, 232, 255};
            else if (sand)
                ground = {Shade(176, grain, 14), Shade(128, grain, 12), Shade(76, grain, 8), 255};
            else
                ground = {Shade(62, grain, 12), Shade(124, grain, 18), Shade(44, grain, 8), 255};
            out.Ground.At(i, j) = ground;

            const bool dash = n.Distance < 0.3f && std::fmod(n.Arc, DASH) < DASH / 2;
            const bool edge = std::fabs(n.Distance - (hw - 0.6f)) < 0.2f;
            // The colour is the same in clear texels, so averaging one with a marking changes the
            // alpha and not the white.
            out.Marks.At(i, j) = {240, 240, 240, uint8_t(dash || edge ? 255 : 0)};

            // Soft shadows of trackside objects beyond the kerbs.
            const float along = std::fmod(n.Arc, SHADOW_SPACING) - SHADOW_SPACING / 2;
            const float across = n.Distance - (kerb + 4.0f);
            const float blob =
                std::max(0.0f, 1.0f - std::sqrt(along * along + across * across) / SHADOW_RADIUS);
            // Alpha 255 means no shadow and 105 the darkest spot. Centres lie at arcs 12.5, 37.5
            // and so on, 12.5 from the centre line. At arc 14.5 and that distance, along is 2,
            // blob 0.5 and alpha 180.
            out.Shadow.At(i, j) = {0, 0, 0, uint8_t(255 - int(150 * blob))};
        }
}

std::vector<SSegment> MakeSegments(const std::vector<Point>& line)
{
    std::vector<SSegment> segments;
    float arc = 0;
    for (size_t k = 0; k < line.size(); ++k)
    {
        const Point& a = line[k];
        // The modulo joins the last point back to the first, closing the loop.
        const Point& b = line[(k + 1) % line.size()];
        segments.push_back({a, b, arc});
        arc += std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    return segments;
}

// Sets what the layers share. The cells start without textures, and the callers fill in those the
// road or bridge reaches.
SGridLayerDef EmptyLayer(uint8_t kind)
{
    SGridLayerDef layer;
    layer.TileSize = TILE;
    layer.Width = layer.Height = GRID_CELLS;
    layer.Kind = kind;
    layer.TexelUnits = UNITS;
    layer.LevelCount = LEVELS;
    layer.Cells.resize(size_t(GRID_CELLS) * GRID_CELLS);
    return layer;
}

void AddLayer(std::vector<SContentFile>& files, const std::string& name, const SGridLayerDef& layer)
{
    SGridLayerFiles written = WriteGridLayer(layer);
    files.push_back({"Graphics/Maps/" + name + ".index", std::move(written.Index)});
    files.push_back({"Graphics/Maps/" + name + ".layer", std::move(written.Layer)});
}

// A deck 6 m up across the road at a point of the line, ramps down on both
// sides (their middle rows at 3 m: weighted ground under marked triangles),
// and the ground patch under the deck as negative triangles. The deck's
// corners carry outline tags 10 + their outward angle.
SGridLayerDef MakeBridge(const std::vector<Point>& line, size_t at)
{
    SGridLayerDef layer = EmptyLayer(2);
    const Point p = line[at];
    const Point& before = line[(at + line.size() - 1) % line.size()];
    const Point& after = line[(at + 1) % line.size()];
    // The road's direction at the point is taken from its two neighbours, which must not coincide
    // since the length divides. The normal (nx, nz) is this direction turned by a quarter, and the
    // deck spans along it.
    float tx = after[0] - before[0], tz = after[1] - before[1];
    const float tl = std::hypot(tx, tz);
    tx /= tl, tz /= tl;
    const float nx = -tz, nz = tx;
    auto vertex = [&](float across, float along, float y, float w)
    {
        layer.Vertices.push_back({p[0] + nx * across + tx * along, y, p[1] + nz * across + tz * along, w});
        return uint32_t(layer.Vertices.size() - 1);
    };
    auto tag = [&](float across, float along)
    {
        const float dx = nx * across + tx * along, dz = nz * across + tz * along;
        // The angle lies within plus or minus pi, so a tag stays between about 6.86 and 13.14,
        // clear of the 0 and -1 used below. For a road along +x, the corner 18 across and 4 along
        // gives atan2(4, 18), tag 10.22.
        return 10.0f + std::atan2(dx, dz);
    };
    constexpr float HALF_SPAN = 18.0f, HALF_WIDTH = SAMPLE_BRIDGE_HALF_DEPTH, RAMP = 12.0f, HEIGHT = 6.0f;
    const uint32_t a = vertex(-HALF_SPAN, -HALF_WIDTH, HEIGHT, tag(-HALF_SPAN, -HALF_WIDTH));
    const uint32_t b = vertex(HALF_SPAN, -HALF_WIDTH, HEIGHT, tag(HALF_SPAN, -HALF_WIDTH));
    const uint32_t c = vertex(HALF_SPAN, HALF_WIDTH, HEIGHT, tag(HALF_SPAN, HALF_WIDTH));
    const uint32_t d = vertex(-HALF_SPAN, HALF_WIDTH, HEIGHT, tag(-HALF_SPAN, HALF_WIDTH));
    layer.Triangles.push_back({a, b, c});
    layer.Triangles.push_back({a, c, d});
    for (const float side : {-1.0f, 1.0f})
    {
        uint32_t rows[3][2];
        for (uint32_t k = 0; k < 3; ++k)
        {
            // The rows lie 18, 24 and 30 across at heights 6, 3 and 0. The first repeats the deck
            // edge's positions with vertices of its own, because its weight is 0 where the deck
            // carries tags.
            const float across = side * (HALF_SPAN + RAMP * k / 2);
            const float y = HEIGHT * (1.0f - k / 2.0f);
            rows[k][0] = vertex(across, -HALF_WIDTH, y, 0.0f);
            rows[k][1] = vertex(across, HALF_WIDTH, y, 0.0f);
        }
        for (uint32_t k = 0; k < 2; ++k)
        {
            layer.Triangles.push_back({rows[k][0], rows[k][1], rows[k + 1][1]});
            layer.Triangles.push_back({rows[k][0], rows[k + 1][1], rows[k + 1][0]});
        }
    }
    const uint32_t e = vertex(-HALF_SPAN, -HALF_WIDTH, 0.02f, -1.0f);
    const uint32_t f = vertex(HALF_SPAN, -HALF_WIDTH, 0.02f, -1.0f);
    const uint32_t g = vertex(HALF_SPAN, HALF_WIDTH, 0.02f, -1.0f);
    const uint32_t h = vertex(-HALF_SPAN, HALF_WIDTH, 0.02f, -1.0f);
    layer.Triangles.push_back({e, f, g});
    layer.Triangles.push_back({e, g, h});
    // Has to follow the last triangle and precede the loop below, which reads the lists of
    // triangles per cell. These cells carry no pictures, so having triangles decides whether they
    // are drawn.
    AssignGridTriangles(layer);
    for (size_t i = 0; i < layer.Cells.size(); ++i)
        layer.Cells[i].Drawn = layer.CellTriangles[i].empty() ? 0 : 1;
    return layer;
}
} // namespace

std::vector<std::string> SampleGridTracks()
{
    return {"Canyon01", "Harbour01", "Harbour02"};
}

// Replaces the contents of points once the file opens; a later failure leaves the points read so
// far. Anything after the second number on a line is ignored.
bool ReadCentreLine(const std::string& path, std::vector<std::array<float, 2>>& points, std::string& error)
{
    std::ifstream in(path);
    if (!in)
    {
        error = "cannot read " + path;
        return false;
    }
    points.clear();
    std::string line;
    while (std::getline(in, line))
    {
        // A '#' counts as a comment in the first column only, and a line of blanks is reported as
        // not a point.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::array<float, 2> p{};
        if (!(fields >> p[0] >> p[1]))
        {
            error = path + ": not a point: " + line;
            return false;
        }
        points.push_back(p);
    }
    if (points.size() < 3)
    {
        error = path + ": fewer than three points";
        return false;
    }
    return true;
}

// Stops at the first centre line that can't be read; the files of tracks already finished remain
// in the list.
bool BuildSampleGridLayers(const std::string& sourceRoot, std::vector<SContentFile>& files,
                           std::string& error)
{
    const float s = TILE * UNITS;
    for (const std::string& track : SampleGridTracks())
    {
        std::vector<Point> line;
        if (!ReadCentreLine(sourceRoot + "/tools/tracks/" + track + ".centre.txt", line, error))
            return false;
        const std::vector<SSegment> segments = MakeSegments(line);
        SGridLayerDef ground = EmptyLayer(0), marks = EmptyLayer(1), shadow = EmptyLayer(3);
        for (uint32_t r = 0; r < GRID_CELLS; ++r)
            for (uint32_t c = 0; c < GRID_CELLS; ++c)
            {
                const float x0 = c * s - REACH, x1 = (c + 1) * s + REACH;
                const float z0 = -(r * s) + REACH, z1 = -((r + 1) * s) - REACH;
                std::vector<const SSegment*> near;
                // Compares bounding boxes, so a slanting segment may be kept without coming near.
                // That costs time but changes no texel within REACH. Since z falls as rows grow,
                // z0 is the upper bound: row 1 covers -64 to -128 and accepts -44 to -148.
                for (const SSegment& seg : segments)
                    if (std::max(seg.A[0], seg.B[0]) >= x0 && std::min(seg.A[0], seg.B[0]) <= x1 &&
                        std::max(seg.A[1], seg.B[1]) >= z1 && std::min(seg.A[1], seg.B[1]) <= z0)
                        near.push_back(&seg);
                if (near.empty())
                    continue;
                SCellPictures pictures;
                DrawCell(near, c, r, track.rfind("Canyon", 0) == 0, pictures);
                const size_t i = size_t(r) * GRID_CELLS + c;
                // The kind passed to the encoder has to match the one its layer was created with:
                // 0, 1 and 3 here, while 2 is the bridge's.
                ground.Cells[i] = {EncodeGridCellStreams(pictures.Ground, 0, LEVELS, QUALITY), 1};
                marks.Cells[i] = {EncodeGridCellStreams(pictures.Marks, 1, LEVELS, QUALITY), 1};
                shadow.Cells[i] = {EncodeGridCellStreams(pictures.Shadow, 3, LEVELS, QUALITY), 1};
            }
        AddLayer(files, track + "_Ground", ground);
        AddLayer(files, track + "_Marks", marks);
        AddLayer(files, track + "_Shadow", shadow);
        if (track == "Harbour01")
            AddLayer(files, track + "_Bridge", MakeBridge(line, SAMPLE_BRIDGE_POINT));
    }
    return true;
}

} // namespace zvtools
