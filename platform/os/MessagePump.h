#pragma once
#include <cstdint>

union SDL_Event;

namespace plat::os
{

// The window messages the kernel's window procedure handles. SDL events are
// turned into these records so that the procedure, its hook and the tests
// all see one shape: a message id and two parameters with the packing the
// procedure expects (see the helpers below).
enum MessageId : uint32_t
{
    MSG_NULL = 0,
    MSG_CREATE,
    MSG_DESTROY,   // the window is going away; the kernel answers with a quit
    MSG_QUIT,      // ends the frame loop; WParam = exit code
    MSG_SETCURSOR, // LParam low word = hit test (HIT_CLIENT over the client area)
    MSG_KEYDOWN,   // WParam = key word (below), LParam as KEY_LPARAM_... says
    MSG_KEYUP,
    MSG_SYSKEYDOWN, // a key with Alt held, Alt itself, or F10
    MSG_SYSKEYUP,
    MSG_SYSCHAR,
    MSG_COMMAND,    // WParam low word = command id
    MSG_SYSCOMMAND, // WParam = SYSCMD_... command
    MSG_MOUSEMOVE,  // LParam: low word x, high word y (signed, client coordinates)
    MSG_MOUSEWHEEL, // WParam high word = signed wheel delta, WHEEL_DELTA a notch
};

constexpr uint64_t SYSCMD_CLOSE = 0xF060; // the close button, or a quit request
constexpr uint64_t SYSCMD_MASK = 0xFFF0;  // the low four bits are the system's own
constexpr int64_t HIT_CLIENT = 1;
constexpr int32_t WHEEL_DELTA = 120;

// Key messages. WParam is one 16-bit word: the key's character (SDL's key
// code) for keys that have one, else KEY_NO_CHAR | SDL scan code.
constexpr uint32_t KEY_NO_CHAR = 0xF000;
// LParam: bits 0-15 repeat count (1), 16-23 the PC scan code (as OIS numbers
// keys, without the extended bit), then these flags.
constexpr int64_t KEY_LPARAM_EXTENDED = int64_t(1) << 24;
constexpr int64_t KEY_LPARAM_ALT = int64_t(1) << 29;
constexpr int64_t KEY_LPARAM_WAS_DOWN = int64_t(1) << 30; // a repeat, or a release
constexpr int64_t KEY_LPARAM_RELEASE = int64_t(1) << 31;

struct SMessage
{
    void* Window = nullptr; // SDL_Window* the message is for; null for thread messages
    uint32_t Message = MSG_NULL;
    uint64_t WParam = 0;
    int64_t LParam = 0;
};

constexpr int64_t MakeLParam(int32_t low, int32_t high)
{
    return int64_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}
constexpr uint16_t LowWord(uint64_t v)
{
    return uint16_t(v);
}
constexpr uint16_t HighWord(uint64_t v)
{
    return uint16_t(v >> 16);
}
constexpr int16_t SignedLowWord(uint64_t v)
{
    return int16_t(uint16_t(v));
}
constexpr int16_t SignedHighWord(uint64_t v)
{
    return int16_t(uint16_t(v >> 16));
}

// Where the pump takes its messages from when none is posted. The real one
// reads SDL's events; tests install a source that feeds their own messages.
class IMessageSource
{
public:
    virtual ~IMessageSource() = default;
    // Takes at most one message; false when none is waiting.
    virtual bool Peek(SMessage& out) = 0;
};

// Null restores the SDL source.
void SetMessageSource(IMessageSource* source);

// Takes at most one message: first the posted ones, in order, then one from
// the source. Main thread only.
bool PeekMessage(SMessage& out);
// Queues a message for a later PeekMessage; false when the (fixed) queue is full.
bool PostMessage(const SMessage& message);
// Never fails: the quit is a flag, not a queue entry. It comes out once no
// posted message is waiting, ahead of new events.
void PostQuitMessage(int32_t exitCode);
// Forgets every posted message (a fresh start for tests).
void DiscardPostedMessages();

// What happens to a message the window procedure does not keep for itself:
// a close request takes the window down, which is announced by MSG_DESTROY.
int64_t DefaultWindowProc(const SMessage& message);

// Turns one SDL event into at most two messages (a mouse move is announced
// by a cursor check first, as the procedure expects). Returns the count.
int TranslateEvent(const SDL_Event& event, SMessage out[2]);

} // namespace plat::os
