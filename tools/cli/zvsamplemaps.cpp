// Writes the sample tracks' grid layers (Graphics/Maps/<track>_Ground,
// _Marks, _Shadow and Harbour01_Bridge, each an .index and a .layer) from
// the centre lines in tools/tracks. Run from the source folder after a
// build, then commit what changed:
//
//     build/asan/tools/zvsamplemaps . content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleGridLayersTest.cpp checks the committed files against it.
#include "tools/SampleGridLayers.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentCommand(argc, argv, zvtools::BuildSampleGridLayers);
}
