#pragma once
#include <cstdio>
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
// folders is true. The folder is resolved like any program path.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern,
                                    bool folders = false);

// Tells the layer that the program itself created, renamed or deleted
// something in this host folder: its cached listing (and those of the
// folders below it) are read afresh on next use.
void InvalidateFolder(const std::string& hostFolder);
// The same for the folder that holds a host file.
void InvalidateParentFolder(const std::string& hostPath);

// The program's own create, rename and delete paths: they resolve the path
// like ResolvePath and keep the listing cache in step. OpenFile takes a
// stdio mode; modes that can create a file ("w", "a", "+") refresh the
// folder's listing. Null / false on failure (or an unsafe Data path).
std::FILE* OpenFile(const std::string& path, const char* mode, PathOrigin origin = PathOrigin::Program);
bool RenameFile(const std::string& from, const std::string& to, PathOrigin origin = PathOrigin::Program);
bool RemoveFile(const std::string& path, PathOrigin origin = PathOrigin::Program);
// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateFolders(const std::string& path, PathOrigin origin = PathOrigin::Program);

// Case-insensitive ASCII compare, as Windows names compare.
int CompareNoCase(const std::string& a, const std::string& b);
bool WildcardMatch(const char* pattern, const char* name);

} // namespace plat::os
