#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// The block kind zlib is asked to emit.
enum class DeflateBlocks
{
    Stored,  // level 0
    Fixed,   // fixed Huffman codes only
    Dynamic, // default strategy: dynamic codes wherever they pay
};

// Raw DEFLATE (no zlib or gzip wrapper) of the data, made by zlib.
std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t>& data, DeflateBlocks blocks);
uint32_t Crc32(const std::vector<uint8_t>& data);

// A ZIP local file entry as the archive holds it: the 30-byte header, the
// name, the extra field and the data. Every field is written as given, so
// tests can build damaged entries.
struct SZipLocalEntry
{
    uint16_t Version = 20;
    uint16_t Flags = 0;
    uint16_t Method = 0; // 0 stored, 8 deflate
    uint32_t Crc = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    std::string Name;
    std::vector<uint8_t> Extra;
    std::vector<uint8_t> Data;
};
std::vector<uint8_t> WriteZipLocalEntry(const SZipLocalEntry& entry);

// One 112-byte index record: stored size, flags-and-size (bit 31
// compressed), offset of the local header, and the path (at most 99
// characters, zero-padded).
void AppendPackIndexRecord(std::vector<uint8_t>& index, uint32_t storedSize, uint32_t flagsAndSize,
                           uint32_t offset, const std::string& path);

constexpr uint32_t PACK_COMPRESSED_BIT = 0x80000000u;

enum class PackEntryKind
{
    Stored,         // method 0, not marked compressed: read in place from the archive
    DeflateStored,  // method 8 with stored blocks, marked compressed
    DeflateFixed,   // method 8 with fixed-code blocks
    DeflateDynamic, // method 8 with dynamic-code blocks
};

// Builds a pack: the archive of local entries and its index.
class PackWriter
{
public:
    void Add(const std::string& path, const std::vector<uint8_t>& data, PackEntryKind kind);
    // Entry bytes as given under a record as given, for damaged packs.
    void AddRaw(const std::string& path, const std::vector<uint8_t>& entryBytes, uint32_t flagsAndSize);

    const std::vector<uint8_t>& Archive() const { return ArchiveBytes; }
    const std::vector<uint8_t>& Index() const { return IndexBytes; }
    // Writes the archive to the host path and the index beside it: the
    // path's last three characters replaced by "fs" (DATA.PAK, DATA.fs).
    bool Write(const std::string& archivePath) const;

private:
    std::vector<uint8_t> ArchiveBytes;
    std::vector<uint8_t> IndexBytes;
};

// Bits least-significant first, as DEFLATE packs them, for hand-made streams.
class DeflateBitWriter
{
public:
    void Put(uint32_t value, int count);
    // A Huffman code, most significant bit first.
    void PutCode(uint32_t code, int length);
    void AlignToByte();
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> Bytes;
    uint32_t Pending = 0;
    int PendingBits = 0;
};

} // namespace zvtools
