/*
 * Traces go to stderr, and copies go to a list while recording is on; one mutex guards the flag,
 * the list and the order of output.
 */
#include "platform/os/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace plat::os
{

namespace
{

std::mutex g_Lock;
bool g_Recording = false;
std::vector<std::string> g_Recorded;

} // namespace

void DebugOutput(const char* text)
{
    if (!text)
        return;
    std::lock_guard lock(g_Lock);
    std::fputs(text, stderr);
    if (g_Recording)
        g_Recorded.emplace_back(text);
}

void SetDebugOutputRecording(bool on)
{
    std::lock_guard lock(g_Lock);
    g_Recording = on;
    if (!on)
        g_Recorded.clear();
}

std::vector<std::string> TakeRecordedDebugOutput()
{
    std::lock_guard lock(g_Lock);
    std::vector<std::string> out;
    // Swapping empties the shared list but leaves recording on.
    out.swap(g_Recorded);
    return out;
}

} // namespace plat::os
