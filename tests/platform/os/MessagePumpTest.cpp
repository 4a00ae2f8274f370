/*
 * Checks how SDL events become window messages and in what order the message pump hands them out.
 * The first tests pass hand-built events straight to TranslateEvent and compare the count and the
 * packed words it writes. The later ones go through PeekMessage, which serves posted messages
 * before it asks a source, either one set by the test or SDL's event queue. Posted messages,
 * source and sink outlive a single test, so the tests discard or unset what they use.
 */
#include "platform/os/MessagePump.h"
#include "platform/os/EventSink.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <csignal>
#include <vector>

using namespace plat::os;

namespace
{

// The physical key of a US layout (SDL's own map needs a video driver).
SDL_Scancode ScancodeOf(SDL_Keycode sym)
{
    // SDL builds the keycode of a key without a character from its scancode plus this mask bit, so
    // clearing the bit gives the scancode back: SDLK_F4 is 0x4000003D, which leaves 0x3D,
    // SDL_SCANCODE_F4.
    if (sym & SDLK_SCANCODE_MASK)
        return SDL_Scancode(sym & ~SDLK_SCANCODE_MASK);
    switch (sym)
    {
    case SDLK_a:
        return SDL_SCANCODE_A;
    case SDLK_b:
        return SDL_SCANCODE_B;
    case SDLK_EQUALS:
        return SDL_SCANCODE_EQUALS;
    case SDLK_ESCAPE:
        return SDL_SCANCODE_ESCAPE;
    // SDLK_COLON ends here. That is enough for its test, which compares only WParam for that key
    // and not the scan code in LParam.
    default:
        return SDL_SCANCODE_UNKNOWN;
    }
}

// Modifiers travel inside the event and not in SDL's global keyboard state, so a case can claim
// Alt is held without any key having been pressed.
SDL_Event Key(uint32_t type, SDL_Keycode sym, uint16_t mod, uint8_t repeat = 0)
{
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = ScancodeOf(sym);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

TEST(MessagePump, KeysWithAltAndF10AreSystemKeys)
{
    struct Case
    {
        SDL_Event Event;
        uint32_t Message;
    };
    // Two cases are system keys without a modifier: the Alt key itself, whose event here has no
    // Alt bit set yet, and F10.
    const Case cases[] = {
        {Key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT), MSG_SYSKEYDOWN}, // Alt+F4
        {Key(SDL_KEYUP, SDLK_F4, KMOD_RALT), MSG_SYSKEYUP},
        {Key(SDL_KEYDOWN, SDLK_LALT, KMOD_NONE), MSG_SYSKEYDOWN},
        {Key(SDL_KEYDOWN, SDLK_F10, KMOD_NONE), MSG_SYSKEYDOWN},
        {Key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT), MSG_KEYDOWN},
        {Key(SDL_KEYUP, SDLK_ESCAPE, KMOD_NONE), MSG_KEYUP},
    };
    for (const Case& c : cases)
    {
        // There is room for two messages because one event can produce two, as mouse motion does.
        SMessage out[2];
        ASSERT_EQ(TranslateEvent(c.Event, out), 1);
        EXPECT_EQ(out[0].Message, c.Message) << c.Event.key.keysym.sym;
        // The low word of LParam is the repeat count, which is 1 for a single event.
        EXPECT_EQ(LowWord(uint64_t(out[0].LParam)), 1);
    }
    SMessage out[2];
    TranslateEvent(Key(SDL_KEYDOWN, SDLK_a, KMOD_NONE, 1), out);
    EXPECT_NE(out[0].LParam & KEY_LPARAM_WAS_DOWN, 0); // a repeat
}

TEST(MessagePump, KeyWordsAreDistinctAndLParamCarriesTheScanCode)
{
    // Keys without a character once lost their identity in the low word
    // (F4 read as '=', keypad 0 as 'b').
    const SDL_Keycode keys[] = {SDLK_F4, SDLK_EQUALS, SDLK_KP_0, SDLK_b,
                                SDLK_F1, SDLK_COLON,  SDLK_UP,   SDLK_RCTRL};
    std::vector<uint64_t> words;
    for (SDL_Keycode sym : keys)
    {
        SMessage out[2];
        ASSERT_EQ(TranslateEvent(Key(SDL_KEYDOWN, sym, KMOD_NONE), out), 1);
        // The key must fit in the low 16 bits of WParam, with nothing set above them.
        EXPECT_EQ(out[0].WParam, uint64_t(LowWord(out[0].WParam))) << sym;
        // Comparing with all earlier words makes the whole set pairwise distinct, not just
        // neighbours.
        for (uint64_t w : words)
            EXPECT_NE(out[0].WParam, w) << sym;
        words.push_back(out[0].WParam);
    }
    EXPECT_EQ(words[1], uint64_t('='));
    EXPECT_EQ(words[3], uint64_t('b'));

    struct Case
    {
        SDL_Event Event;
        int64_t LParam;
    };
    // The shift binds before the OR, so the first value is 0x1E0001: scan code 0x1E in bits 16 to
    // 23 above a count of 1. Right Ctrl shares 0x1D with left Ctrl and is told apart by the
    // extended flag. A release also carries the was-down flag.
    const Case cases[] = {
        {Key(SDL_KEYDOWN, SDLK_a, KMOD_NONE), 1 | 0x1E << 16},
        {Key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT), 1 | 0x3E << 16 | KEY_LPARAM_ALT},
        {Key(SDL_KEYDOWN, SDLK_RCTRL, KMOD_NONE), 1 | 0x1D << 16 | KEY_LPARAM_EXTENDED},
        {Key(SDL_KEYUP, SDLK_ESCAPE, KMOD_NONE), 1 | 0x01 << 16 | KEY_LPARAM_WAS_DOWN | KEY_LPARAM_RELEASE},
    };
    for (const Case& c : cases)
    {
        SMessage out[2];
        ASSERT_EQ(TranslateEvent(c.Event, out), 1);
        EXPECT_EQ(out[0].LParam, c.LParam) << c.Event.key.keysym.sym;
    }
}

TEST(MessagePump, MouseCloseAndQuitEvents)
{
    SMessage out[2];
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    // A pointer left of the window gives a negative x. It is stored as the word 0xFFFD and must
    // read back as -3, hence the signed accessors below.
    e.motion.x = -3;
    e.motion.y = 700;
    ASSERT_EQ(TranslateEvent(e, out), 2);
    EXPECT_EQ(out[0].Message, uint32_t(MSG_SETCURSOR));
    EXPECT_EQ(out[0].LParam, HIT_CLIENT);
    EXPECT_EQ(out[1].Message, uint32_t(MSG_MOUSEMOVE));
    EXPECT_EQ(SignedLowWord(uint64_t(out[1].LParam)), -3);
    EXPECT_EQ(SignedHighWord(uint64_t(out[1].LParam)), 700);

    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    // A flipped wheel reports the opposite sign, so one step of 1 must come out as minus one
    // WHEEL_DELTA.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(TranslateEvent(e, out), 1);
    EXPECT_EQ(out[0].Message, uint32_t(MSG_MOUSEWHEEL));
    EXPECT_EQ(SignedHighWord(out[0].WParam), -WHEEL_DELTA);
    // With a WHEEL_DELTA of 120, 300 steps would be 36000, above the 32767 a signed word holds.
    // The cut falls on whole steps: 273 * 120 = 32760. The event is still flipped, so the result
    // is negative.
    e.wheel.y = 300; // beyond a signed word: cut, not wrapped to a negative delta
    ASSERT_EQ(TranslateEvent(e, out), 1);
    EXPECT_EQ(SignedHighWord(out[0].WParam), -273 * WHEEL_DELTA);

    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(TranslateEvent(e, out), 1);
    EXPECT_EQ(out[0].Message, uint32_t(MSG_SYSCOMMAND));
    EXPECT_EQ(out[0].WParam, SYSCMD_CLOSE);

    e = {};
    e.type = SDL_QUIT;
    ASSERT_EQ(TranslateEvent(e, out), 1);
    EXPECT_EQ(out[0].Message, uint32_t(MSG_SYSCOMMAND));
    EXPECT_EQ(out[0].WParam, SYSCMD_CLOSE);

    e = {};
    e.type = SDL_JOYAXISMOTION;
    EXPECT_EQ(TranslateEvent(e, out), 0);
}

TEST(MessagePump, PostedMessagesComeFirstInOrderAndTheQueueIsBounded)
{
    // The queue is shared by the whole process, so leftovers of an earlier test are dropped first.
    DiscardPostedMessages();
    // This source never runs dry, so a posted message that comes out ahead of its key proves that
    // the posted queue is asked first.
    class Source : public IMessageSource
    {
    public:
        bool Peek(SMessage& out) override
        {
            out = SMessage{nullptr, MSG_KEYDOWN, 0, 0};
            return true;
        }
    } source;
    SetMessageSource(&source);
    PostMessage(SMessage{nullptr, MSG_DESTROY, 0, 0});
    PostQuitMessage(3);
    SMessage m;
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_DESTROY));
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_QUIT));
    EXPECT_EQ(m.WParam, 3u);
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_KEYDOWN));

    int accepted = 0;
    // The bound of 1000 only ends the loop should the queue accept without limit; otherwise the
    // first refused post ends it.
    while (PostMessage(SMessage{nullptr, MSG_COMMAND, 0, 0}) && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, 64);
    // A full queue must not swallow the close: the destroy and the quit still
    // come, once, after what was posted before them.
    DefaultWindowProc(SMessage{nullptr, MSG_SYSCOMMAND, SYSCMD_CLOSE, 0});
    PostQuitMessage(5);
    std::vector<uint32_t> taken;
    // 67 reads cover the 64 commands, the destroy, the quit and one more, which must come from the
    // source because the quit is delivered only once.
    for (int i = 0; i < 67 && PeekMessage(m); ++i)
        taken.push_back(m.Message);
    ASSERT_EQ(taken.size(), 67u);
    EXPECT_EQ(taken[63], uint32_t(MSG_COMMAND));
    EXPECT_EQ(taken[64], uint32_t(MSG_DESTROY));
    EXPECT_EQ(taken[65], uint32_t(MSG_QUIT));
    EXPECT_EQ(taken[66], uint32_t(MSG_KEYDOWN)); // the source again
    DiscardPostedMessages();
    // The source is a local object, so it has to be unset before it goes out of scope.
    SetMessageSource(nullptr);
}

TEST(MessagePump, DefaultProcedureTurnsCloseIntoDestroy)
{
    DiscardPostedMessages();
    DefaultWindowProc(SMessage{nullptr, MSG_SYSKEYDOWN, SDLK_F4, 1});
    DefaultWindowProc(SMessage{nullptr, MSG_SYSCOMMAND, 0xF020, 0});
    // Extra low bits in the command word must not hide a close, so SYSCMD_CLOSE | 3 still posts
    // the destroy.
    DefaultWindowProc(SMessage{nullptr, MSG_SYSCOMMAND, SYSCMD_CLOSE | 3, 0});
    SMessage m;
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_DESTROY));
    DiscardPostedMessages();
}

struct SinkLog
{
    std::vector<uint32_t> Types;
};

void Record(const SDL_Event& event, void* user)
{
    static_cast<SinkLog*>(user)->Types.push_back(event.type);
}

TEST(MessagePump, SdlSourceFeedsTheInputSinkAndSignalsArriveAsClose)
{
    // SDL's event subsystem has to be up before the raise below: it catches SIGINT and turns it
    // into SDL_QUIT, where the default action would end the process.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    DiscardPostedMessages();
    SinkLog log;
    SetInputEventSink(&Record, &log);
    SDL_Event joy = {};
    joy.type = SDL_JOYAXISMOTION;
    SDL_PushEvent(&joy);
    SDL_Event key = Key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT);
    SDL_PushEvent(&key);
    std::raise(SIGINT);

    SMessage m;
    // The joystick event carries no message: it reaches the sink and the
    // same call goes on to the key.
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_SYSKEYDOWN));
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.Message, uint32_t(MSG_SYSCOMMAND));
    EXPECT_EQ(m.WParam, SYSCMD_CLOSE);
    EXPECT_FALSE(PeekMessage(m));
    // The sink sees each event once and in order, including those that also became a message.
    EXPECT_EQ(log.Types, (std::vector<uint32_t>{SDL_JOYAXISMOTION, SDL_KEYDOWN, SDL_QUIT}));
    // The sink holds a pointer to the local log, so it is detached before the log is destroyed.
    SetInputEventSink(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
