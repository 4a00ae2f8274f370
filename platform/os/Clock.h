#pragma once
#include <cstdint>

namespace plat::os
{

// The performance counter the frame loop times itself with. The real one is
// a steady clock in nanoseconds; tests install a clock they advance by hand.
class IClock
{
public:
    virtual ~IClock() = default;
    virtual uint64_t GetCounter() = 0;   // current counter value in ticks
    virtual uint64_t GetFrequency() = 0; // ticks per second, never 0
};

// Sleeping, injectable so that tests can record sleeps instead of waiting.
class ISleeper
{
public:
    virtual ~ISleeper() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// Null restores the real clock or sleep. Set these before the threads that
// read them start; they are not meant to be swapped under a running loop.
void SetClock(IClock* clock);
void SetSleeper(ISleeper* sleeper);

uint64_t QueryCounter();
uint64_t QueryFrequency();
// The counter in whole milliseconds (wraps after 49 days, as such timers do).
uint32_t QueryMilliseconds();
void SleepMilliseconds(uint32_t milliseconds);

} // namespace plat::os
