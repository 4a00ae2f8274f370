#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/MessageBox.h"

namespace zvtest
{

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    std::string Str() const { return Root.string(); }
    // Writes bytes to a file below the folder, creating its folders.
    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;
    std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path Root;
};

// Changes the working folder for the lifetime of the object.
class ScopedChdir
{
public:
    explicit ScopedChdir(const std::filesystem::path& to);
    ~ScopedChdir();

private:
    std::filesystem::path Previous;
};

// Puts message boxes in record mode and hands out what was shown.
class MessageBoxCapture
{
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    std::vector<plat::os::SMessageBoxRecord> Take();
};

// Fatal errors become a thrown FatalErrorThrown while this is alive.
struct FatalErrorThrown
{
    std::string Caption;
    std::string Text;
};
class FatalErrorsThrow
{
public:
    FatalErrorsThrow();
    ~FatalErrorsThrow();
};

// Where a test may leave files for a person to look at.
std::filesystem::path OutputDir();
// The project's source folder (for committed content).
std::filesystem::path SourceDir();

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

} // namespace zvtest
