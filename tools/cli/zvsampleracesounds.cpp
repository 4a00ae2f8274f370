// Writes the race's ambient and effects banks (Sound/Sfx) and its music
// (Sound/Music). Run from the source folder after a build, then commit
// what changed:
//
//     build/asan/tools/zvsampleracesounds content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleRaceContentTest.cpp checks the committed files against it.
#include "tools/SampleRaceContent.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleRaceSounds);
}
