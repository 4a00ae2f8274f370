#include "tools/SampleNoiseMap.h"

#include "tools/DdsWriter.h"

namespace zvtools
{

SContentFile BuildSampleNoiseMap()
{
    // Our own generator, so the file never changes with a library's.
    uint32_t state = 0x2545F491u;
    SImage image(SAMPLE_NOISE_SIZE, SAMPLE_NOISE_SIZE);
    for (SPixel& p : image.Pixels)
    {
        state = state * 1664525u + 1013904223u;
        const uint8_t grey = uint8_t(state >> 24);
        p = {grey, grey, grey, 255};
    }
    return {"Graphics/Maps/noise2d.dds", WriteDds(DdsFormat::A8R8G8B8, image, 1)};
}

} // namespace zvtools
