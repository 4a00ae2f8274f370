#pragma once
#include <cstdint>

// The process-wide Mersenne Twister (MT19937) whose sequence replays and
// online peers must repeat. Main thread only: a draw from elsewhere would
// change the sequence.
class BRand
{
public:
    virtual ~BRand() = default;

    static void Seed(uint32_t seed);
    static void Refill();
    static float NextFloat();
    static float Range(float a, float b);
    // The tempered 32-bit word behind NextFloat.
    static uint32_t NextWord();
    // A 64-bit digest (FNV-1a) of the state words and the next index, for
    // telling whether two points of a run stand at the same place in the
    // sequence. Reads only: no draw, no refill.
    static uint64_t StateDigest();

    static constexpr uint32_t STATE_WORDS = 624;
    static constexpr uint32_t START_SEED = 5489;
};

extern BRand g_BRand;
