/*
 * Builds the two files of a grid layer: Layer holds the cells' picture streams one after another,
 * and Index holds the header, where each cell's chain begins and, for kind 2, the geometry.
 * EncodeGridCellStreams and AssignGridTriangles prepare the input: one makes a list of streams for
 * a cell, the other fills CellTriangles, which has to happen before WriteGridLayer for the
 * triangles to be listed.
 */
#include "tools/GridLayerWriter.h"

#include "tools/PictureWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvtools
{
namespace
{
constexpr uint32_t INDEX_HEADER_BYTES = 84;
// Offset 0 can't mark an empty cell, because the first chain starts there.
constexpr uint32_t NO_CHAIN = 0xFFFFFFFF;
constexpr uint32_t ENTRY_HEAD_BYTES = 8;

// Overwrites bytes in place, so the buffer must already reach past them.
void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}
void AppendU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, v);
}
void AppendF32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    AppendU32(out, bits);
}

// JPEG has no alpha channel, so alpha travels as a grey picture of its own.
SImage AlphaAsGrey(const SImage& picture)
{
    SImage grey = picture;
    for (SPixel& p : grey.Pixels)
        p.R = p.G = p.B = p.A;
    return grey;
}
} // namespace

SGridLayerFiles WriteGridLayer(const SGridLayerDef& layer)
{
    SGridLayerFiles files;
    const size_t cells = size_t(layer.Width) * layer.Height;
    std::vector<uint32_t> chains(cells, NO_CHAIN);
    for (size_t i = 0; i < cells && i < layer.Cells.size(); ++i)
    {
        const SGridCellDef& cell = layer.Cells[i];
        if (cell.Streams.empty())
            continue;
        // Taken before the entries are added. Streams of 100 and 50 bytes fill 108 + 58 bytes, so
        // the next chain after a first one starts at 166.
        chains[i] = uint32_t(files.Layer.size());
        for (const std::vector<uint8_t>& stream : cell.Streams)
        {
            // The stored size includes the entry's 8-byte head.
            AppendU32(files.Layer, uint32_t(stream.size() + ENTRY_HEAD_BYTES));
            AppendU32(files.Layer, 0);
            files.Layer.insert(files.Layer.end(), stream.begin(), stream.end());
        }
    }

    std::vector<uint8_t>& index = files.Index;
    // Fields are set at fixed offsets, and the bytes not set below stay 0.
    index.assign(INDEX_HEADER_BYTES, 0);
    PutU16(index, 0, layer.TileSize);
    PutU16(index, 4, layer.Width);
    PutU16(index, 6, layer.Height);
    index[23] = layer.Kind;
    uint32_t units;
    std::memcpy(&units, &layer.TexelUnits, 4);
    PutU32(index, 28, units);
    PutU32(index, 32, layer.LevelCount);
    // Decides both the counts in the header and the blocks written further down, so the two agree.
    const bool geometry = layer.Kind == 2 && !layer.Triangles.empty();
    PutU32(index, 40, geometry ? uint32_t(layer.Vertices.size()) : 0);
    PutU32(index, 48, geometry ? uint32_t(layer.Triangles.size()) : 0);
    PutU32(index, 64, layer.Flags);
    PutU32(index, 80, uint32_t(files.Layer.size()));
    // One value per cell, even for cells without data, so a cell's number gives its place: in a 2
    // x 2 grid the offsets fill bytes 84 to 99 and the Drawn values start at 100.
    for (uint32_t chain : chains)
        AppendU32(index, chain);
    for (size_t i = 0; i < cells; ++i)
        AppendU32(index, i < layer.Cells.size() ? layer.Cells[i].Drawn : 0);
    if (geometry)
    {
        for (size_t i = 0; i < cells; ++i)
        {
            const std::vector<uint32_t>* list =
                i < layer.CellTriangles.size() ? &layer.CellTriangles[i] : nullptr;
            AppendU32(index, list ? uint32_t(list->size()) : 0);
            if (list)
                for (uint32_t t : *list)
                    AppendU32(index, t);
        }
        for (const auto& t : layer.Triangles)
            for (uint32_t v : t)
                AppendU32(index, v);
        for (const auto& v : layer.Vertices)
            for (float f : v)
                AppendF32(index, f);
    }
    return files;
}

std::vector<std::vector<uint8_t>> EncodeGridCellStreams(const SImage& picture, uint8_t kind, uint32_t levels,
                                                        int quality)
{
    std::vector<std::vector<uint8_t>> streams;
    if (kind == 2)
        return streams;
    SImage level = picture;
    // Each level is halved from the one before. Three levels give 6 streams for kind 1, colour
    // then alpha, and 3 for kind 3, alpha alone.
    for (uint32_t l = 0; l < levels; ++l)
    {
        if (l)
            level = HalveImage(level);
        if (kind == 3)
            streams.push_back(WriteJpeg(AlphaAsGrey(level), quality, true));
        else
            streams.push_back(WriteJpeg(level, quality, false));
        if (kind == 1)
            streams.push_back(WriteJpeg(AlphaAsGrey(level), quality, true));
    }
    return streams;
}

// Replaces earlier lists. Vertex indices are used unchecked, so they must lie within Vertices.
void AssignGridTriangles(SGridLayerDef& layer)
{
    const float s = float(layer.TileSize) * layer.TexelUnits;
    layer.CellTriangles.assign(size_t(layer.Width) * layer.Height, {});
    for (uint32_t t = 0; t < layer.Triangles.size(); ++t)
    {
        float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
        for (uint32_t v : layer.Triangles[t])
        {
            minX = std::min(minX, layer.Vertices[v][0]);
            maxX = std::max(maxX, layer.Vertices[v][0]);
            minZ = std::min(minZ, layer.Vertices[v][2]);
            maxZ = std::max(maxZ, layer.Vertices[v][2]);
        }
        for (uint32_t r = 0; r < layer.Height; ++r)
            for (uint32_t c = 0; c < layer.Width; ++c)
            {
                // Rows run towards negative z: with cells of 10 units, row 1 spans -10 to -20.
                const float x0 = float(c) * s, x1 = x0 + s, z0 = -float(r) * s, z1 = z0 - s;
                // Compares bounding boxes, edges included, so a triangle on a border is listed in
                // both cells, and a slanted one may be listed in a cell it doesn't touch.
                if (maxX >= x0 && minX <= x1 && maxZ >= z1 && minZ <= z0)
                    layer.CellTriangles[size_t(r) * layer.Width + c].push_back(t);
            }
    }
}

} // namespace zvtools
