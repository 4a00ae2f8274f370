#pragma once
#include "tools/FsbWriter.h"

#include <cstdint>
#include <vector>

namespace zvtools
{

// A small generator of our own, so that the sample sounds never depend on a
// library's random numbers.
struct SNoise
{
    uint32_t State;
    double Next()
    {
        State = State * 1664525u + 1013904223u;
        return double(State >> 8) / double(1u << 23) - 1.0; // -1 .. 1
    }
};

// A 16-bit value of v (-1 .. 1, clamped), a little below full scale.
int16_t PcmValue(double v);

// Interleaved stereo frames of a piece: a bass and an arpeggio over four
// chords (root frequencies in Hz), step seconds a note, eight notes a chord.
// fadeEnds fades the first and last half second; without it the piece is
// meant to loop (give it whole chords and roots that fill whole periods).
std::vector<int16_t> ChordMusic(const double chords[4], double step, double seconds, uint32_t rate,
                                bool fadeEnds);

// A mono IMA ADPCM sub-sound named "<prefix>_<nn>" of the given length,
// silent: the caller fills its frames.
FsbSample SilentAdpcmSample(const char* prefix, uint32_t index, uint32_t frames, uint32_t rate, bool loop);

} // namespace zvtools
