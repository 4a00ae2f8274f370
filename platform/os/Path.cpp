#include "platform/os/Path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace plat::os
{

int CompareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool WildcardMatch(const char* pattern, const char* name)
{
    // Iterative '*' / '?' match without regard to case.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            starP = pattern++;
            starN = name;
        }
        else if (*pattern == '?' ||
                 std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (starP)
        {
            pattern = starP + 1;
            name = ++starN;
        }
        else
            return false;
    }
    while (*pattern == '*')
        ++pattern;
    // "*.*" matches names without a dot, as on Windows.
    if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == 0)
        return true;
    return *pattern == 0;
}

namespace
{

std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path)
    {
        if (c == '/' || c == '\\')
        {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        }
        else
            cur.push_back(c);
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// The entry of folder whose name equals want without regard to case; the
// exact name wins when several differ only in case.
bool MatchEntry(const std::string& folder, const std::string& want, std::string& found)
{
    std::error_code ec;
    if (fs::exists(fs::path(folder) / want, ec))
    {
        found = want;
        return true;
    }
    bool any = false;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        if (CompareNoCase(name, want) == 0 && (!any || name < found))
        {
            found = name;
            any = true;
        }
    }
    return any;
}

} // namespace

bool IsSafeDataPath(const std::string& part)
{
    const bool absolute = !part.empty() && (part[0] == '/' || part[0] == '\\');
    const bool drive = part.size() >= 2 && part[1] == ':';
    if (absolute || drive)
        return false;
    for (const std::string& p : SplitComponents(part))
        if (p == "..")
            return false;
    return true;
}

bool ResolvePath(const std::string& path, PathOrigin origin, std::string& out)
{
    if (origin == PathOrigin::Data && !IsSafeDataPath(path))
        return false;
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::vector<std::string> parts = SplitComponents(path);
    std::string result = absolute ? "/" : "";
    bool matching = true;
    for (const std::string& part : parts)
    {
        if (part == ".")
            continue;
        std::string name = part;
        if (matching && part != "..")
        {
            std::string found;
            if (MatchEntry(result.empty() ? "." : result, part, found))
                name = found;
            else
                matching = false; // nothing below a missing folder can match
        }
        if (!result.empty() && result.back() != '/')
            result.push_back('/');
        result += name;
    }
    if (result.empty())
        result = ".";
    out = result;
    return true;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern, bool folders)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const bool isDir = it->is_directory(ec);
        if (isDir != folders)
            continue;
        const std::string name = it->path().filename().string();
        if (WildcardMatch(pattern.c_str(), name.c_str()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void InvalidateFolder(const std::string&)
{
    // No cache is kept yet; every lookup reads the folder afresh.
}

} // namespace plat::os
