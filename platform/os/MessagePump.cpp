#include "platform/os/MessagePump.h"

#include "platform/os/EventSink.h"
#include "platform/os/OisKeyCodes.h"

#include <SDL2/SDL.h>

namespace plat::os
{
namespace
{

// Reads SDL's queue. Every event goes to the input layer first; events that
// carry no window message are passed over within the same call, so a burst
// of joystick or text events never holds back the next window message.
class SdlMessageSource final : public IMessageSource
{
public:
    bool Peek(SMessage& out) override
    {
        if (HasPending)
        {
            HasPending = false;
            out = Pending;
            return true;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event))
        {
            DispatchInputEvent(event);
            SMessage messages[2];
            const int n = TranslateEvent(event, messages);
            if (n == 0)
                continue;
            out = messages[0];
            if (n > 1)
            {
                Pending = messages[1];
                HasPending = true;
            }
            return true;
        }
        return false;
    }

private:
    SMessage Pending;
    bool HasPending = false;
};

// The posted queue: a fixed ring, so posting never allocates.
constexpr uint32_t QUEUE_SIZE = 64;
SMessage s_Queue[QUEUE_SIZE];
uint32_t s_QueueHead = 0;
uint32_t s_QueueCount = 0;
// A window's destruction and the quit are kept apart from the ring, as the
// system keeps its quit flag: a full queue must never swallow the end of
// the program. Each is delivered once the posted messages before it are out.
bool s_DestroyPending = false;
void* s_DestroyWindow = nullptr;
bool s_QuitPending = false;
int32_t s_QuitCode = 0;

SdlMessageSource s_SdlSource;
IMessageSource* s_Source = &s_SdlSource;

bool IsSystemKey(const SDL_KeyboardEvent& key)
{
    const SDL_Keycode sym = key.keysym.sym;
    return (key.keysym.mod & KMOD_ALT) != 0 || sym == SDLK_LALT || sym == SDLK_RALT || sym == SDLK_F10;
}

// The key as the one word the procedure hands on: keys named by a character
// keep it; the rest (function keys, arrows, the keypad) would collide with
// characters in a low word, so they carry their scan code above KEY_NO_CHAR.
uint16_t KeyWord(const SDL_Keysym& key)
{
    if (key.sym > 0 && key.sym < SDL_Keycode(KEY_NO_CHAR))
        return uint16_t(key.sym);
    return uint16_t(KEY_NO_CHAR | (uint32_t(key.scancode) & 0x0FFF));
}

void* WindowOf(uint32_t windowId)
{
    return SDL_GetWindowFromID(windowId);
}

} // namespace

void SetMessageSource(IMessageSource* source)
{
    s_Source = source ? source : &s_SdlSource;
}

bool PeekMessage(SMessage& out)
{
    if (s_QueueCount)
    {
        out = s_Queue[s_QueueHead];
        s_QueueHead = (s_QueueHead + 1) % QUEUE_SIZE;
        --s_QueueCount;
        return true;
    }
    if (s_DestroyPending)
    {
        s_DestroyPending = false;
        out = SMessage{s_DestroyWindow, MSG_DESTROY, 0, 0};
        return true;
    }
    if (s_QuitPending)
    {
        s_QuitPending = false;
        out = SMessage{nullptr, MSG_QUIT, uint64_t(uint32_t(s_QuitCode)), 0};
        return true;
    }
    return s_Source->Peek(out);
}

bool PostMessage(const SMessage& message)
{
    if (s_QueueCount == QUEUE_SIZE)
        return false;
    s_Queue[(s_QueueHead + s_QueueCount) % QUEUE_SIZE] = message;
    ++s_QueueCount;
    return true;
}

void PostQuitMessage(int32_t exitCode)
{
    s_QuitPending = true;
    s_QuitCode = exitCode;
}

void DiscardPostedMessages()
{
    s_QueueHead = 0;
    s_QueueCount = 0;
    s_DestroyPending = false;
    s_DestroyWindow = nullptr;
    s_QuitPending = false;
    s_QuitCode = 0;
}

int64_t DefaultWindowProc(const SMessage& message)
{
    if (message.Message == MSG_SYSCOMMAND && (message.WParam & SYSCMD_MASK) == SYSCMD_CLOSE)
    {
        // The window object itself belongs to its owner, who deletes it on
        // the way out; here it only disappears and says it is gone.
        if (message.Window)
            SDL_HideWindow(static_cast<SDL_Window*>(message.Window));
        s_DestroyPending = true;
        s_DestroyWindow = message.Window;
    }
    return 0;
}

int TranslateEvent(const SDL_Event& event, SMessage out[2])
{
    switch (event.type)
    {
    case SDL_QUIT: // SIGTERM, SIGINT or the session ending: close as the button does
        out[0] = SMessage{};
        out[0].Message = MSG_SYSCOMMAND;
        out[0].WParam = SYSCMD_CLOSE;
        return 1;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
        {
            out[0] = SMessage{WindowOf(event.window.windowID), MSG_SYSCOMMAND, SYSCMD_CLOSE, 0};
            return 1;
        }
        if (event.window.event == SDL_WINDOWEVENT_ENTER)
        {
            out[0] = SMessage{WindowOf(event.window.windowID), MSG_SETCURSOR, 0, HIT_CLIENT};
            return 1;
        }
        return 0;
    case SDL_MOUSEMOTION:
    {
        void* window = WindowOf(event.motion.windowID);
        out[0] = SMessage{window, MSG_SETCURSOR, 0, HIT_CLIENT};
        out[1] = SMessage{window, MSG_MOUSEMOVE, 0, MakeLParam(event.motion.x, event.motion.y)};
        return 2;
    }
    case SDL_MOUSEWHEEL:
    {
        int32_t notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            notches = -notches;
        if (notches == 0)
            return 0;
        // The delta travels as a signed word: a burst beyond it is cut, not wrapped.
        constexpr int32_t MAX_NOTCHES = INT16_MAX / WHEEL_DELTA;
        notches = notches > MAX_NOTCHES ? MAX_NOTCHES : notches < -MAX_NOTCHES ? -MAX_NOTCHES : notches;
        const int32_t delta = notches * WHEEL_DELTA;
        out[0] = SMessage{WindowOf(event.wheel.windowID), MSG_MOUSEWHEEL, uint64_t(uint16_t(delta)) << 16, 0};
        return 1;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        const bool down = event.type == SDL_KEYDOWN;
        const uint32_t id = IsSystemKey(event.key) ? (down ? MSG_SYSKEYDOWN : MSG_SYSKEYUP)
                                                   : (down ? MSG_KEYDOWN : MSG_KEYUP);
        // Repeat count 1, the PC scan code and its extended flag, Alt held,
        // the key's previous state (down for a repeat and for every release)
        // and the transition (set on release).
        const uint32_t scan = uint32_t(OisKeyFromScancode(event.key.keysym.scancode));
        int64_t lParam = 1 | int64_t(scan & 0x7F) << 16;
        if (scan & 0x80)
            lParam |= KEY_LPARAM_EXTENDED;
        if (event.key.keysym.mod & KMOD_ALT)
            lParam |= KEY_LPARAM_ALT;
        if (event.key.repeat || !down)
            lParam |= KEY_LPARAM_WAS_DOWN;
        if (!down)
            lParam |= KEY_LPARAM_RELEASE;
        out[0] = SMessage{WindowOf(event.key.windowID), id, KeyWord(event.key.keysym), lParam};
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace plat::os
