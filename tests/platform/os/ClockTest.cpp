/*
 * Checks the replaceable clock and sleep functions and the naming of threads. A fixed clock and a
 * recording sleeper are installed through global setters, the query functions are read through
 * them, and both are then removed so that the real ones answer again. The thread tests name the
 * calling thread from inside and a running worker from outside.
 */
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

class Fixed : public plat::os::IClock
{
public:
    uint64_t GetCounter() override { return Now; }
    uint64_t GetFrequency() override { return Frequency; }
    uint64_t Now = 0;
    uint64_t Frequency = 1;
};

class Recorder : public plat::os::ISleeper
{
public:
    void Sleep(uint32_t ms) override { Slept.push_back(ms); }
    std::vector<uint32_t> Slept;
};

TEST(Clock, InjectedClockAndSleep)
{
    Fixed clock;
    clock.Frequency = 1000000000ull;
    // 231 days of nanoseconds: the milliseconds need more than 64 bits on the way.
    clock.Now = 20'000'000'000'000'000ull;
    plat::os::SetClock(&clock);
    EXPECT_EQ(plat::os::QueryCounter(), clock.Now);
    EXPECT_EQ(plat::os::QueryFrequency(), 1000000000ull);
    // 2e16 ticks times 1000 is 2e19, above the 64-bit limit of about 1.8e19. Divided by the
    // frequency it is 20,000,000,000 ms, of which the low 32 bits remain: 2,820,130,816.
    EXPECT_EQ(plat::os::QueryMilliseconds(), uint32_t(20'000'000'000ull));
    clock.Frequency = 0; // never a division by zero
    EXPECT_EQ(plat::os::QueryFrequency(), 1u);

    Recorder sleeper;
    plat::os::SetSleeper(&sleeper);
    plat::os::SleepMilliseconds(50);
    plat::os::SleepMilliseconds(2);
    EXPECT_EQ(sleeper.Slept, (std::vector<uint32_t>{50, 2}));
    // Both objects are locals, so the global pointers must be cleared before the test returns.
    plat::os::SetSleeper(nullptr);
    plat::os::SetClock(nullptr);

    const uint64_t a = plat::os::QueryCounter();
    plat::os::SleepMilliseconds(2);
    const uint64_t b = plat::os::QueryCounter();
    // Only a lower bound holds, since a real sleep may last longer than asked.
    EXPECT_GE(b - a, 2 * plat::os::QueryFrequency() / 1000);
}

TEST(ThreadName, CallingThreadOtherThreadAndLongNames)
{
    std::string own, other;
    std::thread t(
        [&]
        {
            EXPECT_TRUE(plat::os::SetThreadName(plat::os::CALLING_THREAD, "a very long thread name"));
            // The name is read inside the thread, because its id means nothing once it has ended.
            own = plat::os::GetThreadName(plat::os::GetCurrentThreadId());
        });
    t.join();
    EXPECT_EQ(own, "a very long thr"); // Linux keeps 15 bytes

    std::atomic<bool> stop{false};
    std::atomic<plat::os::ThreadId> id{0};
    std::thread worker(
        [&]
        {
            id = plat::os::GetCurrentThreadId();
            // The worker spins until told to stop, so it is still alive while it is named and read
            // from outside. An id of zero means it has not reported yet.
            while (!stop)
                std::this_thread::yield();
        });
    while (!id)
        std::this_thread::yield();
    EXPECT_TRUE(plat::os::SetThreadName(id, "Loader"));
    other = plat::os::GetThreadName(id);
    stop = true;
    worker.join();
    EXPECT_EQ(other, "Loader");
}

} // namespace
