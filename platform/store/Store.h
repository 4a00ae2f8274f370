#pragma once
#include <cstdint>

// A local stand-in for an online store client: start-up and shutdown,
// callbacks and call results, the user's identity, achievements,
// leaderboards and remote storage. It never reaches an account or a
// network; its state lives in the user folder (platform/os/UserFolder.h),
// below "Zorvane/LocalStore". Every call may come from any thread;
// callbacks and call results run only inside RunCallbacks, on the thread
// that calls it, and never inside the request that caused them.
namespace plat::store
{

using AppId = uint32_t;
using UserId = uint64_t;
// A pending asynchronous request; 0 means that no request was made.
using CallHandle = uint64_t;

// Result codes carried by callbacks.
enum StoreResult : int32_t
{
    RESULT_OK = 1,
    RESULT_FAIL = 2,
};

// The corner in which overlay notifications would appear.
enum class NotificationPosition : int32_t
{
    TopLeft = 0,
    TopRight = 1,
    BottomLeft = 2,
    BottomRight = 3,
};

// Switches for tests. Each is also read from the environment at Init, so a
// separate process can be switched: ZV_STORE_LOGGED_OFF, ZV_STORE_INIT_FAIL,
// ZV_STORE_CLOUD_OFF, ZV_STORE_REQUEST_FAIL, ZV_STORE_IO_FAIL,
// ZV_STORE_ZERO_HANDLES set to anything but "" or "0" turn them on. A switch
// is on when either source has it on.
struct SStoreSwitches
{
    bool LoggedOff = false;   // IsLoggedOn false; stats and leaderboards fail
    bool InitFail = false;    // Init returns false
    bool CloudOff = false;    // IsCloudEnabledForApp false
    bool RequestFail = false; // every asynchronous request is answered as failed
    bool IoFail = false;      // call results arrive with the I/O failure flag; file reads and writes fail
    bool ZeroHandles = false; // asynchronous requests return 0 and nothing arrives
};
void SetSwitches(const SStoreSwitches& switches);
// The switches in force (code and environment together).
SStoreSwitches GetSwitches();

// Starts the store: reads its state from the user folder. False when the
// start-up fails (the caller shows its own message and ends).
bool Init();
// Saves nothing further, drops pending callbacks and stops the store.
void Shutdown();
bool IsRunning();

// Delivers every callback and call result queued before this call.
// Results of requests made by the handlers arrive on a later call.
void RunCallbacks();

AppId GetAppId();
bool IsLoggedOn();
UserId GetUserId();
// The user's name, from the account name, as UTF-8; the game converts it to
// its code page where it takes it in. Valid until the next Init.
const char* GetPersonaName();
// The name of a user met on a leaderboard ("" for an unknown user).
const char* GetFriendPersonaName(UserId user);
// Overrides the persona name (tests); null or "" goes back to the account's.
void SetPersonaName(const char* utf8Name);

// Kept only: there is no overlay.
void SetOverlayNotificationPosition(NotificationPosition position);
NotificationPosition GetOverlayNotificationPosition();
// There is no overlay to open: the request is only kept.
void ActivateOverlayToUser(const char* dialog, UserId user);
// The last overlay request's dialog ("" before any) and user, for tests.
const char* GetLastOverlayDialog();
UserId GetLastOverlayUser();
// There is no overlay to open either: the request is only kept, with no user.
void ActivateOverlay(const char* dialog);

} // namespace plat::store
