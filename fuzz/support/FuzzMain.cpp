// Linked into every fuzz target as an object of its own.
#include "fuzz/support/FuzzSupport.h"

#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace
{

// Both totals are shared by all Lua states of the process, not kept per state.
std::atomic<uint64_t> s_Instructions{0};
std::atomic<size_t> s_ScriptBytes{0};
constexpr int HOOK_EVERY = 1000;

// Follows Lua's allocator contract: a new size of zero frees, anything else allocates or resizes,
// and null reports failure while the old block stays valid.
void* BudgetAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        std::free(block);
        s_ScriptBytes -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && s_ScriptBytes.load() + (newSize - oldSize) > zvfuzz::SCRIPT_MEMORY_LIMIT)
        return nullptr; // Lua raises a memory error, which the host reports
    void* grown = std::realloc(block, newSize);
    // For a shrinking block the unsigned difference wraps round, and adding it still lowers the
    // total: from 100 to 60 bytes takes off 40.
    if (grown)
        s_ScriptBytes += newSize - oldSize;
    return grown;
}

// Runs after each 1000 instructions, so the error first comes at 2,001,000. The total stays over
// the limit, so a script that catches the error meets it again at the next hook.
void CountHook(lua_State* L, lua_Debug*)
{
    if ((s_Instructions += HOOK_EVERY) > zvfuzz::SCRIPT_INSTRUCTION_LIMIT)
        luaL_error(L, "instruction limit of the fuzz run");
}

// Lua aborts the process once this returns, so the message has to be printed here.
int Panic(lua_State* L)
{
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

} // namespace

// Stands in for the Lua library's own: the same state, with a budget.
extern "C" lua_State* luaL_newstate(void)
{
    lua_State* L = lua_newstate(&BudgetAlloc, nullptr);
    if (L)
    {
        lua_atpanic(L, &Panic);
        lua_sethook(L, &CountHook, LUA_MASKCOUNT, HOOK_EVERY);
    }
    return L;
}

// The byte total is left alone, because blocks still held by living states are taken off it when
// they are freed.
void zvfuzz::ResetScriptBudget()
{
    s_Instructions = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Exits before any input is run; the exit code tells the caller whether the seeds were
    // written.
    if (const char* folder = std::getenv("ZV_FUZZ_WRITE_SEEDS"))
    {
        try
        {
            zvfuzz::SeedSink sink(folder);
            zvfuzz::WriteSeeds(sink);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "writing the seeds failed: %s\n", e.what());
            std::exit(1);
        }
        std::exit(0);
    }
    return 0;
}
