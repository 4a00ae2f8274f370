#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::audio
{

// A decoded sample as the mixer plays it: signed 16-bit frames, interleaved
// when stereo, with the defaults its container gave.
struct SampleData
{
    std::string Name;
    std::vector<int16_t> Samples; // FrameCount x Channels values
    uint32_t Channels = 1;        // 1 or 2
    uint32_t Frequency = 44100;   // default playback rate in Hz
    uint32_t FrameCount = 0;
    uint32_t LoopStart = 0; // first frame of the loop
    uint32_t LoopEnd = 0;   // one past the last frame of the loop
    bool Loop = false;      // the container asks for looping
    float DefaultVolume = 1.0f;
    float DefaultPan = 0.0f; // -1 left to 1 right
    int32_t DefaultPriority = 128;
    float MinDistance = 1.0f;
    float MaxDistance = 10000.0f;
};

// Limits that keep a damaged or hostile file from asking for absurd memory.
constexpr uint32_t MAX_SAMPLE_FRAMES = 48000u * 60u * 30u; // half an hour at 48 kHz
constexpr uint32_t MIN_SAMPLE_RATE = 1000;
constexpr uint32_t MAX_SAMPLE_RATE = 192000;

} // namespace plat::audio
