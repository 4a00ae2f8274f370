/*
 * XORs each byte with a key that moves on from the stored byte, so a reader can follow it from the
 * file alone.
 */
#include "tools/OnlineDataWriter.h"

#include <cstddef>

namespace zvtools
{

std::vector<uint8_t> WriteOnlineDataFile(const std::vector<uint8_t>& plain)
{
    std::vector<uint8_t> out(plain.size());
    uint8_t key = 0x5D;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        out[i] = plain[i] ^ key;
        key = uint8_t(key * 5 + out[i] + 0x3B);
    }
    return out;
}

} // namespace zvtools
