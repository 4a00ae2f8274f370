#pragma once
#include "platform/store/Store.h"

#include <cstdint>

namespace plat::store
{

using LeaderboardHandle = uint64_t;  // 0 = none
using LeaderboardEntries = uint64_t; // downloaded entries, valid inside their call result

constexpr int LEADERBOARD_DETAILS_MAX = 64;
constexpr int LEADERBOARD_NAME_MAX = 128;

enum class LeaderboardSort : int32_t
{
    None = 0,
    Ascending = 1,  // lower is better
    Descending = 2, // higher is better
};

enum class LeaderboardDisplay : int32_t
{
    None = 0,
    Numeric = 1,
    TimeSeconds = 2,
    TimeMilliseconds = 3,
};

enum class LeaderboardUpload : int32_t
{
    None = 0,
    KeepBest = 1,    // a score that is not better leaves the entry
    ForceUpdate = 2, // the score replaces the entry
};

enum class LeaderboardRequest : int32_t
{
    Global = 0,           // ranks start to end, from 1
    GlobalAroundUser = 1, // start and end relative to the user's rank
};

// Events. Callbacks: stats received, stats stored, achievement stored.
struct SUserStatsReceived
{
    static constexpr int CALLBACK_ID = 1101;
    uint64_t GameId; // the app id in the low 32 bits
    int32_t Result;  // StoreResult
    UserId User;
};

struct SUserStatsStored
{
    static constexpr int CALLBACK_ID = 1102;
    uint64_t GameId;
    int32_t Result;
};

struct SUserAchievementStored
{
    static constexpr int CALLBACK_ID = 1103;
    uint64_t GameId;
    char AchievementName[128];
};

// Call results of the leaderboard requests.
struct SLeaderboardFindResult
{
    static constexpr int CALLBACK_ID = 1104;
    LeaderboardHandle Board; // 0 when not found
    bool Found;
};

struct SLeaderboardScoresDownloaded
{
    static constexpr int CALLBACK_ID = 1105;
    LeaderboardHandle Board;
    LeaderboardEntries Entries;
    int32_t EntryCount;
};

struct SLeaderboardScoreUploaded
{
    static constexpr int CALLBACK_ID = 1106;
    bool Success;
    LeaderboardHandle Board;
    int32_t Score;
    bool ScoreChanged;          // the entry took the new score
    int32_t GlobalRankNew;      // the user's rank after the upload
    int32_t GlobalRankPrevious; // before it, 0 when the user had no entry
};

// One downloaded entry (32 bytes).
struct SLeaderboardEntry
{
    UserId User;
    int32_t GlobalRank; // from 1
    int32_t Score;
    int32_t DetailCount;
    uint64_t UgcHandle; // user content; always 0 here
};

// Achievements and statistics. Get and Set need the user's statistics to
// have arrived (a successful RequestCurrentStats delivered by RunCallbacks);
// before that they return false.
bool RequestCurrentStats(); // false when not running or logged off; the answer is SUserStatsReceived
bool GetAchievement(const char* name, bool* achieved);
bool SetAchievement(const char* name);
bool ClearAchievement(const char* name);
// Writes the statistics to the store's state file; answered by
// SUserStatsStored and one SUserAchievementStored per achievement set since
// the last store. False when not running or logged off.
bool StoreStats();
// Clears every statistic (and every achievement when asked); StoreStats
// makes it last.
bool ResetAllStats(bool achievementsToo);

// Leaderboards; each request answers with the call result named.
CallHandle FindOrCreateLeaderboard(const char* name, LeaderboardSort sort,
                                   LeaderboardDisplay display); // find result
CallHandle FindLeaderboard(const char* name);                   // find result
CallHandle UploadLeaderboardScore(LeaderboardHandle board, LeaderboardUpload method, int32_t score,
                                  const int32_t* details, int detailCount); // score uploaded
// Entries of the window, in rank order; around the user the window keeps
// its size and moves to stay inside the board, and it is empty when the user
// has no entry.
CallHandle DownloadLeaderboardEntries(LeaderboardHandle board, LeaderboardRequest request, int start,
                                      int end); // scores downloaded
// Entry index of a download, with up to maxDetails detail values.
bool GetDownloadedLeaderboardEntry(LeaderboardEntries entries, int index, SLeaderboardEntry* entry,
                                   int32_t* details, int maxDetails);
// "" for an unknown handle; valid until the next Init.
const char* GetLeaderboardName(LeaderboardHandle board);
int GetLeaderboardEntryCount(LeaderboardHandle board);

// Puts another user's entry on a board (created with the given sort when
// missing), for tests and sample boards; kept like any other entry.
bool SeedLeaderboardEntry(const char* board, LeaderboardSort sort, UserId user, const char* personaName,
                          int32_t score, const int32_t* details, int detailCount);

} // namespace plat::store
