/*
 * Computes sample sounds straight from formulas, without any stored state: ChordMusic sums a
 * decaying lead note and a steady bass for each frame and passes both channels through PcmValue,
 * while SilentAdpcmSample only prepares a zeroed sub-sound.
 */
#include "tools/SoundSynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zvtools
{

int16_t PcmValue(double v)
{
    return int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0));
}

std::vector<int16_t> ChordMusic(const double chords[4], double step, double seconds, uint32_t rate,
                                bool fadeEnds)
{
    constexpr double TWO_PI = 6.283185307179586;
    const uint32_t frames = uint32_t(seconds * rate);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    static constexpr double ARPEGGIO[4] = {1.0, 1.25, 1.5, 2.0};
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / rate;
        const uint32_t note = uint32_t(t / step);
        // Eight notes share a chord and the four chords repeat after 32 notes. Note 9 takes chord
        // 1 and arpeggio step 1, so its lead sounds at 2.5 times the root.
        const double root = chords[(note / 8) % 4];
        const double local = t - double(note) * step;
        const double lead = std::sin(TWO_PI * root * 2.0 * ARPEGGIO[note % 4] * t) * std::exp(-local * 6.0);
        const double bass = std::sin(TWO_PI * root * 0.5 * t);
        const double fade = fadeEnds ? std::min({1.0, t * 2.0, (seconds - t) * 2.0}) : 1.0;
        // The two weights add up to 0.6, so the mix stays clear of the clamp.
        pcm[2 * i] = PcmValue(fade * (0.35 * lead + 0.25 * bass));
        pcm[2 * i + 1] = PcmValue(fade * (0.25 * lead + 0.35 * bass));
    }
    return pcm;
}

FsbSample SilentAdpcmSample(const char* prefix, uint32_t index, uint32_t frames, uint32_t rate, bool loop)
{
    FsbSample s;
    char name[16];
    std::snprintf(name, sizeof name, "%s_%02u", prefix, index);
    s.Name = name;
    s.Format = FsbFormat::ImaAdpcm;
    s.Frequency = rate;
    s.Loop = loop;
    s.Pcm.resize(frames);
    return s;
}

} // namespace zvtools
