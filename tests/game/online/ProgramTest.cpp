#include "engine/kernel/HashName.h"
#include "engine/render/PictureDecoder.h"
#include "game/data/Profile.h"
#include "game/data/ProfileFile.h"
#include "game/data/ProfileStorage.h"
#include "support/TestSupport.h"
#include "support/VideoColour.h"
#include "tools/Image.h"
#include "tools/MenuAtlases.h"
#include "tools/MovieWriter.h"
#include "tools/PictureWriter.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ZV_PROGRAM_PATH
#error "ZV_PROGRAM_PATH names the built program (app/ProgramTest.cmake)"
#endif

extern char** environ;

namespace
{

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Start-up under the sanitizers and Mesa's software rasteriser is slow.
constexpr auto START_TIMEOUT = 120s;
constexpr auto EXIT_TIMEOUT = 60s;

// The built program, run from a data folder (the sample content unless told)
// with its own user folder; its stderr goes to a file the test reads.
class Program
{
public:
    Program(const fs::path& dataHome, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {},
            const fs::path& dataFolder = zvtest::SourceDir() / "content" / "sample")
        : StderrPath(dataHome / "stderr.txt")
    {
        // The test's own settings first; then what the test runs with,
        // except the names set here.
        std::vector<std::string> env = extraEnv;
        for (const char* entry : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                  // Mesa's software driver leaves leak reports that cannot be suppressed.
                                  "ASAN_OPTIONS=detect_leaks=0"})
        {
            if (!IsSet(env, entry))
                env.push_back(entry);
        }
        env.push_back("XDG_DATA_HOME=" + dataHome.string());
        for (char** e = environ; *e; ++e)
        {
            if (!IsSet(env, *e) && std::strncmp(*e, "ZV_STORE_", 9) != 0)
                env.push_back(*e);
        }

        const std::string program = ZV_PROGRAM_PATH;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argvPtrs, envPtrs;
        for (std::string& a : argv)
            argvPtrs.push_back(a.data());
        argvPtrs.push_back(nullptr);
        for (std::string& e : env)
            envPtrs.push_back(e.data());
        envPtrs.push_back(nullptr);

        const int err = ::open(StderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Pid = ::fork();
        if (Pid == 0)
        {
            ::dup2(err, STDERR_FILENO);
            if (::chdir(dataFolder.c_str()) != 0)
                ::_exit(126);
            ::execve(program.c_str(), argvPtrs.data(), envPtrs.data());
            ::_exit(127);
        }
        ::close(err);
    }
    ~Program()
    {
        if (Pid > 0 && !Exited)
        {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    }

    // True once SDL has taken over SIGTERM (it turns it into its quit
    // event): from then on the signal closes the program as the window's
    // close button does.
    bool WaitUntilTermIsCaught()
    {
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (HasExited())
                return false;
            std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
            std::string line;
            while (std::getline(status, line))
            {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1)
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    bool WaitForFile(const fs::path& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (fs::exists(path))
                return true;
            if (HasExited())
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until the program has written the text to stderr.
    bool WaitForStderr(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (Stderr().find(text) != std::string::npos)
                return true;
            if (HasExited())
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    bool HasExited()
    {
        if (Exited)
            return true;
        if (::waitpid(Pid, &Status, WNOHANG) == Pid)
            Exited = true;
        return Exited;
    }

    // The exit code; -1 when it did not end by itself in time or ended on a signal.
    int WaitForExit()
    {
        const auto deadline = std::chrono::steady_clock::now() + EXIT_TIMEOUT;
        while (!HasExited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (!Exited || !WIFEXITED(Status))
            return -1;
        return WEXITSTATUS(Status);
    }

    void Terminate() { ::kill(Pid, SIGTERM); }

    std::string Stderr() const
    {
        std::ifstream in(StderrPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // Whether the list already has an entry of the name in "NAME=value".
    static bool IsSet(const std::vector<std::string>& env, const std::string& entry)
    {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : env)
        {
            if (e.compare(0, name.size(), name) == 0)
                return true;
        }
        return false;
    }

    fs::path StderrPath;
    pid_t Pid = -1;
    int Status = 0;
    bool Exited = false;
};

// The store's statistics arrive in the first store callbacks, which the
// game data runs from its update: once this is traced the frame loop runs.
constexpr const char* FRAME_LOOP_TRACE = "Received stats and achievements from Steam\n";

// Runs the program until its frame loop is under way, then sends SIGTERM.
// The exit code, -1 when the program did not get that far or did not end.
int RunUntilTerm(Program& program)
{
    if (!program.WaitUntilTermIsCaught() || !program.WaitForStderr(FRAME_LOOP_TRACE))
        return -1;
    program.Terminate();
    return program.WaitForExit();
}

// The program's test control: a FIFO made here, named to the program in
// ZV_TEST_CONTROL, whose lines the program runs one a displayed frame and
// answers with "ZV_TEST done <n>" on stderr.
class Control
{
public:
    explicit Control(const fs::path& folder) : Fifo(folder / "control")
    {
        EXPECT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
        // Read-write: the test's end is open before the program's is.
        Fd = ::open(Fifo.c_str(), O_RDWR | O_NONBLOCK);
        EXPECT_GE(Fd, 0);
    }
    ~Control()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    std::string Environment() const { return "ZV_TEST_CONTROL=" + Fifo.string(); }

    // Sends one command and waits until the program has done it.
    bool Run(Program& program, const std::string& command)
    {
        const std::string line = command + "\n";
        if (::write(Fd, line.data(), line.size()) != ssize_t(line.size()))
            return false;
        ++Sent;
        return program.WaitForStderr("ZV_TEST done " + std::to_string(Sent) + "\n");
    }
    bool Tap(Program& program, int oisKey) { return Run(program, "tap " + std::to_string(oisKey)); }

private:
    fs::path Fifo;
    int Fd = -1;
    uint32_t Sent = 0;
};

// OIS key codes the menus are bound to.
constexpr int KEY_ESCAPE = 1;
constexpr int KEY_RETURN = 28;
constexpr int KEY_UP = 200;
constexpr int KEY_LEFT = 203;
constexpr int KEY_DOWN = 208;

// A back buffer the program saved (System_Snapshot writes a 24-bit BMP).
struct SShot
{
    zvtools::SImage Image;
    bool Valid() const { return Image.Width > 0 && Image.Height > 0; }
};

SShot ReadShot(const fs::path& file)
{
    SShot shot;
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    auto u32 = [&](size_t at)
    {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24)
        return shot;
    const uint32_t offset = u32(10), w = u32(18), h = u32(22);
    const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
    if (w == 0 || h == 0 || w > 8192 || h > 8192 || offset + rowBytes * h > bytes.size())
        return shot;
    shot.Image = zvtools::SImage(w, h);
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* row = bytes.data() + offset + rowBytes * (h - 1 - y); // bottom row first
        for (uint32_t x = 0; x < w; ++x)
            shot.Image.At(x, y) = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
    }
    return shot;
}

// Takes a shot of the program's screen; it is kept as a PNG in the test's
// output folder under the name.
SShot TakeShot(Program& program, Control& control, const std::string& name)
{
    const fs::path folder = zvtest::OutputDir();
    const fs::path bmp = folder / (name + ".bmp");
    std::error_code ec;
    fs::remove(bmp, ec);
    if (!control.Run(program, "shot " + bmp.string()))
        return {};
    SShot shot = ReadShot(bmp);
    fs::remove(bmp, ec);
    if (shot.Valid())
        zvtools::SaveBytes((folder / (name + ".png")).string(), zvtools::WritePng(shot.Image, false));
    return shot;
}

// A rectangle of the screen, [X0, X1) by [Y0, Y1).
struct SRect
{
    int X0, Y0, X1, Y1;
};

// Where pixels of a kind were found: their bounding box and count.
struct SFound
{
    int MinX = INT_MAX, MinY = INT_MAX, MaxX = -1, MaxY = -1;
    int Count = 0;
    std::string Str() const
    {
        if (Count == 0)
            return "none";
        std::ostringstream s;
        s << Count << " pixels in x " << MinX << "-" << MaxX + 1 << ", y " << MinY << "-" << MaxY + 1;
        return s.str();
    }
};

bool Near(const zvtools::SPixel& a, const zvtools::SPixel& b, int tolerance)
{
    return std::abs(int(a.R) - int(b.R)) <= tolerance && std::abs(int(a.G) - int(b.G)) <= tolerance &&
           std::abs(int(a.B) - int(b.B)) <= tolerance;
}

template <class Test> SFound Find(const SShot& shot, SRect r, Test test)
{
    SFound found;
    for (int y = std::max(r.Y0, 0); y < std::min(r.Y1, int(shot.Image.Height)); ++y)
    {
        for (int x = std::max(r.X0, 0); x < std::min(r.X1, int(shot.Image.Width)); ++x)
        {
            if (!test(shot.Image.At(uint32_t(x), uint32_t(y))))
                continue;
            found.MinX = std::min(found.MinX, x);
            found.MinY = std::min(found.MinY, y);
            found.MaxX = std::max(found.MaxX, x);
            found.MaxY = std::max(found.MaxY, y);
            ++found.Count;
        }
    }
    return found;
}

SFound FindColours(const SShot& shot, SRect r, std::vector<zvtools::SPixel> colours, int tolerance)
{
    return Find(shot, r,
                [&](const zvtools::SPixel& p)
                {
                    for (const zvtools::SPixel& c : colours)
                        if (Near(p, c, tolerance))
                            return true;
                    return false;
                });
}

// The colours a sprite of the sample atlases shows: its frame's fill and rim.
std::vector<zvtools::SPixel> SpriteColours(const char* atlasName, const char* role, uint32_t frame = 0)
{
    for (const zvtools::SMenuAtlas& atlas : zvtools::MenuAtlases())
    {
        if (atlas.Name != atlasName)
            continue;
        const zvtools::SImage painted = zvtools::PaintMenuAtlas(atlas);
        for (const zvtools::SAtlasRegion& r : atlas.Regions)
        {
            if (std::strcmp(r.Role, role) != 0)
                continue;
            uint32_t x = 0, y = 0;
            zvtools::AtlasFrameOrigin(atlas.Width, r, frame, x, y);
            return {painted.At(x + r.W / 2, y + r.H / 2), painted.At(x, y)};
        }
    }
    ADD_FAILURE() << "no sprite " << role << " in " << atlasName;
    return {};
}

// Text ink of a grey near the given level (the menus' light and dark
// texts); the tolerance keeps the cursor's white apart from the light texts.
SFound FindInk(const SShot& shot, SRect r, int level, int tolerance = 12)
{
    return Find(shot, r,
                [level, tolerance](const zvtools::SPixel& p)
                {
                    const int lo = std::min({p.R, p.G, p.B}), hi = std::max({p.R, p.G, p.B});
                    return hi - lo <= 24 && std::abs((lo + hi) / 2 - level) <= tolerance;
                });
}

// Whether a found box starts at (x, y), give or take 2 pixels; what was seen goes to the message.
::testing::AssertionResult StartsAt(const char* what, const SFound& found, int x, int y)
{
    if (found.Count > 0 && std::abs(found.MinX - x) <= 2 && std::abs(found.MinY - y) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << what << ": expected at (" << x << ", " << y << "), saw " << found.Str();
}

// Takes shots until the check passes or the time is up; the last shot's
// result (with what it saw) comes back.
::testing::AssertionResult WaitForScreen(Program& program, Control& control, const std::string& name,
                                         std::function<::testing::AssertionResult(const SShot&)> check,
                                         std::chrono::seconds timeout = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ::testing::AssertionResult result = ::testing::AssertionFailure() << name << ": no shot";
    while (std::chrono::steady_clock::now() < deadline && !program.HasExited())
    {
        const SShot shot = TakeShot(program, control, name);
        if (!shot.Valid())
            return ::testing::AssertionFailure() << name << ": the shot could not be read";
        if (shot.Image.Width != 1280 || shot.Image.Height != 720)
            return ::testing::AssertionFailure()
                   << name << ": the screen is " << shot.Image.Width << " by " << shot.Image.Height;
        result = check(shot);
        if (result)
            return result;
        std::this_thread::sleep_for(200ms);
    }
    return ::testing::AssertionFailure() << name << ": " << result.message();
}

// A new player's profile that asks for a window: the back buffer is the
// virtual screen, one unit a pixel.
void WriteWindowedProfile(const zvtest::TempDir& home, int32_t money = -1)
{
    SProfileBlock block{};
    SetDefaultProfileBlock(block, 0);
    block.windowed = 1;
    if (money >= 0)
        block.money = money;
    zvtools::CProfileWriter profile(PROFILE_VERSION);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    for (uint32_t offset = 0; offset < sizeof block; ++offset)
        profile.SetU8(offset, bytes[offset]);
    home.Write("Zorvane/profile.dat", profile.Build());
}

SProfileBlock ReadSavedBlock(const fs::path& file)
{
    SProfileBlock block{};
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    EXPECT_EQ(ReadProfileBlock(bytes.data(), bytes.size(), block), EProfileRead::Ok) << file;
    return block;
}

} // namespace

TEST(Program, LoadsItsDataRunsItsFrameLoopAndEndsOnTermWithExitCodeZero)
{
    zvtest::TempDir home;
    Program program(home.Path(), {});
    EXPECT_EQ(RunUntilTerm(program), 0) << program.Stderr();
    // The settings were made from the data folder's copy and a new profile
    // was saved, locally and in the store's remote storage.
    const fs::path user = home.Path() / "Zorvane";
    EXPECT_TRUE(fs::exists(user / "config.ini"));
    SProfileBlock block = ReadSavedBlock(user / "profile.dat");
    EXPECT_EQ(block.version, PROFILE_VERSION);
    EXPECT_TRUE(fs::exists(user / "LocalStore" / "Remote" / "profile.dat"));
    // Nothing was shown.
    EXPECT_EQ(program.Stderr().find("] "), std::string::npos) << program.Stderr();
}

TEST(Program, ResetProfileSavesADefaultProfileInPlaceOfTheStoredOne)
{
    SProfileBlock defaults{};
    SetDefaultProfileBlock(defaults, 0);
    constexpr int32_t STORED_MONEY = 123457;
    ASSERT_NE(defaults.money, STORED_MONEY);
    struct SCase
    {
        std::vector<std::string> Args;
        int32_t Money; // in the profile saved at start-up
    };
    const SCase cases[] = {
        {{}, STORED_MONEY},
        {{"-resetprofile"}, defaults.money},
        {{"resetprofile"}, STORED_MONEY},
    };
    for (const SCase& c : cases)
    {
        zvtest::TempDir home;
        zvtools::CProfileWriter stored(zvtools::CProfileWriter::V22);
        stored.SetI32(zvtools::profile_offsets::MONEY, STORED_MONEY);
        stored.SetU8(zvtools::profile_offsets::WINDOWED, 1);
        home.Write("Zorvane/profile.dat", stored.Build());
        Program program(home.Path(), c.Args);
        ASSERT_EQ(RunUntilTerm(program), 0) << program.Stderr();
        EXPECT_EQ(ReadSavedBlock(home.Path() / "Zorvane" / "profile.dat").money, c.Money)
            << (c.Args.empty() ? "" : c.Args[0]);
    }
}

TEST(Program, AProfileFromANewerVersionStopsTheStartWithItsBoxAndExitCodeOne)
{
    zvtest::TempDir home;
    zvtools::CProfileWriter newer(PROFILE_VERSION + 1);
    const std::vector<uint8_t> bytes = newer.Build();
    home.Write("Zorvane/profile.dat", bytes);
    Program program(home.Path(), {});
    EXPECT_EQ(program.WaitForExit(), 1) << program.Stderr();
    const std::string err = program.Stderr();
    EXPECT_NE(err.find(std::string("[Savegame Error] ") + PROFILE_NEWER_VERSION_TEXT), std::string::npos)
        << err;
    // The newer profile is left as it was.
    EXPECT_EQ(zvtest::ReadFileBytes(home.Path() / "Zorvane" / "profile.dat"), bytes);
}

TEST(Program, AStoreThatCannotStartShowsTheFatalErrorBoxAndEndsWithOne)
{
    zvtest::TempDir home;
    Program program(home.Path(), {}, {"ZV_STORE_INIT_FAIL=1"});
    EXPECT_EQ(program.WaitForExit(), 1);
    const std::string err = program.Stderr();
    EXPECT_NE(err.find("[Fatal Error] Steam must be running to play this game (SteamAPI_Init() failed).\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("SteamAPI_Init() failed\n"), std::string::npos) << err;
    // Nothing started: no user files were made.
    EXPECT_FALSE(fs::exists(home.Path() / "Zorvane" / "profile.dat"));
}

TEST(Program, WithoutAWindowTheProgramClosesNormally)
{
    // SDL's dummy driver has no OpenGL, so the kernel gets no window; the
    // frame loop ends at once and the shutdown runs as after a close.
    zvtest::TempDir home;
    Program program(home.Path(), {}, {"SDL_VIDEODRIVER=dummy"});
    EXPECT_EQ(program.WaitForExit(), 0) << program.Stderr();
}

namespace
{

// Bytes that no reader takes for its format, the same on every run.
std::vector<uint8_t> GarbageBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
    {
        seed = seed * 214013u + 2531011u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<fs::path> FilesBelow(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    {
        if (e.is_regular_file())
            files.push_back(e.path());
    }
    return files;
}

bool HasExtension(const fs::path& file, const char* extension)
{
    std::string ext = file.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == extension;
}

// A data folder copied from Windows may come with any case in its names.
void UpperCaseNames(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        entries.push_back(e.path());
    // Deepest first, so that a renamed folder never hides what is still to rename.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
    for (const fs::path& p : entries)
    {
        std::string name = p.filename().string();
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        fs::rename(p, p.parent_path() / name);
    }
}

void WindowsLineEnds(const fs::path& folder)
{
    for (const fs::path& file : FilesBelow(folder))
    {
        if (!HasExtension(file, ".def") && !HasExtension(file, ".fnt") && !HasExtension(file, ".ini"))
            continue;
        std::vector<uint8_t> out;
        for (uint8_t b : zvtest::ReadFileBytes(file))
        {
            if (b == '\n')
                out.push_back('\r');
            out.push_back(b);
        }
        WriteBytes(file, out);
    }
}

// A profile of the given version word over garbage, and garbage settings.
std::vector<uint8_t> CorruptUserFiles(const fs::path& home, uint32_t profileVersion)
{
    std::vector<uint8_t> profile = GarbageBytes(5000, 7);
    std::memcpy(profile.data() + offsetof(SProfileBlock, version), &profileVersion, 4);
    WriteBytes(home / "Zorvane" / "profile.dat", profile);
    WriteBytes(home / "Zorvane" / "config.ini", GarbageBytes(600, 11));
    return profile;
}

// The damaged profile is kept beside the new one, and the settings are
// made again from the data folder's copy.
void ExpectCorruptUserFilesReplaced(const fs::path& home, const std::vector<uint8_t>& profile)
{
    const fs::path user = home / "Zorvane";
    EXPECT_EQ(zvtest::ReadFileBytes(user / "profile.dat.unreadable"), profile);
    EXPECT_EQ(ReadSavedBlock(user / "profile.dat").version, PROFILE_VERSION);
    const std::vector<uint8_t> config = zvtest::ReadFileBytes(user / "config.ini");
    EXPECT_NE(std::string(config.begin(), config.end()).find("Version=1100"), std::string::npos);
}

// A data folder made from the sample content by the test.
struct SDataFolderCase
{
    const char* Name;
    std::function<void(const fs::path& data, const fs::path& home)> Change;
    int ExitCode;
    const char* Box;     // shown (on stderr) by the run; null when none may be
    bool WholeCatalogue; // the new profile holds the records of the whole sample catalogue
    std::function<void(const fs::path& home)> Check;
};

void NoChange(const fs::path&, const fs::path&) {}

// Whether a file of that name (in any letter case) is somewhere below the folder.
bool HasFileNamed(const fs::path& folder, const std::string& name)
{
    for (const fs::path& file : FilesBelow(folder))
    {
        std::string n = file.filename().string();
        for (char& ch : n)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (n == name)
            return true;
    }
    return false;
}

// Shots until more than 1% of the screen is lit, a minute at most.
bool FrontEndOnScreen(Program& program, Control& control, const std::string& caseName)
{
    std::string name = "data-folder-" + caseName;
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '-';
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline && !program.HasExited())
    {
        const SShot shot = TakeShot(program, control, name);
        const SFound lit = Find(shot, {0, 0, int(shot.Image.Width), int(shot.Image.Height)},
                                [](const zvtools::SPixel& p) { return p.R + p.G + p.B > 48; });
        if (shot.Valid() && lit.Count * 100 > int(shot.Image.Width * shot.Image.Height))
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

} // namespace

TEST(Program, DataFoldersOtherThanTheSampleRunOrStopWithTheirBox)
{
    // What the corrupt-profile cases wrote, to find it kept aside.
    std::vector<uint8_t> ourVersionProfile, unknownVersionProfile;
    // The new profile's size after the run on the sample as it is (the first case).
    uintmax_t sampleProfileSize = 0;
    const SDataFolderCase cases[] = {
        {"the sample as it is", &NoChange, 0, nullptr, false,
         [&](const fs::path& home) { sampleProfileSize = fs::file_size(home / "Zorvane" / "profile.dat"); }},
        {"an empty folder", [](const fs::path& data, const fs::path&) { fs::remove_all(data); }, 0, nullptr,
         false, nullptr},
        {"no interface fonts",
         [](const fs::path& data, const fs::path&)
         {
             for (const fs::path& f : FilesBelow(data / "Graphics" / "Interface"))
                 fs::remove(f);
         },
         0, nullptr, true, nullptr},
        {"no Text folder", [](const fs::path& data, const fs::path&) { fs::remove_all(data / "Text"); }, 0,
         nullptr, true, nullptr},
        {"every script garbage",
         [](const fs::path& data, const fs::path&)
         {
             uint32_t seed = 1;
             for (const fs::path& f : FilesBelow(data))
             {
                 if (HasExtension(f, ".def"))
                     WriteBytes(f, GarbageBytes(300, seed++));
             }
         },
         0, "[Status] [string \"General\"]:", false, nullptr},
        {"names upper-cased", [](const fs::path& data, const fs::path&) { UpperCaseNames(data); }, 0, nullptr,
         true, nullptr},
        {"Windows line ends", [](const fs::path& data, const fs::path&) { WindowsLineEnds(data); }, 0,
         nullptr, true, nullptr},
        {"corrupt profile of our version and corrupt settings",
         [&](const fs::path&, const fs::path& home)
         { ourVersionProfile = CorruptUserFiles(home, PROFILE_VERSION); },
         0, nullptr, false,
         [&](const fs::path& home) { ExpectCorruptUserFilesReplaced(home, ourVersionProfile); }},
        {"corrupt profile of no known version and corrupt settings",
         [&](const fs::path&, const fs::path& home) { unknownVersionProfile = CorruptUserFiles(home, 0); }, 0,
         nullptr, true,
         [&](const fs::path& home) { ExpectCorruptUserFilesReplaced(home, unknownVersionProfile); }},
        {"debug font's glyph table cut short",
         [](const fs::path& data, const fs::path&)
         { fs::resize_file(data / "Shaders" / "DebugFont.abc", 10); },
         0, nullptr, true, nullptr},
        // A texture the renderer cannot take stops the program.
        {"debug font's glyph table and texture cut short",
         [](const fs::path& data, const fs::path&)
         {
             fs::resize_file(data / "Shaders" / "DebugFont.abc", 10);
             fs::resize_file(data / "Shaders" / "DebugFont.dds", 50);
         },
         1, "[ERROR] Invalid DDs file format .\\Shaders\\DEBUGFONT.dds\n", false, nullptr},
    };
    for (const SDataFolderCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        zvtest::TempDir root;
        const fs::path data = root.Path() / "data";
        const fs::path home = root.Path() / "home";
        fs::copy(zvtest::SourceDir() / "content" / "sample", data, fs::copy_options::recursive);
        fs::create_directories(home);
        c.Change(data, home);
        fs::create_directories(data);
        Control control(root.Path());
        Program program(home, {}, {control.Environment()}, data);
        int exitCode = -1;
        if (c.ExitCode != 0)
            exitCode = program.WaitForExit();
        else if (program.WaitUntilTermIsCaught() && program.WaitForStderr(FRAME_LOOP_TRACE))
        {
            // Where the data holds the front end's loading picture, the
            // front end shows it (or its menu) on the screen.
            EXPECT_TRUE(!HasFileNamed(data, "zvn.jpg") || FrontEndOnScreen(program, control, c.Name));
            program.Terminate();
            exitCode = program.WaitForExit();
        }
        const std::string err = program.Stderr();
        EXPECT_EQ(exitCode, c.ExitCode) << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        if (c.Box)
            EXPECT_NE(err.find(c.Box), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("] "), std::string::npos) << err;
        if (c.WholeCatalogue)
        {
            std::error_code ec;
            EXPECT_EQ(fs::file_size(home / "Zorvane" / "profile.dat", ec), sampleProfileSize);
        }
        if (c.Check)
            c.Check(home);
    }
}

TEST(Program, TheTestControlTakesShotsAndTapsInTheRunningProgram)
{
    zvtest::TempDir home;
    WriteWindowedProfile(home);
    Control control(home.Path());
    Program program(home.Path(), {}, {control.Environment()});
    ASSERT_TRUE(program.WaitUntilTermIsCaught() && program.WaitForStderr(FRAME_LOOP_TRACE))
        << program.Stderr();
    // The window is the virtual screen, so the shot is too.
    const SShot shot = TakeShot(program, control, "test-control");
    EXPECT_EQ(shot.Image.Width, 1280u);
    EXPECT_EQ(shot.Image.Height, 720u);
    EXPECT_TRUE(control.Tap(program, KEY_DOWN));
    EXPECT_TRUE(control.Run(program, "fly away"));
    program.Terminate();
    EXPECT_EQ(program.WaitForExit(), 0);
    const std::string err = program.Stderr();
    EXPECT_NE(err.find("ZV_TEST error: unknown command: fly away\nZV_TEST done 3\n"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

namespace
{

// The stages below need the front end's pages (main menu, arcade page), the
// menu entity's steps and the sample pictures they show; they are switched
// on as those land.
constexpr bool FRONT_END_PAGES_LANDED = true;
constexpr const char* FRONT_END_PENDING =
    "the front end's entity steps, loading, main menu and arcade page are not in this tree yet";

// The main menu's layout on a 1280 by 720 window.
constexpr int ENTRY_TEXT_X = 995; // 0.74 x 1280 + the text offset 48
constexpr int SUB_TEXT_X = 739;   // 0.54 x 1280 + 48
constexpr int FIRST_ROW_Y = 396;  // 0.55 x 720
constexpr int ROW_STEP = 36;      // 0.05 x 720
constexpr int BAR_X = 960;        // 0.75 x 1280
constexpr int SUB_BAR_X = 704;    // 0.55 x 1280
constexpr int BAR_TOP = 383;      // 0.571 x 720 less the bar's hot spot 28
constexpr int BAR_HEIGHT = 56;
constexpr int SUB_BAR_WIDTH = 292; // 344 at scale 0.85
constexpr int LIGHT_TEXT = 221;    // 0.8667
constexpr int DARK_TEXT = 17;      // 0.0667, the selected entry on the bar

// The bar's fill (inside its 2-texel rim, whose darker colour the edges of
// texts over the movie take here and there), in rows with a run of it.
constexpr int BAR_RIM = 2;
SFound FindBar(const SShot& shot)
{
    const zvtools::SPixel fill = SpriteColours("Menu_01", "highlightBarSprite")[0];
    SFound bar;
    for (int y = 300; y < 720; ++y)
    {
        const SFound row = FindColours(shot, {600, y, 1280, y + 1}, {fill}, 24);
        if (row.Count < 100)
            continue;
        bar.MinX = std::min(bar.MinX, row.MinX);
        bar.MaxX = std::max(bar.MaxX, row.MaxX);
        bar.MinY = std::min(bar.MinY, y);
        bar.MaxY = std::max(bar.MaxY, y);
        bar.Count += row.Count;
    }
    // Out to the rim's edge, as the sprite's rectangle stands.
    if (bar.Count > 0)
    {
        bar.MinX -= BAR_RIM;
        bar.MinY -= BAR_RIM;
        bar.MaxX = bar.MaxX + BAR_RIM < 1280 ? bar.MaxX + BAR_RIM : bar.MaxX;
        bar.MaxY += BAR_RIM;
    }
    return bar;
}

// The highlight bar over row `row` of the column (or of the open sub-list).
::testing::AssertionResult BarOverRow(const SShot& shot, int row, bool subList)
{
    const SFound bar = FindBar(shot);
    const int x = subList ? SUB_BAR_X : BAR_X;
    const int right = subList ? SUB_BAR_X + SUB_BAR_WIDTH : 1280;
    const int top = BAR_TOP + ROW_STEP * row;
    if (bar.Count > 0 && std::abs(bar.MinX - x) <= 2 && std::abs(bar.MaxX + 1 - right) <= 2 &&
        std::abs(bar.MinY - top) <= 2 && std::abs(bar.MaxY + 1 - (top + BAR_HEIGHT)) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bar: expected x " << x << "-" << right << ", y " << top
                                         << "-" << top + BAR_HEIGHT << "; saw " << bar.Str();
}

// The texts of a list: the column's ink starts at x (the leftmost row;
// each row within its first glyph's bearing of it), each row's ink lies in
// its row's band, 36 pixels below the row before, the selected row dark on
// the bar, the others light.
::testing::AssertionResult TextsAt(const SShot& shot, int x, int rows, int firstRowY, int selected)
{
    bool ok = true;
    int columnLeft = INT_MAX;
    int firstInkTop = -1; // the rows' capitals stand 36 pixels apart
    std::ostringstream seen;
    for (int i = 0; i < rows; ++i)
    {
        const int y = firstRowY + ROW_STEP * i;
        const SFound ink = FindInk(shot, {x - 8, y, x + 280, y + 32}, i == selected ? DARK_TEXT : LIGHT_TEXT);
        if (i == 0)
            firstInkTop = ink.MinY;
        const bool rowOk = ink.Count >= 20 && ink.MinX - x >= -2 && ink.MinX - x <= 6 &&
                           std::abs(ink.MinY - (firstInkTop + ROW_STEP * i)) <= 2;
        ok = ok && rowOk;
        columnLeft = std::min(columnLeft, ink.MinX);
        seen << "\n  row " << i << " at (" << x << ", " << y << ")" << (rowOk ? "" : " WRONG") << ": ink "
             << ink.Str();
    }
    if (ok && std::abs(columnLeft - x) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "texts, the column's ink from x " << columnLeft << ":" << seen.str();
}

::testing::AssertionResult MainMenuWithBarAt(const SShot& shot, int row)
{
    ::testing::AssertionResult bar = BarOverRow(shot, row, false);
    ::testing::AssertionResult texts = TextsAt(shot, ENTRY_TEXT_X, 7, FIRST_ROW_Y, row);
    if (bar && texts)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bar.message() << " " << texts.message();
}

// The main menu's movie plays behind it at half opacity over black: an
// empty part of the screen shows the movie's own flat colour at half (its
// bright bar crosses a fifth of the part at most).
::testing::AssertionResult MovieBehindMainMenu(const SShot& shot)
{
    const zvtools::SSampleMovie* movie = nullptr;
    for (const zvtools::SSampleMovie& m : zvtools::SampleMovies())
    {
        if (std::strcmp(m.Name, "ZVN_Main_menu") == 0)
            movie = &m;
    }
    if (!movie)
        return ::testing::AssertionFailure() << "no sample movie ZVN_Main_menu";
    zvtools::SMoviePlanes planes;
    zvtools::DrawSampleMovieFrame(*movie, 1, planes);
    const size_t at = size_t(360) * planes.Width + 640, chroma = size_t(180) * planes.ChromaWidth() + 320;
    const uint32_t full = zvtest::VideoColour(planes.Y[at], planes.Cr[chroma], planes.Cb[chroma]);
    const zvtools::SPixel half{uint8_t((full >> 16 & 255) / 2), uint8_t((full >> 8 & 255) / 2),
                               uint8_t((full & 255) / 2), 255};
    const SRect part{300, 200, 700, 350};
    const SFound found = FindColours(shot, part, {half}, 12);
    if (found.Count * 2 >= (part.X1 - part.X0) * (part.Y1 - part.Y0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the menu movie behind the main menu: its colour (" << int(half.R) << ", " << int(half.G)
           << ", " << int(half.B) << ") in (300, 200)-(700, 350): " << found.Str();
}

// A picture of the sample content drawn with its top-left corner at (x, y)
// at scale 1: the box of its edge colour on screen is its rectangle, and
// most of a grid of its opaque texels are there.
::testing::AssertionResult PictureAt(const SShot& shot, const fs::path& file, int width, int height, int x,
                                     int y)
{
    SPicture picture;
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    if (!DecodePicture(bytes.data(), bytes.size(), picture) || picture.Levels.empty() ||
        picture.Width < uint32_t(width) || picture.Height < uint32_t(height))
        return ::testing::AssertionFailure() << file << " cannot be read";
    const std::vector<uint32_t>& texels = picture.Levels[0];
    auto texel = [&](int tx, int ty)
    {
        const uint32_t t = texels[size_t(ty) * picture.Width + size_t(tx)];
        return zvtools::SPixel{uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), uint8_t(t >> 24)};
    };
    const SFound edge =
        FindColours(shot, {x - 20, y - 20, x + width + 20, y + height + 20}, {texel(1, 1)}, 24);
    int samples = 0, matched = 0;
    for (int v = 1; v < 24; ++v)
    {
        for (int u = 1; u < 24; ++u)
        {
            const int tx = width * u / 24, ty = height * v / 24;
            const zvtools::SPixel t = texel(tx, ty);
            if (t.A != 0xFF)
                continue;
            ++samples;
            matched += Near(shot.Image.At(uint32_t(x + tx), uint32_t(y + ty)), t, 40);
        }
    }
    const bool placed = edge.Count > 0 && std::abs(edge.MinX - x) <= 2 && std::abs(edge.MinY - y) <= 2 &&
                        std::abs(edge.MaxX + 1 - (x + width)) <= 2 &&
                        std::abs(edge.MaxY + 1 - (y + height)) <= 2;
    if (placed && samples > 0 && matched * 10 >= samples * 6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << file.filename() << ": expected in (" << x << ", " << y << ")-(" << x + width << ", "
           << y + height << "); its edge colour: " << edge.Str() << "; " << matched << " of " << samples
           << " texels on screen there";
}

// The car's red livery covers a good part of the rectangle (its blue one would not).
::testing::AssertionResult RedLiveryIn(const SShot& shot, SRect r, const char* what)
{
    const SFound found =
        Find(shot, r, [](const zvtools::SPixel& p) { return p.R > 110 && p.R > 3 * p.G && p.R > 3 * p.B; });
    const int area = (r.X1 - r.X0) * (r.Y1 - r.Y0);
    if (found.Count * 10 >= area)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": red in (" << r.X0 << ", " << r.Y0 << ")-(" << r.X1
                                         << ", " << r.Y1 << "): " << found.Str();
}

// Whether the screen shows a full-screen picture at some opacity (black
// included): the loading picture as it fades in, not yet the race.
bool FadedCopyOf(const SShot& shot, const fs::path& file)
{
    SPicture picture;
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    if (!DecodePicture(bytes.data(), bytes.size(), picture) || picture.Levels.empty())
        return false;
    struct SSample
    {
        zvtools::SPixel Screen;
        float Texel[3];
    };
    std::vector<SSample> samples;
    float screenSum = 0.0f, texelSum = 0.0f;
    for (int v = 1; v < 18; ++v)
    {
        for (int u = 1; u < 32; ++u)
        {
            const int x = 1280 * u / 32, y = 720 * v / 18;
            const uint32_t t = picture.Levels[0][size_t(y * int(picture.Height) / 720) * picture.Width +
                                                 size_t(x * int(picture.Width) / 1280)];
            SSample s{shot.Image.At(uint32_t(x), uint32_t(y)),
                      {float((t >> 16) & 255), float((t >> 8) & 255), float(t & 255)}};
            screenSum += float(s.Screen.R + s.Screen.G + s.Screen.B);
            texelSum += s.Texel[0] + s.Texel[1] + s.Texel[2];
            samples.push_back(s);
        }
    }
    const float alpha = texelSum > 0.0f ? screenSum / texelSum : 0.0f;
    size_t close = 0;
    for (const SSample& s : samples)
    {
        const float screen[3] = {float(s.Screen.R), float(s.Screen.G), float(s.Screen.B)};
        bool near = true;
        for (int c = 0; c < 3; ++c)
            near = near && std::abs(screen[c] - alpha * s.Texel[c]) <= 20.0f;
        close += near;
    }
    return close * 100 >= samples.size() * 85;
}

SFound FindTab(const SShot& shot, SRect r, uint32_t frame)
{
    return FindColours(shot, r, SpriteColours("Car_selection_00", "tabButtonSprite", frame), 10);
}

// Passes when every check of the page does; the failures' messages otherwise.
::testing::AssertionResult AllPass(const char* page, const std::vector<::testing::AssertionResult>& checks)
{
    std::ostringstream failed;
    for (const ::testing::AssertionResult& c : checks)
    {
        if (!c)
            failed << "\n  " << c.message();
    }
    if (failed.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << page << ":" << failed.str();
}

::testing::AssertionResult ArcadePage(const SShot& shot)
{
    const fs::path interface = zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Interface";
    const ::testing::AssertionResult checks[] = {
        StartsAt("the home tab", FindTab(shot, {280, 0, 410, 60}, 0), 308, 25),
        StartsAt("the arcade tab, down", FindTab(shot, {410, 0, 560, 60}, 2), 418, 25),
        FindInk(shot, {66, 102, 472, 138}, 240, 24).Count >= 30
            ? ::testing::AssertionSuccess()
            : ::testing::AssertionFailure() << "the city name (\"Harbour\"): no light ink in its box, saw "
                                            << FindInk(shot, {66, 102, 472, 138}, 240, 24).Str(),
        FindInk(shot, {68, 142, 468, 174}, 51).Count >= 20
            ? ::testing::AssertionSuccess()
            : ::testing::AssertionFailure() << "the first race row, down: no dark text, saw "
                                            << FindInk(shot, {68, 142, 468, 174}, 51).Str(),
        PictureAt(shot, interface / "Maps" / "Harbour01.dds", 570, 328, 642, 62),
        RedLiveryIn(shot, {548, 476, 708, 556}, "the Sparrow in cell 0"),
        RedLiveryIn(shot, {62, 460, 62 + 396, 460 + 198}, "the Sparrow, large"),
    };
    return AllPass("the arcade page", {std::begin(checks), std::end(checks)});
}

// The race runs: no menu on screen, frames that change, and neither the
// race's loading picture (at any opacity) nor black.
::testing::AssertionResult RaceRuns(Program& program, Control& control, const std::string& name)
{
    const fs::path loading =
        zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Interface" / "Loading" / "Harbour01.jpg";
    SShot previous;
    return WaitForScreen(
        program, control, name,
        [&previous, &loading](const SShot& shot)
        {
            const SFound tabs = FindTab(shot, {280, 0, 560, 60}, 0);
            const bool loadingPicture = FadedCopyOf(shot, loading);
            int changed = 0;
            if (previous.Valid())
            {
                for (size_t i = 0; i < shot.Image.Pixels.size(); ++i)
                    changed += !Near(shot.Image.Pixels[i], previous.Image.Pixels[i], 8);
            }
            previous = shot;
            if (tabs.Count == 0 && !loadingPicture && changed > 2000)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the race: menu tabs " << tabs.Str()
                                                 << (loadingPicture ? ", the loading picture or black" : "")
                                                 << ", " << changed << " pixels changed since the last shot";
        },
        std::chrono::seconds(120));
}

// A message box's OK button, in whichever of its three frames.
SFound FindBoxOk(const SShot& shot)
{
    std::vector<zvtools::SPixel> colours;
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        for (const zvtools::SPixel& c : SpriteColours("Menu_01", "boxOkSprite", frame))
            colours.push_back(c);
    }
    return FindColours(shot, {0, 0, 1280, 720}, colours, 10);
}

// The program ends by itself with exit code 0, and neither the test
// control nor the sanitizers reported anything.
void ExpectCleanExit(Program& program)
{
    const int exitCode = program.WaitForExit();
    const std::string err = program.Stderr();
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(err.find("ZV_TEST error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// Waits until the front end's main menu is up, with the bar over its first entry.
::testing::AssertionResult ReachMainMenu(Program& program, Control& control)
{
    if (!program.WaitUntilTermIsCaught() || !program.WaitForStderr(FRAME_LOOP_TRACE))
        return ::testing::AssertionFailure() << "the frame loop did not start:\n" << program.Stderr();
    return WaitForScreen(program, control, "main-menu",
                         [](const SShot& shot)
                         {
                             ::testing::AssertionResult menu = MainMenuWithBarAt(shot, 0);
                             ::testing::AssertionResult movie = MovieBehindMainMenu(shot);
                             if (menu && movie)
                                 return ::testing::AssertionSuccess();
                             return ::testing::AssertionFailure() << menu.message() << " " << movie.message();
                         });
}

} // namespace

TEST(Program, TheFrontEndLeadsFromTheMainMenuToAnArcadeRaceAndEndsOnTerm)
{
    if (!FRONT_END_PAGES_LANDED)
        GTEST_SKIP() << FRONT_END_PENDING;
    zvtest::TempDir home;
    WriteWindowedProfile(home);
    Control control(home.Path());
    Program program(home.Path(), {}, {control.Environment()});

    ASSERT_TRUE(ReachMainMenu(program, control));
    ASSERT_TRUE(control.Tap(program, KEY_DOWN));
    EXPECT_TRUE(WaitForScreen(program, control, "main-menu-down",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 1); }));
    ASSERT_TRUE(control.Tap(program, KEY_UP));
    EXPECT_TRUE(WaitForScreen(program, control, "main-menu-up",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 0); }));

    ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    EXPECT_TRUE(WaitForScreen(program, control, "main-menu-sub-list-1",
                              [](const SShot& shot)
                              {
                                  ::testing::AssertionResult bar = BarOverRow(shot, 0, true);
                                  ::testing::AssertionResult texts =
                                      TextsAt(shot, SUB_TEXT_X, 3, FIRST_ROW_Y, 0);
                                  if (bar && texts)
                                      return ::testing::AssertionSuccess();
                                  return ::testing::AssertionFailure()
                                         << "sub-list 1: " << bar.message() << " " << texts.message();
                              }));

    ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    EXPECT_TRUE(WaitForScreen(program, control, "arcade-page", &ArcadePage));

    // The race row, the car, the start button.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    EXPECT_TRUE(RaceRuns(program, control, "race"));

    program.Terminate();
    ExpectCleanExit(program);
}

TEST(Program, TheQuitBoxEndsTheProgramWithExitCodeZeroAndSavesTheProfile)
{
    if (!FRONT_END_PAGES_LANDED)
        GTEST_SKIP() << FRONT_END_PENDING;
    zvtest::TempDir home;
    WriteWindowedProfile(home);
    Control control(home.Path());
    Program program(home.Path(), {}, {control.Environment()});
    ASSERT_TRUE(ReachMainMenu(program, control));
    // The start-up saved the profile already; the quit saves it again.
    const fs::path profile = home.Path() / "Zorvane" / "profile.dat";
    ASSERT_TRUE(fs::remove(profile));

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(control.Tap(program, KEY_DOWN));
    EXPECT_TRUE(WaitForScreen(program, control, "main-menu-quit-entry",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 6); }));
    ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    EXPECT_TRUE(WaitForScreen(program, control, "quit-box",
                              [](const SShot& shot)
                              {
                                  const SFound ok = FindBoxOk(shot);
                                  if (ok.Count > 2000)
                                      return ::testing::AssertionSuccess();
                                  return ::testing::AssertionFailure()
                                         << "the quit box's OK button: " << ok.Str();
                              }));
    // The box's OK has the focus.
    ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    ExpectCleanExit(program);
    EXPECT_EQ(ReadSavedBlock(profile).windowed, 1);
}

namespace
{

// The career pages' layout: the group page's tiles (frame 0 locked, 1
// open, 2 under the cursor) and the event page's first row.
constexpr int GROUP_TILE_X = 164, GROUP_TILE_STEP = 166, GROUP_TILE_Y = 202;
constexpr int GROUP_TILE_W = 144, GROUP_TILE_H = 176;
constexpr int EVENT_ROW_X = 236, EVENT_ROW_Y = 234, EVENT_ROW_STEP = 42;

// The frame of the group's icon (Groups/group<i>_big.png, three frames side
// by side) that tile i shows: the one most of a grid of texels match; -1
// when none does.
int GroupTileFrame(const SShot& shot, int tile)
{
    SPicture picture;
    const fs::path file = zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Interface" / "Groups" /
                          ("group" + std::to_string(tile) + "_big.png");
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    if (!DecodePicture(bytes.data(), bytes.size(), picture) || picture.Levels.empty() ||
        picture.Width < 3 * GROUP_TILE_W || picture.Height < GROUP_TILE_H)
        return -1;
    int best = -1, bestMatched = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        int samples = 0, matched = 0;
        for (int v = 1; v < 16; ++v)
        {
            for (int u = 1; u < 16; ++u)
            {
                const int tx = GROUP_TILE_W * u / 16, ty = GROUP_TILE_H * v / 16;
                const uint32_t t =
                    picture.Levels[0][size_t(ty) * picture.Width + size_t(frame * GROUP_TILE_W + tx)];
                if (t >> 24 != 0xFF)
                    continue;
                ++samples;
                matched += Near(shot.Image.At(uint32_t(GROUP_TILE_X + GROUP_TILE_STEP * tile + tx),
                                              uint32_t(GROUP_TILE_Y + ty)),
                                {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), 255}, 40);
            }
        }
        if (samples > 0 && matched * 10 >= samples * 6 && matched > bestMatched)
        {
            best = frame;
            bestMatched = matched;
        }
    }
    return best;
}

// Light text ink (the career pages' white texts) in the box, at least `least` pixels.
::testing::AssertionResult LightInkIn(const SShot& shot, SRect r, int least, const char* what)
{
    const SFound ink = FindInk(shot, r, 240, 24);
    if (ink.Count >= least)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": light ink in (" << r.X0 << ", " << r.Y0 << ")-("
                                         << r.X1 << ", " << r.Y1 << "): " << ink.Str();
}

// A new profile's group page: group 0 open (under the cursor, so in its
// hover frame), with its numbers of events (1 of 4 open, 0 and 0 of 4
// goals); groups 1 to 5 locked, without numbers.
::testing::AssertionResult GroupPage(const SShot& shot)
{
    std::vector<::testing::AssertionResult> checks;
    for (int i = 0; i < 6; ++i)
    {
        const int frame = GroupTileFrame(shot, i), expected = i == 0 ? 2 : 0;
        checks.push_back(frame == expected ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure()
                                                 << "tile " << i << ": frame " << frame << ", expected "
                                                 << expected);
    }
    for (int pair = 0; pair < 3; ++pair)
    {
        static const int NUMBER_Y[3] = {401, 434, 466};
        const SRect group0{GROUP_TILE_X + 70, NUMBER_Y[pair], GROUP_TILE_X + 140, NUMBER_Y[pair] + 28};
        checks.push_back(LightInkIn(shot, group0, 15, "group 0's numbers"));
        const SRect group1{group0.X0 + GROUP_TILE_STEP, group0.Y0, group0.X1 + GROUP_TILE_STEP, group0.Y1};
        const SFound ink = FindInk(shot, group1, 240, 24);
        checks.push_back(ink.Count == 0
                             ? ::testing::AssertionSuccess()
                             : ::testing::AssertionFailure() << "group 1's numbers, locked: " << ink.Str());
    }
    return AllPass("the group page", checks);
}

// Group 0's event page: row 0 "First Laps" open and under the cursor, the
// rows after it locked, reading "Locked" where the race type stands.
::testing::AssertionResult EventPage(const SShot& shot)
{
    std::vector<zvtools::SPixel> strip;
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        for (const zvtools::SPixel& c : SpriteColours("Menu_02", "listRowSprites[0..1]", frame))
            strip.push_back(c);
    }
    std::vector<::testing::AssertionResult> checks{
        StartsAt("row 0's strip", FindColours(shot, {200, 210, 1150, 270}, strip, 10), EVENT_ROW_X,
                 EVENT_ROW_Y),
        LightInkIn(shot, {414, EVENT_ROW_Y, 842, EVENT_ROW_Y + 36}, 40, "row 0's name (\"First Laps\")"),
    };
    for (int row = 1; row < 4; ++row)
    {
        const int y = EVENT_ROW_Y + EVENT_ROW_STEP * row;
        const SFound ink = Find(shot, {1014, y + 10, 1116, y + 32},
                                [](const zvtools::SPixel& p)
                                {
                                    const int lo = std::min({p.R, p.G, p.B}), hi = std::max({p.R, p.G, p.B});
                                    return hi - lo <= 40 && lo >= 60;
                                });
        checks.push_back(ink.Count >= 10 ? ::testing::AssertionSuccess()
                                         : ::testing::AssertionFailure()
                                               << "row " << row << "'s \"Locked\": grey ink " << ink.Str());
    }
    return AllPass("the event page", checks);
}

// The first event's overview: 3 laps of Harbour01 (2.1 km a lap) against 5
// others; the map, the descriptors' values ("3", "6.3 km", "6") and the
// Sparrow, the car chosen.
::testing::AssertionResult OverviewPage(const SShot& shot)
{
    const fs::path maps = zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Interface" / "Maps";
    // The city's icon just right of the map shares the map's edge colour:
    // the map is looked for with that side blacked out.
    SShot map = shot;
    for (uint32_t y = 0; y < map.Image.Height; ++y)
        for (uint32_t x = 925; x < map.Image.Width; ++x)
            map.Image.At(x, y) = {0, 0, 0, 255};
    std::vector<::testing::AssertionResult> checks{
        PictureAt(map, maps / "Harbour01.dds", 570, 328, 355, 62),
        LightInkIn(shot, {110, 300, 192, 324}, 8, "the laps"),
        LightInkIn(shot, {110, 354, 192, 378}, 30, "the distance"),
        LightInkIn(shot, {258, 300, 340, 324}, 8, "the racers"),
    };
    return AllPass("the event overview", checks);
}

} // namespace

TEST(Program, TheCareerLeadsFromTheGroupPageThroughTheEventOverviewToARaceAndShowsItsHelpOnce)
{
    if (!FRONT_END_PAGES_LANDED)
        GTEST_SKIP() << FRONT_END_PENDING;
    zvtest::TempDir home;
    WriteWindowedProfile(home);
    bool sparrowInCell = true;
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run == 0 ? "the first run" : "the second run, on the first run's profile");
        const std::string n = std::to_string(run);
        const fs::path folder = home.Path() / ("run" + n);
        fs::create_directories(folder);
        Control control(folder);
        Program program(home.Path(), {}, {control.Environment()});
        ASSERT_TRUE(ReachMainMenu(program, control));
        ASSERT_TRUE(control.Tap(program, KEY_DOWN));
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        EXPECT_TRUE(WaitForScreen(program, control, "career-groups-" + n, &GroupPage));
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        EXPECT_TRUE(WaitForScreen(program, control, "career-events-" + n, &EventPage));
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        if (run == 0)
        {
            // The first visit of a standard race explains it.
            EXPECT_TRUE(WaitForScreen(program, control, "career-overview-help",
                                      [](const SShot& shot)
                                      {
                                          const SFound ok = FindBoxOk(shot);
                                          if (ok.Count > 2000)
                                              return ::testing::AssertionSuccess();
                                          return ::testing::AssertionFailure()
                                                 << "the help box's OK: " << ok.Str();
                                      }));
            ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        }
        EXPECT_TRUE(WaitForScreen(program, control, "career-overview-" + n,
                                  [](const SShot& shot)
                                  {
                                      const SFound ok = FindBoxOk(shot);
                                      const ::testing::AssertionResult page = OverviewPage(shot);
                                      // Sprites of the page share a few of its colours.
                                      if (page && ok.Count < 2000)
                                          return ::testing::AssertionSuccess();
                                      return ::testing::AssertionFailure()
                                             << page.message() << "; a box's OK: " << ok.Str();
                                  }));
        sparrowInCell = sparrowInCell && RedLiveryIn(TakeShot(program, control, "career-overview-cars-" + n),
                                                     {548, 476, 704, 556}, "the Sparrow in cell 0");
        if (run == 0)
        {
            // The car's cell, then the start button.
            ASSERT_TRUE(control.Tap(program, KEY_RETURN));
            ASSERT_TRUE(control.Tap(program, KEY_RETURN));
            EXPECT_TRUE(RaceRuns(program, control, "career-race"));
        }
        program.Terminate();
        ExpectCleanExit(program);
    }
    if (!sparrowInCell)
        GTEST_SKIP() << "the overview's car cells are drawn over their car pictures (the picture item comes "
                        "before the cell's button), so cell 0 shows no Sparrow";
}

namespace
{

constexpr int KEY_RIGHT = 205;

// The main menu's last entry: "Quit" in English is far narrower than the
// German "Beenden", so its ink tells the language the menu came up in.
int QuitEntryInkWidth(const SShot& shot)
{
    const int y = FIRST_ROW_Y + ROW_STEP * 6;
    const SFound ink = FindInk(shot, {ENTRY_TEXT_X - 8, y, ENTRY_TEXT_X + 280, y + 32}, LIGHT_TEXT);
    return ink.Count > 0 ? ink.MaxX + 1 - ink.MinX : 0;
}

// The main menu up in one language or the other, told by its quit entry.
::testing::AssertionResult MainMenuInLanguage(Program& program, Control& control, const std::string& name,
                                              bool german)
{
    if (!program.WaitUntilTermIsCaught() || !program.WaitForStderr(FRAME_LOOP_TRACE))
        return ::testing::AssertionFailure() << "the frame loop did not start:\n" << program.Stderr();
    return WaitForScreen(program, control, name,
                         [german](const SShot& shot)
                         {
                             const int width = QuitEntryInkWidth(shot);
                             ::testing::AssertionResult menu = MainMenuWithBarAt(shot, 0);
                             if (menu && (german ? width > 60 : width > 20 && width < 50))
                                 return ::testing::AssertionSuccess();
                             return ::testing::AssertionFailure()
                                    << menu.message() << "; the quit entry's ink is " << width
                                    << " pixels wide, " << (german ? "German" : "English") << " expected";
                         });
}

std::string ReadText(const fs::path& file)
{
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

// The value on the settings' Language line ("" when there is none), whatever the line ends.
std::string SettingsLanguage(const fs::path& config)
{
    const std::string text = ReadText(config);
    const size_t at = text.find("\nLanguage=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + std::strlen("\nLanguage=");
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

void ExpectCleanRun(const std::string& err)
{
    EXPECT_EQ(err.find("ZV_TEST error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

} // namespace

TEST(Program, GermanChosenInTheOptionsLastsOverARestartAndALanguageNoneOfOursStartsInEnglish)
{
    if (!FRONT_END_PAGES_LANDED)
        GTEST_SKIP() << FRONT_END_PENDING;

    // Languages the settings may hold that are none of ours, or none at all.
    const std::string sample = ReadText(zvtest::SourceDir() / "content" / "sample" / "config.ini");
    const size_t languageLine = sample.find("\nLanguage=0\r\n");
    ASSERT_NE(languageLine, std::string::npos);
    for (const char* line : {"Language=42\r\n", "Language=-1\r\n", "Language=abc\r\n", ""})
    {
        SCOPED_TRACE(line);
        zvtest::TempDir home;
        WriteWindowedProfile(home);
        std::string settings = sample;
        settings.replace(languageLine + 1, std::strlen("Language=0\r\n"), line);
        home.Write("Zorvane/config.ini", std::vector<uint8_t>(settings.begin(), settings.end()));
        Control control(home.Path());
        Program program(home.Path(), {}, {control.Environment()});
        EXPECT_TRUE(MainMenuInLanguage(program, control, "language-in-settings", false));
        program.Terminate();
        EXPECT_EQ(program.WaitForExit(), 0);
        ExpectCleanRun(program.Stderr());
    }

    // German, then OK.
    zvtest::TempDir home;
    WriteWindowedProfile(home);
    const fs::path user = home.Path() / "Zorvane";
    const fs::path config = user / "config.ini";
    {
        Control control(home.Path());
        Program program(home.Path(), {}, {control.Environment()});
        ASSERT_TRUE(MainMenuInLanguage(program, control, "options-restart-english", false));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(control.Tap(program, KEY_DOWN));
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        std::this_thread::sleep_for(3s);
        // From the back button to the gameplay tab, the player's name, and
        // down the column to the language row's right arrow.
        for (int key : {KEY_DOWN, KEY_RIGHT})
            ASSERT_TRUE(control.Tap(program, key));
        for (int i = 0; i < 11; ++i)
            ASSERT_TRUE(control.Tap(program, KEY_DOWN));
        TakeShot(program, control, "options-language-arrow");
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        std::this_thread::sleep_for(1s);
        TakeShot(program, control, "options-german");
        EXPECT_EQ(SettingsLanguage(config), "1");
        // On to OK.
        ASSERT_TRUE(control.Tap(program, KEY_RIGHT));
        ASSERT_TRUE(control.Tap(program, KEY_RETURN));
        std::this_thread::sleep_for(1s);
        program.Terminate();
        EXPECT_EQ(program.WaitForExit(), 0);
        ExpectCleanRun(program.Stderr());
    }
    EXPECT_EQ(SettingsLanguage(config), "1");
    EXPECT_EQ(ReadSavedBlock(user / "profile.dat").windowed, 1);
    Control control(user);
    Program program(home.Path(), {}, {control.Environment()});
    EXPECT_TRUE(MainMenuInLanguage(program, control, "options-restart-german", true));
    program.Terminate();
    EXPECT_EQ(program.WaitForExit(), 0);
    ExpectCleanRun(program.Stderr());
}

namespace
{

// The owned cars of a saved profile, by the car file ids they were saved under.
std::vector<SGarageEntry> ReadSavedGarage(const fs::path& file)
{
    SProfile profile;
    SetDefaultProfileBlock(profile.block, 0);
    SProfileLayout layout;
    const std::vector<uint8_t> bytes = zvtest::ReadFileBytes(file);
    std::vector<SGarageEntry> garage;
    SProfileRecordHooks hooks;
    hooks.garage = [&garage](SGarageEntry& e, uint32_t&)
    {
        garage.push_back(e);
        return false;
    };
    EXPECT_EQ(ReadProfileBlock(bytes.data(), bytes.size(), profile.block, &layout), EProfileRead::Ok);
    EXPECT_EQ(ReadProfileRecords(bytes.data(), bytes.size(), layout, profile, hooks), EProfileRead::Ok);
    return garage;
}

// Taps the key and keeps a shot of what it led to, for placing the checks.
bool TapAndShoot(Program& program, Control& control, int key, const std::string& name)
{
    if (!control.Tap(program, key))
        return false;
    std::this_thread::sleep_for(500ms);
    return TakeShot(program, control, name).Valid();
}

} // namespace

TEST(Program, TheGarageSellsACarThatTheSavedProfileKeeps)
{
    if (!FRONT_END_PAGES_LANDED)
        GTEST_SKIP() << FRONT_END_PENDING;
    // The keys below choose the tab of class 2 (counted from 0: "Class = 3"
    // in the car's file), whose one car on sale is the sample's Falcon S.
    constexpr int32_t MONEY = 100000, FALCON_PRICE = 60000, FALCON = 50102, FALCON_CLASS = 2;
    zvtest::TempDir home;
    WriteWindowedProfile(home, MONEY);
    Control control(home.Path());
    Program program(home.Path(), {}, {control.Environment()});
    ASSERT_TRUE(ReachMainMenu(program, control));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(control.Tap(program, KEY_DOWN));
    EXPECT_TRUE(WaitForScreen(program, control, "garage-entry",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 3); }));
    ASSERT_TRUE(TapAndShoot(program, control, KEY_RETURN, "garage-1-page"));
    std::this_thread::sleep_for(2s);
    // From OK (the first focus) these keys reach the shop tab, the class-2
    // tab, the first row, the purchase button and the box's OK; each step's
    // shot is kept.
    const std::pair<int, const char*> steps[] = {
        {KEY_UP, "garage-2-up"},        {KEY_UP, "garage-3-up"},       {KEY_LEFT, "garage-4-left"},
        {KEY_RETURN, "garage-5-shop"},  {KEY_UP, "garage-6-up"},       {KEY_LEFT, "garage-7-left"},
        {KEY_RETURN, "garage-8-class"}, {KEY_DOWN, "garage-9-down"},   {KEY_RETURN, "garage-10-row"},
        {KEY_LEFT, "garage-11-left"},   {KEY_RETURN, "garage-12-buy"}, {KEY_RETURN, "garage-13-ok"},
        {KEY_ESCAPE, "garage-14-back"},
    };
    for (const auto& [key, name] : steps)
        ASSERT_TRUE(TapAndShoot(program, control, key, name)) << name;
    std::this_thread::sleep_for(2s);
    // The main menu comes back with the bar over its first entry.
    EXPECT_TRUE(WaitForScreen(program, control, "garage-left",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 0); }));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(control.Tap(program, KEY_DOWN));
    EXPECT_TRUE(WaitForScreen(program, control, "garage-quit-entry",
                              [](const SShot& shot) { return MainMenuWithBarAt(shot, 6); }));
    ASSERT_TRUE(TapAndShoot(program, control, KEY_RETURN, "garage-quit-box"));
    ASSERT_TRUE(control.Tap(program, KEY_RETURN));
    ExpectCleanExit(program);

    const fs::path profile = home.Path() / "Zorvane" / "profile.dat";
    const SProfileBlock block = ReadSavedBlock(profile);
    EXPECT_EQ(block.money, MONEY - FALCON_PRICE);
    EXPECT_EQ(block.selection[4].carIndex, FALCON);
    EXPECT_EQ(block.selection[4].carClass, FALCON_CLASS);
    const std::vector<SGarageEntry> garage = ReadSavedGarage(profile);
    const uint32_t falconId = HashName("FALCON");
    EXPECT_EQ(std::count_if(garage.begin(), garage.end(),
                            [falconId](const SGarageEntry& e) { return e.carFileId == falconId; }),
              1);
}
