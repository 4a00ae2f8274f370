// Video slots on the null device with a clock the test moves: the open's
// failures, loops, the divisor, the draw passes, blending and the reset.
#include "engine/render/Videos.h"

#include "NullRenderFixture.h"
#include "engine/render/KernelRenderSeam.h"
#include "platform/os/Clock.h"
#include "support/FakeOs.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <atomic>
#include <thread>

using namespace VELMOR;

namespace
{

constexpr uint64_t TICKS = 15000; // a second: 1000 ticks a frame at 15 frames a second
// Four updates fit in one movie frame, 1000 / 250, or two when the step is doubled.
constexpr uint64_t UPDATE = 250;  // a displayed frame at 60 a second

// Clears the lost-device flag after a few of the loader thread's sleeps.
struct DeviceRestorer : plat::os::ISleeper
{
    // Atomic because the loader thread counts up while the test's own thread reads the total.
    std::atomic<uint32_t> Sleeps{0};
    void Sleep(uint32_t) override
    {
        if (++Sleeps == 3)
            RenderDeviceLostFlag = false;
    }
};

// Joins the null renderer to a player and a hand-moved clock. Tests open and close through the
// renderer, which reaches the player given to it by Plug, and then drive the player directly. What
// was decoded and drawn is read from the device's log.
struct Videos : NullRenderFixture
{
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        plat::os::SetClock(&Clock);
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
        Player.Plug(Render.get());
    }
    void TearDown() override
    {
        // Runs first, while the player and its slots still exist as members. The clock and sleeper
        // are global pointers to objects owned by a test, so they are cleared for the next one.
        NullRenderFixture::TearDown(); // the renderer lets go of the player's videos
        plat::os::SetClock(nullptr);
        plat::os::SetSleeper(nullptr);
    }

    std::string Movie(uint32_t frames, bool alpha = false, const char* name = "clip.bik")
    {
        // A second call with the same name replaces the file, so tests that need two different
        // movies pass their own names.
        const auto bytes = zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 16, frames, alpha, 0));
        EXPECT_FALSE(bytes.empty());
        return Dir.Write(name, bytes).string();
    }
    // One displayed frame: the update every view build makes, then both draw passes.
    void Frame(bool doubleStep = false)
    {
        // The update comes before the draws, and the flag given to a draw affects the updates
        // after it. A changed doubleStep therefore reaches decoding only in the next frame.
        Clock.Advance(doubleStep ? 2 * UPDATE : UPDATE);
        Player.UpdateVideos();
        Player.DrawVideos(0, doubleStep);
        Player.DrawVideos(1, doubleStep);
    }
    static uint32_t Count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return uint32_t(Filter(lines, {prefix}).size());
    }
    // Decoded frames (three planes each) and quads drawn since the last call.
    void Tally(uint32_t& decoded, uint32_t& drawn)
    {
        // Taking the log also empties it, so each call counts from the last one. Dividing by three
        // suits movies without an alpha plane, which is what the callers open.
        const auto lines = Take();
        decoded = Count(lines, "UpdateTexture") / 3;
        drawn = Count(lines, "DrawPrimitiveUP");
    }
    bool SlotsAllFree() const
    {
        // GetSlot isn't const, hence the cast; the slot is only read. A free slot has no movie,
        // and the active list may be either missing or empty.
        for (uint32_t i = 0; i < CVideos::SLOT_COUNT; ++i)
            if (const_cast<CVideos&>(Player).GetSlot(i)->Movie)
                return false;
        return !Player.GetActiveList() || Player.GetActiveList()->GetCount() == 0;
    }

    // Members are destroyed in reverse order, so the player goes before the directory and the
    // clock.
    zvtest::FakeClock Clock{TICKS};
    zvtest::TempDir Dir;
    CVideos Player;
};

TEST_F(Videos, OpenFillsTheSlotPausedAndHiddenAndCloseGivesItBack)
{
    SVideo* v = Render->OpenVideo(Movie(20).c_str(), 1, 0.5f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v, Player.GetSlot(0));
    EXPECT_EQ(v->Width, 32u);
    EXPECT_EQ(v->Height, 16u);
    EXPECT_EQ(v->FrameCount, 20);
    EXPECT_EQ(v->Key, 1);
    EXPECT_EQ(v->GotoFrame, -1);
    EXPECT_EQ(v->Divisor, 2);
    EXPECT_EQ(v->Counter, 1);
    EXPECT_TRUE(v->Paused && v->Hidden);
    EXPECT_EQ(v->ScaleX, 1.0f);
    EXPECT_EQ(v->Alpha, 1.0f);
    EXPECT_TRUE(Player.HasShaders());
    // Paused: no update decodes it.
    for (int i = 0; i < 10; ++i)
        Frame();
    // Ten frames move the clock 2500 ticks, two and a half movie frames, so a video that was
    // running would have decoded by now.
    uint32_t decoded = 0, drawn = 0;
    Tally(decoded, drawn);
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(drawn, 0u);

    // A record that came from no slot must not disturb the open video, which is closed properly
    // afterwards.
    SVideo stray{};
    Render->CloseVideo(&stray); // not in the list: left alone
    Render->CloseVideo(v);
    EXPECT_EQ(v->Movie, nullptr);
    EXPECT_EQ(v->FrameBuffers, nullptr);
    EXPECT_TRUE(SlotsAllFree());
    Render->CloseVideo(v); // twice is harmless
}

TEST_F(Videos, AHundredFramesWithoutLoopsStopFinishedAtTheLastAreDrawnOnceMoreThenHidden)
{
    SVideo* v = Render->OpenVideo(Movie(100).c_str(), 0, 1.0f);
    ASSERT_NE(v, nullptr);
    ResumeVideo(v);
    Take();
    uint32_t frames = 0;
    // 100 movie frames at four updates each need about 400 turns; the limit of 1000 only stops a
    // video that never finishes.
    while (!v->Paused && frames < 1000)
    {
        Clock.Advance(UPDATE);
        Player.UpdateVideos();
        ++frames;
        // The draw is skipped on the update that finishes the movie, so the state between that
        // update and the final draw can be checked: finished and paused, but not yet hidden.
        if (!v->Paused)
            Player.DrawVideos(0, false);
    }
    EXPECT_TRUE(v->Paused && v->Finished);
    EXPECT_EQ(v->CurrentFrame, 100);
    EXPECT_FALSE(v->Hidden);
    uint32_t decoded = 0, drawn = 0;
    Tally(decoded, drawn);
    EXPECT_EQ(decoded, 100u) << "every frame once, none skipped on time";
    // This draw shows the last frame once more, then hides the video and clears Finished, so the
    // next frame neither decodes nor draws.
    Player.DrawVideos(0, false);
    Tally(decoded, drawn);
    EXPECT_EQ(drawn, 1u);
    EXPECT_TRUE(v->Hidden);
    EXPECT_FALSE(v->Finished);
    Frame();
    Tally(decoded, drawn);
    EXPECT_EQ(drawn + decoded, 0u);
}

TEST_F(Videos, TwoLoopsPlayTheMovieThreeTimesThoughTheLastFrameIsSeenByCallsThatDoNotDecode)
{
    SVideo* v = Render->OpenVideo(Movie(10).c_str(), 0, 1.0f);
    ASSERT_NE(v, nullptr);
    v->Loops = 2;
    ResumeVideo(v);
    Take();
    // The first pass is counted from the start. Each later one is noticed when the current frame
    // number falls, as in going from 10 back to 1.
    uint32_t passes = 1, frames = 0;
    int16_t last = 0;
    while (!v->Paused && frames < 2000)
    {
        Frame();
        ++frames;
        if (v->CurrentFrame < last)
            ++passes;
        last = v->CurrentFrame;
    }
    EXPECT_TRUE(v->Paused && v->Hidden) << "finished, then hidden by the frame's draw";
    EXPECT_EQ(passes, 3u);
    EXPECT_EQ(v->Loops, 0);
    uint32_t decoded = 0, drawn = 0;
    Tally(decoded, drawn);
    // Three passes of ten frames. The last frame stays current over several updates, and if each
    // of them used up a loop the total would come out below 30.
    EXPECT_EQ(decoded, 30u);
}

TEST_F(Videos, TheDoubleStepFlagDecodesOnEveryUpdateCall)
{
    SVideo* v = Render->OpenVideo(Movie(100).c_str(), 0, 1.0f);
    ASSERT_NE(v, nullptr);
    ResumeVideo(v);
    // A frame is due at every call; with divisor 2 only every other call decodes.
    auto run = [&](bool doubleStep)
    {
        // The draw hands the flag to the player before the updates are counted, and the log is
        // emptied so that only those updates show.
        Player.DrawVideos(0, doubleStep);
        Take();
        for (int i = 0; i < 10; ++i)
        {
            Clock.Advance(1000);
            Player.UpdateVideos();
        }
        uint32_t decoded = 0, drawn = 0;
        Tally(decoded, drawn);
        return decoded;
    };
    // Ten updates with divisor 2 leave five that decode, although a new frame is due at each. With
    // the flag set, all ten decode.
    EXPECT_EQ(run(false), 5u);
    EXPECT_EQ(run(true), 10u);
}

TEST_F(Videos, AVideoOfKeyOneIsDrawnOnlyInPassOne)
{
    SVideo* v = Render->OpenVideo(Movie(30).c_str(), 1, 1.0f);
    ASSERT_NE(v, nullptr);
    ResumeVideo(v);
    Clock.Advance(UPDATE);
    Player.UpdateVideos();
    // Without this, a video that was still hidden would pass the check on pass 0 for the wrong
    // reason.
    ASSERT_FALSE(v->Hidden);
    Take();
    Player.DrawVideos(0, false);
    uint32_t decoded = 0, drawn = 0;
    Tally(decoded, drawn);
    EXPECT_EQ(drawn, 0u);
    Player.DrawVideos(1, false);
    Tally(decoded, drawn);
    EXPECT_EQ(drawn, 1u);
}

TEST_F(Videos, WithoutAlphaPlaneOnlyAnOpacityBelow0999Blends)
{
    struct Case
    {
        float Alpha;
        bool Alphas; // the movie has an alpha plane
        bool Blended;
    };
    // Opacity 0.9995 is above the limit and counts as opaque, while 0.998 blends. With an alpha
    // plane even full opacity must blend.
    const Case cases[] = {{0.9995f, false, false}, {0.998f, false, true}, {1.0f, true, true}};
    for (const Case& c : cases)
    {
        SVideo* v = Render->OpenVideo(Movie(30, c.Alphas, c.Alphas ? "a.bik" : "b.bik").c_str(), 0, 1.0f);
        ASSERT_NE(v, nullptr);
        v->Alpha = c.Alpha;
        ResumeVideo(v);
        Clock.Advance(UPDATE);
        Player.UpdateVideos();
        Take();
        Player.DrawVideos(0, false);
        // The blending state as the quad is drawn.
        std::string blend = "0";
        // Keeps the last value set before the first quad, so a state put back after the draw
        // doesn't count. If the draw sets none, blending is taken as off.
        for (const std::string& line : Take())
        {
            if (line.rfind("SetRenderState AlphaBlendEnable ", 0) == 0)
                blend = line.substr(std::string("SetRenderState AlphaBlendEnable ").size());
            if (line.rfind("DrawPrimitiveUP", 0) == 0)
                break;
        }
        EXPECT_EQ(blend == "1", c.Blended) << c.Alpha;
        Render->CloseVideo(v);
    }
}

TEST_F(Videos, The65thOpenFindsNoSlotAndTheListIsKeptBySlot)
{
    const std::string path = Movie(2);
    std::vector<SVideo*> open;
    // Fills all 64 slots; the same file may be open many times at once.
    for (uint32_t i = 0; i < CVideos::SLOT_COUNT; ++i)
    {
        open.push_back(Render->OpenVideo(path.c_str(), 0, 1.0f));
        ASSERT_NE(open.back(), nullptr) << i;
    }
    EXPECT_EQ(Render->OpenVideo(path.c_str(), 0, 1.0f), nullptr);
    Render->CloseVideo(open[5]);
    const CSortedMap& list = *Player.GetActiveList();
    EXPECT_EQ(list.GetCount(), 63u);
    // The list is sorted by slot number. With slot 5 gone, position 5 holds key 6, and reopening
    // takes the free slot 5 and puts its key back in place.
    EXPECT_EQ(list.KeyAt(5), 6u);
    EXPECT_EQ(Render->OpenVideo(path.c_str(), 0, 1.0f), open[5]);
    EXPECT_EQ(list.KeyAt(5), 5u);
}

TEST_F(Videos, MoviesThatCannotPlayGiveTheirSlotBack)
{
    const auto valid = zvtest::SmallMovie(zvtest::SmallMovieSpec(32, 16, 8, true, 440));
    // Half a frame a second: no whole frame rate.
    zvtools::SMovieDef slow = zvtools::SampleMovieDef(zvtest::SmallMovieSpec(32, 16, 4, false, 0));
    // 1 / 2 is half a frame a second, which becomes 0 as a whole number, so the open must refuse
    // it although the file is otherwise well formed.
    slow.FrameRate = 1;
    slow.FrameRateDiv = 2;
    std::vector<uint8_t> slowBytes;
    std::string error;
    ASSERT_TRUE(zvtools::WriteMovie(slow, slowBytes, error)) << error;
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"cut", std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2)},
        {"not a movie", std::vector<uint8_t>(200, 0x41)},
        {"frame rate 0", slowBytes},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Render->OpenVideo(Dir.Write("bad.bik", c.Bytes).string().c_str(), 0, 1.0f), nullptr)
            << c.Name;
        // Checked after each failure, since a slot kept by a failed open would be lost to later
        // ones.
        EXPECT_TRUE(SlotsAllFree()) << c.Name;
    }
    EXPECT_EQ(Render->OpenVideo((Dir.Path() / "missing.bik").string().c_str(), 0, 1.0f), nullptr);
    EXPECT_TRUE(SlotsAllFree());

    // No textures: the open fails whole.
    const std::string good = Dir.Write("good.bik", valid).string();
    // The file is good here; only the device refuses to create textures. The result is set back
    // afterwards, or the opens that follow would fail for the same reason.
    Dev().CreateResult = plat::gfx::Result::OutOfMemory;
    EXPECT_EQ(Render->OpenVideo(good.c_str(), 0, 1.0f), nullptr);
    EXPECT_TRUE(SlotsAllFree());
    Dev().CreateResult = plat::gfx::Result::Ok;

    zvtest::SMutationPlan plan;
    plan.RandomCount = 40;
    plan.HeaderBytes = 32;
    plan.SampledTruncations = 12;
    zvtest::ForEachMutant(valid, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              SVideo* v =
                                  Render->OpenVideo(Dir.Write("m.bik", m.Bytes).string().c_str(), 0, 1.0f);
                              // A damaged file may still open, and either outcome is accepted. If
                              // it does, 40 frames cover 10000 ticks, ten movie frames, which runs
                              // past the end of the eight-frame clip.
                              if (v)
                              {
                                  ResumeVideo(v);
                                  for (int i = 0; i < 40; ++i)
                                      Frame();
                                  Render->CloseVideo(v);
                              }
                              ASSERT_TRUE(SlotsAllFree()) << m.Label;
                          });
    // Getting slot 0 again shows that the earlier failures and damaged files left nothing behind.
    EXPECT_EQ(Render->OpenVideo(good.c_str(), 0, 1.0f), Player.GetSlot(0));
}

TEST_F(Videos, OnALostDeviceTheMainThreadIsRefusedAndALoaderWaitsForTheReset)
{
    const std::string path = Movie(4);
    RenderDeviceLostFlag = true;
    // The main thread gets null at once instead of waiting for the device.
    EXPECT_EQ(Render->OpenVideo(path.c_str(), 0, 1.0f), nullptr);
    DeviceRestorer restorer;
    // Replaces real sleeping, so the loader's wait costs no time and its third sleep brings the
    // device back.
    plat::os::SetSleeper(&restorer);
    SVideo* fromLoader = nullptr;
    std::thread loader([&] { fromLoader = Render->OpenVideo(path.c_str(), 0, 1.0f); });
    loader.join();
    EXPECT_NE(fromLoader, nullptr);
    // Exactly three: the loader looks at the flag again after each sleep and stops waiting once it
    // is clear.
    EXPECT_EQ(restorer.Sleeps.load(), 3u);
}

TEST_F(Videos, AResetPausesPlayingVideosAndGivesThemTexturesAndTheirOwnPauseBack)
{
    SVideo* playing = Render->OpenVideo(Movie(30, false, "p.bik").c_str(), 0, 1.0f);
    // Never resumed, so it is paused on its own account. The reset must not mark it as paused by
    // the renderer, nor start it afterwards.
    SVideo* held = Render->OpenVideo(Movie(30, true, "h.bik").c_str(), 0, 1.0f);
    ASSERT_TRUE(playing && held);
    ResumeVideo(playing);
    Frame();
    Player.PauseForDevice();
    EXPECT_TRUE(playing->PausedByRenderer && playing->Movie->IsPaused());
    EXPECT_FALSE(held->PausedByRenderer);
    Player.ReleaseTextures();
    // Only the draw textures are let go; the decode textures stay through the reset.
    EXPECT_EQ(playing->FrameBuffers->DrawTextures[0], nullptr);
    EXPECT_NE(playing->FrameBuffers->DecodeTextures[0][0], nullptr);
    Player.RestoreAfterReset();
    EXPECT_NE(playing->FrameBuffers->DrawTextures[0], nullptr);
    // This movie has an alpha plane, so the restore must create a fourth draw texture, even for a
    // video that is paused.
    EXPECT_NE(held->FrameBuffers->DrawTextures[plat::movie::PLANE_A], nullptr);
    EXPECT_FALSE(playing->PausedByRenderer || playing->Movie->IsPaused());
    EXPECT_TRUE(held->Movie->IsPaused());
}

TEST_F(Videos, FadesFollowTheMoviesTime)
{
    // A 2 s movie, one frame decoded a call: the factor of a call is that of
    // the frame it finds current (t = frame / 15).
    struct Case
    {
        // The expected values put the end of a fade-out with FadeOutEnd 0 at 1.5 s, the 2 s length
        // less the 0.5 s fade. Frame 21 is at 1.4 s, so 0.1 / 0.5 gives 0.2. With a fade-in of 2
        // s, 1.4 / 2 gives 0.7, and the two are multiplied to 0.14.
        float FadeIn, FadeOut, FadeOutEnd;
        int16_t Frame;
        float Factor;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 3, 0.2f},         // fading in over 1 s
        {1.0f, 0.0f, 0.0f, 15, 1.0f},        // in
        {0.0f, 0.5f, 0.0f, 15, 1.0f},        // the fade-out ends at the movie's end: from 1.5 s
        {0.0f, 0.5f, 0.0f, 21, 0.2f},        // 0.1 s before its end
        {0.0f, 0.5f, 0.0f, 24, 0.0f},        // past it
        {0.0f, 1.0f, -1.0f, 6, 2.0f / 3.0f}, // started at the first update (t 1/15): ends at 16/15
        {2.0f, 0.5f, 0.0f, 21, 0.14f},       // both: 0.7 in, 0.2 out
    };
    const std::string path = Movie(30);
    for (const Case& c : cases)
    {
        SVideo* v = Render->OpenVideo(path.c_str(), 0, 1.0f);
        ASSERT_NE(v, nullptr);
        v->FadeInTime = c.FadeIn;
        v->FadeOutTime = c.FadeOut;
        v->FadeOutEnd = c.FadeOutEnd;
        ResumeVideo(v);
        // Turns on the double step before the first update. Each update then decodes one frame,
        // and after k of them frame k is current.
        Player.DrawVideos(0, true);
        for (int16_t k = 1; k <= c.Frame; ++k)
        {
            Clock.Advance(1000);
            Player.UpdateVideos();
        }
        EXPECT_EQ(v->CurrentFrame, c.Frame);
        EXPECT_NEAR(v->FadeFactor, c.Factor, 1e-4f) << c.FadeIn << " " << c.FadeOut << " frame " << c.Frame;
        Render->CloseVideo(v);
    }
}

TEST_F(Videos, TheKernelsPassesDrawThemButNotWhileALoadingPictureIsShown)
{
    struct LoadingRoot : IRenderRoot
    {
        bool Loading = true;
        CRender* GetRootRenderer() override { return nullptr; }
        void SetRootRenderer(CRender*) override {}
        void BindNewRenderer(CRender*) override {}
        bool IsLoadingPictureShown() override { return Loading; }
    } root;
    // The kernel's way in, over a renderer of its own.
    CKernelRenderSeam seam(nullptr, plat::gfx::Backend::Null);
    ASSERT_TRUE(seam.CreateRenderer("Shaders", FakeWindow()));
    ASSERT_TRUE(seam.CreateDisplay(1280, 720, 32, 32, false, false));
    // The casts rely on the seam having been made with the null backend, whose system keeps the
    // log. The calls of this renderer are not in the fixture's log.
    auto* render = static_cast<CRenderPC*>(seam.GetRenderer());
    auto* log = static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log.get();
    CVideos player;
    player.Plug(render);
    SVideo* v = render->OpenVideo(Movie(30).c_str(), 0, 1.0f);
    ASSERT_NE(v, nullptr);
    ResumeVideo(v);
    Clock.Advance(UPDATE);
    render->UpdateVideos();
    render->Root = &root;
    log->Take();
    // The pass is asked for while the picture is up and must draw no quad. The same call draws one
    // as soon as the switch is off, so the blocked pass has not hidden the video.
    seam.DrawVideos(0, false);
    EXPECT_EQ(Count(log->Take(), "DrawPrimitiveUP"), 0u);
    root.Loading = false;
    seam.DrawVideos(0, false);
    EXPECT_EQ(Count(log->Take(), "DrawPrimitiveUP"), 1u);
    render->Root = nullptr;
}

} // namespace
