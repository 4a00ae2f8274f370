// The menu's movie manager over the renderer's video player on the null
// device, with movies the test writes: opening into the next slot, the
// cross-fade and what it passes over, a one-shot movie handing over to a
// looping one, movies that cannot open, and closing them all.
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "game/menu/MenuControl.h"
#include "support/FakeOs.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using VELMOR::SVideo;

constexpr uint64_t DISPLAYED_FRAME = 100; // ticks of the fake clock (6000 a second)

class MenuMoviesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Player.Plug(static_cast<VELMOR::CRenderPC*>(Engine.Render));
        Menu.loading = false;
    }

    std::string Movie(const char* name, uint32_t frames)
    {
        const auto bytes = zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 16, frames, false, 0));
        EXPECT_FALSE(bytes.empty());
        return Dir.Write(name, bytes).string();
    }
    // A displayed frame as the kernel runs it: the entities' post-update,
    // then the renderer's video update.
    void Frame()
    {
        Os.Clock.Advance(DISPLAYED_FRAME);
        Menu.PostUpdate();
        Player.UpdateVideos();
    }
    uint32_t RendererVideos() const
    {
        return Player.GetActiveList() ? Player.GetActiveList()->GetCount() : 0;
    }
    // A slot a page filled by hand, as the menus' pages may.
    void Queue(int32_t slot, const std::string& path, bool loop)
    {
        Menu.movieSlots[slot] = Engine.Render->OpenVideo(path.c_str(), 0, 1.0f);
        ASSERT_NE(Menu.movieSlots[slot], nullptr);
        Menu.movieQueued[slot] = true;
        Menu.movieLoop[slot] = loop;
        Menu.movieAlpha[slot] = 1.0f;
    }

    zvtest::FakeOs Os;
    zvtest::TempDir Dir;
    VELMOR::CVideos Player; // outlives the renderer it is plugged into
    zvtest::NullDeviceEngine Engine;
    CMenuControl Menu{false, false, false};
};

TEST_F(MenuMoviesTest, APageMovieOpensQueuedAndTheNextPostUpdateStartsIt)
{
    Menu.OpenPageMovie(Movie("main.bik", 40).c_str(), true, 0.5f);
    SVideo* video = Menu.movieSlots[0];
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(Menu.movieQueued[0]);
    EXPECT_FALSE(Menu.movieStarted[0]);
    EXPECT_TRUE(Menu.movieLoop[0]);
    EXPECT_EQ(Menu.movieAlpha[0], 0.5f);
    EXPECT_EQ(Menu.requestedMovie, 0);
    EXPECT_TRUE(video->Paused) << "opened stopped";

    Menu.PostUpdate();
    EXPECT_EQ(Menu.currentMovie, 0);
    EXPECT_EQ(Menu.requestedMovie, -1);
    EXPECT_FALSE(Menu.movieCrossFading) << "nothing played before it";
    EXPECT_TRUE(Menu.movieStarted[0]);
    EXPECT_FALSE(video->Paused);
    EXPECT_TRUE(video->ResumeRequested);
    EXPECT_EQ(video->Loops, -1);
    EXPECT_EQ(video->Alpha, 0.5f);
    EXPECT_EQ(video->FadeFactor, 0.01f);
    EXPECT_EQ(video->FadeInTime, 0.0f);
    EXPECT_EQ(video->FadeOutTime, 0.0f);

    // It plays on: the player decodes and shows it.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_FALSE(video->Hidden);
    EXPECT_GT(video->CurrentFrame, 1);
    EXPECT_EQ(Menu.movieSlots[0], video);
}

// Requesting the slot after the current one cross-fades alone; three
// ahead, the two slots between are closed.
TEST_F(MenuMoviesTest, ACrossFadeClosesOnlyTheSlotsItPassesOver)
{
    for (int32_t ahead : {1, 3})
    {
        SCOPED_TRACE(ahead);
        Menu.CloseAllMovies();
        Menu.OpenPageMovie(Movie("first.bik", 400).c_str(), true, 1.0f);
        Frame();
        ASSERT_EQ(Menu.currentMovie, 0);
        SVideo* first = Menu.movieSlots[0];
        for (int32_t slot = 1; slot < ahead; ++slot)
            Queue(slot, Movie("between.bik", 20), true);
        Queue(ahead, Movie("next.bik", 400), true);
        Menu.requestedMovie = ahead;
        SVideo* next = Menu.movieSlots[ahead];

        Menu.PostUpdate();
        EXPECT_EQ(Menu.currentMovie, ahead);
        EXPECT_TRUE(Menu.movieCrossFading);
        EXPECT_EQ(first->FadeOutTime, 0.25f);
        EXPECT_EQ(first->FadeOutEnd, -1.0f) << "fading from now";
        EXPECT_EQ(next->FadeInTime, 0.25f);
        EXPECT_EQ(next->FadeOutTime, 0.0f);
        EXPECT_TRUE(Menu.movieStarted[ahead]);
        EXPECT_FALSE(next->Paused);
        for (int32_t slot = 1; slot < ahead; ++slot)
        {
            EXPECT_EQ(Menu.movieSlots[slot], nullptr) << slot;
            EXPECT_FALSE(Menu.movieQueued[slot]);
        }
        EXPECT_EQ(RendererVideos(), 2u) << "the fading one and the new one";

        // The player fades the first one out; once at zero its slot goes back.
        int frames = 0;
        while (Menu.movieSlots[0] && frames < 200)
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(Menu.movieSlots[0], nullptr);
        EXPECT_GT(frames, 5) << "a quarter second of fading";
        EXPECT_FALSE(Menu.movieStarted[0]);
        EXPECT_FALSE(Menu.movieCrossFading);
        EXPECT_EQ(Menu.movieSlots[ahead], next);
        EXPECT_EQ(RendererVideos(), 1u);
    }
}

TEST_F(MenuMoviesTest, AOneShotMovieHandsOverToTheQueuedLoopInTheSamePostUpdate)
{
    Queue(0, Movie("intro.bik", 6), false);
    Queue(1, Movie("loop.bik", 40), true);
    Menu.requestedMovie = 0;
    SVideo* loop = Menu.movieSlots[1];
    Menu.PostUpdate();
    ASSERT_TRUE(Menu.movieStarted[0]);
    EXPECT_EQ(Menu.movieSlots[0]->Loops, 0) << "once";
    EXPECT_FALSE(Menu.movieStarted[1]);

    int frames = 0;
    while (Menu.currentMovie == 0 && frames < 200)
    {
        const bool wasLast =
            Menu.movieSlots[0] && Menu.movieSlots[0]->CurrentFrame == Menu.movieSlots[0]->FrameCount - 1;
        Os.Clock.Advance(DISPLAYED_FRAME);
        Menu.PostUpdate();
        if (Menu.currentMovie == 1)
        {
            EXPECT_TRUE(wasLast) << "closed at its last frame";
            // The loop started in the post-update that closed the first one.
            EXPECT_TRUE(Menu.movieStarted[1]);
            EXPECT_FALSE(loop->Paused);
            EXPECT_EQ(loop->Loops, -1);
            EXPECT_EQ(loop->FadeInTime, 0.0f);
        }
        Player.UpdateVideos();
        ++frames;
    }
    ASSERT_EQ(Menu.currentMovie, 1);
    EXPECT_EQ(Menu.movieSlots[0], nullptr);
    EXPECT_FALSE(Menu.movieQueued[0]);
    EXPECT_EQ(RendererVideos(), 1u);
}

TEST_F(MenuMoviesTest, AMovieThatCannotOpenIsNeverQueuedOrRequested)
{
    Menu.OpenPageMovie((Dir.Path() / "missing.bik").string().c_str(), true, 1.0f);
    EXPECT_EQ(Menu.movieSlots[0], nullptr);
    EXPECT_FALSE(Menu.movieQueued[0]);
    EXPECT_EQ(Menu.requestedMovie, -1);
    Frame();
    EXPECT_EQ(Menu.currentMovie, -1);

    // A page asking for an empty slot: the current movie plays on.
    Menu.OpenPageMovie(Movie("main.bik", 40).c_str(), true, 1.0f);
    Frame();
    ASSERT_EQ(Menu.currentMovie, 0);
    Menu.requestedMovie = 1;
    Frame();
    EXPECT_EQ(Menu.currentMovie, 0);
    EXPECT_EQ(Menu.requestedMovie, -1);
    EXPECT_FALSE(Menu.movieCrossFading);
    EXPECT_EQ(Menu.movieSlots[0]->FadeOutTime, 0.0f);
    Menu.CloseAllMovies();

    // Every renderer slot taken: the same.
    const std::string path = Movie("clip.bik", 4);
    std::vector<SVideo*> taken;
    while (SVideo* v = Engine.Render->OpenVideo(path.c_str(), 0, 1.0f))
        taken.push_back(v);
    ASSERT_EQ(taken.size(), VELMOR::CVideos::SLOT_COUNT);
    Menu.OpenPageMovie(path.c_str(), false, 1.0f);
    EXPECT_EQ(Menu.movieSlots[0], nullptr);
    EXPECT_EQ(Menu.requestedMovie, -1);
    Frame();
    for (SVideo* v : taken)
        Engine.Render->CloseVideo(v);
}

TEST_F(MenuMoviesTest, TwoPagesEnteredBeforeAPostUpdateLeaveOneMovieOpen)
{
    const std::string path = Movie("page.bik", 20);
    Menu.OpenPageMovie(path.c_str(), true, 1.0f);
    Menu.OpenPageMovie(path.c_str(), false, 0.7f);
    EXPECT_EQ(RendererVideos(), 1u) << "the first page's movie was given back";
    EXPECT_EQ(Menu.requestedMovie, 0);
    EXPECT_FALSE(Menu.movieLoop[0]);
    EXPECT_EQ(Menu.movieAlpha[0], 0.7f);
}

TEST_F(MenuMoviesTest, CloseAllGivesEverySlotBackAndNothingRunsWhileLoading)
{
    Menu.OpenPageMovie(Movie("a.bik", 40).c_str(), true, 1.0f);
    Frame();
    Queue(1, Movie("b.bik", 40), true);
    Queue(5, Movie("c.bik", 40), false);
    ASSERT_EQ(RendererVideos(), 3u);
    Menu.CloseAllMovies();
    EXPECT_EQ(RendererVideos(), 0u);
    for (int32_t slot = 0; slot < MENU_MOVIE_SLOTS; ++slot)
    {
        EXPECT_EQ(Menu.movieSlots[slot], nullptr);
        EXPECT_FALSE(Menu.movieQueued[slot] || Menu.movieStarted[slot]);
    }
    EXPECT_EQ(Menu.currentMovie, -1);

    Menu.loading = true;
    Menu.OpenPageMovie(Movie("d.bik", 40).c_str(), true, 1.0f);
    Menu.PostUpdate();
    EXPECT_EQ(Menu.currentMovie, -1);
    EXPECT_FALSE(Menu.movieStarted[0]);
    Menu.CloseAllMovies();
}

} // namespace
