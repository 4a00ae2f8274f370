#pragma once
#include <cstddef>
#include <cstdint>

struct SMatrix44;

namespace VELMOR
{

// A model is one block laid out byte for byte as model files store it: a
// header, the node tree with its links, constraints, mesh levels and parts,
// then the names. Every 32-bit link inside the block holds a byte offset from
// the start of the block (NO_OFFSET for none), in memory as in files, so an
// instance is a plain copy. Links are read through the accessors below.
// What leaves the block (a caller's matrix, targets in other models, linked
// models, animation layers, the shape block, grid-layer data, the buffer
// ranges taken at load) sits in the model's side record.

constexpr uint32_t NO_OFFSET = 0xFFFFFFFF;

// Header word 12 (flags).
constexpr uint32_t MODEL_COUNT_MASK = 0x3FF;
constexpr uint32_t MODEL_INSTANCE = 0x400;
constexpr uint32_t MODEL_RIG = 0x800;
constexpr uint32_t MODEL_NODES_PREPARED = 0x1000;
constexpr uint32_t MODEL_SKINNED = 0x2000;
constexpr uint32_t MODEL_KIND_SHIFT = 19;
constexpr uint32_t MODEL_KIND_MASK = 0x1F;
constexpr uint32_t MODEL_KIND_SPECIAL = 16;
constexpr uint32_t MODEL_COLOUR_SET = 0x8000000;
// Header word 0.
constexpr uint32_t MODEL_WORD0_HIDDEN = 0x1;
constexpr uint32_t MODEL_WORD0_COLOUR_FLAG = 0x8000;
constexpr uint32_t MODEL_WORD0_MORPH_PREPARED = 0x4000;
constexpr uint32_t MODEL_DEFAULT_COLOUR = 0xFF404040;

constexpr uint32_t MODEL_HEADER_BYTES = 36;
constexpr uint32_t SKINNED_MODEL_HEADER_BYTES = 88;

// Lives inside a skinned model's header, at 36. The linked-model and layer
// words keep the block's own values (root name hashes of the linked models);
// the models and layers themselves are in the side record.
struct SSkinRecord
{
    uint32_t Flags;           // 0-3 linked count, 4-7 active layers, 0x100 linked, 9-10 optional links
    uint32_t LinkedModels[4]; // root name hashes of the linked models
    uint32_t AnimLayers[8];   // not read in the block: the layers are in the side record
};
static_assert(sizeof(SSkinRecord) == 52);
static_assert(offsetof(SSkinRecord, LinkedModels) == 4);
static_assert(offsetof(SSkinRecord, AnimLayers) == 20);

constexpr uint32_t SKIN_LINKED_COUNT_MASK = 0xF;
constexpr uint32_t SKIN_LAYER_SHIFT = 4;
constexpr uint32_t SKIN_LAYER_MASK = 0xF;
constexpr uint32_t SKIN_LINKED = 0x100;
constexpr uint32_t SKIN_OPTIONAL_SHIFT = 9;
constexpr uint32_t SKIN_OPTIONAL_MASK = 0x3;

struct SModel
{
    uint32_t Word0;    // bit 0 hidden, bit 15 colour flag
    uint32_t Colour;   // 0xAARRGGBB while MODEL_COLOUR_SET
    uint32_t SlotWord; // bits 0-14 pool slot in its library; byte 10 library index
    uint32_t Flags;    // MODEL_*
    float Radius;      // bounding radius
    uint32_t Root;     // offset of the root node
    uint32_t Next;     // pool slot of the next model of its chain, NO_OFFSET at the end
    uint32_t Prev;     // pool slot of the previous model of its chain, NO_OFFSET for none
    uint32_t Skin;     // offset of the SSkinRecord (36) when skinned, else NO_OFFSET
};
static_assert(sizeof(SModel) == MODEL_HEADER_BYTES);
static_assert(offsetof(SModel, Colour) == 4);
static_assert(offsetof(SModel, SlotWord) == 8);
static_assert(offsetof(SModel, Flags) == 12);
static_assert(offsetof(SModel, Radius) == 16);
static_assert(offsetof(SModel, Root) == 20);
static_assert(offsetof(SModel, Next) == 24);
static_assert(offsetof(SModel, Prev) == 28);
static_assert(offsetof(SModel, Skin) == 32);

// Node flags (word 64).
constexpr uint32_t NODE_TYPE_MASK = 0xF;
constexpr uint32_t NODE_TYPE_MESH = 1;
constexpr uint32_t NODE_TYPE_BIND_MATRIX = 4;
constexpr uint32_t NODE_TYPE_GRID_LAYER = 7;
constexpr uint32_t NODE_WORLD_MATRIX = 0x10;
constexpr uint32_t NODE_CALLER_MATRIX = 0x20;
constexpr uint32_t NODE_EVALUATED = 0x40;
constexpr uint32_t NODE_GIVEN_MATRIX = 0x80;
constexpr uint32_t NODE_ROLE_SHIFT = 8;
constexpr uint32_t NODE_ROLE_MASK = 0xF;
constexpr uint32_t NODE_SOLVER_SHIFT = 22;
constexpr uint32_t NODE_SOLVER_MASK = 0x3;
constexpr uint32_t NODE_EULER_XZY = 0x2000000;

constexpr uint32_t NODE_BYTES = 96;
constexpr uint32_t NODE_MATRIX_BYTES = 64;

struct SModelNode
{
    float Transform[16]; // local form (scale 4-6, angles 8-11, translation 12-14) or the world matrix
    uint32_t Flags;      // NODE_*
    uint32_t NameHash;   // HashName of the name
    uint32_t Name;       // offset of the NUL-terminated name
    uint32_t Data;   // offset of the first SMeshLod, of a bind matrix; grid-layer data is in the side record
    uint32_t Matrix; // offset of the node's own matrix buffer, NO_OFFSET for none
    uint32_t Links;  // offset of the SNodeLinks, NO_OFFSET for none
    uint8_t ColourEntry; // cached colour-table entry (0 none); a sprite's texture slot
    uint8_t Unused[3];
    uint32_t Occlusion; // a root node's: bits 8-14 the last occlusion result, 0 seen to 100 unseen
};
static_assert(sizeof(SModelNode) == NODE_BYTES);
static_assert(offsetof(SModelNode, Flags) == 64);
static_assert(offsetof(SModelNode, NameHash) == 68);
static_assert(offsetof(SModelNode, Name) == 72);
static_assert(offsetof(SModelNode, Data) == 76);
static_assert(offsetof(SModelNode, Matrix) == 80);
static_assert(offsetof(SModelNode, Links) == 84);
static_assert(offsetof(SModelNode, ColourEntry) == 88);
static_assert(offsetof(SModelNode, Occlusion) == 92);
constexpr uint32_t NODE_OCCLUSION_SHIFT = 8;
constexpr uint32_t NODE_OCCLUSION_MASK = 0x7F;

// Float indices of the local form in the transform block.
constexpr uint32_t NODE_SCALE = 4, NODE_ANGLES = 8, NODE_TRANSLATION = 12;

constexpr uint32_t LINKS_CONSTRAINT_COUNT_MASK = 0xF;
constexpr uint32_t LINKS_NO_LAYER_TRANSLATION = 0x4000;

struct SNodeLinks
{
    uint32_t Word0;  // 0-3 constraint count, bit 14 layers leave the translation at 0
    uint32_t Parent; // offsets, NO_OFFSET for none
    uint32_t FirstChild;
    uint32_t NextSibling;
    uint32_t Constraints; // offset of the SNodeConstraint array
    float RestScale[3];
    float RestAngles[3];
    float RestTranslation[3];
};
static_assert(sizeof(SNodeLinks) == 56);
static_assert(offsetof(SNodeLinks, Parent) == 4);
static_assert(offsetof(SNodeLinks, FirstChild) == 8);
static_assert(offsetof(SNodeLinks, NextSibling) == 12);
static_assert(offsetof(SNodeLinks, Constraints) == 16);
static_assert(offsetof(SNodeLinks, RestScale) == 20);
static_assert(offsetof(SNodeLinks, RestAngles) == 32);
static_assert(offsetof(SNodeLinks, RestTranslation) == 44);

constexpr uint32_t CONSTRAINT_COMPONENT_MASK = 0xF;
constexpr uint32_t CONSTRAINT_KIND_SHIFT = 4;
constexpr uint32_t CONSTRAINT_KIND_MASK = 0xF;
constexpr uint32_t CONSTRAINT_BOUND = 0x100;
constexpr uint32_t CONSTRAINT_EXTERNAL = 0x200;
constexpr uint32_t CONSTRAINT_DISABLED = 0x800;
constexpr uint32_t CONSTRAINT_OFFSET_DONE = 0x1000;

// Channel and target words hold block offsets while they lie in the same
// model; with CONSTRAINT_EXTERNAL the target keeps its name hash here and the
// binding lives in the side record.
struct SNodeConstraint
{
    uint32_t Flags;       // CONSTRAINT_*
    uint32_t Word1;       // factor (kinds 0-2) or Euler x (kind 4), as float bits
    uint32_t Source;      // source channel offset (kinds 0-2) or Euler y (kind 4)
    uint32_t Destination; // destination channel offset (0-2), constrained node, then Euler z (kind 4)
    uint32_t Target;      // target node offset once bound, its name hash before
};
static_assert(sizeof(SNodeConstraint) == 20);

// Level word 0.
constexpr uint32_t LEVEL_PART_COUNT_MASK = 0x3F;
constexpr uint32_t LEVEL_SLOT_SHIFT = 6;
constexpr uint32_t LEVEL_SLOT_MASK = 0xFF;
constexpr uint32_t LEVEL_SKIN_PALETTE = 0x40000;
constexpr uint32_t LEVEL_RENDERER_VALUE = 0x80000;
constexpr uint32_t LEVEL_COUNT_SHIFT = 20;
constexpr uint32_t LEVEL_COUNT_MASK = 0x3;
constexpr uint32_t LEVEL_LONG_PARTS = 0x800000;
constexpr uint32_t LEVEL_MORPH = 0x2000000;
constexpr uint32_t LEVEL_MORPH_COPIED = 0x4000000;

struct SMeshLod
{
    uint32_t Word0;         // LEVEL_*
    uint32_t RendererValue; // handed to the renderer with LEVEL_RENDERER_VALUE
    uint32_t Word8;
    uint32_t Parts;  // offset of the part array
    uint32_t Holder; // offset of the skin-palette or shape holder, NO_OFFSET for none
};
static_assert(sizeof(SMeshLod) == 20);
static_assert(offsetof(SMeshLod, Parts) == 12);
static_assert(offsetof(SMeshLod, Holder) == 16);

constexpr uint32_t PART_BYTES = 40;
constexpr uint32_t LONG_PART_BYTES = 52;

// Part word 0.
constexpr uint32_t PART_LONG_FORM = 0x1;
constexpr uint32_t PART_SMALL_INDICES = 0x8;
// Part word 4.
constexpr uint32_t PART_TEXTURE_COUNT_MASK = 0x7;
constexpr uint32_t PART_HIDDEN = 0x10;
constexpr uint32_t PART_FORMAT_SHIFT = 26;
constexpr uint32_t PART_FORMAT_MASK = 0xF;
constexpr uint16_t PART_NO_TEXTURE = 0xFFFF;
// Long-form word.
constexpr uint32_t PART_STREAMS_MASK = 0x3;
constexpr uint32_t PART_STREAMS_ALLOCATED = 0x80;
constexpr uint32_t PART_MORPH_STREAM = 0x100;    // drawn with its morph stream
constexpr uint32_t PART_DYNAMIC_STREAMS = 0x200; // asks for the per-frame streams
constexpr uint32_t PART_SLOT_SHIFT = 10;
constexpr uint32_t PART_SLOT_MASK = 0x3FF;

struct SMeshPart
{
    uint32_t Word0;        // long form, small indices, switches
    uint32_t Word1;        // texture count, hidden, draw pass, vertex format kind
    uint32_t Word2;        // pass code, shader kind, shadow bits
    uint16_t Material;     // material-pool slot
    uint16_t Textures[7];  // name-pool slots; PART_NO_TEXTURE or bit 15 set for none
    uint32_t VertexOffset; // bytes into the level's vertex buffer
    uint32_t IndexOffset;  // bytes into the level's index buffer
    uint16_t TriangleCount;
    uint16_t VertexCount;
};
static_assert(sizeof(SMeshPart) == PART_BYTES);
static_assert(offsetof(SMeshPart, Material) == 12);
static_assert(offsetof(SMeshPart, Textures) == 14);
static_assert(offsetof(SMeshPart, VertexOffset) == 28);
static_assert(offsetof(SMeshPart, IndexOffset) == 32);
static_assert(offsetof(SMeshPart, TriangleCount) == 36);
static_assert(offsetof(SMeshPart, VertexCount) == 38);

// A part of a level whose parts are 52 bytes long.
struct SLongMeshPart
{
    SMeshPart Part;
    uint32_t LongWord;   // stream count, mesh-buffer slot, billboard mode, tag
    uint32_t Streams[2]; // offsets of the two per-frame vertex streams
};
static_assert(sizeof(SLongMeshPart) == LONG_PART_BYTES);
static_assert(offsetof(SLongMeshPart, LongWord) == 40);
static_assert(offsetof(SLongMeshPart, Streams) == 44);

// A shared material of the resource library: two are the same material when
// their first 56 bytes are equal.
struct SMaterial
{
    uint32_t Word0;
    float Param4;
    float Param8;
    uint32_t Words12[4];
    float Param28;
    uint32_t Words32[4];
    uint32_t Word48;   // bit 1 parameters set, bit 2 uses a mesh-buffer slot, three 6-bit fields
    uint32_t Word52;   // two 10-bit fields, mode in bits 20-25
    uint16_t Slot;     // material-pool slot
    uint16_t RefCount; // references
};
static_assert(sizeof(SMaterial) == 60);
static_assert(offsetof(SMaterial, Param28) == 28);
static_assert(offsetof(SMaterial, Word48) == 48);
static_assert(offsetof(SMaterial, Slot) == 56);
static_assert(offsetof(SMaterial, RefCount) == 58);
constexpr uint32_t MATERIAL_COMPARED_BYTES = 56;

struct SModelLibrary;

// A constraint bound to a node of another model.
struct SExternalBinding
{
    uint32_t Constraint; // block offset of the constraint
    uint32_t TargetNode; // offset of the target node in its model
    SModel* Model;       // the target's model
    float* Source;       // channel pointers of kinds 0-2, null otherwise
    float* Destination;
};

// The device ranges a model took at load, returned as taken.
struct SModelRanges
{
    int32_t VertexOffset = -1;
    uint32_t VertexBytes = 0;
    int32_t IndexOffset = -1;
    uint32_t IndexBytes = 0;
};

// A per-frame vertex stream a model took from one of the world's dynamic
// vertex buffers: the stream words of a file's part are not trusted, so
// what is given back is what was recorded here.
struct SDynamicStream
{
    uint32_t Offset;
    uint32_t Bytes;
    uint32_t Generation; // the buffer's generation when it was taken
    uint32_t Buffer;     // 0 or 1
};

// What a model refers to outside its block. Made zeroed with the block.
struct SModelSide
{
    uint32_t BlockBytes;           // bytes of the block
    const SMatrix44* CallerMatrix; // the root's matrix with NODE_CALLER_MATRIX
    SModel* LinkedModels[4];       // skin record links while SKIN_LINKED
    void* AnimLayers[8];           // animation layers, owned by the model
    uint8_t* ShapeBlock;           // the model's shape data (new[]); instances share their model's
    uint32_t ShapeBytes;
    uint8_t OwnsShapeBlock;     // 1: the shape block goes with this block
    void* GridLayer;            // a grid-layer node's layer header
    SExternalBinding* External; // constraints bound outside the model, owned
    uint32_t ExternalCount;
    void** BoundBones; // bone-to-node bindings of the skin palettes, owned
    uint32_t BoundBoneCount;
    SModelRanges Ranges;
    SDynamicStream* DynamicStreams; // taken by this block's parts (new[]); never shared
    uint32_t DynamicStreamCount;
    uint32_t DynamicStreamCapacity;
};

// A zeroed block of bytes (rounded up to 16) with its side record; the
// block is 16-byte aligned.
SModel* AllocModelBlock(uint32_t bytes);
// Frees the block with the side record and what the side owns (external
// bindings, bound bones, an owned shape block, the dynamic stream list; the
// streams themselves go back through FreeModelDynamicBuffers). Null does
// nothing.
void FreeModelBlock(SModel* model);
SModelSide* GetModelSide(SModel* model);
const SModelSide* GetModelSide(const SModel* model);

// The record at an offset of the block; null for NO_OFFSET. The offset is
// trusted: readers check file images before they are used.
template <class T> inline T* BlockAt(SModel* model, uint32_t offset)
{
    return offset == NO_OFFSET ? nullptr : reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(model) + offset);
}
template <class T> inline const T* BlockAt(const SModel* model, uint32_t offset)
{
    return offset == NO_OFFSET ? nullptr
                               : reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(model) + offset);
}
// The offset of a record inside the block (NO_OFFSET for null).
inline uint32_t BlockOffset(const SModel* model, const void* record)
{
    return record ? uint32_t(static_cast<const uint8_t*>(record) - reinterpret_cast<const uint8_t*>(model))
                  : NO_OFFSET;
}

// Header fields.
inline uint32_t GetModelPoolSlot(const SModel* m)
{
    return m->SlotWord & 0x7FFF;
}
inline void SetModelPoolSlot(SModel* m, uint32_t slot)
{
    m->SlotWord = (m->SlotWord & ~0x7FFFu) | (slot & 0x7FFF);
}
inline uint8_t GetModelLibrarySlot(const SModel* m)
{
    return uint8_t(m->SlotWord >> 16);
}
inline void SetModelLibrarySlot(SModel* m, uint8_t slot)
{
    m->SlotWord = (m->SlotWord & ~0xFF0000u) | (uint32_t(slot) << 16);
}
inline uint32_t GetModelKind(const SModel* m)
{
    return (m->Flags >> MODEL_KIND_SHIFT) & MODEL_KIND_MASK;
}
inline SModelNode* GetModelRoot(SModel* m)
{
    return BlockAt<SModelNode>(m, m->Root);
}
inline const SModelNode* GetModelRoot(const SModel* m)
{
    return BlockAt<SModelNode>(m, m->Root);
}
inline SSkinRecord* GetModelSkin(SModel* m)
{
    return (m->Flags & MODEL_SKINNED) ? BlockAt<SSkinRecord>(m, m->Skin) : nullptr;
}

// Nodes.
inline uint32_t GetNodeType(const SModelNode* n)
{
    return n->Flags & NODE_TYPE_MASK;
}
inline const char* GetNodeName(const SModel* m, const SModelNode* n)
{
    return BlockAt<char>(m, n->Name);
}
inline SNodeLinks* GetNodeLinks(SModel* m, const SModelNode* n)
{
    return BlockAt<SNodeLinks>(m, n->Links);
}
inline const SNodeLinks* GetNodeLinks(const SModel* m, const SModelNode* n)
{
    return BlockAt<SNodeLinks>(m, n->Links);
}
SModelNode* GetNodeParent(SModel* m, const SModelNode* n);
// The first child through the links record; null without one.
SModelNode* GetFirstChildNode(SModel* m, const SModelNode* n);
const SModelNode* GetFirstChildNode(const SModel* m, const SModelNode* n);
SModelNode* GetNextSiblingNode(SModel* m, const SModelNode* n);
const SModelNode* GetNextSiblingNode(const SModel* m, const SModelNode* n);
// The constraint array and its count (0 without links).
SNodeConstraint* GetNodeConstraints(SModel* m, const SModelNode* n, uint32_t* count);
// The world matrix the node's matrix word designates: its own buffer, or
// the caller's matrix of the side record with NODE_CALLER_MATRIX; null for none.
float* GetNodeMatrix(SModel* m, const SModelNode* n);
// The first mesh level of a mesh node, else null.
SMeshLod* GetNodeMeshData(SModel* m, const SModelNode* n);
const SMeshLod* GetNodeMeshData(const SModel* m, const SModelNode* n);

// Mesh levels and parts.
inline uint32_t GetLevelCount(const SMeshLod* first)
{
    return (first->Word0 >> LEVEL_COUNT_SHIFT) & LEVEL_COUNT_MASK;
}
inline uint32_t GetLevelPartCount(const SMeshLod* l)
{
    return l->Word0 & LEVEL_PART_COUNT_MASK;
}
inline uint32_t GetLevelPartStride(const SMeshLod* l)
{
    return (l->Word0 & LEVEL_LONG_PARTS) ? LONG_PART_BYTES : PART_BYTES;
}
inline uint32_t GetLevelBufferSlot(const SMeshLod* l)
{
    return (l->Word0 >> LEVEL_SLOT_SHIFT) & LEVEL_SLOT_MASK;
}
inline void SetLevelBufferSlot(SMeshLod* l, uint32_t slot)
{
    l->Word0 =
        (l->Word0 & ~(LEVEL_SLOT_MASK << LEVEL_SLOT_SHIFT)) | ((slot & LEVEL_SLOT_MASK) << LEVEL_SLOT_SHIFT);
}
SMeshPart* GetLevelPart(SModel* m, const SMeshLod* level, uint32_t index);
const SMeshPart* GetLevelPart(const SModel* m, const SMeshLod* level, uint32_t index);
inline uint32_t GetPartTextureCount(const SMeshPart* p)
{
    return p->Word1 & PART_TEXTURE_COUNT_MASK;
}
inline uint32_t GetPartVertexFormat(const SMeshPart* p)
{
    return (p->Word1 >> PART_FORMAT_SHIFT) & PART_FORMAT_MASK;
}
inline bool IsPartTextureNone(uint16_t slot)
{
    return slot == PART_NO_TEXTURE || (slot & 0x8000);
}
// The long-form fields of a part, null for a short part.
inline SLongMeshPart* GetLongPart(SMeshPart* p)
{
    return (p->Word0 & PART_LONG_FORM) ? reinterpret_cast<SLongMeshPart*>(p) : nullptr;
}

// The shared tree walk: an explicit stack; a node is handled, then its
// first child and its next sibling are pushed (so the sibling comes first).
// A tree wider than the stack is cut there and reported by Overflowed.
class CNodeWalk
{
public:
    static constexpr uint32_t DEPTH = 512;

    explicit CNodeWalk(SModel* model);
    // The next node, or null at the end.
    SModelNode* Next();
    bool Overflowed() const { return Overflow; }

private:
    SModel* Model;
    SModelNode* Stack[DEPTH];
    uint32_t Depth = 0;
    bool Overflow = false;
};

} // namespace VELMOR
