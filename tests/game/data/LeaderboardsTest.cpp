/*
 * Drives CLeaderboards against the local store: uploads of race times and global scores, downloads
 * into g_LeaderboardEntries, failures, replaced requests, other threads and early destruction. A
 * request takes several steps, since the store first finds a board and then uploads or downloads,
 * with each answer arriving through RunCallbacks. Pump therefore alternates CLeaderboards::Update
 * and RunCallbacks until the chain has ended. Seed puts rivals on a board, and LocalEntry reads
 * the player's entry back without going through CLeaderboards. The entry table is a global shared
 * by the tests, so SetUp resets it.
 */
#include "game/data/Leaderboards.h"
#include "platform/store/Store.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace store = plat::store;

namespace
{

// Each test runs against a fresh local store in its own user folder.
class LeaderboardsTest : public ::testing::Test
{
protected:
    // The order matters: the folder and the switches have to be in place before Init, and the
    // global table is emptied last, so that no result of an earlier test is taken for one of this
    // test.
    void SetUp() override
    {
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv below.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old;
        setenv("XDG_DATA_HOME", Dir.Str().c_str(), 1);
        store::SetSwitches({});
        ASSERT_TRUE(store::Init());
        g_LeaderboardEntries = {};
    }
    void TearDown() override
    {
        store::Shutdown();
        store::SetSwitches({});
        // An empty OldXdg stands for a variable that was not set; one that was set but empty also
        // ends up unset.
        if (OldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
    }

    // The game data's update: queued requests first, then the store's results.
    void Pump(int updates = 4)
    {
        // Each round moves a request one step at most from find to result, so four rounds leave
        // room to spare. Pump(0) does nothing, which the replacement test uses.
        for (int i = 0; i < updates; ++i)
        {
            Boards.Update();
            store::RunCallbacks();
        }
    }
    // Other players on a board; user ids from 1000, details = their car.
    void Seed(const char* board, store::LeaderboardSort sort, std::initializer_list<int32_t> scores)
    {
        // Ids carry on from the earlier calls, so a second Seed adds new rivals instead of reusing
        // the users of the first: after three scores the next rival is 1003.
        store::UserId user = 1000 + Seeded;
        for (int32_t score : scores)
        {
            // The car follows from the score, so a test can work out the detail it expects: 1500
            // gives 50500, 10000 gives 50000.
            const int32_t car = 50000 + score % 1000;
            // A failed assertion leaves only Seed, not the calling test, and then Seeded is not
            // advanced.
            ASSERT_TRUE(store::SeedLeaderboardEntry(board, sort, user++, "Rival", score, &car, 1));
        }
        Seeded += static_cast<int>(scores.size());
    }
    // The local player's entry on a board, by the store's own download.
    bool LocalEntry(const char* board, store::SLeaderboardEntry& entry, int32_t& detail)
    {
        // Two chained requests, find and then download, with the answers kept in the probe. It is
        // local to the call, so both answers must be delivered by the RunCallbacks calls below
        // before it goes out of scope.
        struct SProbe
        {
            void OnFound(const store::SLeaderboardFindResult* r, bool) { Board = r->Found ? r->Board : 0; }
            void OnDownloaded(const store::SLeaderboardScoresDownloaded* r, bool)
            {
                for (int i = 0; i < r->EntryCount; ++i)
                {
                    store::SLeaderboardEntry e{};
                    int32_t d = 0;
                    store::GetDownloadedLeaderboardEntry(r->Entries, i, &e, &d, 1);
                    // The download covers all players, so the local one is picked out by user id.
                    if (e.User == store::GetUserId())
                    {
                        Entry = e;
                        Detail = d;
                        Found = true;
                    }
                }
            }
            store::LeaderboardHandle Board = 0;
            store::SLeaderboardEntry Entry{};
            int32_t Detail = 0;
            bool Found = false;
            store::CallResult<SProbe, store::SLeaderboardFindResult> Find;
            store::CallResult<SProbe, store::SLeaderboardScoresDownloaded> Download;
        } probe;
        probe.Find.Set(store::FindLeaderboard(board), &probe, &SProbe::OnFound);
        store::RunCallbacks();
        // Without a board the output arguments stay untouched; without an entry on an existing
        // board they are set to zeros. The caller must check the result in both cases.
        if (!probe.Board)
            return false;
        // Only ranks 1 to 100 are asked for, so a player ranked lower would count as not found.
        probe.Download.Set(
            store::DownloadLeaderboardEntries(probe.Board, store::LeaderboardRequest::Global, 1, 100), &probe,
            &SProbe::OnDownloaded);
        store::RunCallbacks();
        entry = probe.Entry;
        detail = probe.Detail;
        return probe.Found;
    }

    // Reads no further than Count, so whatever lies in the slots behind it has no influence on a
    // comparison.
    std::vector<int32_t> TableScores() const
    {
        std::vector<int32_t> scores;
        for (int32_t i = 0; i < g_LeaderboardEntries.Count; ++i)
            scores.push_back(g_LeaderboardEntries.Entries[i].Score);
        return scores;
    }
    std::vector<int32_t> TableRanks() const
    {
        std::vector<int32_t> ranks;
        for (int32_t i = 0; i < g_LeaderboardEntries.Count; ++i)
            ranks.push_back(g_LeaderboardEntries.Entries[i].GlobalRank);
        return ranks;
    }

    zvtest::TempDir Dir;
    std::string OldXdg;
    // 77 is a value that no test expects as a real rank, so a rank still at 77 proves that nothing
    // has written to it.
    int32_t Rank = 77;
    int32_t PreviousRank = 77;
    // Boards writes its results into Rank and PreviousRank, which is why they are declared, and so
    // initialized, before it. It is destroyed with the fixture, after TearDown has shut the store
    // down.
    CLeaderboards Boards{Rank, PreviousRank};
    int Seeded = 0;
};

// 15000 falls between the rivals' 10000 and 20000, hence rank 2; the previous rank 0 means that
// the player had no entry before. Rounding would have given 15001.
TEST_F(LeaderboardsTest, RaceTimeIsUploadedTruncatedWithTheCarAndItsRankCaptured)
{
    Seed("2_123", store::LeaderboardSort::Ascending, {10000, 20000, 30000});
    Boards.UploadRaceTime(2, 123, 15.0009f, 50107);
    EXPECT_EQ(Rank, -1); // until the store reports a rank
    Pump();
    EXPECT_EQ(Rank, 2);
    EXPECT_EQ(PreviousRank, 0);
    store::SLeaderboardEntry entry{};
    int32_t detail = 0;
    ASSERT_TRUE(LocalEntry("2_123", entry, detail));
    EXPECT_EQ(entry.Score, 15000); // 15000.9 ms, truncated
    EXPECT_EQ(detail, 50107);

    // A slower time keeps the better entry; the rank is still reported.
    Boards.UploadRaceTime(2, 123, 25.0f, 50108);
    // 25000 would rank third, behind 10000 and 20000, so a rank of 2 shows that the stored 15000
    // still counts.
    Pump();
    EXPECT_EQ(Rank, 2);
    EXPECT_EQ(PreviousRank, 2);
    ASSERT_TRUE(LocalEntry("2_123", entry, detail));
    EXPECT_EQ(entry.Score, 15000);
}

TEST_F(LeaderboardsTest, ANewClassBoardIsCreatedSortedLowestFirst)
{
    // The race id is above 2147483647, so the board name only comes out right if the id is
    // formatted as unsigned. The player is alone on the new board and ranks first.
    Boards.UploadRaceTime(0, 4000000000u, 40.0f, 50100);
    Pump();
    EXPECT_EQ(Rank, 1);
    Seed("0_4000000000", store::LeaderboardSort::Descending, {39000, 41000});
    Boards.UploadRaceTime(0, 4000000000u, 39.5f, 50100);
    Pump();
    EXPECT_EQ(Rank, 2); // 39.0 < 39.5 < 41.0
    // Before this upload the player's 40000 already lay between the rivals' 39000 and 41000, so
    // the previous rank is 2 and no longer the 1 reported above.
    EXPECT_EQ(PreviousRank, 2);
}

TEST_F(LeaderboardsTest, FailedOrUnrankedUploadsLeaveTheRankUnset)
{
    // The first four cases fail in the store; the last two have a time that cannot become a score.
    // 3.0e6 seconds are 3000000000 ms, above the int32_t limit of 2147483647.
    struct SCase
    {
        const char* What;
        store::SStoreSwitches Switches;
        float Time;
    };
    const SCase cases[] = {
        {"no store handles", {.ZeroHandles = true}, 30.0f},
        {"request failed", {.RequestFail = true}, 30.0f},
        {"I/O failure", {.IoFail = true}, 30.0f},
        {"logged off", {.LoggedOff = true}, 30.0f},
        {"not a number", {}, std::nanf("")},
        {"too large for a score", {}, 3.0e6f},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        store::SetSwitches(c.Switches);
        // Starts from a plausible rank, so the -1 has to come from this upload and not from the
        // case before.
        Rank = 5;
        Boards.UploadRaceTime(1, 9, c.Time, 50100);
        Pump();
        EXPECT_EQ(Rank, -1);
        // A failure must also end the request, because the same Boards object serves the next
        // case.
        EXPECT_FALSE(Boards.IsRaceTimePending());
        store::SetSwitches({});
    }
}

TEST_F(LeaderboardsTest, AGlobalScoreUploadDoesNotDropAPendingRaceTimeUpload)
{
    Seed("3_55", store::LeaderboardSort::Ascending, {5000});
    Boards.UploadRaceTime(3, 55, 6.0f, 50301);
    // Issued while the race time is still waiting for its board, so each kind of upload needs its
    // own pending state. The two cars differ, so a mix-up of the stored details would show.
    Boards.UploadGlobalScore(420, 50302);
    EXPECT_TRUE(Boards.IsRaceTimePending());
    EXPECT_TRUE(Boards.IsGlobalPending());
    Pump();
    EXPECT_EQ(Rank, 2);
    store::SLeaderboardEntry entry{};
    int32_t detail = 0;
    ASSERT_TRUE(LocalEntry("3_55", entry, detail));
    EXPECT_EQ(entry.Score, 6000);
    EXPECT_EQ(detail, 50301);
    ASSERT_TRUE(LocalEntry("Global", entry, detail));
    EXPECT_EQ(entry.Score, 420);
    EXPECT_EQ(detail, 50302);

    // Keep best on "Global" too, and higher is better there.
    Boards.UploadGlobalScore(300, 50303);
    Pump();
    ASSERT_TRUE(LocalEntry("Global", entry, detail));
    EXPECT_EQ(entry.Score, 420);
    // The rival's 500 beats 420 and moves the player to second, which confirms the highest-first
    // order.
    Seed("Global", store::LeaderboardSort::Descending, {500});
    ASSERT_TRUE(LocalEntry("Global", entry, detail));
    EXPECT_EQ(entry.GlobalRank, 2);
}

TEST_F(LeaderboardsTest, GlobalTopDownloadKeepsTheFirstTenOfAlargerBoard)
{
    Seed("Global", store::LeaderboardSort::Descending,
         {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100});
    // Race 0 selects the "Global" board whatever the class, here 4. Asking clears Ready at once,
    // so a reader does not take the old table for the new one.
    Boards.DownloadLeaderboard(0, 4, true);
    EXPECT_FALSE(g_LeaderboardEntries.Ready);
    Pump();
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(g_LeaderboardEntries.Count, 10);
    EXPECT_EQ(TableRanks(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(TableScores(), (std::vector<int32_t>{1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600}));
    EXPECT_EQ(g_LeaderboardEntries.Entries[0].DetailCount, 1);
    // The first rival's 1500 gives car 50500; the entry has one detail, and the slot after it must
    // read 0.
    EXPECT_EQ(g_LeaderboardEntries.Details[0][0], 50500);
    EXPECT_EQ(g_LeaderboardEntries.Details[0][1], 0);
    EXPECT_EQ(g_LeaderboardEntries.Entries[0].User, 1000u);
    EXPECT_NE(Boards.DownloadBoard, 0u);
}

TEST_F(LeaderboardsTest, AroundUserDownloadTakesTheTenAroundThePlayer)
{
    Seed("1_42", store::LeaderboardSort::Ascending,
         {1000,  2000,  3000,  4000,  5000,  6000,  7000,  8000,  9000,  10000,
          11000, 12000, 13000, 14000, 15000, 16000, 17000, 18000, 19000, 20000});
    Boards.UploadRaceTime(1, 42, 10.5f, 50200); // rank 11 of 21
    Pump();
    ASSERT_EQ(Rank, 11);
    // The arguments come in the opposite order to UploadRaceTime: race 42, then class 1, both
    // naming board "1_42". The window runs from four ranks above the player to five below, 7 to 16
    // around rank 11, so he stands at index 4.
    Boards.DownloadLeaderboard(42, 1, false);
    Pump();
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(TableRanks(), (std::vector<int32_t>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(g_LeaderboardEntries.Entries[4].User, store::GetUserId());
    EXPECT_EQ(g_LeaderboardEntries.Entries[4].Score, 10500);
}

TEST_F(LeaderboardsTest, MoreThanTenDownloadedEntriesFillOnlyTheTable)
{
    Seed("Global", store::LeaderboardSort::Descending,
         {1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100});
    // A result wider than the table, handed to the handler as the store
    // would deliver it.
    struct SProbe
    {
        void OnFound(const store::SLeaderboardFindResult* r, bool) { Board = r->Board; }
        void OnDownloaded(const store::SLeaderboardScoresDownloaded* r, bool io)
        {
            // Calls the handler directly with 15 entries, a number that DownloadLeaderboard does
            // not ask for. The handler has to stop at the ten slots of the table, or it would
            // write beyond them.
            Boards->OnLeaderboardDownloaded(r, io);
        }
        CLeaderboards* Boards = nullptr;
        store::LeaderboardHandle Board = 0;
        store::CallResult<SProbe, store::SLeaderboardFindResult> Find;
        store::CallResult<SProbe, store::SLeaderboardScoresDownloaded> Download;
    } probe;
    probe.Boards = &Boards;
    probe.Find.Set(store::FindLeaderboard("Global"), &probe, &SProbe::OnFound);
    store::RunCallbacks();
    probe.Download.Set(
        store::DownloadLeaderboardEntries(probe.Board, store::LeaderboardRequest::Global, 1, 15), &probe,
        &SProbe::OnDownloaded);
    store::RunCallbacks();
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    EXPECT_EQ(g_LeaderboardEntries.Count, 10);
    EXPECT_EQ(g_LeaderboardEntries.Entries[9].GlobalRank, 10);
}

TEST_F(LeaderboardsTest, DownloadsThatFindNothingEndEmptyAndReady)
{
    Seed("Global", store::LeaderboardSort::Descending, {100});
    struct SCase
    {
        const char* What;
        store::SStoreSwitches Switches;
        uint32_t Race;
        bool GlobalTop;
    };
    const SCase cases[] = {
        {"unknown board", {}, 31337, true},
        {"no entry of the player around him", {}, 0, false},
        {"no store handles", {.ZeroHandles = true}, 0, true},
        {"I/O failure", {.IoFail = true}, 0, true},
        {"request failed", {.RequestFail = true}, 0, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        // A leftover count, so that the 0 expected below has to be written by the download itself.
        g_LeaderboardEntries.Count = 7;
        store::SetSwitches(c.Switches);
        Boards.DownloadLeaderboard(c.Race, 0, c.GlobalTop);
        Pump();
        // Ready is set on failure too, so code waiting for it does not wait forever; an empty
        // table is the only sign that nothing came.
        EXPECT_TRUE(g_LeaderboardEntries.Ready);
        EXPECT_EQ(g_LeaderboardEntries.Count, 0);
        EXPECT_EQ(Boards.DownloadBoard, 0u);
        EXPECT_FALSE(Boards.IsDownloadPending());
        store::SetSwitches({});
    }
}

TEST_F(LeaderboardsTest, ANewerDownloadReplacesAnOlderOneAtEitherStep)
{
    Seed("Global", store::LeaderboardSort::Descending, {900, 800});
    Seed("0_7", store::LeaderboardSort::Ascending, {7000});
    // With 0 steps the older request is still waiting for its board, with 1 for its entries. In
    // both cases its late answer must neither set Ready nor fill the table with 900 and 800.
    for (int olderSteps : {0, 1})
    {
        SCOPED_TRACE(olderSteps);
        Boards.DownloadLeaderboard(0, 0, true);
        Pump(olderSteps); // 1: the older one has found its board and asked for entries
        Boards.DownloadLeaderboard(7, 0, true);
        store::RunCallbacks(); // what the older one had pending arrives now, if anything
        EXPECT_FALSE(g_LeaderboardEntries.Ready);
        Pump();
        ASSERT_TRUE(g_LeaderboardEntries.Ready);
        EXPECT_EQ(TableScores(), (std::vector<int32_t>{7000}));
    }
}

TEST_F(LeaderboardsTest, RequestsFromAnotherThreadWaitForTheMainThreadsUpdate)
{
    Seed("4_9", store::LeaderboardSort::Ascending, {8000});
    Seed("Global", store::LeaderboardSort::Descending, {50});
    // Calls from a thread other than the main one are only queued, so nothing is pending until
    // Update runs. Joining the worker first keeps the checks below free of a race.
    std::thread worker(
        [&]
        {
            Boards.UploadRaceTime(4, 9, 9.0f, 50400);
            Boards.UploadGlobalScore(60, 50400);
            Boards.DownloadLeaderboard(0, 0, true);
        });
    worker.join();
    EXPECT_FALSE(Boards.IsRaceTimePending());
    EXPECT_FALSE(Boards.IsGlobalPending());
    EXPECT_FALSE(Boards.IsDownloadPending());
    store::RunCallbacks(); // the store alone does not issue them
    EXPECT_EQ(Rank, 77);

    Pump();
    EXPECT_EQ(Rank, 2);
    ASSERT_TRUE(g_LeaderboardEntries.Ready);
    // The player's new 60 is in the list, so the queued upload must reach the store before the
    // queued download is answered.
    EXPECT_EQ(TableScores(), (std::vector<int32_t>{60, 50}));
}

TEST_F(LeaderboardsTest, DestroyingWithRequestsOutstandingDropsTheirResults)
{
    Seed("Global", store::LeaderboardSort::Descending, {50});
    // These outlive each CLeaderboards made below, which writes its ranks into them.
    int32_t rank = 0, previous = 0;
    // 0 destroys the object while its finds are outstanding, 1 while its uploads and its download
    // are. These requests come from the main thread, so they are pending at once, without an
    // Update.
    for (int steps : {0, 1})
    {
        auto boards = std::make_unique<CLeaderboards>(rank, previous);
        boards->UploadRaceTime(0, 1, 1.0f, 50100);
        boards->UploadGlobalScore(10, 50100);
        boards->DownloadLeaderboard(0, 0, true);
        for (int i = 0; i < steps; ++i)
            store::RunCallbacks(); // finds delivered, uploads and download requested
        EXPECT_TRUE(boards->IsRaceTimePending());
        EXPECT_TRUE(boards->IsGlobalPending());
        EXPECT_TRUE(boards->IsDownloadPending());
        boards.reset();
        // Cleared after the destruction, so a late result that still filled the table would show
        // as Ready turning true.
        g_LeaderboardEntries.Ready = false;
        store::RunCallbacks(); // would reach freed memory if a holder stayed registered
        store::RunCallbacks();
        EXPECT_FALSE(g_LeaderboardEntries.Ready);
    }
}

} // namespace
