#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtools
{

// Standard TEA encipher of one 8-byte block (two little-endian words).
void TeaEncipherBlock(uint8_t* block, const uint32_t key[4]);

// Builds an enciphered data file: the body padded with zeros to whole
// 8-byte blocks, enciphered, then the 24-byte trailer whose first five
// words XOR to the given check value.
std::vector<uint8_t> WriteEncipheredDataFile(const std::vector<uint8_t>& plain, const uint32_t key[4],
                                             uint32_t checkValue);

} // namespace zvtools
