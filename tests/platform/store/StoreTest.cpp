/*
 * Tests the local store from outside: callbacks, fault switches, achievements, leaderboards,
 * remote files, names and use from several threads. A statistics or leaderboard request only
 * queues its answer; a later RunCallbacks delivers it to an SListener, whose fields the test then
 * reads, so a check made before that call still sees old values. The fixture points XDG_DATA_HOME
 * at a temporary folder before Init, which lets Restart drop what is in memory and load it again
 * from disk.
 */
#include "platform/store/Store.h"
#include "platform/store/RemoteStorage.h"
#include "platform/store/StoreCallbacks.h"
#include "platform/store/UserStats.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace store = plat::store;
namespace fs = std::filesystem;

namespace
{

// Runs every test against a store kept in its own temporary user folder.
class StoreTest : public ::testing::Test
{
protected:
    // The folder has to be in place before Init, which loads the saved state from below it.
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old;
        setenv("XDG_DATA_HOME", Dir.Str().c_str(), 1);
        store::SetSwitches({});
        ASSERT_TRUE(store::Init());
    }
    void TearDown() override
    {
        // Shut down while XDG_DATA_HOME still names the temporary folder, so nothing the store
        // does on its way out can reach the real one.
        store::Shutdown();
        store::SetSwitches({});
        // Empty stands for both unset and set to empty. Either way the store falls back to the
        // folder under HOME, so unsetting serves both.
        if (OldXdg.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
    }
    void Restart()
    {
        store::Shutdown();
        ASSERT_TRUE(store::Init());
    }

    // Destroyed only after TearDown, so the folder still exists while the store shuts down.
    zvtest::TempDir Dir;
    std::string OldXdg;
};

// Counts what arrives and can make a request from inside a handler.
struct SListener
{
    // With StoreFromHandler set, this makes a new request while RunCallbacks is still delivering,
    // to show which pass answers it.
    void OnStats(const store::SUserStatsReceived* e)
    {
        ++Stats;
        LastResult = e->Result;
        LastGame = e->GameId;
        if (StoreFromHandler)
            store::StoreStats();
    }
    void OnStored(const store::SUserStatsStored* e)
    {
        ++Stored;
        LastResult = e->Result;
    }
    void OnAchievement(const store::SUserAchievementStored* e) { Achievements.push_back(e->AchievementName); }
    // Board goes back to 0 when nothing was found, so a handle from an earlier find cannot pass
    // for a new one.
    void OnFound(const store::SLeaderboardFindResult* r, bool io)
    {
        ++Found;
        Board = r->Found ? r->Board : 0;
        IoFailure = io;
    }
    void OnUploaded(const store::SLeaderboardScoreUploaded* r, bool io)
    {
        // Copied so that the test can read the fields after the handler has returned.
        Upload = *r;
        IoFailure = io;
        ++Uploads;
    }
    void OnDownloaded(const store::SLeaderboardScoresDownloaded* r, bool io)
    {
        IoFailure = io;
        Ranks.clear();
        Details.clear();
        for (int i = 0; i < r->EntryCount; ++i)
        {
            store::SLeaderboardEntry entry{};
            int32_t details[3] = {};
            // Read here and not later, because the handle in r->Entries stops working after the
            // delivery. Of the details only the first is kept, as the boards in these tests store
            // at most one.
            EXPECT_TRUE(store::GetDownloadedLeaderboardEntry(r->Entries, i, &entry, details, 3));
            Ranks.push_back(entry.GlobalRank);
            Details.push_back(details[0]);
            Users.push_back(entry.User);
        }
        // Kept past the delivery on purpose, so that a test can show the handle is refused by
        // then.
        Downloaded = r->Entries;
        ++Downloads;
    }

    int Stats = 0;
    int Stored = 0;
    int Found = 0;
    int Uploads = 0;
    int Downloads = 0;
    // Written by both OnStats and OnStored, so it holds the result of whichever came last.
    int32_t LastResult = 0;
    uint64_t LastGame = 0;
    bool StoreFromHandler = false;
    bool IoFailure = false;
    store::LeaderboardHandle Board = 0;
    store::SLeaderboardScoreUploaded Upload{};
    store::LeaderboardEntries Downloaded = 0;
    std::vector<std::string> Achievements;
    std::vector<int> Ranks;
    std::vector<int32_t> Details;
    std::vector<store::UserId> Users;

    // These register this object's address as they are constructed, so a listener must not be
    // copied or moved. Declared after the fields above, they are built after them and destroyed
    // before them.
    store::Callback<SListener, store::SUserStatsReceived> StatsCb{this, &SListener::OnStats};
    store::Callback<SListener, store::SUserStatsStored> StoredCb{this, &SListener::OnStored};
    store::Callback<SListener, store::SUserAchievementStored> AchievementCb{this, &SListener::OnAchievement};
    // Unlike the callbacks, which hear each event of their type, these wait for the one call
    // handle given to Set.
    store::CallResult<SListener, store::SLeaderboardFindResult> FindResult;
    store::CallResult<SListener, store::SLeaderboardScoreUploaded> UploadResult;
    store::CallResult<SListener, store::SLeaderboardScoresDownloaded> DownloadResult;

    // Turns the queued find into a plain call: RunCallbacks delivers the answer and OnFound leaves
    // the handle in Board. The result is 0 when the find failed. The same pass also delivers
    // whatever else is pending, so other handlers may run in here; if no answer comes, Board keeps
    // its earlier value.
    store::LeaderboardHandle FindBoard(const char* name, store::LeaderboardSort sort)
    {
        FindResult.Set(
            store::FindOrCreateLeaderboard(name, sort, store::LeaderboardDisplay::TimeMilliseconds), this,
            &SListener::OnFound);
        store::RunCallbacks();
        return Board;
    }
    void UploadScore(store::LeaderboardHandle board, int32_t score, int32_t detail)
    {
        // detail is a parameter, so its address stays valid until RunCallbacks has delivered the
        // answer.
        UploadResult.Set(
            store::UploadLeaderboardScore(board, store::LeaderboardUpload::KeepBest, score, &detail, 1), this,
            &SListener::OnUploaded);
        store::RunCallbacks();
    }
    // For Global, start and end are ranks from 1 with both ends included, so 1 to 10 gives ten
    // entries. For GlobalAroundUser they are offsets from the user's own rank, so -4 to 5 also
    // gives ten if the board is long enough.
    void Download(store::LeaderboardHandle board, store::LeaderboardRequest request, int start, int end)
    {
        DownloadResult.Set(store::DownloadLeaderboardEntries(board, request, start, end), this,
                           &SListener::OnDownloaded);
        store::RunCallbacks();
    }
};

// Needed before achievements can be read: GetAchievement returns false until the statistics have
// arrived.
void ReceiveStats(SListener& l)
{
    ASSERT_TRUE(store::RequestCurrentStats());
    store::RunCallbacks();
    ASSERT_EQ(l.LastResult, store::RESULT_OK);
}

} // namespace

TEST_F(StoreTest, CallbacksArriveOnlyOnALaterRunCallbacks)
{
    SListener l;
    ASSERT_TRUE(store::RequestCurrentStats());
    EXPECT_EQ(l.Stats, 0); // never inside the request
    bool achieved = true;
    EXPECT_FALSE(store::GetAchievement("ACHIEVEMENT00", &achieved)); // nothing received yet
    l.StoreFromHandler = true;
    store::RunCallbacks();
    EXPECT_EQ(l.Stats, 1);
    EXPECT_EQ(l.LastGame, store::GetAppId());
    EXPECT_EQ(l.Stored, 0); // asked for inside a handler: the next pass
    store::RunCallbacks();
    EXPECT_EQ(l.Stored, 1);
    // OnStats does not run again in this pass, so a second count could only come from delivering
    // the same answer twice.
    store::RunCallbacks();
    EXPECT_EQ(l.Stored, 1);

    // A call result goes to the holder once; a replaced request is dropped.
    const store::CallHandle first = store::FindOrCreateLeaderboard(
        "Global", store::LeaderboardSort::Descending, store::LeaderboardDisplay::Numeric);
    l.FindResult.Set(first, &l, &SListener::OnFound);
    // Dropping the first answer does not undo the creation it asked for, so this find still gets a
    // board.
    l.FindResult.Set(store::FindLeaderboard("Global"), &l, &SListener::OnFound);
    EXPECT_NE(first, l.FindResult.GetCall());
    EXPECT_EQ(l.Found, 0);
    store::RunCallbacks();
    EXPECT_EQ(l.Found, 1);
    EXPECT_NE(l.Board, 0u);
    // Delivery frees the holder, which can then be given another call.
    EXPECT_FALSE(l.FindResult.IsActive());
    EXPECT_STREQ(store::GetLeaderboardName(l.Board), "Global");

    // Cancelled or unregistered: nothing arrives.
    l.FindResult.Set(store::FindLeaderboard("Global"), &l, &SListener::OnFound);
    l.FindResult.Cancel();
    l.StatsCb.Unregister();
    store::RequestCurrentStats();
    store::RunCallbacks();
    // Both counts would be 2 if either answer had come through.
    EXPECT_EQ(l.Found, 1);
    EXPECT_EQ(l.Stats, 1);
}

// A fresh SListener in each block starts the counts and LastResult from zero. SetSwitches replaces
// the whole set, and members not named take their defaults, so one case does not carry over into
// the next.
TEST_F(StoreTest, EachSwitchChangesWhatItSays)
{
    // From code.
    {
        SListener l;
        store::SetSwitches({.LoggedOff = true});
        EXPECT_FALSE(store::IsLoggedOn());
        EXPECT_FALSE(store::RequestCurrentStats());
        EXPECT_FALSE(store::StoreStats());
        EXPECT_EQ(l.FindBoard("Global", store::LeaderboardSort::Descending), 0u);
        // Logged off, the find is still answered, only with no board, so its handler is not left
        // waiting.
        EXPECT_EQ(l.Found, 1);
    }
    {
        SListener l;
        store::SetSwitches({.RequestFail = true});
        // The request is accepted and its answer fails, whereas LoggedOff above refuses it at the
        // call.
        EXPECT_TRUE(store::RequestCurrentStats());
        store::RunCallbacks();
        EXPECT_EQ(l.LastResult, store::RESULT_FAIL);
        // A failed answer does not count as having received the statistics.
        EXPECT_FALSE(store::GetAchievement("ACHIEVEMENT00", nullptr));
        EXPECT_EQ(l.FindBoard("Global", store::LeaderboardSort::Descending), 0u);
        EXPECT_FALSE(l.IoFailure);
    }
    {
        SListener l;
        store::SetSwitches({.IoFail = true});
        EXPECT_EQ(l.FindBoard("Global", store::LeaderboardSort::Descending), 0u);
        // The io flag is what tells this failure from the one under RequestFail, since both leave
        // no board.
        EXPECT_TRUE(l.IoFailure);
        EXPECT_TRUE(store::StoreStats());
        store::RunCallbacks();
        EXPECT_EQ(l.LastResult, store::RESULT_FAIL);
    }
    {
        SListener l;
        store::SetSwitches({.ZeroHandles = true});
        // A call handle of 0 means that no request was made, so the pass below has nothing to
        // deliver.
        EXPECT_EQ(store::FindOrCreateLeaderboard("Global", store::LeaderboardSort::Descending,
                                                 store::LeaderboardDisplay::Numeric),
                  0u);
        EXPECT_EQ(store::DownloadLeaderboardEntries(1, store::LeaderboardRequest::Global, 1, 10), 0u);
        store::RunCallbacks();
        EXPECT_EQ(l.Found, 0);
    }
    store::SetSwitches({.CloudOff = true});
    EXPECT_FALSE(store::IsCloudEnabledForApp());
    EXPECT_TRUE(store::IsLoggedOn());
    store::SetSwitches({});
    EXPECT_TRUE(store::IsCloudEnabledForApp());

    store::Shutdown();
    store::SetSwitches({.InitFail = true});
    EXPECT_FALSE(store::Init());
    EXPECT_FALSE(store::IsRunning());
    store::SetSwitches({});

    // From the environment, read at start-up.
    const struct
    {
        const char* name;
        // A pointer to member lets one loop check a different flag for each variable.
        bool store::SStoreSwitches::*flag;
    } vars[] = {
        {"ZV_STORE_LOGGED_OFF", &store::SStoreSwitches::LoggedOff},
        {"ZV_STORE_INIT_FAIL", &store::SStoreSwitches::InitFail},
        {"ZV_STORE_CLOUD_OFF", &store::SStoreSwitches::CloudOff},
        {"ZV_STORE_REQUEST_FAIL", &store::SStoreSwitches::RequestFail},
        {"ZV_STORE_IO_FAIL", &store::SStoreSwitches::IoFail},
        {"ZV_STORE_ZERO_HANDLES", &store::SStoreSwitches::ZeroHandles},
    };
    for (const auto& v : vars)
    {
        for (const char* value : {"1", "0"})
        {
            setenv(v.name, value, 1);
            const bool started = store::Init();
            // Being set is not enough: the value "0" has to leave the switch off.
            EXPECT_EQ(store::GetSwitches().*v.flag, value[0] == '1') << v.name << "=" << value;
            // Of the twelve combinations only ZV_STORE_INIT_FAIL=1 may stop the start.
            EXPECT_EQ(started, !(v.flag == &store::SStoreSwitches::InitFail && value[0] == '1')) << v.name;
            // Also called after the failed start, so that each turn begins with a stopped store.
            store::Shutdown();
        }
        unsetenv(v.name);
    }
    setenv("ZV_STORE_CLOUD_OFF", "1", 1);
    ASSERT_TRUE(store::Init());
    EXPECT_FALSE(store::IsCloudEnabledForApp());
    // The fixture does not restore this variable, and a later Init in the same process would read
    // it again.
    unsetenv("ZV_STORE_CLOUD_OFF");
}

TEST_F(StoreTest, AchievementsLastAcrossARestart)
{
    {
        SListener l;
        ReceiveStats(l);
        ASSERT_TRUE(store::SetAchievement("ACHIEVEMENT03"));
        ASSERT_TRUE(store::SetAchievement("ACHIEVEMENT42"));
        ASSERT_TRUE(store::StoreStats());
        store::RunCallbacks();
        EXPECT_EQ(l.Stored, 1);
        EXPECT_EQ(l.LastResult, store::RESULT_OK);
        EXPECT_EQ(l.Achievements, (std::vector<std::string>{"ACHIEVEMENT03", "ACHIEVEMENT42"}));
        // Stored once: a second store reports no achievement again.
        store::StoreStats();
        store::RunCallbacks();
        // OnAchievement only appends, so a size of still 2 means that no new event came.
        EXPECT_EQ(l.Achievements.size(), 2u);
    }
    Restart();
    {
        SListener l;
        ReceiveStats(l);
        bool achieved = false;
        ASSERT_TRUE(store::GetAchievement("ACHIEVEMENT03", &achieved));
        EXPECT_TRUE(achieved);
        ASSERT_TRUE(store::GetAchievement("ACHIEVEMENT04", &achieved));
        EXPECT_FALSE(achieved);

        // A reset before the statistics arrive still counts once stored.
        Restart();
        ASSERT_TRUE(store::ResetAllStats(true));
        // No RunCallbacks follows before the next Restart, so the reset has to last without its
        // answer being delivered.
        ASSERT_TRUE(store::StoreStats());
    }
    Restart();
    {
        SListener l;
        ReceiveStats(l);
        // Starts as true, so the false expected below has to come from the store.
        bool achieved = true;
        ASSERT_TRUE(store::GetAchievement("ACHIEVEMENT03", &achieved));
        EXPECT_FALSE(achieved);
    }

    // A damaged state file starts the store empty instead of failing it.
    store::Shutdown();
    // Written while the store is stopped, so the next Init reads it. After a first line that looks
    // whole come lines with empty fields, a stray word and bytes that cannot be UTF-8.
    Dir.Write("Zorvane/LocalStore/state.txt",
              "zvstore 1\nentry\tX\t1\nboard\t\t9\t9\nach\t\ngarbage\n\xff\xfe");
    ASSERT_TRUE(store::Init());
    SListener l;
    ReceiveStats(l);
    bool achieved = true;
    ASSERT_TRUE(store::GetAchievement("ACHIEVEMENT03", &achieved));
    EXPECT_FALSE(achieved);
}

// Each step works on the board left by the one before, so the ranks and counts hold only in this
// order. Lower scores are better on the ascending board.
TEST_F(StoreTest, LeaderboardsKeepTheBestAndDownloadAroundTheUser)
{
    SListener l;
    const store::LeaderboardHandle board = l.FindBoard("2_123", store::LeaderboardSort::Ascending);
    ASSERT_NE(board, 0u);
    // A board's name stays readable while more boards are created.
    const char* name = store::GetLeaderboardName(board);
    // Enough boards to make a growing container move its elements, which could leave the pointer
    // taken above dangling.
    for (int race = 0; race < 40; ++race)
        ASSERT_NE(l.FindBoard(("0_" + std::to_string(race)).c_str(), store::LeaderboardSort::Ascending), 0u);
    EXPECT_STREQ(name, "2_123");

    const struct
    {
        int32_t score;
        bool changed;
        int rankNew;
        int rankPrevious;
    } uploads[] = {
        {65000, true, 1, 0},  // first entry
        {70000, false, 1, 1}, // slower: kept out
        {64999, true, 1, 1},  // better by a millisecond
    };
    for (const auto& u : uploads)
    {
        l.UploadScore(board, u.score, 50100);
        // Success says that the upload was handled, not that it beat the kept score: 70000
        // succeeds with ScoreChanged false.
        ASSERT_TRUE(l.Upload.Success);
        EXPECT_EQ(l.Upload.ScoreChanged, u.changed) << u.score;
        EXPECT_EQ(l.Upload.GlobalRankNew, u.rankNew) << u.score;
        EXPECT_EQ(l.Upload.GlobalRankPrevious, u.rankPrevious) << u.score;
    }

    // Fourteen faster players put the user at rank 15 of 15.
    for (int i = 0; i < 14; ++i)
    {
        // The scores run from 60000 to 61300, all below the user's 64999, and the details from
        // 50200 to 50213.
        const int32_t detail = 50200 + i;
        ASSERT_TRUE(store::SeedLeaderboardEntry("2_123", store::LeaderboardSort::Ascending, 1000 + i,
                                                ("Rival " + std::to_string(i)).c_str(), 60000 + i * 100,
                                                &detail, 1));
    }
    EXPECT_EQ(store::GetLeaderboardEntryCount(board), 15);
    EXPECT_STREQ(store::GetFriendPersonaName(1003), "Rival 3");

    // From rank 15 the offsets -4 to 5 ask for ranks 11 to 20. Only 15 exist, so the window of ten
    // slides up to 6 to 15 instead of shrinking.
    l.Download(board, store::LeaderboardRequest::GlobalAroundUser, -4, 5);
    EXPECT_EQ(l.Ranks, (std::vector<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15})); // moved to stay on the board
    EXPECT_EQ(l.Details.back(), 50100);
    EXPECT_EQ(l.Users.back(), store::GetUserId());
    // The entries live only while their result is delivered.
    EXPECT_FALSE(store::GetDownloadedLeaderboardEntry(l.Downloaded, 0, nullptr, nullptr, 0));

    l.Download(board, store::LeaderboardRequest::Global, 1, 10);
    ASSERT_EQ(l.Ranks.size(), 10u);
    EXPECT_EQ(l.Ranks.front(), 1);
    // Rank 1 is "Rival 0" with 60000, seeded with this detail.
    EXPECT_EQ(l.Details.front(), 50200);

    // Better than everyone: rank 1, and the window starts at the top.
    l.UploadScore(board, 59000, 50300);
    EXPECT_EQ(l.Upload.GlobalRankNew, 1);
    EXPECT_EQ(l.Upload.GlobalRankPrevious, 15);
    // From rank 1 the same offsets ask for ranks -3 to 6, so the window slides the other way, to 1
    // to 10.
    l.Download(board, store::LeaderboardRequest::GlobalAroundUser, -4, 5);
    EXPECT_EQ(l.Ranks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // A board without the user's entry has nothing around the user.
    const store::LeaderboardHandle global = l.FindBoard("Global", store::LeaderboardSort::Descending);
    l.Download(global, store::LeaderboardRequest::GlobalAroundUser, -4, 5);
    EXPECT_TRUE(l.Ranks.empty());
    // The empty answer counts too: its handler ran like those of the three downloads before it.
    EXPECT_EQ(l.Downloads, 4);

    // A descending board keeps the higher score; everything survives a restart.
    l.UploadScore(global, 300, 50100);
    l.UploadScore(global, 200, 50100);
    EXPECT_FALSE(l.Upload.ScoreChanged);
    Restart();
    SListener again;
    l.FindResult.Cancel();
    // FindLeaderboard and not FindBoard, which would create a missing board and so hide that it
    // was lost.
    again.FindResult.Set(store::FindLeaderboard("2_123"), &again, &SListener::OnFound);
    store::RunCallbacks();
    ASSERT_NE(again.Board, 0u);
    EXPECT_EQ(store::GetLeaderboardEntryCount(again.Board), 15);
    again.Download(again.Board, store::LeaderboardRequest::Global, 1, 1);
    // The detail sent with 59000, the user's best score, so score and detail were saved together.
    EXPECT_EQ(again.Details, (std::vector<int32_t>{50300}));
    EXPECT_EQ(again.Users.front(), store::GetUserId());
    EXPECT_STREQ(store::GetFriendPersonaName(1013), "Rival 13");
    const store::LeaderboardHandle globalAgain =
        again.FindBoard("Global", store::LeaderboardSort::Descending);
    again.Download(globalAgain, store::LeaderboardRequest::Global, 1, 10);
    // Two uploads by one user make one entry. FindBoard may create the board, so it is this entry
    // that proves the old one was loaded.
    ASSERT_EQ(again.Ranks.size(), 1u);
}

TEST_F(StoreTest, RemoteStorageRoundTrip)
{
    EXPECT_FALSE(store::FileExists("profile.dat"));
    EXPECT_EQ(store::GetFileSize("profile.dat"), 0);

    std::vector<uint8_t> block(2908);
    // A pattern that changes from byte to byte, so data read back at a shifted position would not
    // match.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    const int32_t count = 1;
    const uint32_t id = 0xDEADBEEF;
    store::WriteStreamHandle w = store::FileWriteStreamOpen("profile.dat");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(store::FileWriteStreamWriteChunk(w, block.data(), static_cast<int32_t>(block.size())));
    ASSERT_TRUE(store::FileWriteStreamWriteChunk(w, &count, 4));
    ASSERT_TRUE(store::FileWriteStreamWriteChunk(w, &id, 4));
    EXPECT_FALSE(store::FileExists("profile.dat")); // nothing until the close
    ASSERT_TRUE(store::FileWriteStreamClose(w));
    EXPECT_FALSE(store::FileWriteStreamWriteChunk(w, &id, 4)); // closed

    ASSERT_TRUE(store::FileExists("profile.dat"));
    // The three chunks end up back to back: 2908 + 4 + 4 = 2916 bytes.
    ASSERT_EQ(store::GetFileSize("profile.dat"), 2916);
    std::vector<uint8_t> back(4000);
    // The buffer is larger than the file, and the result is the number of bytes read, not the room
    // offered.
    ASSERT_EQ(store::FileRead("profile.dat", back.data(), static_cast<int32_t>(back.size())), 2916);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin()));
    // The first byte after the block is the low byte of count, which is 1 on a little-endian
    // machine.
    EXPECT_EQ(back[2908], 1);
    EXPECT_TRUE(fs::exists(Dir.Path() / "Zorvane/LocalStore/Remote/profile.dat"));

    // Cancelled, or closed under an I/O failure: the old file stays.
    w = store::FileWriteStreamOpen("profile.dat");
    store::FileWriteStreamWriteChunk(w, "x", 1);
    EXPECT_TRUE(store::FileWriteStreamCancel(w));
    store::SetSwitches({.IoFail = true});
    w = store::FileWriteStreamOpen("profile.dat");
    store::FileWriteStreamWriteChunk(w, "x", 1);
    EXPECT_FALSE(store::FileWriteStreamClose(w));
    // Reads fail as well while IoFail is on, even though the file is there.
    EXPECT_EQ(store::FileRead("profile.dat", back.data(), 10), 0);
    store::SetSwitches({});
    // Still the full size and not 1, so neither of the one-byte streams replaced the file.
    EXPECT_EQ(store::GetFileSize("profile.dat"), 2916);

    // Only plain names.
    for (const char* bad : {"", "..", "../profile.dat", "a/b", "a\\b", "/etc/passwd"})
    {
        // The backslash is refused too, although Linux allows it in a file name.
        EXPECT_EQ(store::FileWriteStreamOpen(bad), 0u) << bad;
        EXPECT_FALSE(store::FileExists(bad)) << bad;
    }
}

TEST_F(StoreTest, IdentityAndOverlayPosition)
{
    EXPECT_GT(std::string(store::GetPersonaName()).size(), 0u);
    store::SetPersonaName("Jos\xc3\xa9");
    EXPECT_STREQ(store::GetPersonaName(), "Jos\xc3\xa9"); // kept as UTF-8
    EXPECT_STREQ(store::GetFriendPersonaName(store::GetUserId()), "Jos\xc3\xa9");
    // Null takes the set name away again; the test checks only that the old one is gone, not what
    // replaces it.
    store::SetPersonaName(nullptr);
    EXPECT_STRNE(store::GetPersonaName(), "Jos\xc3\xa9");
    // An unknown user gives an empty string and not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(store::GetFriendPersonaName(42), "");
    store::SetOverlayNotificationPosition(store::NotificationPosition::BottomLeft);
    EXPECT_EQ(store::GetOverlayNotificationPosition(), store::NotificationPosition::BottomLeft);
    EXPECT_NE(store::GetAppId(), 0u);
}

TEST_F(StoreTest, RequestsFromOtherThreadsAllArrive)
{
    SListener l;
    ReceiveStats(l);
    // Found before the threads start, so they share one handle and never touch the listener.
    const store::LeaderboardHandle board = l.FindBoard("Global", store::LeaderboardSort::Descending);
    constexpr int THREADS = 4;
    constexpr int EACH = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [t, board]
            {
                for (int i = 0; i < EACH; ++i)
                {
                    // Each thread has its own range, 0 to 49 for the first and 150 to 199 for the
                    // last, so no achievement is set twice and 200 events are due.
                    store::SetAchievement(("ACHIEVEMENT" + std::to_string(t * EACH + i)).c_str());
                    store::UploadLeaderboardScore(board, store::LeaderboardUpload::KeepBest, t * EACH + i,
                                                  nullptr, 0);
                    store::StoreStats();
                }
            });
    // These passes overlap with the threads still making requests. Handlers run inside
    // RunCallbacks, which only this thread calls, so the listener's counters need no lock.
    for (int i = 0; i < 100; ++i)
        store::RunCallbacks();
    for (std::thread& t : threads)
        t.join();
    // After the joins nothing more can be queued, so this pass delivers all that is left.
    store::RunCallbacks();
    EXPECT_EQ(l.Stored, THREADS * EACH);
    EXPECT_EQ(l.Achievements.size(), size_t{THREADS * EACH});
    l.Download(board, store::LeaderboardRequest::Global, 1, 1);
    // All 200 uploads came from the same user, so they share a single entry.
    ASSERT_EQ(l.Ranks.size(), 1u);
}
