// FSB4 sound banks in every sample format (PCM8, PCM16, IMA ADPCM, MP3),
// with full and basic sample headers; a bank that reads hands on samples
// whose sizes agree with their frame counts.
#include "fuzz/support/FuzzSupport.h"
#include "platform/audio/FsbReader.h"
#include "support/ValidFiles.h"
#include "tools/FsbWriter.h"

#include <string>
#include <vector>

using zvtools::FsbFormat;

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("pcm16.fsb", zvtools::WriteFsb4({zvtest::ToneSample("a", FsbFormat::Pcm16, 1, 40)}));
    seeds.Add("pcm8-stereo.fsb", zvtools::WriteFsb4({zvtest::ToneSample("b", FsbFormat::Pcm8, 2, 30)}));
    seeds.Add("adpcm.fsb", zvtools::WriteFsb4({zvtest::ToneSample("c", FsbFormat::ImaAdpcm, 2, 130)}));
    seeds.Add("adpcm-mono.fsb", zvtools::WriteFsb4({zvtest::ToneSample("c", FsbFormat::ImaAdpcm, 1, 200)}));
    seeds.Add("mp3.fsb", zvtools::WriteFsb4({zvtest::ToneSample("f", FsbFormat::Mp3, 1, 1152 * 2)}));
    seeds.Add("basic-headers.fsb", zvtools::WriteFsb4({zvtest::ToneSample("d", FsbFormat::Pcm16, 1, 20),
                                                       zvtest::ToneSample("e", FsbFormat::Pcm16, 1, 20)},
                                                      true));
    seeds.Add("mixed.fsb", zvtools::WriteFsb4({zvtest::ToneSample("a", FsbFormat::Pcm16, 2, 20),
                                               zvtest::ToneSample("b", FsbFormat::Pcm8, 1, 20),
                                               zvtest::ToneSample("c", FsbFormat::ImaAdpcm, 1, 70)}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<plat::audio::SampleData> out;
    std::string error;
    if (plat::audio::ReadFsb4(data, size, out, error))
    {
        for (const plat::audio::SampleData& s : out)
            if (s.Channels < 1 || s.Samples.size() != size_t(s.FrameCount) * s.Channels ||
                s.LoopEnd > s.FrameCount)
                __builtin_trap();
    }
    else if (error.empty())
        __builtin_trap(); // a failure without its reason
    return 0;
}
