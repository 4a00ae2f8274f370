// Writes the race's HUD atlases, bend signs, city icons and loading
// pictures (Graphics/Interface). Run from the source folder after a build,
// then commit what changed:
//
//     build/asan/tools/zvsampleracepictures content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleRaceContentTest.cpp checks the committed files against it.
#include "tools/SampleRaceContent.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleRacePictures);
}
