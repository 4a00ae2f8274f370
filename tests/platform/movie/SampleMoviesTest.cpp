// Every sample movie decodes through the movie layer to exactly the planes
// the writer drew, at the size and length the game shows it.
#include "platform/movie/Movie.h"
#include "support/TestSupport.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SampleMovies, DecodeExactlyToTheirPatterns)
{
    // The movie paths below are relative, so they only resolve from the sample content folder.
    zvtest::ScopedChdir chdir(zvtest::SourceDir() / "content" / "sample");
    for (const zvtools::SSampleMovie& spec : zvtools::SampleMovies())
    {
        // The path is written with backslashes, and Open has to find the file under that spelling.
        const std::string path = std::string("Graphics\\Movies\\") + spec.Name + ".bik";
        auto movie = plat::movie::Movie::Open(path.c_str(), nullptr);
        ASSERT_TRUE(movie) << path;
        EXPECT_EQ(movie->GetWidth(), spec.Width) << path;
        EXPECT_EQ(movie->GetHeight(), spec.Height) << path;
        EXPECT_EQ(movie->GetFrameCount(), spec.FrameCount) << path;
        EXPECT_EQ(movie->GetFrameRate(), 15u) << path;
        EXPECT_EQ(movie->HasAlpha(), spec.Alpha) << path;

        zvtools::SMoviePlanes got, want;
        got.Resize(spec.Width, spec.Height, spec.Alpha);
        plat::movie::FrameBuffers b;
        movie->GetFrameBuffersInfo(b);
        // The order must follow the PLANE_ indices, since p selects both the plane and its buffer.
        std::vector<uint8_t>* planes[] = {&got.Y, &got.Cr, &got.Cb, &got.Alpha};
        for (uint32_t p = 0; p < plat::movie::PLANE_COUNT; ++p)
            if (b.Sets[0].Planes[p].Allocate)
            {
                b.Sets[0].Planes[p].Buffer = planes[p]->data();
                // The pitch is exactly the row width. With any padding the vectors would differ
                // from the drawn ones in size, and the whole-vector comparison below could not
                // work.
                b.Sets[0].Planes[p].Pitch =
                    p == plat::movie::PLANE_Y || p == plat::movie::PLANE_A ? spec.Width : got.ChromaWidth();
            }
        movie->RegisterFrameBuffers(b);
        uint32_t wrong = 0;
        for (uint32_t k = 1; k <= spec.FrameCount; ++k)
        {
            ASSERT_TRUE(movie->DoFrame()) << path << " frame " << k;
            zvtools::DrawSampleMovieFrame(spec, k, want);
            // A frame counts once however many of its planes differ, and the loop goes on, so a
            // failure tells how many frames of the movie are wrong.
            wrong += got.Y != want.Y || got.Cb != want.Cb || got.Cr != want.Cr || got.Alpha != want.Alpha;
            movie->NextFrame();
        }
        EXPECT_EQ(wrong, 0u) << path;
    }
}
