/*
 * Times look-ups that hit and look-ups that miss in a sorted map of 1000 entries, filled before
 * the timed loop starts.
 */
#include "engine/kernel/SortedMap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr uint32_t KEYS = 1000;

// Keys spread over the whole 32-bit range, as name hashes are.
uint32_t KeyAt(uint32_t i)
{
    // The multiplier is odd, so different values of i give different keys even after the product
    // wraps at 32 bits.
    return (i + 1) * 2654435761u;
}

struct SFilledMap
{
    CSortedMap Map;
    int Values[KEYS];
    std::vector<uint32_t> Order; // look-up order, not the sorted order

    SFilledMap()
    {
        for (uint32_t i = 0; i < KEYS; ++i)
        {
            Values[i] = static_cast<int>(i);
            Map.Insert(KeyAt(i), &Values[i]);
            // 617 shares no factor with 1000, so each key comes up once per round: indices 0, 617,
            // 234 and so on.
            Order.push_back(KeyAt((i * 617) % KEYS));
        }
    }
};

void BM_SortedMapFindHit(benchmark::State& state)
{
    SFilledMap m;
    uint32_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m.Map.Find(m.Order[i]));
        i = i + 1 == KEYS ? 0 : i + 1;
    }
}
BENCHMARK(BM_SortedMapFindHit);

void BM_SortedMapFindMiss(benchmark::State& state)
{
    SFilledMap m;
    uint32_t i = 0;
    for (auto _ : state)
    {
        // No two stored keys differ by one, so this key is never in the map.
        benchmark::DoNotOptimize(m.Map.Find(m.Order[i] + 1));
        i = i + 1 == KEYS ? 0 : i + 1;
    }
}
BENCHMARK(BM_SortedMapFindMiss);
} // namespace
