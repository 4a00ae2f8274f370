/*
 * Generates one shared sequence of 32-bit words from a 624-word state and an index into it.
 * Seeding fills the state and marks it as used up, so the first draw refills it; a draw then
 * tempers the word at the index and moves on, and the next refill comes after 624 draws.
 */
#include "engine/kernel/BRand.h"

namespace
{
uint32_t s_State[BRand::STATE_WORDS];
uint32_t s_Index = BRand::STATE_WORDS;

// Static initialiser: the sequence starts from 5489 before main runs.
struct SeedRandomAtStartup
{
    SeedRandomAtStartup() { BRand::Seed(BRand::START_SEED); }
} s_SeedAtStartup;
} // namespace

BRand g_BRand;

void BRand::Seed(uint32_t seed)
{
    s_State[0] = seed;
    for (uint32_t i = 1; i < STATE_WORDS; ++i)
        s_State[i] = 1812433253u * (s_State[i - 1] ^ (s_State[i - 1] >> 30)) + i;
    s_Index = STATE_WORDS;
}

void BRand::Refill()
{
    constexpr uint32_t M = 397;
    for (uint32_t i = 0; i < STATE_WORDS; ++i)
    {
        // The update is in place, so later steps read words already renewed: from i = 227 on the
        // word at i + M is a new one, and at i = 623 so is the next word, word 0.
        const uint32_t y = (s_State[i] & 0x80000000u) | (s_State[(i + 1) % STATE_WORDS] & 0x7FFFFFFFu);
        uint32_t v = s_State[(i + M) % STATE_WORDS] ^ (y >> 1);
        if (y & 1u)
            v ^= 0x9908B0DFu;
        s_State[i] = v;
    }
    s_Index = 0;
}

uint32_t BRand::NextWord()
{
    if (s_Index >= STATE_WORDS)
        Refill();
    uint32_t y = s_State[s_Index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float BRand::NextFloat()
{
    // Exact in double, then one rounding to float: words near the top give 1.0.
    return static_cast<float>(static_cast<double>(NextWord()) * (1.0 / 4294967296.0));
}

float BRand::Range(float a, float b)
{
    const long double f = NextFloat();
    return static_cast<float>(static_cast<long double>(a) + f * (static_cast<long double>(b) - a));
}

uint64_t BRand::StateDigest()
{
    constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
    constexpr uint64_t FNV_PRIME = 1099511628211ull;
    uint64_t h = FNV_OFFSET;
    auto mix = [&h](uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
        {
            h ^= (word >> (8 * i)) & 0xFFu;
            h *= FNV_PRIME;
        }
    };
    for (uint32_t word : s_State)
        mix(word);
    // Between two refills the state words stay the same, so only the index tells such points
    // apart.
    mix(s_Index);
    return h;
}
