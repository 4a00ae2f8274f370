/*
 * Validates an engine file's opening words and reports its byte order to the caller.
 */
#include "engine/world/FileCursor.h"

#include "engine/world/ModelFile.h"

namespace VELMOR
{

bool ReadEngineFileHeader(const uint8_t* data, uint32_t bytes, uint32_t kind, uint32_t lowestVersion,
                          const char* invalid, const char* versionBox, const char* path,
                          uint8_t& littleEndian)
{
    // Compared unswapped, since this word decides how the cursor swaps the others. A 3-byte file
    // counts as 0 and returns false.
    const uint32_t endian = data && bytes >= 4 ? LoadWord32(data) : 0;
    if (endian != FILE_TAG_LEND && endian != FILE_TAG_BEND)
        return false;
    littleEndian = endian == FILE_TAG_LEND ? 1 : 0;
    CFileCursor header(data, bytes, 4, littleEndian, path, invalid);
    // With a valid first word, a 10-byte file has only 6 bytes left and is refused.
    if (!header.Has(12))
        header.Invalid();
    const uint32_t tag = header.Word(), fileKind = header.Word(), version = header.Word();
    if (tag != ENGINE_TAG || fileKind != kind)
        header.Invalid();
    if (version < lowestVersion)
        FatalErrorWithPath(versionBox, path);
    return true;
}

} // namespace VELMOR
