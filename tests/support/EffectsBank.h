#pragma once
// A sound bank of distinct one-second effects written into a test's folder
// and loaded through the one sound manager on the recording audio backend.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

#include <string>
#include <vector>

namespace zvtest
{

// Writes Sound/Sfx/effects.fsb of `count` samples at 22050 Hz into the
// folder (the current folder of the test) and loads it; the bank index, or
// -1 when the sound manager would not start or load it.
inline int32_t LoadTestEffectsBank(TempDir& folder, size_t count)
{
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
    std::vector<zvtools::FsbSample> samples(count);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i].Name = "effect" + std::to_string(i);
        samples[i].Frequency = 22050;
        samples[i].Pcm = std::vector<int16_t>(44100, 2000);
    }
    folder.Write("Sound/Sfx/effects.fsb", zvtools::WriteFsb4(samples));
    CSoundManagerPC* sounds = GetSoundManager();
    if (!sounds->Init())
        return -1;
    return sounds->LoadBank("effects.fsb");
}

} // namespace zvtest
