#include "engine/world/HandlePool.h"

#include "engine/kernel/SortedMap.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
int g_Items[40];
void* Item(int i)
{
    return &g_Items[i];
}
} // namespace

TEST(HandlePool, GrowsBySixteenAndReusesTheLowestHole)
{
    CHandlePool pool;
    pool.Reserve(0);
    EXPECT_EQ(pool.Items, nullptr); // a reserve of 0 on an empty pool makes no array
    EXPECT_EQ(pool.Add(nullptr), -1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pool.Add(Item(i)), i);
    EXPECT_EQ(pool.GetCapacity(), 16u);
    EXPECT_EQ(pool.GetNextFree(), -1);
    EXPECT_EQ(pool.Add(Item(16)), 16);
    EXPECT_EQ(pool.GetCapacity(), 32u);
    EXPECT_EQ(pool.At(15), Item(15)); // the old items moved along

    EXPECT_TRUE(pool.Remove(Item(3)));
    EXPECT_TRUE(pool.Remove(Item(9)));
    EXPECT_FALSE(pool.Remove(Item(9)));
    EXPECT_EQ(pool.GetCount(), 15u);
    EXPECT_EQ(pool.Add(Item(20)), 3);
    EXPECT_EQ(pool.Add(Item(21)), 9);
    EXPECT_EQ(pool.Add(Item(22)), 17);
    // After an add the next free slot is the first hole above it.
    for (int i = 18; i < 32; ++i)
        pool.Add(Item(i));
    EXPECT_TRUE(pool.Remove(Item(5)));
    EXPECT_TRUE(pool.Remove(Item(30)));
    EXPECT_EQ(pool.Add(Item(39)), 5);
    EXPECT_EQ(pool.GetNextFree(), 30);
}

TEST(HandlePool, KeyMapFindsAnItemUntilItIsRemoved)
{
    CHandlePool pool;
    pool.EnsureKeyMap();
    pool.Add(Item(1), 0x100);
    pool.Add(Item(2), 0x200);
    EXPECT_EQ(pool.FindByKey(0x100), Item(1));
    // Removed under another key: the map entry goes by value.
    EXPECT_TRUE(pool.Remove(Item(1), 0x999));
    EXPECT_EQ(pool.FindByKey(0x100), nullptr);
    EXPECT_TRUE(pool.Remove(Item(2), 0x200));
    EXPECT_EQ(pool.FindByKey(0x200), nullptr);
    EXPECT_EQ(pool.GetKeyMap()->GetCount(), 0u);
}
