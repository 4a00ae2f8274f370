// Writes the sample content's menu atlases (Graphics/Interface/Menu_01.dds,
// Car_selection_00.dds, Menu_02.dds, Texture_Logo.dds, Multi_00.dds and
// Multi_02.dds). Run from the source folder after a build, then commit what
// changed:
//
//     build/asan/tools/zvmenuatlases content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/MenuAtlasesTest.cpp checks the committed files against it.
#include "tools/MenuAtlases.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildMenuAtlases);
}
