/*
 * Formats each call into a line, appends it to the list under a mutex, and hands the whole list
 * over by a swap that leaves it empty.
 */
#include "platform/gfx/NullCallLog.h"

#include <cstdarg>
#include <cstdio>

namespace plat::gfx
{

void NullCallLog::Record(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // A line longer than 255 characters is cut. Formatting before the lock is taken keeps the time
    // under it short.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(Lock);
    Calls.emplace_back(line);
}

std::vector<std::string> NullCallLog::Take()
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(Lock);
    out.swap(Calls);
    return out;
}

} // namespace plat::gfx
