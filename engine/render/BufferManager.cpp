/*
 * Hands out byte ranges of one buffer from a list of free ranges sorted by offset, and keeps the
 * renderer's table of such managers. Allocate cuts from the first range that fits and makes or
 * enlarges the buffer when none does; Free puts a range back and joins it to its neighbours. Lock
 * and Unlock nest around the mapping of a device buffer. For a device reset RecreateDynamicBuffers
 * drops the dynamic vertex buffers and later remakes them, and Generation marks the ranges from
 * before it as stale.
 */
#include "engine/render/BufferManager.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/Render.h"

#include <algorithm>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t MEMORY_STEP = 16384;
} // namespace

CBufferManager::CBufferManager(CRender* owner) : Owner(owner), FreeRanges(new SFreeRange[FREE_RANGE_CAPACITY])
{
}

CBufferManager::~CBufferManager()
{
    Destroy();
}

bool CBufferManager::GrowFreeList()
{
    // The list grows rather than overrun: a 33rd range must not land past its end.
    if (FreeRangeCapacity >= 0x8000)
        return false;
    // Doubling 0x8000 would wrap the 16-bit capacity to 0, hence the limit above.
    const uint16_t capacity = uint16_t(FreeRangeCapacity * 2);
    auto* grown = new SFreeRange[capacity];
    std::copy(FreeRanges, FreeRanges + FreeRangeCount, grown);
    delete[] FreeRanges;
    FreeRanges = grown;
    FreeRangeCapacity = capacity;
    return true;
}

// The caller passes the position that keeps the list sorted by offset; nothing is sorted here.
// False means the list could not grow, and it is then unchanged.
bool CBufferManager::InsertFreeRange(uint16_t at, uint32_t offset, uint32_t size)
{
    if (FreeRangeCount == FreeRangeCapacity && !GrowFreeList())
        return false;
    std::copy_backward(FreeRanges + at, FreeRanges + FreeRangeCount, FreeRanges + FreeRangeCount + 1);
    FreeRanges[at] = SFreeRange{offset, size};
    ++FreeRangeCount;
    return true;
}

void CBufferManager::RemoveFreeRange(uint16_t at)
{
    std::copy(FreeRanges + at + 1, FreeRanges + FreeRangeCount, FreeRanges + at);
    --FreeRangeCount;
}

int32_t CBufferManager::Allocate(uint32_t n, uint8_t kind, bool noGrow, bool dynamic)
{
    // Stored before any check, and Lock, Unlock and Destroy choose their branch by Kind, so all
    // calls on one manager must name the same kind.
    Kind = kind;
    Dynamic = dynamic ? 1 : 0;
    if (n == 0 || !FreeRanges)
        return -1;
    // The first pass searches and, if nothing fits, grows the buffer; the second then finds the
    // new space.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        for (uint16_t i = 0; i < FreeRangeCount; ++i)
        {
            SFreeRange& r = FreeRanges[i];
            if (r.Size < n)
                continue;
            const uint32_t result = r.Offset;
            r.Offset += n;
            r.Size -= n;
            if (r.Size == 0)
                RemoveFreeRange(i);
            Used += n;
            return int32_t(result);
        }
        if (noGrow)
            return -1;
        const uint32_t oldSize = Size;
        uint32_t newSize;
        if (Owner && (Kind == KIND_VERTEX || Kind == KIND_INDEX))
        {
            // A caller that can cope with a full device buffer passes noGrow and gets -1 above;
            // without it, a second growth is fatal.
            if (Size != 0)
                FatalError("ERROR", "cannot realloc a vertex or index buffer");
            newSize = std::max(n, MinimumSize);
            if (Kind == KIND_VERTEX)
                VertexBuffer = Owner->CreateVertexBuffer(newSize, dynamic);
            else
                IndexBuffer = Owner->CreateIndexBuffer(newSize);
        }
        else
        {
            // Rounds up to whole steps, in 64 bits so the sum cannot wrap: Size 16384 and n 100
            // give 32768. A free tail is not counted, so the added part alone holds n.
            const uint64_t wanted = (uint64_t(Size) + n + MEMORY_STEP - 1) / MEMORY_STEP * MEMORY_STEP;
            if (wanted > 0x7FFFFFFF)
                return -1; // offsets are answered as signed 32-bit numbers
            newSize = uint32_t(wanted);
            if (Size == 0)
                newSize = std::max(newSize, MinimumSize);
            // Growing moves the block: offsets stay valid, but a pointer taken from Lock earlier
            // does not.
            auto* block = new uint8_t[newSize];
            if (Data)
                std::memcpy(block, Data, Size);
            delete[] Data;
            Data = block;
        }
        const uint32_t added = newSize - oldSize;
        // A free range that ends at the old end is extended, so free space stays in one piece: 384
        // free bytes at the tail plus 16384 added become one range of 16768.
        if (FreeRangeCount > 0 &&
            FreeRanges[FreeRangeCount - 1].Offset + FreeRanges[FreeRangeCount - 1].Size == oldSize)
            FreeRanges[FreeRangeCount - 1].Size += added;
        else if (!InsertFreeRange(FreeRangeCount, oldSize, added))
            return -1;
        Size = newSize;
    }
    return -1;
}

int32_t CBufferManager::Free(uint32_t offset, uint32_t size)
{
    if (size == WHOLE_BUFFER)
    {
        FreeRangeCount = 0;
        if (Size)
            InsertFreeRange(0, 0, Size);
        Used = 0;
        return 0;
    }
    if (size == 0)
        return 0;
    // A range outside the buffer, or one that overlaps a free range (a
    // repeated return, or one lost in a reset), would corrupt the list.
    if (uint64_t(offset) + size > Size)
        return -1;
    // Finds the first free range at or after offset. As the list is sorted and its ranges do not
    // overlap, only this one and the one before it can overlap or touch the returned range.
    uint16_t at = 0;
    while (at < FreeRangeCount && FreeRanges[at].Offset < offset)
        ++at;
    if (at > 0 && FreeRanges[at - 1].Offset + FreeRanges[at - 1].Size > offset)
        return -1;
    if (at < FreeRangeCount && offset + size > FreeRanges[at].Offset)
        return -1;
    const bool joinsPrevious = at > 0 && FreeRanges[at - 1].Offset + FreeRanges[at - 1].Size == offset;
    const bool joinsNext = at < FreeRangeCount && FreeRanges[at].Offset == offset + size;
    // With (0, 100) and (150, 50) free, returning (100, 50) closes the gap: the first becomes (0,
    // 200) and the second is removed.
    if (joinsPrevious && joinsNext)
    {
        FreeRanges[at - 1].Size += size + FreeRanges[at].Size;
        RemoveFreeRange(at);
    }
    else if (joinsPrevious)
    {
        FreeRanges[at - 1].Size += size;
    }
    else if (joinsNext)
    {
        FreeRanges[at].Offset = offset;
        FreeRanges[at].Size += size;
    }
    else if (!InsertFreeRange(at, offset, size))
    {
        return -1;
    }
    Used -= std::min(Used, size);
    return 0;
}

// After a reset the same offset may belong to a newer allocation, so a stale range must not reach
// Free.
int32_t CBufferManager::FreeFromGeneration(uint32_t offset, uint32_t size, uint32_t generation)
{
    return generation == Generation ? Free(offset, size) : -1;
}

uint8_t* CBufferManager::Lock()
{
    // System memory needs no mapping, so these locks are not counted.
    if (Kind == KIND_MEMORY || !Owner)
        return Data;
    if (LockCount == 0)
    {
        if (Kind == KIND_VERTEX)
            Data = static_cast<uint8_t*>(Owner->LockVertexBuffer(VertexBuffer, Dynamic != 0));
        else
            Data = static_cast<uint8_t*>(Owner->LockIndexBuffer(IndexBuffer));
    }
    ++LockCount;
    return Data;
}

void CBufferManager::Unlock()
{
    if ((Kind != KIND_VERTEX && Kind != KIND_INDEX) || !Owner || LockCount == 0)
        return;
    if (--LockCount == 0)
    {
        if (Kind == KIND_VERTEX)
            Owner->UnlockVertexBuffer(VertexBuffer);
        else
            Owner->UnlockIndexBuffer(IndexBuffer);
        // The mapped pointer ends with the mapping; the next outermost Lock fetches a new one.
        Data = nullptr;
    }
}

void CBufferManager::Destroy()
{
    if (LockCount && Owner)
    {
        // Collapses nested locks into one, so that a single Unlock unmaps the buffer before its
        // release.
        LockCount = 1;
        Unlock();
    }
    if (Owner && VertexBuffer)
        Owner->ReleaseVertexBuffer(VertexBuffer);
    if (Owner && IndexBuffer)
        Owner->ReleaseIndexBuffer(IndexBuffer);
    VertexBuffer = nullptr;
    IndexBuffer = nullptr;
    // Only a memory block is owned through Data; for a device buffer it is a mapped pointer and
    // must not be deleted.
    if (Kind == KIND_MEMORY || !Owner)
        delete[] Data;
    Data = nullptr;
    delete[] FreeRanges;
    // With no list, Allocate answers -1 from here on, and the destructor can run Destroy again
    // after an explicit call.
    FreeRanges = nullptr;
    FreeRangeCount = 0;
    Size = Used = 0;
}

CBufferManager* CreateBufferManager(CRender* render, uint32_t minimumSize)
{
    for (uint32_t i = 0; i < BUFFER_MANAGER_SLOTS; ++i)
        if (!render->BufferManagers[i])
        {
            auto* manager = new CBufferManager(render);
            manager->Slot = uint16_t(i);
            manager->MinimumSize = minimumSize;
            render->BufferManagers[i] = manager;
            return manager;
        }
    FatalError("ERROR", "cannot allocate buffer manager");
}

void DestroyBufferManager(CRender* render, CBufferManager* manager)
{
    // A manager in its holder's own storage has NO_SLOT and stops here, before the delete below
    // could reach it.
    if (!manager || manager->Slot >= BUFFER_MANAGER_SLOTS || render->BufferManagers[manager->Slot] != manager)
        FatalError("ERROR", "Buffer manager not allocated by Crender");
    render->BufferManagers[manager->Slot] = nullptr;
    delete manager;
}

void RecreateDynamicBuffers(CRender* render, bool restore)
{
    for (CBufferManager* m : render->BufferManagers)
    {
        if (!m || !m->Dynamic || m->Kind != CBufferManager::KIND_VERTEX)
            continue;
        if (!restore && m->VertexBuffer)
        {
            m->Free(0, CBufferManager::WHOLE_BUFFER);
            // Ranges handed out before this are gone with the buffer.
            ++m->Generation;
            if (m->LockCount)
            {
                m->LockCount = 1;
                m->Unlock();
            }
            render->ReleaseVertexBuffer(m->VertexBuffer);
            // Size is kept, as the restoring call needs it to make a buffer equally large.
            m->VertexBuffer = nullptr;
        }
        else if (restore && !m->VertexBuffer && m->Size)
        {
            // The new buffer starts with all ranges free and the old contents gone, so users must
            // allocate and fill again.
            m->VertexBuffer = render->CreateVertexBuffer(m->Size, true);
        }
    }
}

void DestroyAllBufferManagers(CRender* render)
{
    for (uint32_t i = 0; i < BUFFER_MANAGER_SLOTS; ++i)
        if (CBufferManager* m = render->BufferManagers[i])
        {
            if (m->Slot != i)
                FatalError("ERROR", "Buffer manager not allocated by Crender");
            render->BufferManagers[i] = nullptr;
            delete m;
        }
}

} // namespace VELMOR
