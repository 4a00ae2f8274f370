#pragma once
#include <cstdint>

// The classic 15-bit C-library generator, one state for the whole program:
// particles, crowd, noise tables, shader grain and the scripts' math.random
// all draw from it. The state is 1 until something seeds it.
constexpr int CRT_RAND_MAX = 0x7FFF;

void CrtSrand(uint32_t seed);
int CrtRand();
