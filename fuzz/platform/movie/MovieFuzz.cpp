// Movies opened by content and decoded: an open that succeeds answers a size,
// a frame count and a rate within the layer's limits, and decoding, skipping
// and going to a frame stay within the registered planes.
#include "fuzz/support/FuzzSupport.h"
#include "platform/movie/Movie.h"
#include "support/ValidFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    // Small ones only: every byte of a seed is mutated on every run.
    seeds.Add("alpha-tone.bik", zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 24, 6, true, 440)));
    seeds.Add("plain.bik", zvtest::SmallMovie(zvtest::SmallMovieSpec(18, 10, 3, false, 0)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The layer reads files through the path layer.
    static const std::string path = "/tmp/zvfuzz-movie-" + std::to_string(getpid()) + ".bik";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto movie = plat::movie::Movie::Open(path.c_str(), nullptr);
    if (!movie)
        return 0;
    if (movie->GetWidth() == 0 || movie->GetWidth() > plat::movie::MAX_MOVIE_SIDE ||
        movie->GetHeight() == 0 || movie->GetHeight() > plat::movie::MAX_MOVIE_SIDE ||
        movie->GetFrameCount() == 0 || movie->GetFrameCount() > plat::movie::MAX_MOVIE_FRAMES)
        __builtin_trap();
    plat::movie::FrameBuffers b;
    movie->GetFrameBuffersInfo(b);
    std::vector<uint8_t> planes[plat::movie::PLANE_COUNT];
    for (uint32_t p = 0; p < plat::movie::PLANE_COUNT; ++p)
    {
        const bool full = p == plat::movie::PLANE_Y || p == plat::movie::PLANE_A;
        const uint32_t w = full ? b.YAWidth : b.CrCbWidth, h = full ? b.YAHeight : b.CrCbHeight;
        planes[p].resize(size_t(w) * h);
        b.Sets[0].Planes[p].Buffer = planes[p].data();
        b.Sets[0].Planes[p].Pitch = w;
    }
    movie->RegisterFrameBuffers(b);
    const uint32_t frames = std::min(movie->GetFrameCount(), 8u);
    for (uint32_t i = 0; i < frames; ++i)
    {
        movie->DoFrame();
        movie->NextFrame();
    }
    movie->Goto(movie->GetFrameCount() / 2);
    movie->DoFrame();
    return 0;
}
