#include "engine/kernel/Script.h"

#include "engine/kernel/CrtRand.h"
#include "engine/kernel/Kernel.h"
#include "platform/os/MessageBox.h"

#include <cmath>
#include <cstring>

std::atomic<CScript*> g_CurrentScript{nullptr};

namespace
{

struct SScriptFunction
{
    lua_CFunction Function;
    const char* Name;
};

// Fixed order; ended by a pair of nulls. Only IncludeScript belongs to the
// script host itself; the others are filled by the game at start-up.
SScriptFunction s_ScriptFunctions[] = {
    {nullptr, "DefineString"},           {nullptr, "DefineTrackObject"},   {nullptr, "AddCrowdAtlas"},
    {nullptr, "DefineHelicopterSource"}, {nullptr, "DefineTrainSource"},   {nullptr, "DefineCarSource"},
    {nullptr, "DefineBoatSource"},       {IncludeScript, "IncludeScript"}, {nullptr, nullptr},
};

// math.random and math.randomseed over the program's shared 15-bit
// generator, with the arithmetic of Lua 5.1's own math.random.
int ScriptRandom(lua_State* L)
{
    const lua_Number r = lua_Number(CrtRand() % CRT_RAND_MAX) / lua_Number(CRT_RAND_MAX);
    switch (lua_gettop(L))
    {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1:
    {
        const int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2:
    {
        const int l = luaL_checkint(L, 1);
        const int u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        // The width in floating point: u - l + 1 overflows int for the
        // widest intervals, and the result is the same wherever it does not.
        lua_pushnumber(L, std::floor(r * (lua_Number(u) - lua_Number(l) + 1)) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* L)
{
    CrtSrand(static_cast<uint32_t>(luaL_checkint(L, 1)));
    return 0;
}

void OpenMath(lua_State* L)
{
    lua_pushcfunction(L, luaopen_math);
    lua_pushstring(L, LUA_MATHLIBNAME);
    lua_call(L, 1, 0);
    lua_getglobal(L, LUA_MATHLIBNAME);
    lua_pushcfunction(L, ScriptRandom);
    lua_setfield(L, -2, "random");
    lua_pushcfunction(L, ScriptRandomSeed);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
}

// The os table holds the clock and date functions only: nothing that runs
// commands, touches files or reads the environment.
void OpenOs(lua_State* L)
{
    static const char* const kept[] = {"clock", "date", "difftime", "time"};
    lua_pushcfunction(L, luaopen_os);
    lua_pushstring(L, LUA_OSLIBNAME);
    lua_call(L, 1, 1);
    lua_newtable(L);
    for (const char* name : kept)
    {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    // The full table stays registered as a loaded module; replace that too,
    // so no path leads back to it.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1))
    {
        lua_getglobal(L, LUA_OSLIBNAME);
        lua_setfield(L, -2, LUA_OSLIBNAME);
    }
    lua_pop(L, 1);
}

void ShowScriptError(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    plat::os::ShowMessageBox("Status", message ? message : "(error object is not a string)",
                             plat::os::MB_ICON_NONE);
}

// Loads and runs a text chunk on L; the caller restores the stack.
int RunChunk(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    if (!text)
        length = 0;
    // Precompiled chunks are refused: Lua 5.1 does not verify bytecode well
    // enough for files that anyone can edit, and the data scripts are text.
    if (length > 0 && text[0] == LUA_SIGNATURE[0])
    {
        lua_pushfstring(L, "[string \"%s\"]: binary chunks are not accepted", chunkName);
        ShowScriptError(L);
        return LUA_ERRSYNTAX;
    }
    int status = luaL_loadbuffer(L, text ? text : "", length, chunkName);
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status != 0)
        ShowScriptError(L);
    return status;
}

// Round to nearest, halves to the even neighbour, clamped to 32 bits (the
// conversion of an out-of-range double would be undefined).
int32_t RoundHalfEven(lua_Number v)
{
    if (std::isnan(v))
        return 0;
    lua_Number f = std::floor(v);
    const lua_Number diff = v - f;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0))
        f += 1.0;
    if (f >= 2147483647.0)
        return INT32_MAX;
    if (f <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// Pushes the value a getter reads. False when the lookup failed before the
// value (no global, no table, no element). missingField tells the table
// form's nil field apart from a nil global, for the conversions that write
// anyway.
bool PushValue(lua_State* L, const char* name, int index, const char* table, bool& missingField)
{
    missingField = false;
    if (!L || !name)
        return false;
    if (index == -1)
    {
        lua_getglobal(L, name);
        return !lua_isnil(L, -1);
    }
    if (!table)
        return false;
    lua_getglobal(L, table);
    if (!lua_istable(L, -1))
        return false;
    lua_pushnumber(L, index);
    lua_gettable(L, -2);
    if (!lua_istable(L, -1))
        return false;
    lua_getfield(L, -1, name);
    missingField = lua_isnil(L, -1);
    return true;
}

// Restores the stack depth whatever the getter pushed.
class StackGuard
{
public:
    explicit StackGuard(lua_State* L) : L(L), Top(L ? lua_gettop(L) : 0) {}
    ~StackGuard()
    {
        if (L)
            lua_settop(L, Top);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* L;
    int Top;
};

} // namespace

int ScriptNoOp(lua_State*)
{
    return 0;
}

bool SetScriptFunction(const char* name, lua_CFunction function)
{
    if (!name)
        return false;
    for (SScriptFunction* entry = s_ScriptFunctions; entry->Name; ++entry)
    {
        if (std::strcmp(entry->Name, name) == 0)
        {
            entry->Function = function;
            return true;
        }
    }
    return false;
}

CScript::CScript(bool bindFunctions)
{
    State = luaL_newstate();
    if (State)
    {
        OpenMath(State);
        OpenOs(State);
        RegisterFunctions(bindFunctions);
    }
    g_CurrentScript.store(this);
}

CScript::~CScript()
{
    if (State)
        lua_close(State);
    State = nullptr;
    CScript* self = this;
    g_CurrentScript.compare_exchange_strong(self, nullptr);
}

void CScript::RegisterFunctions(bool bindFunctions)
{
    if (!State)
        return;
    for (const SScriptFunction* entry = s_ScriptFunctions; entry->Name; ++entry)
    {
        const lua_CFunction function = bindFunctions ? entry->Function : ScriptNoOp;
        if (!function)
            continue;
        lua_pushcfunction(State, function);
        lua_setglobal(State, entry->Name);
    }
}

int CScript::RunBuffer(const char* text, size_t length)
{
    if (!State)
        return LUA_ERRMEM;
    const StackGuard guard(State);
    return RunChunk(State, text, length, "General");
}

int CScript::RunBufferInThread(const char* text, size_t length)
{
    if (!State)
        return LUA_ERRMEM;
    const StackGuard guard(State); // pops the thread, which keeps it alive until then
    // Nested includes each leave their thread here until they return, all in
    // the frame of whatever C call is running on this state, so make room
    // rather than trust the frame's minimum.
    if (!lua_checkstack(State, 1))
        return LUA_ERRMEM;
    lua_State* thread = lua_newthread(State);
    const int status = RunChunk(thread, text, length, "NewThread");
    lua_settop(thread, 0);
    return status;
}

// The getters work on any state, so that a script function can read the
// globals of the state (or thread) that called it. They restore the stack by
// hand: a Lua error inside would skip a destructor.
bool GetScriptFloat(lua_State* L, const char* name, float& out, int index, const char* table)
{
    const int top = L ? lua_gettop(L) : 0;
    bool missingField;
    const bool found = PushValue(L, name, index, table, missingField);
    if (found)
        out = static_cast<float>(lua_tonumber(L, -1));
    if (L)
        lua_settop(L, top);
    return found;
}

bool GetScriptBool(lua_State* L, const char* name, bool& out, int index, const char* table)
{
    const int top = L ? lua_gettop(L) : 0;
    bool missingField;
    const bool found = PushValue(L, name, index, table, missingField);
    if (found)
        out = lua_toboolean(L, -1) != 0;
    if (L)
        lua_settop(L, top);
    return found;
}

bool GetScriptInt(lua_State* L, const char* name, int32_t& out, int index, const char* table)
{
    const int top = L ? lua_gettop(L) : 0;
    bool missingField;
    const bool found = PushValue(L, name, index, table, missingField) && !missingField;
    // lua_tointeger truncates on this platform; the scripts expect rounding.
    if (found)
        out = lua_isnumber(L, -1) ? RoundHalfEven(lua_tonumber(L, -1)) : 0;
    if (L)
        lua_settop(L, top);
    return found;
}

bool GetScriptString(lua_State* L, const char* name, char* out, uint32_t capacity, int index,
                     const char* table)
{
    const int top = L ? lua_gettop(L) : 0;
    bool missingField;
    bool found = out && capacity > 0 && PushValue(L, name, index, table, missingField);
    // lua_tolstring turns a number into its text (on our own copy).
    const int type = found ? lua_type(L, -1) : LUA_TNONE;
    found = type == LUA_TSTRING || type == LUA_TNUMBER;
    if (found)
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (length > capacity - 1)
            length = capacity - 1;
        std::memcpy(out, text, length);
        out[length] = '\0';
    }
    if (L)
        lua_settop(L, top);
    return found;
}

bool CScript::GetFloat(const char* name, float& out, int index, const char* table)
{
    return GetScriptFloat(State, name, out, index, table);
}

bool CScript::GetBool(const char* name, bool& out, int index, const char* table)
{
    return GetScriptBool(State, name, out, index, table);
}

bool CScript::GetInt(const char* name, int32_t& out, int index, const char* table)
{
    return GetScriptInt(State, name, out, index, table);
}

bool CScript::GetString(const char* name, char* out, uint32_t capacity, int index, const char* table)
{
    return GetScriptString(State, name, out, capacity, index, table);
}

bool CScript::GetVector3(const char* name, float* out, int index, const char* table)
{
    const StackGuard guard(State);
    bool missingField;
    if (!out || !PushValue(State, name, index, table, missingField) || !lua_istable(State, -1))
        return false;
    for (int i = 0; i < 3; ++i)
    {
        lua_rawgeti(State, -1, i + 1);
        out[i] = static_cast<float>(lua_tonumber(State, -1));
        lua_pop(State, 1);
    }
    return true;
}

bool RunScriptFile(const char* path, bool bindFunctions, const std::function<void(CScript&)>& read)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    void* buffer = nullptr;
    uint32_t length = 0;
    if (!kernel->LoadFile(path, &buffer, &length))
        return false;
    {
        CScript script(bindFunctions);
        script.RunBuffer(static_cast<const char*>(buffer), length);
        if (read)
            read(script);
    }
    kernel->ReleaseBuffer(buffer);
    return true;
}
