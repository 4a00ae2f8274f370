/*
 * Makes and frees the single allocation that holds a model's side record and its block, and turns
 * the offsets stored in the block into pointers. AllocModelBlock returns the address just past the
 * side record, so GetModelSide gets back to it by subtraction and FreeModelBlock releases from
 * there. The node accessors go through the links record and yield null where it is absent.
 * CNodeWalk builds on them to visit the tree without recursion.
 */
#include "engine/world/ModelRecords.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace VELMOR
{
namespace
{
// Given to both operator new and operator delete: memory from the aligned form must go back
// through the aligned form.
constexpr std::align_val_t BLOCK_ALIGN{16};
// The side record sits right before the block, padded so the block stays aligned.
constexpr uint32_t SIDE_BYTES = (sizeof(SModelSide) + 15) / 16 * 16;
} // namespace

SModel* AllocModelBlock(uint32_t bytes)
{
    // Rounds up to 16: 100 bytes become 115 / 16 = 7 units, so 112.
    const uint32_t rounded = (bytes + 15) / 16 * 16;
    const size_t total = size_t(SIDE_BYTES) + rounded;
    auto* raw = static_cast<uint8_t*>(::operator new(total, BLOCK_ALIGN));
    std::memset(raw, 0, total);
    // Constructed after the memset, because Ranges starts with offsets of -1 that clearing would
    // turn into 0.
    auto* side = new (raw) SModelSide{};
    side->BlockBytes = rounded;
    return reinterpret_cast<SModel*>(raw + SIDE_BYTES);
}

void FreeModelBlock(SModel* model)
{
    if (!model)
        return;
    SModelSide* side = GetModelSide(model);
    delete[] side->External;
    delete[] side->BoundBones;
    delete[] side->DynamicStreams;
    // Instances point at their model's shape block, so just the block with the flag set may delete
    // it.
    if (side->OwnsShapeBlock)
        delete[] side->ShapeBlock;
    // The allocation begins at the side record, not at the model pointer, so that is the address
    // released.
    side->~SModelSide();
    ::operator delete(reinterpret_cast<uint8_t*>(side), BLOCK_ALIGN);
}

SModelSide* GetModelSide(SModel* model)
{
    // Holds only for a model from AllocModelBlock; a bare file image has no record in front of it.
    return reinterpret_cast<SModelSide*>(reinterpret_cast<uint8_t*>(model) - SIDE_BYTES);
}

const SModelSide* GetModelSide(const SModel* model)
{
    return reinterpret_cast<const SModelSide*>(reinterpret_cast<const uint8_t*>(model) - SIDE_BYTES);
}

namespace
{
// A link of the node's links record; NO_OFFSET without one.
uint32_t NodeLink(const SModel* m, const SModelNode* n, uint32_t SNodeLinks::*link)
{
    const SNodeLinks* links = GetNodeLinks(m, n);
    // A node without links reads as NO_OFFSET, which BlockAt turns into null.
    return links ? links->*link : NO_OFFSET;
}
} // namespace

SModelNode* GetNodeParent(SModel* m, const SModelNode* n)
{
    return BlockAt<SModelNode>(m, NodeLink(m, n, &SNodeLinks::Parent));
}

SModelNode* GetFirstChildNode(SModel* m, const SModelNode* n)
{
    return BlockAt<SModelNode>(m, NodeLink(m, n, &SNodeLinks::FirstChild));
}

const SModelNode* GetFirstChildNode(const SModel* m, const SModelNode* n)
{
    return BlockAt<SModelNode>(m, NodeLink(m, n, &SNodeLinks::FirstChild));
}

SModelNode* GetNextSiblingNode(SModel* m, const SModelNode* n)
{
    return BlockAt<SModelNode>(m, NodeLink(m, n, &SNodeLinks::NextSibling));
}

const SModelNode* GetNextSiblingNode(const SModel* m, const SModelNode* n)
{
    return BlockAt<SModelNode>(m, NodeLink(m, n, &SNodeLinks::NextSibling));
}

SNodeConstraint* GetNodeConstraints(SModel* m, const SModelNode* n, uint32_t* count)
{
    const SNodeLinks* links = GetNodeLinks(m, n);
    const uint32_t c = links ? links->Word0 & LINKS_CONSTRAINT_COUNT_MASK : 0;
    if (count)
        *count = c;
    // A count above 0 implies links is not null, so the dereference is guarded by c.
    return c ? BlockAt<SNodeConstraint>(m, links->Constraints) : nullptr;
}

float* GetNodeMatrix(SModel* m, const SModelNode* n)
{
    // With the flag set the node's own Matrix word is ignored.
    if (n->Flags & NODE_CALLER_MATRIX)
        return const_cast<float*>(reinterpret_cast<const float*>(GetModelSide(m)->CallerMatrix));
    return BlockAt<float>(m, n->Matrix);
}

SMeshLod* GetNodeMeshData(SModel* m, const SModelNode* n)
{
    return GetNodeType(n) == NODE_TYPE_MESH ? BlockAt<SMeshLod>(m, n->Data) : nullptr;
}

const SMeshLod* GetNodeMeshData(const SModel* m, const SModelNode* n)
{
    return GetNodeType(n) == NODE_TYPE_MESH ? BlockAt<SMeshLod>(m, n->Data) : nullptr;
}

SMeshPart* GetLevelPart(SModel* m, const SMeshLod* level, uint32_t index)
{
    // The index is not checked against the part count. With long parts at offset 1000, part 2 is
    // at 1000 + 2 * 52 = 1104.
    return BlockAt<SMeshPart>(m, level->Parts + index * GetLevelPartStride(level));
}

const SMeshPart* GetLevelPart(const SModel* m, const SMeshLod* level, uint32_t index)
{
    return BlockAt<SMeshPart>(m, level->Parts + index * GetLevelPartStride(level));
}

CNodeWalk::CNodeWalk(SModel* model) : Model(model)
{
    // A null model or one without a root leaves the stack empty, so the first Next returns null.
    if (SModelNode* root = model ? GetModelRoot(model) : nullptr)
        Stack[Depth++] = root;
}

SModelNode* CNodeWalk::Next()
{
    if (!Depth)
        return nullptr;
    SModelNode* node = Stack[--Depth];
    // The sibling is pushed last so that it is handled before the child.
    for (SModelNode* next : {GetFirstChildNode(Model, node), GetNextSiblingNode(Model, node)})
    {
        if (!next)
            continue;
        // On a full stack the node is dropped with all that is reached through it, and the walk
        // goes on with the rest.
        if (Depth < DEPTH)
            Stack[Depth++] = next;
        else
            Overflow = true;
    }
    return node;
}

} // namespace VELMOR
