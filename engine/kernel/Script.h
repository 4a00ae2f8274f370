#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <lua.hpp>

// The host of the ".def" data scripts: one Lua 5.1 state with only the math
// library and a reduced "os" table, plus the program's script functions.
// Loaders run a buffer, then read what the script set through the typed
// getters, each with a default the caller has already put in the out value.
class CScript
{
public:
    // bindFunctions: true binds the program's script functions, false binds
    // ScriptNoOp under every name so the script's calls do nothing.
    explicit CScript(bool bindFunctions);
    ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    void RegisterFunctions(bool bindFunctions);

    // 0 on success, else the Lua status. Errors are shown in a "Status" box.
    int RunBuffer(const char* text, size_t length);
    // As RunBuffer, but in a new Lua thread of this state: it shares the
    // globals and leaves a script that is running here undisturbed.
    int RunBufferInThread(const char* text, size_t length);

    // index -1 reads the global `name`; any other index reads
    // table[index].name (index used as a Lua number key). True when a value
    // was read; on false the out value is untouched.
    bool GetFloat(const char* name, float& out, int index = -1, const char* table = nullptr);
    bool GetBool(const char* name, bool& out, int index = -1, const char* table = nullptr);
    bool GetInt(const char* name, int32_t& out, int index = -1, const char* table = nullptr);
    // Copies at most capacity - 1 bytes and a terminating zero.
    bool GetString(const char* name, char* out, uint32_t capacity, int index = -1,
                   const char* table = nullptr);
    // Elements 1, 2, 3 of a table into out[0..2].
    bool GetVector3(const char* name, float* out, int index = -1, const char* table = nullptr);

    lua_State* State = nullptr; // owned
};

// Reads the data file whole through the kernel and runs it in a fresh
// script; read (may be empty) takes the globals before the script goes. A
// Lua error is shown by the host and what the file set before it stays.
// False when the file cannot be read.
bool RunScriptFile(const char* path, bool bindFunctions, const std::function<void(CScript&)>& read = {});

// CScript's getters on a given state: a script function reads the globals
// of the state or thread that called it.
bool GetScriptFloat(lua_State* L, const char* name, float& out, int index = -1, const char* table = nullptr);
bool GetScriptBool(lua_State* L, const char* name, bool& out, int index = -1, const char* table = nullptr);
bool GetScriptInt(lua_State* L, const char* name, int32_t& out, int index = -1, const char* table = nullptr);
bool GetScriptString(lua_State* L, const char* name, char* out, uint32_t capacity, int index = -1,
                     const char* table = nullptr);

// The most recently constructed script; IncludeScript runs its file here.
extern std::atomic<CScript*> g_CurrentScript;

// Bound under every name of the registration table by RegisterFunctions(false).
int ScriptNoOp(lua_State* L);

// Script function: runs "<PATH_DATA>\<name>.def" in g_CurrentScript.
int IncludeScript(lua_State* L);

// The registration table's names are fixed; the functions behind them live
// in the layers above and are filled in at start-up through this call.
// False (and nothing changed) for a name that is not in the table. A null
// function empties the slot; an empty slot is left unbound by
// RegisterFunctions(true), so a script calling it gets a visible Lua error.
bool SetScriptFunction(const char* name, lua_CFunction function);

// Deepest nesting of IncludeScript before it raises a Lua error instead of
// recursing further (a file that includes itself).
constexpr int SCRIPT_INCLUDE_DEPTH_MAX = 32;
