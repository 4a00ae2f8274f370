#pragma once
// Shared inner state of the local store; not for use outside this folder.
#include "platform/store/RemoteStorage.h"
#include "platform/store/Store.h"
#include "platform/store/StoreCallbacks.h"
#include "platform/store/UserStats.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat::store::detail
{

constexpr AppId LOCAL_APP_ID = 0x5A56;

struct SPendingEvent
{
    int Id = 0;
    CallHandle Call = 0; // 0 for a callback
    bool IoFailure = false;
    std::vector<uint8_t> Payload;
    LeaderboardEntries Entries = 0; // a download to free once delivered
};

struct SBoardEntry
{
    UserId User = 0;
    int32_t Score = 0;
    uint64_t Sequence = 0; // upload order; breaks ties
    std::vector<int32_t> Details;
};

struct SBoard
{
    std::string Name;
    LeaderboardSort Sort = LeaderboardSort::Descending;
    LeaderboardDisplay Display = LeaderboardDisplay::Numeric;
    std::vector<SBoardEntry> Entries; // in rank order
};

struct SDownload
{
    std::vector<SBoardEntry> Entries;
    std::vector<int32_t> Ranks;
};

struct SWriteStream
{
    std::string Name;
    std::vector<uint8_t> Bytes;
};

struct SState
{
    std::mutex Mutex;
    bool Running = false;
    SStoreSwitches CodeSwitches;
    SStoreSwitches EnvSwitches;
    std::string Folder; // the store's folder in the user folder
    std::string AccountName;
    std::string PersonaOverride;
    NotificationPosition Overlay = NotificationPosition::BottomRight;
    std::string OverlayDialog; // the last overlay request, kept for tests
    UserId OverlayUser = 0;

    bool StatsReceived = false;
    std::map<std::string, bool> Achievements; // name -> set since the last store
    std::deque<SBoard> Boards;                // handle = position + 1; never moved, names are handed out
    std::map<UserId, std::string> Users;      // names of other users met on boards

    uint64_t NextCall = 1;
    uint64_t NextSequence = 1;
    uint64_t NextEntries = 1;
    uint64_t NextStream = 1;
    std::deque<SPendingEvent> Queue;
    std::map<LeaderboardEntries, SDownload> Downloads;
    std::map<WriteStreamHandle, SWriteStream> Streams;

    std::multimap<int, ICallbackTarget*> Callbacks;
    std::map<CallHandle, ICallbackTarget*> CallResults;
};

// The one state; never freed, so late destructors may still unregister.
SState& State();
// Call with the mutex held.
SStoreSwitches Effective(const SState& s);
UserId LocalUser();
bool SaveState(SState& s);
void LoadState(SState& s);
CallHandle NewCall(SState& s);

template <class T>
void Enqueue(SState& s, const T& event, CallHandle call, bool ioFailure, LeaderboardEntries entries = 0)
{
    SPendingEvent e;
    e.Id = T::CALLBACK_ID;
    e.Call = call;
    e.IoFailure = ioFailure;
    e.Payload.resize(sizeof(T));
    std::memcpy(e.Payload.data(), &event, sizeof(T));
    e.Entries = entries;
    s.Queue.push_back(std::move(e));
}

} // namespace plat::store::detail
