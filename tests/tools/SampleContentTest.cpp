// Checks the scripts of content/sample as data: every one is valid Lua 5.1,
// the achievements run without gaps and both languages define the same texts.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <set>

namespace fs = std::filesystem;

namespace
{

// Runs the sample scripts in short-lived Lua states and inspects what they leave behind. DefFiles
// gathers the scripts, and LuaState::Load compiles one and runs it on request, handing back
// failures as text so that an empty string means success. StringIds registers a C callback before
// it runs a language's strings, so the script's own calls fill the list. Each script gets a fresh
// state, so globals set by one cannot reach another.
fs::path SampleDir()
{
    return zvtest::SourceDir() / "content" / "sample";
}

std::vector<fs::path> DefFiles()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(SampleDir()))
        if (e.is_regular_file() && e.path().extension() == ".def")
            files.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes failures appear in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    return files;
}

// A bare state: the scripts are plain data and need no library.
class LuaState
{
public:
    LuaState() : L(luaL_newstate()) {}
    ~LuaState() { lua_close(L); }
    // A copy would hold the same pointer, and both destructors would then close the one state.
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // Loads (and, when run is set, runs) a file; the error text or "".
    std::string Load(const fs::path& file, bool run)
    {
        const auto bytes = zvtest::ReadFileBytes(file);
        // A leading "@" tells Lua that the chunk name is a file name, so errors read like
        // "strings.def:12: ..." instead of quoting the source.
        const std::string chunk = "@" + file.filename().string();
        int status =
            luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunk.c_str());
        // lua_pcall consumes the compiled function; if it is not run it has to be popped, so the
        // stack ends level either way.
        if (status == 0 && run)
            status = lua_pcall(L, 0, 0, 0);
        else if (status == 0)
            lua_pop(L, 1);
        if (status == 0)
            return "";
        // lua_tostring gives null for an error value that is neither a string nor a number, hence
        // the fallback text.
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_pop(L, 1);
        return error;
    }

    lua_State* L;
};

// Collects the StringID of every DefineString call.
int CollectString(lua_State* L)
{
    auto* ids = static_cast<std::vector<std::string>*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The arguments of the call are ignored: the script must set the global StringID before it
    // calls DefineString.
    lua_getglobal(L, "StringID");
    if (lua_isstring(L, -1))
        ids->push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
    return 0;
}

std::vector<std::string> StringIds(const std::string& language)
{
    // Declared before the state, so the list outlives the closure that holds a raw pointer to it.
    std::vector<std::string> ids;
    LuaState lua;
    lua_pushlightuserdata(lua.L, &ids);
    lua_pushcclosure(lua.L, CollectString, 1);
    lua_setglobal(lua.L, "DefineString");
    EXPECT_EQ(lua.Load(SampleDir() / "Text" / language / "strings.def", true), "") << language;
    return ids;
}

} // namespace

TEST(SampleContent, EveryScriptIsValidLua)
{
    const auto files = DefFiles();
    // Without a lower bound, an empty or wrong folder would pass, as the loop would check nothing.
    ASSERT_GT(files.size(), 40u);
    for (const fs::path& file : files)
    {
        LuaState lua;
        EXPECT_EQ(lua.Load(file, false), "") << file;
    }
}

TEST(SampleContent, AchievementsRunFromZeroTo65)
{
    LuaState lua;
    ASSERT_EQ(lua.Load(SampleDir() / "Scripts" / "Achievements.def", true), "");
    lua_getglobal(lua.L, "Achievements");
    ASSERT_EQ(lua_tointeger(lua.L, -1), 66);
    lua_pop(lua.L, 1);
    lua_getglobal(lua.L, "Achievement");
    ASSERT_TRUE(lua_istable(lua.L, -1));
    for (int i = 0; i < 66; ++i)
    {
        lua_rawgeti(lua.L, -1, i); // entries are keyed from 0, as the loader reads them
        ASSERT_TRUE(lua_istable(lua.L, -1)) << i;
        lua_getfield(lua.L, -1, "ID");
        EXPECT_EQ(lua_tointeger(lua.L, -1), i);
        lua_getfield(lua.L, -2, "NameEN");
        EXPECT_TRUE(lua_isstring(lua.L, -1)) << i;
        // Drops the name, the ID and the entry, which leaves the Achievement table on top for the
        // next index.
        lua_pop(lua.L, 3);
    }
    // With the count of 66, the last valid key is 65, so key 66 must be empty.
    lua_rawgeti(lua.L, -1, 66);
    EXPECT_TRUE(lua_isnil(lua.L, -1));
    lua_pop(lua.L, 2);
}

TEST(SampleContent, BothLanguagesDefineTheSameTexts)
{
    const auto en = StringIds("EN");
    const auto de = StringIds("DE");
    ASSERT_GT(en.size(), 300u);
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()).size(), en.size()); // no id twice
    EXPECT_EQ(std::set<std::string>(en.begin(), en.end()), std::set<std::string>(de.begin(), de.end()));
    for (const char* id : {"MSGBOX_TITLE_QUIT", "TAB_GARAGE", "TT_BEST", "OK", "CANCEL"})
        EXPECT_NE(std::find(en.begin(), en.end(), id), en.end()) << id;
}
