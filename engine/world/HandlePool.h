#pragma once
#include <cstdint>

class CSortedMap;

namespace VELMOR
{

// A slot array with stable indices: an item keeps its slot until it is
// removed, and a later Add may reuse the hole. An optional key map finds
// items by a 32-bit key. The pool never owns its items.
class CHandlePool
{
public:
    static constexpr uint32_t GROWTH = 16;

    CHandlePool() = default;
    ~CHandlePool() { Destroy(); }
    CHandlePool(const CHandlePool&) = delete;
    CHandlePool& operator=(const CHandlePool&) = delete;

    // Room for extra more items; the capacity grows to a multiple of 16. A
    // reserve of 0 on an empty pool makes no array.
    void Reserve(uint32_t extra);
    // The item's slot, or -1 for a null item.
    int32_t Add(void* item, uint32_t key = 0);
    // As Add, but the item stays out of the key map (found by value only).
    int32_t AddUnkeyed(void* item);
    // True when the item was there: every slot holding it is emptied.
    bool Remove(const void* item, uint32_t key = 0);
    // Gives the pool a key map when it has none.
    CSortedMap& EnsureKeyMap();
    // Frees the item array and the key map (DestroyHandlePool), not the items.
    void Destroy();
    // The world's animation pool at teardown: each item is handed to
    // freeOwnedData, which frees the file data the item owns (the first
    // animation of a file), then the pool is destroyed.
    void DestroyItems(void (*freeOwnedData)(void* item));

    uint32_t GetCount() const { return Count; }
    uint32_t GetCapacity() const { return Capacity; }
    int32_t GetNextFree() const { return NextFree; }
    void* At(uint32_t slot) const { return slot < Capacity ? Items[slot] : nullptr; }
    template <class T> T* ItemAs(uint32_t slot) const { return static_cast<T*>(At(slot)); }
    // The slot of an item, or -1.
    int32_t Find(const void* item) const;
    CSortedMap* GetKeyMap() const { return KeyMap; }
    void* FindByKey(uint32_t key) const;

    uint32_t Count = 0;           // used slots
    uint32_t Capacity = 0;        // a multiple of 16 after growth
    int32_t NextFree = -1;        // lowest free slot known, -1 when full
    void** Items = nullptr;       // Capacity slots, empty ones null
    CSortedMap* KeyMap = nullptr; // key -> item, or null

private:
    void MoveNextFree(uint32_t from);
};

void DestroyHandlePool(CHandlePool& pool);

} // namespace VELMOR
