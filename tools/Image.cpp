/*
 * Turns hue, saturation and value into opaque pixels, and builds mip chains by feeding each level
 * that HalveImage returns back into it.
 */
#include "tools/Image.h"

#include <algorithm>
#include <cmath>

namespace zvtools
{

SPixel HsvPixel(float hue, float saturation, float value)
{
    // Scaled to six sectors: hue 0.5 becomes 3.0, so sector 3 with f 0, and at full saturation and
    // value the row {p, q, v} gives 0, 255, 255.
    hue = std::fmod(hue, 1.0f) * 6.0f;
    const int sector = int(hue) % 6;
    const float f = hue - std::floor(hue);
    const float v = value, s = saturation;
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    auto channel = [](float c) { return uint8_t(std::clamp(int(c * 255.0f + 0.5f), 0, 255)); };
    return {channel(rgb[sector][0]), channel(rgb[sector][1]), channel(rgb[sector][2]), 255};
}

SImage HalveImage(const SImage& image)
{
    SImage out(std::max(1u, image.Width / 2), std::max(1u, image.Height / 2));
    for (uint32_t y = 0; y < out.Height; ++y)
        for (uint32_t x = 0; x < out.Width; ++x)
        {
            // The clamp matters for a side of 1, where 2 * x + 1 would read column 1 and falls
            // back to 0.
            const uint32_t x0 = std::min(2 * x, image.Width - 1), x1 = std::min(2 * x + 1, image.Width - 1);
            const uint32_t y0 = std::min(2 * y, image.Height - 1), y1 = std::min(2 * y + 1, image.Height - 1);
            const SPixel* p[4] = {&image.At(x0, y0), &image.At(x1, y0), &image.At(x0, y1), &image.At(x1, y1)};
            auto mean = [&](uint8_t SPixel::*c)
            { return uint8_t((p[0]->*c + p[1]->*c + p[2]->*c + p[3]->*c + 2) / 4); };
            out.At(x, y) = {mean(&SPixel::R), mean(&SPixel::G), mean(&SPixel::B), mean(&SPixel::A)};
        }
    return out;
}

std::vector<SImage> BuildMipChain(const SImage& top, int levels)
{
    std::vector<SImage> chain{top};
    // HalveImage needs nonzero sides, since it clamps to Width - 1 in unsigned arithmetic.
    if (top.Width == 0 || top.Height == 0)
        return chain;
    for (;;)
    {
        const SImage& last = chain.back();
        // A positive count is met exactly: 4 x 2 with levels 5 gives 4 x 2, 2 x 1 and then 1 x 1
        // three times.
        if (levels > 0 ? int(chain.size()) >= levels : (last.Width == 1 && last.Height == 1))
            break;
        chain.push_back(HalveImage(last));
    }
    return chain;
}

} // namespace zvtools
