#pragma once
#include <cstdint>

namespace plat::gfx
{
class VertexBuffer;
class IndexBuffer;
} // namespace plat::gfx

namespace VELMOR
{

class CRender;

// A first-fit allocator of byte ranges inside one device vertex buffer, one
// index buffer or one block of system memory. The first Allocate fixes the
// kind and makes the buffer; device buffers keep their first size, memory
// blocks grow in 16 KB steps.
class CBufferManager
{
public:
    static constexpr uint8_t KIND_MEMORY = 0, KIND_VERTEX = 1, KIND_INDEX = 2;
    // Outside the 256 slots, so that the last slot is a slot like any other.
    static constexpr uint16_t NO_SLOT = 0xFFFF;
    static constexpr uint16_t FREE_RANGE_CAPACITY = 32;
    static constexpr uint32_t WHOLE_BUFFER = 0xFFFFFFFF; // Free's size for "everything"

    struct SFreeRange
    {
        uint32_t Offset;
        uint32_t Size;
    };

    // In its holder's own storage: no slot, minimum size 0.
    explicit CBufferManager(CRender* owner);
    ~CBufferManager();
    CBufferManager(const CBufferManager&) = delete;
    CBufferManager& operator=(const CBufferManager&) = delete;

    // Byte offset of a range of n bytes, or -1.
    int32_t Allocate(uint32_t size, uint8_t kind, bool noGrow, bool dynamic);
    // Returns a range; WHOLE_BUFFER returns everything. 0 when taken back;
    // -1 when the range overlaps a free one, lies outside the buffer or was
    // lost in a device reset (nothing changes then).
    int32_t Free(uint32_t offset, uint32_t size);
    // The data pointer; device buffers are mapped by the outermost lock.
    uint8_t* Lock();
    void Unlock();
    // Releases the device buffer or frees the memory block.
    void Destroy();

    CRender* Owner;
    void* Reserved = nullptr;
    plat::gfx::VertexBuffer* VertexBuffer = nullptr; // kind 1
    plat::gfx::IndexBuffer* IndexBuffer = nullptr;   // kind 2
    uint8_t* Data = nullptr;                         // the memory block, or the device buffer while locked
    uint32_t MinimumSize = 0;
    uint32_t Size = 0;
    uint32_t Used = 0;
    uint8_t Kind = KIND_MEMORY;
    uint16_t Slot = NO_SLOT;
    uint16_t LockCount = 0;
    uint16_t FreeRangeCount = 0;
    uint16_t FreeRangeCapacity = FREE_RANGE_CAPACITY;
    uint8_t Dynamic = 0;
    SFreeRange* FreeRanges = nullptr; // sorted by offset; grows past 32 rather than overflow
    // Bumped whenever a reset takes every range back: ranges handed out
    // before carry the old value (see AllocationGeneration).
    uint32_t Generation = 0;

    bool HasDeviceBuffer() const { return VertexBuffer || IndexBuffer; }
    // Frees a range only if it was handed out in this generation.
    int32_t FreeFromGeneration(uint32_t offset, uint32_t size, uint32_t generation);

private:
    bool InsertFreeRange(uint16_t at, uint32_t offset, uint32_t size);
    void RemoveFreeRange(uint16_t at);
    bool GrowFreeList();
};

constexpr uint32_t BUFFER_MANAGER_SLOTS = 256;

// A manager in the lowest empty of the renderer's slots.
CBufferManager* CreateBufferManager(CRender* render, uint32_t minimumSize);
void DestroyBufferManager(CRender* render, CBufferManager* manager);
// false: the dynamic vertex buffers lose their device buffers and all their
// ranges (before a reset); true: those without one get one of their size.
void RecreateDynamicBuffers(CRender* render, bool restore);
// Every manager left in the slots, destroyed and freed (the renderer's end).
void DestroyAllBufferManagers(CRender* render);

} // namespace VELMOR
