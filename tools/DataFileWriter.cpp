/*
 * Enciphers a copy of the body block by block with one key and appends a trailer of six words, all
 * little-endian whatever the host.
 */
#include "tools/DataFileWriter.h"

namespace zvtools
{
namespace
{
uint32_t Get(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
} // namespace

void TeaEncipherBlock(uint8_t* block, const uint32_t key[4])
{
    uint32_t y = Get(block), z = Get(block + 4), sum = 0;
    for (int i = 0; i < 32; ++i)
    {
        // The sum grows before its use, and z is mixed with the y just changed, so these three
        // lines cannot be reordered.
        sum += 0x9E3779B9u;
        y += ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        z += ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
    }
    Put(block, y);
    Put(block + 4, z);
}

std::vector<uint8_t> WriteEncipheredDataFile(const std::vector<uint8_t>& plain, const uint32_t key[4],
                                             uint32_t checkValue)
{
    std::vector<uint8_t> out(plain);
    // Rounds up to a multiple of 8: 13 bytes become 16, 16 stay 16, and an empty body leaves the
    // trailer alone.
    out.resize((plain.size() + 7) & ~size_t(7), 0);
    for (size_t off = 0; off < out.size(); off += 8)
        TeaEncipherBlock(out.data() + off, key);
    uint8_t trailer[24];
    // XORing this word with the four key words cancels them and leaves checkValue.
    const uint32_t checkWord = checkValue ^ key[0] ^ key[1] ^ key[2] ^ key[3];
    Put(trailer, checkWord);
    for (int i = 0; i < 4; ++i)
        Put(trailer + 4 + 4 * i, key[i]);
    // The length before padding, which the enciphered body no longer shows.
    Put(trailer + 20, uint32_t(plain.size()));
    out.insert(out.end(), trailer, trailer + 24);
    return out;
}

} // namespace zvtools
