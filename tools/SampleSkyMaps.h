#pragma once
#include "tools/ContentFile.h"
#include "tools/Image.h"

#include <string>
#include <vector>

namespace zvtools
{

// The level's sky maps in "Graphics/Maps": "sunsky", "rainsky" and
// "nightsky", each a 32 x 32 flat fill of its own opaque colour
// (A8R8G8B8, one level), so a picture shows which one a race loaded.
struct SSampleSkyMap
{
    std::string Name; // "sunsky"
    SPixel Colour;
};
std::vector<SSampleSkyMap> SampleSkyMaps();

constexpr uint32_t SAMPLE_SKY_SIZE = 32;

// The three DDS files "Graphics/Maps/<Name>.dds".
std::vector<SContentFile> BuildSampleSkyMaps();

} // namespace zvtools
