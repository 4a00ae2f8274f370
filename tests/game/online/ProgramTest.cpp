#include "support/TestSupport.h"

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

} // namespace

TEST(Program, RunsItsFrameLoopAndEndsOnTermWithExitCodeZero)
{
    zvtest::TempDir home;
    Program program(home.Path(), {});
    ASSERT_TRUE(program.WaitUntilTermIsCaught()) << program.Stderr();
    // A while in the frame loop before the close.
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(program.HasExited()) << program.Stderr();
    program.Terminate();
    EXPECT_EQ(program.WaitForExit(), 0) << program.Stderr();
    EXPECT_TRUE(fs::is_directory(home.Path() / "Zorvane" / "LocalStore"));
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
