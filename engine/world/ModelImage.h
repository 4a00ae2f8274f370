#pragma once
#include <cstdint>

#include "engine/world/ModelRecords.h"

namespace VELMOR
{

class CBufferManager;
struct SModelLibrary;
struct SVertexStreamRange;

// Walks deeper than the node walk's stack are refused when an image is read,
// so every later walk over a loaded model visits all its nodes.
constexpr uint32_t MODEL_WALK_STACK = CNodeWalk::DEPTH;

// Skin palette and shape records (reached through a level's holder).
constexpr uint32_t HOLDER_BYTES = 12;
constexpr uint32_t HOLDER_MORPH_SET = 4; // the SMorphSet of a level with LEVEL_MORPH
constexpr uint32_t HOLDER_PALETTE = 8;   // the SSkinPalette of a level with LEVEL_SKIN_PALETTE
constexpr uint32_t PALETTE_BYTES = 144;
constexpr uint32_t PALETTE_GROUP_COUNT = 128; // u16
constexpr uint32_t PALETTE_FLAGS = 130;       // u16, bit 0 bones bound to nodes
constexpr uint32_t PALETTE_GROUPS = 132;      // offset of the 12-byte groups
constexpr uint32_t PALETTE_GROUP_BYTES = 12;  // u16 bone count, u16, bone array, second array
constexpr uint16_t PALETTE_BOUND = 1;
constexpr uint32_t MORPH_SET_BYTES = 8; // u16 target count, offset of the targets
constexpr uint32_t MORPH_TARGET_BYTES =
    28; // u32, name, level, u8 channel count at 12, u32 at 16, channels at 24
constexpr uint32_t MORPH_TARGET_NAME = 4;
constexpr uint32_t MORPH_TARGET_LEVEL = 8; // offset of its level, filled in by the preparation
constexpr uint32_t MORPH_TARGET_CHANNEL_COUNT = 12;
constexpr uint32_t MORPH_TARGET_FLAGS = 14;  // u16
constexpr uint32_t MORPH_TARGET_SCALE = 16;  // f32
constexpr uint32_t MORPH_TARGET_WEIGHT = 20; // f32
constexpr uint32_t MORPH_TARGET_CHANNELS = 24;
constexpr uint16_t MORPH_TARGET_PREPARED = 0x8;
constexpr uint16_t MORPH_TARGET_PARTS_MARKED = 0x10;
constexpr uint32_t MORPH_CHANNEL_BYTES = 12; // u16 count, u8 part, data A (u16 indices), data B (u32 offsets)
constexpr uint32_t MORPH_CHANNEL_PART = 2;   // u8, the part's position in the level
constexpr uint32_t MORPH_CHANNEL_DATA_A = 4;
constexpr uint32_t MORPH_CHANNEL_DATA_B = 8;
constexpr uint32_t MORPH_ELEMENT_BYTES = 6;

// Swaps a model image from its stored byte order into host order (orders
// are little-endian flags: 1 "LEND", 0 "BEND"), writes the level buffer
// slots (bits 6-13; -1 keeps them) and checks every offset it follows: each
// record must lie inside the image's bytes, 4-byte aligned, overlapping no
// other record; names end inside it; links form a tree whose parent words
// agree and that the node walk's stack holds; bound internal constraints
// and bound bones name nodes of the tree. False refuses the image; its
// bytes may then be partly swapped.
bool RelocateModelRecord(SModel* model, uint32_t bytes, int32_t bufferSlot, uint8_t storedOrder,
                         uint8_t hostOrder);
// The offset form is the block's own: offsets and chain slots stay as they
// are, and the references outside the block live in the side record, so
// nothing changes. Kept for the instance code's symmetry.
void UnrelocateModelRecord(SModel* model);

// Totals over a model tree.
struct STreeSize
{
    uint32_t Bytes = 0;         // nodes, links, levels, parts, holders, palettes, shape sets
    uint32_t NameBytes = 0;     // length + 1 of every node and target name
    uint32_t ShapeElements = 0; // channel elements of every shape set
    uint32_t ShapeTargets = 0;
    uint32_t Vertices = 0; // over every part
    uint32_t Triangles = 0;
};
STreeSize GetNodeTreeSize(const SModel* model);

// Material and texture indices of every part: file indices to library slots.
// Texture indices beyond a map's end or marked none stay as they are.
void RemapPartIndices(SModel* model, const uint16_t* materialMap, uint32_t materialCount,
                      const uint16_t* textureMap, uint32_t textureCount);
// Merges the model's distinct material (texture) indices into the list: a
// value present adds 1 to its count, a new one is appended with count 1.
// Stops appending at capacity. Returns the new count.
uint32_t CollectModelMaterials(const SModel* model, uint32_t count, uint16_t* list, uint16_t* counts,
                               uint32_t capacity);
uint32_t CollectModelTextures(const SModel* model, uint32_t count, uint16_t* list, uint16_t* counts,
                              uint32_t capacity);

// The byte ranges a model's parts take in the model vertex and index data.
struct SBufferRanges
{
    uint32_t VertexStart = 0xFFFFFFFF; // lowest part offset
    uint32_t VertexBytes = 0;          // stored bytes
    uint32_t IndexStart = 0xFFFFFFFF;
    uint32_t IndexBytes = 0;
    uint32_t DeviceVertexBytes = 0;
};
SBufferRanges GetModelBufferRanges(const SModel* model);

// Moves every part's vertex offset from old base to new base, converting
// stored to device strides through the stream ranges when given (sorted by
// start, converted starts filled by ConvertVertices).
void RebaseVertexOffsets(SModel* model, uint32_t oldBase, uint32_t newBase, const SVertexStreamRange* ranges,
                         uint32_t rangeCount);
void RebaseIndexOffsets(SModel* model, uint32_t oldBase, uint32_t newBase);

// Sets part bit 3 on first-level parts whose indices are all below 256.
void MarkModelSmallIndexParts(SModel* model, CBufferManager* indices);
void MarkLibrarySmallIndexParts(SModelLibrary* library, CBufferManager* indices);

// Returns the device ranges the model took at load and its shape block.
void FreeModelBuffers(SModel* model, CBufferManager* vertices, CBufferManager* indices);

} // namespace VELMOR
