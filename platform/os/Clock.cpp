/*
 * Sends time queries and sleeps through two replaceable pointers, which start out at a nanosecond
 * steady clock and a real thread sleep. SetClock and SetSleeper keep only the pointer, so an
 * installed object must outlive its use.
 */
#include "platform/os/Clock.h"

#include <chrono>
#include <thread>

namespace plat::os
{
namespace
{

class SteadyClock final : public IClock
{
public:
    uint64_t GetCounter() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    uint64_t GetFrequency() override { return 1000000000ull; }
};

class ThreadSleeper final : public ISleeper
{
public:
    void Sleep(uint32_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

SteadyClock s_SteadyClock;
ThreadSleeper s_ThreadSleeper;
IClock* s_Clock = &s_SteadyClock;
ISleeper* s_Sleeper = &s_ThreadSleeper;

} // namespace

void SetClock(IClock* clock)
{
    s_Clock = clock ? clock : &s_SteadyClock;
}

void SetSleeper(ISleeper* sleeper)
{
    s_Sleeper = sleeper ? sleeper : &s_ThreadSleeper;
}

uint64_t QueryCounter()
{
    return s_Clock->GetCounter();
}

uint64_t QueryFrequency()
{
    const uint64_t f = s_Clock->GetFrequency();
    // Callers divide by this value, so a clock that reports 0 is read as 1.
    return f ? f : 1;
}

uint32_t QueryMilliseconds()
{
    // In 64 bits a nanosecond counter times 1000 would overflow after about 213 days.
    const unsigned __int128 ticks = s_Clock->GetCounter();
    return uint32_t(ticks * 1000u / QueryFrequency());
}

void SleepMilliseconds(uint32_t milliseconds)
{
    s_Sleeper->Sleep(milliseconds);
}

} // namespace plat::os
