#pragma once
#include "tools/ContentFile.h"

namespace zvtools
{

// "Graphics/Maps/noise2d.dds": the grain the frame's composite reads from
// texture slot 8, 64 x 64 grey texels of value noise (A8R8G8B8, one level,
// opaque), the same bytes on every build.
SContentFile BuildSampleNoiseMap();

constexpr uint32_t SAMPLE_NOISE_SIZE = 64;

} // namespace zvtools
