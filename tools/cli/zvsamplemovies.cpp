// Writes the sample content's movies (Graphics/Movies/<Name>.bik: FFV1 in
// Matroska, the countdown's two with alpha and a tone). Run from the source
// folder after a build, then commit what changed:
//
//     build/asan/tools/zvsamplemovies content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/MovieWriterTest.cpp checks the committed files against it.
#include "tools/MovieWriter.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleMovies);
}
