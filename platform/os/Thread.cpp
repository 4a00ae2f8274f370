/*
 * Names and identifies threads through pthread, with 64-bit ids and one special id for the caller.
 */
#include "platform/os/Thread.h"

#include <cstring>
#include <pthread.h>

namespace plat::os
{
namespace
{

constexpr size_t MAX_NAME = 15;

pthread_t ToHandle(ThreadId thread)
{
    return thread == CALLING_THREAD ? pthread_self() : pthread_t(thread);
}

} // namespace

ThreadId GetCurrentThreadId()
{
    return ThreadId(pthread_self());
}

bool SetThreadName(ThreadId thread, const char* name)
{
    char cut[MAX_NAME + 1] = {};
    // The sixteenth byte stays zero and ends the string. Uncut, a longer name would make
    // pthread_setname_np fail.
    if (name)
        std::strncpy(cut, name, MAX_NAME);
    return pthread_setname_np(ToHandle(thread), cut) == 0;
}

std::string GetThreadName(ThreadId thread)
{
    char name[64] = {};
    if (pthread_getname_np(ToHandle(thread), name, sizeof(name)) != 0)
        return {};
    return name;
}

} // namespace plat::os
