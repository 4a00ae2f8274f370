// Writes the sample tracks' grid layers (Graphics/Maps/<track>_Ground,
// _Marks, _Shadow and Harbour01_Bridge, each an .index and a .layer) from
// the centre lines in tools/tracks, and the composite's grain map
// (Graphics/Maps/noise2d.dds). Run from the source folder after a build,
// then commit what changed:
//
//     build/asan/tools/zvsamplemaps . content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/GridLayerWriterTest.cpp and SampleNoiseMapTest.cpp check the
// committed files against it.
#include "tools/SampleGridLayers.h"
#include "tools/SampleNoiseMap.h"

namespace
{
// The grid layers, then the grain map beside them.
bool BuildSampleMaps(const std::string& sourceRoot, std::vector<zvtools::SContentFile>& files,
                     std::string& error)
{
    if (!zvtools::BuildSampleGridLayers(sourceRoot, files, error))
        return false;
    files.push_back(zvtools::BuildSampleNoiseMap());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    return zvtools::RunContentCommand(argc, argv, BuildSampleMaps);
}
