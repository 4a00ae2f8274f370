// Replays are the live race again: the 16-car race on the canyon (an intro
// banner race), live to the player's finish, then replayed as the
// end-of-race page asks, hashes the same at every step. The race's state is
// hashed after each of its steps through the step observer, the replay's
// fast-forward past the banner included. The live races' frames are whole:
// the race's scene update and display, the world's views, crowd and
// particles; and the race without any of them simulates as with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "WholeRaceFixture.h"
#include "support/RaceStateHash.h"

namespace
{

const zvtest::SRaceCase PACK = {"Pack", "CANYON01_PACK", RACE_STANDARD, nullptr, 60 * 60 * 10};

class HashRecorder : public IRaceStepObserver
{
public:
    void OnRaceStep(const CGameControl& race) override
    {
        std::vector<uint64_t>& into = race.ReplayPlayback ? Replay : Live;
        into.push_back(zvtest::HashRaceState(race));
        std::vector<std::array<uint64_t, zvtest::RACE_HASH_PARTS>>& parts =
            race.ReplayPlayback ? ReplayParts : LiveParts;
        parts.emplace_back();
        uint64_t p[zvtest::RACE_HASH_PARTS];
        zvtest::HashRaceStateParts(race, p);
        std::copy(std::begin(p), std::end(p), parts.back().begin());
        if (race.ReplayPlayback && Frame)
            ReplayFrames.push_back(*Frame);
        if (race.ReplayPlayback && race.IntroBannerShown)
            ++ReplayBannerSteps;
        if (!race.ReplayPlayback && race.IntroBannerShown)
            ++LiveBannerSteps;
    }
    const int32_t* Frame = nullptr; // the frame being run, for the replay's steps
    std::vector<uint64_t> Live, Replay;
    std::vector<std::array<uint64_t, zvtest::RACE_HASH_PARTS>> LiveParts, ReplayParts;
    std::vector<int32_t> ReplayFrames;
    int32_t LiveBannerSteps = 0;
    int32_t ReplayBannerSteps = 0;
};

// The race with no presentation: no scene update (camera, cues, the cars'
// pictures, the environment) and no display.
class UnseenRace : public CGameControl
{
public:
    bool PostUpdate() override { return true; }
    bool Draw() override { return true; }
};

class ReplayDeterminism : public zvtest::WholeRaceFixture
{
protected:
    // The live race to the player's finish, hashed step by step: through
    // the whole frame, or the race stepped alone.
    void RunLive(HashRecorder& hashes, uint32_t seed, size_t steps, bool presented = true)
    {
        ASSERT_NO_FATAL_FAILURE(StartSession(PACK, seed, presented ? nullptr : new UnseenRace));
        if (!presented)
            DisconnectWorldFrame();
        Race->SetStepObserver(&hashes);
        Run(PACK.StepCap, [&] { return hashes.Live.size() >= steps; });
    }
    // A fresh program for another run: the kernel, the engine and the game data.
    void Restart()
    {
        TearDown();
        Menus = zvtest::PageMenus{};
        PausePagesClosed = 0;
        SetUp();
    }
    using Parts = std::vector<std::array<uint64_t, zvtest::RACE_HASH_PARTS>>;
    // The names of the hash parts that differ at step i, for a failure.
    static std::string DifferingParts(const Parts& a, const Parts& b, size_t i)
    {
        std::string names;
        for (int k = 0; i < a.size() && i < b.size() && k < zvtest::RACE_HASH_PARTS; ++k)
            if (a[i][size_t(k)] != b[i][size_t(k)])
                names += " " + std::string(zvtest::RACE_HASH_PART_NAMES[k]);
        return names;
    }
    static size_t FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
    {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return i;
    }
};

TEST_F(ReplayDeterminism, TheSameLiveRaceRunsAlikeAndAnotherSeedDiffers)
{
    constexpr size_t STEPS = 1500; // past the banner and the countdown, into the first lap
    HashRecorder first, second, other;
    ASSERT_NO_FATAL_FAILURE(RunLive(first, 1234, STEPS));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(RunLive(second, 1234, STEPS));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(RunLive(other, 4321, STEPS));

    ASSERT_EQ(first.Live.size(), STEPS);
    ASSERT_EQ(second.Live.size(), STEPS);
    ASSERT_EQ(other.Live.size(), STEPS);
    const size_t same = FirstDifference(first.Live, second.Live);
    EXPECT_EQ(same, STEPS) << "step " << same << " differs in"
                           << DifferingParts(first.LiveParts, second.LiveParts, same);
    EXPECT_LT(FirstDifference(first.Live, other.Live), first.Live.size());
}

// The presentation draws from no generator the race steps with, and
// changes nothing it simulates. The cars' knock may differ: without the
// scene update nothing decays it.
TEST_F(ReplayDeterminism, TheRaceSimulatesAlikeWithAndWithoutItsPresentation)
{
    constexpr size_t STEPS = 1500;
    HashRecorder shown, unseen;
    ASSERT_NO_FATAL_FAILURE(RunLive(shown, 1234, STEPS));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(RunLive(unseen, 1234, STEPS, false));
    ASSERT_EQ(shown.Live.size(), STEPS);
    ASSERT_EQ(unseen.Live.size(), STEPS);
    size_t same = 0;
    std::string parts;
    for (; same < STEPS && parts.empty(); ++same)
        for (int k = 0; k < zvtest::RACE_HASH_PICTURES; ++k)
            if (shown.LiveParts[same][size_t(k)] != unseen.LiveParts[same][size_t(k)])
                parts += " " + std::string(zvtest::RACE_HASH_PART_NAMES[k]);
    EXPECT_TRUE(parts.empty()) << "step " << same - 1 << " differs in" << parts;
}

TEST_F(ReplayDeterminism, TheReplayHashesAsTheLiveRaceStepForStepFromRightAfterTheBanner)
{
    // The start of the race before and after the whole race and its replay:
    // nothing the program keeps from one race to the next changes it.
    constexpr size_t START_STEPS = 1500;
    HashRecorder before;
    ASSERT_NO_FATAL_FAILURE(RunLive(before, 1234, START_STEPS));
    ASSERT_NO_FATAL_FAILURE(Restart());

    HashRecorder hashes;
    hashes.Frame = &Steps;
    ASSERT_NO_FATAL_FAILURE(StartSession(PACK, 1234));
    Race->SetStepObserver(&hashes);
    // One run of the kernel's loop (each run inits and starts its entities
    // anew): live to the end-of-race page, then the page's replay, which
    // resets the race for playback and runs through the banner's steps at
    // once, then a step a frame, until it has run as many steps as the live
    // race.
    size_t live = 0;
    Run(PACK.StepCap * 2,
        [&]
        {
            if (Menus.EndPages > 0 && live == 0)
            {
                live = hashes.Live.size();
                Race->ReplayRequested = 1;
            }
            return live > 0 && hashes.Replay.size() >= live;
        });
    ASSERT_EQ(Menus.EndPages, 1) << Where();
    ASSERT_TRUE(Race->IntroBannerForReplay) << "the canyon is large enough for the banner";
    ASSERT_GT(hashes.LiveBannerSteps, 0);
    // The live race to the player's finish: after it, the player's samples
    // are no longer recorded (the live race ran one more step as the
    // replay was asked for).
    ASSERT_GT(live, 0u);
    ASSERT_EQ(hashes.ReplayBannerSteps, hashes.LiveBannerSteps);
    // The fast-forward is the banner's steps and the one that ends it.
    const size_t fastForward = size_t(hashes.ReplayBannerSteps) + 1;
    ASSERT_GT(hashes.ReplayFrames.size(), fastForward);
    for (size_t i = 1; i < fastForward; ++i)
        EXPECT_EQ(hashes.ReplayFrames[i], hashes.ReplayFrames[0]) << i;
    EXPECT_GT(hashes.ReplayFrames[fastForward], hashes.ReplayFrames[fastForward - 1]);
    ASSERT_GE(hashes.Replay.size(), live) << Where();
    const size_t same = FirstDifference(hashes.Live, hashes.Replay);
    EXPECT_GE(same, live) << "replay step " << same << " of " << live << " differs in"
                          << DifferingParts(hashes.LiveParts, hashes.ReplayParts, same);
    EXPECT_TRUE(Race->ReplayPlayback);
    RecordProperty("live_steps", std::to_string(live));
    RecordProperty("banner_steps", std::to_string(hashes.LiveBannerSteps));

    ASSERT_NO_FATAL_FAILURE(Restart());
    HashRecorder after;
    ASSERT_NO_FATAL_FAILURE(RunLive(after, 1234, START_STEPS));
    ASSERT_EQ(after.Live.size(), START_STEPS);
    const size_t alike = FirstDifference(before.Live, after.Live);
    EXPECT_EQ(alike, START_STEPS) << "after the replay, step " << alike << " differs in"
                                  << DifferingParts(before.LiveParts, after.LiveParts, alike);
}

} // namespace
