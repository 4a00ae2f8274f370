// Writes the sample tracks' track files (Tracks/Canyon01.trk, Harbour01.trk,
// Harbour02.trk) from the centre lines in tools/tracks and the descriptions
// in tools/SampleTracks.cpp. Run from the source folder after a build, then
// commit what changed:
//
//     build/asan/tools/zvsampletracks . content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/TrackFileWriterTest.cpp checks the committed files against it.
#include "tools/SampleTracks.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentCommand(argc, argv, zvtools::BuildSampleTracks);
}
