// Structural checks of the model-file writer: the header and chunk order it
// writes, the sizes and offsets inside the images, and a "BEND" file that is
// the "LEND" one with exactly the engine's swapped fields reversed. Loading
// the files is the world's tests' business.
#include "tools/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace zvtools;

namespace
{

// Assembles the value with shifts, least significant byte first, so the result does not depend on
// the host's byte order and `at` may be unaligned. There is no bounds check: `at + 4` must not
// pass the end of the vector. Bytes 85 01 00 00 give 0x185, which is 389.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at)
{
    // The two bytes are promoted to int before the shift, so the cast narrows the result back.
    // Callers that expect a signed component cast it again, since 0x8001 comes back as 32801 and
    // not as -32767.
    return uint16_t(b[at] | b[at + 1] << 8);
}
// Takes exactly n bytes and does not stop at a NUL. Expectations that cover a terminator therefore
// need a std::string built with an explicit length, such as ("block\0", 6).
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
float LeFloat(const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t v = Le32(b, at);
    float f;
    // Copies the bit pattern instead of converting the number; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&f, &v, 4);
    return f;
}

SModelVertex Vertex(float x, float y, float z)
{
    SModelVertex v;
    v.Position = {x, y, z};
    v.Normal = {0.0f, 1.0f, 0.0f};
    // The uv repeats x and z of the position, so a vertex is fully determined by the three
    // arguments.
    v.Uv = {x, z};
    return v;
}

// One triangle over three vertices, so a part adds three strides of vertex data and 6 bytes of
// indices. The offsets expected in the tests below are sums of these amounts.
SModelPartDef Triangle(uint32_t format, uint16_t material, std::vector<uint16_t> textures)
{
    SModelPartDef p;
    p.Format = format;
    p.Material = material;
    p.Textures = std::move(textures);
    p.ThirdWord = PartShaderKind(20);
    p.Vertices = {Vertex(0, 0, 0), Vertex(1, 0, 0), Vertex(0, 0, 1)};
    p.Indices = {0, 1, 2};
    return p;
}

// Two models: a plain mesh with two levels of long parts in formats 0 and 1,
// and a skinned model whose mesh child carries a palette and a morph set.
SModelFileDef Sample()
{
    SModelFileDef file;
    file.Materials.resize(2);
    // Word 12 lies 48 bytes into the material record, which is where the header test looks for it.
    file.Materials[0].Words[12] = 0x00000402;
    file.Materials[1].Words[1] = 0x3F000000;
    // The second name mixes cases and holds a symbol: its hash is expected over the upper-case
    // form, while the text in the file keeps its spelling.
    file.Textures = {{"wall", 0x21, 0x0003}, {"Roof&tile", 0, 0}};

    SModelDef plain;
    // The four bytes differ, so a reversal would show. The colour, like RendererValue and Word8 of
    // the near level, must keep its stored order in the "BEND" file.
    plain.Colour = 0x80112233;
    plain.Radius = 2.5f;
    SModelNodeDef root;
    root.Name = "block";
    root.Type = NODE_MESH;
    root.Translation = {1.0f, 2.0f, 3.0f};
    SModelLevelDef near;
    near.LongParts = true;
    near.RendererValue = 0x01020304;
    near.Word8 = 0x0A0B0C0D;
    near.Parts = {Triangle(0, 0, {0}), Triangle(1, 1, {0, 1})};
    // LongWord has a place in the 52-byte parts of a long level, at offset 40, which is where a
    // 40-byte part ends.
    near.Parts[1].LongWord = 0x00100400;
    SModelLevelDef far;
    far.Parts = {Triangle(0, 0, {1})};
    far.Parts[0].FirstWord = PART_LONG_FORM; // not in a level of 40-byte parts
    root.Levels = {near, far};
    plain.Nodes = {root};
    SModelNodeDef child;
    child.Name = "lid";
    child.Parent = 0;
    // An identity matrix of 64 bytes. Stored behind the 96-byte node record, it makes the child
    // take 160 bytes in the image.
    child.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    child.Constraints = {{3, 0, 0, 0x3F800000, 0, 0, "block", -1}};
    plain.Nodes.push_back(child);

    SModelDef skinned;
    skinned.Flags = MODEL_RIG;
    // Two words are given and the other eleven are zero. The 13 words take 52 bytes between the
    // 36-byte model header and the root node, which moves the root to offset 88.
    skinned.Skin = std::array<uint32_t, 13>{0x100 | 1, ModelNameHash("block")};
    SModelNodeDef sroot;
    sroot.Name = "rig";
    SModelNodeDef mesh;
    mesh.Name = "skin";
    mesh.Parent = 0;
    mesh.Type = NODE_MESH;
    SModelLevelDef level;
    level.Parts = {Triangle(7, 1, {})};
    level.Skin = SSkinPaletteDef{};
    level.Skin->Groups = {{{ModelNameHash("rig"), ModelNameHash("bone")}, {1, 2, 3}}};
    level.Morph = SMorphSetDef{};
    // Two channels with 2 and 1 elements. Each element has one 32-bit value (10, 11, 12) and one
    // 16-bit value (20, 21, 22), so the two arrays of a channel must be equally long.
    level.Morph->Targets = {{"smile", 5, 6, {{{10, 11}, {20, 21}}, {{12}, {22}, 1}}}};
    mesh.Levels = {level};
    SModelNodeDef bone;
    bone.Name = "bone";
    bone.Parent = 0;
    bone.Type = NODE_BIND_MATRIX;
    bone.Flags = NodeRole(2);
    // Parents are given as indices into this list, so a parent must stand before its children.
    skinned.Nodes = {sroot, mesh, bone};

    file.Models = {plain, skinned};
    return file;
}

// Every field the engine swaps, found from the layout: each must be the
// reversal of its "LEND" bytes; every other byte must be equal.
struct SSwapCheck
{
    std::vector<std::pair<size_t, int>> Swapped; // offset, width
    void Word(size_t at) { Swapped.push_back({at, 4}); }
    // Lists n consecutive 32-bit fields one by one, because each is reversed on its own; a single
    // field of 4 * n bytes would also reverse the order of the words.
    void Words(size_t at, int n)
    {
        for (int i = 0; i < n; ++i)
            Word(at + 4 * size_t(i));
    }
    void Half(size_t at) { Swapped.push_back({at, 2}); }
};

} // namespace

TEST(ModelWriter, NameHashRotatesAndAddsSignedBytes)
{
    EXPECT_EQ(ModelNameHash(""), 0u);
    EXPECT_EQ(ModelNameHash("a"), 97u);
    // Each step rotates the hash left by 7 bits and adds the next character: 97 * 128 + 98 =
    // 12514. So short a name loses no high bits, and a plain shift would pass here too.
    EXPECT_EQ(ModelNameHash("ab"), 97u * 128 + 98);
    // As a signed byte 0xE9 is -23, which wraps to 0xFFFFFFE9. Adding it as unsigned would give
    // 0xE9 and a different hash for names with bytes above 0x7F.
    EXPECT_EQ(ModelNameHash("\xE9"), 0xFFFFFFE9u);
    // Rotation, not a shift: the high bits come round.
    const uint32_t h5 = ModelNameHash("abcde");
    const uint32_t h6 = ModelNameHash("abcdef");
    EXPECT_EQ(h6, ((h5 << 7) | (h5 >> 25)) + 'f');
}

TEST(ModelWriter, VertexFormatsHaveTheirStrides)
{
    const uint32_t sizes[15] = {24, 28, 32, 36, 24, 24, 16, 36, 40, 28, 36, 36, 44, 40, 48};
    for (uint32_t f = 0; f < 15; ++f)
        EXPECT_EQ(ModelVertexSize(f), sizes[f]) << f;
    // Zero is the answer for a format past the last one, 14. A description with a part in format
    // 15 is refused as a whole, as the last test checks.
    EXPECT_EQ(ModelVertexSize(15), 0u);
}

TEST(ModelWriter, PackedNormalsHoldSignedTenBitComponents)
{
    // Components are scaled by 511 and packed x lowest, 10 bits each, with the top two bits zero.
    // -511 masked to 10 bits is 513, the two's complement form.
    EXPECT_EQ(PackModelNormal({1.0f, 0.0f, -1.0f}), 511u | 0u << 10 | (uint32_t(-511) & 0x3FF) << 20);
    // 256/511 and 1/511 come out as exactly 256 and 1. The 2.0 is out of range and must clamp to
    // 511; without the clamp, 1022 would read back as a negative component.
    EXPECT_EQ(PackModelNormal({256.0f / 511, 1.0f / 511, 2.0f}), 256u | 1u << 10 | 511u << 20);

    SModelVertex v = Vertex(1.5f, -2.0f, 3.0f);
    v.Normal = {0.0f, -1.0f, 1.0f};
    v.Uv = {0.25f, 0.75f};
    // The encoder gets a bare pointer and cannot check the room, so each buffer must hold at least
    // the stride of its format: 24 bytes for format 0 and 28 for format 1.
    std::vector<uint8_t> f0(24), f1(28);
    EncodeModelVertex(0, v, f0.data());
    EncodeModelVertex(1, v, f1.data());
    EXPECT_EQ(LeFloat(f0, 0), 1.5f);
    EXPECT_EQ(LeFloat(f0, 8), 3.0f);
    EXPECT_EQ(Le32(f0, 12), PackModelNormal(v.Normal));
    EXPECT_EQ(LeFloat(f0, 16), 0.25f);
    EXPECT_EQ(LeFloat(f0, 20), 0.75f);
    // The drawn format: four 16-bit normalised components, the uv at 20.
    EXPECT_EQ(int16_t(Le16(f1, 12)), 0);
    // Here the scale is 32767. The four components fill bytes 12 to 19, the last being a constant
    // 1.0, which pushes the uv to 20 and the stride to 28.
    EXPECT_EQ(int16_t(Le16(f1, 14)), -32767);
    EXPECT_EQ(int16_t(Le16(f1, 16)), 32767);
    EXPECT_EQ(int16_t(Le16(f1, 18)), 32767);
    EXPECT_EQ(LeFloat(f1, 20), 0.25f);
}

TEST(ModelWriter, HeaderAndChunksFollowInOrder)
{
    SModelFileLayout layout;
    const auto file = WriteModelFile(Sample(), ModelByteOrder::Little, {}, &layout);
    ASSERT_FALSE(file.empty());
    // The order tag is plain text, but the words after it are 32-bit values with the first letter
    // in the top byte. A little-endian file therefore shows them backwards, "MDL_" as "_LDM".
    EXPECT_EQ(Text(file, 0, 4), "LEND");
    EXPECT_EQ(Text(file, 4, 4), "_RMV");
    EXPECT_EQ(Text(file, 8, 4), "_LDM");
    EXPECT_EQ(Le32(file, 12), 389u);

    // 'MTR_' right after the header: counts, 60-byte materials, entries.
    ASSERT_EQ(layout.Materials, 16u);
    EXPECT_EQ(Le32(file, 16), ModelTag("MTR_"));
    EXPECT_EQ(Le32(file, 20), 2u);
    EXPECT_EQ(Le32(file, 24), 2u);
    // The tag and two counts take 12 bytes after offset 16, so the records start at 28 and 88. Two
    // records of 60 bytes end at 148, where the first texture entry begins.
    EXPECT_EQ(layout.MaterialRecords, (std::vector<size_t>{28, 88}));
    EXPECT_EQ(Le32(file, 28 + 48), 0x402u);
    ASSERT_EQ(layout.TextureEntries.size(), 2u);
    EXPECT_EQ(layout.TextureEntries[0], 148u);
    // Entries are not padded: the first takes a 4-byte length, a 24-byte header and "wall" with
    // its NUL, 33 bytes in all, so this one starts at the odd offset 181.
    const size_t t1 = layout.TextureEntries[1];
    // The length does not count its own four bytes, so the next entry or chunk is at t1 + 4 +
    // length.
    EXPECT_EQ(Le32(file, t1), 24u + 10); // header and "Roof&tile" with its NUL
    EXPECT_EQ(Le32(file, t1 + 4), ModelNameHash("ROOF&TILE"));
    EXPECT_EQ(Le32(file, t1 + 12), 0u);
    EXPECT_EQ(Le32(file, layout.TextureEntries[0] + 4 + 12), 0x21000000u); // the attribute byte
    EXPECT_EQ(Le32(file, layout.TextureEntries[0] + 4 + 16), 3u);
    EXPECT_EQ(Text(file, t1 + 28, 10), std::string("Roof&tile\0", 10));

    // 'MDL_' next: each image follows its sizes A and B; 'SHAP' after the
    // skinned model; then 'VERT' and 'INDX', and the file ends there.
    ASSERT_EQ(layout.Models, t1 + 4 + 34);
    EXPECT_EQ(Le32(file, layout.Models), ModelTag("MDL_"));
    EXPECT_EQ(Le32(file, layout.Models + 4), 2u);
    ASSERT_EQ(layout.Images.size(), 2u);
    // `at` is computed from the sizes found so far, and each recorded position is checked against
    // it. A gap or an overlap between images therefore fails at the first image it affects.
    size_t at = layout.Models + 8;
    for (const SModelImageLayout& image : layout.Images)
    {
        EXPECT_EQ(image.SizesAt, at);
        EXPECT_EQ(Le32(file, at), image.A);
        EXPECT_EQ(Le32(file, at + 4), image.B);
        EXPECT_EQ(image.Image, at + 8);
        at = image.Image + image.A + image.B;
        // Zero stands for "no such chunk" in the layout, which is unambiguous because the file
        // header occupies offset 0.
        if (image.Shap)
        {
            EXPECT_EQ(image.Shap, at);
            EXPECT_EQ(Le32(file, at), ModelTag("SHAP"));
            // An element costs 4 bytes for its 32-bit value and 2 for its 16-bit one, so three
            // elements make a chunk of 18 bytes behind its 8-byte tag and size.
            EXPECT_EQ(Le32(file, at + 4), 6 * image.MorphElements);
            at += 8 + 6 * image.MorphElements;
        }
    }
    EXPECT_EQ(layout.Images[0].Shap, 0u);
    EXPECT_EQ(layout.Images[1].MorphElements, 3u);
    ASSERT_EQ(layout.Vertices, at);
    EXPECT_EQ(Le32(file, at), ModelTag("VERT"));
    const uint32_t v = Le32(file, at + 4);
    // Three vertices for each part in turn: formats 0 and 1 of the near level, format 0 of the far
    // level and format 7 of the skinned mesh. That is 72 + 84 + 72 + 108 = 336 bytes.
    EXPECT_EQ(v, 24u * 3 + 28 * 3 + 24 * 3 + 36 * 3);
    ASSERT_EQ(layout.Indices, at + 8 + v);
    EXPECT_EQ(Le32(file, layout.Indices), ModelTag("INDX"));
    EXPECT_EQ(Le32(file, layout.Indices + 4), 4u * 6);
    EXPECT_EQ(file.size(), layout.Indices + 8 + 24);
}

TEST(ModelWriter, ImagesHoldOffsetsFromTheirStart)
{
    SModelFileLayout layout;
    const auto file = WriteModelFile(Sample(), ModelByteOrder::Little, {}, &layout);
    ASSERT_EQ(layout.Images.size(), 2u);
    const SModelImageLayout& plain = layout.Images[0];
    const size_t p = plain.Image;
    EXPECT_EQ(Le32(file, p + 4), 0x80112233u);
    EXPECT_EQ(LeFloat(file, p + 16), 2.5f);
    EXPECT_EQ(Le32(file, p + 20), 36u); // the root follows the header
    EXPECT_EQ(Le32(file, p + 24), 0xFFFFFFFFu);
    // This word is the offset of the skin block. A model without one stores 0xFFFFFFFF, and its
    // root directly follows the 36-byte header.
    EXPECT_EQ(Le32(file, p + 32), 0xFFFFFFFFu);
    ASSERT_EQ(plain.Nodes, (std::vector<uint32_t>{36, 132}));

    // Root: local values, name, data = its levels, no matrix, links.
    const size_t root = p + 36;
    EXPECT_EQ(LeFloat(file, root + 16), 1.0f);
    EXPECT_EQ(LeFloat(file, root + 48), 1.0f);
    EXPECT_EQ(LeFloat(file, root + 56), 3.0f);
    EXPECT_EQ(Le32(file, root + 64), NODE_MESH);
    EXPECT_EQ(Le32(file, root + 68), ModelNameHash("block"));
    // The name field is an offset from the start of the image, not from the node or the file, so
    // `p` is added. The same holds for the other offsets followed in this test, apart from those
    // into the vertex and index data.
    EXPECT_EQ(Text(file, p + Le32(file, root + 72), 6), std::string("block\0", 6));
    EXPECT_EQ(Le32(file, root + 76), plain.Levels[0]);
    EXPECT_EQ(Le32(file, root + 80), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(file, root + 84), plain.Links[0]);
    // The child owns a matrix buffer right behind it: 160 bytes.
    EXPECT_EQ(Le32(file, p + 132 + 80), 132u + 96);
    EXPECT_EQ(plain.Links[0], 132u + 160);
    const size_t links = p + plain.Links[0];
    EXPECT_EQ(Le32(file, links), 0u);
    EXPECT_EQ(Le32(file, links + 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(file, links + 8), 132u);
    EXPECT_EQ(Le32(file, links + 12), 0xFFFFFFFFu);
    EXPECT_EQ(LeFloat(file, links + 48), 2.0f); // rest translation y
    const size_t childLinks = p + plain.Links[1];
    EXPECT_EQ(Le32(file, childLinks), 1u);
    EXPECT_EQ(Le32(file, childLinks + 4), 36u);
    EXPECT_EQ(Le32(file, childLinks + 16), plain.Constraints[1]);
    const size_t constraint = p + plain.Constraints[1];
    // The 3 given in the sample ends up four bits higher in the constraint's first word.
    EXPECT_EQ(Le32(file, constraint), 0x30u);
    EXPECT_EQ(Le32(file, constraint + 16), ModelNameHash("block"));

    // Levels: counts and bits in word 0, the level count in the first only.
    ASSERT_EQ(plain.Levels.size(), 2u);
    const size_t l0 = p + plain.Levels[0], l1 = p + plain.Levels[1];
    // The word packs several values: 2 parts in the low bits, 2 levels from bit 20 and the bit for
    // long parts, 0xA00002 together. The second level gives its part count alone.
    EXPECT_EQ(Le32(file, l0), 2u | 2u << 20 | 0x800000);
    EXPECT_EQ(Le32(file, l1), 1u);
    EXPECT_EQ(Le32(file, l0 + 4), 0x01020304u);
    EXPECT_EQ(Le32(file, l0 + 12), plain.Parts[0][0]);
    // A long part takes 52 bytes and a plain one 40, so stepping through the parts depends on the
    // level's bit.
    EXPECT_EQ(plain.Parts[0][1] - plain.Parts[0][0], 52u);
    EXPECT_EQ(Le32(file, l1 + 12), plain.Parts[1][0]);
    EXPECT_EQ(Le32(file, l0 + 16), 0xFFFFFFFFu);

    // Parts: words, indices, ranges in the data blocks, counts.
    const size_t part1 = p + plain.Parts[0][1];
    // The sample does not set this bit on the part; the writer derives it from LongParts. The
    // reverse holds for the far part below, whose given bit is dropped because its level has
    // 40-byte parts.
    EXPECT_EQ(Le32(file, part1), PART_LONG_FORM);
    EXPECT_EQ(Le32(file, part1 + 4), 2u | 1u << 26);
    EXPECT_EQ(Le32(file, part1 + 8), PartShaderKind(20));
    // Eight 16-bit slots start here: the material, then up to seven textures. Slots left over hold
    // 0xFFFF, and there is no room for an eighth texture.
    EXPECT_EQ(Le16(file, part1 + 12), 1u);
    EXPECT_EQ(Le16(file, part1 + 14), 0u);
    EXPECT_EQ(Le16(file, part1 + 16), 1u);
    EXPECT_EQ(Le16(file, part1 + 18), 0xFFFFu);
    // Both offsets are in bytes within the model file's shared vertex and index data: 3 * 24 = 72
    // for the part before this one, and 3 * 2 = 6.
    EXPECT_EQ(Le32(file, part1 + 28), 72u);
    EXPECT_EQ(Le32(file, part1 + 32), 6u);
    EXPECT_EQ(Le16(file, part1 + 36), 1u);
    EXPECT_EQ(Le16(file, part1 + 38), 3u);
    EXPECT_EQ(Le32(file, part1 + 40), 0x00100400u);
    const size_t far = p + plain.Parts[1][0];
    EXPECT_EQ(Le32(file, far), 0u);
    // The data continues across levels, so the far part starts after both near parts at 72 + 84 =
    // 156, and its indices at byte 12.
    EXPECT_EQ(Le32(file, far + 28), 72u + 84);
    EXPECT_EQ(Le32(file, far + 32), 12u);
    EXPECT_EQ(plain.VertexStart, 0u);
    EXPECT_EQ(plain.VertexBytes, 72u + 84 + 72);
    // Follows the far part's offset into the vertex data itself. The 12 skips the position of its
    // first vertex, whose packed normal must be there.
    EXPECT_EQ(Le32(file, layout.VertexData + 72 + 84 + 12), PackModelNormal({0, 1, 0}));

    // Names close the image: A is where they start, B their bytes.
    EXPECT_EQ(plain.Names, (std::vector<uint32_t>{plain.A, plain.A + 6}));
    EXPECT_EQ(plain.B, 6u + 4);
}

TEST(ModelWriter, SkinAndMorphRecordsLink)
{
    SModelFileLayout layout;
    const auto file = WriteModelFile(Sample(), ModelByteOrder::Little, {}, &layout);
    const SModelImageLayout& s = layout.Images[1];
    const size_t p = s.Image;
    // The sample asks for MODEL_RIG alone; the writer adds MODEL_SKINNED because the model has a
    // skin block.
    EXPECT_EQ(Le32(file, p + 12), MODEL_RIG | MODEL_SKINNED);
    EXPECT_EQ(Le32(file, p + 20), 88u);
    EXPECT_EQ(Le32(file, p + 32), 36u);
    EXPECT_EQ(Le32(file, p + 36), 0x101u);
    EXPECT_EQ(Le32(file, p + 40), ModelNameHash("block"));

    ASSERT_EQ(s.Levels.size(), 1u);
    const size_t level = p + s.Levels[0];
    EXPECT_EQ(Le32(file, level), 1u | 1u << 20 | 0x40000 | 0x2000000);
    // The level has one field for both extras. It leads to a holder record, which carries the
    // morph set's offset at 4 and the palette's at 8.
    EXPECT_EQ(Le32(file, level + 16), s.Holders[0]);
    const size_t holder = p + s.Holders[0];
    EXPECT_EQ(Le32(file, holder + 4), s.MorphSets[0]);
    EXPECT_EQ(Le32(file, holder + 8), s.Palettes[0]);

    const size_t palette = p + s.Palettes[0];
    EXPECT_EQ(Le16(file, palette + 128), 1u);
    const size_t group = p + Le32(file, palette + 132);
    EXPECT_EQ(Le16(file, group), 2u);
    const size_t bones = p + Le32(file, group + 4);
    EXPECT_EQ(Le32(file, bones), ModelNameHash("rig"));
    EXPECT_EQ(Le32(file, bones + 4), ModelNameHash("bone"));
    // Two bone hashes of 4 bytes separate the lists, so the group's byte list starts 8 bytes after
    // its bone list.
    EXPECT_EQ(Le32(file, group + 8), Le32(file, group + 4) + 8);
    EXPECT_EQ(file[p + Le32(file, group + 8) + 2], 3);

    // One target of two channels: 2 + 1 elements; data B at 4 x the first
    // element, data A behind the 3 32-bit values.
    const size_t set = p + s.MorphSets[0];
    EXPECT_EQ(Le16(file, set), 1u);
    const size_t target = p + Le32(file, set + 4);
    EXPECT_EQ(Le32(file, target), 5u);
    EXPECT_EQ(Text(file, p + Le32(file, target + 4), 6), std::string("smile\0", 6));
    EXPECT_EQ(file[target + 12], 2);
    EXPECT_EQ(Le32(file, target + 16), 6u);
    const size_t channels = p + Le32(file, target + 24);
    EXPECT_EQ(Le16(file, channels), 2u);
    // Offsets count from the start of the shape data. The first channel's 16-bit values lie behind
    // the three 32-bit ones, at 3 * 4 = 12.
    EXPECT_EQ(Le32(file, channels + 4), 12u);
    EXPECT_EQ(Le32(file, channels + 8), 0u);
    EXPECT_EQ(Le16(file, channels + 12), 1u);
    EXPECT_EQ(file[channels + 12 + 2], 1); // the part
    // The second channel starts at element 2: its 16-bit value is at 12 + 2 * 2 = 16 and its
    // 32-bit one at 2 * 4 = 8.
    EXPECT_EQ(Le32(file, channels + 16), 12u + 4);
    EXPECT_EQ(Le32(file, channels + 20), 8u);
    const size_t shap = s.Shap + 8;
    EXPECT_EQ(Le32(file, shap), 10u);
    EXPECT_EQ(Le32(file, shap + 8), 12u);
    EXPECT_EQ(Le16(file, shap + 12), 20u);
    EXPECT_EQ(Le16(file, shap + 16), 22u);

    // The bind-matrix node's data is its matrix.
    const size_t bone = p + s.Nodes[2];
    // The node's type and its role share one word, so a reader must mask before comparing types.
    EXPECT_EQ(Le32(file, bone + 64), NODE_BIND_MATRIX | NodeRole(2));
    EXPECT_EQ(LeFloat(file, p + Le32(file, bone + 76)), 1.0f);
}

TEST(ModelWriter, MorphElementsFollowTheNodeWalk)
{
    // Root with children a, b; a has child c. The walk handles root, a, b
    // (a's sibling), then c: the block holds b's elements before c's.
    SModelFileDef file;
    SModelDef model;
    // Gives each node one target with a single element and uses the same number in both of its
    // arrays, so the order of the shape data shows which node was written when.
    auto morphNode = [](const char* name, int parent, uint32_t value)
    {
        SModelNodeDef n;
        n.Name = name;
        n.Parent = parent;
        n.Type = NODE_MESH;
        SModelLevelDef level;
        level.Parts = {Triangle(0, 0, {})};
        level.Morph = SMorphSetDef{{{name, 0, 0, {{{value}, {uint16_t(value)}}}}}};
        n.Levels = {level};
        return n;
    };
    SModelNodeDef root;
    root.Name = "root";
    // The list order is a, c, b with values 1, 3, 2. Writing elements in list order would pass the
    // first check below and fail the next two.
    model.Nodes = {root, morphNode("a", 0, 1), morphNode("c", 1, 3), morphNode("b", 0, 2)};
    file.Models = {model};
    SModelFileLayout layout;
    const auto bytes = WriteModelFile(file, ModelByteOrder::Little, {}, &layout);
    ASSERT_FALSE(bytes.empty());
    const size_t shap = layout.Images[0].Shap + 8;
    EXPECT_EQ(Le32(bytes, shap), 1u);
    EXPECT_EQ(Le32(bytes, shap + 4), 2u);
    EXPECT_EQ(Le32(bytes, shap + 8), 3u);
    EXPECT_EQ(Le16(bytes, shap + 12 + 2), 2u);
}

TEST(ModelWriter, BigEndianFileReversesExactlyTheSwappedFields)
{
    SModelFileLayout layout;
    // One layout serves both files: the byte order changes no size, so a field's offset is the
    // same in each. The offsets read below come from the little-endian bytes, since Le32 would
    // misread them in the other file.
    const auto le = WriteModelFile(Sample(), ModelByteOrder::Little, {}, &layout);
    const auto be = WriteModelFile(Sample(), ModelByteOrder::Big);
    ASSERT_EQ(le.size(), be.size());
    EXPECT_EQ(Text(be, 0, 4), "BEND");
    EXPECT_EQ(Text(be, 4, 8), "VMR_MDL_");

    SSwapCheck c;
    c.Words(4, 3);
    c.Words(16, 3);
    for (size_t m : layout.MaterialRecords)
    {
        // Fourteen words and one 16-bit field cover 58 of the 60 bytes. The two left out must stay
        // as they are, and the final comparison holds the writer to that.
        c.Words(m, 14);
        c.Half(m + 56);
    }
    for (size_t t : layout.TextureEntries)
    {
        c.Word(t);
        c.Word(t + 4);
        c.Words(t + 16, 3);
    }
    c.Words(layout.Models, 2);
    // The layout has positions but not how many constraints, bones or channels there are, so a
    // second copy of the description supplies the counts. It must match the one that was written.
    const SModelFileDef def = Sample();
    for (size_t m = 0; m < layout.Images.size(); ++m)
    {
        const SModelImageLayout& im = layout.Images[m];
        const SModelDef& model = def.Models[m];
        const size_t p = im.Image;
        c.Words(im.SizesAt, 2);
        c.Word(p);
        c.Words(p + 8, 6);
        if (model.Skin)
            c.Words(p + 32, 14);
        for (size_t n = 0; n < model.Nodes.size(); ++n)
        {
            // Covers 88 of the record's 96 bytes; the last 8 are expected unchanged.
            c.Words(p + im.Nodes[n], 22); // the block, flags, hash, name, data, matrix, links
            if (im.Links[n] != 0xFFFFFFFF)
                c.Words(p + im.Links[n], 14);
            if (im.Constraints[n] != 0xFFFFFFFF)
                c.Words(p + im.Constraints[n], 5 * int(model.Nodes[n].Constraints.size()));
        }
        // Levels, Parts, Holders, Palettes and MorphSets are numbered across all nodes of a model,
        // so this index runs on from node to node and starts again for the next model.
        size_t flat = 0;
        for (const SModelNodeDef& node : model.Nodes)
            for (const SModelLevelDef& level : node.Levels)
            {
                const size_t l = p + im.Levels[flat];
                c.Word(l);
                c.Word(l + 12);
                // An absent holder is 0xFFFFFFFF, which reads the same in both orders and needs no
                // entry.
                if (im.Holders[flat] != 0xFFFFFFFF)
                    c.Word(l + 16);
                for (size_t k = 0; k < level.Parts.size(); ++k)
                {
                    const size_t part = p + im.Parts[flat][k];
                    c.Words(part, 3);
                    for (int h = 0; h < 8; ++h)
                        c.Half(part + 12 + 2 * size_t(h));
                    c.Words(part + 28, 2);
                    c.Half(part + 36);
                    c.Half(part + 38);
                    if (level.LongParts)
                        c.Word(part + 40);
                }
                if (level.Skin)
                {
                    const size_t holder = p + im.Holders[flat], palette = p + im.Palettes[flat];
                    c.Word(holder + 8);
                    c.Half(palette + 128);
                    c.Half(palette + 130);
                    c.Word(palette + 132);
                    // Follows the first group alone, which is enough while the sample has one. A
                    // second group or morph target added to the sample needs a loop here, or its
                    // swapped fields show up as differences.
                    const size_t group = p + Le32(le, palette + 132);
                    c.Half(group);
                    c.Words(group + 4, 2);
                    c.Words(p + Le32(le, group + 4), int(level.Skin->Groups[0].Bones.size()));
                }
                if (level.Morph)
                {
                    const size_t holder = p + im.Holders[flat], set = p + im.MorphSets[flat];
                    c.Word(holder + 4);
                    c.Half(set);
                    c.Word(set + 4);
                    const size_t target = p + Le32(le, set + 4);
                    c.Words(target, 2);
                    c.Word(target + 16);
                    c.Word(target + 24);
                    const size_t channels = p + Le32(le, target + 24);
                    for (size_t ch = 0; ch < level.Morph->Targets[0].Channels.size(); ++ch)
                    {
                        c.Half(channels + 12 * ch);
                        c.Words(channels + 12 * ch + 4, 2);
                    }
                }
                ++flat;
            }
        if (im.Shap)
        {
            c.Words(im.Shap, 2 + int(im.MorphElements));
            for (uint32_t e = 0; e < im.MorphElements; ++e)
                c.Half(im.Shap + 8 + 4 * im.MorphElements + 2 * e);
        }
    }
    c.Words(layout.Vertices, 2);
    // Vertex data is swapped in whole 32-bit words whatever the format holds. In format 1 the
    // 16-bit components of the normal therefore also trade places in pairs.
    c.Words(layout.VertexData, int(Le32(le, layout.Vertices + 4) / 4));
    c.Words(layout.Indices, 2);
    // Indices are swapped as 16-bit values, 12 of them in the sample's 24 bytes.
    for (uint32_t i = 0; i < Le32(le, layout.Indices + 4) / 2; ++i)
        c.Half(layout.IndexData + 2 * i);

    std::vector<uint8_t> expected = le;
    std::memcpy(expected.data(), "BEND", 4);
    std::vector<bool> seen(le.size(), false);
    for (const auto& [at, width] : c.Swapped)
    {
        // A field listed twice would be reversed twice and look untouched, hiding a mistake in the
        // list above, so overlaps stop the test before any bytes are compared.
        for (int i = 0; i < width; ++i)
            ASSERT_FALSE(seen[at + i]) << "field listed twice at " << at;
        std::fill(seen.begin() + at, seen.begin() + at + width, true);
        std::reverse(expected.begin() + at, expected.begin() + at + width);
    }
    // Comparing whole files works both ways: a listed field that was not swapped fails, and so
    // does a swapped one that is not listed.
    for (size_t i = 0; i < le.size(); ++i)
        ASSERT_EQ(be[i], expected[i]) << "byte " << i;
    // The fields kept in their stored order are really there to be kept.
    const size_t p = layout.Images[0].Image;
    EXPECT_EQ(Le32(be, p + 4), 0x80112233u);
    EXPECT_EQ(Le32(be, p + layout.Images[0].Levels[0] + 4), 0x01020304u);
    EXPECT_EQ(Le32(be, p + layout.Images[0].Levels[0] + 8), 0x0A0B0C0Du);
}

TEST(ModelWriter, PatchedWordsFollowTheFileOrder)
{
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        SModelFileLayout layout;
        auto file = WriteModelFile(Sample(), order, {}, &layout);
        // The header's offset of the root node, known to be 36. Neither helper is told the byte
        // order, so it has to come from the file.
        const size_t root = layout.Images[0].Image + 20;
        EXPECT_EQ(ReadModelWord(file, root), 36u);
        PatchModelWord(file, root, 0x12345678);
        EXPECT_EQ(ReadModelWord(file, root), 0x12345678u);
        EXPECT_EQ(file[root], order == ModelByteOrder::Big ? 0x12 : 0x78);
        EXPECT_EQ(ReadModelWord(file, 8), ModelTag("MDL_"));
    }
}

TEST(ModelWriter, DataOrderAndGapsPlaceTheModelsData)
{
    SModelFileDef def = Sample();
    def.DataOrder = {1, 0};
    def.DataGap = 6; // rounded up to whole words
    SModelFileLayout layout;
    const auto file = WriteModelFile(def, ModelByteOrder::Little, {}, &layout);
    EXPECT_EQ(layout.Images[1].VertexStart, 8u);
    // The 6 becomes 8, and a gap precedes each model's data. Model 1 goes first with 108 vertex
    // bytes, so model 0 starts at 8 + 108 + 8 = 124, the value its first part must then hold.
    EXPECT_EQ(layout.Images[0].VertexStart, 8u + 108 + 8);
    EXPECT_EQ(layout.Images[1].IndexStart, 8u);
    // The index data gets the same gaps: 8, then 6 bytes for model 1's triangle, then 8, which
    // gives 22.
    EXPECT_EQ(layout.Images[0].IndexStart, 8u + 6 + 8);
    EXPECT_EQ(Le32(file, layout.Images[0].Image + layout.Images[0].Parts[0][0] + 28), 124u);

    // A model left out of the order keeps its image but adds no data, so the vertex chunk shrinks
    // to one gap and 108 bytes.
    def.DataOrder = {1};
    const auto onlyOne = WriteModelFile(def, ModelByteOrder::Little, {}, &layout);
    EXPECT_EQ(layout.Images[0].VertexBytes, 0u);
    EXPECT_EQ(Le32(onlyOne, layout.Vertices + 4), 8u + 108);
}

TEST(ModelWriter, FaultsSpoilWhatTheySay)
{
    struct Case
    {
        const char* Name;
        SModelFileFaults Faults;
        std::function<void(const std::vector<uint8_t>&, const SModelFileLayout&)> Check;
    };
    // Starts from default faults and lets the lambda change what the case is about, so each file
    // is spoiled in that one respect.
    auto faults = [](auto set)
    {
        SModelFileFaults f;
        set(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"no endian tag", faults([](auto& f) { f.NoEndianTag = true; }),
         [](auto& b, auto&) { EXPECT_EQ(Text(b, 0, 4), "XEND"); }},
        {"scene kind", faults([](auto& f) { f.Kind = ModelTag("SCN_"); }),
         [](auto& b, auto&) { EXPECT_EQ(Text(b, 8, 4), "_NCS"); }},
        {"version 388", faults([](auto& f) { f.Version = 388; }),
         [](auto& b, auto&) { EXPECT_EQ(Le32(b, 12), 388u); }},
        {"no materials", faults([](auto& f) { f.OmitMaterials = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(l.Materials, 0u);
             EXPECT_EQ(l.Models, 16u);
             EXPECT_EQ(Le32(b, 16), ModelTag("MDL_"));
         }},
        {"no models", faults([](auto& f) { f.OmitModels = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(l.Models, 0u);
             EXPECT_EQ(Le32(b, l.Vertices), ModelTag("VERT"));
         }},
        {"no shapes", faults([](auto& f) { f.OmitShapes = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(l.Images[1].Shap, 0u);
             // With no shape chunk in between, 'VERT' follows the second image's names directly.
             EXPECT_EQ(l.Vertices, l.Images[1].Image + l.Images[1].A + l.Images[1].B);
             EXPECT_EQ(Le32(b, l.Vertices), ModelTag("VERT"));
         }},
        {"no vertices", faults([](auto& f) { f.OmitVertices = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(l.Vertices, 0u);
             EXPECT_EQ(Le32(b, l.Indices), ModelTag("INDX"));
         }},
        {"no indices", faults([](auto& f) { f.OmitIndices = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(l.Indices, 0u);
             EXPECT_EQ(b.size(), l.VertexData + Le32(b, l.Vertices + 4));
         }},
        {"ends after the models", faults([](auto& f) { f.EndAfterModels = true; }),
         [](auto& b, auto& l) { EXPECT_EQ(b.size(), l.Images[1].Shap + 8 + 18); }},
        {"counts",
         faults(
             [](auto& f)
             {
                 f.MaterialCount = 2049;
                 f.TextureCount = 9000;
                 f.ModelCount = 16385;
             }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(Le32(b, 20), 2049u);
             EXPECT_EQ(Le32(b, 24), 9000u);
             EXPECT_EQ(Le32(b, l.Models + 4), 16385u);
             // The counts in the file are replaced without adding or removing records: the first
             // texture entry still follows the second material, with its true length of 29.
             EXPECT_EQ(Le32(b, l.MaterialRecords[1] + 60), 24u + 5); // the records stay
         }},
        {"sizes",
         faults(
             [](auto& f)
             {
                 f.ShapeSize = 17;
                 f.VertexSize = 0x7FFFFFFF;
                 f.IndexSize = 0;
             }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(Le32(b, l.Images[1].Shap + 4), 17u);
             EXPECT_EQ(Le32(b, l.Vertices + 4), 0x7FFFFFFFu);
             EXPECT_EQ(Le32(b, l.Indices + 4), 0u);
             // The false sizes change nothing but the size words. All 24 index bytes are still
             // written although the chunk claims to have none.
             EXPECT_EQ(b.size(), l.IndexData + 24);
         }},
        {"names without NUL", faults([](auto& f) { f.TextureNameWithoutNul = true; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(Le32(b, l.TextureEntries[0]), 24u + 4);
             EXPECT_EQ(Text(b, l.TextureEntries[0] + 28, 4), "wall");
             EXPECT_EQ(l.TextureEntries[1], l.TextureEntries[0] + 32);
         }},
        {"entry length", faults([](auto& f) { f.TextureEntryLength = 23; }),
         [](auto& b, auto& l)
         {
             EXPECT_EQ(Le32(b, l.TextureEntries[0]), 23u);
             // The false length, one less than the entry header, does not move what follows: the
             // next entry is still 4 + 29 bytes on.
             EXPECT_EQ(l.TextureEntries[1], l.TextureEntries[0] + 4 + 29);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        SModelFileLayout layout;
        const auto file = WriteModelFile(Sample(), ModelByteOrder::Little, c.Faults, &layout);
        ASSERT_FALSE(file.empty());
        c.Check(file, layout);
    }
}

TEST(ModelWriter, DescriptionsBeyondTheFormatWriteNothing)
{
    struct Case
    {
        const char* Name;
        std::function<void(SModelFileDef&)> Spoil;
    };
    // Returns a reference into the description it is given, so the cases change that copy. It
    // reaches the near level of the first model's root, which has two parts of three vertices
    // each.
    auto rootLevel = [](SModelFileDef& f) -> SModelLevelDef& { return f.Models[0].Nodes[0].Levels[0]; };
    const std::vector<Case> cases = {
        {"no nodes", [](SModelFileDef& f) { f.Models[0].Nodes.clear(); }},
        {"root with a parent", [](SModelFileDef& f) { f.Models[0].Nodes[0].Parent = 0; }},
        {"parent after the node", [](SModelFileDef& f) { f.Models[0].Nodes[1].Parent = 1; }},
        {"mesh without levels", [](SModelFileDef& f) { f.Models[0].Nodes[0].Levels.clear(); }},
        {"four levels",
         [](SModelFileDef& f) { f.Models[0].Nodes[0].Levels.resize(4, f.Models[0].Nodes[0].Levels[1]); }},
        {"levels on a plain node", [](SModelFileDef& f) { f.Models[0].Nodes[1].Levels.resize(1); }},
        {"64 parts", [&](SModelFileDef& f) { rootLevel(f).Parts.resize(64, rootLevel(f).Parts[0]); }},
        {"8 textures", [&](SModelFileDef& f) { rootLevel(f).Parts[0].Textures.assign(8, 0); }},
        {"index past the vertices", [&](SModelFileDef& f) { rootLevel(f).Parts[0].Indices[2] = 3; }},
        {"index count not whole triangles",
         [&](SModelFileDef& f) { rootLevel(f).Parts[0].Indices.push_back(0); }},
        {"format 15", [&](SModelFileDef& f) { rootLevel(f).Parts[0].Format = 15; }},
        {"16 constraints", [](SModelFileDef& f) { f.Models[0].Nodes[1].Constraints.resize(16); }},
        {"bound to no node", [](SModelFileDef& f) { f.Models[0].Nodes[1].Constraints[0].BoundNode = 2; }},
        {"channel arrays differ", [](SModelFileDef& f)
         { f.Models[1].Nodes[1].Levels[0].Morph->Targets[0].Channels[0].A.push_back(1); }},
    };
    // The unspoiled sample must be accepted first; otherwise the cases below could pass for a
    // reason unrelated to what they spoil.
    ASSERT_FALSE(WriteModelFile(Sample(), ModelByteOrder::Little).empty());
    for (const Case& c : cases)
    {
        // A fresh sample for each case keeps one defect from carrying over into the next. An empty
        // result is how the writer refuses.
        SModelFileDef def = Sample();
        c.Spoil(def);
        EXPECT_TRUE(WriteModelFile(def, ModelByteOrder::Little).empty()) << c.Name;
    }
}
