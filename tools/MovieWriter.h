#pragma once
#include "tools/ContentFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtools
{

// One frame as 4:2:0 planes: Y and alpha Width x Height, cB and cR half
// the size rounded up; Alpha empty for a movie without alpha.
struct SMoviePlanes
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Y;
    std::vector<uint8_t> Cb;
    std::vector<uint8_t> Cr;
    std::vector<uint8_t> Alpha;

    void Resize(uint32_t width, uint32_t height, bool alpha);
    uint32_t ChromaWidth() const { return (Width + 1) / 2; }
    uint32_t ChromaHeight() const { return (Height + 1) / 2; }
};

struct SMovieDef
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t FrameRate = 15;   // frames ...
    uint32_t FrameRateDiv = 1; // ... in this many seconds
    uint32_t FrameCount = 0;
    bool Alpha = false;
    uint32_t ToneHz = 0; // a sine tone over the whole movie; 0: no sound track
    // Fills the planes of frame n (1 to FrameCount), already sized.
    std::function<void(uint32_t frame, SMoviePlanes& planes)> Draw;
};

// A movie as our player's files hold it: FFV1 (lossless 4:2:0, with alpha
// when asked) in Matroska, with an optional 16-bit PCM tone at 8 kHz.
// The same definition gives the same bytes every time.
bool WriteMovie(const SMovieDef& def, std::vector<uint8_t>& out, std::string& error);

// The sample content's movies (Graphics/Movies/<Name>.bik): flat patterns
// of their own colour with the frame number drawn in, so FFV1 keeps them small.
struct SSampleMovie
{
    const char* Name;
    uint32_t Width;
    uint32_t Height;
    uint32_t FrameCount; // at 15 frames a second
    bool Alpha;
    uint32_t ToneHz;
};
const std::vector<SSampleMovie>& SampleMovies();
SMovieDef SampleMovieDef(const SSampleMovie& movie);
// The planes of frame n of a sample movie, as WriteMovie stores them.
void DrawSampleMovieFrame(const SSampleMovie& movie, uint32_t frame, SMoviePlanes& planes);
bool BuildSampleMovies(std::vector<SContentFile>& out, std::string& error);

} // namespace zvtools
