#include "engine/kernel/CrtRand.h"

#include <atomic>

namespace
{
// Atomic only so that a stray draw from a loader thread is not a data race;
// the sequence itself is only meaningful on one thread.
std::atomic<uint32_t> s_Seed{1};
} // namespace

void CrtSrand(uint32_t seed)
{
    s_Seed.store(seed, std::memory_order_relaxed);
}

int CrtRand()
{
    uint32_t x = s_Seed.load(std::memory_order_relaxed);
    x = x * 214013u + 2531011u;
    s_Seed.store(x, std::memory_order_relaxed);
    return static_cast<int>((x >> 16) & 0x7FFF);
}
