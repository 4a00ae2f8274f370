/*
 * Describes vertex layouts by format number and converts model vertices from their stored layout
 * to the one the current platform's column asks for. FindVertexElementFormat resolves a stored
 * format through its table row; ComputeVertexConversionSize uses it to total the bytes, then
 * ConvertVertices uses it to rewrite the data range by range. Both take the column from the same
 * platform index, which must not change between sizing and converting. Conversion widens packed
 * 10-bit normals and tangents to four 16-bit values, so the output can outgrow the input.
 */
#include "engine/render/VertexFormats.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/RenderSeams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VELMOR
{
namespace
{
using plat::gfx::DeclType;
using plat::gfx::DeclUsage;
using plat::gfx::VertexElement;

constexpr VertexElement E(uint16_t stream, uint16_t offset, DeclType type, DeclUsage usage, uint8_t index = 0)
{
    return VertexElement{stream, offset, type, usage, index};
}

// Elements shared by the declarations below. A tangent takes bytes 20 to 27, so the first texture
// coordinate sits at 20 without one and at 28 with one.
constexpr VertexElement POS = E(0, 0, DeclType::Float3, DeclUsage::Position);
constexpr VertexElement NRM = E(0, 12, DeclType::Short4N, DeclUsage::Normal);
constexpr VertexElement UV20 = E(0, 20, DeclType::Float2, DeclUsage::TexCoord);
constexpr VertexElement MORPH = E(1, 0, DeclType::Short4N, DeclUsage::Position, 1);
constexpr VertexElement TAN = E(0, 20, DeclType::Short4N, DeclUsage::Tangent);
constexpr VertexElement UV28 = E(0, 28, DeclType::Float2, DeclUsage::TexCoord);

// An index outside the table falls back to column 0, so the result can index a row directly.
uint32_t Column()
{
    const uint32_t c = GetRenderPlatformIndex();
    return c < VERTEX_FORMAT_COLUMNS ? c : 0;
}
} // namespace

// Indexed by format, and equal to that format's stride in the table below. Each packed vector
// saves 4 bytes: format 0 has 24 against 28 for format 1, and format 9, with a tangent too, 28
// against 36 for format 10.
const uint32_t VERTEX_FORMAT_SIZE[VERTEX_FORMAT_COUNT] = {24, 28, 32, 36, 24, 24, 16, 36,
                                                          40, 28, 36, 36, 44, 40, 48};

// A row groups interchangeable formats and a column is a platform; a cell holds format, stride and
// second stream's stride. Format 3 appears in many rows, and FindVertexFormatRow takes the first
// match, so row 0 must stay ahead of the others for format 3 to resolve to it.
const SVertexFormatCell VERTEX_FORMAT_TABLE[VERTEX_FORMAT_ROWS][VERTEX_FORMAT_COLUMNS] = {
    {{3, 36, 8}, {2, 32, 8}, {3, 36, 8}, {3, 36, 8}},   {{4, 24, 8}, {4, 24, 8}, {3, 36, 8}, {3, 36, 8}},
    {{5, 24, 8}, {5, 24, 8}, {3, 36, 8}, {3, 36, 8}},   {{1, 28, 8}, {0, 24, 8}, {1, 28, 8}, {0, 24, 8}},
    {{6, 16, 8}, {6, 16, 8}, {3, 36, 8}, {3, 36, 8}},   {{8, 40, 8}, {7, 36, 8}, {3, 36, 8}, {3, 36, 8}},
    {{10, 36, 8}, {9, 28, 8}, {3, 36, 8}, {3, 36, 8}},  {{12, 44, 8}, {11, 36, 8}, {3, 36, 8}, {3, 36, 8}},
    {{14, 48, 8}, {13, 40, 8}, {3, 36, 8}, {3, 36, 8}},
};

// After the elements come their count, the vertex format they lay out, and 2 in place of 1 where
// MORPH adds the second stream. The count must follow any change to the list. Packed formats 0, 2,
// 7, 9, 11 and 13 have no entry.
const SVertexDeclarationEntry VERTEX_DECLARATION_TABLE[VERTEX_DECLARATION_COUNT] = {
    {{POS, NRM, UV20}, 3, 1, 1},
    {{POS, NRM, UV20, E(0, 28, DeclType::Float2, DeclUsage::TexCoord, 1)}, 4, 3, 1},
    {{POS, E(0, 12, DeclType::Float2, DeclUsage::TexCoord), E(0, 20, DeclType::D3DColor, DeclUsage::Color)},
     3,
     4,
     1},
    {{POS, E(0, 12, DeclType::Float3, DeclUsage::Normal)}, 2, 5, 1},
    {{POS, E(0, 12, DeclType::D3DColor, DeclUsage::Color)}, 2, 6, 1},
    {{POS, NRM, UV20, E(0, 28, DeclType::Short4N, DeclUsage::BlendWeight),
      E(0, 36, DeclType::UByte4, DeclUsage::BlendIndices)},
     5,
     8,
     1},
    {{POS, NRM, TAN, UV28}, 4, 10, 1},
    {{POS, NRM, TAN, UV28, E(0, 36, DeclType::Float2, DeclUsage::TexCoord, 1)}, 5, 12, 1},
    {{POS, NRM, TAN, UV28, E(0, 36, DeclType::Short4N, DeclUsage::BlendWeight),
      E(0, 44, DeclType::UByte4, DeclUsage::BlendIndices)},
     6,
     14,
     1},
    {{POS, NRM, UV20, MORPH}, 4, 1, 2},
    {{POS, NRM, TAN, UV28, E(0, 36, DeclType::Short4N, DeclUsage::BlendWeight),
      E(0, 44, DeclType::UByte4, DeclUsage::BlendIndices), MORPH},
     7,
     14,
     2},
    {{POS, NRM, UV20, E(0, 28, DeclType::Short4N, DeclUsage::BlendWeight),
      E(0, 36, DeclType::UByte4, DeclUsage::BlendIndices), MORPH},
     6,
     8,
     2},
    {{POS, NRM, TAN, UV28, MORPH}, 5, 10, 2},
};

int FindVertexFormatRow(uint32_t format)
{
    for (uint32_t r = 0; r < VERTEX_FORMAT_ROWS; ++r)
        for (uint32_t c = 0; c < VERTEX_FORMAT_COLUMNS; ++c)
            if (VERTEX_FORMAT_TABLE[r][c].Format == format)
                return int(r);
    return -1;
}

// Returns the format the column wants for data stored as format, with stride describing the result
// and matchedStride the stored data. Format 0 in column 0 is found in row 3 and gives format 1,
// stride 28 and matchedStride 24. Each output pointer may be null.
uint32_t FindVertexElementFormat(uint32_t column, uint32_t format, uint32_t* stride, uint32_t* matchedStride,
                                 uint32_t* secondStride)
{
    const int row = FindVertexFormatRow(format);
    if (row < 0 || column >= VERTEX_FORMAT_COLUMNS)
        FatalError("ERROR", "vertex format not supported");
    const SVertexFormatCell* cells = VERTEX_FORMAT_TABLE[row];
    const SVertexFormatCell* matched = &cells[column];
    if (matched->Format != format)
        for (uint32_t c = 0; c < VERTEX_FORMAT_COLUMNS; ++c)
            if (cells[c].Format == format)
            {
                matched = &cells[c];
                break;
            }
    if (stride)
        *stride = cells[column].Stride;
    if (matchedStride)
        *matchedStride = matched->Stride;
    if (secondStride)
        *secondStride = matched->SecondStride;
    return cells[column].Format;
}

// True when at least one range changes format. In column 0, 100 bytes of format 0 hold 4 whole
// vertices of 24 bytes, so they add 4 * 28 = 112 to the converted total and 100 to the stored one.
bool ComputeVertexConversionSize(uint32_t* convertedBytes, const SVertexStreamRange* ranges,
                                 uint32_t rangeCount, uint32_t* storedBytes)
{
    const uint32_t column = Column();
    uint32_t converted = 0, stored = 0;
    bool any = false;
    for (uint32_t i = 0; i < rangeCount; ++i)
    {
        uint32_t stride = 0, matched = 0;
        const uint32_t target = FindVertexElementFormat(column, ranges[i].Format, &stride, &matched, nullptr);
        stored += ranges[i].Size;
        // Whole vertices only, as ConvertVertices takes them: a trailing
        // partial one in a model's range is left out.
        converted += ranges[i].Size / matched * stride;
        if (target != ranges[i].Format)
            any = true;
    }
    if (convertedBytes)
        *convertedBytes = converted;
    if (storedBytes)
        *storedBytes = stored;
    return any;
}

// For 10-bit input, 511 gives 32767, 256 gives 16415 and -511 gives -32767.
int16_t ConvertPackedComponent(int32_t value)
{
    // v / 511 as a 32-bit float, times 32767, truncated; -512 would reach
    // -32831, so it is held at the 16-bit range's end.
    const float scaled = float(value) / 511.0f * 32767.0f;
    const int32_t whole = int32_t(scaled);
    return int16_t(whole < -32768 ? -32768 : whole);
}

namespace
{
// Moves bit 9 up to the sign bit and back down: 0x1FF stays 511, 0x200 becomes -512 and 0x3FF
// becomes -1.
int32_t SignExtend10(uint32_t bits)
{
    return int32_t(bits << 22) >> 22;
}

// The components lie in bits 0-9, 10-19 and 20-29; the top two bits are dropped. Four bytes become
// eight, copied with memcpy because vertex data need not be aligned.
void ConvertPacked(const uint8_t* src, uint8_t* dst)
{
    uint32_t packed;
    std::memcpy(&packed, src, 4);
    int16_t out[3];
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = ConvertPackedComponent(SignExtend10((packed >> (10 * i)) & 0x3FF));
    std::memcpy(dst, out, 6);
    // The fourth component: 32767, as format 1's normal has, for tangents too.
    const int16_t w = 32767;
    std::memcpy(dst + 6, &w, 2);
}

// Swaps the two 16-bit weights within each 32-bit half: 1, 2, 3, 4 becomes 2, 1, 4, 3. The indices
// after them are copied in their stored order.
void SwapWeights(const uint8_t* src, uint8_t* dst)
{
    uint16_t w[4];
    std::memcpy(w, src, 8);
    const uint16_t out[4] = {w[1], w[0], w[3], w[2]};
    std::memcpy(dst, out, 8);
}

// Source and destination offsets of one conversion pair.
struct SConversion
{
    // Position at 0 and normal at 12 are the same in both layouts, so they need no field.
    uint32_t From, To;
    int Tangent;                // source offset of the packed tangent, -1 without (destination 20)
    uint32_t SrcUv, DstUv;      // first texture coordinate
    int SrcUv1, DstUv1;         // second, -1 without
    int SrcWeights, DstWeights; // weights then indices (4 bytes after the weights in both), -1 without
};

// For 11 to 12 the normal grows by 4 bytes, moving the tangent from 16 to 20; the tangent grows by
// 4 more, moving the coordinates from 20 and 28 to 28 and 36.
const SConversion CONVERSIONS[] = {
    {0, 1, -1, 16, 20, -1, -1, -1, -1},   {2, 3, -1, 16, 20, 24, 28, -1, -1},
    {7, 8, -1, 16, 20, -1, -1, 24, 28},   {9, 10, 16, 20, 28, -1, -1, -1, -1},
    {11, 12, 16, 20, 28, 28, 36, -1, -1}, {13, 14, 16, 20, 28, -1, -1, 28, 36},
};

// The regions must not overlap: memcpy forbids it, and the wider output would overwrite source
// bytes still to be read.
void ConvertOne(const SConversion& c, const uint8_t* src, uint8_t* dst)
{
    std::memcpy(dst, src, 12);
    ConvertPacked(src + 12, dst + 12);
    if (c.Tangent >= 0)
        ConvertPacked(src + c.Tangent, dst + 20);
    std::memcpy(dst + c.DstUv, src + c.SrcUv, 8);
    if (c.SrcUv1 >= 0)
        std::memcpy(dst + c.DstUv1, src + c.SrcUv1, 8);
    if (c.SrcWeights >= 0)
    {
        SwapWeights(src + c.SrcWeights, dst + c.DstWeights);
        std::memcpy(dst + c.DstWeights + 8, src + c.SrcWeights + 8, 4);
    }
}
} // namespace

// Range starts are compared with source offsets, and sourceOffset should be the start of a range,
// since taken counts from 0. The destination is not bounds-checked: it needs the size from
// ComputeVertexConversionSize beyond destinationOffset. Each range visited gets its converted
// start, size and format, while its stored values stay.
void ConvertVertices(uint8_t* destination, uint32_t destinationOffset, const uint8_t* source,
                     uint32_t sourceOffset, uint32_t sourceBytes, SVertexStreamRange* ranges,
                     uint32_t rangeCount)
{
    const uint32_t column = Column();
    uint32_t s = sourceOffset, t = destinationOffset, consumed = 0;
    while (consumed < sourceBytes)
    {
        SVertexStreamRange* range = nullptr;
        // The first range containing s wins. An empty range matches nothing, so its converted
        // fields are left as they were.
        for (uint32_t i = 0; i < rangeCount && !range; ++i)
            if (s >= ranges[i].Start && s - ranges[i].Start < ranges[i].Size)
                range = &ranges[i];
        // Bytes no range describes cannot be converted; the loaders always describe them all.
        if (!range)
            FatalError("ERROR", "vertex format conversion not supported");
        uint32_t dstStride = 0, srcStride = 0;
        const uint32_t target =
            FindVertexElementFormat(column, range->Format, &dstStride, &srcStride, nullptr);
        const SConversion* conv = nullptr;
        for (const SConversion& c : CONVERSIONS)
            if (c.From == range->Format && c.To == target)
                conv = &c;
        // A model's data is converted whole: its ranges of formats the device
        // draws as they are (colour, sprite and water vertices beside packed
        // ones) are copied unchanged.
        const bool asStored = target == range->Format && dstStride == srcStride;
        if (!conv && !asStored)
            FatalError("ERROR", "vertex format conversion not supported");
        range->ConvertedStart = t;
        range->ConvertedSize = 0;
        uint32_t taken = 0;
        while (consumed < sourceBytes && taken < range->Size)
        {
            // Range sizes come from model files: bytes short of a whole
            // vertex are skipped, never read or converted past their end.
            const uint32_t left = std::min(range->Size - taken, sourceBytes - consumed);
            if (left < srcStride)
            {
                std::fprintf(stderr, "vertex data: a partial vertex of format %u (%u bytes) left out\n",
                             range->Format, left);
                s += left;
                consumed += left;
                break;
            }
            if (asStored)
                std::memcpy(destination + t, source + s, srcStride);
            else
                ConvertOne(*conv, source + s, destination + t);
            // Source and destination advance by their own strides: two vertices of format 0 turned
            // into format 1 move s by 48 and t by 56.
            s += srcStride;
            consumed += srcStride;
            taken += srcStride;
            t += dstStride;
            range->ConvertedSize += dstStride;
        }
        range->ConvertedFormat = target;
    }
}

} // namespace VELMOR
