/*
 * Checks how stored vertex formats are turned into the formats the renderer draws. A lookup pairs
 * a stored format with a drawn one for a platform column, a size pass adds up the bytes the
 * converted ranges need, and the converter writes the vertices and fills in each range's converted
 * format, start and size. The tests run those last two steps in that order, because the
 * destination buffer is sized from the first one's result. Expected bytes are worked out by hand
 * from small buffers, and unsupported formats must end in a fatal error, which a test helper turns
 * into an exception.
 */
#include "engine/render/VertexFormats.h"
#include "engine/render/RenderSeams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace VELMOR;

TEST(VertexFormats, EquivalentFormatsAndStrides)
{
    struct
    {
        // Stride is the vertex size of the format returned, Matched that of the format asked for.
        // Format 2 in column 0 gives format 3, so 36 and 32. Columns 1 and 3 go the other way: 3
        // becomes 2 and 1 becomes 0.
        uint32_t Column, Format, Want, Stride, Matched;
    } cases[] = {
        {0, 2, 3, 36, 32}, {0, 3, 3, 36, 36},  {1, 3, 2, 32, 36},   {0, 0, 1, 28, 24},
        {0, 7, 8, 40, 36}, {0, 9, 10, 36, 28}, {0, 11, 12, 44, 36}, {0, 13, 14, 48, 40},
        {0, 6, 6, 16, 16}, {2, 0, 1, 28, 24},  {3, 1, 0, 24, 28},
    };
    for (const auto& c : cases)
    {
        uint32_t stride = 0, matched = 0, second = 0;
        EXPECT_EQ(FindVertexElementFormat(c.Column, c.Format, &stride, &matched, &second), c.Want)
            << c.Column << "/" << c.Format;
        EXPECT_EQ(stride, c.Stride) << c.Column << "/" << c.Format;
        EXPECT_EQ(matched, c.Matched) << c.Column << "/" << c.Format;
        EXPECT_EQ(second, 8u);
    }
    // Every drawn format's stride is its vertex size.
    for (uint32_t f : {1u, 3u, 4u, 5u, 6u, 8u, 10u, 12u, 14u})
    {
        // These formats must map to themselves in column 0, and the lookup has to accept null for
        // the outputs a caller does not want.
        uint32_t stride = 0;
        EXPECT_EQ(FindVertexElementFormat(0, f, &stride, nullptr, nullptr), f);
        EXPECT_EQ(stride, VERTEX_FORMAT_SIZE[f]) << f;
    }
}

TEST(VertexFormats, UnknownFormatStops)
{
    zvtest::FatalErrorsThrow fatal;
    try
    {
        // 15 is one past the highest format used in these tests. If the lookup returns instead of
        // stopping, FAIL ends the test.
        FindVertexElementFormat(0, 15, nullptr, nullptr, nullptr);
        FAIL();
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Text, "vertex format not supported");
    }
}

TEST(VertexFormats, DeclarationsMatchTheirFormatsStrides)
{
    for (const SVertexDeclarationEntry& d : VERTEX_DECLARATION_TABLE)
    {
        uint32_t end = 0;
        for (uint32_t i = 0; i < d.ElementCount; ++i)
            if (d.Elements[i].Stream == 0)
            {
                // Byte size of an element, indexed by its type's number, so a type above 7 would
                // need a new entry here. The vertex ends where its furthest element of stream 0
                // ends: 8 bytes at offset 16 give 24.
                const uint32_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
                end = std::max<uint32_t>(end, d.Elements[i].Offset + sizes[uint32_t(d.Elements[i].Type)]);
            }
        EXPECT_EQ(end, VERTEX_FORMAT_SIZE[d.Format]) << d.Format;
        // Elements must be ordered so that the last one belongs to the highest stream, as streams
        // count from 0.
        EXPECT_EQ(d.Elements[d.ElementCount - 1].Stream, d.StreamCount - 1u);
    }
}

TEST(VertexFormats, ConversionSizes)
{
    // 2400 bytes of format 0 are 100 vertices of 24 bytes. As format 1 they take 28 bytes each,
    // hence 2800.
    SVertexStreamRange packed{0, 0, 2400, 0, 0, 0};
    uint32_t converted = 0, stored = 0;
    EXPECT_TRUE(ComputeVertexConversionSize(&converted, &packed, 1, &stored));
    EXPECT_EQ(converted, 2800u);
    EXPECT_EQ(stored, 2400u);
    // Format 4 is already a drawn format, so the result is false, yet both sizes are still filled
    // in and equal.
    SVertexStreamRange drawn{4, 0, 240, 0, 0, 0};
    EXPECT_FALSE(ComputeVertexConversionSize(&converted, &drawn, 1, &stored));
    EXPECT_EQ(converted, 240u);
    EXPECT_EQ(stored, 240u);
}

TEST(VertexFormats, PackedComponents)
{
    const struct
    {
        int32_t In;
        // The values fit In * 32767 / 511 cut toward zero: 256 gives 16415.56, kept as 16415. For
        // -512 that would be about -32831, below what int16_t holds, so -32768 is expected.
        int16_t Out;
    } cases[] = {{511, 32767}, {256, 16415}, {1, 64}, {0, 0}, {-511, -32767}, {-512, -32768}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertPackedComponent(c.In), c.Out) << c.In;
}

namespace
{
uint32_t Pack(int x, int y, int z)
{
    // Masking keeps the low ten bits of a negative number in two's complement: -511 becomes 0x201.
    // The top two bits are set in each packed vector.
    return uint32_t(x & 0x3FF) | uint32_t(y & 0x3FF) << 10 | uint32_t(z & 0x3FF) << 20 | 0xC0000000u;
}
template <class T> T At(const std::vector<uint8_t>& v, size_t offset)
{
    // Copying the bytes avoids a misaligned or wrongly typed read from the byte buffer. There is
    // no bounds check, so offset plus the size of T must stay inside the vector.
    T t;
    std::memcpy(&t, v.data() + offset, sizeof t);
    return t;
}
} // namespace

TEST(VertexFormats, ConvertsRangesOfSeveralFormats)
{
    // Two vertices of format 13 then one of format 0.
    std::vector<uint8_t> src(2 * 40 + 24);
    const float pos[3] = {1.5f, -2.0f, 3.25f};
    const float uv[2] = {0.25f, 0.75f};
    const uint16_t weights[4] = {10, 20, 30, 40};
    const uint8_t indices[4] = {1, 2, 3, 4};
    for (int v = 0; v < 2; ++v)
    {
        uint8_t* p = src.data() + 40 * v;
        std::memcpy(p, pos, 12);
        // Format 13 holds its normal and tangent in 4 bytes each. Each becomes four 16-bit values,
        // 8 bytes, so the vertex grows from 40 to 48 and what follows them moves by 8: uv from 20
        // to 28, weights from 28 to 36.
        const uint32_t n = Pack(511, -511, 256), t = Pack(1, 0, -1);
        std::memcpy(p + 12, &n, 4);
        std::memcpy(p + 16, &t, 4);
        std::memcpy(p + 20, uv, 8);
        std::memcpy(p + 28, weights, 8);
        std::memcpy(p + 36, indices, 4);
    }
    uint8_t* last = src.data() + 80;
    std::memcpy(last, pos, 12);
    const uint32_t n0 = Pack(0, 511, 0);
    std::memcpy(last + 12, &n0, 4);
    std::memcpy(last + 16, uv, 8);

    SVertexStreamRange ranges[2] = {{13, 0, 80, 0, 0, 0}, {0, 80, 24, 0, 0, 0}};
    uint32_t converted = 0, stored = 0;
    ASSERT_TRUE(ComputeVertexConversionSize(&converted, ranges, 2, &stored));
    ASSERT_EQ(converted, 2u * 48 + 28);
    // The four spare bytes in front keep their 0xEE fill unless the converter ignores the
    // destination offset.
    std::vector<uint8_t> dst(4 + converted, 0xEE);
    ConvertVertices(dst.data(), 4, src.data(), 0, uint32_t(src.size()), ranges, 2);

    EXPECT_EQ(ranges[0].ConvertedFormat, 14u);
    EXPECT_EQ(ranges[0].ConvertedStart, 4u);
    EXPECT_EQ(ranges[0].ConvertedSize, 96u);
    EXPECT_EQ(ranges[1].ConvertedFormat, 1u);
    // Converted ranges are packed one after another from the destination offset: 4 + 96 = 100.
    EXPECT_EQ(ranges[1].ConvertedStart, 100u);
    EXPECT_EQ(ranges[1].ConvertedSize, 28u);
    // Looks at the second vertex, so a wrong step in the source or the destination shows as well
    // as a wrong conversion.
    const size_t v1 = 4 + 48;
    EXPECT_EQ(At<float>(dst, v1 + 8), 3.25f);
    EXPECT_EQ(At<int16_t>(dst, v1 + 12), 32767);
    EXPECT_EQ(At<int16_t>(dst, v1 + 14), -32767);
    EXPECT_EQ(At<int16_t>(dst, v1 + 16), 16415);
    EXPECT_EQ(At<int16_t>(dst, v1 + 20), 64);  // tangent x
    EXPECT_EQ(At<int16_t>(dst, v1 + 24), -64); // tangent z
    EXPECT_EQ(At<float>(dst, v1 + 28), 0.25f);
    EXPECT_EQ(At<float>(dst, v1 + 32), 0.75f);
    EXPECT_EQ(At<uint16_t>(dst, v1 + 36), 20); // weights swapped in pairs
    EXPECT_EQ(At<uint16_t>(dst, v1 + 38), 10);
    EXPECT_EQ(At<uint16_t>(dst, v1 + 40), 40);
    EXPECT_EQ(At<uint16_t>(dst, v1 + 42), 30);
    EXPECT_EQ(dst[v1 + 44], 1);
    EXPECT_EQ(dst[v1 + 47], 4);
    const size_t v2 = 100;
    EXPECT_EQ(At<int16_t>(dst, v2 + 14), 32767);
    EXPECT_EQ(At<int16_t>(dst, v2 + 18), 32767); // the fourth normal component
    EXPECT_EQ(At<float>(dst, v2 + 20), 0.25f);
    EXPECT_EQ(dst[0], 0xEE); // nothing before the destination offset
}

TEST(VertexFormats, RangesOfDrawnFormatsAreCopiedBesideConvertedOnes)
{
    // A model whose water part (format 4) sits between two packed parts: the
    // whole record is converted, and the format-4 vertex passes unchanged.
    std::vector<uint8_t> src(24 + 24 + 24);
    // Gives all 72 bytes different values, since 7 is odd and the count is below 256. A copy from
    // the wrong place can't match by chance.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 7 + 1);
    const uint32_t n = Pack(511, 0, -511);
    std::memcpy(src.data() + 12, &n, 4);
    std::memcpy(src.data() + 48 + 12, &n, 4);
    SVertexStreamRange ranges[3] = {{0, 0, 24, 0, 0, 0}, {4, 24, 24, 0, 0, 0}, {0, 48, 24, 0, 0, 0}};
    uint32_t converted = 0, stored = 0;
    ASSERT_TRUE(ComputeVertexConversionSize(&converted, ranges, 3, &stored));
    ASSERT_EQ(converted, 28u + 24 + 28);
    std::vector<uint8_t> dst(converted, 0xEE);
    ConvertVertices(dst.data(), 0, src.data(), 0, uint32_t(src.size()), ranges, 3);

    EXPECT_EQ(ranges[1].ConvertedFormat, 4u);
    EXPECT_EQ(ranges[1].ConvertedStart, 28u);
    EXPECT_EQ(ranges[1].ConvertedSize, 24u);
    // The middle vertex keeps its 24 bytes but lands at 28, because the vertex before it grew by
    // 4.
    EXPECT_TRUE(std::equal(src.begin() + 24, src.begin() + 48, dst.begin() + 28));
    EXPECT_EQ(ranges[2].ConvertedFormat, 1u);
    EXPECT_EQ(ranges[2].ConvertedStart, 52u);
    EXPECT_EQ(At<int16_t>(dst, 52 + 12), 32767);
    EXPECT_EQ(At<int16_t>(dst, 52 + 16), -32767);
    EXPECT_TRUE(std::equal(src.begin() + 48 + 16, src.end(), dst.begin() + 52 + 20)); // uv
}

TEST(VertexFormats, TrailingPartialVerticesAreLeftOut)
{
    // Range sizes come from model files and need not be whole vertices.
    // Buffers are sized exactly, so a read or write past a range shows.
    const struct
    {
        std::vector<SVertexStreamRange> ranges;
        uint32_t converted;                // both functions agree on it
        std::vector<uint32_t> startsSizes; // converted start and size of each range
        const char* message;
    } cases[] = {
        {{{0, 0, 30, 0, 0, 0}}, 28, {0, 28}, "format 0 (6 bytes)"},
        {{{4, 0, 30, 0, 0, 0}}, 24, {0, 24}, "format 4 (6 bytes)"},
        {{{0, 0, 20, 0, 0, 0}}, 0, {0, 0}, "format 0 (20 bytes)"},
        // The next range still starts where its own bytes are.
        {{{0, 0, 30, 0, 0, 0}, {4, 30, 24, 0, 0, 0}}, 28 + 24, {0, 28, 28, 24}, "format 0 (6 bytes)"},
    };
    for (const auto& c : cases)
    {
        std::vector<SVertexStreamRange> ranges = c.ranges;
        const uint32_t count = uint32_t(ranges.size());
        uint32_t converted = 0, stored = 0;
        // The return value is left out, as the cases differ in it: a lone format 4 range needs no
        // conversion.
        ComputeVertexConversionSize(&converted, ranges.data(), count, &stored);
        EXPECT_EQ(converted, c.converted) << c.message;
        uint32_t sourceBytes = 0;
        for (const SVertexStreamRange& r : ranges)
            sourceBytes += r.Size;
        // The stored size counts the leftover bytes too: 30 for a range of one 24-byte vertex and
        // 6 bytes more.
        EXPECT_EQ(stored, sourceBytes) << c.message;

        std::vector<uint8_t> src(sourceBytes);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i + 1);
        // One byte is kept when nothing is converted, as an empty vector may give a null pointer.
        std::vector<uint8_t> dst(converted ? converted : 1, 0xEE);
        testing::internal::CaptureStderr();
        ConvertVertices(dst.data(), 0, src.data(), 0, sourceBytes, ranges.data(), count);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // One newline means one message a call, so the whole range in the two-range case must add
        // none.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(ranges[i].ConvertedStart, c.startsSizes[2 * i]) << c.message << " " << i;
            EXPECT_EQ(ranges[i].ConvertedSize, c.startsSizes[2 * i + 1]) << c.message << " " << i;
        }
        if (count == 2)
        {
            // The second range is read from 30, after the leftover bytes, but written at 28,
            // directly after the one converted vertex.
            EXPECT_TRUE(std::equal(src.begin() + 30, src.end(), dst.begin() + 28));
        }
    }
}

namespace
{
struct Column2Seams : IRenderWorldSeams
{
    // The converter takes no column argument; this index is how the test makes it use column 2.
    uint32_t GetPlatformIndex() override { return 2; }
    void SetInterfaceShaderPath(const char*) override {}
    void LoadDebugFont() override {}
    void LoadPendingTextures() override {}
    void BindLibraryTexture(uint32_t, STextureRecord*) override {}
    void DrawInterfaces() override {}
};
} // namespace

TEST(VertexFormats, UnconvertibleFormatStops)
{
    // Column 2 draws format 7 as format 3: no conversion makes that pair.
    Column2Seams seams;
    SetRenderWorldSeams(&seams);
    zvtest::FatalErrorsThrow fatal;
    std::vector<uint8_t> src(36), dst(64);
    SVertexStreamRange r{7, 0, 36, 0, 0, 0};
    std::string text;
    try
    {
        ConvertVertices(dst.data(), 0, src.data(), 0, 36, &r, 1);
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        text = e.Text;
    }
    // The seams object is local, so the global pointer is cleared on both paths before the test
    // ends. If nothing was thrown, the text stays empty and the check below fails.
    SetRenderWorldSeams(nullptr);
    EXPECT_EQ(text, "vertex format conversion not supported");
}
