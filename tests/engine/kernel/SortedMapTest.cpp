/*
 * Checks the name hash against fixed values and the map from 32-bit keys to pointers against its
 * rules: keys stay in ascending unsigned order, a key already present is refused, and room grows
 * in steps of 128. The map is handed addresses of local variables, which serve as distinct
 * pointers and are not read through.
 */
#include "engine/kernel/SortedMap.h"
#include "engine/kernel/HashName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(HashName, WorkedValues)
{
    // "AB" gives 0x20C2 = 0x41 * 0x80 + 0x42, so order matters. The byte 0xE9 counts as a signed
    // char, -23, which widens to 0xFFFFFFE9; read as unsigned it would give 0xE9.
    const struct
    {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"A", 0x41},
        {"AB", 0x20C2},
        {"\xE9", 0xFFFFFFE9},
        {"CGameData", 0x9C2801CF},
        {"CMenuControl", 0xDD903ADD},
        {"CGameControl", 0xDC70395B},
        {"CVehicle", 0x8DC05193},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashName(c.text), c.hash) << c.text;
    EXPECT_EQ(HashName(nullptr), 0u);
}

TEST(SortedMap, EmptyMapFindsNothing)
{
    CSortedMap map;
    // A failed Find must leave the caller's index as it was.
    uint32_t index = 77;
    EXPECT_EQ(map.Find(5, &index), nullptr);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(map.LowerBound(5), 0u);
    EXPECT_FALSE(map.Contains(0));
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(map.ValueAt(0), nullptr);
}

TEST(SortedMap, FirstInsertWinsAndKeysCompareUnsigned)
{
    CSortedMap map;
    int a, b, c;
    // As signed numbers 0x80000000 would be negative and sort first; unsigned it comes after
    // 0x7FFFFFFF.
    EXPECT_TRUE(map.Insert(0x80000000u, &a));
    EXPECT_TRUE(map.Insert(0x7FFFFFFFu, &b));
    EXPECT_FALSE(map.Insert(0x80000000u, &c));
    EXPECT_EQ(map.Find(0x80000000u), &a);
    ASSERT_EQ(map.GetCount(), 2u);
    EXPECT_EQ(map.KeyAt(0), 0x7FFFFFFFu);
    EXPECT_EQ(map.KeyAt(1), 0x80000000u);
    uint32_t index = 9;
    EXPECT_EQ(map.Find(0x80000000u, &index), &a);
    EXPECT_EQ(index, 1u);
}

TEST(SortedMap, LowerBoundTable)
{
    CSortedMap map;
    int v;
    for (uint32_t k : {10u, 20u, 30u})
        map.Insert(k, &v);
    // Pairs of probe and expected index, that of the first key not below the probe: 15 gives 1
    // (key 20), and 35 gives 3, the count.
    const uint32_t probes[][2] = {{5, 0},  {10, 0}, {15, 1}, {20, 1},
                                  {25, 2}, {30, 2}, {35, 3}, {0xFFFFFFFFu, 3}};
    for (const auto& p : probes)
        EXPECT_EQ(map.LowerBound(p[0]), p[1]) << p[0];
}

TEST(SortedMap, GrowsBy128AndKeepsOrder)
{
    CSortedMap map;
    std::vector<uint32_t> keys(300);
    // The fixed seed gives the same keys on every run; a repeated key would make Insert answer
    // false.
    std::mt19937 gen(7);
    for (auto& k : keys)
        k = gen();
    std::vector<int> values(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        ASSERT_TRUE(map.Insert(keys[i], &values[i]));
        // The 128th entry still fits; the 129th makes the array grow. 300 entries end at 3 * 128 =
        // 384.
        if (i == 127)
        {
            EXPECT_EQ(map.GetCapacity(), 128u);
        }
        if (i == 128)
        {
            EXPECT_EQ(map.GetCapacity(), 256u);
        }
    }
    EXPECT_EQ(map.GetCapacity(), 384u);
    std::vector<uint32_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < map.GetCount(); ++i)
        EXPECT_EQ(map.KeyAt(i), sorted[i]);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(map.Find(keys[i]), &values[i]);
}

// Room made ahead in steps of 128 keeps the entries; inserts up to it keep
// the array (the level reserves its pieces' room so).
TEST(SortedMap, ReserveGrowsInStepsAndKeepsTheEntries)
{
    CSortedMap map;
    int values[3] = {};
    map.Insert(5, &values[0]);
    map.Insert(2, &values[1]);
    map.Reserve(130);
    EXPECT_EQ(map.GetCapacity(), 256u);
    EXPECT_EQ(map.Find(5), &values[0]);
    EXPECT_EQ(map.KeyAt(0), 2u);
    map.Reserve(10); // never shrinks
    EXPECT_EQ(map.GetCapacity(), 256u);
    // Keys from 100 up cannot meet 2 or 5, so each insert adds an entry until 256 are in.
    for (uint32_t k = 100; map.GetCount() < 256; ++k)
        ASSERT_TRUE(map.Insert(k, &values[2]));
    EXPECT_EQ(map.GetCapacity(), 256u);
    map.Insert(1, &values[2]);
    EXPECT_EQ(map.GetCapacity(), 384u);
}

TEST(SortedMap, RemoveAndRemoveValue)
{
    CSortedMap map;
    int shared, other;
    map.Insert(5, &shared);
    map.Insert(3, &shared);
    map.Insert(9, &other);
    // One call takes out one entry, though two keys hold this pointer.
    EXPECT_TRUE(map.RemoveValue(&shared));
    EXPECT_FALSE(map.Contains(3)); // the lower key goes first
    EXPECT_TRUE(map.Contains(5));
    EXPECT_TRUE(map.Remove(9));
    EXPECT_FALSE(map.Remove(9));
    EXPECT_FALSE(map.RemoveValue(&other));
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.GetCapacity(), 128u); // never shrinks
    // Clear, unlike Remove, gives the array back too.
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.GetCapacity(), 0u);
    EXPECT_EQ(map.Find(5), nullptr);
}
