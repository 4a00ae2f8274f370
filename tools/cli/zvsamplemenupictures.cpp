// Writes the front end's sample pictures below Graphics/Interface: the
// tracks' miniatures and route overlays (Maps/), the cars' garage pictures
// (Garage/) and the brands' logos (Garage/Logos/), the card won picture and
// the bonus map. Run from the source folder after a build, then commit what
// changed:
//
//     build/asan/tools/zvsamplemenupictures . content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleMenuContentTest.cpp checks the committed files against it.
#include "tools/SampleMenuContent.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentCommand(argc, argv, &zvtools::BuildSampleMenuPictures);
}
