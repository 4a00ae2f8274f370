/*
 * Checks file access by paths that ignore case, over loose files and over mounted packs. The usual
 * order is SetRoot, MountPack, Open, Read and Close; a handle carries a running position through
 * its reads, and Poll later delivers the notices of asynchronous ones. Pattern and Text supply
 * file contents, SPackFixture builds an archive with its index, CReader records notices, and
 * ReadAll wraps one open, read and close. Tests that touch the disk switch the working directory
 * to a temporary folder, so relative paths land there.
 */
#include "engine/kernel/FileSystem.h"
#include "support/TestSupport.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VMRFILESYSTEM;

namespace
{

// The i / 97 term keeps the bytes from repeating every 256, so data read from a wrong offset is
// noticed. With one seed, a longer pattern begins with the shorter one.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t((i * 131 + seed * 7 + i / 97) & 0xFF);
    return out;
}

// Repeats a 32-character phrase, which gives deflate matches to find. The size test in the inner
// loop cuts the last phrase short: 500 bytes are 15 phrases and 20 characters.
std::vector<uint8_t> Text(size_t size)
{
    std::vector<uint8_t> out;
    while (out.size() < size)
        for (const char* w = "Lap 1 Checkpoint 2 Zorvane tyre "; *w && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
    return out;
}

// Records the completions it is told of; can close its handle on the way,
// as the shadow settings do.
class CReader : public VMRKERNEL::CEntity
{
public:
    CReader() : CEntity("CReader") {}
    bool OnMessage(VMRKERNEL::SEntityMessage* message) override
    {
        // Copied by value, so tests can still inspect the message after the callback has returned.
        Seen.push_back(*message);
        if (CloseOn)
            CloseOn->Close(message->File);
        return true;
    }
    const char* GetClassName() override { return "CReader"; }

    std::vector<VMRKERNEL::SEntityMessage> Seen;
    CFileSystem* CloseOn = nullptr; // closes the handle there when set
};

class CTestFileSystem : public CFileSystemPlatform
{
public:
    // Packs is reachable from a subclass, so the test can count the mount records.
    uint32_t PackCount() const { return Packs.GetCount(); }
};

// A failed open returns an empty vector, but a failed read still returns the whole buffer, so
// callers that care look at status, which holds Open's error or else Read's result.
std::vector<uint8_t> ReadAll(CFileSystem& fs, const char* path, int32_t* status = nullptr)
{
    int32_t h = 0;
    std::vector<uint8_t> out;
    int32_t r = fs.Open(0, path, &h, false);
    if (r == FS_OK)
    {
        uint32_t size = 0;
        fs.GetOpenFileSize(h, &size);
        out.resize(size);
        r = fs.Read(h, out.data(), size, 0, nullptr, nullptr, nullptr);
        fs.Close(h);
    }
    if (status)
        *status = r;
    return out;
}

} // namespace

TEST(FileSystem, RootAndVolume)
{
    CFileSystemPlatform fs;
    EXPECT_STREQ(fs.GetRoot(), ".");
    EXPECT_STREQ(fs.GetVolume(), "C:");
    const std::string longest(511, 'r');
    // The rows share one file system and run in order, so the rows with an empty or null root
    // expect the DATA set by the first. One trailing backslash is removed: of the two after
    // Game\Data, one stays.
    const struct
    {
        const char* In;
        int32_t Status;
        std::string Root;
    } roots[] = {
        {"data\\", FS_OK, "DATA"},
        {"", FS_BAD_ARGUMENT, "DATA"},
        {nullptr, FS_FAILURE, "DATA"},
        {"Game\\Data\\\\", FS_OK, "GAME\\DATA\\"},
        {longest.c_str(), FS_OK, std::string(511, 'R')},
    };
    for (const auto& c : roots)
    {
        EXPECT_EQ(fs.SetRoot(c.In), c.Status) << (c.In ? c.In : "null");
        EXPECT_EQ(fs.GetRoot(), c.Root);
    }
    // 511 characters fit, as the last row shows; 512 are refused.
    EXPECT_EQ(fs.SetRoot(std::string(512, 'r').c_str()), FS_BAD_ARGUMENT);

    EXPECT_EQ(fs.SetVolume("d:"), FS_OK);
    EXPECT_STREQ(fs.GetVolume(), "D:");
    EXPECT_EQ(fs.SetVolume("volume12"), FS_OK);
    // Eight characters are the limit, and the refused calls leave VOLUME12 in place.
    EXPECT_EQ(fs.SetVolume("volume123"), FS_BAD_ARGUMENT);
    EXPECT_EQ(fs.SetVolume(""), FS_BAD_ARGUMENT);
    EXPECT_EQ(fs.SetVolume(nullptr), FS_FAILURE);
    EXPECT_STREQ(fs.GetVolume(), "VOLUME12");
}

TEST(FileSystem, OpenSizeReadClose)
{
    zvtest::TempDir dir;
    const std::vector<uint8_t> data = Pattern(300);
    dir.Write("Data/Cars/Falcon.DEF", data);
    zvtest::ScopedChdir cd(dir.Path());
    CFileSystemPlatform fs;

    uint32_t size = 1;
    EXPECT_EQ(fs.GetFileSize("data\\CARS\\falcon.def", &size), FS_OK);
    EXPECT_EQ(size, 300u);
    int32_t h = 0;
    ASSERT_EQ(fs.Open(0, "DATA\\cars\\FALCON.def", &h, false), FS_OK);
    EXPECT_GT(h, 0);
    EXPECT_EQ(fs.GetOpenFileSize(h, &size), FS_OK);
    EXPECT_EQ(size, 300u);

    // Reads in pieces follow the running position; a position is added to it.
    uint8_t a[100], b[100], c[50];
    EXPECT_EQ(fs.Read(h, a, 100, 0, nullptr, nullptr, nullptr), FS_OK);
    EXPECT_EQ(fs.Read(h, b, 100, 0, nullptr, nullptr, nullptr), FS_OK);
    // 200 bytes have been read, so an added 20 starts this piece at byte 220.
    EXPECT_EQ(fs.Read(h, c, 50, 20, nullptr, nullptr, nullptr), FS_OK);
    EXPECT_EQ(0, std::memcmp(a, data.data(), 100));
    EXPECT_EQ(0, std::memcmp(b, data.data() + 100, 100));
    EXPECT_EQ(0, std::memcmp(c, data.data() + 220, 50));

    fs.Close(h);
    EXPECT_EQ(fs.GetOpenFileSize(h, &size), FS_FAILURE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(fs.Read(h, a, 10, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    fs.Close(h); // unknown handles are ignored
    EXPECT_EQ(fs.Poll(0), 0u);
}

TEST(FileSystem, StatusCodes)
{
    zvtest::TempDir dir;
    dir.Write("Sound/a.bin", "abc");
    zvtest::ScopedChdir cd(dir.Path());
    CFileSystemPlatform fs;
    const std::string tooLong(512, 'a');
    // 507 letters and .bin make 511 characters, which pass the length check and fail because no
    // such file exists. 512 are refused as a bad argument.
    const std::string longest = std::string(507, 'a') + ".bin";
    const struct
    {
        const char* Path;
        int32_t Status;
    } cases[] = {
        {nullptr, FS_FAILURE},
        {"", FS_FAILURE},
        {"missing.bin", FS_FAILURE},
        {"sound", FS_FAILURE},
        {tooLong.c_str(), FS_BAD_ARGUMENT},
        {longest.c_str(), FS_FAILURE},
        {"SOUND\\A.BIN", FS_OK},
    };
    for (const auto& c : cases)
    {
        const char* name = c.Path ? c.Path : "null";
        int32_t h = 0;
        const int32_t r = fs.Open(0, c.Path, &h, false);
        EXPECT_EQ(r, c.Status) << name;
        if (r == FS_OK)
            fs.Close(h);
        // Starts at 7 to show that a failed query writes 0 rather than leaving the size alone.
        uint32_t size = 7;
        EXPECT_EQ(fs.GetFileSize(c.Path, &size), c.Status) << name;
        EXPECT_EQ(size, c.Status == FS_OK ? 3u : 0u) << name;
    }
    EXPECT_EQ(fs.Open(0, "sound\\a.bin", nullptr, false), FS_FAILURE);
    EXPECT_EQ(fs.GetFileSize("sound\\a.bin", nullptr), FS_FAILURE);
    EXPECT_EQ(fs.GetOpenFileSize(12345, nullptr), FS_FAILURE);
}

TEST(FileSystem, ShortReadsAreReportedAndZeroFilled)
{
    zvtest::TempDir dir;
    const std::vector<uint8_t> data = Pattern(50);
    dir.Write("short.bin", data);
    zvtest::ScopedChdir cd(dir.Path());
    CFileSystemPlatform fs;
    int32_t h = 0;
    ASSERT_EQ(fs.Open(0, "short.bin", &h, false), FS_OK);
    // Filled with 0xAA so that zeros after byte 50 must come from Read.
    std::vector<uint8_t> buffer(100, 0xAA);
    EXPECT_EQ(fs.Read(h, buffer.data(), 100, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 50, buffer.end()), std::vector<uint8_t>(50, 0));
    // The running position moved by the 100 asked for: it is past the end.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    EXPECT_EQ(fs.Read(h, buffer.data(), 10, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 10), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(fs.Read(h, nullptr, 10, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    // Null is accepted as a buffer when no bytes are asked for, even with the position past the
    // end.
    EXPECT_EQ(fs.Read(h, nullptr, 0, 0, nullptr, nullptr, nullptr), FS_OK);
    fs.Close(h);

    // A piece that runs past the end still moves the position by its
    // length: once the file has grown, the next piece starts where the
    // reader's layout puts it (byte 100), not where the data stopped (50).
    ASSERT_EQ(fs.Open(0, "short.bin", &h, false), FS_OK);
    EXPECT_EQ(fs.Read(h, buffer.data(), 100, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    // The handle stays open while the file is rewritten, so the next read has to see the new
    // bytes.
    dir.Write("short.bin", Pattern(200));
    std::vector<uint8_t> piece(10, 0xAA);
    EXPECT_EQ(fs.Read(h, piece.data(), 10, 0, nullptr, nullptr, nullptr), FS_OK);
    const std::vector<uint8_t> grown = Pattern(200);
    EXPECT_EQ(piece, std::vector<uint8_t>(grown.begin() + 100, grown.begin() + 110));
    fs.Close(h);
}

TEST(FileSystem, AsynchronousReadsCompleteAtTheNextPoll)
{
    zvtest::TempDir dir;
    const std::vector<uint8_t> data = Pattern(64);
    dir.Write("Shaders/Shadow.def", data);
    dir.Write("Shaders/Other.def", Pattern(80, 2));
    zvtest::ScopedChdir cd(dir.Path());
    CFileSystemPlatform fs;
    CReader reader;
    // The pointer names the base class method, and the virtual call through it reaches CReader's
    // override.
    const FileReadCallback onMessage = &VMRKERNEL::CEntity::OnMessage;

    int32_t whole = 0, partial = 0;
    ASSERT_EQ(fs.Open(0, "shaders\\shadow.def", &whole, true), FS_OK);
    ASSERT_EQ(fs.Open(0, "shaders\\other.def", &partial, true), FS_OK);
    std::vector<uint8_t> buffer(64), piece(40);
    SOpenFile* record = nullptr;
    EXPECT_EQ(fs.Read(whole, buffer.data(), 64, 0, onMessage, &reader, &record), FS_OK);
    // 40 of 80 bytes: this handle is not read to its end and so gets no notice, unlike the 64 of
    // 64 above.
    EXPECT_EQ(fs.Read(partial, piece.data(), 40, 0, onMessage, &reader, nullptr), FS_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(buffer, data); // the data is there at once; only the notice waits
    EXPECT_TRUE(reader.Seen.empty());

    // Poll returns the number of handles still open, not of notices delivered: 2 here with one
    // notice.
    EXPECT_EQ(fs.Poll(0), 2u);
    ASSERT_EQ(reader.Seen.size(), 1u);
    const VMRKERNEL::SEntityMessage& m = reader.Seen[0];
    EXPECT_EQ(m.Kind, VMRKERNEL::SEntityMessage::KIND_FILE_READ);
    EXPECT_EQ(m.File, whole);
    EXPECT_EQ(m.OpenFile, record);
    EXPECT_EQ(m.Data, buffer.data());

    EXPECT_EQ(fs.Poll(0), 2u); // delivered once; the partly read handle never
    EXPECT_EQ(reader.Seen.size(), 1u);
    fs.Close(whole);
    fs.Close(partial);
}

TEST(FileSystem, CallbacksMayCloseTheirHandles)
{
    zvtest::TempDir dir;
    for (const char* n : {"A.def", "B.def", "C.def"})
        dir.Write(n, Pattern(10));
    zvtest::ScopedChdir cd(dir.Path());
    CFileSystemPlatform fs;
    CReader reader;
    reader.CloseOn = &fs;
    int32_t handles[3];
    uint8_t buffers[3][10];
    const char* names[] = {"a.DEF", "b.DEF", "c.DEF"};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(fs.Open(0, names[i], &handles[i], true), FS_OK);
        EXPECT_EQ(fs.Read(handles[i], buffers[i], 10, 0, &VMRKERNEL::CEntity::OnMessage, &reader, nullptr),
                  FS_OK);
    }
    // Each callback closes the handle being reported, so Poll has to cope with handles vanishing
    // during its walk. None is left, hence 0.
    EXPECT_EQ(fs.Poll(0), 0u);
    ASSERT_EQ(reader.Seen.size(), 3u);
    for (int i = 0; i < 3; ++i) // in the order the files were opened
        EXPECT_EQ(reader.Seen[size_t(i)].File, handles[i]);
}

namespace
{

// A pack in a folder with mixed-case names: Data/Packs/Main.Pak and
// Data/Packs/Main.fs, mounted as "DATA\PACKS\MAIN.PAK".
struct SPackFixture
{
    zvtest::TempDir Dir;
    std::vector<uint8_t> Dynamic = Text(20000);
    std::vector<uint8_t> Fixed = Text(3000);
    // A stored deflate block holds at most 65535 bytes, so 70000 need more than one and test the
    // step from block to block.
    std::vector<uint8_t> StoredBlocks = Pattern(70000, 3);
    std::vector<uint8_t> Plain = Pattern(1000, 4);

    // The callback runs before the archive is written, so a test can add its own entries.
    explicit SPackFixture(const std::function<void(zvtools::PackWriter&)>& more = nullptr)
    {
        zvtools::PackWriter w;
        w.Add("CARS\\Falcon.DEF", Dynamic, zvtools::PackEntryKind::DeflateDynamic);
        w.Add("CARS\\Sub\\Fixed.def", Fixed, zvtools::PackEntryKind::DeflateFixed);
        w.Add("Big.bin", StoredBlocks, zvtools::PackEntryKind::DeflateStored);
        w.Add("Text\\Plain.TXT", Plain, zvtools::PackEntryKind::Stored);
        if (more)
            more(w);
        // Creates the folder, since the writer below is given a plain path rather than going
        // through Dir.
        Dir.Write("Data/Packs/keep", "");
        EXPECT_TRUE(w.Write((Dir.Path() / "Data/Packs/Main.Pak").string()));
        // The writer puts the index beside the archive as Main.fs. Renamed to Main.FS, it has to
        // be found whatever the case of the mounted name.
        std::filesystem::rename(Dir.Path() / "Data/Packs/Main.fs", Dir.Path() / "Data/Packs/Main.FS");
    }
};

// CompressedSize follows the data, but unpacked is taken as given, so an entry can claim a size
// its data does not yield, such as 500 from four bytes. Method 0 is stored and 8 is deflate, as in
// ZIP.
std::vector<uint8_t> LocalEntry(uint16_t method, const char* name, const std::vector<uint8_t>& data,
                                uint32_t unpacked)
{
    zvtools::SZipLocalEntry e;
    e.Method = method;
    e.Name = name;
    e.Data = data;
    e.CompressedSize = uint32_t(data.size());
    e.UncompressedSize = unpacked;
    return zvtools::WriteZipLocalEntry(e);
}

} // namespace

TEST(FileSystem, ReadsThroughMountedPacks)
{
    SPackFixture pack;
    pack.Dir.Write("Data/Cars/Falcon.def", "a loose file the pack hides");
    pack.Dir.Write("Data/Loose.txt", "only loose");
    zvtest::ScopedChdir cd(pack.Dir.Path());
    CTestFileSystem fs;
    // Entry names in the pack leave out the root: with DATA as root, data\cars\falcon.def matches
    // CARS\Falcon.DEF.
    ASSERT_EQ(fs.SetRoot("Data\\"), FS_OK);
    fs.MountPack("DATA\\PACKS\\MAIN.PAK", 7);
    fs.MountPack("data/packs/main.pak", 8); // the same pack: one record
    EXPECT_EQ(fs.PackCount(), 1u);

    const struct
    {
        const char* Path;
        const std::vector<uint8_t>* Data;
    } cases[] = {
        {"data\\cars\\falcon.def", &pack.Dynamic},
        {"DATA\\CARS\\SUB\\FIXED.DEF", &pack.Fixed},
        {"Data\\big.BIN", &pack.StoredBlocks},
        {"data\\text\\plain.txt", &pack.Plain},
    };
    for (const auto& c : cases)
    {
        SPack* found = nullptr;
        const SFileNode* node = fs.FindEntry(c.Path, &found);
        ASSERT_NE(node, nullptr) << c.Path;
        EXPECT_NE(found, nullptr);
        uint32_t size = 0;
        EXPECT_EQ(fs.GetFileSize(c.Path, &size), FS_OK);
        EXPECT_EQ(size, c.Data->size()) << c.Path;
        int32_t status = 0;
        EXPECT_EQ(ReadAll(fs, c.Path, &status), *c.Data) << c.Path;
        EXPECT_EQ(status, FS_OK);
    }

    // Reads in pieces of a kept-in-place entry and past its end.
    int32_t h = 0;
    ASSERT_EQ(fs.Open(0, "data\\text\\plain.txt", &h, false), FS_OK);
    std::vector<uint8_t> piece(600);
    EXPECT_EQ(fs.Read(h, piece.data(), 600, 0, nullptr, nullptr, nullptr), FS_OK);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), pack.Plain.begin()));
    // 400 of the 1000 bytes remain, so this read fails, yet delivers them and fills the rest with
    // zeros.
    EXPECT_EQ(fs.Read(h, piece.data(), 600, 0, nullptr, nullptr, nullptr), FS_FAILURE);
    EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 400, pack.Plain.begin() + 600));
    EXPECT_EQ(piece[400], 0);
    fs.Close(h);

    // Paths the pack does not hold are loose files.
    int32_t status = 0;
    EXPECT_EQ(ReadAll(fs, "data\\loose.txt", &status).size(), 10u);
    // FindEntry searches mounted packs alone, so a loose file that opens fine is null here.
    EXPECT_EQ(fs.FindEntry("data\\loose.txt", nullptr), nullptr);
    EXPECT_EQ(fs.FindEntry("data\\cars", nullptr), nullptr); // a folder is no entry
}

TEST(FileSystem, AsynchronousReadOfAPackEntry)
{
    SPackFixture pack;
    zvtest::ScopedChdir cd(pack.Dir.Path());
    CFileSystemPlatform fs;
    fs.SetRoot("DATA");
    fs.MountPack("Data\\Packs\\Main.pak", 0);
    CReader reader;
    int32_t h = 0;
    ASSERT_EQ(fs.Open(0, "data\\cars\\falcon.def", &h, true), FS_OK);
    std::vector<uint8_t> buffer(pack.Dynamic.size());
    EXPECT_EQ(fs.Read(h, buffer.data(), uint32_t(buffer.size()), 0, &VMRKERNEL::CEntity::OnMessage, &reader,
                      nullptr),
              FS_OK);
    // The entry is compressed, yet its notice waits for Poll just as with a loose file.
    EXPECT_TRUE(reader.Seen.empty());
    fs.Poll(0);
    ASSERT_EQ(reader.Seen.size(), 1u);
    EXPECT_EQ(buffer, pack.Dynamic);
    fs.Close(h);
}

TEST(FileSystem, BrokenPackEntriesFailToOpen)
{
    std::vector<uint8_t> garbage = Text(500);
    SPackFixture pack(
        [&](zvtools::PackWriter& w)
        {
            // 0x07 has its low three bits set: a final deflate block of type 3, which the format
            // reserves, so unpacking must fail.
            const std::vector<uint8_t> entry = LocalEntry(8, "BAD", {0x07, 0, 0, 0}, 500);
            w.AddRaw("Broken\\BadBlock.def", entry, zvtools::PACK_COMPRESSED_BIT | 500);
            // The same data, but the index claims 0x7FFFFFFF bytes while the local header says
            // 500.
            w.AddRaw("Broken\\Huge.def", entry, zvtools::PACK_COMPRESSED_BIT | 0x7FFFFFFFu);
            w.AddRaw("Broken\\NoHeader.def", garbage, 400);
            // An uncompressed record over deflated data cannot be read in place.
            const std::vector<uint8_t> deflated =
                LocalEntry(8, "D", zvtools::DeflateRaw(garbage, zvtools::DeflateBlocks::Fixed), 500);
            w.AddRaw("Broken\\Method.def", deflated, 500);
            // Stored data of 10 bytes, one less than the 11 in the index.
            w.AddRaw("Broken\\TooBig.def", LocalEntry(0, "T", Pattern(10), 10), 11);
        });
    // A record that claims more archive than there is.
    std::vector<uint8_t> index = zvtest::ReadFileBytes(pack.Dir.Path() / "Data/Packs/Main.FS");
    zvtools::AppendPackIndexRecord(index, 1000000, 10, 0, "Broken\\PastEnd.def");
    pack.Dir.Write("Data/Packs/Main.FS", index);
    // A readable loose file under a broken entry's path: the open must fail instead of falling
    // back to it.
    pack.Dir.Write("Data/Broken/BadBlock.def", "loose");

    zvtest::ScopedChdir cd(pack.Dir.Path());
    CFileSystemPlatform fs;
    fs.SetRoot("data");
    fs.MountPack("data\\packs\\main.pak", 0);
    for (const char* p :
         {"data\\broken\\badblock.def", "data\\broken\\huge.def", "data\\broken\\noheader.def",
          "data\\broken\\method.def", "data\\broken\\toobig.def", "data\\broken\\pastend.def"})
    {
        // The index lookup succeeds for these entries; the damage shows when Open looks at the
        // archive itself.
        ASSERT_NE(fs.FindEntry(p, nullptr), nullptr) << p;
        int32_t h = 0;
        EXPECT_EQ(fs.Open(0, p, &h, false), FS_FAILURE) << p;
    }
    // The good entries of the same pack still read.
    EXPECT_EQ(ReadAll(fs, "data\\cars\\falcon.def"), pack.Dynamic);
}

TEST(FileSystem, PacksThatCannotBeOpenedStayEmpty)
{
    SPackFixture pack;
    std::filesystem::remove(pack.Dir.Path() / "Data/Packs/Main.FS");
    pack.Dir.Write("Data/Cars/Falcon.def", "loose");
    zvtest::ScopedChdir cd(pack.Dir.Path());
    CTestFileSystem fs;
    fs.SetRoot("data");
    fs.MountPack("data\\packs\\main.pak", 0);
    fs.MountPack(nullptr, 0);
    fs.MountPack("data\\packs\\none.pak", 0);
    // The pack without an index and the one without any files each keep an empty record; the null
    // path adds none.
    EXPECT_EQ(fs.PackCount(), 2u);
    EXPECT_EQ(fs.FindEntry("data\\cars\\falcon.def", nullptr), nullptr);
    int32_t status = 0;
    // An empty pack hides nothing, so the loose file is read.
    const std::vector<uint8_t> loose = ReadAll(fs, "data\\cars\\falcon.def", &status);
    EXPECT_EQ(std::string(loose.begin(), loose.end()), "loose");
}

TEST(FileSystem, OneFileSystemUntilDeleted)
{
    CFileSystem* fs = GetFileSystem();
    EXPECT_EQ(GetFileSystem(), fs);
    fs->SetRoot("SOMEWHERE");
    // The fs pointer dangles from here on; the next GetFileSystem builds a new one with the
    // default root, so SOMEWHERE is gone.
    DeleteFileSystem();
    EXPECT_STREQ(GetFileSystem()->GetRoot(), ".");
    DeleteFileSystem();
}

TEST(FileSystem, HashPathNameFoldsCaseAndSlashes)
{
    EXPECT_EQ(HashPathName("Data/Packs/MAIN.PAK"), HashPathName("data\\packs\\main.pak"));
    // Lower case with backslashes is the folded form, so here plain HashName agrees.
    EXPECT_EQ(HashPathName("data\\packs\\main.pak"), HashName("data\\packs\\main.pak"));
    EXPECT_NE(HashPathName("data\\a"), HashPathName("data\\b"));
    EXPECT_EQ(HashPathName(nullptr), 0u);
}
