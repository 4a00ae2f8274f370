/*
 * Maps game-style paths onto the case-sensitive host file system and runs the program's own file
 * operations through that mapping. ResolvePath walks a path one component at a time, and
 * MatchEntry finds each name directly on disk or by binary search in a sorted folder listing. The
 * listings sit in one process-wide cache under a mutex, and GetListing compares a cached one with
 * a fresh stat before handing it out. Operations that change the disk resolve first, act next and
 * drop the affected listings last, because a modification time can be too coarse to show two
 * changes close together.
 */
#include "platform/os/Path.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace plat::os
{

int CompareNoCase(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        // The cast matters for bytes above 127: tolower is undefined for negative values other
        // than EOF.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With the common part equal the shorter name sorts first, so "map" comes before "map1".
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool WildcardMatch(const char* pattern, const char* name)
{
    // Iterative '*' / '?' match without regard to case.
    const char* starP = nullptr;
    // Where the text taken by the last '*' ends at present; it moves on by one at each retry.
    const char* starN = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            starP = pattern++;
            starN = name;
        }
        else if (*pattern == '?' || std::tolower(static_cast<unsigned char>(*pattern)) ==
                                        std::tolower(static_cast<unsigned char>(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (starP)
        {
            // Mismatch after a '*': let it take one more character and retry what follows it.
            // "*ab" on "aab" first fails at the second 'a', then matches with the star holding one
            // 'a'. Only the latest '*' needs remembering.
            pattern = starP + 1;
            name = ++starN;
        }
        else
            return false;
    }
    // The name is used up here, so remaining stars match nothing at all.
    while (*pattern == '*')
        ++pattern;
    // "*.*" matches names without a dot, as on Windows.
    if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == 0)
        return true;
    return *pattern == 0;
}

namespace
{

struct SListingEntry
{
    std::string Name;
    bool IsFolder;
};

// One folder's entries in Windows order, with what identified the folder
// when it was read: a folder whose modification time or inode has moved on
// since is read again, so changes made by other programs are seen too.
struct SListing
{
    dev_t Device;
    ino_t Inode;
    timespec Modified;
    std::vector<SListingEntry> Entries;
};

// Loader threads resolve paths while the main thread does; the listings are
// shared read-only and replaced whole, so the lock covers only the map.
std::mutex s_CacheLock;
// Keyed by CacheKey. A reader's shared_ptr keeps its listing alive after the map has dropped or
// replaced it.
std::unordered_map<std::string, std::shared_ptr<const SListing>> s_Cache;
constexpr size_t CACHE_LIMIT = 4096;

bool WindowsOrder(const SListingEntry& a, const SListingEntry& b)
{
    const int c = CompareNoCase(a.Name, b.Name);
    // Names that differ only in case fall back to byte order, so "Data" precedes "data" and
    // MatchEntry's choice does not depend on the order the disk returns.
    return c != 0 ? c < 0 : a.Name < b.Name;
}

// The key of a host folder: absolute and normalised, so that "." before and
// after a change of working folder are different folders.
std::string CacheKey(const std::string& folder)
{
    std::error_code ec;
    fs::path p = fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec)
        p = folder;
    // Works on the text alone, so the folder need not exist.
    std::string key = p.lexically_normal().string();
    // Normalising keeps a trailing slash; cutting it gives "/data/" and "/data" one key, while the
    // root keeps its only slash.
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// Null when the folder cannot be read by stat or is not a folder. Two threads may read the same
// folder at once; the later one simply replaces the entry.
std::shared_ptr<const SListing> GetListing(const std::string& folder)
{
    const std::string key = CacheKey(folder);
    struct stat st;
    if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(s_CacheLock);
        const auto it = s_Cache.find(key);
        if (it != s_Cache.end())
        {
            const SListing& l = *it->second;
            if (l.Device == st.st_dev && l.Inode == st.st_ino && l.Modified.tv_sec == st.st_mtim.tv_sec &&
                l.Modified.tv_nsec == st.st_mtim.tv_nsec)
                return it->second;
        }
    }
    // Read outside the lock; the time taken before reading means a change
    // made while reading is caught by the next lookup.
    auto listing = std::make_shared<SListing>();
    listing->Device = st.st_dev;
    listing->Inode = st.st_ino;
    listing->Modified = st.st_mtim;
    std::error_code ec;
    for (fs::directory_iterator it(key, ec), end; !ec && it != end; it.increment(ec))
    {
        // A separate error code, so that an entry whose type cannot be read counts as a plain file
        // and does not end the loop.
        std::error_code typeEc;
        const bool isFolder = it->is_directory(typeEc);
        listing->Entries.push_back({it->path().filename().string(), isFolder});
    }
    std::sort(listing->Entries.begin(), listing->Entries.end(), WindowsOrder);
    std::lock_guard<std::mutex> lock(s_CacheLock);
    // A full cache is emptied whole; the cost is only reading folders again.
    if (s_Cache.size() >= CACHE_LIMIT)
        s_Cache.clear();
    s_Cache[key] = listing;
    return listing;
}

// Splits at both kinds of slash and drops empty pieces: "a//b\c/" gives a, b, c. A leading slash
// is lost, so callers test for it themselves.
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
// exact name wins, and among several that differ only in case the first in
// byte order.
bool MatchEntry(const std::string& folder, const std::string& want, std::string& found)
{
    std::error_code ec;
    // The exact spelling needs no listing, which keeps correctly written paths cheap.
    if (fs::exists(fs::path(folder) / want, ec))
    {
        found = want;
        return true;
    }
    const std::shared_ptr<const SListing> listing = GetListing(folder);
    if (!listing)
        return false;
    // The search ignores case only, which agrees with WindowsOrder's first criterion, so it lands
    // on the first of several equal names: "DATA" finds "Data" before "data".
    const auto it = std::lower_bound(listing->Entries.begin(), listing->Entries.end(), want,
                                     [](const SListingEntry& e, const std::string& name)
                                     { return CompareNoCase(e.Name, name) < 0; });
    if (it == listing->Entries.end() || CompareNoCase(it->Name, want) != 0)
        return false;
    found = it->Name;
    return true;
}

std::string ParentOf(const std::string& hostPath)
{
    const fs::path parent = fs::path(hostPath).parent_path();
    // A bare file name has no parent part and lies in the working folder.
    return parent.empty() ? std::string(".") : parent.string();
}

bool OpenModeCreates(const char* mode)
{
    return std::strpbrk(mode, "wa+") != nullptr;
}

} // namespace

bool IsSafeDataPath(const std::string& part)
{
    const bool absolute = !part.empty() && (part[0] == '/' || part[0] == '\\');
    // Refuses any second character ':', so "C:save" fails as well as "C:\save".
    const bool drive = part.size() >= 2 && part[1] == ':';
    if (absolute || drive)
        return false;
    // Whole components are compared, so a name like "a..b" passes.
    for (const std::string& p : SplitComponents(part))
        if (p == "..")
            return false;
    return true;
}

// With data/maps on disk, "Data\Maps\New.txt" becomes "data/maps/New.txt" when no such file exists
// yet. On false, out is left untouched.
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
            // While result is empty the path is relative and the search starts in the working
            // folder.
            if (MatchEntry(result.empty() ? "." : result, part, found))
                name = found;
            else
                matching = false; // nothing below a missing folder can match
        }
        if (!result.empty() && result.back() != '/')
            result.push_back('/');
        result += name;
    }
    // An empty path, or one made only of ".", means the working folder.
    out = result.empty() ? std::string(".") : std::move(result);
    return true;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern, bool folders)
{
    std::vector<std::string> names;
    std::string host;
    if (!ResolvePath(folder, PathOrigin::Program, host))
        return names;
    const std::shared_ptr<const SListing> listing = GetListing(host);
    if (!listing)
        return names;
    // The listing is already sorted, so filtering it keeps the order.
    for (const SListingEntry& e : listing->Entries)
        if (e.IsFolder == folders && WildcardMatch(pattern.c_str(), e.Name.c_str()))
            names.push_back(e.Name);
    return names;
}

void InvalidateFolder(const std::string& hostFolder)
{
    const std::string key = CacheKey(hostFolder);
    // The added slash keeps "/data" from also dropping "/data2"; the root already ends in one, so
    // it drops everything.
    const std::string below = key == "/" ? key : key + "/";
    std::lock_guard<std::mutex> lock(s_CacheLock);
    for (auto it = s_Cache.begin(); it != s_Cache.end();)
    {
        if (it->first == key || it->first.compare(0, below.size(), below) == 0)
            it = s_Cache.erase(it);
        else
            ++it;
    }
}

void InvalidateParentFolder(const std::string& hostPath)
{
    InvalidateFolder(ParentOf(hostPath));
}

std::FILE* OpenFile(const std::string& path, const char* mode, PathOrigin origin)
{
    std::string host;
    if (!mode || !ResolvePath(path, origin, host))
        return nullptr;
    std::FILE* f = std::fopen(host.c_str(), mode);
    // Done after the open, so that a listing read from now on includes the new file.
    if (OpenModeCreates(mode))
        InvalidateParentFolder(host);
    return f;
}

bool RenameFile(const std::string& from, const std::string& to, PathOrigin origin)
{
    std::string hostFrom;
    std::string hostTo;
    // The target is matched too, so an existing file spelt in another case is replaced instead of
    // gaining a twin.
    if (!ResolvePath(from, origin, hostFrom) || !ResolvePath(to, origin, hostTo))
        return false;
    const bool ok = std::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
    // A rename changes two folders, the one left and the one entered.
    InvalidateParentFolder(hostFrom);
    InvalidateParentFolder(hostTo);
    InvalidateFolder(hostFrom); // a renamed folder takes its listings with it
    return ok;
}

bool RemoveFile(const std::string& path, PathOrigin origin)
{
    std::string host;
    if (!ResolvePath(path, origin, host))
        return false;
    std::error_code ec;
    // False also when nothing was there to remove; a folder goes only if it is empty.
    const bool ok = fs::remove(host, ec);
    InvalidateParentFolder(host);
    InvalidateFolder(host);
    return ok;
}

bool CreateFolders(const std::string& path, PathOrigin origin)
{
    std::string host;
    if (!ResolvePath(path, origin, host))
        return false;
    // The deepest folder that exists now is the one whose listing changes.
    std::error_code ec;
    fs::path existing = fs::path(host);
    // For "a/b/c" with only "a" present this stops at "a"; a relative path with nothing present
    // ends up empty, meaning the working folder.
    while (!existing.empty() && !fs::exists(existing, ec))
        existing = existing.parent_path();
    fs::create_directories(host, ec);
    InvalidateFolder(existing.empty() ? std::string(".") : existing.string());
    // Asks the disk, because create_directories returns false for a folder that already existed.
    return fs::is_directory(host, ec);
}

} // namespace plat::os
