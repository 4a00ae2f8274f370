#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "platform/os/Path.h"

#include <cstdio>
#include <string>

namespace
{

// The name comes from a script: it may not leave the data folder.
bool IsSafeIncludeName(const char* name)
{
    return plat::os::IsSafeDataPath(std::string(name));
}

// Nesting of includes on this thread: each level runs a new Lua thread on
// the C stack, which Lua's own call limit does not see.
thread_local int s_IncludeDepth = 0;

} // namespace

// Lua errors unwind this function with longjmp, so nothing with a destructor
// may be alive where one can be raised.
int IncludeScript(lua_State* L)
{
    CScript* script = g_CurrentScript.load();
    const char* name = lua_tostring(L, 1); // a number is taken as its text
    if (!script || !name)
    {
        lua_settop(L, 0);
        return 0;
    }
    if (s_IncludeDepth >= SCRIPT_INCLUDE_DEPTH_MAX)
        return luaL_error(L, "IncludeScript: includes nested too deeply at \"%s\"", name);

    VMRKERNEL::CKernel* kernel = GetKernel();
    const char* dataPath = kernel->GetPath("PATH_DATA");
    char path[1024];
    const bool built = dataPath && IsSafeIncludeName(name) &&
                       std::snprintf(path, sizeof path, "%s\\%s.def", dataPath, name) < int(sizeof path);
    lua_settop(L, 0);
    if (!built)
        return 0;

    void* buffer = nullptr;
    uint32_t length = 0;
    if (!kernel->LoadFile(path, &buffer, &length))
        return 0;
    ++s_IncludeDepth;
    script->RunBufferInThread(static_cast<const char*>(buffer), length);
    --s_IncludeDepth;
    kernel->ReleaseBuffer(buffer);
    return 0;
}
