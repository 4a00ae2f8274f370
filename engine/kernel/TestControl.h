#pragma once
#include <cstdint>

#include "platform/os/FifoLineReader.h"

class HGE;

namespace VMRKERNEL
{

class IKernel2D;

// Lets a test drive the running program, a line at a time, through a FIFO
// the test made and named in ZV_TEST_CONTROL (off without it). Commands:
//   tap <OIS key code>  the key goes down now and up two displayed frames later
//   shot <file>         the back buffer is saved to the file before the swap
// Each finished command writes "ZV_TEST done <n>" to stderr, n counting
// from 1. A command that cannot run (unknown, malformed, a key no keyboard
// has, a line too long) is reported as "ZV_TEST error: ..." first and then
// counted as done like the others, so a waiting test never stalls on it.
// Main thread only; a frame allocates nothing.
class CTestControl
{
public:
    static constexpr const char* ENVIRONMENT_NAME = "ZV_TEST_CONTROL";
    static constexpr uint32_t TAP_FRAMES = 2;    // displayed frames a tapped key is held
    static constexpr uint32_t MAX_HELD_KEYS = 8; // taps under way at once

    // False when the path names no FIFO that can be opened.
    bool Open(const char* fifoPath);
    bool IsOpen() const { return Reader.IsOpen(); }

    // First thing of a displayed frame: releases the keys whose time is up
    // and starts at most one new command. window is the SDL_Window* the
    // keys are for (null without a window).
    void BeginFrame(void* window);
    // Just before the swap: the shot asked for in this frame, if any.
    void BeforeSwap(IKernel2D* layer, HGE* hge);

    uint32_t GetDoneCount() const { return Done; }

private:
    struct SHeldKey
    {
        int32_t Key = 0;
        uint32_t ReleaseFrame = 0;
        bool Held = false;
    };

    void RunCommand(char* line);
    void StartTap(const char* argument);
    void Fail(const char* reason, const char* line);
    void CountDone();
    bool HasFreeKeySlot() const;

    plat::os::FifoLineReader Reader;
    char Line[plat::os::FifoLineReader::LINE_CAPACITY + 1] = {};
    char ShotPath[plat::os::FifoLineReader::LINE_CAPACITY + 1] = {};
    bool ShotPending = false;
    SHeldKey HeldKeys[MAX_HELD_KEYS];
    void* Window = nullptr;
    uint32_t Frame = 0;
    uint32_t Done = 0;
};

} // namespace VMRKERNEL
