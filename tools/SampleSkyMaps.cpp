/*
 * Each row of one name-and-colour table becomes its own DDS file, so adding a row is enough to
 * build another.
 */
#include "tools/SampleSkyMaps.h"

#include "tools/DdsWriter.h"

namespace zvtools
{

std::vector<SSampleSkyMap> SampleSkyMaps()
{
    return {
        {"sunsky", {90, 160, 235, 255}}, {"rainsky", {120, 128, 140, 255}}, {"nightsky", {20, 24, 70, 255}}};
}

std::vector<SContentFile> BuildSampleSkyMaps()
{
    std::vector<SContentFile> files;
    // The range-for keeps the returned temporary vector alive until the loop ends, so sky stays
    // valid.
    for (const SSampleSkyMap& sky : SampleSkyMaps())
        files.push_back(
            {"Graphics/Maps/" + sky.Name + ".dds",
             WriteDds(DdsFormat::A8R8G8B8, SImage(SAMPLE_SKY_SIZE, SAMPLE_SKY_SIZE, sky.Colour), 1)});
    return files;
}

} // namespace zvtools
