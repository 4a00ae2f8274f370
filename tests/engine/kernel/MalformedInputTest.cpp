// Every reader of outside data in the kernel is fed seeded mutants of a valid
// file; each call must return, with data or a clean failure. The sanitizers
// catch reads and writes out of bounds.
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Inflate.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Pack.h"
#include "engine/kernel/Script.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/DataFileWriter.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace VMRFILESYSTEM;

namespace
{

// Size and checksum describe the plain bytes, while the compressed size follows whatever is
// stored. Method 8 packs the data with the given block type; for another method the bytes go in as
// they are and blocks has no effect.
zvtools::SZipLocalEntry Entry(uint16_t method, const std::vector<uint8_t>& plain,
                              zvtools::DeflateBlocks blocks)
{
    zvtools::SZipLocalEntry e;
    e.Name = "CARS/A.DEF";
    e.Method = method;
    e.Crc = zvtools::Crc32(plain);
    e.Data = method == 8 ? zvtools::DeflateRaw(plain, blocks) : plain;
    e.CompressedSize = uint32_t(e.Data.size());
    e.UncompressedSize = uint32_t(plain.size());
    return e;
}

class CTestFileSystem : public CFileSystemPlatform
{
};

} // namespace

TEST(MalformedInput, InflateReturnsForEveryMutant)
{
    // One case for each way a deflate block can be coded, because each takes its own path through
    // the decoder.
    const struct
    {
        const char* Name;
        zvtools::DeflateBlocks Blocks;
        std::vector<uint8_t> Plain;
    } cases[] = {
        {"stored", zvtools::DeflateBlocks::Stored, zvtest::BytePattern(300)},
        {"fixed", zvtools::DeflateBlocks::Fixed, zvtest::RaceText(600)},
        {"dynamic", zvtools::DeflateBlocks::Dynamic, zvtest::RaceText(2000)},
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> packed = zvtools::DeflateRaw(c.Plain, c.Blocks);
        zvtest::SMutationPlan plan;
        // The fixed seed gives the same mutants on each run, so a failure can be found again by
        // its label.
        plan.Seed = 11;
        zvtest::ForEachMutant(packed, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  // Destinations of exactly the size, so a write past it is caught.
                                  for (size_t capacity : {c.Plain.size(), c.Plain.size() / 3})
                                  {
                                      // The second size is a third of the output, 200 bytes for
                                      // the 600 of the fixed case. Even a mutant that decodes well
                                      // then runs out of room and must stop.
                                      std::vector<uint8_t> out(capacity);
                                      size_t written = 0;
                                      const EInflateResult r = Inflate(m.Bytes.data(), m.Bytes.size(),
                                                                       out.data(), out.size(), &written);
                                      // The result is left open, since a mutant may still decode.
                                      // Only the count of written bytes is held to the room given.
                                      EXPECT_LE(written, capacity) << c.Name << " " << m.Label;
                                      (void)r;
                                  }
                              });
    }
}

TEST(MalformedInput, PackEntriesReturnForEveryMutant)
{
    const struct
    {
        const char* Name;
        uint16_t Method;
        zvtools::DeflateBlocks Blocks;
    } cases[] = {
        {"stored", 0, zvtools::DeflateBlocks::Stored},
        {"deflate-fixed", 8, zvtools::DeflateBlocks::Fixed},
        {"deflate-dynamic", 8, zvtools::DeflateBlocks::Dynamic},
    };
    const std::vector<uint8_t> plain = zvtest::RaceText(700);
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> entry = zvtools::WriteZipLocalEntry(Entry(c.Method, plain, c.Blocks));
        zvtest::SMutationPlan plan;
        plan.Seed = 21;
        // The fixed part of a ZIP local header takes 30 bytes and the name used here 10, so 48
        // covers both.
        plan.HeaderBytes = 48;
        zvtest::ForEachMutant(
            entry, plan,
            [&](const zvtest::SMutant& m)
            {
                std::vector<uint8_t> out(plain.size());
                // The answer is not looked at: a mutant may be read or refused, as long as the
                // call stays within both buffers.
                ReadPackEntry(m.Bytes.data(), uint32_t(m.Bytes.size()), out.data(), uint32_t(out.size()));
                // LocateStoredData is only asked about buffers that hold a whole local header;
                // shorter mutants go through ReadPackEntry alone.
                if (m.Bytes.size() >= ZIP_LOCAL_HEADER_SIZE)
                {
                    uint32_t start = 0;
                    if (LocateStoredData(m.Bytes.data(), uint32_t(m.Bytes.size()), uint32_t(plain.size()),
                                         &start))
                    {
                        // The sum is taken in 64 bits. In 32 bits a start of 0xFFFFFFFF plus 700
                        // would wrap to 699 and pass as being inside the buffer.
                        EXPECT_LE(uint64_t(start) + plain.size(), m.Bytes.size()) << c.Name << " " << m.Label;
                    }
                }
            });
    }
}

// A mounted pack whose index or archive is mutated: mounting and reading
// each entry the valid index named must return.
TEST(MalformedInput, MountedPacksReturnForEveryMutant)
{
    zvtest::TempDir dir;
    zvtools::PackWriter w;
    const std::vector<uint8_t> dynamic = zvtest::RaceText(1500), fixed = zvtest::RaceText(400),
                               stored = zvtest::BytePattern(300);
    // The four entries bring in the three deflate block types and plain storage, so mutants of the
    // archive reach each reading path.
    w.Add("CARS\\Falcon.DEF", dynamic, zvtools::PackEntryKind::DeflateDynamic);
    w.Add("CARS\\Sub\\Fixed.def", fixed, zvtools::PackEntryKind::DeflateFixed);
    w.Add("Big.bin", stored, zvtools::PackEntryKind::DeflateStored);
    w.Add("Text\\Plain.TXT", stored, zvtools::PackEntryKind::Stored);
    const char* const paths[] = {"cars\\falcon.def", "cars\\sub\\fixed.def", "big.bin", "text\\plain.txt"};
    zvtest::ScopedChdir cd(dir.Path());

    const auto mountAndRead = [&](const std::string& label)
    {
        // A new file system for each mutant keeps an index mounted earlier from answering for this
        // one.
        CTestFileSystem fs;
        // The result is ignored. If mounting fails, the opens below are expected to fail too and
        // are skipped.
        fs.MountPack("main.pak", 0);
        for (const char* p : paths)
        {
            int32_t h = 0;
            // A mutant may have lost or renamed the entry, so a failed open is a proper outcome.
            if (fs.Open(0, p, &h, false) != FS_OK)
                continue;
            uint32_t size = 0;
            fs.GetOpenFileSize(h, &size);
            // The size comes from mutated data and decides the allocation below, so it is bounded
            // first. The largest valid entry has 1500 bytes, far below the limit of 1 MiB. A
            // failed assert leaves only this lambda, and the next mutant still runs.
            ASSERT_LE(size, 1u << 20) << label << " " << p;
            std::vector<uint8_t> out(size);
            fs.Read(h, out.data(), size, 0, nullptr, nullptr, nullptr);
            fs.Close(h);
        }
    };

    zvtest::SMutationPlan plan;
    plan.Seed = 31;
    plan.HeaderBytes = 2 * PACK_INDEX_RECORD_SIZE;
    plan.RandomCount = 200;
    // The archive is written once and stays valid while the index changes, so a failure here comes
    // from the index alone.
    dir.Write("main.pak", w.Archive());
    zvtest::ForEachMutant(w.Index(), plan,
                          [&](const zvtest::SMutant& m)
                          {
                              dir.Write("main.fs", m.Bytes);
                              mountAndRead("index " + m.Label);
                          });

    plan.Seed = 32;
    // The plan is reused: the random count of 200 from the first half still holds, while seed,
    // header size and truncations are set anew.
    plan.HeaderBytes = 64;
    plan.SampledTruncations = 60;
    // The last index mutant is still on disk, so the valid index must be put back before the
    // archive is mutated.
    dir.Write("main.fs", w.Index());
    zvtest::ForEachMutant(w.Archive(), plan,
                          [&](const zvtest::SMutant& m)
                          {
                              dir.Write("main.pak", m.Bytes);
                              mountAndRead("archive " + m.Label);
                          });
}

// Enciphered data files: a mutated body or trailer loads as something or not
// at all, and never past the buffer.
TEST(MalformedInput, EncipheredDataFilesReturnForEveryMutant)
{
    const uint32_t key[4] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
    zvtest::TempDir dir;
    VMRKERNEL::CKernelPC k;
    const std::vector<uint8_t> file =
        zvtools::WriteEncipheredDataFile(zvtest::RaceText(45), key, VMRKERNEL::DATA_TRAILER_CHECK);
    const std::string path = (dir.Path() / "enc.bin").string();
    zvtest::SMutationPlan plan;
    plan.Seed = 41;
    // The whole file counts as header, since both the enciphered body and the trailer decide how
    // it loads.
    plan.HeaderBytes = file.size();
    const auto load = [&](const std::string& label, const std::vector<uint8_t>& bytes)
    {
        dir.Write("enc.bin", bytes);
        void* buffer = nullptr;
        uint32_t length = 0;
        if (k.LoadFile(path.c_str(), &buffer, &length))
        {
            // The length may come from the trailer, so it is compared with the bytes really
            // written to the file.
            EXPECT_LE(length, bytes.size()) << label;
            // Copying reads each byte the length claims, so a length beyond the buffer is caught
            // by the sanitizers even if nothing else touches those bytes.
            std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                                      static_cast<const uint8_t*>(buffer) + length);
            // A successful load hands over a buffer that has to be given back; a failed one leaves
            // nothing to release.
            k.ReleaseBuffer(buffer);
        }
    };
    zvtest::ForEachMutant(file, plan, [&](const zvtest::SMutant& m) { load(m.Label, m.Bytes); });

    // The trailer's length word is outside its check: every special value.
    for (uint32_t v : zvtest::SPECIAL_WORDS)
        for (uint32_t claimed : {v, v - 1, v + 1, v - 7})
        {
            // Starts from the valid file each time, so the length word is the only thing wrong
            // with it.
            std::vector<uint8_t> bytes = file;
            // The length is the last word of the file, in little-endian order. Claims are
            // unsigned, so one below 0 wraps: 0 - 1 becomes 4294967295.
            zvtest::PutLE32(bytes, bytes.size() - 4, claimed);
            load("length=" + std::to_string(claimed), bytes);
        }
}

TEST(MalformedInput, ScriptsReturnForEveryMutant)
{
    // No loops in the fixture, so no mutant of it can spin.
    const std::string script =
        "Name = \"Falcon\"\n"
        "Speed = 212.5\n"
        "Gears = 6\n"
        "Flag = true\n"
        "Pos = {1.5, -2, 3}\n"
        "Driver = { {Name = \"Ann\", CpuLevel = 0.5}, {Name = \"Bo\", CpuLevel = 0.75} }\n"
        "Colour = \"0xFF8000\"\n"
        "Last = Speed * 2 .. \"km\"\n";
    zvtest::MessageBoxCapture boxes;
    zvtest::SMutationPlan plan;
    plan.Seed = 51;
    // Script text has no header to treat apart from the rest.
    plan.HeaderBytes = 0;
    plan.RandomCount = 400;
    // One object runs all the mutants, so a script that fails must leave it fit to run the next.
    CScript s(false);
    zvtest::ForEachTextMutant(script, plan,
                              [&](const std::string&, const std::string& text)
                              {
                                  // Each text runs both directly and in a script thread, since
                                  // errors have to be caught on both ways.
                                  for (bool inThread : {false, true})
                                  {
                                      if (inThread)
                                          s.RunBufferInThread(text.data(), text.size());
                                      else
                                          s.RunBuffer(text.data(), text.size());
                                  }
                                  // Set beforehand, because a mutated script may leave out a name
                                  // or give it another type, and the getters then have nothing to
                                  // store.
                                  float f = 0, v[3] = {};
                                  int32_t i = 0;
                                  bool b = false;
                                  // Four bytes are too few for "Falcon", which needs 7 with its
                                  // end mark, so even the unchanged script makes GetString cut the
                                  // text.
                                  char small[4] = {};
                                  s.GetString("Name", small, sizeof small);
                                  // Here the name is looked up inside an entry of Driver. A mutant
                                  // may have turned Driver into something that is no table, or
                                  // left it with fewer entries.
                                  s.GetString("Name", small, sizeof small, 1, "Driver");
                                  s.GetFloat("CpuLevel", f, 2, "Driver");
                                  s.GetFloat("Speed", f);
                                  s.GetInt("Gears", i);
                                  s.GetBool("Flag", b);
                                  // A mutant of Pos may hold more or fewer than three numbers, and
                                  // v has room for exactly three.
                                  s.GetVector3("Pos", v);
                                  s.GetString("Last", small, sizeof small);
                                  boxes.Take();
                              });
}
