#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/world/MeshBuffers.h"

namespace VELMOR
{

class CGridCellCache;
class CWorld;
struct SModel;
struct STextureRecord;

// ".index" header as stored, and the in-memory record that keeps it.
constexpr uint32_t GRID_INDEX_HEADER_BYTES = 84;
constexpr uint32_t GRID_LAYER_HEADER_BYTES = 100; // the 84 bytes and 16 cleared ones

// Byte offsets in the header bytes (little-endian).
constexpr uint32_t GRID_HEADER_TILE_SIZE = 0;    // u16 T
constexpr uint32_t GRID_HEADER_WIDTH = 4;        // u16 W
constexpr uint32_t GRID_HEADER_HEIGHT = 6;       // u16 H
constexpr uint32_t GRID_HEADER_WORD8 = 8;        // u16, 0xFFFF in memory
constexpr uint32_t GRID_HEADER_WORD12 = 12;      // u32, -1 in memory
constexpr uint32_t GRID_HEADER_FORMAT = 20;      // byte, 0 in memory (vertex format)
constexpr uint32_t GRID_HEADER_VERTEX_SIZE = 21; // byte, vertex size of format 0
constexpr uint32_t GRID_HEADER_PASS = 22;        // byte, draw pass (pass setters)
constexpr uint32_t GRID_HEADER_KIND = 23;        // byte, 0-3
constexpr uint32_t GRID_HEADER_TEXEL_UNITS = 28; // f32 U
constexpr uint32_t GRID_HEADER_LEVELS = 32;      // u32 N
constexpr uint32_t GRID_HEADER_VERTICES = 40;    // u32 V
constexpr uint32_t GRID_HEADER_TRIANGLES = 48;   // u32 R
constexpr uint32_t GRID_HEADER_FLAGS = 64;       // u32
constexpr uint32_t GRID_HEADER_LAYER_BYTES = 80; // u32 size of ".layer"

// Flags word at 64.
constexpr uint32_t GRID_FLAGS_LOAD_CLEAR = 0x47;  // bits 0, 1, 2 and 6 cleared at load
constexpr uint32_t GRID_FLAGS_LOAD_SET = 0x38;    // bits 3, 4 and 5 set at load
constexpr uint32_t GRID_FLAGS_SHADER_MASK = 0x7E; // bits 1-6 shader kind
constexpr uint32_t GRID_FLAGS_SHADER_SHIFT = 1;
constexpr uint32_t GRID_FLAGS_REBUILD = 0x80; // bit 7: rebuild textures; cleared by every draw
constexpr uint32_t GRID_FLAGS_DEBUG = 0x100;  // bit 8: debug drawing
constexpr uint32_t GRID_FLAGS_BRIDGE = 0x200; // bit 9: bridge layer

// Kinds: what the cell cache decodes of each.
constexpr uint8_t GRID_KIND_COLOUR = 0;   // colour only
constexpr uint8_t GRID_KIND_ALPHA = 1;    // colour and alpha per level
constexpr uint8_t GRID_KIND_GEOMETRY = 2; // cell meshes, no texels
constexpr uint8_t GRID_KIND_SHADOW = 3;   // companion: colour (alpha of the main layer)
constexpr uint8_t GRID_KIND_COUNT = 4;

constexpr uint32_t GRID_MAX_TILE_SIZE = 4096;
// Visible-list entries are level << 24 | cell index.
constexpr uint32_t GRID_CELL_INDEX_BITS = 24;
constexpr uint32_t GRID_CELL_INDEX_MASK = (1u << GRID_CELL_INDEX_BITS) - 1;
constexpr uint32_t GRID_MAX_CELLS = 1u << GRID_CELL_INDEX_BITS; // W x H must stay below
constexpr uint32_t GRID_NO_CHAIN = 0xFFFFFFFF;                  // table 1: a cell without textures
constexpr uint32_t GRID_ENTRY_HEADER_BYTES = 8;                 // u32 E, u32 not read

// Layer slots: a kind-3 layer may only take this one (the companion).
constexpr uint32_t GRID_COMPANION_SLOT = 2;

// The renderer's two grid scratch buffers, made by the first layer.
constexpr uint32_t GRID_SCRATCH_BYTES[2] = {0x4000, 0x20000};

// Cell meshes: counts and indices are 16-bit, and the outline helpers take
// at most 682 triangles and 1024 corners; a cell past either is refused at load.
constexpr uint32_t GRID_CELL_MAX_TRIANGLES = 682;
constexpr uint32_t GRID_CELL_MAX_CORNERS = 1024;
constexpr float GRID_WELD_TOLERANCE = 0.001f;
constexpr int16_t GRID_WEIGHT_FULL = 0x7FFF;
constexpr int16_t GRID_WEIGHT_MARKED = 20000;

// Groups of a cell mesh record (SMeshBufferRecord::Groups).
constexpr uint32_t GRID_GROUP_BASE = 0;     // base quad: 4 vertices, 2 triangles
constexpr uint32_t GRID_GROUP_OUTLINE = 1;  // extruded outline edges
constexpr uint32_t GRID_GROUP_PLAIN = 2;    // triangles not negative
constexpr uint32_t GRID_GROUP_NEGATIVE = 3; // first two corners with w below 0 (under a bridge)

// A cell vertex, 28 bytes: position, the up normal whose fourth short is the
// weight, and the cell's texture coordinates.
struct SGridCellVertex
{
    float X, Y, Z;
    int16_t Normal[3]; // 0, 0x7FFF, 0
    int16_t Weight;    // 0x7FFF, or 20000 on marked plain triangles
    float U;           // (x - x0) / (x1 - x0)
    float V;           // (z - z0) / (z1 - z0)
};
static_assert(sizeof(SGridCellVertex) == MESH_VERTEX_BYTES);

// One cell of a layer. Level is the texture's level; LastUse the low 16
// bits of the frame counter when a view last wanted the cell.
struct SGridCellRecord
{
    STextureRecord* Texture; // null: none
    int8_t Level;
    uint8_t Unused;
    uint16_t LastUse;
    // The cell's mesh record in the world's table. The table moves records
    // down as old ones go: read it through GetGridCellMesh, which checks it.
    SMeshBufferRecord* Mesh;
};

// A cell's triangle numbers (kind 2).
struct SGridTriangleList
{
    uint32_t Count;
    uint32_t* Data;
    uint32_t Capacity;
};

// A grid layer in memory. Header keeps the file's bytes with the in-memory
// values (byte 22 the pass, word 64 the flags are changed at run time and
// live only there; the texture loader reads T and N from it as a square
// texture's descriptor); its pointer words stay 0 and the arrays are the
// native fields below, all owned by the layer. The size fields repeat the
// header's validated values.
struct SGridLayer
{
    uint8_t Header[GRID_LAYER_HEADER_BYTES];
    uint16_t TileSize;                // T, a power of two up to 4096
    uint16_t Width;                   // W cells
    uint16_t Height;                  // H cells
    uint8_t Kind;                     // 0-3
    float TexelUnits;                 // U world units per texel, positive and finite
    uint32_t LevelCount;              // N, 1 to log2 T + 1
    uint32_t VertexCount;             // V (kind 2)
    uint32_t TriangleCount;           // R (kind 2)
    uint32_t LayerBytes;              // size of the ".layer" data
    SGridCellRecord* Cells;           // W x H, word 24
    SGridLayer* Companion;            // word 44: set at run time by the streaming; not owned
    SGridTriangleList* TriangleLists; // W x H (kind 2 with R > 0), word 52
    uint32_t* Triangles;              // R x 3 vertex numbers, word 56
    float* Vertices;                  // V x (x, y, z, w), word 60
    uint32_t* CellChains;             // table 1: W x H chain offsets or GRID_NO_CHAIN, word 68
    uint32_t* CellDrawn;              // table 2: W x H, nonzero = drawn, word 72
    uint8_t* LayerData;               // the ".layer" file, word 76
};

// Header words at run time.
inline uint32_t GetGridLayerFlags(const SGridLayer* layer)
{
    uint32_t flags;
    std::memcpy(&flags, layer->Header + GRID_HEADER_FLAGS, 4);
    return flags;
}
inline void SetGridLayerFlags(SGridLayer* layer, uint32_t flags)
{
    std::memcpy(layer->Header + GRID_HEADER_FLAGS, &flags, 4);
}
inline uint8_t GetGridLayerPass(const SGridLayer* layer)
{
    return layer->Header[GRID_HEADER_PASS];
}
inline uint32_t GetGridLayerShaderKind(const SGridLayer* layer)
{
    return (GetGridLayerFlags(layer) & GRID_FLAGS_SHADER_MASK) >> GRID_FLAGS_SHADER_SHIFT;
}
inline uint32_t GetGridCellCount(const SGridLayer* layer)
{
    return uint32_t(layer->Width) * layer->Height;
}
// S = T x U: a cell's side in world units.
inline float GetGridCellSize(const SGridLayer* layer)
{
    return float(layer->TileSize) * layer->TexelUnits;
}
// Bytes of a cell texture at level L: T x T x 4 / 4^L (T x T x 4 when L is not positive).
inline uint32_t GetGridLevelBytes(const SGridLayer* layer, int32_t level)
{
    const uint32_t full = uint32_t(layer->TileSize) * layer->TileSize * 4;
    return level <= 0 ? full : full >> (2 * uint32_t(level > 15 ? 15 : level));
}

// The rectangle of column c, row r: x from x0 to x1 = x0 + S, z from
// z0 = -(r x S) to z1 = z0 - S.
struct SGridCellRect
{
    float X0, Z0, X1, Z1;
};
SGridCellRect GetGridCellRect(const SGridLayer* layer, uint32_t column, uint32_t row);

// Reads path".index" and path".layer" into the layer (arrays allocated,
// in-memory header values set) and, for kind 2, builds every cell mesh
// unless the root's grid budget flag A is set. A missing file stops the
// program with the "File not found!" box, a malformed one with an "ERROR"
// box naming it; false then (when the fatal handler returns), with nothing
// left allocated.
bool ReadGridLayerFiles(SGridLayer* layer, const char* path, CWorld* world);

// Loads a layer (path without extension) as a model of one grid-layer node
// in the library of its folder and registers it in the world's layer slots.
// Null when the files were refused. Runs on a loader thread: it makes no
// texture and reaches the device only through buffer locks.
SModel* LoadGridLayer(const char* path, CWorld* world);

// The cell's mesh record, made when missing (see GridCellMesh.cpp); null
// when the cell cannot have one.
SMeshBufferRecord* BuildGridCellMesh(CWorld* world, SGridLayer* layer, uint32_t column, uint32_t row);

// Takes the world's mesh buffers out of every lock the builds left (the
// lock counts become 0), so that the device sees the new cells.
void UnlockGridMeshBuffers(CWorld* world);

// The cell's stored mesh record when it is still in the world's table under
// the cell's keys; else null (the caller then builds it).
SMeshBufferRecord* GetGridCellMesh(CWorld* world, const SGridLayer* layer, uint32_t cell);

// When a grid-layer model goes: the world's cell meshes, the layer's cell
// textures (and their jobs) and its slot; references to what it frees that
// other layers hold are cleared.
void ReleaseGridLayer(CWorld* world, SGridLayer* layer);

// Frees the layer's arrays (not the record itself) and clears them.
void FreeGridLayerArrays(SGridLayer* layer);

// Decodes and checks the bytes of both files into the layer (the reader's
// work without files, boxes or meshes); the ".layer" bytes are copied.
// False with nothing allocated when the files are malformed.
bool DecodeGridLayerFiles(SGridLayer* layer, const uint8_t* index, size_t indexBytes,
                          const uint8_t* layerData, size_t layerBytes);

// Cell textures are STextureRecords made with new by the streaming and
// owned by the cell record of the layer that made them (the kind-3
// companion's record may refer to the main layer's). This drops the cell's
// texture: its decode jobs, the device texture, the record, its bytes from
// the world's count; and the companion's reference to it.
void ReleaseGridCellTexture(CWorld* world, SGridLayer* layer, uint32_t cell);

// The whole departure of a grid-layer model (its root is a grid-layer
// node): ReleaseGridLayer, the cache's jobs, the instance pool entry, the
// layer when the model owns it. Called by the model library.
void ReleaseGridLayerModel(CWorld* world, SModel* model);

// The two grid scratch buffers (GRID_SCRATCH_BYTES), made by the first
// layer loaded; null before.
uint8_t* GetGridScratch(uint32_t which);

// The layer a model's grid-layer root carries, or null.
SGridLayer* GetModelGridLayer(SModel* model);

// Defined by the cell cache: removes the decode jobs of one texture (all for
// null, the one in progress unlocked and its stream aborted), and empties
// the queue and resets the cache.
void FreeGridCells(CGridCellCache* cache, STextureRecord* texture);
void ReleaseGridCellTiles(CGridCellCache* cache);

} // namespace VELMOR
