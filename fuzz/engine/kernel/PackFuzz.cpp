// A mounted pack: its index ("main.fs") and archive ("main.pak"), then every
// path the index names opened and read, which unpacks the compressed entries
// through our inflate. Input: a little-endian u32 index length, the index,
// then the archive.
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Pack.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/ValidFiles.h"
#include "tools/PackWriter.h"

#include <cstring>
#include <string>
#include <vector>

using namespace VMRFILESYSTEM;

namespace
{

// Builds an input in the layout the fuzz entry takes apart. The length goes out lowest byte first:
// an index of 300 bytes starts with 44, 1, 0, 0.
std::vector<uint8_t> Joined(const zvtools::PackWriter& w)
{
    const uint32_t n = uint32_t(w.Index().size());
    std::vector<uint8_t> out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), w.Index().begin(), w.Index().end());
    out.insert(out.end(), w.Archive().begin(), w.Archive().end());
    return out;
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const std::vector<uint8_t> pattern = zvtest::BytePattern(300);
    // One pack with all four entry kinds, with mixed-case names and nested folders, so that one
    // seed reaches every way of storing an entry.
    zvtools::PackWriter all;
    all.Add("CARS\\Falcon.DEF", zvtest::RaceText(1500), zvtools::PackEntryKind::DeflateDynamic);
    all.Add("CARS\\Sub\\Fixed.def", zvtest::RaceText(400), zvtools::PackEntryKind::DeflateFixed);
    all.Add("Big.bin", pattern, zvtools::PackEntryKind::DeflateStored);
    all.Add("Text\\Plain.TXT", pattern, zvtools::PackEntryKind::Stored);
    seeds.Add("four-kinds", Joined(all));
    const struct
    {
        const char* Name;
        zvtools::PackEntryKind Kind;
    } kinds[] = {{"stored", zvtools::PackEntryKind::Stored},
                 {"deflate-stored", zvtools::PackEntryKind::DeflateStored},
                 {"deflate-fixed", zvtools::PackEntryKind::DeflateFixed},
                 {"deflate-dynamic", zvtools::PackEntryKind::DeflateDynamic}};
    // Then one small pack for each kind, which gives the fuzzer short inputs to vary.
    for (const auto& k : kinds)
    {
        zvtools::PackWriter one;
        one.Add("a\\b.def", zvtest::RaceText(200), k.Kind);
        seeds.Add(std::string("one-") + k.Name, Joined(one));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static const std::string archive = (zvfuzz::WorkFolder() / "main.pak").string();
    static const std::string index = (zvfuzz::WorkFolder() / "main.fs").string();
    if (size < 4)
        return 0;
    uint32_t indexSize = 0;
    // Copied rather than read through a cast pointer, as the input need not be aligned for a
    // 32-bit value.
    std::memcpy(&indexSize, data, 4);
    data += 4;
    size -= 4;
    // A length beyond the input takes all that is left: with 10 bytes in total and a length of
    // 100, the index gets 6 bytes and the archive none.
    if (indexSize > size)
        indexSize = uint32_t(size);
    zvfuzz::WriteFile(index, data, indexSize);
    zvfuzz::WriteFile(archive, data + indexSize, size - indexSize);

    // Made anew for each input, after both files are written, so no mount carries over from the
    // run before.
    CFileSystemPlatform fs;
    fs.MountPack(archive.c_str(), 0);
    // Only whole records are walked; a shorter tail is left out, though it is still in the index
    // file that was mounted.
    for (size_t at = 0; at + PACK_INDEX_RECORD_SIZE <= indexSize; at += PACK_INDEX_RECORD_SIZE)
    {
        // The extra byte stays zero and ends a path that fills its whole field.
        char path[PACK_INDEX_PATH_SIZE + 1] = {};
        std::memcpy(path, data + at + PACK_INDEX_PATH_OFFSET, PACK_INDEX_PATH_SIZE);
        int32_t handle = 0;
        if (fs.Open(0, path, &handle, false) != FS_OK)
            continue;
        uint32_t fileSize = 0;
        fs.GetOpenFileSize(handle, &fileSize);
        // Two reads: the first half, then the rest from the running position.
        if (fileSize <= (1u << 22))
        {
            // The limit of 4 MiB keeps a huge reported size from becoming a huge allocation.
            std::vector<uint8_t> out(fileSize);
            // An odd size puts the extra byte in the second read: 5 splits into 2 and 3, and 1
            // into 0 and 1.
            const uint32_t half = fileSize / 2;
            fs.Read(handle, out.data(), half, 0, nullptr, nullptr, nullptr);
            fs.Read(handle, out.data() + half, fileSize - half, 0, nullptr, nullptr, nullptr);
        }
        // Reached for files over the limit too, so every handle that opened is closed.
        fs.Close(handle);
    }
    return 0;
}
