#pragma once
#include <cstdint>
#include <vector>

namespace zvtools
{

// Builds "online.dat": the plain bytes scrambled with the game's running
// one-byte key (seed 0x5D; after each byte key = key * 5 + stored + 0x3B).
std::vector<uint8_t> WriteOnlineDataFile(const std::vector<uint8_t>& plain);

} // namespace zvtools
