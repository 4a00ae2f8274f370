// ".zev" event files: a read that succeeds keeps within the event and
// parameter limits; a failure says why.
#include "fuzz/support/FuzzSupport.h"
#include "platform/audio/EventFile.h"
#include "support/ValidFiles.h"

#include <string>
#include <vector>

// Samples are numbered in sorted order, so two files with the same name in different folders do
// not overwrite each other's seed.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("two.zev", zvtest::TwoEventFile());
    int n = 0;
    for (const auto& p : SampleFiles("", {".zev"}))
        seeds.Add("sample-" + std::to_string(n++) + ".zev", ReadBytes(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<plat::audio::SEventDefinition> out;
    std::string error;
    // Both outcomes are checked, since a reader that refuses an input still has to fill in the
    // error text. A trap kills the process, which makes the fuzzer keep the input.
    if (plat::audio::ReadEventFile(data, size, out, error))
    {
        if (out.size() > plat::audio::EVENT_MAX_EVENTS)
            __builtin_trap();
        for (const plat::audio::SEventDefinition& e : out)
            if (e.ParameterCount > plat::audio::EVENT_MAX_PARAMETERS)
                __builtin_trap();
    }
    else if (error.empty())
        __builtin_trap();
    return 0;
}
