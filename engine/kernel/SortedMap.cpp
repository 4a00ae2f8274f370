/*
 * Keeps unique keys with their value pointers in one array sorted by ascending key. The keyed
 * operations share a binary search that also reports where a missing key belongs, which insertion
 * relies on to keep the order. Insertions and removals shift the tail, so an index is good only
 * until the next change. Removing a pair does not delete what its value points to.
 */
#include "engine/kernel/SortedMap.h"

#include <cstring>

bool CSortedMap::Search(uint32_t key, uint32_t* pos) const
{
    int64_t lo = 0;
    // Signed, because hi becomes -1 for an empty map or a key below the first.
    int64_t hi = static_cast<int64_t>(Count) - 1;
    int64_t mid = 0;
    bool lastSmaller = false;
    while (hi >= lo)
    {
        mid = (lo + hi) / 2;
        const uint32_t k = Pairs[mid].Key;
        if (k == key)
        {
            *pos = static_cast<uint32_t>(mid);
            return true;
        }
        // With keys 10, 20, 30 and a search for 25, the last probe is 30 at index 2, which is not
        // smaller, so the position is 2.
        lastSmaller = k < key;
        if (lastSmaller)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    *pos = static_cast<uint32_t>(mid + (lastSmaller ? 1 : 0));
    return false;
}

void* CSortedMap::Find(uint32_t key, uint32_t* outIndex) const
{
    uint32_t pos;
    // A stored null value looks like a missing key here; Contains tells them apart.
    if (!Search(key, &pos))
        return nullptr;
    if (outIndex)
        *outIndex = pos;
    return Pairs[pos].Value;
}

bool CSortedMap::Contains(uint32_t key) const
{
    uint32_t pos;
    return Search(key, &pos);
}

uint32_t CSortedMap::LowerBound(uint32_t key) const
{
    uint32_t pos;
    Search(key, &pos);
    return pos;
}

bool CSortedMap::Insert(uint32_t key, void* value)
{
    uint32_t pos;
    // An existing key keeps its old value.
    if (Search(key, &pos))
        return false;
    if (Count == Capacity)
        Reserve(Capacity + 1);
    std::memmove(Pairs + pos + 1, Pairs + pos, (Count - pos) * sizeof(SPair));
    Pairs[pos].Key = key;
    Pairs[pos].Value = value;
    ++Count;
    return true;
}

void CSortedMap::Reserve(uint32_t capacity)
{
    // Capacity never shrinks here; a request for 129 pairs gives 256.
    if (capacity <= Capacity)
        return;
    // Growth in steps of 128 pairs, never doubling.
    const uint32_t grownCapacity = (capacity + GROWTH - 1) / GROWTH * GROWTH;
    SPair* grown = new SPair[grownCapacity];
    if (Count)
        std::memcpy(grown, Pairs, Count * sizeof(SPair));
    delete[] Pairs;
    Pairs = grown;
    Capacity = grownCapacity;
}

void CSortedMap::RemoveAt(uint32_t pos)
{
    // Count drops first so that Count - pos is the number of pairs behind the removed one. pos
    // must be a valid index.
    --Count;
    std::memmove(Pairs + pos, Pairs + pos + 1, (Count - pos) * sizeof(SPair));
}

bool CSortedMap::Remove(uint32_t key)
{
    uint32_t pos;
    if (!Search(key, &pos))
        return false;
    RemoveAt(pos);
    return true;
}

bool CSortedMap::RemoveValue(const void* value)
{
    // The order is by key, so this scans linearly and removes only the match with the lowest key.
    for (uint32_t pos = 0; pos < Count; ++pos)
    {
        if (Pairs[pos].Value == value)
        {
            RemoveAt(pos);
            return true;
        }
    }
    return false;
}

void CSortedMap::Clear()
{
    delete[] Pairs;
    Pairs = nullptr;
    Count = 0;
    Capacity = 0;
}
