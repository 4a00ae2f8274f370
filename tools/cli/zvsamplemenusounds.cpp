// Writes the front end's sound bank (Sound/Sfx/menusound.fsb) and music
// (Sound/Music/menu_track.ogg). Run from the source folder after a build,
// then commit what changed:
//
//     build/asan/tools/zvsamplemenusounds content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleMenuContentTest.cpp checks the committed files against it.
#include "tools/SampleMenuContent.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleMenuSounds);
}
