// Writes the sample tracks' grid layers (Graphics/Maps/<track>_Ground,
// _Marks, _Shadow and Harbour01_Bridge, each an .index and a .layer) from
// the centre lines in tools/tracks, the composite's grain map
// (Graphics/Maps/noise2d.dds) and the level's sky maps (sunsky, rainsky,
// nightsky). Run from the source folder after a build,
// then commit what changed:
//
//     build/asan/tools/zvsamplemaps . content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/GridLayerWriterTest.cpp, SampleNoiseMapTest.cpp and
// SampleSkyMapsTest.cpp check the
// committed files against it.
#include "tools/SampleGridLayers.h"
#include "tools/SampleNoiseMap.h"
#include "tools/SampleSkyMaps.h"

namespace
{
// The grid layers, then the grain map and the sky maps beside them.
bool BuildSampleMaps(const std::string& sourceRoot, std::vector<zvtools::SContentFile>& files,
                     std::string& error)
{
    if (!zvtools::BuildSampleGridLayers(sourceRoot, files, error))
        return false;
    files.push_back(zvtools::BuildSampleNoiseMap());
    for (zvtools::SContentFile& sky : zvtools::BuildSampleSkyMaps())
        files.push_back(std::move(sky));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    return zvtools::RunContentCommand(argc, argv, BuildSampleMaps);
}
