#include "engine/kernel/Kernel.h"
#include "platform/os/Window.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <csignal>

using namespace VMRKERNEL;

namespace
{

// The kernel on a real window (SDL's offscreen driver), fed by SDL's own
// events: the message source is the real one, only the clock is faked.
class KernelWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plat::os::DiscardPostedMessages();
        plat::os::SetClock(&Clock);
    }
    void TearDown() override { plat::os::SetClock(nullptr); }
    zvtest::FakeClock Clock;
};

TEST_F(KernelWindow, InitCreatesTheWindowAndATermSignalClosesIt)
{
    CKernelPC kernel;
    kernel.EntityMode = true;
    kernel.SetStateString(KERNEL_STRING_TITLE, "Zorvane");
    kernel.SetStateInt(KERNEL_INT_WIDTH, 640);
    kernel.SetStateInt(KERNEL_INT_HEIGHT, 360);
    ASSERT_TRUE(kernel.Init()) << kernel.LastError;
    auto* sdl = static_cast<SDL_Window*>(kernel.GetWindowHandle());
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(sdl, kernel.GetWindow()->GetSdlWindow());
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Zorvane");
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_FALSE(kernel.GetWindow()->IsFullScreen());

    zvtest::CallJournal journal;
    ASSERT_TRUE(kernel.RegisterEntity(256, new zvtest::ProbeEntity(journal, 256)));
    ASSERT_TRUE(kernel.RegisterEntity(512, new zvtest::ProbeEntity(journal, 512)));
    // SDL turns the signal into its quit event; the kernel treats it as the
    // close button: entities end, the window goes, Run says the program ends.
    std::raise(SIGTERM);
    EXPECT_FALSE(kernel.Run());
    EXPECT_EQ(journal.With("exit"), (std::vector<std::string>{"exit 512", "exit 256"}));
    EXPECT_EQ(kernel.Entities.GetCount(), 0u);
}

TEST_F(KernelWindow, WindowCloseEventEndsTheLoop)
{
    CKernelPC kernel;
    kernel.EntityMode = true;
    ASSERT_TRUE(kernel.Init());
    auto* sdl = static_cast<SDL_Window*>(kernel.GetWindowHandle());
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(sdl);
    SDL_PushEvent(&close);
    EXPECT_FALSE(kernel.Run());
    EXPECT_EQ(kernel.GetLastMessage()->Message, uint32_t(plat::os::MSG_QUIT));
}

} // namespace
