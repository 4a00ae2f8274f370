/*
 * Synthesises the numbered sub-sounds of the game-sound bank. SampleGameSoundKind sorts an index
 * into a family, SynthesiseGameSound runs that family's generator and sets the loop flag, and
 * BuildSampleGameSounds collects the results in index order for one bank. The generators derive
 * pitch, grain count or noise seed from the index, so a given index is built from the same inputs
 * on each run.
 */
#include "tools/SampleGameSounds.h"

#include "tools/SoundSynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zvtools
{
namespace
{

constexpr double TWO_PI = 6.283185307179586;
constexpr uint32_t LOOP_FRAMES = SAMPLE_GAME_SOUND_RATE / 2; // whole periods of every even frequency
constexpr uint32_t SHIFT_FRAMES = SAMPLE_GAME_SOUND_RATE * 3 / 20;
constexpr uint32_t PLACEHOLDER_FRAMES = SAMPLE_GAME_SOUND_RATE / 20;

std::vector<int16_t> GearShift(uint32_t index)
{
    std::vector<int16_t> pcm(SHIFT_FRAMES);
    SNoise noise{0x5EED0000u + index};
    // The pitch repeats after eight indices, from 70 to 112 Hz; shifts 0 and 32 share a thump and
    // differ in their noise seed.
    const double thump = 70.0 + 6.0 * double(index % 8);
    for (uint32_t i = 0; i < SHIFT_FRAMES; ++i)
    {
        const double t = double(i) / SAMPLE_GAME_SOUND_RATE;
        // At the end, 0.15 s, the thump has decayed to exp(-4.5), about 0.01, so the unlooped
        // sample stops without a click.
        const double body = std::sin(TWO_PI * thump * t) * std::exp(-t * 30.0);
        const double click = noise.Next() * std::exp(-t * 120.0);
        pcm[i] = PcmValue(0.5 * body + 0.3 * click);
    }
    return pcm;
}

std::vector<int16_t> Skid(uint32_t index)
{
    // A squeal with a 6 Hz wobble; both terms close their periods at the
    // loop's end.
    std::vector<int16_t> pcm(LOOP_FRAMES);
    // Index 0 to 9 gives 700 to 1240 Hz. The step has to stay even, because the 0.5 s loop holds
    // whole periods of even frequencies.
    const double f = 700.0 + 60.0 * double(index);
    for (uint32_t i = 0; i < LOOP_FRAMES; ++i)
    {
        const double t = double(i) / SAMPLE_GAME_SOUND_RATE;
        const double phase = TWO_PI * f * t + 4.0 * std::sin(TWO_PI * 6.0 * t);
        pcm[i] = PcmValue(0.3 * std::sin(phase) + 0.12 * std::sin(2.0 * phase + 0.5));
    }
    return pcm;
}

// Noise through a one-pole filter (k near 1 keeps the lows), shaped by an
// envelope of grains when grains is not 0.
std::vector<int16_t> Noise(uint32_t seed, double k, double gain, uint32_t grains)
{
    std::vector<int16_t> pcm(LOOP_FRAMES);
    SNoise noise{seed};
    // The grain levels draw from their own generator, so the grain count doesn't shift the noise
    // sequence.
    SNoise bursts{seed ^ 0xA5A5A5A5u};
    double low = 0.0;
    double envelope = 1.0;
    const uint32_t grain = grains ? LOOP_FRAMES / grains : LOOP_FRAMES;
    for (uint32_t i = 0; i < LOOP_FRAMES; ++i)
    {
        const double n = noise.Next();
        low = k * low + (1.0 - k) * n;
        const double high = n - low;
        if (grains && i % grain == 0)
            envelope = 0.4 + 0.6 * std::fabs(bursts.Next());
        const double decay = grains ? std::exp(-double(i % grain) / double(grain) * 3.0) : 1.0;
        // Above k = 0.9 the filtered lows are used, raised fourfold because the filter weakens
        // them; below it, what the filter removed. Within a grain the level falls to exp(-3),
        // about 0.05.
        pcm[i] = PcmValue(gain * (k > 0.9 ? low * 4.0 : high) * envelope * decay);
    }
    return pcm;
}

std::vector<int16_t> Placeholder(uint32_t index)
{
    std::vector<int16_t> pcm(PLACEHOLDER_FRAMES);
    const double f = 300.0 + 10.0 * double(index);
    for (uint32_t i = 0; i < PLACEHOLDER_FRAMES; ++i)
    {
        const double t = double(i) / SAMPLE_GAME_SOUND_RATE;
        // Half a sine over the whole length: the tone starts at zero and returns close to it.
        const double fade = std::sin(TWO_PI * 0.5 * double(i) / double(PLACEHOLDER_FRAMES));
        pcm[i] = PcmValue(0.02 * fade * std::sin(TWO_PI * f * t));
    }
    return pcm;
}

} // namespace

ESampleGameSound SampleGameSoundKind(uint32_t index)
{
    if (index <= 7 || index == 24 || index == 25 || (index >= 32 && index <= 35))
        return ESampleGameSound::GearShift;
    if (index >= 41 && index <= 50)
        return ESampleGameSound::Skid;
    if (index == 54)
        return ESampleGameSound::Rain;
    if (index >= 55 && index <= 59)
        return ESampleGameSound::Gravel;
    if (index >= 64 && index <= 68)
        return ESampleGameSound::Dirt;
    return ESampleGameSound::Placeholder;
}

FsbSample SynthesiseGameSound(uint32_t index)
{
    FsbSample s;
    char name[16];
    std::snprintf(name, sizeof name, "sfx_%02u", index);
    s.Name = name;
    s.Format = FsbFormat::ImaAdpcm;
    s.Frequency = SAMPLE_GAME_SOUND_RATE;
    s.Loop = true;
    switch (SampleGameSoundKind(index))
    {
    case ESampleGameSound::GearShift:
        s.Pcm = GearShift(index);
        s.Loop = false;
        break;
    case ESampleGameSound::Skid:
        // The kind guarantees an index of at least 41, so the unsigned subtraction can't wrap.
        s.Pcm = Skid(index - 41);
        break;
    case ESampleGameSound::Rain:
        s.Pcm = Noise(0x7A1Au, 0.6, 0.35, 0);
        break;
    case ESampleGameSound::Gravel:
        // Indices 55 to 59 give 24, 28, 32, 36 and 40 grains; % and * bind equally and run left to
        // right.
        s.Pcm = Noise(0x6A7Eu + index, 0.3, 0.6, 24 + index % 5 * 4);
        break;
    case ESampleGameSound::Dirt:
        s.Pcm = Noise(0xD127u + index, 0.97, 0.7, 6 + index % 5);
        break;
    case ESampleGameSound::Placeholder:
        s.Pcm = Placeholder(index);
        s.Loop = false;
        break;
    }
    return s;
}

bool BuildSampleGameSounds(std::vector<SContentFile>& files, std::string& /*error*/)
{
    std::vector<FsbSample> samples;
    // The position in this vector is the sub-sound's number, so the order has to follow the index.
    for (uint32_t i = 0; i < SAMPLE_GAME_SOUND_COUNT; ++i)
        samples.push_back(SynthesiseGameSound(i));
    files.push_back({"Sound/Sfx/gamesound.fsb", WriteFsb4(samples)});
    return true;
}

} // namespace zvtools
