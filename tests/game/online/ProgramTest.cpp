#include "game/data/Profile.h"
#include "game/data/ProfileFile.h"
#include "game/data/ProfileStorage.h"
#include "support/TestSupport.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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
        Program program(home, {}, {}, data);
        const int exitCode = c.ExitCode == 0 ? RunUntilTerm(program) : program.WaitForExit();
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
