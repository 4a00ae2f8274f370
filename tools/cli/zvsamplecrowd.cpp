// Writes the sample content's crowd pictures (Graphics/Crowd/<name>.dds: the
// three gradients and the two sprite sheets of figures). Run from the source
// folder after a build, then commit what changed:
//
//     build/asan/tools/zvsamplecrowd content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleCrowdTest.cpp checks the committed files against it.
#include "tools/SampleCrowd.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleCrowd);
}
