/*
 * Keeps item pointers in a growing array where a slot number stays valid until its item is
 * removed. Add fills NextFree and then looks for the next hole, Remove opens holes and lowers
 * NextFree, and Reserve adds room when none is left. An optional map follows the same adds and
 * removals by key.
 */
#include "engine/world/HandlePool.h"

#include "engine/kernel/SortedMap.h"

#include <cstring>

namespace VELMOR
{

void CHandlePool::Reserve(uint32_t extra)
{
    if (Capacity >= Count + extra)
        return;
    const uint32_t oldCapacity = Capacity;
    // Rounds up to a whole step: 16 used and 1 more gives 32 / 16 * 16 = 32.
    const uint32_t capacity = (Count + extra + GROWTH - 1) / GROWTH * GROWTH;
    // New slots must be null, since a null entry is what marks a slot as free.
    void** items = new void*[capacity]();
    if (Items)
        std::memcpy(items, Items, oldCapacity * sizeof(void*));
    delete[] Items;
    Items = items;
    Capacity = capacity;
    // Holes below the old capacity stay known.
    if (NextFree < 0 || uint32_t(NextFree) > oldCapacity)
        NextFree = int32_t(oldCapacity);
}

void CHandlePool::MoveNextFree(uint32_t from)
{
    for (uint32_t i = from + 1; i < Capacity; ++i)
        if (!Items[i])
        {
            NextFree = int32_t(i);
            return;
        }
    for (uint32_t i = from; i-- > 0;)
        if (!Items[i])
        {
            NextFree = int32_t(i);
            return;
        }
    NextFree = -1;
}

int32_t CHandlePool::Add(void* item, uint32_t key)
{
    if (!item)
        return -1;
    if (!Items || Count >= Capacity || NextFree < 0)
        Reserve(1);
    const uint32_t slot = uint32_t(NextFree);
    Items[slot] = item;
    ++Count;
    MoveNextFree(slot);
    if (KeyMap)
        KeyMap->Insert(key, item);
    return int32_t(slot);
}

int32_t CHandlePool::AddUnkeyed(void* item)
{
    // Hiding the map makes Add skip its insert; it is put back straight after.
    CSortedMap* map = KeyMap;
    KeyMap = nullptr;
    const int32_t slot = Add(item);
    KeyMap = map;
    return slot;
}

bool CHandlePool::Remove(const void* item, uint32_t key)
{
    if (!item)
        return false;
    bool found = false;
    // Scans to the end without stopping, because one item may sit in several slots.
    for (uint32_t i = 0; i < Capacity; ++i)
    {
        if (Items[i] != item)
            continue;
        Items[i] = nullptr;
        --Count;
        if (NextFree < 0 || int32_t(i) < NextFree)
            NextFree = int32_t(i);
        found = true;
    }
    if (found && KeyMap)
    {
        // The key is dropped only if it leads to this item, otherwise another item would lose its
        // entry.
        if (KeyMap->Find(key) == item)
            KeyMap->Remove(key);
        else
            KeyMap->RemoveValue(item);
    }
    return found;
}

int32_t CHandlePool::Find(const void* item) const
{
    if (!item)
        return -1;
    for (uint32_t i = 0; i < Capacity; ++i)
        if (Items[i] == item)
            return int32_t(i);
    return -1;
}

void* CHandlePool::FindByKey(uint32_t key) const
{
    return KeyMap ? KeyMap->Find(key) : nullptr;
}

CSortedMap& CHandlePool::EnsureKeyMap()
{
    if (!KeyMap)
        KeyMap = new CSortedMap();
    return *KeyMap;
}

void CHandlePool::Destroy()
{
    // Leaves the pool as newly made, so it can be filled again, and the destructor's later call is
    // harmless.
    delete[] Items;
    Items = nullptr;
    delete KeyMap;
    KeyMap = nullptr;
    Count = 0;
    Capacity = 0;
    NextFree = -1;
}

void CHandlePool::DestroyItems(void (*freeOwnedData)(void* item))
{
    if (freeOwnedData)
        for (uint32_t i = 0; i < Capacity; ++i)
            if (Items[i])
                freeOwnedData(Items[i]);
    Destroy();
}

void DestroyHandlePool(CHandlePool& pool)
{
    pool.Destroy();
}

} // namespace VELMOR
