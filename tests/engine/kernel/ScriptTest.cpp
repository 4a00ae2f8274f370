/*
 * Runs small Lua scripts through CScript and checks what they leave behind, either with its typed
 * getters or directly through the Lua API on its State. Script errors are expected as message
 * boxes, which MessageBoxCapture collects so that a test can count and read them. The include
 * tests write script files to a temporary data folder and point a fresh kernel at it. The function
 * slots, the current script pointer, the random generator and the kernel are shared by the whole
 * process, so tests reset or reseed what they use. Many tests also check that the Lua stack ends
 * at the depth where it began.
 */
#include "engine/kernel/Script.h"
#include "engine/kernel/CrtRand.h"
#include "engine/kernel/Kernel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace
{

// Hands over the length explicitly and returns the status: 0 on success, otherwise a Lua error
// code.
int RunText(CScript& s, const std::string& text)
{
    return s.RunBuffer(text.data(), text.size());
}

// The fixture every getter case reads.
const char* const GETTER_SCRIPT = R"(
num = 1.5
str = "hello"
numstr = "2.5"
flag = true
off = false
tbl = { 1, 2, 3 }
five = 5
Driver = {
  { Name = "A", Level = 3, Ratio = "0.25", On = true, Off = false, Sub = {} },
  { Name = 7 },
}
Keyed = { [0] = { Name = "zero" }, [-2] = { Name = "minus two" }, [2.5] = { Name = "never" } }
)";

// The outcome wanted from one getter for one lookup.
struct Expect
{
    bool ok;
    double value; // the value read, or the untouched default when !ok
};
// The same for text. A failed lookup must leave the buffer alone, so value is then the preset
// text.
struct ExpectText
{
    bool ok;
    const char* value;
};

// Outputs are preset to these before a getter runs, so a failed lookup can be checked for having
// written nothing.
constexpr float FLOAT_DEFAULT = 7.0f;
constexpr int32_t INT_DEFAULT = 99;
constexpr const char* TEXT_DEFAULT = "dflt";
// The 0 is not compared: when ok is false the test expects the preset default instead.
const Expect FAILS = {false, 0};
const ExpectText TEXT_FAILS = {false, TEXT_DEFAULT};

} // namespace

TEST(ScriptGetters, GlobalsAndTableFieldsOfEachType)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    ASSERT_EQ(RunText(s, GETTER_SCRIPT), 0);

    // Defaults: float 7.0, bool true (1 below), int 99, text "dflt".
    const struct
    {
        const char* name;
        // -1 reads a global. Other values, negative ones included, are keys into the named table,
        // which is why -2 finds an element of Keyed.
        int index;
        const char* table;
        // Success means that a value was found, not that it had the right type. The number 1.5
        // reads as 1.5, true, 2 and "1.5", while the text "hello" reads as 0, true, 0 and itself.
        // Booleans and tables have no text form, so only the text getter refuses them.
        Expect f, b, i;
        ExpectText text;
    } cases[] = {
        {"num", -1, nullptr, {true, 1.5}, {true, 1}, {true, 2}, {true, "1.5"}},
        {"str", -1, nullptr, {true, 0}, {true, 1}, {true, 0}, {true, "hello"}},
        {"numstr", -1, nullptr, {true, 2.5}, {true, 1}, {true, 2}, {true, "2.5"}},
        {"flag", -1, nullptr, {true, 0}, {true, 1}, {true, 0}, TEXT_FAILS},
        {"off", -1, nullptr, {true, 0}, {true, 0}, {true, 0}, TEXT_FAILS},
        {"tbl", -1, nullptr, {true, 0}, {true, 1}, {true, 0}, TEXT_FAILS},
        {"unset", -1, nullptr, FAILS, FAILS, FAILS, TEXT_FAILS},
        // The table argument is ignored for globals.
        {"num", -1, "Driver", {true, 1.5}, {true, 1}, {true, 2}, {true, "1.5"}},
        {"Name", 1, "Driver", {true, 0}, {true, 1}, {true, 0}, {true, "A"}},
        {"Level", 1, "Driver", {true, 3}, {true, 1}, {true, 3}, {true, "3"}},
        {"Ratio", 1, "Driver", {true, 0.25}, {true, 1}, {true, 0}, {true, "0.25"}},
        {"On", 1, "Driver", {true, 0}, {true, 1}, {true, 0}, TEXT_FAILS},
        {"Off", 1, "Driver", {true, 0}, {true, 0}, {true, 0}, TEXT_FAILS},
        {"Sub", 1, "Driver", {true, 0}, {true, 1}, {true, 0}, TEXT_FAILS},
        // A missing field of an existing element: 0.0 and false are written.
        {"CpuLevel", 1, "Driver", {true, 0}, {true, 0}, FAILS, TEXT_FAILS},
        {"Name", 2, "Driver", {true, 7}, {true, 1}, {true, 7}, {true, "7"}},
        // No element, no table, not a table, no table name.
        {"Name", 3, "Driver", FAILS, FAILS, FAILS, TEXT_FAILS},
        {"Name", 0, "Driver", FAILS, FAILS, FAILS, TEXT_FAILS},
        {"Name", 1, "Missing", FAILS, FAILS, FAILS, TEXT_FAILS},
        {"Name", 1, "five", FAILS, FAILS, FAILS, TEXT_FAILS},
        {"Name", 1, "tbl", FAILS, FAILS, FAILS, TEXT_FAILS},
        {"Name", 1, nullptr, FAILS, FAILS, FAILS, TEXT_FAILS},
        // The index is the key as given, not shifted.
        {"Name", 0, "Keyed", {true, 0}, {true, 1}, {true, 0}, {true, "zero"}},
        {"Name", -2, "Keyed", {true, 0}, {true, 1}, {true, 0}, {true, "minus two"}},
        {"Name", 2, "Keyed", FAILS, FAILS, FAILS, TEXT_FAILS},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " [" + std::to_string(c.index) + "] of " +
                     (c.table ? c.table : "null"));
        float f = FLOAT_DEFAULT;
        EXPECT_EQ(s.GetFloat(c.name, f, c.index, c.table), c.f.ok);
        EXPECT_EQ(f, c.f.ok ? float(c.f.value) : FLOAT_DEFAULT);

        // Starts as true so that a written false is visible, as for "off" or the missing CpuLevel
        // field.
        bool b = true;
        EXPECT_EQ(s.GetBool(c.name, b, c.index, c.table), c.b.ok);
        EXPECT_EQ(b, c.b.ok ? c.b.value != 0 : true);

        int32_t i = INT_DEFAULT;
        EXPECT_EQ(s.GetInt(c.name, i, c.index, c.table), c.i.ok);
        EXPECT_EQ(i, c.i.ok ? int32_t(c.i.value) : INT_DEFAULT);

        char text[32];
        // Refilled for each case, since the previous one may have overwritten it.
        std::strcpy(text, TEXT_DEFAULT);
        EXPECT_EQ(s.GetString(c.name, text, sizeof text, c.index, c.table), c.text.ok);
        EXPECT_STREQ(text, c.text.value);
    }
    // Failed lookups are reported by the return value alone, without a box.
    EXPECT_TRUE(boxes.Take().empty());
}

TEST(ScriptGetters, IntRoundsHalvesToEven)
{
    CScript s(false);
    ASSERT_EQ(RunText(s,
                      "v = { 1.5, 2.5, -1.5, 0.5, -0.5, -2.5, 3.5, 2.4999, -2.5001, 1e20, -1e20, 1/0, 0/0, "
                      "'3.5', '-7.5', 2147483647, -2147483648, 2147483647.5 }"),
              0);
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2. Values outside the range stop at
    // its ends and 0/0 gives 0. The last element, 2147483647.5, is a tie whose even neighbour is
    // one past INT_MAX, so it must stop at INT_MAX. Numeric strings follow the same rule: '-7.5'
    // gives -8.
    const struct
    {
        int element;
        int32_t expected;
    } cases[] = {
        {1, 2},  {2, 2},  {3, -2},  {4, 0},        {5, 0},        {6, -2},
        {7, 4},  {8, 2},  {9, -3},  {10, INT_MAX}, {11, INT_MIN}, {12, INT_MAX},
        {13, 0}, {14, 4}, {15, -8}, {16, INT_MAX}, {17, INT_MIN}, {18, INT_MAX},
    };
    for (const auto& c : cases)
    {
        // The getters read globals or named fields of table elements, not bare array elements, so
        // each value is first copied to a global.
        const std::string script = "x = v[" + std::to_string(c.element) + "]";
        ASSERT_EQ(RunText(s, script), 0);
        int32_t i = INT_DEFAULT;
        EXPECT_TRUE(s.GetInt("x", i));
        EXPECT_EQ(i, c.expected) << "element " << c.element;
    }
}

TEST(ScriptGetters, StringIsCutToCapacityLessOne)
{
    CScript s(false);
    ASSERT_EQ(RunText(s, "long = 'abcdefgh'\nList = { { Text = 'abcdefgh' } }"), 0);
    const struct
    {
        // Counts the terminator: 8 leaves room for seven characters, and 1 for an empty string
        // only. With 0 there is no room even for the terminator, so the call must fail and write
        // nothing.
        uint32_t capacity;
        bool ok;
        const char* expected;
    } cases[] = {
        {9, true, "abcdefgh"}, {100, true, "abcdefgh"}, {8, true, "abcdefg"},
        {4, true, "abc"},      {1, true, ""},           {0, false, "########"},
    };
    for (const auto& c : cases)
    {
        // Reads the same text once as a global and once as a field of a table element, as both
        // must obey the capacity.
        for (int index : {-1, 1})
        {
            // A buffer with guard bytes shows that nothing is written past capacity.
            char buffer[128];
            std::memset(buffer, '#', sizeof buffer);
            // Ends the buffer after eight guard characters so that the comparison for capacity 0
            // has a string to read.
            buffer[8] = '\0';
            const bool ok = index == -1 ? s.GetString("long", buffer, c.capacity)
                                        : s.GetString("Text", buffer, c.capacity, 1, "List");
            EXPECT_EQ(ok, c.ok) << "capacity " << c.capacity;
            EXPECT_STREQ(buffer, c.expected) << "capacity " << c.capacity;
            // The bytes that may have changed are the expected text and its terminator. For
            // capacity 4 that is "abc" plus one, so guards are checked from byte 4 on.
            const size_t end = c.ok ? std::strlen(c.expected) + 1 : 0;
            for (size_t k = end; k < sizeof buffer; ++k)
            {
                // This byte holds the terminator planted above, not a guard.
                if (k == 8)
                    continue;
                ASSERT_EQ(buffer[k], '#') << "capacity " << c.capacity << " byte " << k;
            }
        }
    }
}

TEST(ScriptGetters, Vector3)
{
    CScript s(false);
    ASSERT_EQ(RunText(s, "pos = { 1, '2.5', true }\nshort = { 4 }\nnum = 3\nstr = 'x'\n"
                         "Cars = { { Pos = { -1, -2, -3 }, Speed = 5 } }"),
              0);
    // An element that is missing or has no numeric value becomes 0, so { 1, '2.5', true } reads as
    // 1, 2.5, 0 and { 4 } as 4, 0, 0. If the value is not a table at all the call fails and the
    // three 9s stay.
    const struct
    {
        const char* name;
        int index;
        const char* table;
        bool ok;
        float x, y, z;
    } cases[] = {
        {"pos", -1, nullptr, true, 1, 2.5f, 0}, {"short", -1, nullptr, true, 4, 0, 0},
        {"num", -1, nullptr, false, 9, 9, 9},   {"str", -1, nullptr, false, 9, 9, 9},
        {"unset", -1, nullptr, false, 9, 9, 9}, {"Pos", 1, "Cars", true, -1, -2, -3},
        {"Speed", 1, "Cars", false, 9, 9, 9},   {"Missing", 1, "Cars", false, 9, 9, 9},
        {"Pos", 2, "Cars", false, 9, 9, 9},
    };
    for (const auto& c : cases)
    {
        float v[3] = {9, 9, 9};
        EXPECT_EQ(s.GetVector3(c.name, v, c.index, c.table), c.ok) << c.name;
        EXPECT_EQ(v[0], c.x) << c.name;
        EXPECT_EQ(v[1], c.y) << c.name;
        EXPECT_EQ(v[2], c.z) << c.name;
    }
}

TEST(ScriptGetters, StackDepthUnchangedAfterManyLookups)
{
    CScript s(false);
    ASSERT_EQ(RunText(s, GETTER_SCRIPT), 0);
    // Lookups push values on the Lua stack and must pop them on every way out. A single value left
    // behind would pile up over the rounds and run past the space that Lua guarantees.
    const int depth = lua_gettop(s.State);
    float f = 0;
    bool b = false;
    int32_t i = 0;
    char text[8];
    float v[3];
    for (int n = 0; n < 10000; ++n)
    {
        // Failures at every step of the lookup, then some that succeed.
        s.GetFloat("unset", f);
        s.GetBool("Name", b, 1, "Missing");
        s.GetInt("Name", i, 9, "Driver");
        s.GetInt("CpuLevel", i, 1, "Driver");
        s.GetString("flag", text, sizeof text);
        s.GetString("Name", text, sizeof text, 1, "five");
        s.GetVector3("num", v);
        s.GetVector3("Name", v, 1, "Driver");
        s.GetString("Name", text, sizeof text, 1, "Driver");
        s.GetFloat("CpuLevel", f, 1, "Driver");
        s.GetVector3("tbl", v);
        // Checked in each round, so a leak stops the test at once instead of after thousands of
        // calls.
        ASSERT_EQ(lua_gettop(s.State), depth) << "after round " << n;
    }
}

TEST(ScriptRun, SyntaxErrorShowsOneBoxAndRunsNothing)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    const std::string text = "x = 1\ny = = 2\n";
    for (bool inThread : {false, true})
    {
        const int status = inThread ? s.RunBufferInThread(text.data(), text.size()) : RunText(s, text);
        EXPECT_EQ(status, LUA_ERRSYNTAX);
        // Exactly one box is expected in each pass, which relies on Take also emptying the list.
        const auto shown = boxes.Take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Caption, "Status");
        // The chunk name in the message tells which way the text was run, and the number after it
        // is the line of the mistake.
        const std::string chunk = inThread ? "[string \"NewThread\"]:2:" : "[string \"General\"]:2:";
        EXPECT_NE(shown[0].Text.find(chunk), std::string::npos) << shown[0].Text;
        float x = FLOAT_DEFAULT;
        EXPECT_FALSE(s.GetFloat("x", x));
        // The error message that Lua leaves on the stack has to be popped after it is shown.
        EXPECT_EQ(lua_gettop(s.State), 0);
    }
}

TEST(ScriptRun, RunErrorKeepsEarlierGlobals)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    for (bool inThread : {false, true})
    {
        const std::string text =
            inThread ? "c = 3\nlocal t = nil\nt.x = 1\nd = 4" : "a = 1\nlocal t = nil\nt.x = 1\nb = 2";
        const int status = inThread ? s.RunBufferInThread(text.data(), text.size()) : RunText(s, text);
        EXPECT_EQ(status, LUA_ERRRUN);
        const auto shown = boxes.Take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Caption, "Status");
        EXPECT_NE(shown[0].Text.find(":3:"), std::string::npos) << shown[0].Text;
        EXPECT_EQ(lua_gettop(s.State), 0);
    }
    float a = 0, b = FLOAT_DEFAULT, c = 0, d = FLOAT_DEFAULT;
    EXPECT_TRUE(s.GetFloat("a", a));
    EXPECT_EQ(a, 1.0f);
    EXPECT_FALSE(s.GetFloat("b", b));
    EXPECT_TRUE(s.GetFloat("c", c));
    EXPECT_EQ(c, 3.0f);
    EXPECT_FALSE(s.GetFloat("d", d));
}

TEST(ScriptRun, ThreadSharesGlobalsAndEmptyBuffersAreFine)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // Set in a thread and read back by a chunk on the main state: 5 * 2 = 10 shows that both see
    // the same globals.
    const std::string text = "shared = 5";
    EXPECT_EQ(s.RunBufferInThread(text.data(), text.size()), 0);
    // A null pointer is acceptable with length 0 and counts as an empty script, which succeeds.
    EXPECT_EQ(s.RunBuffer(nullptr, 0), 0);
    EXPECT_EQ(s.RunBufferInThread("", 0), 0);
    EXPECT_EQ(RunText(s, "doubled = shared * 2"), 0);
    float doubled = 0;
    EXPECT_TRUE(s.GetFloat("doubled", doubled));
    EXPECT_EQ(doubled, 10.0f);
    EXPECT_TRUE(boxes.Take().empty());
}

TEST(ScriptRun, PrecompiledChunkIsRefused)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // Lua tells a precompiled chunk from source text by its leading escape byte. Such input has to
    // end as a syntax error does: a nonzero status, one box and an empty stack.
    const std::string text = "\033Lua\x51\x00\x01\x04\x08\x04\x08\x00garbage";
    EXPECT_NE(RunText(s, text), 0);
    const auto shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Status");
    EXPECT_EQ(lua_gettop(s.State), 0);
}

TEST(ScriptSandbox, OnlyMathAndTheClockFunctionsOfOs)
{
    CScript s(false);
    lua_State* L = s.State;
    // Each name must read as nil in the global table. The list covers base functions as well as
    // whole libraries, since base functions such as load and setfenv sit directly among the
    // globals.
    const char* const absentGlobals[] = {"print",        "require", "io",        "string", "table",
                                         "package",      "debug",   "coroutine", "dofile", "loadfile",
                                         "loadstring",   "load",    "pcall",     "type",   "setmetatable",
                                         "getmetatable", "rawset",  "_G",        "module", "collectgarbage",
                                         "newproxy",     "setfenv"};
    for (const char* name : absentGlobals)
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    const struct
    {
        const char* table;
        const char* field;
        bool present;
    } fields[] = {
        {"os", "clock", true},        {"os", "date", true},     {"os", "difftime", true},
        {"os", "time", true},         {"os", "execute", false}, {"os", "exit", false},
        {"os", "getenv", false},      {"os", "remove", false},  {"os", "rename", false},
        {"os", "setlocale", false},   {"os", "tmpname", false}, {"math", "random", true},
        {"math", "randomseed", true}, {"math", "floor", true},  {"math", "sqrt", true},
    };
    for (const auto& f : fields)
    {
        lua_getglobal(L, f.table);
        // The table has to exist even where the field must not: os itself stays, reduced to its
        // clock functions.
        ASSERT_TRUE(lua_istable(L, -1)) << f.table;
        lua_getfield(L, -1, f.field);
        EXPECT_EQ(lua_isfunction(L, -1), f.present) << f.table << "." << f.field;
        lua_pop(L, 2);
    }
    // The os table reached through the loaded-module registry is the small one too.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "os");
    lua_getfield(L, -1, "execute");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 3);
}

TEST(ScriptSandbox, CallingARemovedFunctionIsAVisibleError)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // The calls fail at different points: os exists but its execute field is nil, while io is nil
    // already and fails when it is indexed. Both must end as a run error with one box.
    for (const char* text : {"os.execute('touch pwned')", "print('x')", "io.open('x')", "require('x')"})
    {
        EXPECT_EQ(RunText(s, text), LUA_ERRRUN) << text;
        const auto shown = boxes.Take();
        ASSERT_EQ(shown.size(), 1u) << text;
        EXPECT_EQ(shown[0].Caption, "Status");
    }
}

TEST(ScriptSandbox, ClockFunctionsWork)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // The differences are taken inside the script, where numbers are doubles. A float read through
    // the getter has 24 bits of precision, too few for a present-day time in seconds. Noon on two
    // successive days gives 86400.
    ASSERT_EQ(RunText(s,
                      "t = os.time()\nd = os.difftime(t, t - 10)\nc = os.clock()\ny = os.date('%Y', 0)\n"
                      "fixed = os.time({ year = 2020, month = 1, day = 2, hour = 12 })\n"
                      "later = os.difftime(fixed, os.time({ year = 2020, month = 1, day = 1, hour = 12 }))"),
              0);
    EXPECT_TRUE(boxes.Take().empty());
    int32_t t = 0;
    EXPECT_TRUE(s.GetInt("t", t));
    EXPECT_GT(t, 1600000000);
    // c starts at -1 because 0 is a valid clock reading, so the check below would notice a value
    // that was never written.
    float d = 0, c = -1, later = 0;
    EXPECT_TRUE(s.GetFloat("d", d));
    EXPECT_EQ(d, 10.0f);
    EXPECT_TRUE(s.GetFloat("c", c));
    EXPECT_GE(c, 0.0f);
    EXPECT_TRUE(s.GetFloat("later", later));
    EXPECT_EQ(later, 86400.0f);
    char year[8] = {};
    EXPECT_TRUE(s.GetString("y", year, sizeof year));
    // Only the length is checked: os.date uses local time, so second 0 falls in 1969 or 1970
    // depending on the time zone.
    EXPECT_EQ(std::strlen(year), 4u);
}

TEST(ScriptRandom, MathRandomDrawsFromTheSharedGenerator)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // Each round makes three draws, one for each way to call math.random, and wide takes the draw
    // after all of them. The replay below has to draw in exactly this order.
    ASSERT_EQ(RunText(s, "math.randomseed(12345)\nseq = {}\nfor i = 1, 300, 3 do\n"
                         "  seq[i] = math.random()\n  seq[i + 1] = math.random(6)\n  seq[i + 2] = "
                         "math.random(-3, 4)\nend\n"
                         "wide = math.random(-2147483648, 2147483647)"),
              0);
    EXPECT_TRUE(boxes.Take().empty());

    // The same draws through Lua 5.1's formula, with RAND_MAX 32767.
    CrtSrand(12345);
    // The remainder turns a draw of CRT_RAND_MAX into 0, so the result stays below 1 and a scaled
    // value can't pass the upper bound.
    auto next = [] { return double(CrtRand() % CRT_RAND_MAX) / double(CRT_RAND_MAX); };
    lua_State* L = s.State;
    lua_getglobal(L, "seq");
    for (int i = 1; i <= 300; i += 3)
    {
        const double r0 = next(), r1 = next(), r2 = next();
        // A range from l to u is floor(r * (u - l + 1)) + l. From -3 to 4 there are 8 values, so
        // r2 = 0.5 gives 4 - 3 = 1.
        const double expected[3] = {r0, std::floor(r1 * 6) + 1, std::floor(r2 * 8) - 3};
        for (int k = 0; k < 3; ++k)
        {
            lua_rawgeti(L, -1, i + k);
            EXPECT_EQ(lua_tonumber(L, -1), expected[k]) << "draw " << i + k;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    lua_getglobal(L, "wide");
    // The full 32-bit range has 4294967296 values, more than a 32-bit integer can hold, so the
    // width has to be computed in doubles.
    EXPECT_EQ(lua_tonumber(L, -1), std::floor(next() * 4294967296.0) - 2147483648.0);
    lua_pop(L, 1);

    // The script's draws moved the one state that the program shares.
    CrtSrand(77);
    // Takes the first draw after seed 77. Seeding from the script must then put the generator that
    // C++ draws from back to the same place.
    const int first = CrtRand();
    ASSERT_EQ(RunText(s, "math.randomseed(77)"), 0);
    EXPECT_EQ(CrtRand(), first);
}

TEST(ScriptRandom, BadArgumentsAreScriptErrors)
{
    zvtest::MessageBoxCapture boxes;
    CScript s(false);
    // Covers an empty range from 1 to 0, a reversed range, too many arguments, a missing seed and
    // a text that is no number.
    for (const char* text : {"x = math.random(0)", "x = math.random(5, 4)", "x = math.random(1, 2, 3)",
                             "math.randomseed()", "x = math.random('a')"})
    {
        EXPECT_EQ(RunText(s, text), LUA_ERRRUN) << text;
        EXPECT_EQ(boxes.Take().size(), 1u) << text;
    }
}

namespace
{
// Held at file scope because a plain Lua C function has nowhere else to record its calls. Tests
// set the count to 0 before they use it.
int s_DefineStringCalls = 0;
std::string s_DefineStringArgs;

// Expects two arguments that are strings or numbers: lua_tostring returns null for other types,
// which std::string can't take. The 0 returned is the number of results for the script.
int RecordDefineString(lua_State* L)
{
    ++s_DefineStringCalls;
    s_DefineStringArgs = std::string(lua_tostring(L, 1)) + "=" + lua_tostring(L, 2);
    return 0;
}

const char* const TABLE_NAMES[] = {"DefineString",           "DefineTrackObject", "AddCrowdAtlas",
                                   "DefineHelicopterSource", "DefineTrainSource", "DefineCarSource",
                                   "DefineBoatSource",       "IncludeScript"};
} // namespace

TEST(ScriptFunctions, WithoutProgramFunctionsEveryNameIsANoOp)
{
    zvtest::MessageBoxCapture boxes;
    // The slot is filled on purpose: a script made without program functions must ignore it and
    // still get the no-op.
    ASSERT_TRUE(SetScriptFunction("DefineString", RecordDefineString));
    s_DefineStringCalls = 0;
    CScript s(false);
    for (const char* name : TABLE_NAMES)
    {
        lua_getglobal(s.State, name);
        EXPECT_EQ(lua_tocfunction(s.State, -1), &ScriptNoOp) << name;
        lua_pop(s.State, 1);
    }
    // The names are callable and do nothing, so a script that uses them still reaches its last
    // line.
    EXPECT_EQ(RunText(s, "DefineString('A', 'B')\nIncludeScript('anything')\nDefineCarSource()\nafter = 1"),
              0);
    EXPECT_EQ(s_DefineStringCalls, 0);
    float after = 0;
    EXPECT_TRUE(s.GetFloat("after", after));
    EXPECT_TRUE(boxes.Take().empty());
    // The slots outlive this test, so this one is emptied for those that follow.
    SetScriptFunction("DefineString", nullptr);
}

TEST(ScriptFunctions, FilledSlotsAreBoundAndEmptyOnesLeftNil)
{
    zvtest::MessageBoxCapture boxes;
    // An unknown or null name is refused and creates no global, as the DefineNothing lookup below
    // confirms.
    EXPECT_FALSE(SetScriptFunction("DefineNothing", RecordDefineString));
    EXPECT_FALSE(SetScriptFunction(nullptr, RecordDefineString));
    ASSERT_TRUE(SetScriptFunction("DefineString", RecordDefineString));
    s_DefineStringCalls = 0;
    {
        // Filled slots become globals when the script is constructed, so the slot has to be set
        // before this line. IncludeScript is bound without the test filling it.
        CScript s(true);
        lua_getglobal(s.State, "IncludeScript");
        EXPECT_EQ(lua_tocfunction(s.State, -1), &IncludeScript);
        lua_getglobal(s.State, "DefineTrackObject");
        EXPECT_TRUE(lua_isnil(s.State, -1));
        lua_getglobal(s.State, "DefineNothing");
        EXPECT_TRUE(lua_isnil(s.State, -1));
        lua_pop(s.State, 3);

        EXPECT_EQ(RunText(s, "DefineString('TAB_GARAGE', 'Garage')"), 0);
        EXPECT_EQ(s_DefineStringCalls, 1);
        EXPECT_EQ(s_DefineStringArgs, "TAB_GARAGE=Garage");
        EXPECT_TRUE(boxes.Take().empty());

        // Nobody filled this one: the script learns it, it does not pretend.
        EXPECT_EQ(RunText(s, "before = 1\nDefineTrackObject('Cone')\nafter = 1"), LUA_ERRRUN);
        const auto shown = boxes.Take();
        ASSERT_EQ(shown.size(), 1u);
        // The box must name the function, so that whoever wrote the script can tell which one is
        // unavailable.
        EXPECT_NE(shown[0].Text.find("DefineTrackObject"), std::string::npos) << shown[0].Text;
    }
    // Emptying a slot again unbinds it in later scripts.
    ASSERT_TRUE(SetScriptFunction("DefineString", nullptr));
    CScript s(true);
    lua_getglobal(s.State, "DefineString");
    EXPECT_TRUE(lua_isnil(s.State, -1));
    lua_pop(s.State, 1);
}

TEST(ScriptFunctions, CurrentScriptIsTheNewestLiveOne)
{
    EXPECT_EQ(g_CurrentScript.load(), nullptr);
    // Allocated by hand because the older script has to be deleted first, which local objects in
    // one scope can't do. Deleting a script that is not the current one must leave the pointer
    // alone, while deleting the current one clears it.
    auto* first = new CScript(false);
    EXPECT_EQ(g_CurrentScript.load(), first);
    auto* second = new CScript(false);
    EXPECT_EQ(g_CurrentScript.load(), second);
    delete first;
    EXPECT_EQ(g_CurrentScript.load(), second);
    delete second;
    EXPECT_EQ(g_CurrentScript.load(), nullptr);
}

// IncludeScript reads through the kernel singleton: each test gives it a
// fresh kernel whose PATH_DATA is a folder of its own.
class ScriptInclude : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKernel();
        ASSERT_TRUE(GetKernel()->SetPath("PATH_DATA", (Dir.Path() / "data").c_str()));
    }
    // Drops the kernel while Dir still exists, so no later test finds one whose data path points
    // to this test's folder.
    void TearDown() override { DeleteKernel(); }

    zvtest::TempDir Dir;
    zvtest::MessageBoxCapture Boxes;
};

TEST_F(ScriptInclude, IncludedGlobalsLandInTheIncludingScript)
{
    Dir.Write("data/inc.def", "included = 41\nDriver = { { Name = 'B' } }");
    Dir.Write("data/Sub/Inner.def", "inner = 'deep'");
    Dir.Write("data/7.def", "seven = 7");
    CScript s(true);
    // The include finishes before the next line runs, so after = 41 + 1. The name gets the .def
    // extension, may use backslashes and is matched without regard to case: sub\inner finds
    // Sub/Inner.def. The number 7 is taken as the name "7".
    ASSERT_EQ(RunText(s, "before = 1\nIncludeScript('inc')\nafter = included + 1\n"
                         "IncludeScript('sub\\\\inner')\nIncludeScript(7)"),
              0);
    EXPECT_TRUE(Boxes.Take().empty());
    EXPECT_EQ(lua_gettop(s.State), 0);
    float after = 0, seven = 0;
    EXPECT_TRUE(s.GetFloat("after", after));
    EXPECT_EQ(after, 42.0f);
    char text[8] = {};
    EXPECT_TRUE(s.GetString("Name", text, sizeof text, 1, "Driver"));
    EXPECT_STREQ(text, "B");
    EXPECT_TRUE(s.GetString("inner", text, sizeof text));
    EXPECT_STREQ(text, "deep");
    EXPECT_TRUE(s.GetFloat("seven", seven));
    EXPECT_EQ(seven, 7.0f);
}

TEST_F(ScriptInclude, MissingAndUnsafeNamesAreSkippedSilently)
{
    // A file beside the data folder that a climbing name would reach.
    Dir.Write("outside.def", "escaped = 1");
    // Makes the sub folder real, so that the name going down into it and back up twice describes a
    // path that exists.
    Dir.Write("data/sub/x.def", "");
    const std::string absolute = (Dir.Path() / "outside").string();
    CScript s(true);
    // Each name that leads out of the data folder would set escaped if it were followed. The calls
    // without a usable name are skipped in the same way, and the script still runs to its end.
    const std::string script = "IncludeScript('nothere')\nIncludeScript('..\\\\outside')\n"
                               "IncludeScript('../outside')\nIncludeScript('sub\\\\..\\\\..\\\\outside')\n"
                               "IncludeScript('" +
                               absolute + "')\nIncludeScript()\nIncludeScript({})\nafter = 1";
    ASSERT_EQ(RunText(s, script), 0);
    EXPECT_TRUE(Boxes.Take().empty());
    float escaped = FLOAT_DEFAULT, after = 0;
    EXPECT_FALSE(s.GetFloat("escaped", escaped));
    EXPECT_TRUE(s.GetFloat("after", after));
    EXPECT_EQ(lua_gettop(s.State), 0);
}

TEST_F(ScriptInclude, ErrorsInAnIncludedFileAreShownAndTheIncluderGoesOn)
{
    Dir.Write("data/broken.def", "x = = 1");
    // This file fails only at its third line, so early stays set while late does not, just as in a
    // script run directly.
    Dir.Write("data/halfway.def", "early = 1\nlocal t = nil\nt.x = 1\nlate = 1");
    CScript s(true);
    ASSERT_EQ(RunText(s, "IncludeScript('broken')\nIncludeScript('halfway')\nafter = 1"), 0);
    const auto shown = Boxes.Take();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown)
    {
        EXPECT_EQ(box.Caption, "Status");
        // The chunk name shows that an included file is run in a Lua thread of its own, not as
        // part of the including chunk.
        EXPECT_NE(box.Text.find("NewThread"), std::string::npos) << box.Text;
    }
    float f = FLOAT_DEFAULT;
    EXPECT_TRUE(s.GetFloat("early", f));
    EXPECT_FALSE(s.GetFloat("late", f));
    EXPECT_TRUE(s.GetFloat("after", f));
}

TEST_F(ScriptInclude, AFileIncludingItselfStopsWithOneError)
{
    // Counts before it includes itself, so depth ends as the number of levels that actually ran.
    // The include one level too deep fails without running the file, which leaves depth at the
    // maximum. That error ends only the innermost run, so there is one box and the outer levels
    // finish normally.
    Dir.Write("data/self.def", "depth = (depth or 0) + 1\nIncludeScript('self')");
    CScript s(true);
    ASSERT_EQ(RunText(s, "IncludeScript('self')\nafter = 1"), 0);
    const auto shown = Boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].Text.find("nested too deeply"), std::string::npos) << shown[0].Text;
    int32_t depth = 0;
    EXPECT_TRUE(s.GetInt("depth", depth));
    EXPECT_EQ(depth, SCRIPT_INCLUDE_DEPTH_MAX);
    float after = 0;
    EXPECT_TRUE(s.GetFloat("after", after));
    EXPECT_EQ(lua_gettop(s.State), 0);
}

TEST_F(ScriptInclude, RunsInTheCurrentScriptAndNowhereWithoutOne)
{
    Dir.Write("data/inc.def", "included = 1");
    CScript older(true);
    {
        // The newest script is the current one: the include lands there.
        CScript newer(false);
        ASSERT_EQ(RunText(older, "IncludeScript('inc')"), 0);
        float f = 0;
        EXPECT_TRUE(newer.GetFloat("included", f));
        EXPECT_FALSE(older.GetFloat("included", f));
    }
    // With the newest gone there is no current script: nothing happens.
    ASSERT_EQ(g_CurrentScript.load(), nullptr);
    // Although older is still alive, it did not become current again, so its include has no script
    // to run in and is skipped without an error.
    ASSERT_EQ(RunText(older, "IncludeScript('inc')\nafter = 1"), 0);
    float f = 0;
    EXPECT_FALSE(older.GetFloat("included", f));
    EXPECT_TRUE(older.GetFloat("after", f));
    EXPECT_TRUE(Boxes.Take().empty());
}

namespace
{

// An allocator that puts a canary past every block it hands out and checks
// it when the block is given back: the system's Lua library is not
// instrumented, so a write past a Lua stack is seen only this way. Blocks
// made before it was installed go back to the original allocator.
struct SCanaryAllocator
{
    // Size in bytes of the guard area after a block. Writes that land entirely beyond it go
    // unnoticed.
    static constexpr size_t CANARY = 128;
    static constexpr uint8_t FILL = 0xCD;

    lua_Alloc Original = nullptr;
    void* OriginalData = nullptr;
    // Blocks that came from Alloc and so carry a canary. Any block not listed belongs to the
    // original allocator and must be returned there.
    std::unordered_set<void*> Ours;
    int Overruns = 0;

    // The size must be the one the block was allocated with, as the canary starts right after it.
    // Lua passes that size back on each resize or free. A damaged block counts once, however many
    // of its guard bytes changed.
    void Check(void* block, size_t size)
    {
        const uint8_t* tail = static_cast<const uint8_t*>(block) + size;
        for (size_t i = 0; i < CANARY; ++i)
            if (tail[i] != FILL)
            {
                ++Overruns;
                return;
            }
    }

    // Follows Lua's allocator contract: a null block means allocate, a new size of 0 means free,
    // anything else means resize. A resize always moves: growing from 720 to 1440 bytes takes
    // 1568, fills the last 128, copies 720 and then checks and frees the old block. So every
    // resize also tests the old canary.
    static void* Alloc(void* data, void* block, size_t oldSize, size_t newSize)
    {
        SCanaryAllocator& a = *static_cast<SCanaryAllocator*>(data);
        const bool ours = block && a.Ours.count(block) != 0;
        // A block from before the switch has no canary. It is freed by its original allocator, but
        // a resize goes on below and moves it into a guarded block.
        if (block && !ours)
        {
            if (newSize == 0)
                return a.Original(a.OriginalData, block, oldSize, 0);
        }
        void* fresh = nullptr;
        if (newSize)
        {
            fresh = std::malloc(newSize + CANARY);
            // The old block has not been touched yet, so it stays valid, as Lua requires when a
            // resize fails.
            if (!fresh)
                return nullptr;
            std::memset(static_cast<uint8_t*>(fresh) + newSize, FILL, CANARY);
            a.Ours.insert(fresh);
            if (block)
                std::memcpy(fresh, block, std::min(oldSize, newSize));
        }
        if (ours)
        {
            // The contents have been copied by now. The check has to come before the free, and the
            // block leaves the set so that a nonempty set at the end means a leak.
            a.Check(block, oldSize);
            a.Ours.erase(block);
            std::free(block);
        }
        else if (block)
            a.Original(a.OriginalData, block, oldSize, 0);
        // Still null when the new size was 0, which is the answer Lua expects for a free.
        return fresh;
    }
};

} // namespace

TEST_F(ScriptInclude, NestedIncludesFromDeepInAScriptStayWithinTheStack)
{
    // Every level of nesting keeps its Lua thread on the including state's
    // stack until it returns; called from deep inside a script, the frame
    // there may be close to the stack's end.
    Dir.Write("data/self.def", "depth = (depth or 0) + 1\nIncludeScript('self')");
    // Each extra call adds a frame before the include begins, so the passes meet the stack at
    // different distances from its end. The dangerous distance need not be known; one of the
    // depths should come near it.
    for (int calls = 0; calls < 64; ++calls)
    {
        // Declared outside the inner block so that it outlives the script, which still frees its
        // memory through this allocator while it closes.
        SCanaryAllocator allocator;
        {
            CScript s(true);
            // The original must be saved before the switch, since blocks made by the constructor
            // have to go back to it.
            allocator.Original = lua_getallocf(s.State, &allocator.OriginalData);
            lua_setallocf(s.State, &SCanaryAllocator::Alloc, &allocator);
            const std::string script =
                "local function f(n)\n  if n > 0 then f(n - 1) else IncludeScript('self') end\n"
                "  return n\nend\nf(" +
                std::to_string(calls) + ")\nafter = 1";
            ASSERT_EQ(RunText(s, script), 0) << calls;
            // The one box is the nesting error, as in the test of a file that includes itself.
            ASSERT_EQ(Boxes.Take().size(), 1u) << calls;
            int32_t depth = 0;
            EXPECT_TRUE(s.GetInt("depth", depth));
            EXPECT_EQ(depth, SCRIPT_INCLUDE_DEPTH_MAX) << calls;
            EXPECT_EQ(lua_gettop(s.State), 0);
        }
        // Valid only now that the script is gone: a canary is checked when its block is given
        // back, so closing the state completes both the leak check and the overrun count.
        EXPECT_TRUE(allocator.Ours.empty()) << calls;
        EXPECT_EQ(allocator.Overruns, 0) << calls;
    }
}
