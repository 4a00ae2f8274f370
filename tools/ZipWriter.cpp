/*
 * Writes the entries one by one through minizip into a new archive, replacing a file already at
 * the path. A failure is remembered in ok while the handle is still closed, so a false result can
 * leave a partial file behind.
 */
#include "tools/ZipWriter.h"

#include <minizip/zip.h>
#include <zlib.h>

namespace zvtools
{

bool WriteZip(const std::string& path, const std::vector<SZipEntry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const SZipEntry& entry : entries)
    {
        zip_fileinfo info = {};
        const uLong crc = crc32(0, entry.Data.data(), uInt(entry.Data.size()));
        if (zipOpenNewFileInZip3(zip, entry.Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                 nullptr, crc) != ZIP_OK)
        {
            // No entry is open now, so there is nothing to write to or close.
            ok = false;
            break;
        }
        // An empty entry skips the write but is still listed in the archive.
        if (!entry.Data.empty() &&
            zipWriteInFileInZip(zip, entry.Data.data(), unsigned(entry.Data.size())) != ZIP_OK)
            ok = false;
        if (zipCloseFileInZip(zip) != ZIP_OK)
            ok = false;
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    return ok;
}

} // namespace zvtools
