/*
 * Runs a test's text commands inside the frame loop, starting at most one a frame. BeginFrame
 * advances the frame counter, releases the keys that are due and then reads a line; a tap is
 * finished by a later BeginFrame, a shot by the next BeforeSwap. Finished and refused commands
 * both end in CountDone, whose number on stderr tells the test it may go on.
 */
#include "engine/kernel/TestControl.h"

#include "engine/kernel/KernelSeams.h"
#include "platform/os/KeyPush.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VMRKERNEL
{
namespace
{

// The argument of "<name> <argument>", or null when the line is another command.
char* ArgumentOf(char* line, const char* name)
{
    const size_t length = std::strlen(name);
    // The space must follow directly: "tap 30" gives "30", while "tap" alone or "taps 30" is no
    // match and ends as an unknown command.
    if (std::strncmp(line, name, length) != 0 || line[length] != ' ')
        return nullptr;
    return line + length + 1;
}

} // namespace

bool CTestControl::Open(const char* fifoPath)
{
    return Reader.Open(fifoPath);
}

void CTestControl::BeginFrame(void* window)
{
    if (!Reader.IsOpen())
        return;
    Window = window;
    ++Frame;
    for (SHeldKey& held : HeldKeys)
    {
        // Equality is enough because the counter moves by one a call: a tap started in frame 10 is
        // released in frame 12.
        if (!held.Held || held.ReleaseFrame != Frame)
            continue;
        held.Held = false;
        if (!plat::os::PushKeyEvent(Window, OIS::KeyCode(held.Key), false))
            std::fprintf(stderr, "ZV_TEST error: key %d could not be released\n", int(held.Key));
        CountDone();
    }
    // A new tap needs a slot for its release: until one is free the line waits.
    if (!HasFreeKeySlot())
        return;
    switch (Reader.ReadLine(Line, sizeof Line))
    {
    case plat::os::FifoLineReader::ELine::Line:
        RunCommand(Line);
        break;
    case plat::os::FifoLineReader::ELine::TooLong:
        Fail("line too long", "");
        break;
    case plat::os::FifoLineReader::ELine::None:
        break;
    }
}

void CTestControl::BeforeSwap(IKernel2D* layer, HGE* hge)
{
    if (!ShotPending)
        return;
    // Cleared before the attempt, so a shot that fails is reported once and not tried again every
    // frame.
    ShotPending = false;
    if (!layer || !hge)
    {
        Fail("no 2D layer to take the shot", ShotPath);
        return;
    }
    layer->Snapshot(hge, ShotPath);
    CountDone();
}

void CTestControl::RunCommand(char* line)
{
    // Blank lines are no commands (a writer's extra line ends).
    if (line[std::strspn(line, " \t")] == '\0')
        return;
    if (char* key = ArgumentOf(line, "tap"))
    {
        StartTap(key);
        return;
    }
    if (char* file = ArgumentOf(line, "shot"))
    {
        if (!*file)
        {
            Fail("shot without a file", line);
            return;
        }
        // Copied because the next read reuses Line; both buffers have the same size, so the name
        // is not cut.
        std::snprintf(ShotPath, sizeof ShotPath, "%s", file);
        ShotPending = true;
        return;
    }
    Fail("unknown command", line);
}

void CTestControl::StartTap(const char* argument)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would refuse a good
    // code.
    errno = 0;
    const long code = std::strtol(argument, &end, 10);
    if (end == argument || *end != '\0' || errno != 0 || code <= 0 || code > 255)
    {
        Fail("tap needs a key code from 1 to 255", argument);
        return;
    }
    if (!plat::os::PushKeyEvent(Window, OIS::KeyCode(code), true))
    {
        Fail("the key could not be pushed", argument);
        return;
    }
    // Reached only after the key went down, so a refused push occupies no slot. BeginFrame has
    // already made sure that one is free. The tap is counted as done at its release, not here.
    for (SHeldKey& held : HeldKeys)
    {
        if (held.Held)
            continue;
        held.Key = int32_t(code);
        held.ReleaseFrame = Frame + TAP_FRAMES;
        held.Held = true;
        return;
    }
}

void CTestControl::Fail(const char* reason, const char* line)
{
    std::fprintf(stderr, "ZV_TEST error: %s: %s\n", reason, line);
    CountDone();
}

void CTestControl::CountDone()
{
    ++Done;
    std::fprintf(stderr, "ZV_TEST done %u\n", unsigned(Done));
    std::fflush(stderr);
}

bool CTestControl::HasFreeKeySlot() const
{
    for (const SHeldKey& held : HeldKeys)
    {
        if (!held.Held)
            return true;
    }
    return false;
}

} // namespace VMRKERNEL
