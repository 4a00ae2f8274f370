#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"

namespace zvtest
{

// A counter that moves only when the test says so.
class FakeClock : public plat::os::IClock
{
public:
    explicit FakeClock(uint64_t frequency = 6000, uint64_t start = 600000) : Now(start), Frequency(frequency)
    {
    }
    uint64_t GetCounter() override { return Now; }
    uint64_t GetFrequency() override { return Frequency; }
    void Advance(uint64_t ticks) { Now += ticks; }
    void AdvanceMs(uint64_t ms) { Now += ms * Frequency / 1000; }

    uint64_t Now;
    uint64_t Frequency;
};

// Records every sleep; moves a fake clock on by the slept time when given one.
class RecordingSleeper : public plat::os::ISleeper
{
public:
    void Sleep(uint32_t milliseconds) override
    {
        Sleeps.push_back(milliseconds);
        if (Clock)
            Clock->AdvanceMs(milliseconds);
    }

    std::vector<uint32_t> Sleeps;
    FakeClock* Clock = nullptr;
};

// The pump asks this source once on every pass that finds no posted
// message. The test's script sees the pass number and may hand back one
// message (return true) or none.
class ScriptedMessages : public plat::os::IMessageSource
{
public:
    using Script = std::function<bool(uint32_t pass, plat::os::SMessage& out)>;

    bool Peek(plat::os::SMessage& out) override
    {
        const uint32_t pass = Passes++;
        return OnPass ? OnPass(pass, out) : false;
    }

    Script OnPass;
    uint32_t Passes = 0;
};

plat::os::SMessage MakeMessage(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0);

// Installs a fake clock, sleep and message source for its lifetime and puts
// the real ones back afterwards; the posted-message queue starts empty.
class FakeOs
{
public:
    FakeOs();
    ~FakeOs();
    FakeOs(const FakeOs&) = delete;
    FakeOs& operator=(const FakeOs&) = delete;

    FakeClock Clock;
    RecordingSleeper Sleeper;
    ScriptedMessages Messages;
};

} // namespace zvtest
