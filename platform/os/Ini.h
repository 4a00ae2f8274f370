#pragma once
#include <memory>
#include <string>

namespace plat::os
{

// INI files read and written the way the Windows private-profile functions
// treat them: section and key names compare without regard to case, a key
// given twice counts with its first value, values are taken as they stand
// (trimmed, one pair of enclosing quotes removed) and a missing file or key
// gives the caller's default. Paths are written as the game builds them and
// resolved as program paths (Path.h).
class IniFile
{
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Reads the file; false (and an empty file) when it cannot be read.
    bool Load(const std::string& path);
    // Parses text already in memory.
    void LoadText(const std::string& text);

    bool HasKey(const char* section, const char* key) const;
    // As GetPrivateProfileString: the value, or the default when the key is
    // absent.
    std::string GetString(const char* section, const char* key, const char* defaultValue) const;
    // As GetPrivateProfileInt: the default when the key is absent or empty,
    // otherwise the leading number of the value (decimal, or hexadecimal
    // after "0x"; an optional sign), 0 when it has no digits ("50abc" is 50,
    // "abc" is 0).
    int GetInt(const char* section, const char* key, int defaultValue) const;

private:
    struct SImpl;
    std::unique_ptr<SImpl> Impl;
};

// One-call forms, reading the file afresh each time as Windows does.
std::string ReadIniString(const std::string& path, const char* section, const char* key,
                          const char* defaultValue);
int ReadIniInt(const std::string& path, const char* section, const char* key, int defaultValue);

// As WritePrivateProfileString: sets one key, keeping every other line of
// the file (comments, blank lines, order and line endings) as it was; the
// key's line is replaced in place, a new key goes after the last line of its
// section, a new section at the end of the file. A missing file is created.
// The file is replaced atomically. False when the file cannot be written or
// when a name or the value holds a line break (which would forge lines).
bool WriteIniString(const std::string& path, const char* section, const char* key, const char* value);

// The integer rule of GetInt applied to one value.
int ParseIniInt(const char* value);

} // namespace plat::os
