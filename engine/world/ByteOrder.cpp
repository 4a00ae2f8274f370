/*
 * Reverses the bytes of 32-bit or 16-bit values in place when the data's endian flag differs from
 * the host's.
 */
#include "engine/world/ByteOrder.h"

namespace VELMOR
{

void SwapWords32(uint8_t littleEndian, void* words, uint32_t count, uint8_t host)
{
    if (littleEndian == host || !words)
        return;
    auto* p = static_cast<uint8_t*>(words);
    // 0x11223344 becomes 0x44332211; a second call would turn it back, so a block must be swapped
    // once.
    for (uint32_t i = 0; i < count; ++i, p += 4)
        StoreWord32(p, __builtin_bswap32(LoadWord32(p)));
}

void SwapHalves16(uint8_t littleEndian, void* halves, uint32_t count, uint8_t host)
{
    if (littleEndian == host || !halves)
        return;
    auto* p = static_cast<uint8_t*>(halves);
    for (uint32_t i = 0; i < count; ++i, p += 2)
        StoreHalf16(p, __builtin_bswap16(LoadHalf16(p)));
}

} // namespace VELMOR
