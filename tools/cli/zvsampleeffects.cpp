// Writes the sample content's effect textures (Graphics/Effects/<name>.dds:
// the smoke, vapour, splash, spark, debris, rain and slipstream pictures the
// particle presets and the particle script name). Run from the source
// folder after a build, then commit what changed:
//
//     build/asan/tools/zvsampleeffects content/sample
//
// The output is the same byte for byte on every run;
// tests/tools/SampleEffectsTest.cpp checks the committed files against it.
#include "tools/SampleEffects.h"

int main(int argc, char** argv)
{
    return zvtools::RunContentWriter(argc, argv, &zvtools::BuildSampleEffects);
}
