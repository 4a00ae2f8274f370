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
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Calls.emplace_back(line);
}

std::vector<std::string> NullCallLog::Take()
{
    std::vector<std::string> out;
    out.swap(Calls);
    return out;
}

} // namespace plat::gfx
