#pragma once
#include "platform/os/Path.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::os
{

// The folder that stands in for the user's Documents folder:
// $XDG_DATA_HOME when it is set to an absolute path, else
// $HOME/.local/share (the home folder from the password database when HOME
// is unset). A host path without a trailing '/'; not created here.
std::string GetDocumentsFolder();

// The game's own folder, GetDocumentsFolder() + "/Zorvane", created (with
// its parents) when missing. Holds config.ini, profile.dat, online.dat and
// the local store's state. Empty when it cannot be created.
std::string GetUserFolder();

// Saves a file so that a reader sees either the old contents or the new
// ones, never a mix: the bytes go to a temporary file in the same folder,
// are flushed to disk and the temporary file is renamed over the old one.
// On any failure the temporary file is removed, the old file is left as it
// was and false is returned. The path is a host path.
bool SaveFileAtomically(const std::string& hostPath, const void* data, size_t size);
bool SaveFileAtomically(const std::string& hostPath, const std::vector<uint8_t>& bytes);
bool SaveFileAtomically(const std::string& hostPath, const std::string& bytes);

// Fault injection for tests: the next atomic saves fail at the given point
// until it is set back to None.
enum class AtomicSaveFault
{
    None,
    Write,  // the temporary file is half written when writing fails
    Rename, // the temporary file is complete but cannot be renamed
};
void SetAtomicSaveFault(AtomicSaveFault fault);

} // namespace plat::os
