#pragma once
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/store/StoreCallbacks.h"
#include "platform/store/UserStats.h"

constexpr int32_t LEADERBOARD_TABLE_ENTRIES = 10;
constexpr int32_t LEADERBOARD_TABLE_DETAILS = 3;

// The last download, as the leaderboards page reads it once Ready is set.
// Written on the main thread only.
struct SLeaderboardTable
{
    plat::store::SLeaderboardEntry Entries[LEADERBOARD_TABLE_ENTRIES];
    int32_t Details[LEADERBOARD_TABLE_ENTRIES][LEADERBOARD_TABLE_DETAILS];
    int32_t Count; // entries filled, at most LEADERBOARD_TABLE_ENTRIES
    bool Ready;    // the download ended (successfully or not)
};

// All zero at program start.
extern SLeaderboardTable g_LeaderboardEntries;

// Time-trial boards ("<class>_<race id>", lower is better, times in
// milliseconds) and the "Global" board (higher is better) ranking players by
// their total score. Every request is asynchronous and continues in its
// handler, which the store runs from RunCallbacks on the main thread.
//
// Each kind of request (race-time upload, global-score upload, download)
// has holders of its own, so one kind never drops another's pending
// request; a newer request of the same kind replaces the older one. A
// request made on another thread is queued and issued by the main thread's
// next Update.
class CLeaderboards
{
public:
    // The race session's leaderboard rank and previous rank, which the
    // race-time upload writes. Construct on the main thread.
    CLeaderboards(int32_t& sessionRank, int32_t& sessionPreviousRank);
    ~CLeaderboards() = default; // the holders unregister themselves
    CLeaderboards(const CLeaderboards&) = delete;
    CLeaderboards& operator=(const CLeaderboards&) = delete;

    // A new best time-trial time (seconds) for the car class (0 to 4) on
    // the race; the session's rank goes to -1 until the upload reports one.
    void UploadRaceTime(int32_t carClass, uint32_t raceId, float timeSeconds, int32_t carIndex);
    void UploadGlobalScore(int32_t score, int32_t carIndex);
    // Race id 0 names "Global". globalTop asks for ranks 1 to 10, otherwise
    // the ten around the player (-4 to 5). The page then polls
    // g_LeaderboardEntries.Ready.
    void DownloadLeaderboard(uint32_t raceId, int32_t carClass, bool globalTop);

    // Main thread, each update just before the store's callbacks run:
    // issues what other threads asked for.
    void Update();

    // Handlers of the call results.
    void OnRaceTimeBoardFound(const plat::store::SLeaderboardFindResult* result, bool ioFailure);
    void OnRaceTimeUploaded(const plat::store::SLeaderboardScoreUploaded* result, bool ioFailure);
    void OnGlobalBoardFound(const plat::store::SLeaderboardFindResult* result, bool ioFailure);
    void OnGlobalScoreUploaded(const plat::store::SLeaderboardScoreUploaded* result, bool ioFailure);
    void OnDownloadBoardFound(const plat::store::SLeaderboardFindResult* result, bool ioFailure);
    void OnLeaderboardDownloaded(const plat::store::SLeaderboardScoresDownloaded* result, bool ioFailure);

    // Whether any request of the kind is outstanding with the store.
    bool IsRaceTimePending() const { return RaceTimeFind.IsActive() || RaceTimeUpload.IsActive(); }
    bool IsGlobalPending() const { return GlobalFind.IsActive() || GlobalUpload.IsActive(); }
    bool IsDownloadPending() const { return DownloadFind.IsActive() || DownloadEntries.IsActive(); }

    // Board of the last download, 0 for none.
    plat::store::LeaderboardHandle DownloadBoard = 0;

private:
    template <class T> using Holder = plat::store::CallResult<CLeaderboards, T>;

    struct SRaceTimeRequest
    {
        int32_t CarClass;
        uint32_t RaceId;
        float TimeSeconds;
        int32_t CarIndex;
    };
    struct SGlobalRequest
    {
        int32_t Score;
        int32_t CarIndex;
    };
    struct SDownloadRequest
    {
        uint32_t RaceId;
        int32_t CarClass;
        bool GlobalTop;
    };

    bool OnMainThread() const { return std::this_thread::get_id() == MainThread; }
    void IssueRaceTime(const SRaceTimeRequest& request);
    void IssueGlobal(const SGlobalRequest& request);
    void IssueDownload(const SDownloadRequest& request);
    void EndDownloadEmpty();

    int32_t& SessionRank;
    int32_t& SessionPreviousRank;
    std::thread::id MainThread;

    // What the pending requests upload once their board is found.
    int32_t RaceDetail = 0;
    int32_t RaceScore = 0;
    int32_t GlobalDetail = 0;
    int32_t GlobalScore = 0;
    // Window of the pending download.
    int32_t DownloadStart = 0;
    int32_t DownloadEnd = 0;
    bool DownloadAroundUser = false;

    Holder<plat::store::SLeaderboardFindResult> RaceTimeFind;
    Holder<plat::store::SLeaderboardScoreUploaded> RaceTimeUpload;
    Holder<plat::store::SLeaderboardFindResult> GlobalFind;
    Holder<plat::store::SLeaderboardScoreUploaded> GlobalUpload;
    Holder<plat::store::SLeaderboardFindResult> DownloadFind;
    Holder<plat::store::SLeaderboardScoresDownloaded> DownloadEntries;

    // Requests from other threads, one slot per kind: a newer one replaces
    // the one waiting, as it would replace it on the holder.
    std::mutex QueueLock;
    bool RaceTimeQueued = false;
    bool GlobalQueued = false;
    bool DownloadQueued = false;
    SRaceTimeRequest QueuedRaceTime{};
    SGlobalRequest QueuedGlobal{};
    SDownloadRequest QueuedDownload{};
};
