/*
 * Encodes a movie into a byte vector through FFmpeg, one drawn picture at a time, and builds a
 * fixed set of sample movies that way. WriteMovie sets up the muxer over an in-memory output,
 * opens the streams, writes the header, then loops: draw the planes, write the tone up to that
 * frame's end, copy the planes into the FFmpeg frame and encode it. The streams must be open
 * before the header, and both encoders drained before the trailer. SEncoder owns the FFmpeg
 * objects throughout, so an early return frees them. The sample functions supply definitions whose
 * Draw callback paints test patterns.
 */
#include "tools/MovieWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zvtools
{
namespace
{
constexpr uint32_t TONE_RATE = 8000;
constexpr uint32_t AUDIO_CHUNK = 1024;
constexpr int IO_BUFFER_BYTES = 65536;

// A seekable output into memory, so the muxer can go back for its sizes and cues.
struct SMemoryOut
{
    std::vector<uint8_t>* Bytes;
    int64_t Position = 0;
};

// Overwrites in place where Position lies before the end and grows the vector only when the write
// reaches past it. After a seek beyond the end, resize fills the gap with zeros. Returning size
// tells FFmpeg that the whole block was taken.
int WriteOut(void* opaque, uint8_t* data, int size)
{
    auto* out = static_cast<SMemoryOut*>(opaque);
    const size_t end = size_t(out->Position) + size_t(size);
    if (out->Bytes->size() < end)
        out->Bytes->resize(end);
    std::memcpy(out->Bytes->data() + out->Position, data, size_t(size));
    out->Position = int64_t(end);
    return size;
}

int64_t SeekOut(void* opaque, int64_t offset, int whence)
{
    auto* out = static_cast<SMemoryOut*>(opaque);
    // FFmpeg asks for the total size through this flag; the answer must leave Position alone.
    if (whence & AVSEEK_SIZE)
        return int64_t(out->Bytes->size());
    // AVSEEK_FORCE is only a hint that may be combined with the origin, so it is masked out before
    // the comparison.
    switch (whence & ~AVSEEK_FORCE)
    {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += out->Position;
        break;
    case SEEK_END:
        offset += int64_t(out->Bytes->size());
        break;
    default:
        return -1;
    }
    if (offset < 0)
        return -1;
    // A position past the end is accepted: the vector grows at the next write, not here.
    out->Position = offset;
    return offset;
}

// Everything FFmpeg hands out for one write, freed together.
struct SEncoder
{
    AVFormatContext* Format = nullptr;
    AVIOContext* Io = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* Audio = nullptr;
    AVStream* VideoStream = nullptr;
    AVStream* AudioStream = nullptr;
    AVFrame* Frame = nullptr;
    AVFrame* Sound = nullptr;
    AVPacket* Packet = nullptr;

    // Format goes before Io because it still points to it through pb. The buffer is freed through
    // Io->buffer, not through the pointer first allocated, since libavformat may have replaced it,
    // and avio_context_free leaves it to the caller.
    ~SEncoder()
    {
        av_packet_free(&Packet);
        av_frame_free(&Sound);
        av_frame_free(&Frame);
        avcodec_free_context(&Audio);
        avcodec_free_context(&Video);
        avformat_free_context(Format);
        if (Io)
            av_freep(&Io->buffer);
        avio_context_free(&Io);
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        if (avcodec_send_frame(codec, frame) < 0)
            return false;
        for (;;)
        {
            const int r = avcodec_receive_packet(codec, Packet);
            // EAGAIN means the encoder wants another frame, EOF that it is drained after a null
            // frame. Both are normal ends of this loop.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            // The codec counts in its own time base, but avformat_write_header may change the
            // stream's, so the timestamps are converted for each packet.
            av_packet_rescale_ts(Packet, codec->time_base, stream->time_base);
            Packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves Packet blank, which is why one
            // packet can serve the whole movie.
            if (av_interleaved_write_frame(Format, Packet) < 0)
                return false;
        }
    }
};

bool Fail(std::string& error, const char* what)
{
    error = what;
    return false;
}

// Adds the video stream and opens its encoder; Format must exist and its header must not be
// written yet. What was allocated before a failure stays in e for its destructor.
bool OpenVideo(SEncoder& e, const SMovieDef& def, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec)
        return Fail(error, "no FFV1 encoder");
    e.VideoStream = avformat_new_stream(e.Format, nullptr);
    e.Video = avcodec_alloc_context3(codec);
    if (!e.VideoStream || !e.Video)
        return Fail(error, "out of memory");
    AVCodecContext* c = e.Video;
    c->width = int(def.Width);
    c->height = int(def.Height);
    c->pix_fmt = def.Alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    // One tick lasts one frame, so pts can simply be a frame index. With 30000 frames in 1001
    // seconds a tick is 1001/30000 s.
    c->time_base = AVRational{int(def.FrameRateDiv), int(def.FrameRate)};
    c->framerate = AVRational{int(def.FrameRate), int(def.FrameRateDiv)};
    c->gop_size = int(def.FrameRate); // a key frame a second, for seeking
    c->level = 3;                     // slices, which the player decodes in parallel
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    // Some containers keep the codec's setup data in their header instead of in the packets. The
    // flag must be set before avcodec_open2, which produces that data.
    if (e.Format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set_int(c->priv_data, "slices", 4, 0);
    // Golomb-Rice coding has a run mode: flat pictures cost little.
    av_opt_set_int(c->priv_data, "coder", 0, 0);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return Fail(error, "the FFV1 encoder does not open");
    if (avcodec_parameters_from_context(e.VideoStream->codecpar, c) < 0)
        return Fail(error, "video parameters");
    e.VideoStream->time_base = c->time_base;
    e.VideoStream->avg_frame_rate = c->framerate;
    e.Frame = av_frame_alloc();
    if (!e.Frame)
        return Fail(error, "out of memory");
    e.Frame->format = c->pix_fmt;
    e.Frame->width = c->width;
    e.Frame->height = c->height;
    // The 0 lets FFmpeg choose the alignment, so a row in the frame may be longer than the picture
    // is wide; CopyIn allows for that.
    if (av_frame_get_buffer(e.Frame, 0) < 0)
        return Fail(error, "out of memory");
    return true;
}

bool OpenAudio(SEncoder& e, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec)
        return Fail(error, "no PCM encoder");
    e.AudioStream = avformat_new_stream(e.Format, nullptr);
    e.Audio = avcodec_alloc_context3(codec);
    if (!e.AudioStream || !e.Audio)
        return Fail(error, "out of memory");
    AVCodecContext* c = e.Audio;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = int(TONE_RATE);
    av_channel_layout_default(&c->ch_layout, 1);
    // One tick is one sample, so WriteTone can use the sample's index as pts.
    c->time_base = AVRational{1, int(TONE_RATE)};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return Fail(error, "the PCM encoder does not open");
    if (avcodec_parameters_from_context(e.AudioStream->codecpar, c) < 0)
        return Fail(error, "audio parameters");
    e.AudioStream->time_base = c->time_base;
    e.Sound = av_frame_alloc();
    if (!e.Sound)
        return Fail(error, "out of memory");
    e.Sound->format = c->sample_fmt;
    e.Sound->sample_rate = c->sample_rate;
    // av_frame_get_buffer sizes the audio buffer from this count; WriteTone then lowers it to what
    // each chunk really holds.
    e.Sound->nb_samples = int(AUDIO_CHUNK);
    if (av_channel_layout_copy(&e.Sound->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(e.Sound, 0) < 0)
        return Fail(error, "out of memory");
    return true;
}

// Goes row by row because the source is packed at width bytes a row while the frame's rows are
// pitch bytes apart. One memcpy of the whole plane would skew the picture wherever the two differ.
void CopyIn(const std::vector<uint8_t>& plane, uint32_t width, uint32_t height, uint8_t* to, int pitch)
{
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(to + ptrdiff_t(y) * pitch, plane.data() + size_t(y) * width, width);
}

// The tone's samples from first up to end, in chunks.
bool WriteTone(SEncoder& e, uint32_t toneHz, uint64_t& first, uint64_t end)
{
    while (first < end)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(AUDIO_CHUNK, end - first));
        if (av_frame_make_writable(e.Sound) < 0)
            return false;
        e.Sound->nb_samples = int(n);
        auto* samples = reinterpret_cast<int16_t*>(e.Sound->data[0]);
        for (uint32_t i = 0; i < n; ++i)
        {
            // Time comes from the sample's index in the whole movie, not in the chunk, so the sine
            // runs on without a jump between chunks. Its peak of 8000 is about a quarter of the
            // 16-bit range.
            const double t = double(first + i) / double(TONE_RATE);
            samples[i] = int16_t(std::lround(8000.0 * std::sin(2.0 * M_PI * double(toneHz) * t)));
        }
        e.Sound->pts = int64_t(first);
        if (!e.Encode(e.Audio, e.AudioStream, e.Sound))
            return false;
        first += n;
    }
    return true;
}

// A 3 x 5 cell picture of each digit, rows from the top, bit 2 the left cell.
constexpr uint8_t DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Clips the rectangle at the right and bottom edges and changes luma only, so the chroma beneath
// keeps the movie's colour.
void FillY(SMoviePlanes& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t value)
{
    for (uint32_t y = y0; y < std::min(y0 + h, p.Height); ++y)
        for (uint32_t x = x0; x < std::min(x0 + w, p.Width); ++x)
            p.Y[size_t(y) * p.Width + x] = value;
}

} // namespace

// Resets the contents as well as the sizes: luma 0, neutral chroma 128 and, if there is alpha, 255
// for opaque. Width and Height must be set first because ChromaWidth and ChromaHeight read them. A
// width of 5 gives 3 chroma columns.
void SMoviePlanes::Resize(uint32_t width, uint32_t height, bool alpha)
{
    Width = width;
    Height = height;
    Y.assign(size_t(width) * height, 0);
    Cb.assign(size_t(ChromaWidth()) * ChromaHeight(), 128);
    Cr.assign(size_t(ChromaWidth()) * ChromaHeight(), 128);
    Alpha.assign(alpha ? size_t(width) * height : 0, 255);
}

// Clears out first and fills it as the muxer writes, so after a failure it may hold part of a
// movie; use it only when the result is true.
bool WriteMovie(const SMovieDef& def, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    if (def.Width == 0 || def.Height == 0 || def.FrameRate == 0 || def.FrameRateDiv == 0 ||
        def.FrameCount == 0 || !def.Draw)
        return Fail(error, "a movie needs a size, a frame rate, frames and a picture");
    SEncoder e;
    SMemoryOut memory{&out};
    if (avformat_alloc_output_context2(&e.Format, nullptr, "matroska", nullptr) < 0 || !e.Format)
        return Fail(error, "no Matroska muxer");
    // Keeps the muxer from writing varying data such as random identifiers and library versions,
    // on which identical output depends.
    e.Format->flags |= AVFMT_FLAG_BITEXACT;
    auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    e.Io = buffer ? avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, &memory, nullptr, &WriteOut, &SeekOut)
                  : nullptr;
    if (!e.Io)
    {
        // Without a context nothing owns the buffer yet, so the destructor would not find it.
        av_free(buffer);
        return Fail(error, "out of memory");
    }
    e.Format->pb = e.Io;
    // Tells libavformat that pb belongs to the caller and is not its to close.
    e.Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    e.Packet = av_packet_alloc();
    // The video stream is added first and so gets index 0; a tone of 0 adds no audio stream at
    // all.
    if (!e.Packet || !OpenVideo(e, def, error) || (def.ToneHz && !OpenAudio(e, error)))
        return false;
    if (avformat_write_header(e.Format, nullptr) < 0)
        return Fail(error, "the Matroska header");

    SMoviePlanes planes;
    uint64_t toneAt = 0;
    for (uint32_t n = 1; n <= def.FrameCount; ++n)
    {
        // Every frame starts from blank planes, so Draw need not erase the previous picture.
        planes.Resize(def.Width, def.Height, def.Alpha);
        def.Draw(n, planes);
        // The end is worked out anew from n in 64 bits, so rounding never adds up. At 15 frames a
        // second the ends are 533, 1066 and 1600, which gives 533, 533 and 534 samples, and frame
        // 15 ends at exactly 8000.
        if (def.ToneHz &&
            !WriteTone(e, def.ToneHz, toneAt, uint64_t(n) * TONE_RATE * def.FrameRateDiv / def.FrameRate))
            return Fail(error, "the sound track");
        // The encoder may still hold a reference to the last picture; this gives the frame a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(e.Frame) < 0)
            return Fail(error, "out of memory");
        CopyIn(planes.Y, def.Width, def.Height, e.Frame->data[0], e.Frame->linesize[0]);
        CopyIn(planes.Cb, planes.ChromaWidth(), planes.ChromaHeight(), e.Frame->data[1],
               e.Frame->linesize[1]);
        CopyIn(planes.Cr, planes.ChromaWidth(), planes.ChromaHeight(), e.Frame->data[2],
               e.Frame->linesize[2]);
        if (def.Alpha)
            CopyIn(planes.Alpha, def.Width, def.Height, e.Frame->data[3], e.Frame->linesize[3]);
        // Draw counts frames from 1, timestamps start at 0.
        e.Frame->pts = int64_t(n - 1);
        if (!e.Encode(e.Video, e.VideoStream, e.Frame))
            return Fail(error, "the FFV1 encoder");
    }
    if (!e.Encode(e.Video, e.VideoStream, nullptr) ||
        (def.ToneHz && !e.Encode(e.Audio, e.AudioStream, nullptr)))
        return Fail(error, "the encoders' last packets");
    // The muxer seeks back here to fill in values it could not know earlier, which is what SeekOut
    // is needed for.
    if (av_write_trailer(e.Format) < 0)
        return Fail(error, "the Matroska trailer");
    // Pushes out whatever is still in the I/O buffer; the destructor frees that buffer without
    // writing it.
    avio_flush(e.Io);
    return true;
}

// The list is built on the first call and then shared. A movie's place in it decides its colour in
// DrawSampleMovieFrame, so inserting or moving an entry recolours the ones after it.
const std::vector<SSampleMovie>& SampleMovies()
{
    // Menu backgrounds at 1280 x 720, result movies at 1280 x 576, the
    // countdown's two movies 512 wide over the race: all at the size they are shown.
    static const std::vector<SSampleMovie> movies = {
        {"ZVN_Main_menu", 1280, 720, 30, false, 0},
        {"movie_01", 1280, 720, 30, false, 0},
        {"movie_02", 1280, 720, 30, false, 0},
        {"movie_03", 1280, 720, 30, false, 0},
        {"movie_04", 1280, 720, 30, false, 0},
        {"movie_05", 1280, 720, 300, false, 0}, // times the credits: 20 s
        {"countdown", 512, 256, 56, true, 440}, // the race's countdown, 3.7 s
        {"countdown_go", 512, 256, 30, true, 880},
        {"ZVN_Driving_License", 1280, 720, 30, false, 0},
        {"01_Perfect_Race", 1280, 576, 30, false, 0},
        {"02_Finished", 1280, 576, 30, false, 0},
        {"03_Cleared", 1280, 576, 30, false, 0},
        {"04_Fail", 1280, 576, 30, false, 0},
        {"ZVN_End_Race", 1280, 576, 30, false, 0},
    };
    return movies;
}

// Paints in layers: flat colour, bar, digits, then the transparent surround, which blackens
// whatever falls outside the middle. It sizes the planes itself, so it also works on empty ones
// outside WriteMovie. Frames count from 1.
void DrawSampleMovieFrame(const SSampleMovie& movie, uint32_t frame, SMoviePlanes& p)
{
    p.Resize(movie.Width, movie.Height, movie.Alpha);
    // Each movie its own flat colour.
    uint32_t index = 0;
    // A name that is not in the list ends with index equal to the list's size and still gets a
    // colour.
    while (index < SampleMovies().size() && std::strcmp(SampleMovies()[index].Name, movie.Name) != 0)
        ++index;
    // The remainders keep luma within 48 to 167, Cb within 64 to 191 and Cr within 65 to 192.
    // Index 3 gives 48 + 111 = 159, 64 + 31 = 95 and 192 - 87 = 105.
    const uint8_t y = uint8_t(48 + (index * 37) % 120);
    std::fill(p.Y.begin(), p.Y.end(), y);
    std::fill(p.Cb.begin(), p.Cb.end(), uint8_t(64 + (index * 53) % 128));
    std::fill(p.Cr.begin(), p.Cr.end(), uint8_t(192 - (index * 29) % 128));
    // A bright bar that crosses the picture once over the movie.
    const uint32_t barWidth = movie.Width / 16;
    // The mask applies to the whole quotient and makes it even. At 1280 wide with 30 frames the
    // bar is 80 wide: frame 1 puts it at 0, frame 2 at 1200 / 29 = 41, made 40, and frame 30 at
    // 1200, flush with the right edge. The max avoids a division by zero for a single frame.
    const uint32_t barX = (frame - 1) * (movie.Width - barWidth) / std::max(movie.FrameCount - 1, 1u) & ~1u;
    FillY(p, barX, 0, barWidth, movie.Height, 235);
    // The frame number in cells of 16 pixels, top left of what is shown.
    const uint32_t cell = 16;
    // With alpha only the middle half shows, so the number starts at that area's corner, 128, 64
    // for a 512 x 256 movie.
    const uint32_t left = movie.Alpha ? movie.Width / 4 : 0, top = movie.Alpha ? movie.Height / 4 : 0;
    char digits[8];
    const int count = std::snprintf(digits, sizeof digits, "%u", frame);
    for (int d = 0; d < count; ++d)
        for (uint32_t row = 0; row < 5; ++row)
            for (uint32_t col = 0; col < 3; ++col)
                if (DIGITS[digits[d] - '0'][row] >> (2 - col) & 1)
                    FillY(p, left + cell * (2 + 4 * uint32_t(d) + col), top + cell * (2 + row), cell, cell,
                          16);
    // The countdown's movies show only their middle: the rest lets the race
    // through, black there as the player blends (source one, destination
    // one minus source alpha). The edges are even, so chroma stays whole.
    if (!movie.Alpha)
        return;
    // The far edges are exclusive: at 512 x 256 the visible part is x 128 to 383 and y 64 to 191.
    const auto inside = [&](uint32_t x, uint32_t y)
    {
        return x >= movie.Width / 4 && x < movie.Width * 3 / 4 && y >= movie.Height / 4 &&
               y < movie.Height * 3 / 4;
    };
    for (uint32_t yy = 0; yy < movie.Height; ++yy)
        for (uint32_t xx = 0; xx < movie.Width; ++xx)
        {
            const size_t at = size_t(yy) * movie.Width + xx;
            p.Alpha[at] = inside(xx, yy) ? 255 : 0;
            if (!inside(xx, yy))
                p.Y[at] = 16;
        }
    for (uint32_t yy = 0; yy < p.ChromaHeight(); ++yy)
        for (uint32_t xx = 0; xx < p.ChromaWidth(); ++xx)
            if (!inside(2 * xx, 2 * yy))
            {
                p.Cb[size_t(yy) * p.ChromaWidth() + xx] = 128;
                p.Cr[size_t(yy) * p.ChromaWidth() + xx] = 128;
            }
}

SMovieDef SampleMovieDef(const SSampleMovie& movie)
{
    SMovieDef def;
    def.Width = movie.Width;
    def.Height = movie.Height;
    def.FrameRate = 15;
    def.FrameCount = movie.FrameCount;
    def.Alpha = movie.Alpha;
    def.ToneHz = movie.ToneHz;
    // The movie is captured by value, so the definition stays usable after the caller's reference
    // is gone.
    def.Draw = [movie](uint32_t frame, SMoviePlanes& planes) { DrawSampleMovieFrame(movie, frame, planes); };
    return def;
}

// Stops at the first movie that fails and puts its path before the error; files already appended
// stay in out.
bool BuildSampleMovies(std::vector<SContentFile>& out, std::string& error)
{
    for (const SSampleMovie& movie : SampleMovies())
    {
        SContentFile file;
        // The bytes are Matroska despite the .bik extension.
        file.Path = std::string("Graphics/Movies/") + movie.Name + ".bik";
        if (!WriteMovie(SampleMovieDef(movie), file.Bytes, error))
        {
            error = file.Path + ": " + error;
            return false;
        }
        out.push_back(std::move(file));
    }
    return true;
}

} // namespace zvtools
