// "profile.dat" in every version: the block, then the records it counts
// read from a copy of exactly the file's size, then written out again.
#include "fuzz/support/FuzzSupport.h"
#include "game/data/ProfileFile.h"
#include "support/ValidFiles.h"
#include "tools/ProfileWriter.h"

#include <cstring>
#include <memory>
#include <string>

using zvtools::CProfileWriter;

// Seeds an empty and a filled profile for each version. A run parses the block first, because the
// layout that step yields is what the record reader goes by, and both steps fill the same profile,
// which is then turned into an image. A block that does not read ends the run there.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (uint32_t version :
         {CProfileWriter::V20, CProfileWriter::V21, CProfileWriter::V22, CProfileWriter::V30})
    {
        const std::string name = "v" + std::to_string(version & 0xFF);
        seeds.Add(name + "-empty", CProfileWriter(version).Build());
        seeds.Add(name + "-filled", zvtest::FilledProfileWriter(version).Build());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At size 0 one byte is allocated, but the reader is still told 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(exact.get(), data, size);
    SProfile p;
    SetDefaultProfileBlock(p.block, 0);
    SProfileLayout layout;
    if (ReadProfileBlock(exact.get(), size, p.block, &layout) != EProfileRead::Ok)
        return 0;
    SProfileRecordHooks hooks;
    hooks.garage = [](SGarageEntry&, uint32_t&) { return true; };
    hooks.group = [](SGroupProgress&) { return true; };
    hooks.event = [](SEventProgress&) { return true; };
    // No result is checked here: whatever the records left in the profile goes on to the writer.
    ReadProfileRecords(exact.get(), size, layout, p, hooks);
    WriteProfileImage(p);
    return 0;
}
