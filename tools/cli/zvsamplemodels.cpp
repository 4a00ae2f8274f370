// Writes the sample content's model libraries (Graphics/Objects/Common.mdl,
// Harbour.mdl, Canyon.mdl), the five cars (Graphics/Cars/<Car>.mdl) and
// their textures (Graphics/Objects/pic and Graphics/Cars/pic: a pic.xpr
// pack and loose .dds files). Run from the source folder after a build,
// then commit what changed (and delete what it no longer writes):
//
//     build/asan/tools/zvsamplemodels content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleModelsTest.cpp checks the committed files against it.
#include "tools/SampleModels.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <content folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!zvtools::WriteSampleModels(argv[1], error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
