/*
 * Writes a complete model file, in either byte order, from a description of its models, materials
 * and textures. The work goes in two passes: PlanModel assigns every record an offset from the
 * first byte of its model's image and PlaceData lays out the shared vertex and index blocks, then
 * BuildImage and its helpers write the records with those offsets filled in. The second pass must
 * write exactly the sizes and the order that the first reserved, or the stored offsets point at
 * the wrong records. Everything is written little-endian through Emitter, which notes the fields
 * to reverse and does so at the very end. WriteModelFile checks all models first and runs these
 * steps in order, applying on request the deliberate faults it is given.
 */
#include "tools/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvtools
{

namespace
{

// Bytes with the places of every field that "BEND" stores reversed.
class Emitter
{
public:
    size_t Size() const { return Bytes.size(); }

    // Writes the word little-endian, whatever the target order, and notes its place so that Finish
    // can reverse it. Pass swapped = false for a word that has to keep its little-endian bytes in
    // a "BEND" file too. Returns where the word starts in this emitter.
    size_t Put32(uint32_t v, bool swapped = true)
    {
        const size_t at = Bytes.size();
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(uint8_t(v >> (8 * i)));
        if (swapped)
            Fields.push_back({at, 4});
        return at;
    }
    size_t PutFloat(float f, bool swapped = true)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return Put32(v, swapped);
    }
    size_t Put16(uint16_t v, bool swapped = true)
    {
        const size_t at = Bytes.size();
        Bytes.push_back(uint8_t(v));
        Bytes.push_back(uint8_t(v >> 8));
        if (swapped)
            Fields.push_back({at, 2});
        return at;
    }
    // Raw bytes, never reversed: tags, names and byte arrays go through here.
    void PutBytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        Bytes.insert(Bytes.end(), p, p + n);
    }
    void PutZeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
    void Pad4()
    {
        while (Bytes.size() % 4)
            Bytes.push_back(0);
    }
    // Vertex data: reversed as 32-bit words.
    void PutWords(const std::vector<uint8_t>& data)
    {
        // Vertex sizes are multiples of 4, so the words cover all the data. Elements made of
        // halfwords or bytes are reversed as part of their word too, which also swaps their places
        // within it.
        const size_t at = Bytes.size();
        Bytes.insert(Bytes.end(), data.begin(), data.end());
        for (size_t o = 0; o + 4 <= data.size(); o += 4)
            Fields.push_back({at + o, 4});
    }
    void Append(const Emitter& other)
    {
        // The other emitter's field places count from its own start, so they are moved by the
        // bytes already here. Without that, Finish would reverse the wrong ones.
        const size_t base = Bytes.size();
        Bytes.insert(Bytes.end(), other.Bytes.begin(), other.Bytes.end());
        for (const Field& f : other.Fields)
            Fields.push_back({base + f.At, f.Width});
    }
    // Call once and last: it reverses the noted fields in place and moves the bytes out of the
    // emitter.
    std::vector<uint8_t> Finish(ModelByteOrder order)
    {
        if (order == ModelByteOrder::Big)
            for (const Field& f : Fields)
                std::reverse(Bytes.begin() + f.At, Bytes.begin() + f.At + f.Width);
        return std::move(Bytes);
    }

private:
    struct Field
    {
        size_t At;
        uint8_t Width;
    };
    std::vector<uint8_t> Bytes;
    std::vector<Field> Fields;
};

// Stands for "no record" wherever an offset is stored. Its bytes read the same in both orders, so
// it makes no difference whether such a word is noted for reversal.
constexpr uint32_t NONE = 0xFFFFFFFF;
// Bits of a level's first word. PutLevelRecords sets them from what the level holds and ignores
// the caller's values for them.
constexpr uint32_t LEVEL_SKIN = 0x40000, LEVEL_LONG = 0x800000, LEVEL_MORPH = 0x2000000;

uint32_t FloatBits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Elements of the stored and drawn vertex formats, in their order.
enum Element : char
{
    POS = 'P',
    PACKED_NORMAL = 'N',
    NORMAL16 = 'n',
    PACKED_TANGENT = 'T',
    TANGENT16 = 't',
    UV = 'U',
    UV1 = 'V',
    COLOUR = 'C',
    WEIGHTS = 'W',
    BONES = 'I',
    NORMAL_FLOATS = 'F',
};

// Indexed by vertex format, each letter an Element. ModelVertexSize and EncodeModelVertex both
// walk these strings, so size and contents follow one table: format 2, "PNUV", is 12 + 4 + 8 + 8 =
// 32 bytes.
const char* const FORMAT_LAYOUTS[15] = {
    "PNU",   "PnU",  "PNUV", "PnUV",  "PUC",   "PF",     "PC",     "PNUWI",
    "PnUWI", "PNTU", "PntU", "PNTUV", "PntUV", "PNTUWI", "PntUWI",
};

// Must agree with what EncodeModelVertex writes for the element. The default of 8 takes in the
// 16-bit normals and tangents, both UV sets and the weights; a new element of another size needs a
// case of its own.
uint32_t ElementSize(char e)
{
    switch (e)
    {
    case POS:
    case NORMAL_FLOATS:
        return 12;
    case PACKED_NORMAL:
    case PACKED_TANGENT:
    case COLOUR:
    case BONES:
        return 4;
    default:
        return 8;
    }
}

// Drops the fraction where PackModelNormal rounds: 0.5 gives 16383.5 and so 16383. The range is
// symmetric, -32767 to 32767.
int16_t Normalised16(float v)
{
    const float s = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return int16_t(std::trunc(s));
}

// These helpers return the place after what they wrote, so calls can be chained. They write
// little-endian in all cases, as PutWords has the data reversed later.
uint8_t* PutLe32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
    return out + 4;
}
uint8_t* PutLe16(uint8_t* out, uint16_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    return out + 2;
}
uint8_t* PutFloats(uint8_t* out, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        out = PutLe32(out, FloatBits(v[i]));
    return out;
}
uint8_t* PutNormal16(uint8_t* out, const std::array<float, 3>& v)
{
    for (float c : v)
        out = PutLe16(out, uint16_t(Normalised16(c)));
    // A fourth halfword fills the element up to 8 bytes, holding 32767, the value Normalised16
    // gives for 1.
    return PutLe16(out, 32767);
}

// What a model contributes to the file, laid out before it is written.
struct SPlannedLevel
{
    // Points into the caller's description, which therefore has to outlive the plan.
    const SModelLevelDef* Def = nullptr;
    uint32_t Parts = 0, Holder = NONE, Palette = NONE, Groups = NONE, Set = NONE, Targets = NONE;
    // PartOffsets has one entry per part, BoneArrays and SecondArrays one per skin group, and
    // ChannelArrays and TargetNames one per morph target, so the writers can index them alongside
    // the description.
    std::vector<uint32_t> PartOffsets, BoneArrays, SecondArrays, ChannelArrays, TargetNames;
    std::vector<std::vector<uint32_t>> ChannelElements; // per target, per channel: first element
};

// Places of one node's records. Offsets count from the image's first byte, while FirstChild and
// NextSibling are node numbers with -1 for none.
struct SPlannedNode
{
    uint32_t Offset = 0, Links = NONE, Constraints = NONE, Data = 0, Name = 0;
    int FirstChild = -1, NextSibling = -1;
    uint32_t LevelArray = NONE;
    std::vector<SPlannedLevel> Levels;
};

struct SPlannedModel
{
    const SModelDef* Def = nullptr;
    uint32_t HeaderSize = 36;
    std::vector<SPlannedNode> Nodes;
    // A is the size of the records, header included, and so the place where the names start; B is
    // the size of the names after them.
    uint32_t A = 0, B = 0;
    uint32_t Elements = 0;
    bool HasMorph = false; // a morph level with parts: the file holds a 'SHAP' block
    std::vector<uint32_t> ShapeB;
    std::vector<uint16_t> ShapeA;
};

// A lone root without constraints gets no links record unless it is forced. It reads FirstChild,
// so PlanModel has to join up the tree before asking.
bool NeedsLinks(const SModelNodeDef& node, const SPlannedNode& plan)
{
    return node.Parent >= 0 || plan.FirstChild >= 0 || !node.Constraints.empty() || node.ForceLinks;
}

// The limits come from the record: seven texture slots with a 3-bit count, and 16-bit counts for
// vertices and triangles. A vertex size of 0 means an unknown format.
bool ValidPart(const SModelPartDef& part)
{
    if (part.Textures.size() > 7 || part.Vertices.size() > 0xFFFF || part.Indices.size() % 3 != 0 ||
        part.Indices.size() / 3 > 0xFFFF || ModelVertexSize(part.Format) == 0)
        return false;
    for (uint16_t i : part.Indices)
        if (i >= part.Vertices.size())
            return false;
    return true;
}

bool ValidModel(const SModelDef& model)
{
    // Node 0 is the root, and the loop below lets no other node go without a parent.
    if (model.Nodes.empty() || model.Nodes[0].Parent != -1)
        return false;
    for (size_t i = 0; i < model.Nodes.size(); ++i)
    {
        const SModelNodeDef& node = model.Nodes[i];
        // A parent must come before its children. That rules out cycles, and the tree walk in
        // PlanModel relies on it to end.
        if (i > 0 && (node.Parent < 0 || size_t(node.Parent) >= i))
            return false;
        // The count is stored in the low 4 bits of the links record.
        if (node.Constraints.size() > 15)
            return false;
        for (const SNodeConstraintDef& c : node.Constraints)
            if (c.BoundNode >= int(model.Nodes.size()))
                return false;
        const bool mesh = (node.Type & 15) == NODE_MESH;
        // A mesh node needs one to three levels, as the count is stored in two bits; other node
        // types may have none.
        if (mesh ? node.Levels.empty() || node.Levels.size() > 3 : !node.Levels.empty())
            return false;
        for (const SModelLevelDef& level : node.Levels)
        {
            // The part count has the low 6 bits of the level's first word.
            if (level.Parts.size() > 63)
                return false;
            for (const SModelPartDef& part : level.Parts)
                if (!ValidPart(part))
                    return false;
            if (level.Morph)
                for (const SMorphTargetDef& t : level.Morph->Targets)
                {
                    if (t.Channels.size() > 255)
                        return false;
                    // A and B are parallel arrays addressed by one element number, so their
                    // lengths must match, and the length has to fit 16 bits.
                    for (const SMorphChannelDef& c : t.Channels)
                        if (c.A.size() != c.B.size() || c.B.size() > 0xFFFF)
                            return false;
                }
        }
    }
    return true;
}

// Places every record of the image; offsets from the image's first byte.
SPlannedModel PlanModel(const SModelDef& model)
{
    SPlannedModel plan;
    plan.Def = &model;
    plan.HeaderSize = model.Skin ? 88 : 36;
    const size_t n = model.Nodes.size();
    plan.Nodes.resize(n);
    // Children are chained in node order: if nodes 1 and 2 both have parent 0, node 0 gets
    // FirstChild 1 and node 1 gets NextSibling 2.
    std::vector<int> lastChild(n, -1);
    for (size_t i = 1; i < n; ++i)
    {
        const int p = model.Nodes[i].Parent;
        if (lastChild[p] < 0)
            plan.Nodes[p].FirstChild = int(i);
        else
            plan.Nodes[lastChild[p]].NextSibling = int(i);
        lastChild[p] = int(i);
    }

    // From here on pos runs through the image in the order in which BuildImage writes it. A record
    // added or resized in one place must change in the other as well.
    uint32_t pos = plan.HeaderSize;
    for (size_t i = 0; i < n; ++i)
    {
        plan.Nodes[i].Offset = pos;
        // 16 floats, 6 words and 8 bytes make 96; a matrix buffer of 64 bytes sits directly behind
        // its node.
        pos += model.Nodes[i].MatrixBuffer ? 160 : 96;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const SModelNodeDef& node = model.Nodes[i];
        SPlannedNode& pn = plan.Nodes[i];
        if (NeedsLinks(node, pn))
        {
            pn.Links = pos;
            // Five words and nine floats.
            pos += 56;
        }
        if (!node.Constraints.empty())
        {
            pn.Constraints = pos;
            pos += 20 * uint32_t(node.Constraints.size());
        }
        if ((node.Type & 15) == NODE_BIND_MATRIX)
        {
            pn.Data = pos;
            pos += 64;
        }
        if (node.Levels.empty())
            continue;
        // A mesh node's data offset points at its level records, which stand together ahead of the
        // parts of all its levels.
        pn.LevelArray = pn.Data = pos;
        pos += 20 * uint32_t(node.Levels.size());
        for (const SModelLevelDef& level : node.Levels)
        {
            SPlannedLevel pl;
            pl.Def = &level;
            pl.Parts = pos;
            // Three words, eight halfwords, two offsets and two counts make 40 bytes; the long
            // form adds 12.
            const uint32_t stride = level.LongParts ? 52 : 40;
            for (size_t k = 0; k < level.Parts.size(); ++k)
                pl.PartOffsets.push_back(pos + stride * uint32_t(k));
            pos += stride * uint32_t(level.Parts.size());
            // Skin and morph share one holder of three words, so a level with both still reserves
            // it once.
            if (level.Skin || level.Morph)
            {
                pl.Holder = pos;
                pos += 12;
            }
            if (level.Skin)
            {
                pl.Palette = pos;
                pos += 144;
                pl.Groups = pos;
                pos += 12 * uint32_t(level.Skin->Groups.size());
                for (const SSkinGroupDef& g : level.Skin->Groups)
                {
                    pl.BoneArrays.push_back(g.Bones.empty() ? NONE : pos);
                    pos += 4 * uint32_t(g.Bones.size());
                    pl.SecondArrays.push_back(g.Second.empty() ? NONE : pos);
                    // Rounded up to a multiple of 4, so 5 bytes take 8. Pad4 in PutLevelData
                    // writes the matching zeros.
                    pos += (uint32_t(g.Second.size()) + 3) & ~3u;
                }
            }
            if (level.Morph)
            {
                pl.Set = pos;
                pos += 8;
                pl.Targets = pos;
                pos += 28 * uint32_t(level.Morph->Targets.size());
                for (const SMorphTargetDef& t : level.Morph->Targets)
                {
                    pl.ChannelArrays.push_back(t.Channels.empty() ? NONE : pos);
                    pos += 12 * uint32_t(t.Channels.size());
                }
                if (!level.Parts.empty())
                    plan.HasMorph = true;
            }
            pn.Levels.push_back(std::move(pl));
        }
    }
    // All records are placed by now. Names follow without padding, each with its closing NUL:
    // those of the nodes first, then those of the morph targets.
    plan.A = pos;
    for (size_t i = 0; i < n; ++i)
    {
        plan.Nodes[i].Name = pos;
        pos += uint32_t(model.Nodes[i].Name.size()) + 1;
    }
    for (SPlannedNode& pn : plan.Nodes)
        for (SPlannedLevel& pl : pn.Levels)
            if (pl.Def->Morph)
                for (const SMorphTargetDef& t : pl.Def->Morph->Targets)
                {
                    pl.TargetNames.push_back(pos);
                    pos += uint32_t(t.Name.size()) + 1;
                }
    plan.B = pos - plan.A;

    // Morph elements in the order of the engine's node walk: a node, then its
    // next sibling's subtree, then its first child's.
    std::vector<int> stack{0};
    // The child is pushed before the sibling, so the sibling is popped first. With nodes 1 and 3
    // under 0 and node 2 under 1, the order is 0, 1, 3, 2.
    while (!stack.empty())
    {
        const int i = stack.back();
        stack.pop_back();
        for (SPlannedLevel& pl : plan.Nodes[i].Levels)
        {
            if (!pl.Def->Morph)
                continue;
            for (const SMorphTargetDef& t : pl.Def->Morph->Targets)
            {
                std::vector<uint32_t> firsts;
                for (const SMorphChannelDef& c : t.Channels)
                {
                    // One running number serves the whole model. It indexes ShapeA and ShapeB
                    // alike, since both grow by the same length for each channel.
                    firsts.push_back(plan.Elements);
                    plan.Elements += uint32_t(c.B.size());
                    plan.ShapeB.insert(plan.ShapeB.end(), c.B.begin(), c.B.end());
                    plan.ShapeA.insert(plan.ShapeA.end(), c.A.begin(), c.A.end());
                }
                pl.ChannelElements.push_back(std::move(firsts));
            }
        }
        if (plan.Nodes[i].FirstChild >= 0)
            stack.push_back(plan.Nodes[i].FirstChild);
        if (plan.Nodes[i].NextSibling >= 0)
            stack.push_back(plan.Nodes[i].NextSibling);
    }
    return plan;
}

// Where one model's vertices and indices went in the two data blocks.
struct SPlacedData
{
    // Nodes without levels have an empty entry too, so node numbers index these directly. The
    // offsets are in bytes from the start of the block's data, not of the model's share.
    std::vector<std::vector<std::vector<uint32_t>>> VertexOffsets, IndexOffsets; // node, level, part
    uint32_t VertexStart = 0, VertexBytes = 0, IndexStart = 0, IndexBytes = 0;
};

// Writes the 16 floats at the head of a node record. A raw Block replaces the separate fields
// entirely; otherwise floats 0 to 3 stay zero, with scale from 4, Euler angles from 8, EulerW at
// 11 and translation from 12.
void PutLocalBlock(Emitter& out, const SModelNodeDef& node)
{
    std::array<float, 16> block{};
    if (node.Block)
        block = *node.Block;
    else
    {
        std::copy(node.Scale.begin(), node.Scale.end(), block.begin() + 4);
        std::copy(node.Euler.begin(), node.Euler.end(), block.begin() + 8);
        block[11] = node.EulerW;
        std::copy(node.Translation.begin(), node.Translation.end(), block.begin() + 12);
    }
    for (float f : block)
        out.PutFloat(f);
}

void PutPart(Emitter& out, const SModelPartDef& part, bool longForm, uint32_t vertexOffset,
             uint32_t indexOffset)
{
    // The engine swaps the word at 40 of any part with bit 0: in a level of
    // 40-byte parts that word is the next part's.
    const uint32_t first = longForm ? part.FirstWord | PART_LONG_FORM : part.FirstWord & ~PART_LONG_FORM;
    // The texture count and the format are derived, so the caller's bits for them are cleared
    // first. Two textures in format 7 give 2 | 7 << 26 = 0x1C000002 on top of the other bits.
    const uint32_t second =
        (part.SecondWord & ~(7u | 15u << 26)) | uint32_t(part.Textures.size()) | (part.Format & 15) << 26;
    out.Put32(first);
    out.Put32(second);
    out.Put32(part.ThirdWord);
    out.Put16(part.Material);
    // All seven slots are written, the unused ones as 0xFFFF, so the record keeps its fixed size.
    for (size_t t = 0; t < 7; ++t)
        out.Put16(t < part.Textures.size() ? part.Textures[t] : 0xFFFF);
    out.Put32(vertexOffset);
    out.Put32(indexOffset);
    out.Put16(uint16_t(part.Indices.size() / 3));
    out.Put16(uint16_t(part.Vertices.size()));
    if (longForm)
    {
        out.Put32(part.LongWord, (first & PART_LONG_FORM) != 0);
        out.PutBytes(part.LongTail.data(), part.LongTail.size());
    }
}

void PutLevelRecords(Emitter& out, const SModelNodeDef& node, const SPlannedNode& pn)
{
    for (size_t l = 0; l < pn.Levels.size(); ++l)
    {
        const SModelLevelDef& level = node.Levels[l];
        // Clears the bits that are derived here, so a stale count or flag in Word0 cannot
        // contradict the level's contents.
        uint32_t word0 = (level.Word0 & ~(63u | 3u << 20 | LEVEL_SKIN | LEVEL_LONG | LEVEL_MORPH)) |
                         uint32_t(level.Parts.size());
        // The level count is stored in the first record alone. For the first of two levels, with
        // five parts and a skin, the derived bits are 5 | 2 << 20 | 0x40000 = 0x240005.
        if (l == 0)
            word0 |= uint32_t(node.Levels.size()) << 20;
        word0 |= (level.Skin ? LEVEL_SKIN : 0) | (level.LongParts ? LEVEL_LONG : 0) |
                 (level.Morph ? LEVEL_MORPH : 0);
        out.Put32(word0);
        out.Put32(level.RendererValue, false);
        out.Put32(level.Word8, false);
        out.Put32(pn.Levels[l].Parts);
        out.Put32(pn.Levels[l].Holder, pn.Levels[l].Holder != NONE);
    }
}

// Writes what follows the level records, in the order PlanModel reserved it: parts, holder, skin
// palette with its groups and arrays, then the morph set. elements is the total for the whole
// model, not for this level.
void PutLevelData(Emitter& out, const SPlannedLevel& pl, const std::vector<uint32_t>& vertexOffsets,
                  const std::vector<uint32_t>& indexOffsets, uint32_t elements)
{
    const SModelLevelDef& level = *pl.Def;
    for (size_t k = 0; k < level.Parts.size(); ++k)
        PutPart(out, level.Parts[k], level.LongParts, vertexOffsets[k], indexOffsets[k]);
    if (pl.Holder != NONE)
    {
        // The holder is a zero word, then the morph set's offset and the palette's, with NONE for
        // the one the level lacks.
        out.Put32(0, false);
        out.Put32(pl.Set, pl.Set != NONE);
        out.Put32(pl.Palette, pl.Palette != NONE);
    }
    if (level.Skin)
    {
        const SSkinPaletteDef& skin = *level.Skin;
        out.PutBytes(skin.Head.data(), skin.Head.size());
        out.Put16(uint16_t(skin.Groups.size()));
        out.Put16(skin.Flags);
        out.Put32(pl.Groups);
        out.PutZeros(8);
        // All group records come first and their arrays after them, so each record points forward
        // to an array not yet written.
        for (size_t g = 0; g < skin.Groups.size(); ++g)
        {
            out.Put16(uint16_t(skin.Groups[g].Bones.size()));
            out.Put16(0, false);
            out.Put32(pl.BoneArrays[g]);
            out.Put32(pl.SecondArrays[g]);
        }
        for (const SSkinGroupDef& g : skin.Groups)
        {
            for (uint32_t bone : g.Bones)
                out.Put32(bone);
            out.PutBytes(g.Second.data(), g.Second.size());
            out.Pad4();
        }
    }
    if (level.Morph)
    {
        const SMorphSetDef& set = *level.Morph;
        out.Put16(uint16_t(set.Targets.size()));
        out.Put16(0, false);
        out.Put32(pl.Targets);
        for (size_t t = 0; t < set.Targets.size(); ++t)
        {
            out.Put32(set.Targets[t].Word0);
            out.Put32(pl.TargetNames[t]);
            out.PutZeros(4);
            // ValidModel limits the channels to 255, so the count fits this byte.
            const uint8_t channels = uint8_t(set.Targets[t].Channels.size());
            out.PutBytes(&channels, 1);
            out.PutZeros(3);
            out.Put32(set.Targets[t].Word16);
            out.PutZeros(4);
            out.Put32(pl.ChannelArrays[t]);
        }
        // A second loop, because the channel records of all targets lie behind the last target
        // record.
        for (size_t t = 0; t < set.Targets.size(); ++t)
            for (size_t c = 0; c < set.Targets[t].Channels.size(); ++c)
            {
                const uint32_t count = uint32_t(set.Targets[t].Channels[c].B.size());
                const uint32_t first = pl.ChannelElements[t][c];
                out.Put16(uint16_t(count));
                out.PutBytes(&set.Targets[t].Channels[c].Part, 1);
                out.PutZeros(1);
                // Offsets into the shape data, where all 32-bit values stand before the 16-bit
                // ones. With 10 elements and first 3, A is at 40 + 6 = 46 and B at 12. A channel
                // without elements gets NONE for both.
                out.Put32(count ? 4 * elements + 2 * first : NONE); // data A: the 16-bit values
                out.Put32(count ? 4 * first : NONE);                // data B: the 32-bit values
            }
    }
}

// Writes one model's image as PlanModel laid it out. It uses an emitter of its own, so places in
// it equal the planned offsets, and Append later moves them into the file.
Emitter BuildImage(const SPlannedModel& plan, const SPlacedData& placed)
{
    const SModelDef& model = *plan.Def;
    Emitter out;
    out.Put32(model.Word0);
    out.Put32(model.Colour, false);
    out.Put32(model.Word2);
    out.Put32(model.Flags | (model.Skin ? MODEL_SKINNED : 0));
    out.PutFloat(model.Radius);
    // The header's size is also the offset of the root node, which comes right after it.
    out.Put32(plan.HeaderSize);
    out.Put32(uint32_t(model.Next));
    out.Put32(uint32_t(model.Prev));
    // The skin words start at 36, directly behind these nine header words.
    out.Put32(model.Skin ? 36 : NONE, model.Skin.has_value());
    if (model.Skin)
        for (uint32_t w : *model.Skin)
            out.Put32(w);

    for (size_t i = 0; i < model.Nodes.size(); ++i)
    {
        const SModelNodeDef& node = model.Nodes[i];
        const SPlannedNode& pn = plan.Nodes[i];
        PutLocalBlock(out, node);
        // The type owns the low 4 bits, so those of Flags are masked out.
        out.Put32((node.Type & 15) | (node.Flags & ~15u));
        out.Put32(ModelNameHash(node.Name));
        out.Put32(pn.Name);
        out.Put32(pn.Data);
        // The buffer follows the 96-byte record. Its floats are written without reversal in either
        // byte order.
        out.Put32(node.MatrixBuffer ? pn.Offset + 96 : NONE);
        out.Put32(pn.Links);
        out.PutBytes(&node.CachedColour, 1);
        out.PutZeros(7);
        if (node.MatrixBuffer)
            for (float f : *node.MatrixBuffer)
                out.PutFloat(f, false);
    }
    // A second pass, as PlanModel puts the variable records of all nodes behind the last fixed
    // node record.
    for (size_t i = 0; i < model.Nodes.size(); ++i)
    {
        const SModelNodeDef& node = model.Nodes[i];
        const SPlannedNode& pn = plan.Nodes[i];
        if (pn.Links != NONE)
        {
            out.Put32(uint32_t(node.Constraints.size()) | (node.LinksWord0 & ~15u));
            out.Put32(node.Parent >= 0 ? plan.Nodes[node.Parent].Offset : NONE);
            out.Put32(pn.FirstChild >= 0 ? plan.Nodes[pn.FirstChild].Offset : NONE);
            out.Put32(pn.NextSibling >= 0 ? plan.Nodes[pn.NextSibling].Offset : NONE);
            out.Put32(pn.Constraints);
            std::array<float, 9> rest{};
            // An explicit rest pose wins; otherwise it repeats the node's own scale, Euler angles
            // and translation.
            if (node.Rest)
                rest = *node.Rest;
            else
            {
                std::copy(node.Scale.begin(), node.Scale.end(), rest.begin());
                std::copy(node.Euler.begin(), node.Euler.end(), rest.begin() + 3);
                std::copy(node.Translation.begin(), node.Translation.end(), rest.begin() + 6);
            }
            for (float f : rest)
                out.PutFloat(f);
        }
        for (const SNodeConstraintDef& c : node.Constraints)
        {
            const bool bound = c.BoundNode >= 0;
            // Component takes bits 0 to 3 and Kind bits 4 to 7, while bit 8 says whether the
            // target is bound. Component 2 and Kind 1 on a bound node give 0x112, with the
            // caller's flags above that.
            out.Put32((c.Component & 15) | (c.Kind & 15) << 4 | (c.Flags & ~0xFFu & ~0x100u) |
                      (bound ? 0x100 : 0));
            out.Put32(c.Factor);
            out.Put32(c.Word8);
            out.Put32(c.Word12);
            // Bit 8 decides how this word is read: a node offset when bound, the hash of the
            // target's name when not.
            out.Put32(bound ? plan.Nodes[c.BoundNode].Offset : ModelNameHash(c.Target));
        }
        if ((node.Type & 15) == NODE_BIND_MATRIX)
            for (float f : node.BindMatrix)
                out.PutFloat(f, false);
        if (node.Levels.empty())
            continue;
        PutLevelRecords(out, node, pn);
        for (size_t l = 0; l < pn.Levels.size(); ++l)
            PutLevelData(out, pn.Levels[l], placed.VertexOffsets[i][l], placed.IndexOffsets[i][l],
                         plan.Elements);
    }
    for (const SModelNodeDef& node : model.Nodes)
        out.PutBytes(node.Name.c_str(), node.Name.size() + 1);
    for (const SPlannedNode& pn : plan.Nodes)
        for (const SPlannedLevel& pl : pn.Levels)
            if (pl.Def->Morph)
                for (const SMorphTargetDef& t : pl.Def->Morph->Targets)
                    out.PutBytes(t.Name.c_str(), t.Name.size() + 1);
    return out;
}

void PutMaterials(Emitter& out, const SModelFileDef& file, const SModelFileFaults& faults,
                  SModelFileLayout& layout)
{
    layout.Materials = out.Size();
    out.Put32(ModelTag("MTR_"));
    // A fault replaces the stored count alone. All the records are still written, so count and
    // contents disagree as intended.
    out.Put32(faults.MaterialCount.value_or(uint32_t(file.Materials.size())));
    out.Put32(faults.TextureCount.value_or(uint32_t(file.Textures.size())));
    for (const SModelMaterialDef& m : file.Materials)
    {
        layout.MaterialRecords.push_back(out.Size());
        for (uint32_t w : m.Words)
            out.Put32(w);
        out.Put16(m.Slot);
        out.Put16(m.References, false);
    }
    for (const SModelTextureDef& t : file.Textures)
    {
        const size_t nameBytes = t.Name.size() + (faults.TextureNameWithoutNul ? 0 : 1);
        layout.TextureEntries.push_back(out.Size());
        // The length leaves out its own word: 24 covers the six words after it, so "road.dds" with
        // its NUL gives 24 + 9 = 33.
        out.Put32(faults.TextureEntryLength.value_or(uint32_t(24 + nameBytes)));
        std::string upper = t.Name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        // The hash is taken from the name with its ASCII letters in upper case, while the name
        // itself is written as given.
        out.Put32(ModelNameHash(upper));
        out.Put32(t.Word4, false);
        out.Put32(t.Word8, false);
        out.Put32(uint32_t(t.Attribute) << 24);
        out.Put32(uint32_t(t.Flags) | uint32_t(t.Halfword18) << 16);
        out.Put32(t.Word20);
        out.PutBytes(t.Name.c_str(), nameBytes);
    }
}

// Lays out the vertex and index blocks in the description's order.
void PlaceData(const SModelFileDef& file, std::vector<SPlacedData>& placed, std::vector<uint8_t>& vertices,
               std::vector<uint16_t>& indices)
{
    placed.assign(file.Models.size(), {});
    for (size_t m = 0; m < file.Models.size(); ++m)
        for (const SModelNodeDef& node : file.Models[m].Nodes)
        {
            // Sized for all models before any data is placed, so a model that DataOrder leaves out
            // still has offsets to write, all of them 0.
            placed[m].VertexOffsets.emplace_back();
            placed[m].IndexOffsets.emplace_back();
            for (const SModelLevelDef& level : node.Levels)
            {
                placed[m].VertexOffsets.back().emplace_back(level.Parts.size(), 0);
                placed[m].IndexOffsets.back().emplace_back(level.Parts.size(), 0);
            }
        }
    std::vector<int> order = file.DataOrder;
    if (order.empty())
        for (size_t m = 0; m < file.Models.size(); ++m)
            order.push_back(int(m));
    // Rounded up to 4 so that the vertex data stays word-aligned: a gap of 5 becomes 8 bytes, or
    // four 16-bit indices. It goes in front of each placed model, the first included.
    const uint32_t gap = (file.DataGap + 3) & ~3u;
    for (int m : order)
    {
        // Numbers that name no model are skipped.
        if (m < 0 || size_t(m) >= file.Models.size())
            continue;
        vertices.insert(vertices.end(), gap, 0);
        indices.insert(indices.end(), gap / 2, 0);
        SPlacedData& p = placed[m];
        p.VertexStart = uint32_t(vertices.size());
        p.IndexStart = uint32_t(indices.size() * 2);
        const SModelDef& model = file.Models[m];
        for (size_t i = 0; i < model.Nodes.size(); ++i)
            for (size_t l = 0; l < model.Nodes[i].Levels.size(); ++l)
                for (size_t k = 0; k < model.Nodes[i].Levels[l].Parts.size(); ++k)
                {
                    const SModelPartDef& part = model.Nodes[i].Levels[l].Parts[k];
                    p.VertexOffsets[i][l][k] = uint32_t(vertices.size());
                    // Doubled because the offset is in bytes while the vector counts 16-bit
                    // indices.
                    p.IndexOffsets[i][l][k] = uint32_t(indices.size() * 2);
                    const uint32_t size = ModelVertexSize(part.Format);
                    for (const SModelVertex& v : part.Vertices)
                    {
                        // Kept as an index, since resize may move the buffer.
                        const size_t at = vertices.size();
                        vertices.resize(at + size);
                        EncodeModelVertex(part.Format, v, vertices.data() + at);
                    }
                    indices.insert(indices.end(), part.Indices.begin(), part.Indices.end());
                }
        p.VertexBytes = uint32_t(vertices.size()) - p.VertexStart;
        p.IndexBytes = uint32_t(indices.size() * 2) - p.IndexStart;
    }
}

// Copies the planned places out for the caller. Nodes, links, constraints and names have one entry
// per node, whereas the level lists run on through the nodes in order, one entry per level. The
// record offsets count from the image's start and not the file's.
void RecordImageLayout(const SPlannedModel& plan, const SPlacedData& placed, SModelImageLayout& out)
{
    out.A = plan.A;
    out.B = plan.B;
    out.MorphElements = plan.Elements;
    for (const SPlannedNode& pn : plan.Nodes)
    {
        out.Nodes.push_back(pn.Offset);
        out.Links.push_back(pn.Links);
        out.Constraints.push_back(pn.Constraints);
        out.Names.push_back(pn.Name);
        for (size_t l = 0; l < pn.Levels.size(); ++l)
        {
            out.Levels.push_back(pn.LevelArray + 20 * uint32_t(l));
            out.Parts.push_back(pn.Levels[l].PartOffsets);
            out.Holders.push_back(pn.Levels[l].Holder);
            out.Palettes.push_back(pn.Levels[l].Palette);
            out.MorphSets.push_back(pn.Levels[l].Set);
        }
    }
    out.VertexStart = placed.VertexStart;
    out.VertexBytes = placed.VertexBytes;
    out.IndexStart = placed.IndexStart;
    out.IndexBytes = placed.IndexBytes;
}

} // namespace

// Rotates left by 7 and adds each character as a signed value, so bytes above 127 subtract. "AB"
// gives 65 * 128 + 66 = 8386, and an empty name gives 0.
uint32_t ModelNameHash(const std::string& name)
{
    uint32_t h = 0;
    for (char c : name)
        h = ((h << 7) | (h >> 25)) + uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

// Returns 0 for an unknown format, which ValidPart uses to reject the part.
uint32_t ModelVertexSize(uint32_t format)
{
    if (format >= 15)
        return 0;
    uint32_t size = 0;
    for (const char* e = FORMAT_LAYOUTS[format]; *e; ++e)
        size += ElementSize(*e);
    return size;
}

// Packs three signed 10-bit values, x lowest, and leaves the top two bits 0. (0, 0, 1) gives 511
// << 20 = 0x1FF00000, and -1 is stored as 0x201.
uint32_t PackModelNormal(const std::array<float, 3>& v)
{
    uint32_t word = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Infinity and NaN become 0, because the clamp would let a NaN through to the rounding.
        const float c = std::isfinite(v[i]) ? v[i] : 0.0f;
        const int32_t q = int32_t(std::lround(std::clamp(c * 511.0f, -511.0f, 511.0f)));
        word |= (uint32_t(q) & 0x3FF) << (10 * i);
    }
    return word;
}

// out must have room for ModelVertexSize(format) bytes. An unknown format writes nothing.
void EncodeModelVertex(uint32_t format, const SModelVertex& v, uint8_t* out)
{
    if (format >= 15)
        return;
    for (const char* e = FORMAT_LAYOUTS[format]; *e; ++e)
        switch (*e)
        {
        case POS:
            out = PutFloats(out, v.Position.data(), 3);
            break;
        case NORMAL_FLOATS:
            out = PutFloats(out, v.Normal.data(), 3);
            break;
        case PACKED_NORMAL:
            out = PutLe32(out, PackModelNormal(v.Normal));
            break;
        case PACKED_TANGENT:
            out = PutLe32(out, PackModelNormal(v.Tangent));
            break;
        case NORMAL16:
            out = PutNormal16(out, v.Normal);
            break;
        case TANGENT16:
            out = PutNormal16(out, v.Tangent);
            break;
        case UV:
            out = PutFloats(out, v.Uv.data(), 2);
            break;
        case UV1:
            out = PutFloats(out, v.Uv1.data(), 2);
            break;
        case COLOUR:
            out = PutLe32(out, v.Colour);
            break;
        case WEIGHTS:
            for (uint16_t w : v.Weights)
                out = PutLe16(out, w);
            break;
        case BONES:
            std::memcpy(out, v.Bones.data(), 4);
            out += 4;
            break;
        }
}

std::vector<uint8_t> WriteModelFile(const SModelFileDef& file, ModelByteOrder order,
                                    const SModelFileFaults& faults, SModelFileLayout* layoutOut)
{
    // One invalid model rejects the whole file: the result is empty and layoutOut is left
    // untouched.
    for (const SModelDef& model : file.Models)
        if (!ValidModel(model))
            return {};
    std::vector<SPlannedModel> plans;
    for (const SModelDef& model : file.Models)
        plans.push_back(PlanModel(model));
    std::vector<SPlacedData> placed;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // Has to run before the images are built, because each part record stores its offsets into
    // these blocks.
    PlaceData(file, placed, vertices, indices);

    SModelFileLayout layout;
    Emitter out;
    // The tag goes out as plain bytes. "XEND" replaces it without affecting the fields, which
    // still follow order.
    const char* tag = faults.NoEndianTag ? "XEND" : order == ModelByteOrder::Big ? "BEND" : "LEND";
    out.PutBytes(tag, 4);
    out.Put32(faults.EngineTag);
    out.Put32(faults.Kind);
    out.Put32(faults.Version.value_or(file.Version));

    if (!faults.OmitMaterials)
        PutMaterials(out, file, faults, layout);
    if (!faults.OmitModels)
    {
        layout.Models = out.Size();
        out.Put32(ModelTag("MDL_"));
        out.Put32(faults.ModelCount.value_or(uint32_t(file.Models.size())));
        for (size_t m = 0; m < plans.size(); ++m)
        {
            SModelImageLayout image;
            RecordImageLayout(plans[m], placed[m], image);
            // File offsets, unlike the record places inside the image, which count from
            // image.Image.
            image.SizesAt = out.Size();
            out.Put32(plans[m].A);
            out.Put32(plans[m].B);
            image.Image = out.Size();
            out.Append(BuildImage(plans[m], placed[m]));
            if (plans[m].HasMorph && !faults.OmitShapes)
            {
                image.Shap = out.Size();
                out.Put32(ModelTag("SHAP"));
                // Each element takes 4 bytes in B and 2 in A, so 10 elements give 60. B is written
                // first, as the channel offsets from PutLevelData expect.
                out.Put32(faults.ShapeSize.value_or(6 * plans[m].Elements));
                for (uint32_t b : plans[m].ShapeB)
                    out.Put32(b);
                for (uint16_t a : plans[m].ShapeA)
                    out.Put16(a);
            }
            layout.Images.push_back(std::move(image));
        }
    }
    if (!faults.EndAfterModels)
    {
        if (!faults.OmitVertices)
        {
            layout.Vertices = out.Size();
            out.Put32(ModelTag("VERT"));
            out.Put32(faults.VertexSize.value_or(uint32_t(vertices.size())));
            layout.VertexData = out.Size();
            out.PutWords(vertices);
        }
        if (!faults.OmitIndices)
        {
            layout.Indices = out.Size();
            out.Put32(ModelTag("INDX"));
            out.Put32(faults.IndexSize.value_or(uint32_t(indices.size() * 2)));
            layout.IndexData = out.Size();
            // Each index is reversed on its own as a halfword, whereas the vertex data goes by
            // whole words.
            for (uint16_t i : indices)
                out.Put16(i);
        }
    }
    if (layoutOut)
        *layoutOut = std::move(layout);
    return out.Finish(order);
}

// Overwrites a word in the byte order the file's tag names; any tag but "BEND" counts as
// little-endian. It suits fields that Finish reverses, since those written with swapped = false
// stay little-endian. If the word doesn't fit in the file, nothing changes.
void PatchModelWord(std::vector<uint8_t>& file, size_t offset, uint32_t value)
{
    if (offset + 4 > file.size())
        return;
    const bool big = file.size() >= 4 && std::memcmp(file.data(), "BEND", 4) == 0;
    // In a big-endian file the highest byte goes first, so the value 1 is stored as 0, 0, 0, 1.
    for (int i = 0; i < 4; ++i)
        file[offset + i] = uint8_t(value >> (8 * (big ? 3 - i : i)));
}

// The counterpart of PatchModelWord, with the same choice of byte order. It returns 0 when the
// word runs past the end, which a caller can't tell from a stored 0.
uint32_t ReadModelWord(const std::vector<uint8_t>& file, size_t offset)
{
    if (offset + 4 > file.size())
        return 0;
    const bool big = file.size() >= 4 && std::memcmp(file.data(), "BEND", 4) == 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(file[offset + i]) << (8 * (big ? 3 - i : i));
    return v;
}

} // namespace zvtools
