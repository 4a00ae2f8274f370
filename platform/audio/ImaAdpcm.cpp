/*
 * Expands IMA ADPCM blocks into interleaved 16-bit samples. DecodeImaAdpcm checks the total size
 * once, then takes each block in turn: it loads a fresh state per channel from the block header,
 * writes the header's predictor as the first frame, and feeds the codes to DecodeNibble. That
 * helper moves the channel's state on by one code, so a channel's codes must reach it in stream
 * order. No state passes from one block to the next.
 */
#include "platform/audio/ImaAdpcm.h"

namespace plat::audio
{
namespace
{

// Quantiser step sizes, each about a tenth larger than the one before once past the small values.
// The valid indices are 0 to 88, which is why both the header check and the clamp in DecodeNibble
// use 88.
const int16_t STEP_TABLE[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// How far the step index moves after a code. Small magnitudes shrink the step by one entry, large
// ones grow it by up to eight; the second half repeats the first because bit 3 is just the sign.
const int8_t INDEX_TABLE[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct SImaState
{
    int32_t Predictor;
    int32_t Index;
};

// Adds a signed multiple of the step to the predictor. With index 0 the step is 7, so code 7 gives
// 0 + 1 + 3 + 7 = 11, and the index then rises to 8, where the step is 16. Each shift truncates on
// its own, so folding them into one multiplication would change the result.
int16_t DecodeNibble(SImaState& s, uint32_t code)
{
    const int32_t step = STEP_TABLE[s.Index];
    int32_t diff = step >> 3;
    if (code & 1)
        diff += step >> 2;
    if (code & 2)
        diff += step >> 1;
    if (code & 4)
        diff += step;
    if (code & 8)
        diff = -diff;
    s.Predictor += diff;
    if (s.Predictor > 32767)
        s.Predictor = 32767;
    if (s.Predictor < -32768)
        s.Predictor = -32768;
    // The index moves only after its step has been used; the clamp below keeps the next table
    // lookup in range.
    s.Index += INDEX_TABLE[code & 15];
    if (s.Index < 0)
        s.Index = 0;
    if (s.Index > 88)
        s.Index = 88;
    return int16_t(s.Predictor);
}

} // namespace

bool DecodeImaAdpcm(const uint8_t* data, size_t size, uint32_t channels, uint32_t frameCount, int16_t* out)
{
    if (channels < 1 || channels > 2)
        return false;
    const uint64_t blockBytes = uint64_t(IMA_BLOCK_BYTES) * channels;
    // Rounds up, so 65 frames need two blocks, and in stereo 144 bytes. The last block must be
    // present in full even if one frame of it is wanted. Zero frames need no data and succeed.
    const uint64_t blocks = (uint64_t(frameCount) + IMA_BLOCK_FRAMES - 1) / IMA_BLOCK_FRAMES;
    if (blocks * blockBytes > size)
        return false;

    uint32_t frame = 0;
    for (uint64_t b = 0; b < blocks; ++b)
    {
        const uint8_t* block = data + b * blockBytes;
        SImaState state[2];
        for (uint32_t c = 0; c < channels; ++c)
        {
            const uint8_t* h = block + 4 * c;
            // The predictor is stored low byte first; the cast to int16_t restores its sign, so FF
            // FF becomes -1.
            state[c].Predictor = int16_t(uint16_t(h[0] | h[1] << 8));
            state[c].Index = h[2];
            // A bad header stops the decoding here, with the frames of earlier blocks already
            // written to out.
            if (state[c].Index > 88)
                return false;
        }
        for (uint32_t c = 0; c < channels; ++c)
        {
            if (frame < frameCount)
                out[size_t(frame) * channels + c] = int16_t(state[c].Predictor);
        }
        const uint8_t* codes = block + 4 * channels;
        // Runs of 8 codes: 4 bytes per channel. Code n gives frame n + 1 of
        // the block; the last code has no frame left and is skipped.
        for (uint32_t run = 0; run < IMA_BLOCK_FRAMES / 8; ++run)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                // Runs alternate between channels: in stereo, run 1 of channel 1 starts at (1 * 2
                // + 1) * 4 = byte 12 of the codes.
                const uint8_t* bytes = codes + (run * channels + c) * 4;
                for (uint32_t k = 0; k < 8; ++k)
                {
                    const uint32_t n = run * 8 + k;
                    if (n + 1 >= IMA_BLOCK_FRAMES)
                        break;
                    const uint32_t f = frame + n + 1;
                    // A byte of 0x7A yields code 10 first, then 7.
                    const uint32_t code = (k & 1) ? bytes[k >> 1] >> 4 : bytes[k >> 1] & 15;
                    const int16_t v = DecodeNibble(state[c], code);
                    if (f < frameCount)
                        out[size_t(f) * channels + c] = v;
                }
            }
        }
        frame += IMA_BLOCK_FRAMES;
    }
    return true;
}

} // namespace plat::audio
