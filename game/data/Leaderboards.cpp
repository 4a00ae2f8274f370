/*
 * Uploads scores to the store's leaderboards and downloads up to ten entries from them. Each
 * request is a chain: find the board, then, from that call's handler, upload or download, with the
 * values for the second step kept in members meanwhile. Requests start at once on the constructing
 * thread; those from other threads wait in slots guarded by QueueLock until Update issues them.
 * Race uploads report through the two session ranks, downloads through g_LeaderboardEntries and
 * its Ready flag.
 */
#include "game/data/Leaderboards.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace store = plat::store;

SLeaderboardTable g_LeaderboardEntries = {};

namespace
{

constexpr const char* GLOBAL_BOARD = "Global";

} // namespace

CLeaderboards::CLeaderboards(int32_t& sessionRank, int32_t& sessionPreviousRank)
    : SessionRank(sessionRank), SessionPreviousRank(sessionPreviousRank),
      MainThread(std::this_thread::get_id())
{
}

void CLeaderboards::UploadRaceTime(int32_t carClass, uint32_t raceId, float timeSeconds, int32_t carIndex)
{
    const SRaceTimeRequest request{carClass, raceId, timeSeconds, carIndex};
    if (OnMainThread())
    {
        IssueRaceTime(request);
        return;
    }
    std::lock_guard lock(QueueLock);
    QueuedRaceTime = request;
    RaceTimeQueued = true;
}

void CLeaderboards::UploadGlobalScore(int32_t score, int32_t carIndex)
{
    const SGlobalRequest request{score, carIndex};
    if (OnMainThread())
    {
        IssueGlobal(request);
        return;
    }
    std::lock_guard lock(QueueLock);
    QueuedGlobal = request;
    GlobalQueued = true;
}

void CLeaderboards::DownloadLeaderboard(uint32_t raceId, int32_t carClass, bool globalTop)
{
    const SDownloadRequest request{raceId, carClass, globalTop};
    if (OnMainThread())
    {
        IssueDownload(request);
        return;
    }
    std::lock_guard lock(QueueLock);
    QueuedDownload = request;
    DownloadQueued = true;
}

void CLeaderboards::Update()
{
    bool raceTime, global, download;
    SRaceTimeRequest raceTimeRequest;
    SGlobalRequest globalRequest;
    SDownloadRequest downloadRequest;
    {
        // Copies the slots and clears their flags in one locked step, then issues after the lock
        // is released, so a thread posting a request does not wait for store calls. A request
        // posted after this block stays queued for the next Update.
        std::lock_guard lock(QueueLock);
        raceTime = RaceTimeQueued;
        global = GlobalQueued;
        download = DownloadQueued;
        raceTimeRequest = QueuedRaceTime;
        globalRequest = QueuedGlobal;
        downloadRequest = QueuedDownload;
        RaceTimeQueued = GlobalQueued = DownloadQueued = false;
    }
    if (raceTime)
        IssueRaceTime(raceTimeRequest);
    if (global)
        IssueGlobal(globalRequest);
    if (download)
        IssueDownload(downloadRequest);
}

void CLeaderboards::IssueRaceTime(const SRaceTimeRequest& request)
{
    // Set before any check, so each early exit here or in the handlers leaves the rank at -1.
    // SessionPreviousRank keeps its old value until an upload succeeds.
    SessionRank = -1;
    // Truncated, not rounded, to whole milliseconds; a time that does not
    // fit a score is no time to rank.
    const float milliseconds = request.TimeSeconds * 1000.0f;
    // Has to come before the cast below, as converting a float outside the int32_t range is
    // undefined. The upper test is >= 2147483648 because a float cannot hold 2147483647 exactly.
    if (!std::isfinite(milliseconds) || milliseconds < -2147483648.0f || milliseconds >= 2147483648.0f)
        return;
    char name[store::LEADERBOARD_NAME_MAX];
    // Class 2 on race 17 gives "2_17". IssueDownload must build the same text to find the board
    // again.
    std::snprintf(name, sizeof(name), "%i_%u", request.CarClass, request.RaceId);
    const store::CallHandle call = store::FindOrCreateLeaderboard(
        name, store::LeaderboardSort::Ascending, store::LeaderboardDisplay::TimeMilliseconds);
    if (call == 0)
        return;
    // Stored only once the find call exists: if the store refuses it, an older find still pending
    // keeps its own score and car.
    RaceDetail = request.CarIndex;
    // 83.4567 seconds becomes 83456.
    RaceScore = static_cast<int32_t>(milliseconds);
    RaceTimeFind.Set(call, this, &CLeaderboards::OnRaceTimeBoardFound);
}

void CLeaderboards::OnRaceTimeBoardFound(const store::SLeaderboardFindResult* result, bool ioFailure)
{
    if (!result->Found || ioFailure)
        return;
    const store::CallHandle call = store::UploadLeaderboardScore(
        result->Board, store::LeaderboardUpload::KeepBest, RaceScore, &RaceDetail, 1);
    if (call != 0)
        RaceTimeUpload.Set(call, this, &CLeaderboards::OnRaceTimeUploaded);
}

void CLeaderboards::OnRaceTimeUploaded(const store::SLeaderboardScoreUploaded* result, bool ioFailure)
{
    // A new rank of 0 counts as no rank, so the session stays at -1.
    if (ioFailure || !result->Success || result->GlobalRankNew == 0)
        return;
    SessionRank = result->GlobalRankNew;
    SessionPreviousRank = result->GlobalRankPrevious;
}

void CLeaderboards::IssueGlobal(const SGlobalRequest& request)
{
    const store::CallHandle call = store::FindOrCreateLeaderboard(
        GLOBAL_BOARD, store::LeaderboardSort::Descending, store::LeaderboardDisplay::Numeric);
    if (call == 0)
        return;
    // As with race times, an older pending find keeps its values when the new call fails.
    GlobalScore = request.Score;
    GlobalDetail = request.CarIndex;
    GlobalFind.Set(call, this, &CLeaderboards::OnGlobalBoardFound);
}

void CLeaderboards::OnGlobalBoardFound(const store::SLeaderboardFindResult* result, bool ioFailure)
{
    if (!result->Found || ioFailure)
        return;
    const store::CallHandle call = store::UploadLeaderboardScore(
        result->Board, store::LeaderboardUpload::KeepBest, GlobalScore, &GlobalDetail, 1);
    if (call != 0)
        GlobalUpload.Set(call, this, &CLeaderboards::OnGlobalScoreUploaded);
}

// Exists so that GlobalUpload has a handler to run; IsGlobalPending watches that holder.
void CLeaderboards::OnGlobalScoreUploaded(const store::SLeaderboardScoreUploaded*, bool)
{
    // Nothing shows the global rank.
}

void CLeaderboards::IssueDownload(const SDownloadRequest& request)
{
    // The former rows and count stay in the table for now, so this flag alone tells the page not
    // to read them as the new board's.
    g_LeaderboardEntries.Ready = false;
    DownloadBoard = 0;
    // The older download, at whichever step it is, must not fill the table.
    DownloadFind.Cancel();
    DownloadEntries.Cancel();
    DownloadAroundUser = !request.GlobalTop;
    // Both windows span ten rows, the table's capacity: 1 to 10, or four before the player, the
    // player and five after. A wider window would be cut off in OnLeaderboardDownloaded.
    DownloadStart = request.GlobalTop ? 1 : -4;
    DownloadEnd = request.GlobalTop ? 10 : 5;
    char name[store::LEADERBOARD_NAME_MAX];
    if (request.RaceId != 0)
        std::snprintf(name, sizeof(name), "%i_%u", request.CarClass, request.RaceId);
    else
        std::snprintf(name, sizeof(name), "%s", GLOBAL_BOARD);
    // Finds without creating, unlike the uploads, so looking at a board nobody has uploaded to
    // does not make one.
    const store::CallHandle call = store::FindLeaderboard(name);
    if (call == 0)
    {
        EndDownloadEmpty(); // no store: show an empty board rather than wait for ever
        return;
    }
    DownloadFind.Set(call, this, &CLeaderboards::OnDownloadBoardFound);
}

// Common exit for a request that stops before its entries arrive. Such a path must come through
// here, as nothing else would set Ready until another download.
void CLeaderboards::EndDownloadEmpty()
{
    g_LeaderboardEntries.Count = 0;
    g_LeaderboardEntries.Ready = true;
    DownloadBoard = 0;
}

void CLeaderboards::OnDownloadBoardFound(const store::SLeaderboardFindResult* result, bool ioFailure)
{
    if (!result->Found || ioFailure)
    {
        EndDownloadEmpty();
        return;
    }
    DownloadBoard = result->Board;
    const store::CallHandle call = store::DownloadLeaderboardEntries(
        result->Board,
        DownloadAroundUser ? store::LeaderboardRequest::GlobalAroundUser : store::LeaderboardRequest::Global,
        DownloadStart, DownloadEnd);
    if (call == 0)
    {
        EndDownloadEmpty();
        return;
    }
    DownloadEntries.Set(call, this, &CLeaderboards::OnLeaderboardDownloaded);
}

void CLeaderboards::OnLeaderboardDownloaded(const store::SLeaderboardScoresDownloaded* result, bool ioFailure)
{
    // An I/O failure counts as zero entries, and the result is not read then. The limits below
    // keep the loop inside the table.
    int32_t n = ioFailure ? 0 : result->EntryCount;
    if (n > LEADERBOARD_TABLE_ENTRIES)
        n = LEADERBOARD_TABLE_ENTRIES;
    if (n < 0)
        n = 0;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        // Rows are packed by filled, not by i, so an entry the store fails to deliver leaves no
        // gap: of three entries with the second failing, the first and third land in rows 0 and 1
        // and Count is 2.
        store::SLeaderboardEntry& entry = g_LeaderboardEntries.Entries[filled];
        int32_t* details = g_LeaderboardEntries.Details[filled];
        // Clears what an earlier download or a failed attempt left in this row, in case the entry
        // has fewer details than the table has room for.
        std::memset(details, 0, sizeof(g_LeaderboardEntries.Details[filled]));
        if (store::GetDownloadedLeaderboardEntry(result->Entries, i, &entry, details,
                                                 LEADERBOARD_TABLE_DETAILS))
            ++filled;
    }
    if (filled == 0)
        DownloadBoard = 0;
    g_LeaderboardEntries.Count = filled;
    g_LeaderboardEntries.Ready = true;
}
