/*
 * Plays a movie file through FFmpeg against the os layer's counter. Opening reads the file once
 * from end to end, counting pictures and decoding the whole sound track, then rewinds and decodes
 * the first picture. From then on Wait compares the counter with the due time of Current, DoFrame
 * decodes that frame and copies its planes into the caller's buffers, and NextFrame moves on.
 * Start anchors the clock, so pausing, jumping and wrapping shift Start instead of keeping a time
 * for each frame. Decoded records where the decoder stands, apart from Current, and the two
 * together decide when a seek is needed.
 */
#include "platform/movie/Movie.h"

#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "platform/os/Clock.h"
#include "platform/os/Path.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat::movie
{
namespace
{
constexpr int IO_BUFFER_BYTES = 32768;
constexpr int DECODER_THREADS = 4;

// Read callback for FFmpeg; opaque is the FILE handed to avio_alloc_context. A short read is
// passed on as it is, and zero bytes count as the end, so a read error ends the stream in the same
// way.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    const size_t n = std::fread(buffer, 1, size_t(size), static_cast<std::FILE*>(opaque));
    return n > 0 ? int(n) : AVERROR_EOF;
}

// Seek callback. With AVSEEK_SIZE FFmpeg wants the length and not a move, so the position is
// saved, the end measured and the position put back. AVSEEK_FORCE is masked off because fseeko
// does not know that bit.
int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    auto* f = static_cast<std::FILE*>(opaque);
    if (whence & AVSEEK_SIZE)
    {
        const off_t here = ftello(f);
        if (fseeko(f, 0, SEEK_END) != 0)
            return -1;
        const off_t size = ftello(f);
        fseeko(f, here, SEEK_SET);
        return size;
    }
    if (fseeko(f, off_t(offset), whence & ~AVSEEK_FORCE) != 0)
        return -1;
    return ftello(f);
}

// These layouts have 8-bit planes with chroma halved both ways, so their first three planes can be
// copied without conversion; only YUVA420P adds a fourth.
bool IsPlanar420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVA420P;
}

// Rows are copied one at a time because the two pitches may differ, and bytes of the target
// between width and Pitch stay untouched. fromPitch is signed since FFmpeg allows negative line
// sizes for pictures stored bottom up. A missing buffer, a missing source or a pitch below the
// width writes nothing.
void CopyPlane(const uint8_t* from, int fromPitch, uint32_t width, uint32_t height, const PlaneBuffer& to)
{
    if (!to.Buffer || to.Pitch < width || !from)
        return;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(to.Buffer + size_t(y) * to.Pitch, from + ptrdiff_t(y) * fromPitch, width);
}

// One sample of any of FFmpeg's sample formats as a signed 16-bit value.
int16_t SampleAt(const AVFrame& f, AVSampleFormat format, int channel, int index, int channels)
{
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* base = planar ? f.extended_data[channel] : f.extended_data[0];
    // Packed samples interleave all the channels, so channels must be the stream's full count and
    // not the number kept: channel 1 of sample 10 in a six-channel stream is at 10 * 6 + 1 = 61.
    const int at = planar ? index : index * channels + channel;
    double v = 0.0;
    switch (av_get_packed_sample_fmt(format))
    {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit audio is silent at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        return int16_t((int(base[at]) - 128) << 8);
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at];
    case AV_SAMPLE_FMT_S32:
        return int16_t(reinterpret_cast<const int32_t*>(base)[at] >> 16);
    case AV_SAMPLE_FMT_S64:
        return int16_t(reinterpret_cast<const int64_t*>(base)[at] >> 48);
    case AV_SAMPLE_FMT_FLT:
        v = reinterpret_cast<const float*>(base)[at];
        break;
    case AV_SAMPLE_FMT_DBL:
        v = reinterpret_cast<const double*>(base)[at];
        break;
    default:
        return 0;
    }
    // Float samples may exceed full scale, and casting an out-of-range value to int16_t is
    // undefined, so the clamp comes first. The half added away from zero makes the cast round: 0.5
    // gives 16383.5, then 16384.
    v = std::clamp(v, -1.0, 1.0) * 32767.0;
    return int16_t(v < 0 ? v - 0.5 : v + 0.5);
}

} // namespace

// All that Movie holds: the FFmpeg handles, the place in the stream, the clock and the sound. Each
// handle starts null, so the destructor can clean up after Open has stopped at any step.
struct Movie::SState
{
    std::FILE* File = nullptr;
    AVIOContext* Io = nullptr;
    AVFormatContext* Format = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* AudioDecoder = nullptr;
    AVPacket* Packet = nullptr;
    AVFrame* Frame = nullptr;
    AVFrame* Converted = nullptr; // the picture in 4:2:0 when the decoder gives another layout
    SwsContext* Scaler = nullptr;
    int VideoStream = -1;
    int AudioStream = -1;
    AVRational Rate{0, 1}; // frames a second
    AVRational TimeBase{0, 1};
    int64_t StartTime = 0;
    bool Timestamps = true; // frames carry timestamps, so a seek lands on a known frame
    bool DecoderDone = false;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FrameCount = 0;
    bool Alpha = false;
    uint32_t Current = 1;
    uint32_t Decoded = 0; // the frame in Frame; 0 when none
    FrameBuffers Buffers;
    bool HasRect = false;

    // The clock: frame k is due at Start + (k - 1) frames.
    bool Started = false;
    bool Paused = false;
    uint64_t Start = 0;
    uint64_t PausedAt = 0;

    plat::audio::System* SoundSystem = nullptr;
    plat::audio::Sound* Sound = nullptr;
    plat::audio::Channel Channel;
    float Volume = 1.0f;

    ~SState()
    {
        // The order matters: the channel stops before its sound is released, and Format closes
        // while Io and File are still there to serve it.
        Channel.Stop();
        if (Sound)
            Sound->Release();
        sws_freeContext(Scaler);
        av_frame_free(&Converted);
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&AudioDecoder);
        avcodec_free_context(&Video);
        avformat_close_input(&Format);
        // The buffer is freed through Io because libavformat may have replaced the one that Open
        // allocated.
        if (Io)
            av_freep(&Io->buffer);
        avio_context_free(&Io);
        if (File)
            std::fclose(File);
    }

    // Length of that many frames in counter ticks, rounded down. Working from the total keeps the
    // rounding from adding up: at 30000/1001 with a nanosecond clock one frame is 33366666 ticks,
    // yet 30000 frames are exactly 1001 seconds. A million frames on that clock make 10^15 before
    // Rate.den comes in, hence the 128-bit product.
    uint64_t FrameTicks(uint64_t frames) const
    {
        const unsigned __int128 t =
            (unsigned __int128)frames * uint64_t(Rate.den) * plat::os::QueryFrequency();
        return uint64_t(t / uint64_t(Rate.num));
    }
    // Frames count from 1, so frame must not be 0; frame 1 is due at Start itself.
    uint64_t Due(uint32_t frame) const { return Start + FrameTicks(frame - 1); }

    // Writes *out only on success; on failure the half-made context is freed here and the caller's
    // pointer keeps its value.
    bool OpenDecoder(int stream, AVCodecContext** out, bool threads)
    {
        const AVCodecParameters* par = Format->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return false;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c || avcodec_parameters_to_context(c, par) < 0)
        {
            avcodec_free_context(&c);
            return false;
        }
        if (threads)
        {
            // Slices only: frame threads would hold frames back.
            c->thread_count = DECODER_THREADS;
            c->thread_type = FF_THREAD_SLICE;
        }
        if (avcodec_open2(c, codec, nullptr) < 0)
        {
            avcodec_free_context(&c);
            return false;
        }
        *out = c;
        return true;
    }

    // Turns a timestamp into a frame number counted from 1. Rounding to nearest absorbs coarse
    // time bases: at 30 frames a second in milliseconds, frame 2 is stamped 33, which is 0.99
    // frames and must become 1, then 2. Without a timestamp the frame simply follows the last one
    // decoded.
    uint32_t NumberOf(const AVFrame& f) const
    {
        const int64_t ts = f.best_effort_timestamp;
        if (!Timestamps || ts == AV_NOPTS_VALUE)
            return Decoded + 1;
        const int64_t n = av_rescale_q_rnd(ts - StartTime, TimeBase, av_inv_q(Rate),
                                           AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        return uint32_t(std::clamp<int64_t>(n + 1, 1, int64_t(FrameCount ? FrameCount : MAX_MOVIE_FRAMES)));
    }

    // The next frame out of the decoder; false at the end or on an error.
    bool DecodeNext()
    {
        for (;;)
        {
            // The decoder is asked for a picture first and fed only when it answers EAGAIN, since
            // one packet may yield no picture yet or several.
            const int r = avcodec_receive_frame(Video, Frame);
            if (r == 0)
                return true;
            if (r != AVERROR(EAGAIN) || DecoderDone)
                return false;
            const int read = av_read_frame(Format, Packet);
            if (read < 0)
            {
                // The null packet starts draining: the decoder gives out the pictures it still
                // holds and then reports its end. The flag makes sure this is sent once, and it
                // stays set until SeekTo flushes the decoder.
                DecoderDone = true;
                avcodec_send_packet(Video, nullptr);
                continue;
            }
            int sent = 0;
            // Packets of the sound stream are dropped here, because ScanPackets has already
            // decoded the whole track.
            if (Packet->stream_index == VideoStream)
                sent = avcodec_send_packet(Video, Packet);
            av_packet_unref(Packet);
            // A packet with invalid data is passed over, so one damaged picture does not end the
            // movie; other errors do.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                return false;
        }
    }

    // Lands on a key frame at or before the target, not on the target itself; Decode then reads
    // forward. Frame 31 at 30 frames a second in milliseconds asks for StartTime + 1000. Decoded
    // returns to 0, so without timestamps counting starts again from frame 1.
    bool SeekTo(uint32_t frame)
    {
        int64_t ts = StartTime;
        if (Timestamps)
            ts += av_rescale_q(int64_t(frame - 1), av_inv_q(Rate), TimeBase);
        else
            frame = 1; // without timestamps only the start is a known place
        // Some demuxers support only one of the two seek calls, so the second is tried with the
        // same target as its upper limit.
        if (av_seek_frame(Format, VideoStream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(Format, VideoStream, INT64_MIN, ts, ts, 0) < 0)
            return false;
        avcodec_flush_buffers(Video);
        DecoderDone = false;
        Decoded = 0;
        return true;
    }

    // Frame number wanted into Frame.
    bool Decode(uint32_t wanted)
    {
        // Asking again for the same frame costs no decoding: Frame still holds it. This also
        // serves the first DoFrame after Open, which has already decoded frame 1.
        if (Decoded == wanted)
            return true;
        // Reading on works only for the very next frame. Anything else, including a step back or a
        // frame skipped by the player, goes through a seek, and so does a decoder in draining,
        // which takes no packets until it is flushed.
        if (wanted != Decoded + 1 || DecoderDone)
            if (!SeekTo(wanted))
                return false;
        // A damaged file cannot keep the loop going: at most the whole movie is read.
        for (uint32_t tries = 0; tries <= FrameCount + 16; ++tries)
        {
            if (!DecodeNext())
                return false;
            const uint32_t n = NumberOf(*Frame);
            Decoded = n;
            if (n >= wanted)
            {
                Decoded = wanted; // a frame past it (a gap in the file) stands for it
                return true;
            }
        }
        return false;
    }

    // The decoded picture as 4:2:0 planes of the movie's size.
    bool Picture(const uint8_t* const*& planes, const int*& pitches)
    {
        // The planes can be used in place only if layout and size already match; a movie with
        // alpha also needs the fourth plane. The pointers lead into Frame or Converted, so they
        // hold only until the next decode or conversion.
        if (IsPlanar420(Frame->format) && uint32_t(Frame->width) == Width &&
            uint32_t(Frame->height) == Height && (!Alpha || Frame->format == AV_PIX_FMT_YUVA420P))
        {
            planes = Frame->data;
            pitches = Frame->linesize;
            return true;
        }
        const AVPixelFormat target = Alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
        if (Frame->width <= 0 || Frame->height <= 0 || Frame->format < 0)
            return false;
        // The cached context is reused while the parameters stay the same and rebuilt when the
        // stream changes its size or format midway.
        Scaler = sws_getCachedContext(Scaler, Frame->width, Frame->height, AVPixelFormat(Frame->format),
                                      int(Width), int(Height), target, SWS_POINT, nullptr, nullptr, nullptr);
        if (!Scaler)
            return false;
        // One target frame is enough for the whole movie, since Width, Height and Alpha do not
        // change after Open.
        if (!Converted)
        {
            Converted = av_frame_alloc();
            if (!Converted)
                return false;
            Converted->format = target;
            Converted->width = int(Width);
            Converted->height = int(Height);
            if (av_frame_get_buffer(Converted, 0) < 0)
                return false;
        }
        if (sws_scale(Scaler, Frame->data, Frame->linesize, 0, Frame->height, Converted->data,
                      Converted->linesize) <= 0)
            return false;
        planes = Converted->data;
        pitches = Converted->linesize;
        return true;
    }

    // Plays the track from its beginning on a fresh channel. Volume and Paused are applied again
    // each time because they belong to the channel, so a restart during a pause stays paused.
    void StartSound()
    {
        if (!Sound || !SoundSystem)
            return;
        Channel.Stop();
        if (SoundSystem->PlaySound(plat::audio::ChannelIndex::Free, Sound, true, &Channel) !=
            plat::audio::Result::Ok)
            return;
        Channel.SetVolume(Volume);
        Channel.SetPaused(Paused);
    }

    // The frames the header or the container's duration speaks of; 0 when neither says.
    uint64_t PromisedFrames(const AVStream& stream) const
    {
        if (stream.nb_frames > 0)
            return uint64_t(stream.nb_frames);
        int64_t duration = 0;
        // Durations become frames by way of the rate: 10 seconds at 30 frames a second promise
        // 300. The container's duration counts in AV_TIME_BASE units and not in the stream's time
        // base.
        if (stream.duration > 0)
            duration = av_rescale_q(stream.duration, TimeBase, av_inv_q(Rate));
        else if (Format->duration > 0)
            duration = av_rescale_q(Format->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(Rate));
        return duration > 0 ? uint64_t(duration) : 0;
    }

    // Reads the whole file once: counts the video's packets and decodes the sound track.
    void ScanPackets(plat::audio::SampleData& samples)
    {
        uint32_t count = 0;
        // At most two channels are kept; further ones are left out, not mixed in.
        const uint32_t channels =
            AudioDecoder ? uint32_t(std::min(AudioDecoder->ch_layout.nb_channels, 2)) : 0;
        AVFrame* audio = AudioDecoder ? av_frame_alloc() : nullptr;
        bool audioOk = audio != nullptr && channels > 0;
        while (av_read_frame(Format, Packet) >= 0)
        {
            // Each video packet counts as one picture, without decoding it.
            if (Packet->stream_index == VideoStream && count < MAX_MOVIE_FRAMES)
                ++count;
            else if (Packet->stream_index == AudioStream && audioOk &&
                     avcodec_send_packet(AudioDecoder, Packet) >= 0)
            {
                while (audioOk && avcodec_receive_frame(AudioDecoder, audio) == 0)
                {
                    // The stride through packed samples is the full channel count, while the loop
                    // below stores only the kept channels, interleaved.
                    const int total = AudioDecoder->ch_layout.nb_channels;
                    if (audio->nb_samples <= 0 || total < int(channels) ||
                        samples.FrameCount + uint32_t(audio->nb_samples) > plat::audio::MAX_SAMPLE_FRAMES)
                    {
                        audioOk = false;
                        break;
                    }
                    const AVSampleFormat format = AVSampleFormat(audio->format);
                    for (int i = 0; i < audio->nb_samples; ++i)
                        for (uint32_t c = 0; c < channels; ++c)
                            samples.Samples.push_back(SampleAt(*audio, format, int(c), i, total));
                    samples.FrameCount += uint32_t(audio->nb_samples);
                }
            }
            av_packet_unref(Packet);
        }
        av_frame_free(&audio);
        FrameCount = count;
        // A track that is too long or changes to fewer channels is dropped whole, so the movie
        // plays silent instead of with a track cut short.
        if (!audioOk || !AudioDecoder)
        {
            samples = plat::audio::SampleData{};
            return;
        }
        samples.Channels = channels;
        samples.Frequency = uint32_t(std::max(AudioDecoder->sample_rate, 0));
    }

    bool Open(const char* path, plat::audio::System* sound)
    {
        File = plat::os::OpenFile(path ? path : "", "rb");
        if (!File)
            return false;
        auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
        if (!buffer)
            return false;
        Io = avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, File, &ReadPacket, nullptr, &SeekFile);
        if (!Io)
        {
            av_free(buffer);
            return false;
        }
        Format = avformat_alloc_context();
        if (!Format)
            return false;
        // Io must be in place before the open, as that call already reads through it. The flag
        // tells libavformat to leave Io to its owner, here the destructor.
        Format->pb = Io;
        Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // By content: the name says nothing of the container.
        if (avformat_open_input(&Format, nullptr, nullptr, nullptr) < 0)
        {
            Format = nullptr; // freed by the failed open
            return false;
        }
        if (avformat_find_stream_info(Format, nullptr) < 0)
            return false;
        VideoStream = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (VideoStream < 0)
            return false;
        AVStream* stream = Format->streams[VideoStream];
        const AVCodecParameters* par = stream->codecpar;
        if (par->width <= 0 || par->height <= 0 || uint32_t(par->width) > MAX_MOVIE_SIDE ||
            uint32_t(par->height) > MAX_MOVIE_SIDE)
            return false;
        Width = uint32_t(par->width);
        Height = uint32_t(par->height);
        Rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                : stream->r_frame_rate;
        // FrameTicks divides by Rate.num and GetFrameRate by Rate.den, so neither may be zero from
        // here on.
        if (Rate.num <= 0 || Rate.den <= 0)
            return false;
        TimeBase = stream->time_base;
        if (TimeBase.num <= 0 || TimeBase.den <= 0)
            return false;
        // Streams may begin at a time other than 0; NumberOf subtracts this so that the first
        // picture is frame 1.
        StartTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        if (!OpenDecoder(VideoStream, &Video, true))
            return false;

        AudioStream = av_find_best_stream(Format, AVMEDIA_TYPE_AUDIO, -1, VideoStream, nullptr, 0);
        // Sound is optional: if its decoder does not open, the movie goes on without a track.
        if (AudioStream >= 0 && !OpenDecoder(AudioStream, &AudioDecoder, false))
            AudioDecoder = nullptr;
        // The demuxer drops packets of the other streams, so the read loops need not sort them
        // out.
        for (unsigned i = 0; i < Format->nb_streams; ++i)
            if (int(i) != VideoStream && int(i) != AudioStream)
                Format->streams[i]->discard = AVDISCARD_ALL;

        Packet = av_packet_alloc();
        Frame = av_frame_alloc();
        if (!Packet || !Frame)
            return false;
        // One pass over the packets counts the pictures and decodes the sound
        // track; a file holding fewer pictures than its header promises was cut.
        plat::audio::SampleData samples;
        ScanPackets(samples);
        // The scan left the demuxer at the end of the file, so it must go back before a picture
        // can be decoded.
        if (!SeekTo(1))
            return false;
        const uint64_t promised = PromisedFrames(*stream);
        // One picture short is accepted, as a duration rounded to frames can be one too high: of
        // 300 promised, 299 pass and 298 fail.
        if (promised > 0 && FrameCount + 1 < promised)
            return false;
        if (FrameCount == 0)
            return false;

        // The first picture proves the stream decodes and tells whether it has alpha.
        Decoded = 0;
        if (!DecodeNext())
            return false;
        // The first picture settles how later ones are numbered: by their timestamps or by
        // counting from the start.
        Timestamps = Frame->best_effort_timestamp != AV_NOPTS_VALUE;
        Decoded = 1;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(Frame->format));
        if (!d)
            return false;
        Alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;

        Buffers.SetCount = 1;
        Buffers.YAWidth = Width;
        Buffers.YAHeight = Height;
        // Rounded up so that an odd last column or row keeps its chroma: a width of 641 needs 321.
        Buffers.CrCbWidth = (Width + 1) / 2;
        Buffers.CrCbHeight = (Height + 1) / 2;
        for (uint32_t p = 0; p < PLANE_COUNT; ++p)
            Buffers.Sets[0].Planes[p].Allocate = p != PLANE_A || Alpha;

        SoundSystem = sound;
        // A failure to create the sound does not fail the open; Sound stays null and HasSound says
        // so. The sound does not loop by itself, because NextFrame restarts it when the pictures
        // wrap.
        if (sound && samples.FrameCount > 0)
        {
            samples.Name = "movie";
            plat::audio::Sound* s = nullptr;
            if (sound->CreateSoundFromSamples(std::move(samples),
                                              plat::audio::MODE_2D | plat::audio::MODE_LOOP_OFF,
                                              &s) == plat::audio::Result::Ok)
                Sound = s;
        }
        return true;
    }
};

Movie::Movie(std::unique_ptr<SState> state) : State(std::move(state)) {}

// Defined here, where SState is complete, as unique_ptr needs the full type to delete it.
Movie::~Movie() = default;

std::unique_ptr<Movie> Movie::Open(const char* path, plat::audio::System* sound)
{
    // A damaged file is an answer, not something to print.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so this silences every other use of FFmpeg in it
    // too.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto state = std::make_unique<SState>();
    if (!state->Open(path, sound))
        return nullptr;
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<Movie>(new Movie(std::move(state)));
}

uint32_t Movie::GetWidth() const
{
    return State->Width;
}

uint32_t Movie::GetHeight() const
{
    return State->Height;
}

uint32_t Movie::GetFrameCount() const
{
    return State->FrameCount;
}

uint32_t Movie::GetFrameRate() const
{
    // Integer division: 30000/1001 gives 29. Timing uses the exact fraction in FrameTicks instead.
    return uint32_t(State->Rate.num / State->Rate.den);
}

bool Movie::HasAlpha() const
{
    return State->Alpha;
}

bool Movie::HasSound() const
{
    return State->Sound != nullptr;
}

uint32_t Movie::GetCurrentFrame() const
{
    return State->Current;
}

void Movie::GetFrameBuffersInfo(FrameBuffers& out) const
{
    out = State->Buffers;
}

// Takes over only the pointers, pitches and DecodeSet; sizes and Allocate stay as Open set them.
// The memory remains the caller's and must live as long as DoFrame may write to it.
void Movie::RegisterFrameBuffers(const FrameBuffers& buffers)
{
    FrameBuffers& b = State->Buffers;
    // SetCount is at least 1 after Open, so the subtraction cannot wrap, and an index past the
    // last set falls back to it.
    b.DecodeSet = std::min(buffers.DecodeSet, b.SetCount - 1);
    for (uint32_t s = 0; s < b.SetCount; ++s)
        for (uint32_t p = 0; p < PLANE_COUNT; ++p)
        {
            b.Sets[s].Planes[p].Buffer = buffers.Sets[s].Planes[p].Buffer;
            b.Sets[s].Planes[p].Pitch = buffers.Sets[s].Planes[p].Pitch;
        }
}

// The first call that finds the movie unpaused starts clock and sound together. With Current at 1
// that call returns false at once, since frame 1 is due at Start.
bool Movie::Wait()
{
    SState& s = *State;
    if (s.Paused)
        return true;
    const uint64_t now = plat::os::QueryCounter();
    if (!s.Started)
    {
        s.Started = true;
        s.Start = now;
        s.StartSound();
    }
    return now < s.Due(s.Current);
}

bool Movie::DoFrame()
{
    SState& s = *State;
    // Cleared first, so that GetRects reports nothing if decoding or conversion fails.
    s.HasRect = false;
    if (!s.Decode(s.Current))
        return false;
    const uint8_t* const* planes = nullptr;
    const int* pitches = nullptr;
    if (!s.Picture(planes, pitches))
        return false;
    const FrameBuffers& b = s.Buffers;
    const FrameBufferSet& set = b.Sets[b.DecodeSet];
    // FFmpeg keeps the planes as Y, cB, cR, A.
    CopyPlane(planes[0], pitches[0], b.YAWidth, b.YAHeight, set.Planes[PLANE_Y]);
    CopyPlane(planes[2], pitches[2], b.CrCbWidth, b.CrCbHeight, set.Planes[PLANE_CR]);
    CopyPlane(planes[1], pitches[1], b.CrCbWidth, b.CrCbHeight, set.Planes[PLANE_CB]);
    if (s.Alpha)
        CopyPlane(planes[3], pitches[3], b.YAWidth, b.YAHeight, set.Planes[PLANE_A]);
    s.HasRect = true;
    return true;
}

// Only answers the question; moving on is left to NextFrame. The decoder does not see a frame
// passed over this way, so the next Decode has to seek.
bool Movie::ShouldSkip()
{
    SState& s = *State;
    // The last frame is always shown: the end of the movie is seen by its players.
    if (s.Paused || !s.Started || s.Current >= s.FrameCount)
        return false;
    return plat::os::QueryCounter() >= s.Due(s.Current + 1);
}

void Movie::NextFrame()
{
    SState& s = *State;
    if (s.Current < s.FrameCount)
    {
        ++s.Current;
        return;
    }
    // On wrapping, Start moves by one whole movie length and not to the present time, so frame 1
    // is due exactly when the last frame's time is over and loops do not drift: 300 frames at 30 a
    // second add 10 seconds.
    s.Current = 1;
    if (s.Started)
    {
        s.Start += s.FrameTicks(s.FrameCount);
        s.StartSound();
    }
}

void Movie::Goto(uint32_t frame)
{
    SState& s = *State;
    // The bounds are in order because Open refuses a movie without frames.
    s.Current = std::clamp<uint32_t>(frame, 1, s.FrameCount);
    if (s.Started)
    {
        // During a pause the time that counts is PausedAt, because Pause(false) later adds the
        // length of the pause. Paused at 500 with 200 ticks of frames before the target, Start
        // becomes 300; resuming at 800 makes it 600, and the frame is due at 800.
        const uint64_t now = s.Paused ? s.PausedAt : plat::os::QueryCounter();
        const uint64_t back = s.FrameTicks(s.Current - 1);
        // The counter is unsigned, so a target further from frame 1 than the counter has run stops
        // at 0 instead of wrapping.
        s.Start = now > back ? now - back : 0;
        if (s.Current == 1)
            s.StartSound();
    }
}

// Resuming shifts Start by the time spent paused, so all due times move with it: paused at 500 and
// resumed at 800, Start goes from 100 to 400. A repeated call with the same value returns early,
// as it would otherwise overwrite PausedAt or shift Start twice.
void Movie::Pause(bool pause)
{
    SState& s = *State;
    if (pause == s.Paused)
        return;
    const uint64_t now = plat::os::QueryCounter();
    if (pause)
        s.PausedAt = now;
    else if (s.Started)
        s.Start += now - s.PausedAt;
    s.Paused = pause;
    s.Channel.SetPaused(pause);
}

bool Movie::IsPaused() const
{
    return State->Paused;
}

void Movie::SetVolume(uint32_t track, int32_t volume)
{
    if (track != 0)
        return;
    SState& s = *State;
    // 16384 gives 0.5, and values above FULL_VOLUME do not amplify. The result is kept so that
    // StartSound can give it to the next channel.
    s.Volume = std::clamp(float(volume) / float(FULL_VOLUME), 0.0f, 1.0f);
    s.Channel.SetVolume(s.Volume);
}

uint32_t Movie::GetRects(DirtyRect* out, uint32_t capacity) const
{
    // Every decoded frame is written whole.
    if (!State->HasRect)
        return 0;
    // With a null out or no capacity the caller still learns the count.
    if (out && capacity > 0)
        out[0] = DirtyRect{0, 0, int32_t(State->Width), int32_t(State->Height)};
    return 1;
}

} // namespace plat::movie
