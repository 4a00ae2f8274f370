/*
 * Checks the parts of CKernelPC that need no real window: settings by id, random draws, language
 * codes, the log and message handling. The settings tests write a value and read it back, through
 * OpenKernel where the getter gives nothing. The random tests set the seed first, so their draws
 * repeat from run to run. Most message tests call KernelWindowProc directly, then look at what the
 * kernel stored, passed to the callback or hook, or posted to the pump. Callback and hook record
 * into variables shared by the whole process, so a test resets them before it relies on them.
 */
#include "engine/kernel/Kernel.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Thread.h"
#include "platform/os/Window.h"
#include "support/FakeOs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

using namespace VMRKERNEL;
using plat::os::SMessage;
using zvtest::MakeMessage;

namespace
{

// Reaches the settings a test needs to see and no getter gives back.
class OpenKernel : public CKernelPC
{
public:
    using CKernel::LogFileName;
    using CKernel::Title;
};

std::u16string TitleOf(const OpenKernel& k)
{
    return std::u16string(k.Title);
}

// A file that cannot be opened gives an empty list, not an error, so callers assert the line count
// before they index. A newline at the end of the file adds no empty last line.
std::vector<std::string> ReadLines(const std::filesystem::path& p)
{
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(KernelState, BoolStatesAndIgnoredIds)
{
    struct Case
    {
        int32_t Id;
        bool Default;
    };
    const Case cases[] = {{KERNEL_BOOL_WINDOWED, true},
                          {KERNEL_BOOL_PAUSE_WHEN_NOT_RUNNING, true},
                          {KERNEL_BOOL_HIDE_CURSOR, false},
                          {KERNEL_BOOL_CREATE_WINDOW, true}};
    CKernelPC k;
    for (const Case& c : cases)
    {
        EXPECT_EQ(k.GetStateBool(c.Id), c.Default) << c.Id;
        // Writing the opposite of the default makes a setter that does nothing fail the next
        // check.
        k.SetStateBool(c.Id, !c.Default);
        EXPECT_EQ(k.GetStateBool(c.Id), !c.Default) << c.Id;
    }
    // Id 12 (and any other) is no bool state: setting it changes nothing.
    for (int32_t id : {0, 10, 12, 23, 27})
    {
        // True is the telling value here: an unknown id reads as false anyway, so writing false
        // would prove nothing.
        k.SetStateBool(id, true);
        EXPECT_FALSE(k.GetStateBool(id)) << id;
    }
    // The four real states must still hold their flipped values, which shows that the ignored ids
    // did not write into a neighbour.
    for (const Case& c : cases)
        EXPECT_EQ(k.GetStateBool(c.Id), !c.Default) << c.Id;
}

TEST(KernelState, IntFuncAndStringStates)
{
    CKernelPC k;
    EXPECT_EQ(k.GetStateInt(KERNEL_INT_WIDTH), 1024);
    EXPECT_EQ(k.GetStateInt(KERNEL_INT_HEIGHT), 768);
    k.SetStateInt(KERNEL_INT_WIDTH, 1280);
    k.SetStateInt(KERNEL_INT_HEIGHT, 720);
    // Id 10 is no integer state: the write is dropped, the read gives 0, and width and height keep
    // their new values.
    k.SetStateInt(10, 5);
    EXPECT_EQ(k.GetStateInt(KERNEL_INT_WIDTH), 1280);
    EXPECT_EQ(k.GetStateInt(KERNEL_INT_HEIGHT), 720);
    EXPECT_EQ(k.GetStateInt(10), 0);

    // Ids run from 1 to 7 and double as the index, so slot 0 stays null. Lambdas without captures
    // convert to plain function pointers, which can be compared for equality.
    static KernelFunc funcs[8];
    funcs[1] = [] { return true; };
    funcs[2] = [] { return false; };
    funcs[3] = [] { return true; };
    funcs[4] = [] { return false; };
    funcs[5] = [] { return true; };
    funcs[6] = [] { return false; };
    funcs[7] = [] { return true; };
    for (int32_t id = 1; id <= 7; ++id)
        k.SetStateFunc(id, funcs[id]);
    for (int32_t id = 1; id <= 5; ++id)
        EXPECT_EQ(k.GetStateFunc(id), funcs[id]) << id;
    // The idle and start callbacks are stored but cannot be read back.
    EXPECT_EQ(k.GetStateFunc(6), nullptr);
    EXPECT_EQ(k.GetStateFunc(7), nullptr);

    k.SetStateString(KERNEL_STRING_TITLE, "Zorvane");
    // Both strings can be set, but the getter answers null even right after a set. Their contents
    // are therefore checked through OpenKernel in the next test.
    EXPECT_EQ(k.GetStateString(KERNEL_STRING_TITLE), nullptr);
    EXPECT_EQ(k.GetStateString(KERNEL_STRING_LOG_FILE), nullptr);
}

TEST(KernelState, TitleIsWidenedAndCutAt255)
{
    OpenKernel k;
    EXPECT_EQ(TitleOf(k), u"vmrKernel Noname Application");
    // The temporary string is gone once this statement ends, so the check below also needs the
    // kernel to hold its own copy. Of the 300 characters, 255 are kept.
    k.SetStateString(KERNEL_STRING_TITLE, std::string(300, 'a').c_str());
    EXPECT_EQ(TitleOf(k), std::u16string(255, u'a'));
    // Where char is signed, byte 0xE9 is negative, and widening it directly would give 0xFFE9. It
    // has to pass through an unsigned type to become 0x00E9.
    k.SetStateString(KERNEL_STRING_TITLE, "Caf\xE9");
    EXPECT_EQ(TitleOf(k), u"Caf\u00E9"); // each byte becomes one character

    // The log file name has its own limit of 256 characters, one more than the title.
    k.SetStateString(KERNEL_STRING_LOG_FILE, std::string(300, 'l').c_str());
    EXPECT_EQ(std::string(k.LogFileName), std::string(256, 'l'));
}

TEST(KernelState, MenuAndDialogIgnoreNull)
{
    CKernelPC k;
    int menu = 0, dialog = 0;
    k.SetWindowMenu(&menu);
    // Null after a real pointer must leave the earlier menu in place, so a menu cannot be taken
    // away through this call.
    k.SetWindowMenu(nullptr);
    EXPECT_EQ(k.GetWindowMenu(), &menu);
    k.SetDialogWindow(&dialog);
    k.SetDialogWindow(nullptr);
    // Init has not run, so there is no window to give a handle for, and setting a dialog does not
    // change that.
    EXPECT_EQ(k.GetWindowHandle(), nullptr);
    EXPECT_EQ(k.GetInstanceHandle(), nullptr);
    EXPECT_EQ(k.GetHge(), nullptr);
    EXPECT_FALSE(k.SkipViewDrawing());
}

TEST(KernelRandom, IntegerDrawsFollowTheGenerator)
{
    CKernelPC k;
    // The first step from seed 0 gives 2531011. Mixed by exclusive or with 2531011 >> 15 = 77 it
    // becomes 2530958, and modulo the span of 100 that leaves 58.
    k.SetRandomSeed(0);
    // seed 2531011, 0x1E278E7A, 0xD2F65B55, 0x098520C4 mixed with seed >> 15.
    const int32_t expected[] = {58, 5, 61, 94};
    for (int32_t e : expected)
        EXPECT_EQ(k.RandomInt(0, 99), e);
    // The getter returns the plain generator state after four steps, not the mixed value the draws
    // are made from.
    EXPECT_EQ(k.GetRandomSeed(), 0x098520C4u);

    k.SetRandomSeed(0);
    // The same first value, 2530958, modulo the span of 6 leaves 2, and 5 + 2 = 7. Equal bounds
    // have a span of 1, so the remainder is 0 and the bound itself comes back.
    EXPECT_EQ(k.RandomInt(5, 10), 7);
    EXPECT_EQ(k.RandomInt(3, 3), 3);
}

TEST(KernelRandom, FullRangeAndReversedBoundsAreSound)
{
    CKernelPC k;
    // The span INT32_MAX - INT32_MIN + 1 is 2^32, which wraps to 0 in 32 bits. The mixed value
    // 2530958 is then used whole, as the offset from the lower bound.
    k.SetRandomSeed(0);
    // The span of all 2^32 values used to divide by zero.
    EXPECT_EQ(k.RandomInt(INT32_MIN, INT32_MAX), INT32_MIN + 2530958);
    EXPECT_EQ(k.GetRandomSeed(), 2531011u);

    // b < a draws between them, the same value as the ordered bounds.
    for (uint32_t seed : {0u, 1u, 77u, 0xFFFFFFFFu})
    {
        k.SetRandomSeed(seed);
        const int32_t reversed = k.RandomInt(10, 5);
        // Each draw moves the seed on, so it is set again to give both orders of the bounds the
        // same generator value.
        k.SetRandomSeed(seed);
        EXPECT_EQ(reversed, k.RandomInt(5, 10)) << seed;
        EXPECT_GE(reversed, 5);
        EXPECT_LE(reversed, 10);
    }
    k.SetRandomSeed(12345);
    for (int i = 0; i < 1000; ++i)
    {
        const int32_t v = k.RandomInt(-3, -7);
        ASSERT_GE(v, -7);
        ASSERT_LE(v, -3);
    }
}

TEST(KernelRandom, FloatDrawsRunFromAToJustUnderB)
{
    CKernelPC k;
    k.SetRandomSeed(0);
    EXPECT_FLOAT_EQ(k.RandomFloat(0.0f, 1.0f), 0.00057984283f); // 38 x 65537 / 2^32
    // The next two states, 0x1E278E7A and 0xD2F65B55, have upper halves 7719 and 54006. Times
    // 65537 / 2^32 these give the factors 0.11778439 and 0.82407874, which scale b - a before a is
    // added.
    EXPECT_FLOAT_EQ(k.RandomFloat(1.0f, 8.0f), 1.0f + 7.0f * 0.11778439f);
    EXPECT_FLOAT_EQ(k.RandomFloat(-1.0f, 1.0f), -1.0f + 2.0f * 0.82407874f);
    // The largest factor, from seed >> 16 = 65535.
    const uint32_t topSeed = (0xFFFF0000u - 2531011u) * 0xB9B33155u; // 214013's inverse modulo 2^32
    // topSeed solves seed * 214013 + 2531011 = 0xFFFF0000 modulo 2^32, so a single step brings the
    // upper half to 65535. The factor is then 65535 * 65537 / 2^32 = 1 - 2^-32, which a float can
    // only round to 1.
    k.SetRandomSeed(topSeed);
    const float top = k.RandomFloat(0.0f, 1.0f);
    EXPECT_EQ(k.GetRandomSeed() >> 16, 0xFFFFu);
    EXPECT_LT(top, 1.0f);
    EXPECT_GT(top, 0.9999f);
    // Where the factor rounds onto 1, b is still never drawn: an index made
    // from the draw stays in its table.
    const float ranges[][2] = {{0.0f, 3.0f}, {1000.0f, 1001.0f}, {-2.0f, -1.0f}, {5.0f, 1.0f}};
    for (const auto& r : ranges)
    {
        k.SetRandomSeed(topSeed);
        const float v = k.RandomFloat(r[0], r[1]);
        // Keeping the factor under 1 is not enough. Near 1000 floats lie 2^-14 apart, so 1000 plus
        // the largest float below 1 still rounds to 1001, and the result itself has to be held off
        // b. In the reversed range 5 to 1 the excluded end is 1.
        EXPECT_NE(v, r[1]) << r[0] << ".." << r[1];
        // The draw must also stay within the last hundredth of the range next to b, so falling
        // back to a or to the middle would fail.
        EXPECT_GT(std::fabs(v - r[0]), 0.99f * std::fabs(r[1] - r[0])) << r[0] << ".." << r[1];
    }
}

TEST(KernelLanguage, CodesAreCaseInsensitive)
{
    struct Case
    {
        const char* Code;
        uint32_t Index;
    };
    // Languages 2, 4 and 5 answer to two codes each. The closing "En" goes back to index 0 from 5,
    // which shows that 0 is really set and not just the starting value.
    const Case known[] = {{"en", 0}, {"IT", 1}, {"Ge", 2}, {"de", 2}, {"fr", 3},
                          {"ES", 4}, {"sp", 4}, {"nl", 5}, {"DU", 5}, {"En", 0}};
    CKernelPC k;
    EXPECT_EQ(k.GetLanguage(), 0u);
    for (const Case& c : known)
    {
        EXPECT_EQ(k.SetLanguage(c.Code), 0) << c.Code;
        EXPECT_EQ(k.GetLanguage(), c.Index) << c.Code;
    }
    // Index 3 is not the default, so a refused code that reset the language to 0 would be noticed.
    k.SetLanguage("fr");
    for (const char* unknown : {"xx", "eng", "e", "", "pl"})
    {
        EXPECT_NE(k.SetLanguage(unknown), 0) << unknown;
        EXPECT_EQ(k.GetLanguage(), 3u) << unknown;
    }
    EXPECT_NE(k.SetLanguage(nullptr), 0);
}

TEST(KernelLog, LinesGoToTheNamedFileOnly)
{
    zvtest::TempDir dir;
    // The log name is relative, so the test works inside the temporary directory. This object is
    // declared after dir and is therefore destroyed before it.
    zvtest::ScopedChdir in(dir.Path());
    CKernelPC k;
    k.Log("nothing %d", 1); // no name: no file anywhere
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

    k.SetStateString(KERNEL_STRING_LOG_FILE, "kernel.log");
    k.Log("value %d and %s", 42, "text");
    k.Log("%s", std::string(400, 'x').c_str());
    EXPECT_FALSE(k.ReportError("Something failed %s %n"));
    EXPECT_STREQ(k.LastError, "Something failed %s %n"); // a text, never a format
    // The file is read while the kernel is still alive, so each line must have reached it by the
    // time its call returned.
    const std::vector<std::string> lines = ReadLines(dir.Path() / "kernel.log");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "value 42 and text");
    EXPECT_EQ(lines[1], std::string(255, 'x'));
    EXPECT_EQ(lines[2], "Something failed %s %n");

    k.ReportError(std::string(300, 'e').c_str());
    EXPECT_EQ(std::string(k.LastError), std::string(255, 'e'));
}

TEST(KernelLog, InitWritesTheStartLines)
{
    zvtest::FakeOs os;
    zvtest::TempDir dir;
    zvtest::ScopedChdir in(dir.Path());
    CKernelPC k;
    k.SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
    // Title and log file are set before Init, because Init writes the start lines and names the
    // application in them.
    k.SetStateString(KERNEL_STRING_TITLE, "Zorvane");
    k.SetStateString(KERNEL_STRING_LOG_FILE, "start.log");
    ASSERT_TRUE(k.Init());
    const std::vector<std::string> lines = ReadLines(dir.Path() / "start.log");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "vmrKernel Started..");
    EXPECT_EQ(lines[1], "");
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves the changing date open.
    EXPECT_EQ(lines[2].rfind("Date: ", 0), 0u);
    EXPECT_EQ(lines[4], "Application: Zorvane");
    EXPECT_EQ(lines[5].rfind("OS: ", 0), 0u);
    // Seeded from the millisecond clock (the fake stands at 100 s).
    EXPECT_EQ(k.GetRandomSeed(), 100000u);
    EXPECT_EQ(k.GetSeconds(), 100u);
}

TEST(KernelThreadName, NamesTheCallingThread)
{
    CKernelPC k;
    std::string seen;
    // The name belongs to the calling thread, so it is set and read on a thread of its own and the
    // test runner keeps its name. The join makes seen readable here.
    std::thread t(
        [&]
        {
            k.SetThreadName(uint64_t(int64_t(-1)), "Zorvane");
            seen = plat::os::GetThreadName(plat::os::CALLING_THREAD);
        });
    t.join();
    EXPECT_EQ(seen, "Zorvane");
}

class KernelMessages : public ::testing::Test
{
protected:
    void SetUp() override { Kernel.SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false); }
    // What the pump holds after the procedure ran (posted messages).
    std::vector<uint32_t> Posted()
    {
        std::vector<uint32_t> out;
        for (SMessage m; plat::os::PeekMessage(m);)
            out.push_back(m.Message);
        return out;
    }
    // Declared before Kernel, so the fake is in place when the kernel is built and outlives it.
    zvtest::FakeOs Os;
    CKernelPC Kernel;
};

struct KeyCall
{
    uint32_t Message;
    uint16_t Key;
    uint16_t Extra;
};
// RecordKey has no object to store into, so its calls land here and stay from one test to the next
// until cleared.
std::vector<KeyCall> s_KeyCalls;
void RecordKey(uint32_t message, uint16_t key, uint16_t extra)
{
    s_KeyCalls.push_back({message, key, extra});
}
int s_HookCalls = 0;
int64_t s_HookAnswer = 0;
int64_t Hook(void*, uint32_t, uint64_t, int64_t)
{
    ++s_HookCalls;
    // Zero lets the kernel go on with the message; any other answer tested here, namely 1, makes
    // the kernel stop.
    return s_HookAnswer;
}

TEST_F(KernelMessages, MouseMoveAndWheel)
{
    // The position is packed as two 16-bit halves. The x half must be read as signed, or -5 would
    // come out as 65531.
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_MOUSEMOVE, 0, plat::os::MakeLParam(-5, 300)));
    EXPECT_FLOAT_EQ(Kernel.GetMouseX(), -5.0f);
    EXPECT_FLOAT_EQ(Kernel.GetMouseY(), 300.0f);
    EXPECT_FALSE(Kernel.IsMouseWheelMoved());
    // The wheel distance is a signed number in the upper half of the first parameter: -240 is
    // stored there as 65296.
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_MOUSEWHEEL, uint64_t(uint16_t(-240)) << 16));
    EXPECT_TRUE(Kernel.IsMouseWheelMoved());
    // Reading the distance also clears the moved flag, so the flag has to be asked first.
    EXPECT_FLOAT_EQ(Kernel.GetMouseWheel(), -240.0f);
    EXPECT_FALSE(Kernel.IsMouseWheelMoved());
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_MOUSEWHEEL, uint64_t(120) << 16));
    Kernel.ClearMouseWheel();
    EXPECT_FALSE(Kernel.IsMouseWheelMoved());
    // ClearMouseWheel drops the flag alone; the last distance can still be read.
    EXPECT_FLOAT_EQ(Kernel.GetMouseWheel(), 120.0f);
}

TEST_F(KernelMessages, SystemKeysAreSwallowed)
{
    Kernel.EntityMode = true;
    s_KeyCalls.clear();
    // With a listener in place, an empty record at the end means the keys were dropped, not that
    // nobody was there to hear them.
    Kernel.SetKeyCallback(&RecordKey);
    // Alt+F4, F10 and Alt alone arrive as system keys; none closes the
    // window or reaches the key callback.
    const uint32_t ids[] = {plat::os::MSG_SYSKEYDOWN, plat::os::MSG_SYSKEYUP, plat::os::MSG_SYSCHAR,
                            plat::os::MSG_CREATE};
    for (uint32_t id : ids)
        EXPECT_EQ(Kernel.KernelWindowProc(MakeMessage(id, 0x4000003Du /* F4 */, 1)), 0);
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(s_KeyCalls.empty());
}

TEST_F(KernelMessages, KeysReachTheCallbackAndTheHookComesFirst)
{
    s_KeyCalls.clear();
    s_HookCalls = 0;
    s_HookAnswer = 0;
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_KEYDOWN, 'a', 1)); // nobody listens
    Kernel.SetKeyCallback(&RecordKey);
    // Key and extra are the low 16 bits of the two parameters: 0x12340041 gives 0x41 and
    // 0x40000001 gives 1.
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_KEYDOWN, 0x1234'0041u, 0x4000'0001));
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_COMMAND, 0x9'0007u, 3));
    ASSERT_EQ(s_KeyCalls.size(), 2u);
    EXPECT_EQ(s_KeyCalls[0].Message, uint32_t(plat::os::MSG_KEYDOWN));
    EXPECT_EQ(s_KeyCalls[0].Key, 0x41);
    EXPECT_EQ(s_KeyCalls[0].Extra, 1);
    EXPECT_EQ(s_KeyCalls[1].Message, uint32_t(plat::os::MSG_COMMAND));
    EXPECT_EQ(s_KeyCalls[1].Key, 7);

    Kernel.SetMessageHook(&Hook);
    s_HookAnswer = 1; // the hook keeps every message for itself
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_KEYDOWN, 'b', 1));
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_DESTROY));
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_MOUSEMOVE, 0, plat::os::MakeLParam(7, 9)));
    // The hook saw the key, the destroy and the mouse move. The callback count stays at 2 and no
    // quit is posted, so both were stopped behind it.
    EXPECT_EQ(s_HookCalls, 3);
    EXPECT_EQ(s_KeyCalls.size(), 2u);
    EXPECT_TRUE(Posted().empty());
    EXPECT_FLOAT_EQ(Kernel.GetMouseX(), 7.0f); // the position is taken before the hook
}

TEST_F(KernelMessages, DestroyPostsQuitAndCloseTakesTheWindowDown)
{
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_DESTROY));
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{plat::os::MSG_QUIT}));
    // The low four bits of a system command are reserved for the system, so the 2 must be masked
    // off before the compare. Closing posts only the destroy message; the quit follows when that
    // one is handled.
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_SYSCOMMAND, plat::os::SYSCMD_CLOSE | 2));
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{plat::os::MSG_DESTROY}));
    Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_SYSCOMMAND, 0xF020 /* minimise */));
    EXPECT_TRUE(Posted().empty());
}

TEST_F(KernelMessages, CursorIsHiddenOverTheClientAreaOnlyWhileRunning)
{
    struct Case
    {
        bool Hide;
        int64_t HitTest;
        bool Visible;
    };
    const Case cases[] = {
        {true, plat::os::HIT_CLIENT, false}, {true, 2, true}, {false, plat::os::HIT_CLIENT, true}};
    Kernel.EntityMode = true;
    for (const Case& c : cases)
    {
        Kernel.SetStateBool(KERNEL_BOOL_HIDE_CURSOR, c.Hide);
        bool visible = true;
        ASSERT_TRUE(Kernel.Init());
        // The fake's pass count is set back so that pass 0 comes round again in each case.
        Os.Messages.Passes = 0;
        Os.Messages.OnPass = [&](uint32_t pass, SMessage& out)
        {
            if (pass == 0)
            {
                out = MakeMessage(plat::os::MSG_SETCURSOR, 0, c.HitTest);
                return true;
            }
            // Pass 1 comes after the cursor message of pass 0 was handled and while Run is still
            // going, the one moment when the cursor may be hidden.
            visible = plat::os::IsCursorVisible();
            out = MakeMessage(plat::os::MSG_QUIT);
            return true;
        };
        Kernel.Run();
        EXPECT_EQ(visible, c.Visible) << c.Hide << " " << c.HitTest;
        // Not running: always the arrow.
        Kernel.KernelWindowProc(MakeMessage(plat::os::MSG_SETCURSOR, 0, plat::os::HIT_CLIENT));
        EXPECT_TRUE(plat::os::IsCursorVisible());
    }
}

} // namespace
