/*
 * Locates the user's data folder and replaces files whole. The folder lookup falls from
 * environment variables to the password database and then to a fixed path, and GetUserFolder adds
 * the program's own folder and creates it. A save passes through a uniquely named temporary file,
 * a flush and a rename, and the two container overloads forward to the pointer one. The fault
 * setting and the name counter are shared by the whole process and are atomic, so saves may run on
 * several threads.
 */
#include "platform/os/UserFolder.h"

#include "platform/os/Path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace plat::os
{

namespace
{

std::atomic<AtomicSaveFault> g_SaveFault{AtomicSaveFault::None};
std::atomic<unsigned> g_TempCounter{0};

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_dir points into buffer and is copied into the returned string before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character so that "/" survives; "/data//" becomes "/data".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        // write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts 4
        // bytes on with 6 left.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string GetDocumentsFolder()
{
    // XDG base directories: a relative value is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return WithoutTrailingSlash(xdg);
    return WithoutTrailingSlash(HomeFolder()) + "/.local/share";
}

std::string GetUserFolder()
{
    const std::string folder = GetDocumentsFolder() + "/Zorvane";
    return CreateFolders(folder) ? folder : std::string();
}

void SetAtomicSaveFault(AtomicSaveFault fault)
{
    g_SaveFault = fault;
}

bool SaveFileAtomically(const std::string& hostPath, const void* data, size_t size)
{
    // Null data is accepted with size 0, which saves an empty file.
    if (hostPath.empty() || (size > 0 && !data))
        return false;
    const fs::path target(hostPath);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // The process id separates processes and the counter separates saves within one, as in
    // ".profile.dat.tmp412_0".
    const std::string temp = (folder / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()) +
                                        "_" + std::to_string(g_TempCounter++)))
                                 .string();
    // O_EXCL refuses an existing name, and the early return then leaves that file alone.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const AtomicSaveFault fault = g_SaveFault;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok;
    if (fault == AtomicSaveFault::Write)
    {
        WriteAll(fd, bytes, size / 2);
        ok = false;
    }
    else
        ok = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write.
    ok = (::close(fd) == 0) && ok;
    if (ok && fault == AtomicSaveFault::Rename)
        ok = false;
    if (ok)
        ok = std::rename(temp.c_str(), hostPath.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    else
    {
        // The rename itself reaches the disk only with the folder's entry.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync(dir);
            ::close(dir);
        }
    }
    InvalidateFolder(folder.string());
    return ok;
}

bool SaveFileAtomically(const std::string& hostPath, const std::vector<uint8_t>& bytes)
{
    return SaveFileAtomically(hostPath, bytes.data(), bytes.size());
}

bool SaveFileAtomically(const std::string& hostPath, const std::string& bytes)
{
    return SaveFileAtomically(hostPath, bytes.data(), bytes.size());
}

} // namespace plat::os
