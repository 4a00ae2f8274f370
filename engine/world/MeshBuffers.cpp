/*
 * Manages the world's shared mesh storage in three separate groups. Mesh records form a queue over
 * one vertex and one index buffer, where a full table gives up its oldest record. Buffer slots are
 * a small table reused by index. Dynamic streams are ranges in two further vertex buffers, noted
 * in the owning model's side data so that FreeModelDynamicBuffers can return them. The buffers are
 * made on first use, which needs a renderer.
 */
#include "engine/world/MeshBuffers.h"

#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t DYNAMIC_STREAMS = 2;
constexpr uint32_t DYNAMIC_VERTEX_STRIDE = 8;
constexpr const char* DYNAMIC_BUFFER_FULL = "Dynamic vertex buffer full";

// Looks the renderer up once and keeps it in the world; null while the world has neither a
// renderer nor a root.
CRender* WorldRenderer(CWorld* world)
{
    if (!world->Renderer && world->Root)
        world->Renderer = GetRender(world->Root);
    return world->Renderer;
}

// A device buffer of the given size, wholly free.
CBufferManager* MakeWholeBuffer(CRender* render, uint32_t bytes, uint8_t kind)
{
    CBufferManager* manager = CreateBufferManager(render, bytes);
    // Claiming the full size makes the device buffer now; the Free after it returns the whole
    // range for later use.
    manager->Allocate(bytes, kind, false, false);
    manager->Free(0, CBufferManager::WHOLE_BUFFER);
    return manager;
}

void RecordDynamicStream(SModel* owner, const SDynamicStream& stream)
{
    SModelSide* side = GetModelSide(owner);
    if (side->DynamicStreamCount == side->DynamicStreamCapacity)
    {
        // Room grows 4, 8, 16 and so on, so adding many streams copies the list only a few times.
        const uint32_t capacity = side->DynamicStreamCapacity ? side->DynamicStreamCapacity * 2 : 4;
        auto* grown = new SDynamicStream[capacity];
        std::copy_n(side->DynamicStreams, side->DynamicStreamCount, grown);
        delete[] side->DynamicStreams;
        side->DynamicStreams = grown;
        side->DynamicStreamCapacity = capacity;
    }
    side->DynamicStreams[side->DynamicStreamCount++] = stream;
}
} // namespace

// The pointer returned is good only until the next pop, which moves every record down one place.
// Null means no renderer, or simply that setUpOnly was asked for.
SMeshBufferRecord* CreateMeshBufferRecord(CWorld* world, uint16_t key1, uint16_t key2, bool setUpOnly)
{
    if (!world->MeshBufferRecords)
    {
        // Checked before the table is made, so a call without a renderer changes nothing and a
        // later one can try again.
        CRender* render = WorldRenderer(world);
        if (!render)
            return nullptr;
        world->MeshBufferRecords = new SMeshBufferRecord[MESH_BUFFER_RECORD_CAPACITY]();
        world->MeshVertexBuffer =
            MakeWholeBuffer(render, MESH_VERTEX_BUFFER_BYTES, CBufferManager::KIND_VERTEX);
        world->MeshIndexBuffer = MakeWholeBuffer(render, MESH_INDEX_BUFFER_BYTES, CBufferManager::KIND_INDEX);
        world->MeshBufferRecordCount = 0;
    }
    if (setUpOnly)
        return nullptr;
    if (world->MeshBufferRecordCount >= MESH_BUFFER_RECORD_CAPACITY)
        PopMeshBufferRecord(world);
    SMeshBufferRecord& record = world->MeshBufferRecords[world->MeshBufferRecordCount++];
    // The place may still hold an old record, since a pop moves the others down without clearing
    // the last one.
    record = SMeshBufferRecord{};
    record.Key1 = key1;
    record.Key2 = key2;
    return &record;
}

SMeshBufferRecord* FindMeshBufferRecord(CWorld* world, uint16_t key1, uint16_t key2)
{
    for (uint32_t i = 0; i < world->MeshBufferRecordCount; ++i)
    {
        SMeshBufferRecord& r = world->MeshBufferRecords[i];
        if (r.Key1 == key1 && r.Key2 == key2)
            return &r;
    }
    return nullptr;
}

// The ranges are freed before the move, because oldest refers to the table's first place, which
// the move overwrites.
void PopMeshBufferRecord(CWorld* world)
{
    if (!world->MeshBufferRecordCount)
        return;
    const SMeshBufferRecord& oldest = world->MeshBufferRecords[0];
    uint32_t vertices = 0, triangles = 0;
    // The groups of a record lie one after another from the first group's start, so one range
    // covers them all. Groups of 10 and 20 triangles free 30 * 6 = 180 index bytes.
    for (const SMeshBufferGroup& g : oldest.Groups)
    {
        vertices += g.VertexCount;
        triangles += g.TriangleCount;
    }
    if (triangles && world->MeshIndexBuffer)
        world->MeshIndexBuffer->Free(oldest.Groups[0].IndexData, triangles * 6);
    if (vertices && world->MeshVertexBuffer)
        world->MeshVertexBuffer->Free(oldest.Groups[0].VertexData, vertices * MESH_VERTEX_BYTES);
    // Lowered first, so the count is already the number of records to move: 2 when there were 3.
    --world->MeshBufferRecordCount;
    std::memmove(world->MeshBufferRecords, world->MeshBufferRecords + 1,
                 world->MeshBufferRecordCount * sizeof(SMeshBufferRecord));
}

int32_t AllocMeshBufferSlot(CWorld* world, uint32_t material)
{
    int32_t index = -1;
    // New places are taken until the table has been used to its end; only then are holes searched
    // for. A Material of 0 marks a hole, so callers need a nonzero one.
    if (world->MeshBufferSlotCount < MESH_BUFFER_SLOT_COUNT)
        index = int32_t(world->MeshBufferSlotCount++);
    else
        for (uint32_t i = 0; i < world->MeshBufferSlotCount && index < 0; ++i)
            if (!world->MeshBufferSlots[i].Material)
                index = int32_t(i);
    if (index < 0)
        return -1;
    SMeshBufferSlot& slot = world->MeshBufferSlots[index];
    slot.Material = material;
    slot.TimerMs = 0;
    return index;
}

void FreeMeshBufferSlot(int32_t index, CWorld* world)
{
    if (index < 0 || uint32_t(index) >= MESH_BUFFER_SLOT_COUNT)
        return;
    world->MeshBufferSlots[index] = SMeshBufferSlot{};
    // Only freeing the last slot lowers the count. With 5 in use, freeing index 2 leaves a hole
    // and the count stays 5.
    if (uint32_t(index) + 1 == world->MeshBufferSlotCount)
        --world->MeshBufferSlotCount;
}

bool AllocPartDynamicBuffers(CWorld* world, SMeshPart* part, const char* fileName, SModel* owner)
{
    SLongMeshPart* longPart = part ? GetLongPart(part) : nullptr;
    if (!longPart)
        return false;
    // Stream bits already set mean that the part has its ranges, so a repeated call takes no more.
    if (longPart->LongWord & PART_STREAMS_MASK)
        return true;
    CRender* render = WorldRenderer(world);
    if (!render)
        return false;
    longPart->LongWord = (longPart->LongWord & ~PART_STREAMS_MASK) | DYNAMIC_STREAMS | PART_STREAMS_ALLOCATED;
    // This is the size taken in each of the two buffers: 100 vertices need 100 * 2 * 8 = 1600
    // bytes in both.
    const uint32_t bytes = uint32_t(part->VertexCount) * DYNAMIC_STREAMS * DYNAMIC_VERTEX_STRIDE;
    for (uint32_t i = 0; i < DYNAMIC_STREAMS; ++i)
    {
        CBufferManager*& buffer = world->DynamicVertexBuffers[i];
        if (!buffer)
            buffer = CreateBufferManager(render, DYNAMIC_VERTEX_BUFFER_BYTES);
        if (!bytes)
        {
            longPart->Streams[i] = 0;
            continue;
        }
        // The first allocation makes the device buffer; a full one answers -1,
        // which must not become an offset.
        const bool made = buffer->Size != 0;
        const int32_t offset = buffer->Allocate(bytes, CBufferManager::KIND_VERTEX, made, true);
        if (offset < 0)
            FatalFileError(DYNAMIC_BUFFER_FULL, fileName ? fileName : "");
        longPart->Streams[i] = uint32_t(offset);
        // Without an owner nothing is noted, and FreeModelDynamicBuffers will not return this
        // range.
        if (owner)
            RecordDynamicStream(owner, SDynamicStream{uint32_t(offset), bytes, buffer->Generation, i});
        // The range may have been used before, so it is zeroed. If the lock fails, the part keeps
        // its range uncleared.
        if (uint8_t* data = buffer->Lock())
        {
            std::memset(data + offset, 0, bytes);
            buffer->Unlock();
        }
    }
    return true;
}

void FreeModelDynamicBuffers(CWorld* world, SModel* model)
{
    if (!model)
        return;
    SModelSide* side = GetModelSide(model);
    // Without a world no range is returned, but the model's list is still deleted below.
    for (uint32_t i = 0; world && i < side->DynamicStreamCount; ++i)
    {
        const SDynamicStream& s = side->DynamicStreams[i];
        // A device reset took back every range of the buffer: one handed out
        // before it is not this model's to return.
        if (CBufferManager* buffer = s.Buffer < 2 ? world->DynamicVertexBuffers[s.Buffer] : nullptr)
            buffer->FreeFromGeneration(s.Offset, s.Bytes, s.Generation);
    }
    delete[] side->DynamicStreams;
    side->DynamicStreams = nullptr;
    // The zero counts make a second call do nothing, and let the list grow again from empty.
    side->DynamicStreamCount = side->DynamicStreamCapacity = 0;
}

} // namespace VELMOR
