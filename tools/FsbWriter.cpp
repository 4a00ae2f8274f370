/*
 * Encodes sound samples and assembles them into an FSB4 bank. WriteFsb4 goes through the samples
 * once: EncodeData yields the bytes and frame count of each, and headers and data grow in two
 * separate buffers, because the bank's head states the size of both before either follows. ADPCM
 * and MP3 encoding can also be called on their own and return an empty vector for input they
 * refuse. MakeSilentMpegStream supplies a ready stream that fits a sample's Encoded field.
 */
#include "tools/FsbWriter.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zvtools
{
namespace
{

const int16_t STEP_TABLE[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. The second half repeats the first because the sign bit has no
// influence on the step: small differences lower the index by one, large ones raise it by up to 8.
const int8_t INDEX_TABLE[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint32_t MODE_LOOP_OFF = 0x1;
constexpr uint32_t MODE_LOOP_NORMAL = 0x2;
constexpr uint32_t MODE_8BITS = 0x8;
constexpr uint32_t MODE_16BITS = 0x10;
constexpr uint32_t MODE_MONO = 0x20;
constexpr uint32_t MODE_STEREO = 0x40;
constexpr uint32_t MODE_SIGNED = 0x100;
constexpr uint32_t MODE_MPEG = 0x200;
constexpr uint32_t MODE_IMAADPCM = 0x400000;
constexpr uint32_t BANK_BASIC_HEADERS = 0x2;

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
}

// State of one channel. Index carries over from sample to sample and from block to block, so
// stereo needs an encoder for each channel.
struct SImaEncoder
{
    int32_t Predictor = 0;
    int32_t Index = 0;

    // Moves the state on by one sample and returns its 4-bit code. From predictor 0 and index 0
    // the step is 7: sample 10 takes the whole step (4), leaving 3, and then the half step of 3
    // (2), leaving 0. The code is 6, the predictor becomes 10 and the index 6.
    uint8_t Encode(int32_t sample)
    {
        const int32_t step = STEP_TABLE[Index];
        int32_t diff = sample - Predictor;
        uint8_t code = 0;
        if (diff < 0)
        {
            code = 8;
            diff = -diff;
        }
        // Quantise as the decoder will rebuild it, so both stay in step.
        int32_t delta = step >> 3;
        if (diff >= step)
        {
            code |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1)
        {
            code |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2)
        {
            code |= 1;
            delta += step >> 2;
        }
        Predictor += (code & 8) ? -delta : delta;
        Predictor = std::clamp(Predictor, -32768, 32767);
        // Keeps the next lookup inside the 89 entries of STEP_TABLE.
        Index = std::clamp(Index + INDEX_TABLE[code], 0, 88);
        return code;
    }
};

std::vector<uint8_t> EncodeData(const FsbSample& s, uint32_t& frames)
{
    std::vector<uint8_t> data;
    if (s.Format == FsbFormat::Mpeg)
    {
        // The stream is not parsed, so its length in frames is taken from the caller.
        frames = s.MpegFrames;
        return s.Encoded;
    }
    // An incomplete last frame is dropped: 5 values in stereo are 2 frames. A sample with no
    // channels counts as empty, which avoids a division by zero.
    frames = s.Channels ? uint32_t(s.Pcm.size() / s.Channels) : 0;
    switch (s.Format)
    {
    case FsbFormat::Pcm8:
        // Keeps the high byte and with it the sign: -32768 becomes -128 and 256 becomes 1.
        for (size_t i = 0; i < size_t(frames) * s.Channels; ++i)
            data.push_back(uint8_t(int8_t(s.Pcm[i] >> 8)));
        break;
    case FsbFormat::Pcm16:
        for (size_t i = 0; i < size_t(frames) * s.Channels; ++i)
            Put16(data, uint16_t(s.Pcm[i]));
        break;
    case FsbFormat::ImaAdpcm:
        data = EncodeImaAdpcm(s.Pcm.data(), frames, s.Channels);
        break;
    case FsbFormat::Mp3:
        data = EncodeMp3(s.Pcm.data(), frames, s.Channels, s.Frequency);
        break;
    case FsbFormat::Mpeg:
        break;
    }
    return data;
}

uint32_t ModeOf(const FsbSample& s)
{
    uint32_t mode = s.Loop ? MODE_LOOP_NORMAL : MODE_LOOP_OFF;
    mode |= s.Channels == 2 ? MODE_STEREO : MODE_MONO;
    switch (s.Format)
    {
    case FsbFormat::Pcm8:
        mode |= MODE_8BITS | MODE_SIGNED;
        break;
    case FsbFormat::Pcm16:
        mode |= MODE_16BITS | MODE_SIGNED;
        break;
    case FsbFormat::ImaAdpcm:
        mode |= MODE_IMAADPCM;
        break;
    case FsbFormat::Mpeg:
    case FsbFormat::Mp3:
        mode |= MODE_MPEG;
        break;
    }
    return mode;
}

} // namespace

// A block has a 4-byte header for each channel, then eight runs in which each channel in turn gets
// 4 bytes with 8 codes. That makes 36 bytes per channel, so 72 for a stereo block.
std::vector<uint8_t> EncodeImaAdpcm(const int16_t* pcm, uint32_t frames, uint32_t channels)
{
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2)
        return out;
    SImaEncoder enc[2];
    // Rounds up, as a block is written in full even when partly used: 64 frames take one block and
    // 65 take two.
    const uint32_t blocks = (frames + 63) / 64;
    for (uint32_t b = 0; b < blocks; ++b)
    {
        const uint32_t first = b * 64;
        for (uint32_t c = 0; c < channels; ++c)
        {
            // Starting each block from its first sample keeps the error of a jump from spreading.
            if (first < frames)
                enc[c].Predictor = pcm[size_t(first) * channels + c];
            Put16(out, uint16_t(int16_t(enc[c].Predictor)));
            // The index is not reset between blocks; storing it here lets a decoder start at any
            // block.
            out.push_back(uint8_t(enc[c].Index));
            out.push_back(0);
        }
        for (uint32_t run = 0; run < 8; ++run)
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                uint8_t bytes[4] = {};
                for (uint32_t k = 0; k < 8; ++k)
                {
                    // The header holds frame 0; code n holds frame n + 1, and the last code pads.
                    const uint32_t n = run * 8 + k;
                    // 63 codes follow the header's frame, so the high half of the last byte stays
                    // 0.
                    if (n + 1 >= 64)
                        break;
                    const uint32_t f = first + n + 1;
                    // Past the end of the sound the block is filled up with silence.
                    const int32_t sample = f < frames ? pcm[size_t(f) * channels + c] : 0;
                    const uint8_t code = enc[c].Encode(sample);
                    // The earlier code goes into the low half of the byte: codes 0 and 1 share the
                    // first byte, with code 1 in the high half.
                    bytes[k >> 1] |= (k & 1) ? uint8_t(code << 4) : code;
                }
                out.insert(out.end(), bytes, bytes + 4);
            }
        }
    }
    return out;
}

std::vector<uint8_t> EncodeMp3(const int16_t* pcm, uint32_t frames, uint32_t channels, uint32_t frequency,
                               uint32_t kbps)
{
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 2 || (frames && !pcm))
        return out;
    lame_global_flags* lame = lame_init();
    if (!lame)
        return out;
    lame_set_num_channels(lame, int(channels));
    lame_set_in_samplerate(lame, int(frequency));
    lame_set_out_samplerate(lame, int(frequency)); // no resampling: the bank keeps the sample's rate
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, int(kbps));
    lame_set_quality(lame, 5);
    lame_set_disable_reservoir(lame, 1);
    // An info frame would stand at the start of the stream as a frame without sound.
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    // LAME may settle on another output rate than the one asked for. The bank's header states the
    // sample's own rate, so a stream with a different one is refused.
    if (lame_init_params(lame) < 0 || lame_get_out_samplerate(lame) != int(frequency))
    {
        lame_close(lame);
        return out;
    }

    // Fed in slices so that the output buffer's worst case stays small.
    constexpr uint32_t SLICE = 4096;
    std::vector<int16_t> left(SLICE);
    std::vector<int16_t> right(SLICE);
    // LAME's stated worst case is 1.25 bytes per sample plus 7200, here 12320 bytes. A larger
    // SLICE must enlarge this as well.
    std::vector<uint8_t> buffer(SLICE * 5 / 4 + 7200);
    bool ok = true;
    for (uint32_t first = 0; ok && first < frames; first += SLICE)
    {
        // The last slice is shorter: 10000 frames go in as 4096, 4096 and 1808.
        const uint32_t n = std::min(SLICE, frames - first);
        for (uint32_t i = 0; i < n; ++i)
        {
            left[i] = pcm[size_t(first + i) * channels];
            // In mono the offset is 0 and both buffers get the same sample; in stereo it picks the
            // second channel.
            right[i] = pcm[size_t(first + i) * channels + channels - 1];
        }
        const int written =
            lame_encode_buffer(lame, left.data(), right.data(), int(n), buffer.data(), int(buffer.size()));
        // Only a negative count is an error; zero means that LAME is still collecting samples for
        // a frame.
        ok = written >= 0;
        if (ok)
            out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    }
    if (ok)
    {
        // LAME holds back samples until a frame is full, so without the flush the end of the sound
        // would be lost.
        const int written = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
        ok = written >= 0;
        if (ok)
            out.insert(out.end(), buffer.begin(), buffer.begin() + written);
    }
    lame_close(lame);
    // A partly encoded stream is not handed out; the caller sees an empty one.
    if (!ok)
        out.clear();
    return out;
}

std::vector<uint8_t> MakeSilentMpegStream(uint32_t mpegFrames, uint32_t channels)
{
    // MPEG-1 layer III, no CRC, 128 kbit/s, 48 kHz: 144 x 128000 / 48000 = 384 bytes a frame.
    std::vector<uint8_t> out;
    for (uint32_t f = 0; f < mpegFrames; ++f)
    {
        const size_t start = out.size();
        out.push_back(0xFF);
        out.push_back(0xFB);
        out.push_back(0x94);
        // The top two bits are the channel mode: 11 is mono and 00 plain stereo.
        out.push_back(channels == 1 ? 0xC0 : 0x00);
        out.resize(start + 384, 0); // zero side information and main data decode to silence
    }
    return out;
}

std::vector<uint8_t> WriteFsb4(const std::vector<FsbSample>& samples, bool basicHeaders)
{
    std::vector<uint8_t> headers;
    std::vector<uint8_t> data;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const FsbSample& s = samples[i];
        uint32_t frames = 0;
        const std::vector<uint8_t> encoded = EncodeData(s, frames);
        // The first sample always gets a full header, since the short ones carry just the frame
        // count and the data size.
        if (basicHeaders && i > 0)
        {
            Put32(headers, frames);
            Put32(headers, uint32_t(encoded.size()));
        }
        else
        {
            // The header's own size. The fields below have to add up to it: 2 + 30 for the name,
            // 24, 8, 8 for the distances and 8 zero bytes.
            Put16(headers, 80);
            char name[30] = {};
            // Copies at most 29 characters into a zeroed array, so a terminating zero is always
            // left.
            std::strncpy(name, s.Name.c_str(), 29);
            headers.insert(headers.end(), name, name + 30);
            Put32(headers, frames);
            Put32(headers, uint32_t(encoded.size()));
            Put32(headers, s.LoopStart);
            // With no end given, 1000 frames end at 999. An empty sample gets 0, where subtracting
            // would wrap round to 0xFFFFFFFF.
            Put32(headers, s.LoopEnd ? s.LoopEnd : (frames ? frames - 1 : 0));
            Put32(headers, ModeOf(s));
            Put32(headers, s.Frequency);
            Put16(headers, s.Volume);
            Put16(headers, uint16_t(s.Pan));
            Put16(headers, s.Priority);
            Put16(headers, uint16_t(s.Channels));
            PutFloat(headers, s.MinDistance);
            PutFloat(headers, s.MaxDistance);
            Put32(headers, 0);
            Put16(headers, 0);
            Put16(headers, 0);
        }
        // Nothing is put between samples, so the start of one is the sum of the encoded sizes
        // before it.
        data.insert(data.end(), encoded.begin(), encoded.end());
    }

    std::vector<uint8_t> out;
    for (char c : std::string_view("FSB4"))
        out.push_back(uint8_t(c));
    Put32(out, uint32_t(samples.size()));
    Put32(out, uint32_t(headers.size()));
    Put32(out, uint32_t(data.size()));
    Put32(out, 0x00040000);
    Put32(out, basicHeaders ? BANK_BASIC_HEADERS : 0);
    // The magic and five numbers take 24 bytes; these 24 zeros complete the 48-byte header.
    out.resize(out.size() + 8 + 16, 0);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace zvtools
