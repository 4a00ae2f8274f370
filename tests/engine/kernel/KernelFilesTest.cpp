/*
 * Checks how the kernel stores named paths and loads whole files, using real files in a temporary
 * directory. Enciphered inputs come from the zvtools writer and are read back through LoadFile, so
 * both sides must agree on the format; a single-block test pins the cipher itself to fixed bytes.
 * Most loading tests go through Load, which copies the bytes and gives the buffer back. The
 * short-read test calls LoadFile directly, because it must see the output arguments after a
 * refusal.
 */
#include "engine/kernel/Kernel.h"
#include "support/TestSupport.h"
#include "tools/DataFileWriter.h"

#include <gtest/gtest.h>

#include <string>

using VMRKERNEL::CKernelPC;

namespace
{
struct Loaded
{
    bool ok = false;
    std::vector<uint8_t> bytes;
    uint32_t length = 0;
};

Loaded Load(CKernelPC& k, const std::string& path)
{
    Loaded r;
    void* buffer = nullptr;
    r.ok = k.LoadFile(path.c_str(), &buffer, &r.length);
    if (r.ok)
    {
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        // With length 0 the range is empty, so the pointer is never read; empty files rely on
        // this.
        r.bytes.assign(b, b + r.length);
        k.ReleaseBuffer(buffer);
    }
    return r;
}

// Handed only to the writer. LoadFile takes no key, so loading works only if the file itself
// carries what is needed.
const uint32_t KEY[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
} // namespace

TEST(Tea, PublishedVectorAndRoundTrip)
{
    const uint32_t zero[4] = {0, 0, 0, 0};
    uint8_t block[8] = {};
    zvtools::TeaEncipherBlock(block, zero);
    const uint8_t expected[8] = {0x0A, 0x3A, 0xEA, 0x41, 0x40, 0xA9, 0xBA, 0x94};
    EXPECT_EQ(0, memcmp(block, expected, 8));
    VMRKERNEL::TeaDecipherBlock(block, zero);
    EXPECT_EQ(0, memcmp(block, "\0\0\0\0\0\0\0\0", 8));
}

TEST(NamedPaths, FirstValueStaysAndNamesAreCaseSensitive)
{
    CKernelPC k;
    EXPECT_TRUE(k.SetPath("PATH_DATA", "."));
    EXPECT_TRUE(k.SetPath("PATH_DATA", "elsewhere")); // answered, but not stored
    EXPECT_STREQ(k.GetPath("PATH_DATA"), ".");
    EXPECT_EQ(k.GetPath("path_data"), nullptr);
    EXPECT_EQ(k.GetPath("PATH_NONE"), nullptr);
}

TEST(NamedPaths, PoolLimitAndRefusedDuplicatesSpendNothing)
{
    CKernelPC k;
    const std::string big(2000, 'x');
    EXPECT_TRUE(k.SetPath("A", big.c_str()));
    // A repeat whose value would not fit is refused; one that would is
    // answered true, and neither spends the pool.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(k.SetPath("A", big.c_str()));
    // "short" needs 6 bytes with its terminator, and 2001 + 6 fits. If each repeat were charged,
    // the eighth would reach 2049 and be refused.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(k.SetPath("A", "short"));
    EXPECT_EQ(std::string(k.GetPath("A")), big);
    // 2001 used; 46 more characters fit (2001 + 46 = 2047), 47 do not.
    EXPECT_FALSE(k.SetPath("B", std::string(47, 'y').c_str()));
    // A refused value must not leave its name behind, not even with an empty value.
    EXPECT_EQ(k.GetPath("B"), nullptr);
    EXPECT_TRUE(k.SetPath("C", std::string(46, 'z').c_str()));
    EXPECT_EQ(std::string(k.GetPath("C")), std::string(46, 'z'));
}

TEST(LoadFile, PlainFiles)
{
    zvtest::TempDir dir;
    CKernelPC k;
    // The sizes sit around the 24-byte trailer: 0 and 5 are too short for one, 24 leaves no body,
    // and 100 is long enough to be judged on content.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.bin", ""},
        {"small.bin", "hello"},
        {"exact24.bin", std::string(24, 'q')},
        {"plain.bin", std::string(100, 'p')}, // last 24 bytes fail the trailer test
    };
    for (const auto& c : cases)
    {
        dir.Write(c.name, c.bytes);
        const Loaded r = Load(k, (dir.Path() / c.name).string());
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes) << c.name;
    }
    EXPECT_FALSE(Load(k, (dir.Path() / "missing.bin").string()).ok);
}

TEST(LoadFile, EncipheredFiles)
{
    zvtest::TempDir dir;
    CKernelPC k;
    // 1 and 13 do not fill whole 8-byte blocks, so the reported length must be the plain one, 13
    // and not 16.
    for (size_t length : {size_t(1), size_t(8), size_t(13), size_t(1000)})
    {
        std::vector<uint8_t> plain(length);
        for (size_t i = 0; i < length; ++i)
            plain[i] = uint8_t(i * 7 + 3);
        const auto file = zvtools::WriteEncipheredDataFile(plain, KEY, VMRKERNEL::DATA_TRAILER_CHECK);
        dir.Write("enc.bin", file);
        const Loaded r = Load(k, (dir.Path() / "enc.bin").string());
        ASSERT_TRUE(r.ok) << length;
        EXPECT_EQ(r.length, length);
        EXPECT_EQ(r.bytes, plain) << length;
    }
}

TEST(LoadFile, PlainLengthZeroReportsNothing)
{
    // An empty body makes a 24-byte file, which is plain by size; give the
    // trailer a block before it and claim length 0.
    zvtest::TempDir dir;
    CKernelPC k;
    std::vector<uint8_t> file =
        zvtools::WriteEncipheredDataFile(std::vector<uint8_t>(8, 5), KEY, VMRKERNEL::DATA_TRAILER_CHECK);
    // The last four bytes hold the plain length. The rest of the trailer stays intact, so the file
    // still counts as enciphered; taken as plain it would report 32.
    for (int i = 0; i < 4; ++i)
        file[file.size() - 4 + i] = 0;
    dir.Write("zero.bin", file);
    const Loaded r = Load(k, (dir.Path() / "zero.bin").string());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.length, 0u);
}

TEST(LoadFile, TrailerClaimingMoreThanTheFileIsRefused)
{
    zvtest::TempDir dir;
    CKernelPC k;
    std::vector<uint8_t> file =
        zvtools::WriteEncipheredDataFile(std::vector<uint8_t>(16, 1), KEY, VMRKERNEL::DATA_TRAILER_CHECK);
    // 17 is one more than the 16-byte body. The other two wrap in 32 bits when rounded up to a
    // block: 0xFFFFFFF9 + 7 is 0, which would pass a size check made after rounding.
    for (uint32_t claimed : {17u, 0xFFFFFFFFu, 0xFFFFFFF9u})
    {
        for (int i = 0; i < 4; ++i)
            file[file.size() - 4 + i] = uint8_t(claimed >> (8 * i));
        dir.Write("bad.bin", file);
        EXPECT_FALSE(Load(k, (dir.Path() / "bad.bin").string()).ok) << claimed;
    }
}

namespace
{
// Stands for a file that loses its last 8 bytes between the size being
// taken and the body being read.
size_t ReadAllButEight(void* destination, size_t length, std::FILE* file)
{
    // The bytes do arrive; only the count is lowered, 40 becoming 32. Counts of 8 or less give 0,
    // since the unsigned subtraction would wrap.
    const size_t got = std::fread(destination, 1, length, file);
    return got > 8 ? got - 8 : 0;
}

// The read function belongs to no kernel object, so one left set would reach later tests. The
// destructor clears it even when a test returns early.
struct ScopedShortRead
{
    ScopedShortRead() { VMRKERNEL::SetLoadFileRead(ReadAllButEight); }
    ~ScopedShortRead() { VMRKERNEL::SetLoadFileRead(nullptr); }
};
} // namespace

TEST(LoadFile, ShortReads)
{
    zvtest::TempDir dir;
    CKernelPC k;
    const std::vector<uint8_t> plain(40, 9);
    const struct
    {
        const char* name;
        std::vector<uint8_t> file;
        bool ok;
        uint32_t length;
    } cases[] = {
        // Plain data keeps what was there.
        {"plain.bin", plain, true, 32},
        // An enciphered body read short cannot be deciphered: nothing is handed over.
        {"enc.bin", zvtools::WriteEncipheredDataFile(plain, KEY, VMRKERNEL::DATA_TRAILER_CHECK), false, 0},
    };
    ScopedShortRead shortRead;
    for (const auto& c : cases)
    {
        dir.Write(c.name, c.file);
        int untouched = 0;
        void* buffer = &untouched;
        uint32_t length = 12345;
        EXPECT_EQ(k.LoadFile((dir.Path() / c.name).string().c_str(), &buffer, &length), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(length, c.length) << c.name;
            // Only a successful load owns a buffer; after a refusal the pointer still addresses
            // the local int and must not be released.
            k.ReleaseBuffer(buffer);
        }
        else
        {
            EXPECT_EQ(buffer, &untouched) << c.name;
            EXPECT_EQ(length, 12345u) << c.name;
        }
    }
}

TEST(LoadFile, BackslashesAndLetterCase)
{
    zvtest::TempDir dir;
    dir.Write("Data/Cars/Base.def", "x = 1");
    // Declared after dir, so it is undone before dir is destroyed.
    zvtest::ScopedChdir cd(dir.Path());
    CKernelPC k;
    const Loaded r = Load(k, "DATA\\cars\\BASE.DEF");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "x = 1");
}
