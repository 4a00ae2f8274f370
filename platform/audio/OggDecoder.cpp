/*
 * Decodes an in-memory Ogg Vorbis stream to signed 16-bit samples through libvorbisfile. The
 * library pulls its bytes through three callbacks that share one SMemoryStream, a cursor over the
 * caller's buffer. DecodeOggVorbis opens the stream, checks its format, appends decoded chunks up
 * to MAX_SAMPLE_FRAMES and sets the loop to span the whole sample. Once the open has succeeded,
 * each way out must pass through ov_clear.
 */
#include "platform/audio/OggDecoder.h"

#include <vorbis/vorbisfile.h>

#include <cstring>

namespace plat::audio
{
namespace
{

// Read cursor over bytes it does not own. Position stays within 0 to Size, which keeps the
// subtraction in ReadMemory from wrapping.
struct SMemoryStream
{
    const uint8_t* Data;
    size_t Size;
    size_t Position;
};

// Follows fread: the result counts whole items, not bytes. With 10 bytes left and items of 4, it
// copies 8 and returns 2; at the end it returns 0.
size_t ReadMemory(void* ptr, size_t size, size_t count, void* source)
{
    SMemoryStream* s = static_cast<SMemoryStream*>(source);
    if (size == 0)
        return 0;
    size_t want = size * count;
    const size_t left = s->Size - s->Position;
    if (want > left)
        want = left - left % size;
    std::memcpy(ptr, s->Data + s->Position, want);
    s->Position += want;
    return want / size;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    SMemoryStream* s = static_cast<SMemoryStream*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = ogg_int64_t(s->Position);
    else if (whence == SEEK_END)
        base = ogg_int64_t(s->Size);
    // The target is checked before Position changes, so a failed seek leaves the cursor alone.
    // Seeking exactly to Size is allowed, as the library does this to learn the length.
    const ogg_int64_t to = base + offset;
    if (to < 0 || to > ogg_int64_t(s->Size))
        return -1;
    s->Position = size_t(to);
    return 0;
}

long TellMemory(void* source)
{
    return long(static_cast<SMemoryStream*>(source)->Position);
}

} // namespace

bool DecodeOggVorbis(const uint8_t* data, size_t size, SampleData& out, std::string& error)
{
    SMemoryStream stream{data, size, 0};
    // The close callback is null because the caller keeps the buffer; the local stream must simply
    // outlive file.
    const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    OggVorbis_File file;
    if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0)
    {
        error = "not an Ogg Vorbis stream";
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < long(MIN_SAMPLE_RATE) ||
        info->rate > long(MAX_SAMPLE_RATE))
    {
        ov_clear(&file);
        error = "Ogg Vorbis stream of a channel count or rate we do not play";
        return false;
    }
    out.Channels = uint32_t(info->channels);
    out.Frequency = uint32_t(info->rate);
    out.Samples.clear();
    // The total only serves to reserve memory. An error value or an excessive length skips the
    // reservation, and the loop below enforces the real limit.
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total > 0 && total <= ogg_int64_t(MAX_SAMPLE_FRAMES))
        out.Samples.reserve(size_t(total) * out.Channels);

    const size_t limit = size_t(MAX_SAMPLE_FRAMES) * out.Channels;
    alignas(int16_t) char buffer[8192];
    int section = 0;
    for (;;)
    {
        // The arguments ask for little-endian, 2-byte, signed samples, which the cast below reads
        // directly as int16_t on a little-endian machine. The result is a byte count, zero at the
        // end or a negative code.
        const long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got == 0)
            break;
        // OV_HOLE is itself negative, so it must be tested before the general error check.
        if (got == OV_HOLE)
            continue; // a gap in the stream: the decoder carries on after it
        if (got < 0)
        {
            ov_clear(&file);
            error = "Ogg Vorbis stream is damaged";
            return false;
        }
        // A chained stream can switch format from one section to the next; mixing channel counts
        // would break the interleaving of Samples.
        const vorbis_info* now = ov_info(&file, section);
        if (!now || now->channels != int(out.Channels))
        {
            ov_clear(&file);
            error = "Ogg Vorbis stream changes its channel count";
            return false;
        }
        const size_t values = size_t(got) / 2;
        const int16_t* v = reinterpret_cast<const int16_t*>(buffer);
        // Never zero here, because the loop ends as soon as a chunk fills the remaining room.
        const size_t room = limit - out.Samples.size();
        out.Samples.insert(out.Samples.end(), v, v + (values < room ? values : room));
        if (values >= room)
            break;
    }
    ov_clear(&file);
    out.FrameCount = uint32_t(out.Samples.size() / out.Channels);
    if (out.FrameCount == 0)
    {
        error = "Ogg Vorbis stream holds no audio";
        return false;
    }
    out.LoopStart = 0;
    out.LoopEnd = out.FrameCount;
    return true;
}

} // namespace plat::audio
