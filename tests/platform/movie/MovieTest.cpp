// The movie layer over FFmpeg: opening by content, exact frames, the clock,
// the sound track, and files it must refuse.
#include "platform/movie/Movie.h"
#include "platform/audio/System.h"
#include "platform/os/Clock.h"
#include "support/FakeOs.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using plat::movie::FrameBuffers;
using plat::movie::Movie;

namespace
{

constexpr uint64_t TICKS = 15000; // a second of the fake clock: 1000 ticks a frame at 15 frames a second

// Planes of the movie's size for one frame-buffer set.
struct SPlanes
{
    std::vector<uint8_t> Bytes[plat::movie::PLANE_COUNT];

    // Every plane gets memory, but a pointer is handed over just for those the movie asks for.
    // DoFrame writes straight into these vectors, so they must neither move nor go away while
    // frames are still being decoded.
    void Register(Movie& movie)
    {
        FrameBuffers b;
        movie.GetFrameBuffersInfo(b);
        for (uint32_t p = 0; p < plat::movie::PLANE_COUNT; ++p)
        {
            const bool full = p == plat::movie::PLANE_Y || p == plat::movie::PLANE_A;
            // A 66 pixel wide movie gets a pitch of 69 for Y and alpha and 36 for the chroma
            // planes. A decoder that took the width for the pitch would shift each row after the
            // first by three more bytes, and ExpectFrame would see it.
            const uint32_t pitch = (full ? b.YAWidth : b.CrCbWidth) + 3; // a pitch wider than a row
            Bytes[p].assign(size_t(pitch) * (full ? b.YAHeight : b.CrCbHeight), 0);
            if (b.Sets[0].Planes[p].Allocate)
            {
                b.Sets[0].Planes[p].Buffer = Bytes[p].data();
                b.Sets[0].Planes[p].Pitch = pitch;
            }
        }
        movie.RegisterFrameBuffers(b);
    }

    // The frame as the writer drew it, row by row.
    void ExpectFrame(const zvtools::SSampleMovie& spec, uint32_t frame) const
    {
        zvtools::SMoviePlanes want;
        zvtools::DrawSampleMovieFrame(spec, frame, want);
        // The order must be that of the PLANE_ indices, because p picks from this array and from
        // Bytes alike.
        const std::vector<uint8_t>* planes[] = {&want.Y, &want.Cr, &want.Cb, &want.Alpha};
        for (uint32_t p = 0; p < plat::movie::PLANE_COUNT; ++p)
        {
            // A movie without alpha has no fourth plane to compare.
            if (planes[p]->empty())
                continue;
            const bool full = p == plat::movie::PLANE_Y || p == plat::movie::PLANE_A;
            const uint32_t w = full ? want.Width : want.ChromaWidth();
            const uint32_t h = full ? want.Height : want.ChromaHeight();
            // Rows are counted, not bytes, so one bad plane gives one short message. The step of w
            // + 3 has to stay equal to the pitch chosen in Register; the three bytes of padding
            // are not compared.
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < h; ++y)
                wrong +=
                    std::memcmp(Bytes[p].data() + size_t(y) * (w + 3), planes[p]->data() + size_t(y) * w, w)
                        ? 1
                        : 0;
            EXPECT_EQ(wrong, 0u) << "frame " << frame << " plane " << p;
        }
    }
};

// Time and sound both stand still unless a test moves them: the clock through Clock.Advance, the
// mixer through Loudness. Each test holds its movie in a local variable, so the movie is gone
// before TearDown releases the sound system it was opened with.
class Movies : public testing::Test
{
protected:
    void SetUp() override
    {
        plat::os::SetClock(&Clock);
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        ASSERT_EQ(plat::audio::System::Create(&Sound), plat::audio::Result::Ok);
        ASSERT_EQ(Sound->Init(32, plat::audio::INIT_NORMAL), plat::audio::Result::Ok);
    }
    void TearDown() override
    {
        Sound->Release();
        // The clock is set globally while Clock is a member of the fixture, so the pointer must be
        // taken back before the fixture dies.
        plat::os::SetClock(nullptr);
    }

    // Encodes the movie and returns the path of the written file. The check is an EXPECT because
    // an ASSERT can only be used in a function that returns void.
    std::string WriteMovie(const zvtools::SSampleMovie& spec, const char* name = "clip.bik")
    {
        const std::vector<uint8_t> bytes = zvtest::SmallMovie(spec);
        EXPECT_FALSE(bytes.empty());
        return Dir.Write(name, bytes).string();
    }

    // Mixes the next stretch of sound, two floats for each frame, and returns its highest absolute
    // sample. Each call uses up the frames it mixes, so a call whose result is dropped skips that
    // much sound.
    float Loudness(uint32_t frames)
    {
        std::vector<float> out(2 * frames);
        Sound->Mix(out.data(), frames);
        float peak = 0.0f;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        return peak;
    }

    zvtest::FakeClock Clock{TICKS};
    zvtest::TempDir Dir;
    plat::audio::System* Sound = nullptr;
};

TEST_F(Movies, OpenByContentAndDecodeEveryFrameExactlyThenWrapToTheFirst)
{
    const auto spec = zvtest::SmallMovieSpec(66, 50, 12, true, 440);
    const std::string path = WriteMovie(spec);
    auto movie = Movie::Open(path.c_str(), Sound);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->GetWidth(), 66u);
    EXPECT_EQ(movie->GetHeight(), 50u);
    EXPECT_EQ(movie->GetFrameCount(), 12u);
    EXPECT_EQ(movie->GetFrameRate(), 15u);
    EXPECT_TRUE(movie->HasAlpha());
    EXPECT_TRUE(movie->HasSound());
    FrameBuffers info;
    movie->GetFrameBuffersInfo(info);
    // The chroma planes have half the size in each direction: 66 by 50 becomes 33 by 25.
    EXPECT_EQ(info.CrCbWidth, 33u);
    EXPECT_EQ(info.CrCbHeight, 25u);

    SPlanes planes;
    planes.Register(*movie);
    // Frames count from 1. DoFrame decodes the current frame without moving on; only NextFrame
    // advances, so the two are called in turn.
    for (uint32_t k = 1; k <= 12; ++k)
    {
        ASSERT_EQ(movie->GetCurrentFrame(), k);
        ASSERT_TRUE(movie->DoFrame());
        planes.ExpectFrame(spec, k);
        plat::movie::DirtyRect rect;
        // There is room for one rectangle, and the one returned spans the whole picture.
        ASSERT_EQ(movie->GetRects(&rect, 1), 1u);
        EXPECT_EQ(rect.Width, 66);
        EXPECT_EQ(rect.Height, 50);
        movie->NextFrame();
    }
    // The twelfth NextFrame goes from frame 12 back to 1. Decoding it again shows that the decoder
    // really started over and did not just reset its counter.
    EXPECT_EQ(movie->GetCurrentFrame(), 1u);
    ASSERT_TRUE(movie->DoFrame());
    planes.ExpectFrame(spec, 1);
}

TEST_F(Movies, GotoDecodesThatFrameEitherWayAndWithoutAlphaNoAlphaPlaneIsAsked)
{
    const auto spec = zvtest::SmallMovieSpec(64, 48, 40, false, 0);
    auto movie = Movie::Open(WriteMovie(spec).c_str(), nullptr);
    ASSERT_TRUE(movie);
    EXPECT_FALSE(movie->HasAlpha());
    EXPECT_FALSE(movie->HasSound());
    FrameBuffers info;
    movie->GetFrameBuffersInfo(info);
    EXPECT_FALSE(info.Sets[0].Planes[plat::movie::PLANE_A].Allocate);
    SPlanes planes;
    planes.Register(*movie);
    // The list jumps forward to 33, back to 7, on to its neighbour 8, to the last frame, back to
    // the first, and past the end, where 99 is held to 40.
    for (uint32_t frame : {33u, 7u, 8u, 40u, 1u, 99u})
    {
        movie->Goto(frame);
        const uint32_t want = std::min(frame, 40u);
        ASSERT_EQ(movie->GetCurrentFrame(), want);
        ASSERT_TRUE(movie->DoFrame());
        planes.ExpectFrame(spec, want);
    }
}

TEST_F(Movies, TheClockSaysWhenAFrameIsDueWhenToSkipAndStandsStillWhilePaused)
{
    auto movie = Movie::Open(WriteMovie(zvtest::SmallMovieSpec(32, 32, 10, false, 0)).c_str(), nullptr);
    ASSERT_TRUE(movie);
    Clock.Advance(5 * TICKS); // the clock starts with the first wait, not at the open
    // False means the frame is due. This first wait starts the schedule at the present tick, so
    // frame 1 is due at once and the five seconds before it make nothing late.
    EXPECT_FALSE(movie->Wait());
    EXPECT_FALSE(movie->ShouldSkip());
    movie->NextFrame();
    // Frame 2 is due 1000 ticks after the first wait: at 999 it still waits, and one tick later it
    // is due.
    EXPECT_TRUE(movie->Wait());
    Clock.Advance(999);
    EXPECT_TRUE(movie->Wait());
    Clock.Advance(1);
    EXPECT_FALSE(movie->Wait());
    // Frame 3 is due too: frame 2 is skipped.
    Clock.Advance(1000);
    // Now 2000 ticks have passed, which is when frame 3 is due. A frame is skipped once its
    // successor's time has come.
    EXPECT_TRUE(movie->ShouldSkip());
    movie->NextFrame();
    // Frame 3 stays, because frame 4 is not due before tick 3000.
    EXPECT_FALSE(movie->ShouldSkip());

    movie->Pause(true);
    // Frame 3 is already due, so the true comes from the pause alone.
    EXPECT_TRUE(movie->Wait());
    // These sixty seconds must not count. If the schedule ran on through the pause, frame 4 would
    // be long overdue and the wait below would return false.
    Clock.Advance(60 * TICKS);
    movie->Pause(false);
    movie->NextFrame(); // frame 4, due 1000 ticks after frame 3
    EXPECT_TRUE(movie->Wait());
    Clock.Advance(1000);
    EXPECT_FALSE(movie->Wait());
    // The last frame is never skipped, however late.
    movie->Goto(10);
    Clock.Advance(100 * TICKS);
    EXPECT_FALSE(movie->ShouldSkip());
}

TEST_F(Movies, TheSoundTrackStartsWithThePicturesPausesWithThemAndFollowsTheVolume)
{
    auto movie = Movie::Open(WriteMovie(zvtest::SmallMovieSpec(32, 32, 30, false, 440)).c_str(), Sound);
    ASSERT_TRUE(movie && movie->HasSound());
    EXPECT_EQ(Loudness(2048), 0.0f) << "silent until the first wait";
    // The first wait starts the sound together with the schedule. The fake clock is not advanced
    // in this test; the track moves on by what Loudness mixes.
    movie->Wait();
    const float full = Loudness(2048);
    EXPECT_GT(full, 0.1f);
    movie->Pause(true);
    Loudness(256); // the mixer's ramp to silence
    EXPECT_EQ(Loudness(2048), 0.0f);
    movie->Pause(false);
    // A quarter of the full volume should give a quarter of the peak. The tolerance is five
    // percent of the full peak, not of the quarter.
    movie->SetVolume(0, plat::movie::FULL_VOLUME / 4);
    // Dropped as well, so that the change from one volume to the other does not count towards the
    // peak.
    Loudness(256);
    EXPECT_NEAR(Loudness(2048), full / 4.0f, full * 0.05f);
}

TEST_F(Movies, FilesThatAreNotMoviesAreRefused)
{
    // Three of the cases are the start of this valid movie, cut at 64 bytes, an eighth and a half.
    // Opening therefore has to notice missing data and not only a wrong beginning. Each file is
    // named .bik, so the name does not give the refusal away.
    const std::vector<uint8_t> valid = zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 32, 6, true, 440));
    ASSERT_FALSE(valid.empty());
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'}},
        {"header only", std::vector<uint8_t>(valid.begin(), valid.begin() + 64)},
        {"cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 8)},
        {"cut in half", std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Movie::Open(Dir.Write("bad.bik", c.Bytes).string().c_str(), Sound)) << c.Name;
    EXPECT_FALSE(Movie::Open((Dir.Path() / "missing.bik").string().c_str(), Sound));
    EXPECT_FALSE(Movie::Open(nullptr, Sound));
}

TEST_F(Movies, DamagedMoviesOpenOrNotButNeverBreakTheLayer)
{
    const std::vector<uint8_t> valid = zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 32, 6, true, 440));
    ASSERT_FALSE(valid.empty());
    zvtest::SMutationPlan plan;
    plan.RandomCount = 80;
    plan.HeaderBytes = 64;
    plan.SampledTruncations = 24;
    // Without this count the test would also pass if every mutant were refused and no damaged
    // frame were ever decoded.
    uint32_t opened = 0;
    zvtest::ForEachMutant(valid, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              auto movie = Movie::Open(Dir.Write("m.bik", m.Bytes).string().c_str(), Sound);
                              // This leaves the lambda for one mutant only; the next one still
                              // runs.
                              if (!movie)
                                  return;
                              ++opened;
                              SPlanes planes;
                              planes.Register(*movie);
                              // Two rounds more than the movie has frames, so the wrap to the
                              // start runs on damaged data too: six frames give eight rounds. The
                              // results of DoFrame are ignored because a damaged frame may fail;
                              // what counts is that the calls return.
                              for (uint32_t i = 0; i < movie->GetFrameCount() + 2; ++i)
                              {
                                  movie->DoFrame();
                                  movie->NextFrame();
                              }
                              movie->Goto(3);
                              movie->DoFrame();
                          });
    EXPECT_GT(opened, 0u);
}

} // namespace
