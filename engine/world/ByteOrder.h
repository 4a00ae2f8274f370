#pragma once
#include <cstdint>
#include <cstring>

namespace VELMOR
{

// The host is little-endian; its flag is 1 as for "LEND" files.
constexpr uint8_t HOST_LITTLE_ENDIAN = 1;

// When the file's flag differs from the host's, reverses the bytes of count
// 32-bit words in place. The words need not be 4-byte aligned.
void SwapWords32(uint8_t littleEndian, void* words, uint32_t count, uint8_t host = HOST_LITTLE_ENDIAN);
// The same for 16-bit values.
void SwapHalves16(uint8_t littleEndian, void* halves, uint32_t count, uint8_t host = HOST_LITTLE_ENDIAN);

// File words at any offset: read and written through memcpy.
inline uint32_t LoadWord32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreWord32(void* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}
inline uint16_t LoadHalf16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreHalf16(void* p, uint16_t v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace VELMOR
