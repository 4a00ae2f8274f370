/*
 * Paints the crowd's pictures from formulas and packs them as DDS files. Gradient fills a 64 x 64
 * colour field, while Sheet asks Figure for a brightness at each pixel and lays the poses out in
 * cells. SampleCrowdPictures gathers the results with their frame layout, and BuildSampleCrowd
 * encodes them and appends them to the caller's list.
 */
#include "tools/SampleCrowd.h"

#include "tools/DdsWriter.h"

#include <algorithm>
#include <cmath>

namespace zvtools
{
namespace
{
uint8_t Byte(float v)
{
    // Adding a half makes the cast round to nearest, so 200.6 becomes 201; the clamp keeps the
    // cast in range.
    return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// A gradient: hue-like bands along u, brighter down v, scaled per channel.
SImage Gradient(float r, float g, float b, float base)
{
    SImage image(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            // Dividing by 63 rather than 64 makes the last pixel reach exactly 1.
            const float u = float(x) / 63.0f, v = float(y) / 63.0f;
            // Piecewise-linear bands, so every build paints the same bytes.
            auto band = [](float t) { return std::clamp(1.0f - std::fabs(t) * 3.0f, 0.0f, 1.0f); };
            // A band is zero from a third away from its peak. Red peaks at both u = 0 and u = 1,
            // so the two side edges match.
            const float br = band(u - 0.0f) + band(u - 1.0f), bg = band(u - 0.33f), bb = band(u - 0.66f);
            const float light = base + (1.0f - base) * v;
            // The 0.3 keeps some of every channel outside its band. With r, g and b at 255, the
            // pixel at u = 0, v = 1 has red 255 and green about 78.
            image.At(x, y) = {Byte((0.3f + 0.7f * br) * r * light), Byte((0.3f + 0.7f * bg) * g * light),
                              Byte((0.3f + 0.7f * bb) * b * light), 255};
        }
    return image;
}

// One figure in a cell: head, body and legs, arms raised by the frame's pose
// (0 to 3); zombies hold theirs forward and lean.
float Figure(float u, float v, uint32_t pose, bool zombie)
{
    // v runs downwards, so a zombie's head shifts towards larger u and its feet towards smaller u.
    const float lean = zombie ? (v - 0.5f) * 0.15f : 0.0f;
    const float x = u - 0.5f + lean;
    // This is a squared distance; 0.012 gives a head radius of about 0.11 of the cell.
    const float dh = (x * x + (v - 0.18f) * (v - 0.18f));
    if (dh < 0.012f)
        return 1.0f; // head
    if (std::fabs(x) < 0.13f && v > 0.27f && v < 0.65f)
        return 0.8f; // body
    // The nested fabs yields two legs, covering |x| from 0.025 to 0.115 with a gap between.
    if (v >= 0.65f && v < 0.97f && std::fabs(std::fabs(x) - 0.07f) < 0.045f)
        return 0.6f; // legs
    // Arms: from the shoulders, up at an angle set by the pose.
    const float raise = zombie ? 0.05f * float(pose % 2) : 0.09f * float(pose);
    for (float side : {-1.0f, 1.0f})
    {
        // The lean is taken off because the test below uses u rather than the shifted x.
        const float ax = 0.5f + side * 0.17f - lean, ay = 0.45f - raise;
        if (std::fabs(u - ax) < 0.04f && v > ay - (zombie ? 0.0f : 0.12f) && v < ay + 0.14f)
            return 0.9f;
    }
    return 0.0f;
}

SImage Sheet(uint32_t rows, uint32_t columns, bool zombie)
{
    const uint32_t n = SAMPLE_CROWD_CELL;
    SImage image(columns * n, rows * n);
    for (uint32_t y = 0; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width; ++x)
        {
            const uint32_t cell = (y / n) * columns + x / n;
            const float u = (float(x % n) + 0.5f) / float(n), v = (float(y % n) + 0.5f) / float(n);
            // Both sheets have four columns, so the pose equals the column.
            const float f = Figure(u, v, cell % 4, zombie);
            const uint8_t grey = Byte(f * 255.0f);
            image.At(x, y) = f > 0.0f ? SPixel{grey, grey, grey, 255} : SPixel{0, 0, 0, 0};
        }
    return image;
}
} // namespace

std::vector<SSampleCrowdPicture> SampleCrowdPictures()
{
    return {
        {"CrowdGradient", 1, 1, Gradient(255, 255, 255, 0.45f)},
        {"CrowdGradientRain", 1, 1, Gradient(150, 170, 210, 0.3f)},
        {"CrowdGradientZombie", 1, 1, Gradient(120, 200, 110, 0.25f)},
        {"CrowdPeople", 4, 4, Sheet(4, 4, false)},
        {"z_CrowdZombies", 2, 4, Sheet(2, 4, true)},
    };
}

bool BuildSampleCrowd(std::vector<SContentFile>& files, std::string& error)
{
    for (const SSampleCrowdPicture& p : SampleCrowdPictures())
    {
        std::vector<uint8_t> bytes = WriteDds(DdsFormat::A8R8G8B8, p.Image);
        if (bytes.empty())
        {
            error = "cannot write " + p.Name;
            return false;
        }
        files.push_back({"Graphics/Crowd/" + p.Name + ".dds", std::move(bytes)});
    }
    return true;
}

} // namespace zvtools
