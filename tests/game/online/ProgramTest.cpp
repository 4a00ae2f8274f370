#include "game/data/Profile.h"
#include "game/data/ProfileFile.h"
#include "game/data/ProfileStorage.h"
#include "support/TestSupport.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

// The built program, run from the sample content with its own user folder;
// its stderr goes to a file the test reads.
class Program
{
public:
    Program(const fs::path& dataHome, const std::vector<std::string>& args,
            const std::vector<std::string>& extraEnv = {})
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
        const std::string dataFolder = (zvtest::SourceDir() / "content" / "sample").string();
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
