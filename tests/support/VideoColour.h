/*
 * Converts one luma and chroma sample to a packed colour in double precision.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zvtest
{

// The video programs' formula on 8-bit planes, as 0xRRGGBB.
inline uint32_t VideoColour(uint8_t y8, uint8_t cr8, uint8_t cb8)
{
    const double y = y8 / 255.0, cr = cr8 / 255.0, cb = cb8 / 255.0;
    const double c[3] = {1.164123535 * y + 1.595794678 * cr - 0.87065506,
                         1.164123535 * y - 0.813476563 * cr - 0.391448975 * cb + 0.529705048,
                         1.164123535 * y + 2.017822266 * cb - 1.081668854};
    uint32_t out = 0;
    // Clamping keeps each channel within its byte: y8 = 255 with both chroma values 128 gives red
    // about 1.09, or 279, which would spill into its neighbour.
    for (double v : c)
        out = out << 8 | uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    return out;
}

} // namespace zvtest
