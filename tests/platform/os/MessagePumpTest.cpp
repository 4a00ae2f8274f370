#include "platform/os/MessagePump.h"
#include "platform/os/EventSink.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <csignal>
#include <vector>

using namespace plat::os;

namespace
{

SDL_Event Key(uint32_t type, SDL_Keycode sym, uint16_t mod, uint8_t repeat = 0)
{
    SDL_Event e = {};
    e.type = type;
    e.key.keysym.sym = sym;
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
        SMessage out[2];
        ASSERT_EQ(TranslateEvent(c.Event, out), 1);
        EXPECT_EQ(out[0].Message, c.Message) << c.Event.key.keysym.sym;
        EXPECT_EQ(out[0].WParam, uint64_t(uint32_t(c.Event.key.keysym.sym)));
        EXPECT_EQ(LowWord(uint64_t(out[0].LParam)), 1);
    }
    SMessage out[2];
    TranslateEvent(Key(SDL_KEYDOWN, SDLK_a, KMOD_NONE, 1), out);
    EXPECT_NE(out[0].LParam & (int64_t(1) << 30), 0); // a repeat
}

TEST(MessagePump, MouseCloseAndQuitEvents)
{
    SMessage out[2];
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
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
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(TranslateEvent(e, out), 1);
    EXPECT_EQ(out[0].Message, uint32_t(MSG_MOUSEWHEEL));
    EXPECT_EQ(SignedHighWord(out[0].WParam), -WHEEL_DELTA);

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
    DiscardPostedMessages();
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
    while (PostMessage(SMessage{nullptr, MSG_COMMAND, 0, 0}) && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, 64);
    DiscardPostedMessages();
    SetMessageSource(nullptr);
}

TEST(MessagePump, DefaultProcedureTurnsCloseIntoDestroy)
{
    DiscardPostedMessages();
    DefaultWindowProc(SMessage{nullptr, MSG_SYSKEYDOWN, SDLK_F4, 1});
    DefaultWindowProc(SMessage{nullptr, MSG_SYSCOMMAND, 0xF020, 0});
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
    EXPECT_EQ(log.Types, (std::vector<uint32_t>{SDL_JOYAXISMOTION, SDL_KEYDOWN, SDL_QUIT}));
    SetInputEventSink(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
