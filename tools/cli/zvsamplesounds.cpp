// Writes the sample cars' engine sounds (Sound/Engines/<Car>.zev and the
// bank <Car>.fsb beside each). Run from the source folder after a build,
// then commit what changed:
//
//     build/asan/tools/zvsamplesounds content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleEngineSoundsTest.cpp checks the committed files against it.
#include "tools/SampleEngineSounds.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleEngineSounds);
}
