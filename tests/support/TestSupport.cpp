/*
 * Gives tests temporary files and folders, and scopes that change a process-wide setting in the
 * constructor and set it again in the destructor. The working folder, the message box mode and the
 * fatal error handler are each shared by all threads, so tests that use these scopes cannot run
 * side by side in one process.
 */
#include "support/TestSupport.h"

#include "engine/kernel/FatalError.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zvtest
{

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    std::random_device rd;
    for (;;)
    {
        // create_directories returns false for a folder that already exists, so a name that is
        // taken leads to another round with a new counter value, never to a shared folder.
        Root = fs::temp_directory_path() / ("zvtest-" + std::to_string(getpid()) + "-" +
                                            std::to_string(counter++) + "-" + std::to_string(rd() % 100000));
        std::error_code ec;
        if (fs::create_directories(Root, ec))
            break;
    }
}

TempDir::~TempDir()
{
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(Root, ec);
}

fs::path TempDir::Write(const std::string& relative, const std::string& bytes) const
{
    const fs::path p = Root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

fs::path TempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    return Write(relative, std::string(bytes.begin(), bytes.end()));
}

ScopedChdir::ScopedChdir(const fs::path& to) : Previous(fs::current_path())
{
    fs::current_path(to);
}

ScopedChdir::~ScopedChdir()
{
    std::error_code ec;
    fs::current_path(Previous, ec);
}

MessageBoxCapture::MessageBoxCapture()
{
    plat::os::SetMessageBoxMode(plat::os::MessageBoxMode::Record);
    // Boxes recorded earlier are dropped, so Take returns just those shown since this object
    // began.
    plat::os::TakeRecordedMessageBoxes();
}

MessageBoxCapture::~MessageBoxCapture()
{
    plat::os::TakeRecordedMessageBoxes();
    // The mode becomes Auto whatever it was before.
    plat::os::SetMessageBoxMode(plat::os::MessageBoxMode::Auto);
}

std::vector<plat::os::SMessageBoxRecord> MessageBoxCapture::Take()
{
    return plat::os::TakeRecordedMessageBoxes();
}

namespace
{
// One slot holds the handler to restore, so just one FatalErrorsThrow may be alive at a time.
FatalErrorHandler s_Previous = nullptr;
void ThrowingHandler(const char* caption, const char* text)
{
    throw FatalErrorThrown{caption ? caption : "", text ? text : ""};
}
} // namespace

FatalErrorsThrow::FatalErrorsThrow()
{
    s_Previous = SetFatalErrorHandler(&ThrowingHandler);
}

FatalErrorsThrow::~FatalErrorsThrow()
{
    SetFatalErrorHandler(s_Previous);
}

fs::path OutputDir()
{
    const char* dir = std::getenv("ZV_TEST_OUTPUT");
    fs::path p = dir ? fs::path(dir) : fs::temp_directory_path() / "zv-test-output";
    fs::create_directories(p);
    return p;
}

fs::path SourceDir()
{
    const char* dir = std::getenv("ZV_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace zvtest
