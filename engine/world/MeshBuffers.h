#pragma once
#include <cstdint>

namespace VELMOR
{

class CWorld;
struct SMeshPart;
struct SModel;

constexpr uint32_t MESH_BUFFER_RECORD_CAPACITY = 4096;
constexpr uint32_t MESH_VERTEX_BUFFER_BYTES = 0x1000000;
constexpr uint32_t MESH_INDEX_BUFFER_BYTES = 0x80000;
constexpr uint32_t MESH_VERTEX_BYTES = 28;
constexpr uint32_t MESH_BUFFER_SLOT_COUNT = 512;
constexpr uint32_t DYNAMIC_VERTEX_BUFFER_BYTES = 0x180000;

// Cached geometry of a grid-layer cell: four groups whose vertices and
// indices lie one after the other from group 0's offsets in the world's
// mesh vertex and index buffers.
struct SMeshBufferGroup
{
    uint32_t VertexData; // byte offset into the mesh vertex buffer
    uint32_t IndexData;  // byte offset into the mesh index buffer
    uint16_t VertexCount;
    uint16_t TriangleCount;
};

struct SMeshBufferRecord
{
    uint16_t Key1; // cell column
    uint16_t Key2; // cell row
    SMeshBufferGroup Groups[4];
};

// An entry of the per-object slot table; free while Material is 0.
struct SMeshBufferSlot
{
    uint32_t Material; // material-pool slot + 1
    uint32_t TimerMs;  // one-shot texture animation timer
    uint32_t FrameOffset;
};

// Makes the record table and both mesh buffers on first use; with setUpOnly
// returns null then. A full table releases its oldest record first.
SMeshBufferRecord* CreateMeshBufferRecord(CWorld* world, uint16_t key1, uint16_t key2, bool setUpOnly);
SMeshBufferRecord* FindMeshBufferRecord(CWorld* world, uint16_t key1, uint16_t key2);
// Returns the oldest record's ranges to the mesh buffers and drops it.
void PopMeshBufferRecord(CWorld* world);

// The entry's index, or -1 when the table is full.
int32_t AllocMeshBufferSlot(CWorld* world, uint32_t material);
void FreeMeshBufferSlot(int32_t index, CWorld* world);

// Gives a long-form part its two per-frame vertex streams in the dynamic
// vertex buffers (made on first use); false for a short part. A full buffer
// stops the program with an "ERROR" box naming the file. The streams taken
// are recorded in the owner's side record (when given) so that they go back
// with it.
bool AllocPartDynamicBuffers(CWorld* world, SMeshPart* part, const char* fileName, SModel* owner = nullptr);
// Gives back every stream the model's parts took and forgets them; the
// parts' stream words are left as they are (the block is going).
void FreeModelDynamicBuffers(CWorld* world, SModel* model);

} // namespace VELMOR
