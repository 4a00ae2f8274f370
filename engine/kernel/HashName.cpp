#include "engine/kernel/HashName.h"

uint32_t HashName(const char* text)
{
    uint32_t h = 0;
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
    {
        // Bytes count as signed values, so 0x80..0xFF add 0xFFFFFF80..0xFFFFFFFF.
        const int32_t b = static_cast<int8_t>(*p);
        h = ((h << 7) | (h >> 25)) + static_cast<uint32_t>(b);
    }
    return h;
}
