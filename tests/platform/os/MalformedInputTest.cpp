// INI files are fed seeded mutants of a valid one, from text and from disk;
// every read must return, with a value or the default.
#include "platform/os/Ini.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

TEST(MalformedInput, IniFilesReturnForEveryMutant)
{
    // The folder is declared first because both routes below share its config.ini: the valid text
    // is built there, and each mutant later overwrites it.
    zvtest::TempDir dir;
    const std::string path = (dir.Path() / "config.ini").string();
    ASSERT_TRUE(plat::os::WriteIniString(path, "General", "Language", "1"));
    ASSERT_TRUE(plat::os::WriteIniString(path, "General", "Name", "Driver One"));
    ASSERT_TRUE(plat::os::WriteIniString(path, "Video", "Width", "-1280"));
    ASSERT_TRUE(plat::os::WriteIniString(path, "Video", "Depth", "0x20"));
    // Reading back in binary gives the mutator the exact bytes that WriteIniString left on disk,
    // line ends included.
    std::ifstream in(path, std::ios::binary);
    const std::string valid((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(valid.empty());

    zvtest::SMutationPlan plan;
    // A fixed seed yields the same mutants on each run, so the label printed with a failure can be
    // found again.
    plan.Seed = 1301;
    plan.HeaderBytes = 0;
    plan.RandomCount = 400;
    zvtest::ForEachTextMutant(valid, plan,
                              [&](const std::string& label, const std::string& text)
                              {
                                  // A fresh object per mutant keeps keys of an earlier text from
                                  // answering for this one.
                                  plat::os::IniFile ini;
                                  ini.LoadText(text);
                                  zvtest::AskEveryIniKey(ini);
                                  dir.Write("config.ini", text);
                                  // No valid section is called Nowhere, so the default 42 must
                                  // come back. The result of the read after it is dropped, because
                                  // a mutation may have changed Name.
                                  EXPECT_EQ(plat::os::ReadIniInt(path, "Nowhere", "Key", 42), 42) << label;
                                  plat::os::ReadIniString(path, "General", "Name", "x");
                              });
}

TEST(MalformedInput, IniNumbersReturnForEveryForm)
{
    // The numbers sit just outside limits: 2147483648 is one above the signed 32-bit range,
    // -2147483649 one below it, and twenty nines exceed 64 bits. Results are ignored, as only
    // returning counts.
    const char* const texts[] = {"",
                                 "-",
                                 "+",
                                 "0x",
                                 "0xFFFFFFFFFFFFFFFF",
                                 "99999999999999999999",
                                 "-2147483649",
                                 "2147483648",
                                 "\t 12 junk",
                                 "\xFF\xFE",
                                 "1e400",
                                 "-0x80000000"};
    for (const char* t : texts)
        plat::os::ParseIniInt(t);
}
