#pragma once
#include <cstdint>
#include <memory>

namespace plat::audio
{
class System;
}

namespace plat::movie
{

// The planes of a decoded frame, in the order the renderer keeps them.
enum Plane : uint32_t
{
    PLANE_Y,
    PLANE_CR,
    PLANE_CB,
    PLANE_A,
    PLANE_COUNT
};

// One plane of a frame-buffer set: whether the movie needs it, and where
// the caller wants the next frame written.
struct PlaneBuffer
{
    bool Allocate = false;
    uint8_t* Buffer = nullptr;
    uint32_t Pitch = 0;
};

struct FrameBufferSet
{
    PlaneBuffer Planes[PLANE_COUNT];
};

constexpr uint32_t MAX_FRAME_BUFFER_SETS = 2;

// What GetFrameBuffersInfo fills and RegisterFrameBuffers reads. Y and
// alpha planes are YAWidth x YAHeight, cR and cB planes CrCbWidth x
// CrCbHeight (half the size, rounded up).
struct FrameBuffers
{
    uint32_t SetCount = 0;
    uint32_t YAWidth = 0;
    uint32_t YAHeight = 0;
    uint32_t CrCbWidth = 0;
    uint32_t CrCbHeight = 0;
    uint32_t DecodeSet = 0; // the set DoFrame writes
    FrameBufferSet Sets[MAX_FRAME_BUFFER_SETS];
};

// A part of the frame that the last DoFrame changed, in Y-plane pixels.
struct DirtyRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Limits that keep a damaged or hostile file from asking for absurd memory or time.
constexpr uint32_t MAX_MOVIE_SIDE = 4096;
constexpr uint32_t MAX_MOVIE_FRAMES = 1000000;

// Volume at which the sound track plays as it was recorded.
constexpr int32_t FULL_VOLUME = 32768;

// A movie opened by content (any container and codec FFmpeg reads: our
// FFV1 movies in Matroska, a player's Bink files) and played by a clock:
// frames are numbered from 1 and wrap to 1 after the last. The clock is the
// os layer's counter (plat::os::SetClock), so tests step time by hand; it
// starts with the first Wait. A sound track plays through the audio layer
// in step with the pictures. One thread at a time.
class Movie
{
public:
    // Through the path layer; sound may be null (the track is then not
    // played). Null when the file cannot be read or holds no decodable picture.
    static std::unique_ptr<Movie> Open(const char* path, plat::audio::System* sound);
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFrameCount() const;
    // Whole frames a second (the exact rate divided down); 0 below one.
    uint32_t GetFrameRate() const;
    bool HasAlpha() const;
    bool HasSound() const;
    // The frame that DoFrame decodes next (and has decoded last): 1 to the count.
    uint32_t GetCurrentFrame() const;

    void GetFrameBuffersInfo(FrameBuffers& out) const;
    // Where DoFrame writes; planes without a buffer are not written.
    void RegisterFrameBuffers(const FrameBuffers& buffers);

    // True while the current frame is not yet due (or the movie is paused).
    bool Wait();
    // Decodes the current frame into the registered set; false when it
    // cannot be decoded (the buffers are left as they were).
    bool DoFrame();
    // True when the frame after the current one is already due: skip this one.
    bool ShouldSkip();
    // On to the next frame; after the last back to 1, with the sound from its start.
    void NextFrame();
    // The current frame becomes this one (clamped to 1 .. count), due now.
    void Goto(uint32_t frame);
    void Pause(bool pause);
    bool IsPaused() const;
    // Volume of a sound track, FULL_VOLUME as recorded; only track 0 exists.
    void SetVolume(uint32_t track, int32_t volume);
    // The rectangles the last DoFrame changed; returns how many (at most capacity are written).
    uint32_t GetRects(DirtyRect* out, uint32_t capacity) const;

    struct SState;

private:
    explicit Movie(std::unique_ptr<SState> state);
    std::unique_ptr<SState> State;
};

} // namespace plat::movie
