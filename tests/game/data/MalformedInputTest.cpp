// Profiles, the online data file and the catalogue scripts are fed seeded
// mutants of valid files; each read must return, with data or a clean
// failure, and the program goes on. The sanitizers catch the rest.
#include "engine/kernel/Kernel.h"
#include "game/data/Catalogue.h"
#include "game/data/OnlineData.h"
#include "game/data/ProfileFile.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/OnlineDataWriter.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zvtools::CProfileWriter;
namespace off = zvtools::profile_offsets;

namespace
{

// Reads as the loader does, from a copy of exactly the mutant's size.
void ReadProfile(const std::vector<uint8_t>& bytes)
{
    // A heap block of just this length lets the address sanitizer catch a read one byte too far,
    // which spare capacity in a vector could hide. Empty input still gets one byte, so the pointer
    // is valid.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    SProfile p;
    // The defaults come first because a file stores only a prefix of the block in older versions.
    SetDefaultProfileBlock(p.block, 0);
    SProfileLayout layout;
    // The records are located through the layout that the block read fills in, so without a good
    // block there is nothing to go on with.
    if (ReadProfileBlock(exact.get(), bytes.size(), p.block, &layout) != EProfileRead::Ok)
        return;
    SProfileRecordHooks hooks;
    // Returning true keeps the record; the hooks are set so that the paths through them see
    // damaged records as well.
    hooks.garage = [](SGarageEntry&, uint32_t&) { return true; };
    hooks.group = [](SGroupProgress&) { return true; };
    hooks.event = [](SEventProgress&) { return true; };
    ReadProfileRecords(exact.get(), bytes.size(), layout, p, hooks);
    // What was read writes out again.
    WriteProfileImage(p);
}

} // namespace

TEST(MalformedInput, ProfilesReturnForEveryMutant)
{
    // Raised before each use, so the three versions get seeds 1001 to 1003: different mutants, but
    // the same ones on each run.
    uint32_t seed = 1000;
    for (uint32_t version : {CProfileWriter::V20, CProfileWriter::V22, CProfileWriter::V30})
    {
        const std::vector<uint8_t> file = zvtest::FilledProfileWriter(version).Build();
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = 0; // the block's words are set below, where the counts are
        plan.RandomCount = 300;
        plan.SampledTruncations = 200;
        zvtest::ForEachMutant(file, plan, [&](const zvtest::SMutant& m) { ReadProfile(m.Bytes); });

        // Version word and the seven record counts, each set to every special value.
        std::vector<uint32_t> words = {off::VERSION};
        // The counts are seven consecutive 32-bit words, so the last one lies at COUNTS + 24.
        for (uint32_t i = 0; i < 7; ++i)
            words.push_back(off::COUNTS + 4 * i);
        for (uint32_t at : words)
            for (uint32_t v : zvtest::SPECIAL_WORDS)
                for (uint32_t value : {v, v + 1, v - 1})
                {
                    // A fresh copy each time, so that exactly one word differs from the valid
                    // file.
                    std::vector<uint8_t> bytes = file;
                    zvtest::PutLE32(bytes, at, value);
                    ReadProfile(bytes);
                }
    }
}

TEST(MalformedInput, OnlineDataReturnsForEveryMutant)
{
    zvtest::TempDir dir;
    std::vector<uint8_t> plain(ONLINE_DATA_SIZE);
    // The cast keeps the low byte: index 86 gives 258, stored as 2.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 3);
    const std::vector<uint8_t> file = zvtools::WriteOnlineDataFile(plain);
    const std::string path = (dir.Path() / "online.dat").string();
    zvtest::SMutationPlan plan;
    plan.Seed = 1101;
    plan.HeaderBytes = 16;
    plan.RandomCount = 100;
    zvtest::ForEachMutant(file, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              dir.Write("online.dat", m.Bytes);
                              uint8_t data[ONLINE_DATA_SIZE] = {};
                              // The result counts bytes in data, so anything above
                              // ONLINE_DATA_SIZE would mean a write past the array.
                              EXPECT_LE(ReadOnlineData(path, data), ONLINE_DATA_SIZE) << m.Label;
                          });
}

namespace
{

// Gives fixed answers, so that only the script text varies from mutant to mutant.
class Progress : public ICatalogueProgress
{
public:
    bool IsRaceUnlocked(uint32_t) const override { return true; }
    int32_t CountWonCards() const override { return 1; }
};

} // namespace

TEST(MalformedInput, CatalogueScriptsReturnForEveryMutant)
{
    zvtest::TempDir dir;
    // The kernel paths below are relative, so the working directory must be the temporary one.
    // Declared after dir, chdir is also undone before dir goes.
    zvtest::ScopedChdir chdir(dir.Path());
    zvtest::MessageBoxCapture boxes;
    // Drops a kernel left by an earlier test, whose paths would point elsewhere.
    DeleteKernel();
    VMRKERNEL::CKernel* kernel = GetKernel();
    kernel->SetPath("PATH_DATA", ".");
    kernel->SetPath("PATH_SCRIPTS", "Scripts");
    kernel->SetPath("PATH_TEXT", "Text");
    kernel->SetPath("PATH_GRAPHICS", "Graphics");
    // All files start out valid; the loop then damages one at a time, so each failure has a single
    // cause.
    for (const auto& f : zvtest::CATALOGUE_FILES)
        dir.Write(f.Path, f.Text);

    uint32_t seed = 1200;
    for (const auto& f : zvtest::CATALOGUE_FILES)
    {
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = 0;
        plan.RandomCount = 40;
        plan.AllTruncationsUpTo = 0;
        plan.SampledTruncations = 0;
        zvtest::ForEachTextMutant(f.Text, plan,
                                  [&](const std::string&, const std::string& text)
                                  {
                                      dir.Write(f.Path, text);
                                      Progress progress;
                                      CCatalogue catalogue;
                                      catalogue.SetProgress(&progress);
                                      catalogue.LoadCatalogue(0);
                                      // Both loops step outside the valid range on purpose: city
                                      // starts at -1, and i runs from -1 to n. With three races
                                      // that asks for -1, 0, 1, 2 and 3, of which the first and
                                      // the last do not exist.
                                      for (int32_t city = -1; city < 4; ++city)
                                      {
                                          const int32_t n = catalogue.CountCityRaces(city, false, false);
                                          for (int32_t i = -1; i <= n; ++i)
                                              catalogue.GetCityRace(city, i, false, true, false);
                                      }
                                      for (int32_t cls = -1; cls < 6; ++cls)
                                          catalogue.GetCarOfClass(cls, 0);
                                      catalogue.FindCarInClassLists(50100);
                                      catalogue.CountWonCards();
                                      // A mutant may raise message boxes; they are taken without a
                                      // check, because reporting bad text is allowed and only a
                                      // crash or a hang is not.
                                      boxes.Take();
                                  });
        // Restores the valid text before the next file is damaged.
        dir.Write(f.Path, f.Text);
    }
    // Its paths belong to this test's folder, so the kernel must not live on into other tests.
    DeleteKernel();
}
