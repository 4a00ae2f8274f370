/*
 * Decodes an in-memory MPEG stream to signed 16-bit samples through libmpg123. DecodeMp3 restricts
 * the output format, feeds all the input in one go, then reads until the input runs out, the frame
 * limit is reached or an error appears. The library reports the format before any samples, and
 * that report is where channel count and rate are checked and stored. SHandle frees the decoder on
 * every return path.
 */
#include "platform/audio/Mp3Decoder.h"

#include <mpg123.h>

#include <mutex>

namespace plat::audio
{
namespace
{

// Older library versions want one global set-up before the first handle.
void InitLibraryOnce()
{
    // call_once lets several threads start decoding together while the set-up still runs a single
    // time.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Owns one decoder handle, so the early returns below need no clean-up of their own.
struct SHandle
{
    mpg123_handle* H = nullptr;
    ~SHandle()
    {
        if (H)
            mpg123_delete(H);
    }
};

} // namespace

bool DecodeMp3(const uint8_t* data, size_t size, uint32_t channels, uint32_t maxFrames, SampleData& out,
               std::string& error)
{
    InitLibraryOnce();
    if (maxFrames == 0 || maxFrames > MAX_SAMPLE_FRAMES)
        maxFrames = MAX_SAMPLE_FRAMES;
    int err = MPG123_OK;
    SHandle handle;
    handle.H = mpg123_new(nullptr, &err);
    if (!handle.H)
    {
        error = "MPEG decoder unavailable";
        return false;
    }
    mpg123_param(handle.H, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // All output formats are cleared first and then signed 16-bit is allowed at each rate the
    // library knows. The read loop depends on this, as it treats the decoded bytes as int16_t.
    mpg123_format_none(handle.H);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.H, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle.H) != MPG123_OK || mpg123_feed(handle.H, data, size) != MPG123_OK)
    {
        error = "MPEG stream cannot be opened";
        return false;
    }

    out.Samples.clear();
    bool haveFormat = false;
    int16_t buffer[4608];
    for (;;)
    {
        size_t done = 0;
        // The size passed in and the count in done are both bytes, not samples.
        const int r = mpg123_read(handle.H, reinterpret_cast<unsigned char*>(buffer), sizeof buffer, &done);
        if (r == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int ch = 0;
            int enc = 0;
            mpg123_getformat(handle.H, &rate, &ch, &enc);
            // A mismatch with the caller's channel count ends the decoding, since the room
            // calculation and the frame count both divide the samples by channels.
            if (uint32_t(ch) != channels || rate < long(MIN_SAMPLE_RATE) || rate > long(MAX_SAMPLE_RATE))
            {
                error = "MPEG stream does not match its header";
                return false;
            }
            out.Frequency = uint32_t(rate);
            out.Channels = channels;
            haveFormat = true;
            continue;
        }
        // Samples are stored before the return code is examined, because a read that ends the
        // stream can still deliver data.
        if (done)
        {
            const size_t values = done / sizeof(int16_t);
            // Room is counted in values: 1000 stereo frames with 1990 values stored leave 10. It
            // cannot reach zero at this point, as filling it leaves the loop.
            const size_t room = size_t(maxFrames) * channels - out.Samples.size();
            out.Samples.insert(out.Samples.end(), buffer, buffer + (values < room ? values : room));
            if (values >= room)
                break;
        }
        // The whole stream was fed at the start, so a request for more input means the end, not a
        // wait.
        if (r == MPG123_NEED_MORE || r == MPG123_DONE)
            break;
        if (r != MPG123_OK)
        {
            error = "MPEG stream is damaged";
            return false;
        }
    }
    if (!haveFormat || out.Samples.empty())
    {
        error = "MPEG stream holds no audio";
        return false;
    }
    out.FrameCount = uint32_t(out.Samples.size() / channels);
    return true;
}

} // namespace plat::audio
