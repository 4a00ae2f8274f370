#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtools
{

// One pixel of a source picture, in the order the writers take it.
struct SPixel
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    uint8_t A = 0;
    bool operator==(const SPixel&) const = default;
};

// A picture held row by row, top row first.
struct SImage
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<SPixel> Pixels; // Width x Height

    SImage() = default;
    SImage(uint32_t width, uint32_t height, SPixel fill = {})
        : Width(width), Height(height), Pixels(size_t(width) * height, fill)
    {
    }
    SPixel& At(uint32_t x, uint32_t y) { return Pixels[size_t(y) * Width + x]; }
    const SPixel& At(uint32_t x, uint32_t y) const { return Pixels[size_t(y) * Width + x]; }
    bool operator==(const SImage&) const = default;
};

// An opaque pixel of the hue (turns, any value: only its fraction counts),
// saturation and value (0 .. 1), each channel rounded to the nearest step.
SPixel HsvPixel(float hue, float saturation, float value);

// The next mip level: each side halved (at least 1), each pixel the rounded
// mean of the 2 x 2 pixels above it (edge pixels repeated on odd sides).
SImage HalveImage(const SImage& image);

// The picture and its smaller levels; levels 0 gives the full chain down to
// 1 x 1.
std::vector<SImage> BuildMipChain(const SImage& top, int levels);

} // namespace zvtools
