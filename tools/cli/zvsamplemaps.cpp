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

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <source folder> <content folder>\n", argv[0]);
        return 2;
    }
    std::vector<zvtools::SContentFile> files;
    std::string error;
    const bool built = zvtools::BuildSampleGridLayers(argv[1], files, error);
    files.push_back(zvtools::BuildSampleNoiseMap());
    if (!built || !zvtools::WriteContentFiles(argv[2], files, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
