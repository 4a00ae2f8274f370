/*
 * Checks how a model block is laid out and read: nodes and link records refer to each other by
 * byte offset from the block's start, and pointers to outside memory are kept in a separate side
 * record. A small builder turns a table of node indices into such a block, and the tree tests walk
 * it or query it through the accessors. The last test needs no block and packs header and level
 * words on plain structs.
 */
#include "engine/world/ModelRecords.h"

#include "engine/kernel/MathTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace VELMOR;

namespace
{
// A block of nodes, each with a links record; links[i] = {parent, first child, next sibling}.
struct TreeBlock
{
    // Owned: the destructor frees it, and the pointers in Nodes go stale with it.
    SModel* Model = nullptr;
    std::vector<SModelNode*> Nodes;

    explicit TreeBlock(const std::vector<std::array<int, 3>>& links)
    {
        const uint32_t count = uint32_t(links.size());
        // The header comes first, then all nodes, then one 56-byte links record per node, so every
        // offset follows from the index alone.
        const uint32_t nodes = MODEL_HEADER_BYTES, linkRecords = nodes + count * NODE_BYTES;
        Model = AllocModelBlock(linkRecords + count * 56);
        Model->Root = nodes;
        Model->Skin = Model->Next = Model->Prev = NO_OFFSET;
        // Index -1 becomes NO_OFFSET; index 1 becomes MODEL_HEADER_BYTES + NODE_BYTES.
        auto off = [&](int i) { return i < 0 ? NO_OFFSET : nodes + uint32_t(i) * NODE_BYTES; };
        for (uint32_t i = 0; i < count; ++i)
        {
            SModelNode* n = BlockAt<SModelNode>(Model, off(int(i)));
            // The hash carries the index, so WalkOrder can subtract 100 and report plain indices.
            n->NameHash = 100 + i;
            n->Matrix = NO_OFFSET;
            // Set before GetNodeLinks, which needs it to find the record.
            n->Links = linkRecords + i * 56;
            SNodeLinks* l = GetNodeLinks(Model, n);
            l->Parent = off(links[i][0]);
            l->FirstChild = off(links[i][1]);
            l->NextSibling = off(links[i][2]);
            Nodes.push_back(n);
        }
    }
    ~TreeBlock() { FreeModelBlock(Model); }

    std::vector<uint32_t> WalkOrder()
    {
        std::vector<uint32_t> order;
        CNodeWalk walk(Model);
        while (SModelNode* n = walk.Next())
            order.push_back(n->NameHash - 100);
        return order;
    }
};
} // namespace

TEST(ModelRecords, TheWalkTakesTheSiblingBeforeTheChild)
{
    // 0 -> 1, 1's sibling 2, 1's child 3, 2's child 4.
    TreeBlock tree(std::vector<std::array<int, 3>>{
        {{-1, 1, -1}}, {{0, 3, 2}}, {{0, 4, -1}}, {{1, -1, -1}}, {{2, -1, -1}}});
    // At node 1 the walk goes on to sibling 2 while child 3 waits; 2 has no sibling, so its child
    // 4 comes next and 3 last.
    EXPECT_EQ(tree.WalkOrder(), (std::vector<uint32_t>{0, 1, 2, 4, 3}));
    EXPECT_EQ(GetNodeParent(tree.Model, tree.Nodes[3]), tree.Nodes[1]);
    EXPECT_EQ(GetFirstChildNode(tree.Model, tree.Nodes[0]), tree.Nodes[1]);
    EXPECT_EQ(GetNextSiblingNode(tree.Model, tree.Nodes[1]), tree.Nodes[2]);
    EXPECT_EQ(GetNextSiblingNode(tree.Model, tree.Nodes[2]), nullptr);
    EXPECT_EQ(BlockOffset(tree.Model, tree.Nodes[1]), MODEL_HEADER_BYTES + NODE_BYTES);
}

TEST(ModelRecords, AWalkWiderThanItsStackStopsThereAndSaysSo)
{
    // A root whose first child has 600 siblings, each with a child: the
    // children wait on the stack while the siblings are walked.
    std::vector<std::array<int, 3>> links{{{-1, 1, -1}}};
    const int siblings = 600;
    // Sibling i is node 1 + i and its child is node 601 + i; the last sibling ends the chain with
    // -1.
    for (int i = 0; i < siblings; ++i)
        links.push_back({{0, 1 + siblings + i, i + 1 < siblings ? 2 + i : -1}});
    for (int i = 0; i < siblings; ++i)
        links.push_back({{1 + i, -1, -1}});
    TreeBlock tree(links);
    const std::vector<uint32_t> order = tree.WalkOrder();
    EXPECT_LT(order.size(), links.size());
    // WalkOrder keeps its walk to itself, so a second one is run to the end to read the overflow
    // flag.
    CNodeWalk walk(tree.Model);
    while (walk.Next())
    {
    }
    EXPECT_TRUE(walk.Overflowed());
}

TEST(ModelRecords, TheSideRecordHoldsWhatLeavesTheBlock)
{
    TreeBlock tree(std::vector<std::array<int, 3>>{{{-1, -1, -1}}});
    SModelSide* side = GetModelSide(tree.Model);
    EXPECT_EQ(side->BlockBytes % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tree.Model) % 16, 0u);
    EXPECT_EQ(side->Ranges.VertexOffset, -1);
    SModelNode* root = GetModelRoot(tree.Model);
    EXPECT_EQ(GetNodeMatrix(tree.Model, root), nullptr);
    SMatrix44 caller{};
    side->CallerMatrix = &caller;
    // The flag makes GetNodeMatrix answer with the side record's pointer, though the node's own
    // offset stays NO_OFFSET.
    root->Flags |= NODE_CALLER_MATRIX;
    EXPECT_EQ(GetNodeMatrix(tree.Model, root), caller.m);
    // The block itself keeps no address.
    EXPECT_EQ(root->Matrix, NO_OFFSET);
    side->External = new SExternalBinding[2]();
    side->ExternalCount = 2; // freed with the block
    side->ShapeBlock = new uint8_t[60];
    side->ShapeBytes = 60;
    side->OwnsShapeBlock = 1;
}

TEST(ModelRecords, HeaderAndLevelFieldsPackAsTheFilesDo)
{
    SModel m{};
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345 and cannot spill into the
    // library slot above it.
    SetModelPoolSlot(&m, 0x12345);
    SetModelLibrarySlot(&m, 0xAB);
    EXPECT_EQ(m.SlotWord, 0x00AB2345u);
    EXPECT_EQ(GetModelPoolSlot(&m), 0x2345u);
    EXPECT_EQ(GetModelLibrarySlot(&m), 0xAB);
    m.Flags = 16u << MODEL_KIND_SHIFT;
    EXPECT_EQ(GetModelKind(&m), MODEL_KIND_SPECIAL);
    SMeshLod level{};
    level.Word0 = 5 | (2u << LEVEL_COUNT_SHIFT) | LEVEL_LONG_PARTS;
    // Cut to 0xFF; the part count, level count and long-parts flag sharing the word must survive.
    SetLevelBufferSlot(&level, 0x1FF);
    EXPECT_EQ(GetLevelBufferSlot(&level), 0xFFu);
    EXPECT_EQ(GetLevelPartCount(&level), 5u);
    EXPECT_EQ(GetLevelCount(&level), 2u);
    EXPECT_EQ(GetLevelPartStride(&level), LONG_PART_BYTES);
    // The two values differ only in bit 15, which decides the answer.
    EXPECT_TRUE(IsPartTextureNone(0x8003));
    EXPECT_FALSE(IsPartTextureNone(3));
}
