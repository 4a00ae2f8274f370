#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// Writes FSB4 sound banks in the layout the game's bank reader takes
// (platform/audio/FsbReader.h): 48-byte header, 80-byte sample headers
// (or 8-byte basic headers after the first), then each sample's data in order.
enum class FsbFormat
{
    Pcm8,     // signed 8-bit
    Pcm16,    // signed 16-bit little-endian
    ImaAdpcm, // 36-byte blocks of 64 frames per channel
    Mpeg,     // MPEG audio frames given ready-made in Encoded
    Mp3,      // MPEG-1/2 layer III encoded here from Pcm (see EncodeMp3)
};

struct FsbSample
{
    std::string Name; // at most 29 characters are stored
    FsbFormat Format = FsbFormat::Pcm16;
    uint32_t Channels = 1;
    uint32_t Frequency = 44100;
    std::vector<int16_t> Pcm;     // interleaved frames, for every format but Mpeg
    std::vector<uint8_t> Encoded; // Mpeg only: the stream
    uint32_t MpegFrames = 0;      // Mpeg only: its length in frames
    bool Loop = false;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0; // last frame of the loop; 0 means the last frame of the sample
    uint16_t Volume = 255;
    int16_t Pan = 128;
    uint16_t Priority = 128;
    float MinDistance = 1.0f;
    float MaxDistance = 10000.0f;
};

// basicHeaders: samples after the first get 8-byte headers and share the
// first one's format, rate and defaults.
std::vector<uint8_t> WriteFsb4(const std::vector<FsbSample>& samples, bool basicHeaders = false);

// IMA ADPCM encoding in the bank's block layout (see platform/audio/ImaAdpcm.h).
std::vector<uint8_t> EncodeImaAdpcm(const int16_t* pcm, uint32_t frames, uint32_t channels);

// Layer III encoding with LAME, the same bytes on every run: constant bit
// rate, plain mono or stereo, no tags or info frame, and no bit reservoir, so
// that each frame decodes on its own. The stream starts with the encoder's
// delay (576 frames, plus the decoder's own) and ends padded to whole frames.
// The rate must be one that MPEG audio has (e.g. 22050, 44100, 48000); empty
// on anything LAME refuses.
std::vector<uint8_t> EncodeMp3(const int16_t* pcm, uint32_t frames, uint32_t channels, uint32_t frequency,
                               uint32_t kbps = 128);

// A stream of silent MPEG-1 layer III frames at 48 kHz, 1152 frames each:
// enough for a bank to carry a decodable MPEG sample without an encoder.
std::vector<uint8_t> MakeSilentMpegStream(uint32_t mpegFrames, uint32_t channels);

} // namespace zvtools
