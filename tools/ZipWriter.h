#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

struct SZipEntry
{
    std::string Name; // as stored, with '/' between folders
    std::vector<uint8_t> Data;
};

// A zip archive of the entries, deflated. (Debian's minizip is built without
// the classic zip cipher, so no enciphered entries.) False when it cannot be
// written.
bool WriteZip(const std::string& path, const std::vector<SZipEntry>& entries);

} // namespace zvtools
