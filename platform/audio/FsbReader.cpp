/*
 * Decodes a whole sound bank into 16-bit samples with their loop, volume, pan and distances.
 * ReadFsb4 moves two cursors together, one through the sample headers and one through the data,
 * and checks each against its block before reading. One SSampleFields lives across the loop, so a
 * basic header changes only the two lengths and leaves the rest as the first sample set it.
 * DecodeSample then picks the codec from the mode bits. One bad sample fails the whole bank and
 * leaves the caller's vector empty.
 */
#include "platform/audio/FsbReader.h"

#include "platform/audio/ImaAdpcm.h"
#include "platform/audio/Mp3Decoder.h"

#include <cmath>
#include <cstring>

namespace plat::audio
{
namespace
{

uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = Read32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The values of a full sample header that basic headers inherit.
struct SSampleFields
{
    // The defaults here do not reach a decoded sample, because the first header is always a full
    // one and overwrites every field.
    std::string Name;
    uint32_t Frames = 0;
    uint32_t Bytes = 0;
    uint32_t LoopStart = 0;
    uint32_t LoopEnd = 0;
    uint32_t Mode = 0;
    int32_t Frequency = 0;
    uint16_t Volume = 255;
    int16_t Pan = 128;
    uint16_t Priority = 128;
    uint16_t Channels = 1;
    float MinDistance = 1.0f;
    float MaxDistance = 10000.0f;
};

void ParseFullHeader(const uint8_t* h, SSampleFields& s)
{
    // A name may fill all 30 bytes without a terminator; the extra zeroed byte ends it.
    char name[31] = {};
    std::memcpy(name, h + 2, 30);
    s.Name = name;
    s.Frames = Read32(h + 32);
    s.Bytes = Read32(h + 36);
    s.LoopStart = Read32(h + 40);
    s.LoopEnd = Read32(h + 44);
    s.Mode = Read32(h + 48);
    s.Frequency = int32_t(Read32(h + 52));
    s.Volume = Read16(h + 56);
    // The sign is kept, so a stored 0xFFFF becomes -1, which ReadFsb4 clamps to 0.
    s.Pan = int16_t(Read16(h + 58));
    s.Priority = Read16(h + 60);
    s.Channels = Read16(h + 62);
    s.MinDistance = ReadFloat(h + 64);
    s.MaxDistance = ReadFloat(h + 68);
}

bool DecodeSample(const SSampleFields& s, const uint8_t* data, SampleData& out, std::string& error)
{
    const uint32_t ch = s.Channels;
    // The order of the tests decides when several format bits are set: MPEG first, then IMA ADPCM,
    // then 8-bit. With none of them the data is taken as PCM16, whether or not FSB_MODE_16BITS is
    // set.
    if (s.Mode & FSB_MODE_MPEG)
    {
        if (!DecodeMp3(data, s.Bytes, ch, s.Frames, out, error))
            return false;
        // Encoder delay and padding make a whole stream at least as long as
        // its frame count. Banks made by other encoders may trim that and
        // come up to one MPEG frame short: pad those with silence. Anything
        // shorter lost part of the sound.
        constexpr uint32_t MPEG_FRAME_SAMPLES = 1152;
        // With 10000 frames promised, a decode of 9000 is 1000 short and gets padded, while one of
        // 8000 is 2000 short and fails below.
        if (out.FrameCount < s.Frames && s.Frames - out.FrameCount <= MPEG_FRAME_SAMPLES)
        {
            out.Samples.resize(size_t(s.Frames) * ch, 0);
            out.FrameCount = s.Frames;
        }
        if (out.FrameCount < s.Frames)
        {
            out.Samples.clear();
            out.FrameCount = 0;
            error = "MPEG data is shorter than its frame count";
            return false;
        }
        if (uint32_t(s.Frequency) != out.Frequency)
            out.Frequency = uint32_t(s.Frequency);
        return true;
    }

    out.FrameCount = s.Frames;
    out.Samples.assign(size_t(s.Frames) * ch, 0);
    if (s.Mode & FSB_MODE_IMAADPCM)
    {
        if (!DecodeImaAdpcm(data, s.Bytes, ch, s.Frames, out.Samples.data()))
        {
            error = "IMA ADPCM data is shorter than its frame count or damaged";
            return false;
        }
        return true;
    }
    // Counts single values, not frames: 1000 stereo frames are 2000 values, which need 2000 bytes
    // as PCM8 or 4000 as PCM16.
    const uint64_t values = uint64_t(s.Frames) * ch;
    if (s.Mode & FSB_MODE_8BITS)
    {
        if (values > s.Bytes)
        {
            error = "PCM8 data is shorter than its frame count";
            return false;
        }
        const bool isUnsigned = (s.Mode & FSB_MODE_UNSIGNED) != 0;
        for (uint64_t i = 0; i < values; ++i)
        {
            // Both forms are centred on zero and then scaled to 16 bits. Unsigned 128 gives 0, 255
            // gives 127 * 256 = 32512, and 0 gives -32768, as does a signed 0x80.
            const int v = isUnsigned ? int(data[i]) - 128 : int(int8_t(data[i]));
            out.Samples[i] = int16_t(v * 256);
        }
        return true;
    }
    if (values * 2 > s.Bytes)
    {
        error = "PCM16 data is shorter than its frame count";
        return false;
    }
    for (uint64_t i = 0; i < values; ++i)
        out.Samples[i] = int16_t(Read16(data + 2 * i));
    return true;
}

} // namespace

bool ReadFsb4(const uint8_t* data, size_t size, std::vector<SampleData>& out, std::string& error)
{
    out.clear();
    if (!data || size < FSB_HEADER_SIZE)
    {
        error = "bank is shorter than its header";
        return false;
    }
    if (std::memcmp(data, "FSB4", 4) != 0)
    {
        error = "not an FSB4 bank";
        return false;
    }
    const uint32_t count = Read32(data + 4);
    const uint32_t headerBlock = Read32(data + 8);
    const uint32_t dataBlock = Read32(data + 12);
    const uint32_t flags = Read32(data + 20);
    if (count == 0 || count > FSB_MAX_SAMPLES)
    {
        error = "bank sample count is out of range";
        return false;
    }
    // The first operand makes the whole sum 64-bit; in 32 bits two large sizes could wrap around
    // and pass.
    if (uint64_t(FSB_HEADER_SIZE) + headerBlock + dataBlock > size)
    {
        error = "bank sizes run past the end of the file";
        return false;
    }
    const uint8_t* headers = data + FSB_HEADER_SIZE;
    const uint8_t* sampleData = headers + headerBlock;

    std::vector<SampleData> samples(count);
    SSampleFields fields;
    uint64_t headerPos = 0;
    uint64_t dataPos = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i == 0 || !(flags & FSB_BASIC_HEADERS))
        {
            if (headerPos + FSB_SAMPLE_HEADER_SIZE > headerBlock)
            {
                error = "sample headers run past their block";
                return false;
            }
            const uint16_t own = Read16(headers + headerPos);
            // A header may be larger than 80 bytes, and its own size moves the cursor past the
            // part not read here. A smaller size is refused; a zero would leave the cursor on the
            // same header.
            if (own < FSB_SAMPLE_HEADER_SIZE || headerPos + own > headerBlock)
            {
                error = "sample header size is out of range";
                return false;
            }
            ParseFullHeader(headers + headerPos, fields);
            headerPos += own;
        }
        else
        {
            if (headerPos + FSB_BASIC_HEADER_SIZE > headerBlock)
            {
                error = "sample headers run past their block";
                return false;
            }
            // Name and loop points carry over too, so all samples of such a bank share the first
            // one's name. An inherited loop end that lies beyond a shorter sample falls back to
            // looping the whole of it below.
            fields.Frames = Read32(headers + headerPos);
            fields.Bytes = Read32(headers + headerPos + 4);
            headerPos += FSB_BASIC_HEADER_SIZE;
        }

        if (fields.Channels < 1 || fields.Channels > 2)
        {
            error = "sample channel count is out of range";
            return false;
        }
        // The comparison is signed, so a stored rate with its top bit set reads as negative and
        // fails the lower bound.
        if (fields.Frequency < int32_t(MIN_SAMPLE_RATE) || fields.Frequency > int32_t(MAX_SAMPLE_RATE))
        {
            error = "sample frequency is out of range";
            return false;
        }
        if (fields.Frames == 0 || fields.Frames > MAX_SAMPLE_FRAMES)
        {
            error = "sample length is out of range";
            return false;
        }
        // Has to come before decoding, since DecodeSample trusts Bytes as the amount it may read.
        // The data has no padding between samples, so dataPos is the sum of the lengths before
        // this one.
        if (dataPos + fields.Bytes > dataBlock)
        {
            error = "sample data runs past the end of the bank";
            return false;
        }

        SampleData& s = samples[i];
        if (!DecodeSample(fields, sampleData + dataPos, s, error))
            return false;
        dataPos += fields.Bytes;

        s.Name = fields.Name;
        s.Channels = fields.Channels;
        s.Frequency = uint32_t(fields.Frequency);
        s.Loop = (fields.Mode & FSB_MODE_LOOP_NORMAL) != 0;
        // A loop that does not fit the sample loops the whole of it.
        if (fields.LoopEnd > fields.LoopStart && fields.LoopEnd < s.FrameCount)
        {
            s.LoopStart = fields.LoopStart;
            s.LoopEnd = fields.LoopEnd + 1;
        }
        else
        {
            s.LoopStart = 0;
            s.LoopEnd = s.FrameCount;
        }
        s.DefaultVolume = fields.Volume > 255 ? 1.0f : float(fields.Volume) / 255.0f;
        const int pan = fields.Pan < 0 ? 0 : (fields.Pan > 255 ? 255 : fields.Pan);
        // There are 128 steps left of the centre and 127 right of it, so each side has its own
        // divisor and reaches its full end: 0 gives -1, 64 gives -0.5 and 255 gives 1.
        s.DefaultPan = pan == 128 ? 0.0f : (float(pan) - 128.0f) / (pan < 128 ? 128.0f : 127.0f);
        s.DefaultPriority = fields.Priority;
        // Bad distances do not fail the bank. Both are replaced together, because keeping one
        // could break their order, as a minimum of 20000 would against the default maximum of
        // 10000.
        const bool distancesOk = std::isfinite(fields.MinDistance) && std::isfinite(fields.MaxDistance) &&
                                 fields.MinDistance >= 0.0f && fields.MaxDistance > fields.MinDistance;
        s.MinDistance = distancesOk ? fields.MinDistance : 1.0f;
        s.MaxDistance = distancesOk ? fields.MaxDistance : 10000.0f;
    }
    out = std::move(samples);
    return true;
}

} // namespace plat::audio
