#pragma once
#include "tools/ContentFile.h"

#include <string>
#include <vector>

namespace zvtools
{

// The sample cars' engine sounds: per car an event project
// "Sound/Engines/<Car>.zev" with one event, group "engines", named after the
// car in lower case ("condor"), whose looped sample is sub-sound 0 of the
// bank "<Car>.fsb" beside it. The sample is a synthesised engine note (a
// firing tone with its harmonics and a little roughness), 11025 frames at
// 22050 Hz of PCM16, whole periods so that the loop is seamless. Parameter
// 0 is the engine's rpm over 0 to 16000 and raises the pitch from 0.5 to 4,
// parameter 1 the load over 0 to 1 and raises the volume from 0.45 to 1.
struct SSampleEngine
{
    std::string Car;       // "Condor"
    uint32_t FiringHz = 0; // the note at pitch 1; a multiple of 4, so 0.5 s holds whole periods of its half
    float Roughness = 0.0f;
};

std::vector<SSampleEngine> SampleEngines();

constexpr uint32_t SAMPLE_ENGINE_RATE = 22050;
constexpr uint32_t SAMPLE_ENGINE_FRAMES = 11025;
constexpr float SAMPLE_ENGINE_RPM_MAX = 16000.0f;

// The note of one engine, the bank's only sample.
std::vector<int16_t> SynthesiseEngine(const SSampleEngine& engine);

bool BuildSampleEngineSounds(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
