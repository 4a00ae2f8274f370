#pragma once
#include <cstdint>

#include "platform/gfx/GfxTypes.h"

namespace VELMOR
{

// Vertex formats 0 to 14. Formats 0, 2, 7, 9, 11 and 13 occur only in model
// files (packed normals and tangents) and are converted while a model loads.
constexpr uint32_t VERTEX_FORMAT_COUNT = 15;
// Bytes of one vertex of each format.
extern const uint32_t VERTEX_FORMAT_SIZE[VERTEX_FORMAT_COUNT];

// One cell of VERTEX_FORMAT_TABLE.
struct SVertexFormatCell
{
    uint32_t Format;
    uint32_t Stride;
    uint32_t SecondStride; // of the morph stream: 8 everywhere
};
constexpr uint32_t VERTEX_FORMAT_ROWS = 9;
constexpr uint32_t VERTEX_FORMAT_COLUMNS = 4;
// Column 0: the formats the renderer draws; 1: those stored in model files; 2 and 3: two further platforms.
extern const SVertexFormatCell VERTEX_FORMAT_TABLE[VERTEX_FORMAT_ROWS][VERTEX_FORMAT_COLUMNS];

// A built-in vertex declaration: up to eight elements, the format it serves and its stream count.
struct SVertexDeclarationEntry
{
    plat::gfx::VertexElement Elements[8];
    uint32_t ElementCount;
    uint16_t Format;
    uint16_t StreamCount; // 1 or 2; stream 1 is the 8-byte morph stream
};
constexpr uint32_t VERTEX_DECLARATION_COUNT = 13;
extern const SVertexDeclarationEntry VERTEX_DECLARATION_TABLE[VERTEX_DECLARATION_COUNT];

// The first row holding the format in any column, or -1.
int FindVertexFormatRow(uint32_t format);
// The format's equivalent in a column (0-3) with that column's stride; the
// matched stride and second-stream stride are those of the cell holding the
// format. A format in no row stops the program with "vertex format not supported".
uint32_t FindVertexElementFormat(uint32_t column, uint32_t format, uint32_t* stride, uint32_t* matchedStride,
                                 uint32_t* secondStride);

// One run of vertices of one format in a model's vertex data.
struct SVertexStreamRange
{
    uint32_t Format;
    uint32_t Start; // byte offset in the source data
    uint32_t Size;  // bytes
    uint32_t ConvertedFormat;
    uint32_t ConvertedStart; // byte offset in the destination
    uint32_t ConvertedSize;
};

// Totals for a set of ranges in the engine root's platform column; true when
// some range needs converting.
bool ComputeVertexConversionSize(uint32_t* convertedBytes, const SVertexStreamRange* ranges,
                                 uint32_t rangeCount, uint32_t* storedBytes);
// Converts source bytes [sourceOffset, sourceOffset + sourceBytes) into the
// destination from destinationOffset, filling each range's converted fields.
void ConvertVertices(uint8_t* destination, uint32_t destinationOffset, const uint8_t* source,
                     uint32_t sourceOffset, uint32_t sourceBytes, SVertexStreamRange* ranges,
                     uint32_t rangeCount);
// A packed 10-bit signed component as a 16-bit normalised one.
int16_t ConvertPackedComponent(int32_t value);

} // namespace VELMOR
