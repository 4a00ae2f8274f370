#pragma once
#include <string>
#include <vector>

namespace plat::os
{

// Where a path came from: the program builds some paths itself (the user
// folder, absolute), others come from data files and scripts and may
// neither be absolute nor climb out with "..".
enum class PathOrigin
{
    Program,
    Data,
};

// Turns a path as the game builds it (backslashes, any letter case) into a
// host path: '\' becomes '/', and each component that exists is matched
// without regard to case, so a data folder copied from Windows works as it
// is. Components that do not exist (a file about to be created) are kept as
// written. False when a Data path is absolute or contains "..".
bool ResolvePath(const std::string& path, PathOrigin origin, std::string& out);

// True when a piece of path taken from data or scripts is relative and
// does not climb out with "..": what callers check before they build a
// program path around it.
bool IsSafeDataPath(const std::string& part);

// Folder listing sorted by name without regard to case, as Windows lists it.
// The pattern is a Windows wildcard ("*.def", "*"); only plain files unless
// folders is true.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern, bool folders = false);

// Tells the layer that the program itself created, renamed or deleted
// something in this host folder.
void InvalidateFolder(const std::string& hostFolder);

// Case-insensitive ASCII compare, as Windows names compare.
int CompareNoCase(const std::string& a, const std::string& b);
bool WildcardMatch(const char* pattern, const char* name);

} // namespace plat::os
