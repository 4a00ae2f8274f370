/*
 * Fills three allocators that hang off the world to their limits and checks what a further request
 * does. The slot table answers -1 once it is full, the record list drops its oldest entry to make
 * room, and the dynamic vertex buffers stop with a fatal error. Each test relies on the order of
 * its calls, because later expectations build on what earlier ones left in the world.
 */
#include "engine/world/MeshBuffers.h"

#include "WorldFixture.h"
#include "engine/render/BufferManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
using MeshBuffers = WorldFixture;

bool WhollyFree(const CBufferManager* m)
{
    // A single range at offset 0 with the buffer's full size shows that freed ranges were also
    // merged with their neighbours; two adjacent free ranges would fail here.
    return m->FreeRangeCount == 1 && m->FreeRanges[0].Offset == 0 && m->FreeRanges[0].Size == m->Size;
}
} // namespace

TEST_F(MeshBuffers, SlotTableFillsToItsEndThenReusesFreedEntries)
{
    for (uint32_t i = 0; i < 511; ++i)
        ASSERT_EQ(AllocMeshBufferSlot(World, i + 1), int32_t(i));
    // A leftover time is planted in entry 100 so that its reuse below can show that allocation
    // clears the timer.
    World->MeshBufferSlots[100].TimerMs = 55;
    EXPECT_EQ(AllocMeshBufferSlot(World, 600), 511);
    EXPECT_EQ(World->MeshBufferSlotCount, 512u);
    EXPECT_EQ(AllocMeshBufferSlot(World, 601), -1);
    FreeMeshBufferSlot(100, World);
    // Freeing an entry in the middle leaves the count at 512, so the count is the end of the used
    // part of the table, not the number of live entries. Freeing the last entry, 511, does lower
    // it.
    EXPECT_EQ(World->MeshBufferSlotCount, 512u);
    EXPECT_EQ(AllocMeshBufferSlot(World, 602), 100);
    EXPECT_EQ(World->MeshBufferSlots[100].Material, 602u);
    EXPECT_EQ(World->MeshBufferSlots[100].TimerMs, 0u);
    FreeMeshBufferSlot(511, World);
    EXPECT_EQ(World->MeshBufferSlotCount, 511u);
    // Neither index names an entry, since the table runs from 0 to 511; both calls have to return
    // without touching it.
    FreeMeshBufferSlot(-1, World);
    FreeMeshBufferSlot(512, World);
}

TEST_F(MeshBuffers, RecordsKeepCreationOrderAndTheOldestGivesBackItsRanges)
{
    // This call hands back no record, yet it leaves both shared buffers created and empty for the
    // allocations that follow.
    EXPECT_EQ(CreateMeshBufferRecord(World, 0, 0, true), nullptr);
    ASSERT_NE(World->MeshVertexBuffer, nullptr);
    EXPECT_EQ(World->MeshVertexBuffer->Size, MESH_VERTEX_BUFFER_BYTES);
    EXPECT_EQ(World->MeshIndexBuffer->Size, MESH_INDEX_BUFFER_BYTES);
    EXPECT_TRUE(WhollyFree(World->MeshVertexBuffer));

    SMeshBufferRecord* oldest = CreateMeshBufferRecord(World, 3, 4, false);
    // One vertex range and one index range serve two groups: the counts 4 + 6 make the 10 vertices
    // and 2 + 3 the 5 triangles of 6 index bytes. Eviction has to give back the whole range, not
    // just group 0's share.
    oldest->Groups[0] = {uint32_t(World->MeshVertexBuffer->Allocate(10 * MESH_VERTEX_BYTES, 1, true, false)),
                         uint32_t(World->MeshIndexBuffer->Allocate(5 * 6, 2, true, false)), 4, 2};
    oldest->Groups[2] = {0, 0, 6, 3};
    EXPECT_FALSE(WhollyFree(World->MeshVertexBuffer));
    EXPECT_EQ(FindMeshBufferRecord(World, 3, 4), oldest);
    EXPECT_EQ(FindMeshBufferRecord(World, 4, 3), nullptr);
    for (uint16_t i = 1; i < MESH_BUFFER_RECORD_CAPACITY; ++i)
        CreateMeshBufferRecord(World, i, 100, false);
    EXPECT_EQ(World->MeshBufferRecordCount, MESH_BUFFER_RECORD_CAPACITY);
    SMeshBufferRecord* next = CreateMeshBufferRecord(World, 9, 9, false);
    EXPECT_EQ(World->MeshBufferRecordCount, MESH_BUFFER_RECORD_CAPACITY);
    EXPECT_EQ(FindMeshBufferRecord(World, 3, 4), nullptr);
    // The records close up towards the front, so the one created second is now first and the new
    // one takes the last place. A record pointer kept across a creation on a full list may
    // therefore point to another record.
    EXPECT_EQ(World->MeshBufferRecords[0].Key1, 1);
    EXPECT_EQ(next, &World->MeshBufferRecords[MESH_BUFFER_RECORD_CAPACITY - 1]);
    EXPECT_TRUE(WhollyFree(World->MeshVertexBuffer));
    EXPECT_TRUE(WhollyFree(World->MeshIndexBuffer));
}

TEST_F(MeshBuffers, LongPartsGetTwoZeroedStreamsOnceAndAFullBufferNamesTheFile)
{
    SLongMeshPart part{};
    part.Part.VertexCount = 100;
    EXPECT_FALSE(AllocPartDynamicBuffers(World, &part.Part, "x.mdl")); // short form
    part.Part.Word0 = PART_LONG_FORM;
    part.LongWord = 0x12345600;
    ASSERT_TRUE(AllocPartDynamicBuffers(World, &part.Part, "x.mdl"));
    // The upper bits of the word survive; the stream count 2 and the allocated mark are added to
    // them.
    EXPECT_EQ(part.LongWord, 0x12345600u | 2u | PART_STREAMS_ALLOCATED);
    for (uint32_t i = 0; i < 2; ++i)
    {
        CBufferManager* buffer = World->DynamicVertexBuffers[i];
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Size, DYNAMIC_VERTEX_BUFFER_BYTES);
        // 100 vertices at 16 bytes each. Each stream lies in a buffer of its own, which is why
        // both start at offset 0.
        EXPECT_EQ(buffer->Used, 1600u);
        EXPECT_EQ(part.Streams[i], 0u);
    }
    // The allocated mark makes a repeated call succeed without taking more space.
    EXPECT_TRUE(AllocPartDynamicBuffers(World, &part.Part, "x.mdl"));
    EXPECT_EQ(World->DynamicVertexBuffers[0]->Used, 1600u);

    zvtest::FatalErrorsThrow throwing;
    SLongMeshPart big{};
    big.Part.Word0 = PART_LONG_FORM;
    big.Part.VertexCount = 65535; // about 1 MB a stream: the second one does not fit
    ASSERT_TRUE(AllocPartDynamicBuffers(World, &big.Part, "Graphics\\Objects\\a.mdl"));
    EXPECT_EQ(big.Streams[0], 1600u);
    // Clearing the word removes the allocated mark, so the next call asks for fresh ranges instead
    // of returning early.
    big.LongWord = 0;
    try
    {
        AllocPartDynamicBuffers(World, &big.Part, "Graphics\\Objects\\a.mdl");
        FAIL() << "a full buffer went on";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        EXPECT_EQ(e.Text, "Dynamic vertex buffer full Graphics\\Objects\\a.mdl\n");
    }
}
