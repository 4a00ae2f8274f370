// Writes the sample content's movies (Graphics/Movies/<Name>.bik: FFV1 in
// Matroska, the countdown's two with alpha and a tone). Run from the source
// folder after a build, then commit what changed:
//
//     build/asan/tools/zvsamplemovies content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/MovieWriterTest.cpp checks the committed files against it.
#include "tools/MovieWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <content folder>\n", argv[0]);
        return 2;
    }
    std::vector<zvtools::SContentFile> files;
    std::string error;
    if (!zvtools::BuildSampleMovies(files, error) || !zvtools::WriteContentFiles(argv[1], files, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
