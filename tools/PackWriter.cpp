/*
 * Builds a pack in memory as two byte vectors that grow in step: the archive, a run of ZIP local
 * entries, and the index, a run of 112-byte records pointing into it. Add compresses the data if
 * asked, wraps it as a local entry and passes the bytes to AddRaw, which appends one record and
 * one entry. Write then puts both vectors on disk. DeflateBitWriter stands apart and assembles
 * DEFLATE streams bit by bit.
 */
#include "tools/PackWriter.h"

#include <cstdio>
#include <zlib.h>

namespace zvtools
{
namespace
{
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    // The casts keep the low 16 bits and drop the rest, so 0x1234 becomes 34 12; Put32 relies on
    // this when it passes its whole value for the lower half.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v);
    Put16(out, v >> 16);
}
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failing close counts as failure because
    // buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}
} // namespace

std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t>& data, DeflateBlocks blocks)
{
    z_stream z{};
    const int level = blocks == DeflateBlocks::Stored ? 0 : 9;
    const int strategy = blocks == DeflateBlocks::Fixed ? Z_FIXED : Z_DEFAULT_STRATEGY;
    // Negative window bits ask zlib for a bare stream with a 32 KB window and no header or
    // checksum.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK)
        return {};
    // The bound depends on the level and window just set, so it is taken after the init; with that
    // much room a single Z_FINISH call can complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Even empty input gives a stream of a few bytes, so an empty vector means failure.
    return result == Z_STREAM_END ? out : std::vector<uint8_t>{};
}

uint32_t Crc32(const std::vector<uint8_t>& data)
{
    return uint32_t(crc32(0, data.data(), uInt(data.size())));
}

std::vector<uint8_t> WriteZipLocalEntry(const SZipLocalEntry& e)
{
    std::vector<uint8_t> out;
    Put32(out, 0x04034B50u);
    Put16(out, e.Version);
    Put16(out, e.Flags);
    Put16(out, e.Method);
    Put16(out, 0);    // time
    // Month 1 sits at bit 5 and day 1 at bit 0, giving 32 + 1 = 0x21. A fixed stamp keeps the
    // output the same from run to run.
    Put16(out, 0x21); // date: 1980-01-01
    Put32(out, e.Crc);
    Put32(out, e.CompressedSize);
    Put32(out, e.UncompressedSize);
    // The two lengths are taken from the actual name and extra field, unlike the sizes above,
    // which may disagree with Data.
    Put16(out, uint32_t(e.Name.size()));
    Put16(out, uint32_t(e.Extra.size()));
    out.insert(out.end(), e.Name.begin(), e.Name.end());
    out.insert(out.end(), e.Extra.begin(), e.Extra.end());
    out.insert(out.end(), e.Data.begin(), e.Data.end());
    return out;
}

void AppendPackIndexRecord(std::vector<uint8_t>& index, uint32_t storedSize, uint32_t flagsAndSize,
                           uint32_t offset, const std::string& path)
{
    Put32(index, storedSize);
    Put32(index, flagsAndSize);
    Put32(index, offset);
    // The test i < 99 keeps the last byte zero, so even a cut path is terminated; 12 + 100 bytes
    // make up the record.
    for (size_t i = 0; i < 100; ++i)
        index.push_back(i < path.size() && i < 99 ? uint8_t(path[i]) : 0);
}

void PackWriter::Add(const std::string& path, const std::vector<uint8_t>& data, PackEntryKind kind)
{
    SZipLocalEntry e;
    // The name in the entry is the last path component, as zip tools store it flat.
    const size_t slash = path.find_last_of("\\/");
    e.Name = slash == std::string::npos ? path : path.substr(slash + 1);
    e.Crc = Crc32(data);
    e.UncompressedSize = uint32_t(data.size());
    if (kind == PackEntryKind::Stored)
        e.Data = data;
    else
    {
        // DeflateStored is method 8 too, since its uncompressed blocks are still framed as a
        // DEFLATE stream.
        e.Method = 8;
        const DeflateBlocks blocks = kind == PackEntryKind::DeflateStored  ? DeflateBlocks::Stored
                                     : kind == PackEntryKind::DeflateFixed ? DeflateBlocks::Fixed
                                                                           : DeflateBlocks::Dynamic;
        e.Data = DeflateRaw(data, blocks);
    }
    e.CompressedSize = uint32_t(e.Data.size());
    // The size must stay below bit 31, which carries the mark: 1000 bytes give 0x800003E8 when
    // deflated and 0x3E8 when stored.
    const uint32_t flags = uint32_t(data.size()) | (kind == PackEntryKind::Stored ? 0 : PACK_COMPRESSED_BIT);
    AddRaw(path, WriteZipLocalEntry(e), flags);
}

void PackWriter::AddRaw(const std::string& path, const std::vector<uint8_t>& entryBytes,
                        uint32_t flagsAndSize)
{
    // The record goes in first because its offset is the archive length before the entry is
    // appended. The stored size covers the local header and name as well as the data.
    AppendPackIndexRecord(IndexBytes, uint32_t(entryBytes.size()), flagsAndSize,
                          uint32_t(ArchiveBytes.size()), path);
    ArchiveBytes.insert(ArchiveBytes.end(), entryBytes.begin(), entryBytes.end());
}

bool PackWriter::Write(const std::string& archivePath) const
{
    // Guards the subtraction below, which would wrap for a shorter path.
    if (archivePath.size() < 3)
        return false;
    const std::string indexPath = archivePath.substr(0, archivePath.size() - 3) + "fs";
    return WriteWhole(archivePath, ArchiveBytes) && WriteWhole(indexPath, IndexBytes);
}

void DeflateBitWriter::Put(uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Bit i of the value lands in the next free position. From an empty state, Put(6, 3) sends
        // 0, 1, 1 and leaves Pending at 6.
        Pending |= ((value >> i) & 1u) << PendingBits;
        if (++PendingBits == 8)
        {
            Bytes.push_back(uint8_t(Pending));
            Pending = 0;
            PendingBits = 0;
        }
    }
}

void DeflateBitWriter::PutCode(uint32_t code, int length)
{
    // Sending single bits from the top reverses the order Put would use: code 6 of length 3 goes
    // out as 1, 1, 0 and leaves Pending at 3.
    for (int i = length - 1; i >= 0; --i)
        Put((code >> i) & 1u, 1);
}

void DeflateBitWriter::AlignToByte()
{
    // Without the test, an aligned stream would gain a whole zero byte.
    if (PendingBits)
        Put(0, 8 - PendingBits);
}

std::vector<uint8_t> DeflateBitWriter::Finish()
{
    AlignToByte();
    return Bytes;
}

} // namespace zvtools
