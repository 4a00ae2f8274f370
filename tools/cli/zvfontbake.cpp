// Bakes the sample content's fonts from the DejaVu faces: the interface
// fonts (Graphics/Interface/*.fnt and their .dds pictures) and the debug
// font (Shaders/DebugFont.abc and .dds). Run from the source folder after a
// build, then commit what changed:
//
//     build/asan/tools/zvfontbake content/sample
//
// An optional second argument names another folder of DejaVu faces. The
// output is the same byte for byte on every run with the same FreeType and
// faces; tests/tools/FontBakerTest.cpp checks the committed files against it.
#include "tools/FontBaker.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s <content folder> [DejaVu folder]\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!zvtools::WriteSampleFonts(argv[1], argc > 2 ? argv[2] : zvtools::DEJAVU_FOLDER, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
