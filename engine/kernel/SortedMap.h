#pragma once
#include <cstdint>

// An array of (key, pointer) pairs kept in ascending unsigned key order,
// searched by bisection. It never owns what the values point to.
class CSortedMap
{
public:
    struct SPair
    {
        uint32_t Key;
        void* Value;
    };

    CSortedMap() = default;
    ~CSortedMap() { Clear(); }
    CSortedMap(const CSortedMap&) = delete;
    CSortedMap& operator=(const CSortedMap&) = delete;

    void* Find(uint32_t key, uint32_t* outIndex = nullptr) const;
    bool Contains(uint32_t key) const;
    uint32_t LowerBound(uint32_t key) const;
    bool Insert(uint32_t key, void* value);
    bool Remove(uint32_t key);
    bool RemoveValue(const void* value);
    void Clear();
    // Room for that many pairs (a multiple of GROWTH), so that inserts up to
    // it never allocate.
    void Reserve(uint32_t capacity);

    uint32_t GetCount() const { return Count; }
    uint32_t GetCapacity() const { return Capacity; }
    // Reading by position: a position at or past the count yields no entry.
    uint32_t KeyAt(uint32_t pos) const { return pos < Count ? Pairs[pos].Key : 0; }
    void* ValueAt(uint32_t pos) const { return pos < Count ? Pairs[pos].Value : nullptr; }

    template <class T> T* FindAs(uint32_t key) const { return static_cast<T*>(Find(key)); }
    template <class T> T* ValueAtAs(uint32_t pos) const { return static_cast<T*>(ValueAt(pos)); }

    static constexpr uint32_t GROWTH = 128;

private:
    // Bisection shared by Find, Contains and LowerBound: true when found.
    bool Search(uint32_t key, uint32_t* pos) const;
    void RemoveAt(uint32_t pos);

    uint32_t Count = 0;
    SPair* Pairs = nullptr;
    uint32_t Capacity = 0;
};
