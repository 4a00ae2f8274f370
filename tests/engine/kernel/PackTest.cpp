/*
 * Tests unpacking of single pack entries and building of the folder tree from a pack index, on
 * bytes made in memory by the zvtools writers, so no pack file is needed. Entry tests start from a
 * valid stored or deflated entry, change a field or some bytes, and pass it through Unpack, which
 * sizes both buffers exactly. The tree test appends index records, builds the tree under a local
 * root, looks nodes up by path and name, and finally deletes the children.
 */
#include "engine/kernel/Pack.h"
#include "engine/kernel/FileSystem.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VMRFILESYSTEM::ReadPackEntry;
using zvtools::SZipLocalEntry;

namespace
{

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The CRC and both sizes describe the same bytes, since a stored entry holds its data unpacked.
// Method keeps its default.
SZipLocalEntry StoredEntry(const std::vector<uint8_t>& data)
{
    SZipLocalEntry e;
    e.Name = "A.DEF";
    e.Crc = zvtools::Crc32(data);
    e.CompressedSize = e.UncompressedSize = uint32_t(data.size());
    e.Data = data;
    return e;
}

// Starting from the stored form keeps the CRC and UncompressedSize of the original data. Only the
// method, the payload and CompressedSize change, the last one read after the payload is replaced.
SZipLocalEntry DeflatedEntry(const std::vector<uint8_t>& data)
{
    SZipLocalEntry e = StoredEntry(data);
    e.Method = 8;
    e.Data = zvtools::DeflateRaw(data, zvtools::DeflateBlocks::Dynamic);
    e.CompressedSize = uint32_t(e.Data.size());
    return e;
}

// Unpacks from an entry of exactly its size into a destination of exactly
// the given size.
bool Unpack(const std::vector<uint8_t>& entry, size_t destinationSize, std::vector<uint8_t>* out = nullptr)
{
    // A fresh copy holds just the entry's bytes. A vector shortened by resize, as in the truncated
    // case, keeps its old allocation, where a read past the end could go unnoticed.
    const std::vector<uint8_t> stored(entry);
    std::vector<uint8_t> dest(destinationSize);
    const bool ok = ReadPackEntry(stored.data(), uint32_t(stored.size()), dest.data(), uint32_t(dest.size()));
    // The destination is handed back even when unpacking fails.
    if (out)
        *out = dest;
    return ok;
}

} // namespace

TEST(PackEntry, StoredAndDeflatedEntriesUnpack)
{
    const std::vector<uint8_t> ten = Bytes("0123456789");
    std::vector<uint8_t> out;
    EXPECT_TRUE(Unpack(zvtools::WriteZipLocalEntry(StoredEntry(ten)), 10, &out));
    EXPECT_EQ(out, ten);

    // 400 lines of 6 bytes give 2400 repetitive bytes, which deflate can shorten with back
    // references.
    std::vector<uint8_t> text;
    for (int i = 0; i < 400; ++i)
        text.insert(text.end(), {'l', 'a', 'p', ' ', uint8_t('0' + i % 10), '\n'});
    SZipLocalEntry deflated = DeflatedEntry(text);
    deflated.Extra = {1, 2, 3, 4, 5}; // the data starts past name and extra
    EXPECT_TRUE(Unpack(zvtools::WriteZipLocalEntry(deflated), text.size(), &out));
    EXPECT_EQ(out, text);
}

TEST(PackEntry, MalformedEntriesUnpackNothing)
{
    const std::vector<uint8_t> data = Bytes("some entry data that deflates a little, a little, a little");
    // The change runs after the sizes and CRC are filled in, so a header field can be made to
    // disagree with the data.
    auto damaged = [&](auto change, bool deflate = false)
    {
        SZipLocalEntry e = deflate ? DeflatedEntry(data) : StoredEntry(data);
        change(e);
        return zvtools::WriteZipLocalEntry(e);
    };
    std::vector<uint8_t> badSignature = zvtools::WriteZipLocalEntry(StoredEntry(data));
    // A local header starts with the bytes 50 4B 03 04; this spoils the last of them.
    badSignature[3] = 5;
    std::vector<uint8_t> longName = zvtools::WriteZipLocalEntry(StoredEntry(data));
    longName[26] = 0xFF; // name length past the stored bytes
    longName[27] = 0xFF;
    std::vector<uint8_t> longExtra = zvtools::WriteZipLocalEntry(StoredEntry(data));
    longExtra[28] = uint8_t(data.size()); // name + extra just one byte past the end
    longExtra[29] = 0;
    // The real name has 5 bytes. With 58 data bytes the entry is 30 + 5 + 58 = 93 bytes long,
    // while the header now claims 30 + 6 + 58 = 94.
    longExtra[26] = 6;
    std::vector<uint8_t> truncated = zvtools::WriteZipLocalEntry(DeflatedEntry(data));
    // The header still gives the compressed size of the whole stream.
    truncated.resize(truncated.size() - 3);

    const struct
    {
        const char* Name;
        std::vector<uint8_t> Entry;
        // This is the size the caller expects, set separately from the header. For the stored
        // entry with UncompressedSize raised to 59 it is 59 too, so the two sizes agree and the
        // missing byte itself has to be noticed.
        size_t Destination;
    } cases[] = {
        {"not a local header", badSignature, data.size()},
        {"shorter than a header", std::vector<uint8_t>(badSignature.begin(), badSignature.begin() + 29),
         data.size()},
        {"name past the stored size", longName, data.size()},
        {"name and extra past the stored size", longExtra, data.size()},
        {"stored size past the bytes", damaged([](SZipLocalEntry& e) { e.UncompressedSize += 1; }),
         data.size() + 1},
        {"stored size not the unpacked size", damaged([](SZipLocalEntry&) {}), data.size() - 1},
        {"sizes in a data descriptor", damaged([](SZipLocalEntry& e) { e.Flags |= 8; }, true), data.size()},
        {"unknown method", damaged([](SZipLocalEntry& e) { e.Method = 12; }, true), data.size()},
        {"deflate data cut short", truncated, data.size()},
        {"deflate gives less than the unpacked size", damaged([](SZipLocalEntry&) {}, true), data.size() + 1},
        {"deflate gives more than the unpacked size", damaged([](SZipLocalEntry&) {}, true), data.size() - 1},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Unpack(c.Entry, c.Destination)) << c.Name;
}

TEST(PackTree, RecordsBuildFoldersAndFiles)
{
    // The using-declaration makes the inherited BuildTree public, so the test can pass it index
    // bytes directly.
    class CTree : public VMRFILESYSTEM::CFileSystemPlatform
    {
    public:
        using CFileSystem::BuildTree;
    };
    std::vector<uint8_t> index;
    // The arguments are stored size, unpacked size, offset and path. The top bit of the second
    // marks the entry as compressed and is not part of the size: 0x80000010 reads back as 0x10.
    zvtools::AppendPackIndexRecord(index, 40, 0x80000010u, 0, "CARS\\A.DEF");
    // Names match without regard to case, so this joins the existing CARS folder, which keeps its
    // first spelling.
    zvtools::AppendPackIndexRecord(index, 50, 20, 40, "cars\\Sub\\B.DEF");
    zvtools::AppendPackIndexRecord(index, 60, 30, 90, "TOP.TXT");
    zvtools::AppendPackIndexRecord(index, 70, 40, 150, "NOFILE\\"); // no file name: skipped
    // A path that fills its 100 bytes with no terminating zero.
    std::vector<uint8_t> full;
    // A record is 112 bytes: three 32-bit numbers, then the path from byte 12. Building it in its
    // own vector lets the loop count from the record's start.
    zvtools::AppendPackIndexRecord(full, 1, 1, 1, "");
    for (size_t i = 12; i < 112; ++i)
        full[i] = 'X';
    index.insert(index.end(), full.begin(), full.end());
    index.resize(index.size() + 50, 0xEE); // a partial record at the end is ignored

    VMRFILESYSTEM::SFileNode root{};
    CTree fs;
    fs.BuildTree(&root, index.data(), uint32_t(index.size()));

    // With false, AddPath only looks up and returns null for a missing path, so the checks do not
    // add nodes themselves.
    VMRFILESYSTEM::SFileNode* cars = root.AddPath("Cars", false);
    ASSERT_NE(cars, nullptr);
    EXPECT_TRUE(cars->IsFolder);
    EXPECT_STREQ(cars->Name, "CARS");
    EXPECT_EQ(cars->Parent, &root);
    const VMRFILESYSTEM::SFileNode* a = cars->FindChild("a.def", 5, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->StoredSize, 40u);
    EXPECT_TRUE(a->IsCompressed());
    EXPECT_EQ(a->GetUnpackedSize(), 0x10u);
    const VMRFILESYSTEM::SFileNode* b = root.AddPath("CARS\\SUB", false)->FindChild("b.def", 5, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Offset, 40u);
    EXPECT_FALSE(b->IsCompressed());
    EXPECT_NE(root.FindChild("top.txt", 7, false), nullptr);
    // The skipped record must not leave an empty folder behind either.
    EXPECT_EQ(root.AddPath("NOFILE", false), nullptr);
    EXPECT_NE(root.FindChild(std::string(100, 'x').c_str(), 100, false), nullptr);
    EXPECT_EQ(root.AddPath("missing\\folder", false), nullptr);
    // Comes last because cars, a and b point into the nodes it deletes; root itself is a local.
    VMRFILESYSTEM::DeleteChildren(&root);
}
