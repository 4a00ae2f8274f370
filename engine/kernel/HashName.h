#pragma once
#include <cstdint>

// The program's one string hash: h = rotl(h, 7) + signed byte, from 0.
// Null and empty texts give 0.
uint32_t HashName(const char* text);
