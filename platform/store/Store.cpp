/*
 * Runs the local store's start and stop, delivers its events and answers who the user is.
 * Everything shared sits in the single SState behind one mutex; Init fills it and sets Running,
 * and Shutdown clears Running and drops pending work. Events wait in the state's queue until
 * RunCallbacks takes the whole queue and hands each event to its targets. The mutex is not
 * recursive, so handlers are called with it released, and a function holding it must not call
 * another that locks.
 */
#include "platform/store/Store.h"

#include "platform/os/UserFolder.h"
#include "platform/store/StoreState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace plat::store
{

using namespace detail;

namespace detail
{

SState& State()
{
    static SState* state = new SState;
    return *state;
}

// Switches are joined by OR, so code cannot turn off one that the environment has on. A new switch
// needs a line here and one in Init.
SStoreSwitches Effective(const SState& s)
{
    const SStoreSwitches& a = s.CodeSwitches;
    const SStoreSwitches& b = s.EnvSwitches;
    SStoreSwitches e;
    e.LoggedOff = a.LoggedOff || b.LoggedOff;
    e.InitFail = a.InitFail || b.InitFail;
    e.CloudOff = a.CloudOff || b.CloudOff;
    e.RequestFail = a.RequestFail || b.RequestFail;
    e.IoFail = a.IoFail || b.IoFail;
    e.ZeroHandles = a.ZeroHandles || b.ZeroHandles;
    return e;
}

// For uid 1000 (0x3E8) the result is 0x5A560001000003E8.
UserId LocalUser()
{
    // Our own id space: the account's uid under a fixed high word.
    return (uint64_t{0x5A560001} << 32) | static_cast<uint32_t>(getuid());
}

// The counter is a plain integer, so the caller must hold the mutex. It starts at 1, since 0 means
// no request.
CallHandle NewCall(SState& s)
{
    return s.NextCall++;
}

} // namespace detail

namespace
{

// Only an unset variable, "" and exactly "0" count as off; "00" and "false" count as on.
bool EnvOn(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && !(v[0] == '0' && v[1] == 0);
}

// Tries the password database, then USER, then a fixed name, so the result is never empty.
std::string AccountName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return "Player";
}

// Set while this thread delivers, so that a handler calling RunCallbacks
// does not deliver events queued after the pass began.
thread_local bool t_Delivering = false;
// What one pass delivers, and the targets of one event. RunCallbacks runs
// every frame: these keep their storage from pass to pass, so a pass with
// nothing queued allocates nothing. One set per thread, since any thread
// may deliver; a handler's nested call delivers nothing, so one pass at a
// time uses them.
thread_local std::deque<SPendingEvent> t_Events;
thread_local std::vector<ICallbackTarget*> t_Targets;

} // namespace

void SetSwitches(const SStoreSwitches& switches)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.CodeSwitches = switches;
}

SStoreSwitches GetSwitches()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return Effective(s);
}

bool Init()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    // Read before the Running test, so calling Init on a running store still refreshes the
    // environment switches while leaving its data alone.
    s.EnvSwitches.LoggedOff = EnvOn("ZV_STORE_LOGGED_OFF");
    s.EnvSwitches.InitFail = EnvOn("ZV_STORE_INIT_FAIL");
    s.EnvSwitches.CloudOff = EnvOn("ZV_STORE_CLOUD_OFF");
    s.EnvSwitches.RequestFail = EnvOn("ZV_STORE_REQUEST_FAIL");
    s.EnvSwitches.IoFail = EnvOn("ZV_STORE_IO_FAIL");
    s.EnvSwitches.ZeroHandles = EnvOn("ZV_STORE_ZERO_HANDLES");
    if (s.Running)
        return true;
    if (Effective(s).InitFail)
        return false;
    const std::string user = plat::os::GetUserFolder();
    if (user.empty())
        return false;
    s.Folder = user + "/LocalStore";
    if (!plat::os::CreateFolders(s.Folder + "/Remote"))
        return false;
    s.AccountName = AccountName();
    // Cleared before LoadState so that nothing from an earlier run mixes with what is loaded.
    // Running is set last, so a failed start leaves the store stopped.
    s.StatsReceived = false;
    s.Achievements.clear();
    s.Boards.clear();
    s.Users.clear();
    LoadState(s);
    s.Running = true;
    return true;
}

// Registrations in Callbacks and CallResults stay, because they belong to objects that unregister
// themselves. A call result whose event is dropped here therefore stays registered until its
// holder cancels it.
void Shutdown()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.Running = false;
    s.StatsReceived = false;
    s.Queue.clear();
    s.Downloads.clear();
    s.Streams.clear();
}

bool IsRunning()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Running;
}

void RunCallbacks()
{
    if (t_Delivering)
        return;
    SState& s = State();
    std::deque<SPendingEvent>& events = t_Events;
    {
        std::lock_guard lock(s.Mutex);
        if (!s.Running)
            return;
        // t_Events was emptied by the previous pass, so the queue receives an empty deque.
        // Whatever handlers queue from here on lands there and waits for a later pass.
        events.swap(s.Queue);
    }
    t_Delivering = true;
    for (const SPendingEvent& e : events)
    {
        // StatsReceived is set before the event's handlers run, so they already find it true. The
        // lock ends with this block, ahead of those calls.
        if (e.Id == SUserStatsReceived::CALLBACK_ID)
        {
            SUserStatsReceived r;
            std::memcpy(&r, e.Payload.data(), sizeof(r));
            std::lock_guard lock(s.Mutex);
            if (r.Result == RESULT_OK)
                s.StatsReceived = true;
        }
        if (e.Call != 0)
        {
            ICallbackTarget* target = nullptr;
            {
                std::lock_guard lock(s.Mutex);
                auto it = s.CallResults.find(e.Call);
                if (it != s.CallResults.end())
                {
                    target = it->second;
                    // Erased before the call, so the handler may at once register a new request,
                    // even through the same CallResult object.
                    s.CallResults.erase(it);
                }
            }
            if (target)
                target->OnStoreEvent(e.Id, e.Payload.data(), e.IoFailure);
            // An event with a call handle goes to its call result alone, never to the callbacks
            // registered for its id.
            continue;
        }
        std::vector<ICallbackTarget*>& targets = t_Targets;
        targets.clear();
        {
            std::lock_guard lock(s.Mutex);
            // The targets are copied because handlers may register or unregister, which could
            // invalidate iterators into the map. A target added during this event first receives
            // the next one with its id.
            for (auto [it, end] = s.Callbacks.equal_range(e.Id); it != end; ++it)
                targets.push_back(it->second);
        }
        for (ICallbackTarget* target : targets)
        {
            bool still = false;
            {
                // An earlier handler may have unregistered this one.
                std::lock_guard lock(s.Mutex);
                for (auto [it, end] = s.Callbacks.equal_range(e.Id); it != end && !still; ++it)
                    still = it->second == target;
            }
            if (still)
                target->OnStoreEvent(e.Id, e.Payload.data(), e.IoFailure);
        }
    }
    t_Delivering = false;
    {
        // Downloads are freed only after the whole pass, so their entries remain readable in every
        // handler of the pass.
        std::lock_guard lock(s.Mutex);
        for (const SPendingEvent& e : events)
            if (e.Entries != 0)
                s.Downloads.erase(e.Entries);
    }
    // Emptied, not freed: the next swap hands this storage to the queue.
    events.clear();
}

// Registering the same target twice for one id makes two entries and two deliveries; each
// UnregisterCallback removes one.
void RegisterCallback(ICallbackTarget* target, int id)
{
    if (!target)
        return;
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.Callbacks.emplace(id, target);
}

void UnregisterCallback(ICallbackTarget* target, int id)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    for (auto [it, end] = s.Callbacks.equal_range(id); it != end; ++it)
        if (it->second == target)
        {
            s.Callbacks.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            return;
        }
}

void RegisterCallResult(ICallbackTarget* target, CallHandle call)
{
    if (!target || call == 0)
        return;
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    // A second registration for the same handle replaces the first target.
    s.CallResults[call] = target;
}

void UnregisterCallResult(ICallbackTarget* target, CallHandle call)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    auto it = s.CallResults.find(call);
    // The target is compared so that one object cannot remove a registration that another has
    // since taken over.
    if (it != s.CallResults.end() && it->second == target)
        s.CallResults.erase(it);
}

AppId GetAppId()
{
    return IsRunning() ? LOCAL_APP_ID : 0;
}

bool IsLoggedOn()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Running && !Effective(s).LoggedOff;
}

UserId GetUserId()
{
    return LocalUser();
}

const char* GetPersonaName()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (!s.PersonaOverride.empty())
        return s.PersonaOverride.c_str();
    // Still empty if no Init has got far enough to set it, so the name is looked up on first use.
    if (s.AccountName.empty())
        s.AccountName = AccountName();
    return s.AccountName.c_str();
}

const char* GetFriendPersonaName(UserId user)
{
    // Handled before locking, because GetPersonaName takes the same mutex and would deadlock.
    if (user == LocalUser())
        return GetPersonaName();
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    auto it = s.Users.find(user);
    return it == s.Users.end() ? "" : it->second.c_str();
}

void SetPersonaName(const char* utf8Name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.PersonaOverride = utf8Name ? utf8Name : "";
}

void SetOverlayNotificationPosition(NotificationPosition position)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.Overlay = position;
}

NotificationPosition GetOverlayNotificationPosition()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Overlay;
}

// Both fields change under one lock, so two simultaneous requests cannot leave the dialog of one
// beside the user of the other.
void ActivateOverlayToUser(const char* dialog, UserId user)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    s.OverlayDialog = dialog ? dialog : "";
    s.OverlayUser = user;
}

const char* GetLastOverlayDialog()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.OverlayDialog.c_str();
}

UserId GetLastOverlayUser()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.OverlayUser;
}

// Stores user 0 over any earlier one, so GetLastOverlayUser returns 0 afterwards.
void ActivateOverlay(const char* dialog)
{
    // No user: the request names the player's own dialog.
    ActivateOverlayToUser(dialog, UserId{});
}

} // namespace plat::store
