#pragma once
#include <cstdint>
#include <string>

namespace plat::os
{

// A thread as the naming calls see it: the pthread handle widened to 64 bits.
using ThreadId = uint64_t;
// Stands for the calling thread; a 32-bit -1 widens to it as well.
constexpr ThreadId CALLING_THREAD = ~ThreadId(0);

ThreadId GetCurrentThreadId();

// Names a thread for debuggers and for the system's thread listings. Linux
// keeps at most 15 bytes of a name, so longer names are cut there.
bool SetThreadName(ThreadId thread, const char* name);
// The name a thread carries now, empty when it cannot be read.
std::string GetThreadName(ThreadId thread);

} // namespace plat::os
