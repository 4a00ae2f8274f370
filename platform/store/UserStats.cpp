/*
 * Keeps achievements and leaderboards in one shared state object and mirrors them to a
 * tab-separated text file. The public calls lock the state's mutex before touching it. Requests do
 * their work at once but queue the outcome as an event or call result, while the getters, the
 * achievement setters and the seeding call answer directly. A leaderboard goes from find, which
 * gives a handle, to upload or download, and a download leaves a snapshot that is read entry by
 * entry. Ranks are positions in the sorted entry list, so whatever adds an entry must sort the
 * board before a rank is read.
 */
#include "platform/store/UserStats.h"

#include "platform/os/UserFolder.h"
#include "platform/store/StoreState.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace plat::store
{

using namespace detail;

namespace
{

constexpr const char* STATE_FILE = "/state.txt";
// First line of the file; loading ignores a file that starts with anything else, so a change here
// discards existing saves.
constexpr const char* STATE_MAGIC = "zvstore 1";

// Names go into a tab-separated file: no control characters, bounded.
bool IsValidName(const char* name)
{
    if (!name || !*name)
        return false;
    size_t n = 0;
    // n counts the characters before p, so 128 characters pass and a 129th fails. Rejecting
    // control characters keeps tabs and newlines out of the saved lines, which have no escaping.
    for (const char* p = name; *p; ++p, ++n)
        if (static_cast<unsigned char>(*p) < 0x20 || n >= LEADERBOARD_NAME_MAX)
            return false;
    return true;
}

// Unlike IsValidName this repairs instead of rejecting: control characters are dropped, the rest
// is cut at 127 bytes, and null gives an empty name.
std::string CleanPersona(const char* name)
{
    std::string out;
    for (const char* p = name ? name : ""; *p && out.size() < 127; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20)
            out.push_back(*p);
    return out;
}

bool ParseInt64(const std::string& text, long long& out)
{
    // strtoll on an empty string stops at its terminator, which the check at the end would take
    // for a parsed 0.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: for "12x" end stops at the x and the parse fails. errno is
    // cleared beforehand because strtoll sets it on overflow but never resets it.
    return errno == 0 && end && *end == 0;
}

bool ParseUInt64(const std::string& text, unsigned long long& out)
{
    // strtoull accepts a minus sign and wraps the value, so "-1" would otherwise become the
    // largest id.
    if (text.empty() || text[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

bool ParseInt32(const std::string& text, int32_t& out)
{
    long long v;
    // The range is checked on the wide value, before the cast could lose bits; out is left
    // untouched on failure.
    if (!ParseInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Gives at least one field even for an empty line, so callers may read the first without a check.
// Empty fields are kept: "a", a tab and nothing more gives two fields.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string cur;
    for (char c : line)
    {
        if (c == '\t')
        {
            fields.push_back(cur);
            cur.clear();
        }
        else
            cur.push_back(c);
    }
    fields.push_back(cur);
    return fields;
}

// Strict, so an equal score is not better and KeepBest keeps the older entry. Any sort other than
// Ascending counts as higher is better.
bool Better(LeaderboardSort sort, int32_t a, int32_t b)
{
    return sort == LeaderboardSort::Ascending ? a < b : a > b;
}

// Equal scores are ordered by sequence, so whoever got there first ranks higher. On an ascending
// board, scores 50 (sequence 3), 40 (5) and 50 (1) become 40, 50 (1), 50 (3).
void SortBoard(SBoard& board)
{
    std::stable_sort(board.Entries.begin(), board.Entries.end(),
                     [&](const SBoardEntry& a, const SBoardEntry& b)
                     {
                         if (a.Score != b.Score)
                             return Better(board.Sort, a.Score, b.Score);
                         return a.Sequence < b.Sequence;
                     });
}

SBoard* FindBoard(SState& s, const std::string& name)
{
    for (SBoard& b : s.Boards)
        if (b.Name == name)
            return &b;
    return nullptr;
}

// A handle is the board's position plus one, which leaves 0 for none. Boards are only appended in
// this code; removing or reordering them would make handles already given out point at other
// boards.
SBoard* BoardOf(SState& s, LeaderboardHandle handle)
{
    if (handle == 0 || handle > s.Boards.size())
        return nullptr;
    return &s.Boards[handle - 1];
}

// The inverse of BoardOf. A null board matches no address and gives 0, which Find relies on for
// its not-found result.
LeaderboardHandle HandleOf(const SState& s, const SBoard* board)
{
    for (size_t i = 0; i < s.Boards.size(); ++i)
        if (&s.Boards[i] == board)
            return static_cast<LeaderboardHandle>(i) + 1;
    return 0;
}

// The rank is the index plus one, and 0 means no entry. It is a true rank only while the board is
// sorted, and it assumes one entry per user.
int RankOf(const SBoard& board, UserId user)
{
    for (size_t i = 0; i < board.Entries.size(); ++i)
        if (board.Entries[i].User == user)
            return static_cast<int>(i) + 1;
    return 0;
}

bool Usable(const SState& s)
{
    return s.Running && !Effective(s).LoggedOff;
}

std::vector<int32_t> CopyDetails(const int32_t* details, int count)
{
    if (!details || count <= 0)
        return {};
    // Longer lists are cut to 64 values, the same limit LoadState enforces, so a saved entry can
    // be read back.
    count = std::min(count, LEADERBOARD_DETAILS_MAX);
    return std::vector<int32_t>(details, details + count);
}

} // namespace

namespace detail
{

// Adds to the state it is given without clearing it and takes no lock itself. A malformed line is
// skipped and the rest of the file still loads.
void LoadState(SState& s)
{
    std::ifstream in(s.Folder + STATE_FILE, std::ios::binary);
    if (!in)
        return;
    std::string line;
    if (!std::getline(in, line) || line != STATE_MAGIC)
        return; // not ours: start empty, the next save replaces it
    while (std::getline(in, line))
    {
        const std::vector<std::string> f = SplitTabs(line);
        // False means not pending: the achievement was already saved, so StoreStats does not
        // announce it again.
        if (f[0] == "ach" && f.size() == 2 && IsValidName(f[1].c_str()))
            s.Achievements[f[1]] = false;
        else if (f[0] == "user" && f.size() == 3)
        {
            unsigned long long id;
            if (ParseUInt64(f[1], id))
                s.Users[id] = CleanPersona(f[2].c_str());
        }
        else if (f[0] == "board" && f.size() == 4 && IsValidName(f[1].c_str()) && !FindBoard(s, f[1]))
        {
            int32_t sort, display;
            // Both numbers are checked against the enums' ranges before the casts below.
            if (!ParseInt32(f[2], sort) || !ParseInt32(f[3], display) || sort < 0 || sort > 2 ||
                display < 0 || display > 3)
                continue;
            SBoard b;
            b.Name = f[1];
            b.Sort = static_cast<LeaderboardSort>(sort);
            b.Display = static_cast<LeaderboardDisplay>(display);
            s.Boards.push_back(std::move(b));
        }
        else if (f[0] == "entry" && f.size() == 6)
        {
            SBoard* board = FindBoard(s, f[1]);
            unsigned long long user, sequence;
            SBoardEntry e;
            // The board's line must come before its entries, as SaveState writes them. A second
            // entry for the same user is dropped; the board is not sorted yet, but here only zero
            // or not zero matters.
            if (!board || !ParseUInt64(f[2], user) || !ParseInt32(f[3], e.Score) ||
                !ParseUInt64(f[4], sequence) || RankOf(*board, user) != 0)
                continue;
            e.User = user;
            e.Sequence = sequence;
            // An empty field yields no items and so no details; "3,4" yields two values. One bad
            // value, or a 65th, drops the whole entry.
            std::stringstream details(f[5]);
            std::string item;
            bool ok = true;
            while (ok && std::getline(details, item, ','))
            {
                int32_t v;
                ok = ParseInt32(item, v) && e.Details.size() < LEADERBOARD_DETAILS_MAX;
                if (ok)
                    e.Details.push_back(v);
            }
            if (!ok)
                continue;
            // New entries must sort after loaded ones on equal scores: after loading sequence 7
            // the next one given is at least 8.
            s.NextSequence = std::max<uint64_t>(s.NextSequence, sequence + 1);
            board->Entries.push_back(std::move(e));
        }
    }
    // Lines may come in any order, so ranks become valid only here.
    for (SBoard& b : s.Boards)
        SortBoard(b);
}

// Builds the whole file in memory and hands it over in one write. It takes no lock, so the caller
// must hold the state's mutex.
bool SaveState(SState& s)
{
    if (Effective(s).IoFail || s.Folder.empty())
        return false;
    std::string out = std::string(STATE_MAGIC) + "\n";
    // The pending flag is not written, so an achievement saved by a leaderboard change before
    // StoreStats loses its announcement if the state is reloaded first.
    for (const auto& [name, pending] : s.Achievements)
        out += "ach\t" + name + "\n";
    for (const auto& [id, name] : s.Users)
        out += "user\t" + std::to_string(id) + "\t" + name + "\n";
    for (const SBoard& b : s.Boards)
        out += "board\t" + b.Name + "\t" + std::to_string(static_cast<int>(b.Sort)) + "\t" +
               std::to_string(static_cast<int>(b.Display)) + "\n";
    for (const SBoard& b : s.Boards)
        for (const SBoardEntry& e : b.Entries)
        {
            out += "entry\t" + b.Name + "\t" + std::to_string(e.User) + "\t" + std::to_string(e.Score) +
                   "\t" + std::to_string(e.Sequence) + "\t";
            // With no details the line ends in a tab, which still splits into the six fields
            // LoadState expects.
            for (size_t i = 0; i < e.Details.size(); ++i)
                out += (i ? "," : "") + std::to_string(e.Details[i]);
            out += "\n";
        }
    return plat::os::SaveFileAtomically(s.Folder + STATE_FILE, out);
}

} // namespace detail

bool RequestCurrentStats()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!Usable(s))
        return false;
    const SStoreSwitches sw = Effective(s);
    SUserStatsReceived r{};
    r.GameId = LOCAL_APP_ID;
    // A simulated failure travels in the event's result; the call itself still returns true.
    r.Result = (sw.RequestFail || sw.IoFail) ? RESULT_FAIL : RESULT_OK;
    r.User = LocalUser();
    Enqueue(s, r, 0, false);
    return true;
}

bool GetAchievement(const char* name, bool* achieved)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!s.Running || !s.StatsReceived || !IsValidName(name))
        return false;
    if (achieved)
        *achieved = s.Achievements.count(name) != 0;
    return true;
}

bool SetAchievement(const char* name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!s.Running || !s.StatsReceived || !IsValidName(name))
        return false;
    // emplace leaves an existing entry alone, so setting an achievement that was already stored
    // does not announce it twice.
    s.Achievements.emplace(name, true);
    return true;
}

bool ClearAchievement(const char* name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!s.Running || !s.StatsReceived || !IsValidName(name))
        return false;
    s.Achievements.erase(name);
    return true;
}

bool StoreStats()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!Usable(s))
        return false;
    const SStoreSwitches sw = Effective(s);
    // With RequestFail set the save is not attempted at all.
    const bool saved = !sw.RequestFail && SaveState(s);
    SUserStatsStored stored{};
    stored.GameId = LOCAL_APP_ID;
    stored.Result = saved ? RESULT_OK : RESULT_FAIL;
    Enqueue(s, stored, 0, false);
    // The pending flags stay set after a failed save, so the next successful StoreStats announces
    // them. True means only that an answer was queued.
    if (!saved)
        return true;
    for (auto& [name, pending] : s.Achievements)
    {
        if (!pending)
            continue;
        // Cleared as it is announced, so each achievement is reported once, after the
        // SUserStatsStored queued above.
        pending = false;
        SUserAchievementStored a{};
        a.GameId = LOCAL_APP_ID;
        std::snprintf(a.AchievementName, sizeof(a.AchievementName), "%s", name.c_str());
        Enqueue(s, a, 0, false);
    }
    return true;
}

bool ResetAllStats(bool achievementsToo)
{
    // Allowed before the statistics arrive, so that a reset at start-up
    // (before they are requested) still takes effect.
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!Usable(s))
        return false;
    // Pending announcements go with the entries. Nothing is written here; the file changes at the
    // next save.
    if (achievementsToo)
        s.Achievements.clear();
    return true;
}

namespace
{

// Returns 0 only when no call was made. Past that point a result is always queued, and on a
// simulated failure it carries no board and Found false.
CallHandle Find(const char* name, bool create, LeaderboardSort sort, LeaderboardDisplay display)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const SStoreSwitches sw = Effective(s);
    if (!s.Running || sw.ZeroHandles || !IsValidName(name))
        return 0;
    const CallHandle call = NewCall(s);
    SLeaderboardFindResult r{};
    if (!sw.LoggedOff && !sw.RequestFail && !sw.IoFail)
    {
        SBoard* board = FindBoard(s, name);
        if (!board && create)
        {
            SBoard b;
            b.Name = name;
            // A board needs a direction to rank by, so None becomes higher is better. An existing
            // board keeps its own sort, whatever the caller passes.
            b.Sort = sort == LeaderboardSort::None ? LeaderboardSort::Descending : sort;
            b.Display = display;
            s.Boards.push_back(std::move(b));
            board = &s.Boards.back();
            SaveState(s);
        }
        r.Board = HandleOf(s, board);
        r.Found = board != nullptr;
    }
    Enqueue(s, r, call, sw.IoFail);
    return call;
}

} // namespace

CallHandle FindOrCreateLeaderboard(const char* name, LeaderboardSort sort, LeaderboardDisplay display)
{
    return Find(name, true, sort, display);
}

CallHandle FindLeaderboard(const char* name)
{
    return Find(name, false, LeaderboardSort::None, LeaderboardDisplay::None);
}

CallHandle UploadLeaderboardScore(LeaderboardHandle handle, LeaderboardUpload method, int32_t score,
                                  const int32_t* details, int detailCount)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const SStoreSwitches sw = Effective(s);
    if (!s.Running || sw.ZeroHandles)
        return 0;
    const CallHandle call = NewCall(s);
    SLeaderboardScoreUploaded r{};
    r.Board = handle;
    r.Score = score;
    SBoard* board = BoardOf(s, handle);
    if (board && !sw.LoggedOff && !sw.RequestFail && !sw.IoFail)
    {
        const UserId user = LocalUser();
        const int previous = RankOf(*board, user);
        bool change = true;
        // A first score is always taken. Any method but ForceUpdate behaves as KeepBest.
        if (previous != 0 && method != LeaderboardUpload::ForceUpdate)
            change = Better(board->Sort, score, board->Entries[previous - 1].Score);
        if (change)
        {
            if (previous != 0)
                board->Entries.erase(board->Entries.begin() + (previous - 1));
            SBoardEntry e;
            e.User = user;
            e.Score = score;
            // A replaced entry gets a new sequence and goes behind equal scores. With 900, 700 and
            // the user's 500 on a descending board, uploading 700 leaves the user at rank 3, while
            // 800 moves them to 2.
            e.Sequence = s.NextSequence++;
            e.Details = CopyDetails(details, detailCount);
            board->Entries.push_back(std::move(e));
            SortBoard(*board);
            // Writes the whole state, achievements included. The result is not checked: the new
            // entry stands in memory even if the save fails.
            SaveState(s);
        }
        // Success means the upload was handled; ScoreChanged tells whether the entry took the
        // score.
        r.Success = true;
        r.ScoreChanged = change;
        r.GlobalRankPrevious = previous;
        r.GlobalRankNew = RankOf(*board, user);
    }
    Enqueue(s, r, call, sw.IoFail);
    return call;
}

CallHandle DownloadLeaderboardEntries(LeaderboardHandle handle, LeaderboardRequest request, int start,
                                      int end)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const SStoreSwitches sw = Effective(s);
    if (!s.Running || sw.ZeroHandles)
        return 0;
    const CallHandle call = NewCall(s);
    SLeaderboardScoresDownloaded r{};
    r.Board = handle;
    SBoard* board = BoardOf(s, handle);
    if (board && !sw.LoggedOff && !sw.RequestFail && !sw.IoFail)
    {
        // Signed 64-bit values let a rank be added to extreme int bounds without overflow, and let
        // an empty window have its end below its start.
        const long long count = static_cast<long long>(board->Entries.size());
        long long from = start;
        long long to = end;
        if (request == LeaderboardRequest::GlobalAroundUser)
        {
            const int rank = RankOf(*board, LocalUser());
            if (rank == 0)
                to = from - 1; // no entry of the user: nothing around it
            else
            {
                from += rank;
                to += rank;
                // Past the top, the window slides down: rank 2 with -4 to 5 gives -2 to 7, then 1
                // to 10.
                if (from < 1)
                {
                    to += 1 - from;
                    from = 1;
                }
                // Past the bottom it slides up: on 10 entries, rank 9 with -2 to 2 gives 7 to 11,
                // then 6 to 10.
                if (to > count)
                {
                    from -= to - count;
                    to = count;
                }
            }
        }
        // Bounds a Global request, and also a window larger than the board: 3 entries, rank 2 and
        // -2 to 2 end up as -1 to 3 after sliding, cut here to 1 to 3.
        from = std::max(from, 1LL);
        to = std::min(to, count);
        SDownload d;
        for (long long rank = from; rank <= to; ++rank)
        {
            // Entries are copied with their ranks, so later uploads do not change a download being
            // read.
            d.Entries.push_back(board->Entries[static_cast<size_t>(rank - 1)]);
            d.Ranks.push_back(static_cast<int32_t>(rank));
        }
        r.EntryCount = static_cast<int32_t>(d.Entries.size());
        // Even an empty window gets a handle and a stored download; a failed request leaves the
        // handle at 0.
        r.Entries = s.NextEntries++;
        s.Downloads.emplace(r.Entries, std::move(d));
    }
    Enqueue(s, r, call, sw.IoFail, r.Entries);
    return call;
}

bool GetDownloadedLeaderboardEntry(LeaderboardEntries entries, int index, SLeaderboardEntry* entry,
                                   int32_t* details, int maxDetails)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    auto it = s.Downloads.find(entries);
    if (it == s.Downloads.end() || index < 0 || index >= static_cast<int>(it->second.Entries.size()))
        return false;
    const SBoardEntry& e = it->second.Entries[static_cast<size_t>(index)];
    if (entry)
    {
        entry->User = e.User;
        entry->GlobalRank = it->second.Ranks[static_cast<size_t>(index)];
        entry->Score = e.Score;
        // The stored count, which may exceed maxDetails; the copy below stops at the smaller of
        // the two.
        entry->DetailCount = static_cast<int32_t>(e.Details.size());
        entry->UgcHandle = 0;
    }
    if (details)
        for (int i = 0; i < maxDetails && i < static_cast<int>(e.Details.size()); ++i)
            details[i] = e.Details[static_cast<size_t>(i)];
    return true;
}

const char* GetLeaderboardName(LeaderboardHandle handle)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const SBoard* board = BoardOf(s, handle);
    return board ? board->Name.c_str() : "";
}

int GetLeaderboardEntryCount(LeaderboardHandle handle)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const SBoard* board = BoardOf(s, handle);
    return board ? static_cast<int>(board->Entries.size()) : 0;
}

// Works at once, with no call result, and replaces the user's entry even when the new score is
// worse. User 0 is refused.
bool SeedLeaderboardEntry(const char* name, LeaderboardSort sort, UserId user, const char* personaName,
                          int32_t score, const int32_t* details, int detailCount)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!s.Running || !IsValidName(name) || user == 0)
        return false;
    SBoard* board = FindBoard(s, name);
    if (!board)
    {
        SBoard b;
        b.Name = name;
        b.Sort = sort == LeaderboardSort::None ? LeaderboardSort::Descending : sort;
        s.Boards.push_back(std::move(b));
        board = &s.Boards.back();
    }
    if (const int rank = RankOf(*board, user))
        board->Entries.erase(board->Entries.begin() + (rank - 1));
    SBoardEntry e;
    e.User = user;
    e.Score = score;
    e.Sequence = s.NextSequence++;
    e.Details = CopyDetails(details, detailCount);
    board->Entries.push_back(std::move(e));
    SortBoard(*board);
    // The local user's name is not recorded from here.
    if (user != LocalUser())
        s.Users[user] = CleanPersona(personaName);
    // The save's result is ignored, so true says the entry is on the board in memory, not that it
    // reached the file.
    SaveState(s);
    return true;
}

} // namespace plat::store
