/*
 * Checks a model image, a single block whose records refer to each other by offset, and converts
 * it to the target byte order, then offers the operations that run on an accepted model.
 * RelocateModelRecord comes first: it drives CImageWalk from the header down through nodes,
 * levels, parts, palettes and shape sets, and one bad offset refuses the whole image. The later
 * functions follow offsets without checking them again, so they need an image that passed and is
 * in this machine's order. Remapping, collecting, range totals, rebasing and marking share
 * ForEachPart, which hands parts to a callback. FreeModelBuffers works instead from the ranges
 * kept in the model's side record.
 */
#include "engine/world/ModelImage.h"

#include "engine/render/BufferManager.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/VertexFormats.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/ModelLibrary.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VELMOR
{

namespace
{

// The offset word that means no record; it is also the parent word expected of the root.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// One pass over an image: swaps its fields into host order (when the orders
// differ), writes the level slots and checks every offset it follows. Each
// record claims its bytes, so no byte is swapped twice, no later write (the
// loader's remapping, rebasing and marking) can change a field that was
// checked, and a cycle ends the walk.
class CImageWalk
{
public:
    // One Nodes byte covers 32 image bytes, that is eight aligned words, hence size >> 5; the
    // extra byte covers a remainder.
    CImageWalk(uint8_t* base, uint32_t size, bool swap, bool targetNative, int32_t slot)
        : Base(base), Size(size), Swap(swap), TargetNative(targetNative), Slot(slot),
          Claimed((size + 7) / 8, 0), Nodes((size >> 5) + 1, 0)
    {
    }

    bool Model();
    bool Tree(uint32_t root);

private:
    uint8_t* Base;
    uint32_t Size;
    bool Swap;
    bool TargetNative; // the order swapped into is this machine's
    int32_t Slot;
    std::vector<uint8_t> Claimed;      // one bit per byte
    std::vector<uint8_t> Nodes;        // one bit per 4-byte word: a node starts there
    // Gathered while nodes are visited and checked only at the end of Tree, since a reference may
    // name a node that is reached later.
    std::vector<uint32_t> NodeRefs;    // offsets that must name nodes of this tree
    std::vector<uint32_t> ChannelRefs; // offsets that must lie in a node's transform block

    // Testing offset first keeps Size - offset from wrapping. The 64-bit length lets callers pass
    // count times record size without overflow.
    bool Fits(uint32_t offset, uint64_t length) const { return offset <= Size && length <= Size - offset; }
    // A record of length bytes at offset: inside, aligned, overlapping nothing claimed before.
    bool Claim(uint32_t offset, uint64_t length)
    {
        // A zero length still needs an aligned offset no greater than Size, so an empty array
        // whose offset is NONE is refused; at such a length nothing is marked.
        if ((offset & 3) || !Fits(offset, length))
            return false;
        for (uint64_t i = offset; i < offset + length; ++i)
        {
            uint8_t& bits = Claimed[i >> 3];
            const uint8_t bit = uint8_t(1u << (i & 7));
            // Bits set before a clash stay set. That is harmless because a failed claim makes the
            // callers give up the whole image.
            if (bits & bit)
                return false;
            bits |= bit;
        }
        return true;
    }
    // A field already in the target order, as a number.
    uint32_t N32(uint32_t at) const
    {
        // When the target is not this machine's order, the field already lies in foreign order and
        // must be swapped again just to be read as a number.
        const uint32_t v = LoadWord32(Base + at);
        return TargetNative ? v : __builtin_bswap32(v);
    }
    uint16_t N16(uint32_t at) const
    {
        const uint16_t v = LoadHalf16(Base + at);
        return TargetNative ? v : __builtin_bswap16(v);
    }
    // Swaps a field into the target order and gives its value.
    uint32_t W(uint32_t at)
    {
        // Call this once per field: a second call on a swapped image would turn the field back.
        // Later reads of the same field go through N32.
        if (Swap)
            StoreWord32(Base + at, __builtin_bswap32(LoadWord32(Base + at)));
        return N32(at);
    }
    uint16_t H(uint32_t at)
    {
        if (Swap)
            StoreHalf16(Base + at, __builtin_bswap16(LoadHalf16(Base + at)));
        return N16(at);
    }
    void Words(uint32_t at, uint32_t count)
    {
        // Does no range check of its own; the caller must have claimed these bytes.
        for (uint32_t i = 0; i < count; ++i)
            W(at + 4 * i);
    }
    bool Name(uint32_t offset) const
    {
        // The terminating zero must lie between the offset and the image's end, so a later strlen
        // stays inside. Names are not claimed, so several records may share one.
        return offset < Size && std::memchr(Base + offset, 0, Size - offset) != nullptr;
    }
    bool IsNode(uint32_t offset) const
    {
        // For offset 100 the byte is 100 >> 5 = 3 and the bit is (100 >> 2) & 7 = 1. An unaligned
        // offset is never a node.
        return !(offset & 3) && offset < Size && (Nodes[offset >> 5] & (1u << ((offset >> 2) & 7)));
    }

    bool Node(uint32_t node);
    bool Levels(uint32_t first);
    bool Palette(uint32_t palette);
    bool Shapes(uint32_t set);
};

// Header first, then the optional skin record, then the tree. The header must be swapped before
// its flags and root offset can be used.
bool CImageWalk::Model()
{
    if (!Claim(0, MODEL_HEADER_BYTES))
        return false;
    W(0);
    Words(8, 6); // slot word, flags, radius, root, chain links; the colour word stays
    // Read with N32, because the Words call above has already swapped this field.
    const uint32_t flags = N32(offsetof(SModel, Flags));
    if (flags & MODEL_SKINNED)
    {
        // The skin record has one permitted place, directly behind the header; its offset word is
        // examined and swapped only for skinned models.
        if (W(offsetof(SModel, Skin)) != MODEL_HEADER_BYTES ||
            !Claim(MODEL_HEADER_BYTES, sizeof(SSkinRecord)))
            return false;
        Words(MODEL_HEADER_BYTES, sizeof(SSkinRecord) / 4);
    }
    return Tree(N32(offsetof(SModel, Root)));
}

// Pops a node, claims and swaps it through Node, then uses its links to push what comes next.
// References collected on the way are settled after the loop, when the set of nodes is complete.
bool CImageWalk::Tree(uint32_t root)
{
    // The walk order of every node operation (sibling before child) with the
    // same stack bound, so no later walk over this tree can overflow.
    struct SPending
    {
        // Parent is the node from which this entry was reached; it is compared with the parent
        // word stored in the node's own links.
        uint32_t Node, Parent;
    };
    SPending stack[MODEL_WALK_STACK];
    uint32_t depth = 0;
    stack[depth++] = {root, NONE};
    while (depth)
    {
        const SPending at = stack[--depth];
        // Reaching a node a second time is refused, so two parents cannot share a subtree.
        if (IsNode(at.Node) || !Claim(at.Node, NODE_BYTES))
            return false;
        Nodes[at.Node >> 5] |= uint8_t(1u << ((at.Node >> 2) & 7));
        if (!Node(at.Node))
            return false;
        const uint32_t links = N32(at.Node + offsetof(SModelNode, Links));
        // Without a links record a node has no child, no sibling and no parent word to compare.
        if (links == NONE)
            continue;
        if (N32(links + offsetof(SNodeLinks, Parent)) != at.Parent)
            return false;
        const uint32_t child = N32(links + offsetof(SNodeLinks, FirstChild));
        const uint32_t sibling = N32(links + offsetof(SNodeLinks, NextSibling));
        if (child != NONE)
        {
            // Pending children use up the stack, not depth alone. Three siblings with a child each
            // leave three children waiting, because siblings are popped first, while a chain of
            // single children needs one entry at a time.
            if (depth == MODEL_WALK_STACK)
                return false;
            stack[depth++] = {child, at.Node};
        }
        if (sibling != NONE)
        {
            if (depth == MODEL_WALK_STACK)
                return false;
            // A sibling hangs under the same parent, so it inherits at.Parent; a sibling of the
            // root therefore also expects NONE.
            stack[depth++] = {sibling, at.Parent};
        }
    }
    for (uint32_t ref : NodeRefs)
        if (!IsNode(ref))
            return false;
    for (uint32_t ref : ChannelRefs)
    {
        bool inNode = false;
        // Steps back word by word, at most 60 bytes, looking for a node start. A reference to node
        // + 20 succeeds at back = 20; one to node + 64 lies past the 16 transform words and fails
        // unless another node starts close enough before it.
        for (uint32_t back = 0; back < 64 && back <= ref && !inNode; back += 4)
            inNode = IsNode(ref - back);
        if ((ref & 3) || !inNode)
            return false;
    }
    return true;
}

// Swaps the node's words, claims the records they point to and queues references to other nodes.
// Tree has already claimed the node itself and relies on the links words being in target order on
// return.
bool CImageWalk::Node(uint32_t node)
{
    W(node + offsetof(SModelNode, NameHash));
    if (!Name(W(node + offsetof(SModelNode, Name))))
        return false;
    const uint32_t links = W(node + offsetof(SModelNode, Links));
    // The transform block is the first 16 words of the node, the same 64 bytes that Tree accepts
    // for channel references.
    Words(node, 16);
    const uint32_t data = W(node + offsetof(SModelNode, Data));
    const uint32_t matrix = W(node + offsetof(SModelNode, Matrix));
    const uint32_t flags = W(node + offsetof(SModelNode, Flags));
    if (matrix != NONE && !Claim(matrix, 64))
        return false;
    if (links != NONE)
    {
        if (!Claim(links, sizeof(SNodeLinks)))
            return false;
        Words(links, sizeof(SNodeLinks) / 4);
        // The low four bits hold the constraint count, so at most 15. With a count of 0 the array
        // offset is not looked at.
        const uint32_t count = N32(links) & 15;
        if (count)
        {
            const uint32_t array = N32(links + offsetof(SNodeLinks, Constraints));
            if (!Claim(array, uint64_t(count) * sizeof(SNodeConstraint)))
                return false;
            Words(array, count * sizeof(SNodeConstraint) / 4);
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint32_t c = array + i * sizeof(SNodeConstraint);
                const uint32_t cflags = N32(c);
                // Constraints that are unbound, or bound outside the model, are swapped but their
                // references are not followed here.
                if (!(cflags & CONSTRAINT_BOUND) || (cflags & CONSTRAINT_EXTERNAL))
                    continue;
                // Bound inside the model: the words the constraint writes
                // through must be this model's nodes and their channels.
                NodeRefs.push_back(N32(c + offsetof(SNodeConstraint, Target)));
                const uint32_t kind = (cflags >> CONSTRAINT_KIND_SHIFT) & CONSTRAINT_KIND_MASK;
                // Kinds 0 to 2 have source and destination offsets inside transform blocks. Kinds
                // 3 and 4 name a destination node only until CONSTRAINT_OFFSET_DONE is set, after
                // which the word is not checked as a node.
                if (kind <= 2)
                {
                    ChannelRefs.push_back(N32(c + offsetof(SNodeConstraint, Source)));
                    ChannelRefs.push_back(N32(c + offsetof(SNodeConstraint, Destination)));
                }
                else if ((kind == 3 || kind == 4) && !(cflags & CONSTRAINT_OFFSET_DONE))
                    NodeRefs.push_back(N32(c + offsetof(SNodeConstraint, Destination)));
            }
        }
    }
    // The low four flag bits select the node type and with it what the data word means; for the
    // types not listed it is swapped but not followed.
    switch (flags & 15)
    {
    case NODE_TYPE_MESH:
        return Levels(data);
    case NODE_TYPE_BIND_MATRIX:
        return Claim(data, 64);
    default:
        return true;
    }
}

// Claims the level records, which lie one behind the other, then each level's parts and its
// optional holder.
bool CImageWalk::Levels(uint32_t first)
{
    if (!Claim(first, sizeof(SMeshLod)))
        return false;
    // Bits 20-21 of the first level give the number of levels, 0 to 3. A word of 0x00200000 gives
    // 2, so one more record is claimed right behind the first.
    const uint32_t count = (W(first) >> 20) & 3;
    if (count > 1 && !Claim(first + sizeof(SMeshLod), uint64_t(count - 1) * sizeof(SMeshLod)))
        return false;
    for (uint32_t l = 0; l < count; ++l)
    {
        const uint32_t level = first + l * sizeof(SMeshLod);
        // Level 0's first word was already swapped when the count was read; swapping it again
        // would undo that.
        const uint32_t word = l ? W(level) : N32(level);
        const uint32_t parts = W(level + offsetof(SMeshLod, Parts));
        const uint32_t stride = (word & LEVEL_LONG_PARTS) ? LONG_PART_BYTES : PART_BYTES;
        const uint32_t partCount = word & 63;
        if (!Claim(parts, uint64_t(partCount) * stride))
            return false;
        // The holder offset, and each of the two words taken from it, is swapped and followed only
        // when its flag bit is set.
        if (word & (LEVEL_SKIN_PALETTE | LEVEL_MORPH))
        {
            const uint32_t holder = W(level + offsetof(SMeshLod, Holder));
            if (!Claim(holder, HOLDER_BYTES))
                return false;
            if (word & LEVEL_SKIN_PALETTE)
            {
                if (!Palette(W(holder + HOLDER_PALETTE)))
                    return false;
            }
            if ((word & LEVEL_MORPH) && !Shapes(W(holder + HOLDER_MORPH_SET)))
                return false;
        }
        for (uint32_t p = 0; p < partCount; ++p)
        {
            const uint32_t part = parts + p * stride;
            // Inside this loop, first is the part's own first word, not the offset of the first
            // level.
            const uint32_t first = W(part);
            // A long-form part must have its long word, and its vertices a format the table knows.
            if ((first & PART_LONG_FORM) && stride != LONG_PART_BYTES)
                return false;
            // RebaseVertexOffsets divides by the stored vertex size looked up from this format, so
            // a format missing from the table is refused here.
            if (FindVertexFormatRow((W(part + 4) >> PART_FORMAT_SHIFT) & PART_FORMAT_MASK) < 0)
                return false;
            W(part + 8);
            // Eight 16-bit fields fill bytes 12 to 27. They must be swapped one by one, as a
            // 32-bit swap would also exchange neighbours.
            for (uint32_t h = 12; h < 28; h += 2)
                H(part + h);
            Words(part + 28, 2);
            H(part + 36);
            H(part + 38);
            if (first & PART_LONG_FORM)
                W(part + 40);
        }
        // Replaces bits 6-13 and keeps the rest: with slot 5, a word of 0x00203FC2 becomes
        // 0x00200142. A negative slot leaves the stored value.
        if (Slot >= 0 && TargetNative)
            StoreWord32(Base + level, (N32(level) & ~(0xFFu << 6)) | (uint32_t(Slot & 0xFF) << 6));
    }
    return true;
}

// Claims the palette, its group table and each group's bone array. Bones bound to nodes are queued
// for Tree's final check.
bool CImageWalk::Palette(uint32_t palette)
{
    if (!Claim(palette, PALETTE_BYTES))
        return false;
    const uint32_t groupCount = H(palette + PALETTE_GROUP_COUNT);
    const uint16_t flags = H(palette + PALETTE_FLAGS);
    const uint32_t groups = W(palette + PALETTE_GROUPS);
    if (!Claim(groups, uint64_t(groupCount) * PALETTE_GROUP_BYTES))
        return false;
    for (uint32_t g = 0; g < groupCount; ++g)
    {
        const uint32_t group = groups + g * PALETTE_GROUP_BYTES;
        const uint32_t bones = H(group);
        const uint32_t boneArray = W(group + 4);
        const uint32_t second = W(group + 8);
        // The second array's offset only has to be NONE or inside the image; its bytes are not
        // claimed.
        if (second != NONE && second >= Size)
            return false;
        // An empty group's bone array offset is not checked, so it may hold anything.
        if (!bones)
            continue;
        if (!Claim(boneArray, uint64_t(bones) * 4))
            return false;
        Words(boneArray, bones);
        // With bit 0 set the bone words are node offsets. Those nodes may not have been visited
        // yet, so the test waits until the walk ends.
        if (flags & 1)
            for (uint32_t b = 0; b < bones; ++b)
                NodeRefs.push_back(N32(boneArray + 4 * b));
    }
    return true;
}

// Claims the set, its target table and each target's channel table, and checks that target names
// end inside the image.
bool CImageWalk::Shapes(uint32_t set)
{
    if (!Claim(set, MORPH_SET_BYTES))
        return false;
    const uint32_t targetCount = H(set);
    const uint32_t targets = W(set + 4);
    if (!Claim(targets, uint64_t(targetCount) * MORPH_TARGET_BYTES))
        return false;
    for (uint32_t t = 0; t < targetCount; ++t)
    {
        const uint32_t target = targets + t * MORPH_TARGET_BYTES;
        W(target);
        W(target + 16);
        if (!Name(W(target + 4)))
            return false;
        // A single byte, so it needs no swap; it limits a target to 255 channels.
        const uint32_t channelCount = Base[target + 12];
        const uint32_t channels = W(target + 24);
        if (!Claim(channels, uint64_t(channelCount) * MORPH_CHANNEL_BYTES))
            return false;
        for (uint32_t c = 0; c < channelCount; ++c)
        {
            const uint32_t channel = channels + c * MORPH_CHANNEL_BYTES;
            H(channel);
            Words(channel + 4, 2); // data pointers lie in the shape block, checked when it is placed
        }
    }
    return true;
}

// Every part of every level (or of the first level only) of every mesh node, in walk order.
template <class F> void ForEachPart(SModel* model, bool firstLevelOnly, F&& f)
{
    // The callback may edit a part's fields, but must leave alone the links, level counts and part
    // counts that steer this loop.
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        SMeshLod* first = GetNodeMeshData(model, node);
        if (!first)
            continue;
        // A mesh whose level count is 0 yields no parts, even when only the first level is asked
        // for.
        const uint32_t levels = firstLevelOnly ? (GetLevelCount(first) ? 1 : 0) : GetLevelCount(first);
        for (uint32_t l = 0; l < levels; ++l)
        {
            SMeshLod* level = first + l;
            for (uint32_t p = 0; p < GetLevelPartCount(level); ++p)
                f(node, level, GetLevelPart(model, level, p));
        }
    }
}

// Stored (file) and device bytes of one vertex of a part's format.
void PartStrides(const SMeshPart* part, uint32_t* stored, uint32_t* device)
{
    // The lookup takes device before stored, the reverse of this function's own parameters.
    FindVertexElementFormat(GetRenderPlatformIndex(), GetPartVertexFormat(part), device, stored, nullptr);
}

// With list {4, 9} and counts {1, 1}, value 9 gives counts {1, 2} and returns 2. Value 7 is then
// appended and 3 returned, or dropped with 2 returned if capacity is 2. counts may be null.
uint32_t Merge(uint16_t value, uint32_t count, uint16_t* list, uint16_t* counts, uint32_t capacity)
{
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == value)
        {
            if (counts)
                ++counts[i];
            return count;
        }
    if (count >= capacity)
        return count;
    list[count] = value;
    if (counts)
        counts[count] = 1;
    return count + 1;
}

// The distinct values one model gives (each once), merged into the list.
template <class F>
uint32_t CollectDistinct(const SModel* model, uint32_t count, uint16_t* list, uint16_t* counts,
                         uint32_t capacity, F&& values)
{
    // A model adds each distinct value once: gather its own values first.
    std::vector<uint16_t> own;
    // Thanks to this first pass the counts tell how many models use a value, not how many parts:
    // three parts with material 4 raise its count by 1. The cast drops const only for the walk;
    // nothing is written.
    ForEachPart(const_cast<SModel*>(model), false,
                [&](SModelNode*, SMeshLod*, SMeshPart* part)
                {
                    values(part,
                           [&](uint16_t v)
                           {
                               if (std::find(own.begin(), own.end(), v) == own.end())
                                   own.push_back(v);
                           });
                });
    for (uint16_t v : own)
        count = Merge(v, count, list, counts, capacity);
    return count;
}

} // namespace

bool RelocateModelRecord(SModel* model, uint32_t bytes, int32_t bufferSlot, uint8_t storedOrder,
                         uint8_t hostOrder)
{
    // The walk reads header fields at fixed positions, so a block shorter than the header is
    // refused before it starts.
    if (!model || bytes < MODEL_HEADER_BYTES)
        return false;
    // Whether to swap and whether the result is readable here are separate questions: an image can
    // be converted to an order that is not this machine's, and the walk then reads its fields
    // through N32 and N16.
    CImageWalk walk(reinterpret_cast<uint8_t*>(model), bytes, storedOrder != hostOrder,
                    hostOrder == HOST_LITTLE_ENDIAN, bufferSlot);
    return walk.Model();
}

void UnrelocateModelRecord(SModel*) {}

// Walks the tree once and adds up record sizes from the stored counts. Names and shape elements
// are totalled in their own fields and are not part of Bytes.
STreeSize GetNodeTreeSize(const SModel* model)
{
    STreeSize size;
    SModel* m = const_cast<SModel*>(model);
    CNodeWalk walk(m);
    while (const SModelNode* node = walk.Next())
    {
        size.Bytes += node->Matrix != NO_OFFSET ? NODE_BYTES + NODE_MATRIX_BYTES : NODE_BYTES;
        // A name shared by several nodes is counted once for each of them.
        size.NameBytes += uint32_t(std::strlen(GetNodeName(m, node))) + 1;
        if (const SNodeLinks* links = GetNodeLinks(m, node))
            size.Bytes +=
                sizeof(SNodeLinks) + (links->Word0 & LINKS_CONSTRAINT_COUNT_MASK) * sizeof(SNodeConstraint);
        if (GetNodeType(node) == NODE_TYPE_BIND_MATRIX)
            size.Bytes += NODE_MATRIX_BYTES;
        const SMeshLod* first = GetNodeMeshData(m, node);
        if (!first)
            continue;
        for (uint32_t l = 0; l < GetLevelCount(first); ++l)
        {
            const SMeshLod* level = first + l;
            size.Bytes += sizeof(SMeshLod) + GetLevelPartCount(level) * GetLevelPartStride(level);
            for (uint32_t p = 0; p < GetLevelPartCount(level); ++p)
            {
                const SMeshPart* part = GetLevelPart(m, level, p);
                size.Vertices += part->VertexCount;
                size.Triangles += part->TriangleCount;
            }
            if (!(level->Word0 & (LEVEL_SKIN_PALETTE | LEVEL_MORPH)))
                continue;
            size.Bytes += HOLDER_BYTES;
            const uint8_t* holder = BlockAt<uint8_t>(m, level->Holder);
            if (level->Word0 & LEVEL_SKIN_PALETTE)
            {
                const uint8_t* palette = BlockAt<uint8_t>(m, LoadWord32(holder + HOLDER_PALETTE));
                const uint32_t groups = LoadHalf16(palette + PALETTE_GROUP_COUNT);
                const uint8_t* group = BlockAt<uint8_t>(m, LoadWord32(palette + PALETTE_GROUPS));
                // Two groups with 3 and 5 bones come to 144 + 2 * 12 + 4 * 8 = 200 bytes. The
                // groups' second arrays are not included.
                size.Bytes += PALETTE_BYTES + groups * PALETTE_GROUP_BYTES;
                for (uint32_t g = 0; g < groups; ++g)
                    size.Bytes += 4u * LoadHalf16(group + g * PALETTE_GROUP_BYTES);
            }
            if (level->Word0 & LEVEL_MORPH)
            {
                const uint8_t* set = BlockAt<uint8_t>(m, LoadWord32(holder + HOLDER_MORPH_SET));
                const uint32_t targets = LoadHalf16(set);
                const uint8_t* target = BlockAt<uint8_t>(m, LoadWord32(set + 4));
                // Two targets, one with channels of 3 and 0 elements and one with a single channel
                // of 5, come to 8 + 2 * 28 + 2 * 12 + 8 = 96 bytes, 8 elements and 2 targets.
                size.Bytes += MORPH_SET_BYTES + targets * MORPH_TARGET_BYTES;
                size.ShapeTargets += targets;
                bool any = false;
                for (uint32_t t = 0; t < targets; ++t, target += MORPH_TARGET_BYTES)
                {
                    size.NameBytes +=
                        uint32_t(std::strlen(BlockAt<char>(m, LoadWord32(target + MORPH_TARGET_NAME)))) + 1;
                    const uint8_t* channel = BlockAt<uint8_t>(m, LoadWord32(target + MORPH_TARGET_CHANNELS));
                    for (uint32_t c = 0; c < target[MORPH_TARGET_CHANNEL_COUNT];
                         ++c, channel += MORPH_CHANNEL_BYTES)
                        if (const uint32_t elements = LoadHalf16(channel))
                        {
                            size.Bytes += MORPH_CHANNEL_BYTES;
                            size.ShapeElements += elements;
                            any = true;
                        }
                }
                if (any)
                    size.Bytes += 8;
            }
        }
    }
    return size;
}

// Run this once per loaded model: afterwards the parts hold library slots, and a second run would
// take those for file indices. With a material map of {7, 3}, material 1 becomes 3, while material
// 2 is outside the map and stays 2.
void RemapPartIndices(SModel* model, const uint16_t* materialMap, uint32_t materialCount,
                      const uint16_t* textureMap, uint32_t textureCount)
{
    ForEachPart(model, false,
                [&](SModelNode*, SMeshLod*, SMeshPart* part)
                {
                    if (part->Material < materialCount)
                        part->Material = materialMap[part->Material];
                    // Goes over the part's whole texture array, whereas CollectModelTextures reads
                    // only as many entries as GetPartTextureCount reports.
                    for (uint16_t& t : part->Textures)
                        if (!IsPartTextureNone(t) && t < textureCount)
                            t = textureMap[t];
                });
}

uint32_t CollectModelMaterials(const SModel* model, uint32_t count, uint16_t* list, uint16_t* counts,
                               uint32_t capacity)
{
    return CollectDistinct(model, count, list, counts, capacity,
                           [](const SMeshPart* part, auto&& add) { add(part->Material); });
}

uint32_t CollectModelTextures(const SModel* model, uint32_t count, uint16_t* list, uint16_t* counts,
                              uint32_t capacity)
{
    return CollectDistinct(model, count, list, counts, capacity,
                           [](const SMeshPart* part, auto&& add)
                           {
                               for (uint32_t t = 0; t < GetPartTextureCount(part); ++t)
                                   if (!IsPartTextureNone(part->Textures[t]))
                                       add(part->Textures[t]);
                           });
}

// Byte counts are sums over the parts, not the distance from first to last, so parts that share
// vertices are counted repeatedly. A model without parts keeps starts of 0xFFFFFFFF and sizes of
// 0.
SBufferRanges GetModelBufferRanges(const SModel* model)
{
    SBufferRanges r;
    ForEachPart(const_cast<SModel*>(model), false,
                [&](SModelNode*, SMeshLod*, SMeshPart* part)
                {
                    uint32_t stored = 0, device = 0;
                    PartStrides(part, &stored, &device);
                    // Three 16-bit indices make 6 bytes per triangle, so parts of 10 and 20
                    // triangles add 180.
                    r.IndexBytes += part->TriangleCount * 6u;
                    r.VertexBytes += part->VertexCount * stored;
                    r.DeviceVertexBytes += part->VertexCount * device;
                    if (part->VertexOffset < r.VertexStart)
                        r.VertexStart = part->VertexOffset;
                    if (part->IndexOffset < r.IndexStart)
                        r.IndexStart = part->IndexOffset;
                });
    return r;
}

void RebaseVertexOffsets(SModel* model, uint32_t oldBase, uint32_t newBase, const SVertexStreamRange* ranges,
                         uint32_t rangeCount)
{
    ForEachPart(model, false,
                [&](SModelNode*, SMeshLod*, SMeshPart* part)
                {
                    uint32_t stored = 0, device = 0;
                    PartStrides(part, &stored, &device);
                    // Offsets are taken relative to the old base, and the ranges' starts are
                    // compared on that same scale.
                    const uint32_t o = part->VertexOffset - oldBase;
                    if (!ranges || !rangeCount)
                    {
                        // Treats everything before the part as its own format: offset 240 at 24
                        // stored bytes is vertex 10, which at 32 device bytes lands at newBase +
                        // 320. Data of mixed strides needs the ranges.
                        part->VertexOffset = newBase + o / stored * device;
                        return;
                    }
                    uint32_t i = 0;
                    // Stops at the last range at the latest, so an offset past all ends is placed
                    // relative to that one. Take ranges of 240 bytes at 0 and 160 bytes at 240,
                    // the second converted to start at 320: offset 288 with strides 16 and 16
                    // gives 48 + 320 = 368.
                    while (i + 1 < rangeCount && o >= ranges[i].Start + ranges[i].Size)
                        ++i;
                    // Each range lands at its own converted start: a range kept as stored
                    // after a converted one has moved by what the conversion added.
                    part->VertexOffset = (o - ranges[i].Start) / stored * device + ranges[i].ConvertedStart;
                });
}

void RebaseIndexOffsets(SModel* model, uint32_t oldBase, uint32_t newBase)
{
    // Moving down works through unsigned wraparound: from base 600 to 200, offset 900 becomes 500.
    // No stride conversion is involved.
    ForEachPart(model, false,
                [&](SModelNode*, SMeshLod*, SMeshPart* part) { part->IndexOffset += newBase - oldBase; });
}

// Index offsets are applied from the start of the locked data, so they must already be rebased
// into this buffer.
void MarkModelSmallIndexParts(SModel* model, CBufferManager* indices)
{
    if (!model || !indices)
        return;
    const uint8_t* data = indices->Lock();
    // If the lock yields no data, no part is changed, but Unlock is still called.
    if (data)
        ForEachPart(model, true,
                    [&](SModelNode*, SMeshLod*, SMeshPart* part)
                    {
                        // Hidden parts, and parts whose bits 6-7 of the first word equal 2, keep
                        // whatever flag they had.
                        if ((part->Word1 & PART_HIDDEN) || ((part->Word0 >> 6) & 3) == 2)
                            return;
                        const uint8_t* at = data + (part->IndexOffset & ~1u);
                        bool small = true;
                        // Stops at the first index above 255. A part without triangles never
                        // enters the loop and is marked small.
                        for (uint32_t i = 0; i < part->TriangleCount * 3u && small; ++i)
                            small = LoadHalf16(at + 2 * i) <= 255;
                        // The bit is cleared as well as set, so the marking can be repeated after
                        // the indices change.
                        part->Word0 =
                            small ? part->Word0 | PART_SMALL_INDICES : part->Word0 & ~PART_SMALL_INDICES;
                    });
    indices->Unlock();
}

void MarkLibrarySmallIndexParts(SModelLibrary* library, CBufferManager* indices)
{
    if (!library)
        return;
    // Runs over the pool's capacity and skips slots that give no model. The buffer is locked and
    // unlocked once per model, not once for the library.
    for (uint32_t slot = 0; slot < library->Pool.GetCapacity(); ++slot)
        if (SModel* model = library->Pool.ItemAs<SModel>(slot))
            MarkModelSmallIndexParts(model, indices);
}

// Gives back what the side record lists and then clears it, so a second call finds nothing to
// free. The model record itself is not released.
void FreeModelBuffers(SModel* model, CBufferManager* vertices, CBufferManager* indices)
{
    if (!model)
        return;
    SModelSide* side = GetModelSide(model);
    // The ranges as they were taken at load: the parts' stored sizes would
    // return less than a converted range holds.
    SModelRanges& r = side->Ranges;
    // A negative offset means no range was recorded.
    if (vertices && r.VertexOffset >= 0 && r.VertexBytes)
        vertices->Free(uint32_t(r.VertexOffset), r.VertexBytes);
    if (indices && r.IndexOffset >= 0 && r.IndexBytes)
        indices->Free(uint32_t(r.IndexOffset), r.IndexBytes);
    // Done even when a manager was null, so a range skipped above can no longer be freed through
    // this record.
    r = SModelRanges();
    // A block the model does not own is left to its owner; the pointer is dropped in both cases.
    if (side->OwnsShapeBlock)
        delete[] side->ShapeBlock;
    side->ShapeBlock = nullptr;
    side->ShapeBytes = 0;
    side->OwnsShapeBlock = 0;
}

} // namespace VELMOR
