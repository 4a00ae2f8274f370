// Ogg Vorbis music decoded whole from memory.
#include "fuzz/support/FuzzSupport.h"
#include "platform/audio/OggDecoder.h"
#include "support/ValidFiles.h"
#include "tools/OggWriter.h"

#include <string>
#include <vector>

// The two written files cover both channel layouts even when the sample folder holds no music.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("stereo.ogg", zvtools::WriteOggVorbis(zvtest::TonePcm(4000, 2), 2, 22050, 0.1f));
    seeds.Add("mono.ogg", zvtools::WriteOggVorbis(zvtest::TonePcm(1500, 1), 1, 11025, 0.1f));
    int n = 0;
    for (const auto& p : SampleFiles("", {".ogg"}))
        seeds.Add("sample-" + std::to_string(n++) + ".ogg", ReadBytes(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::audio::SampleData out;
    std::string error;
    if (plat::audio::DecodeOggVorbis(data, size, out, error))
    {
        // The channel test comes first because zero channels with no samples would satisfy the
        // product. One hundred stereo frames need exactly 200 values, and a loop may end at the
        // frame count itself.
        if (out.Channels < 1 || out.Samples.size() != size_t(out.FrameCount) * out.Channels ||
            out.LoopEnd > out.FrameCount)
            __builtin_trap();
    }
    else if (error.empty())
        __builtin_trap();
    return 0;
}
