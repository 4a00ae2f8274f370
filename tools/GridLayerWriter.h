#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/Image.h"

namespace zvtools
{

// One cell of a grid layer: its stream entries in chain order (raw JPEG
// streams; the writer adds each entry's 8-byte head), and whether it is drawn.
struct SGridCellDef
{
    std::vector<std::vector<uint8_t>> Streams; // empty: no chain (0xFFFFFFFF)
    uint32_t Drawn = 0;
};

// A grid layer: ".index" header fields, the cells row by row and, for kind
// 2, the triangles with the numbers of those touching each cell.
struct SGridLayerDef
{
    uint16_t TileSize = 128;         // T
    uint16_t Width = 0;              // W
    uint16_t Height = 0;             // H
    uint8_t Kind = 0;                // 0-3
    float TexelUnits = 0.5f;         // U
    uint32_t LevelCount = 3;         // N
    uint32_t Flags = 0;              // word 64
    std::vector<SGridCellDef> Cells; // W x H
    // Kind 2.
    std::vector<std::vector<uint32_t>> CellTriangles; // W x H lists of triangle numbers
    std::vector<std::array<uint32_t, 3>> Triangles;
    std::vector<std::array<float, 4>> Vertices; // x, y, z, w (the tag)
};

struct SGridLayerFiles
{
    std::vector<uint8_t> Index; // ".index"
    std::vector<uint8_t> Layer; // ".layer"
};

SGridLayerFiles WriteGridLayer(const SGridLayerDef& layer);

// A cell picture's streams for a kind, level 0 the picture itself and each
// further level half the one before: kind 0 a colour stream per level,
// kind 1 colour then greyscale alpha (the pixels' A), kind 3 greyscale of
// A; kind 2 none.
std::vector<std::vector<uint8_t>> EncodeGridCellStreams(const SImage& picture, uint8_t kind, uint32_t levels,
                                                        int quality);

// Fills CellTriangles with every triangle whose bounding box meets the cell
// rectangle (x from c x S to (c + 1) x S, z from -(r x S) to -((r + 1) x S)).
void AssignGridTriangles(SGridLayerDef& layer);

} // namespace zvtools
