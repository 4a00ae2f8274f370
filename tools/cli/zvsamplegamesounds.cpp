// Writes the race's game-sound bank (Sound/Sfx/gamesound.fsb). Run from the
// source folder after a build, then commit what changed:
//
//     build/asan/tools/zvsamplegamesounds content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleGameSoundsTest.cpp checks the committed file against it.
#include "tools/SampleGameSounds.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleGameSounds);
}
