#include "engine/kernel/Color.h"

namespace
{
// Truncates toward zero. Channels are meant to lie in 0..1; one outside
// (or NaN) is held to 0..255 so that it cannot spill into its neighbour
// or overflow the conversion.
uint32_t Channel(float v)
{
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}
} // namespace

uint32_t PackColorARGB(const SColorF& c)
{
    return (Channel(c.a) << 24) + (Channel(c.r) << 16) + (Channel(c.g) << 8) + Channel(c.b);
}

void UnpackColorARGB(uint32_t argb, SColorF& out)
{
    out.a = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
    out.r = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out.g = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out.b = static_cast<float>(argb & 0xFF) / 255.0f;
}
