#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "platform/os/MessagePump.h"
#include "platform/os/OisKeyCodes.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace VMRKERNEL;
using plat::os::SMessage;
namespace fs = std::filesystem;

namespace
{

constexpr uint64_t FRAME = 100; // ticks of the fake clock per frame at 60 a second

// A key event the kernel put into SDL's queue, and the pass that found it.
struct SSeenKey
{
    uint32_t Pass;
    bool Down;
    SDL_Scancode Scancode;
    bool operator==(const SSeenKey& o) const
    {
        return Pass == o.Pass && Down == o.Down && Scancode == o.Scancode;
    }
};

// The kernel's frame loop on fake seams with one displayed frame per pass,
// its test control pointed at a FIFO the test writes (or at what the case
// names). SDL runs its event queue only, which the test reads itself.
class TestControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        FifoPath = Dir.Path() / "control";
        ASSERT_EQ(::mkfifo(FifoPath.c_str(), 0600), 0);
        // Read-write, so the test's end keeps the FIFO open without a reader.
        Writer = ::open(FifoPath.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(Writer, 0);
        Kernel = std::make_unique<CKernelPC>();
        Kernel->SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
        Kernel->EntityMode = true;
    }
    void TearDown() override
    {
        Kernel->RemoveAllEntities();
        Kernel.reset();
        GetInputManager()->Shutdown(false);
        ::unsetenv(CTestControl::ENVIRONMENT_NAME);
        ::close(Writer);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    void Write(const std::string& text)
    {
        ASSERT_EQ(::write(Writer, text.data(), text.size()), ssize_t(text.size()));
    }

    // Init with the variable set to the value (none for null), then the
    // given number of passes, each one frame; stderr comes back.
    std::string Run(const char* control, uint32_t passes)
    {
        if (control)
            ::setenv(CTestControl::ENVIRONMENT_NAME, control, 1);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(Kernel->Init());
        Os.Messages.OnPass = [this, passes](uint32_t pass, SMessage& out)
        {
            SDL_Event event;
            while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1)
                Keys.push_back({pass, event.type == SDL_KEYDOWN, event.key.keysym.scancode});
            if (pass >= passes)
            {
                out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            Os.Clock.Advance(FRAME);
            return false;
        };
        Kernel->Run();
        return ::testing::internal::GetCapturedStderr();
    }

    zvtest::TempDir Dir;
    fs::path FifoPath;
    int Writer = -1;
    zvtest::FakeOs Os;
    zvtest::CallJournal Journal;
    zvtest::FakeRender Render{Journal};
    zvtest::Fake2D Layer{Journal};
    zvtest::ScopedKernelSeams Connect{nullptr, &Render, nullptr, &Layer, nullptr};
    std::unique_ptr<CKernelPC> Kernel;
    std::vector<SSeenKey> Keys;
};

TEST_F(TestControl, ATappedKeyGoesDownAndComesUpTwoFramesLater)
{
    Write("tap 200\ntap 28\n");
    const std::string err = Run(FifoPath.c_str(), 8);
    // Frame 1 takes the first tap, frame 2 the second; each key is released
    // two displayed frames after its press, and each release ends its command.
    const std::vector<SSeenKey> expected = {
        {1, true, SDL_SCANCODE_UP},
        {2, true, SDL_SCANCODE_RETURN},
        {3, false, SDL_SCANCODE_UP},
        {4, false, SDL_SCANCODE_RETURN},
    };
    EXPECT_EQ(Keys, expected);
    EXPECT_EQ(err, "ZV_TEST done 1\nZV_TEST done 2\n");
}

TEST_F(TestControl, AShotIsTakenJustBeforeTheSwapOfItsFrame)
{
    const std::string shot = (Dir.Path() / "a shot.bmp").string();
    Write("shot " + shot + "\n");
    const std::string err = Run(FifoPath.c_str(), 3);
    EXPECT_EQ(err, "ZV_TEST done 1\n");
    EXPECT_EQ(Journal.Count("hge snapshot " + shot), 1u);
    std::vector<std::string> calls;
    for (const std::string& c : Journal.Calls)
    {
        if (c.rfind("hge snapshot", 0) == 0 || c == "render swap" || c == "interfaces")
            calls.push_back(c);
    }
    const std::vector<std::string> expected = {"interfaces", "hge snapshot " + shot, "render swap",
                                               "interfaces", "render swap",          "interfaces",
                                               "render swap"};
    EXPECT_EQ(calls, expected);
}

TEST_F(TestControl, ACommandThatCannotRunIsReportedAndCountedAsDone)
{
    // A code that no key produces.
    ASSERT_EQ(plat::os::ScancodeFromOisKey(OIS::KeyCode(84)), SDL_SCANCODE_UNKNOWN);
    Write("fly away\n"
          "tap 0\n"
          "tap 300\n"
          "tap 2x\n"
          "tap\n"
          "tap 84\n"
          "shot \n"
          "   \n" // not a command
          + std::string(700, 'q') +
          "\n"
          "tap 1\n");
    const std::string err = Run(FifoPath.c_str(), 14);
    EXPECT_EQ(err, "ZV_TEST error: unknown command: fly away\nZV_TEST done 1\n"
                   "ZV_TEST error: tap needs a key code from 1 to 255: 0\nZV_TEST done 2\n"
                   "ZV_TEST error: tap needs a key code from 1 to 255: 300\nZV_TEST done 3\n"
                   "ZV_TEST error: tap needs a key code from 1 to 255: 2x\nZV_TEST done 4\n"
                   "ZV_TEST error: unknown command: tap\nZV_TEST done 5\n"
                   "ZV_TEST error: the key could not be pushed: 84\nZV_TEST done 6\n"
                   "ZV_TEST error: shot without a file: shot \nZV_TEST done 7\n"
                   "ZV_TEST error: line too long: \nZV_TEST done 8\n"
                   "ZV_TEST done 9\n");
    // Only the last tap reached the queue.
    ASSERT_EQ(Keys.size(), 2u);
    EXPECT_EQ(Keys[0].Scancode, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(Keys[0].Down);
}

TEST_F(TestControl, WithoutAFifoInTheVariableNothingIsRead)
{
    zvtest::TempDir other;
    const fs::path plain = other.Write("plain", std::string("tap 1\n"));
    struct SCase
    {
        const char* Name;
        const char* Value; // null: not set
        const char* Err;
    };
    const std::string fifo = FifoPath.string();
    const std::string missing = (other.Path() / "missing").string();
    const std::string plainText = plain.string();
    const SCase cases[] = {
        {"not set", nullptr, ""},
        {"empty", "", ""},
        {"a plain file", plainText.c_str(),
         "ZV_TEST error: ZV_TEST_CONTROL names no FIFO that can be read\n"},
        {"nothing there", missing.c_str(), "ZV_TEST error: ZV_TEST_CONTROL names no FIFO that can be read\n"},
    };
    Write("tap 1\n");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Kernel = std::make_unique<CKernelPC>();
        Kernel->SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
        Kernel->EntityMode = true;
        Os.Messages.Passes = 0;
        ::unsetenv(CTestControl::ENVIRONMENT_NAME);
        EXPECT_EQ(Run(c.Value, 4), c.Err);
        EXPECT_TRUE(Keys.empty());
    }
    EXPECT_FALSE(fs::exists(missing));
    // The line is still in the FIFO: no one took it.
    char bytes[16] = {};
    EXPECT_EQ(::read(Writer, bytes, sizeof bytes), 6);
    EXPECT_STREQ(bytes, "tap 1\n");
}

} // namespace
