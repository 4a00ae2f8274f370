/*
 * Checks reading and writing of ini files as text on disk. Values are read either through a loaded
 * IniFile or through a call that takes the path, and both must agree. Writing changes one key and
 * is compared byte for byte with the whole expected file, so comments, blank lines, line endings
 * and a leading signature are covered too. The last test makes the save fail and expects the old
 * content.
 */
#include "platform/os/Ini.h"
#include "platform/os/UserFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{

// Works on the raw bytes, so "\r\n" and a UTF-8 signature stay visible to the comparisons.
std::string ReadText(const std::filesystem::path& p)
{
    const auto bytes = zvtest::ReadFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(Ini, ReadsAsThePrivateProfileFunctionsDo)
{
    zvtest::TempDir dir;
    const std::string path = dir.Write("config.ini", "; settings\n"
                                                     "[General]\n"
                                                     "Version=1100\n"
                                                     "version=7\n"
                                                     "Language = 2 \n"
                                                     "Empty=\n"
                                                     "Name=\"Quoted text\"\n"
                                                     "[Input]\n"
                                                     "axis_3=50abc\n"
                                                     "axis_4=abc\n"
                                                     "ff_max=-300\n"
                                                     "ff_steering=0x1F4\n"
                                                     "; axis_5=9\n")
                                 .string();
    // Each default differs from the wanted value wherever the key should be found, so a failed
    // lookup cannot pass for a success. A hexadecimal value is understood as well: 0x1F4 is 500.
    const struct
    {
        const char* section;
        const char* key;
        int def;
        int want;
    } ints[] = {
        {"General", "Version", 500, 1100}, // the first of a repeated key
        {"GENERAL", "version", 500, 1100}, // names without regard to case
        {"general", "LANGUAGE", 0, 2},     // trimmed
        {"General", "Empty", 42, 42},      // an empty value gives the default
        {"General", "Missing", 500, 500},  {"Missing", "Version", 500, 500},
        {"Input", "axis_3", 0, 50}, // the leading number only
        {"Input", "axis_4", 9, 0},  // no digits: 0, not the default
        {"Input", "ff_max", 0, -300},      {"Input", "ff_steering", 0, 500},
        {"Input", "axis_5", 1, 1}, // commented out
    };
    plat::os::IniFile ini;
    ASSERT_TRUE(ini.Load(path));
    for (const auto& c : ints)
    {
        EXPECT_EQ(ini.GetInt(c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
        // The same question goes to the loaded file and to the path, so the two ways cannot drift
        // apart.
        EXPECT_EQ(plat::os::ReadIniInt(path, c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
    }
    // The quotes around the value are removed.
    EXPECT_EQ(ini.GetString("general", "name", "x"), "Quoted text");
    EXPECT_EQ(ini.GetString("General", "Nothing", "fallback"), "fallback");
    // A file that does not exist behaves like a missing key and gives the default.
    EXPECT_EQ(plat::os::ReadIniInt(dir.Str() + "/absent.ini", "General", "Version", 500), 500);
}

TEST(Ini, WritingOneKeyKeepsTheRestOfTheFile)
{
    zvtest::TempDir dir;
    // The text has Windows line ends, comments in and after the sections, and blank lines between
    // them, all of which must come through a write unchanged.
    const std::string original = "; user settings\r\n"
                                 "[General]\r\n"
                                 "Version=1100\r\n"
                                 "; language follows\r\n"
                                 "language=0\r\n"
                                 "\r\n"
                                 "[Input]\r\n"
                                 "axis_0=2500\r\n"
                                 "\r\n"
                                 "; end of file\r\n";
    // Section and key are found without regard to case. A replaced line takes the key as the
    // caller spells it, so "language=0" becomes "Language=2", while the section header keeps its
    // own spelling.
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
        std::string want;
    } cases[] = {
        // replaced in place, keeping the key's line ending
        {"GENERAL", "Language", "2",
         "; user settings\r\n[General]\r\nVersion=1100\r\n; language follows\r\nLanguage=2\r\n\r\n[Input]\r\n"
         "axis_0=2500\r\n\r\n; end of file\r\n"},
        // a new key goes after the section's last line (a comment counts), before its blank lines
        {"general", "ff_max", "300",
         "; user settings\r\n[General]\r\nVersion=1100\r\n; language follows\r\nlanguage=0\r\nff_max=300\r\n"
         "\r\n[Input]\r\naxis_0=2500\r\n\r\n; end of file\r\n"},
        {"input", "axis_1", "9",
         "; user settings\r\n[General]\r\nVersion=1100\r\n; language follows\r\nlanguage=0\r\n\r\n[Input]\r\n"
         "axis_0=2500\r\n\r\n; end of file\r\naxis_1=9\r\n"},
        // a new section at the end
        {"Video", "Windowed", "1", original + "[Video]\r\nWindowed=1\r\n"},
    };
    for (const auto& c : cases)
    {
        // The original is written anew for each case, so no case builds on the result of another.
        const std::string path = dir.Write("config.ini", original).string();
        ASSERT_TRUE(plat::os::WriteIniString(path, c.section, c.key, c.value)) << c.key;
        EXPECT_EQ(ReadText(path), c.want) << c.key;
    }

    // A missing file is created; a last line without an ending gets one.
    const std::string fresh = dir.Str() + "/fresh.ini";
    ASSERT_TRUE(plat::os::WriteIniString(fresh, "General", "Language", "1"));
    // With no earlier lines to follow, the new file gets plain "\n" line ends.
    EXPECT_EQ(ReadText(fresh), "[General]\nLanguage=1\n");
    const std::string open = dir.Write("open.ini", "[General]\nVersion=1").string();
    ASSERT_TRUE(plat::os::WriteIniString(open, "General", "Language", "5"));
    EXPECT_EQ(ReadText(open), "[General]\nVersion=1\nLanguage=5\n");
    EXPECT_EQ(plat::os::ReadIniInt(open, "general", "language", 0), 5);

    // A leading UTF-8 signature hides nothing from the writer and stays.
    const std::string withSignature = dir.Write("signed.ini", "\xEF\xBB\xBF[General]\nLanguage=0\n").string();
    ASSERT_TRUE(plat::os::WriteIniString(withSignature, "General", "Language", "2"));
    // If the signature were taken as part of the first line, [General] would not be found and a
    // second section would be added at the end.
    EXPECT_EQ(ReadText(withSignature), "\xEF\xBB\xBF[General]\nLanguage=2\n");
    EXPECT_EQ(plat::os::ReadIniInt(withSignature, "General", "Language", 0), 2);

    // A value with a line break would forge a second key: refused.
    EXPECT_FALSE(plat::os::WriteIniString(open, "General", "Language", "1\n[Evil]\nx=1"));
    // The refused write has left the result of the earlier one in place.
    EXPECT_EQ(ReadText(open), "[General]\nVersion=1\nLanguage=5\n");
}

TEST(Ini, AFailedWriteLeavesTheFileAsItWas)
{
    zvtest::TempDir dir;
    const std::string path = dir.Write("config.ini", "[General]\nLanguage=3\n").string();
    // The fault is a global setting and stays on until it is taken back.
    plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::Write);
    // An EXPECT lets the test run on after a failure, so the fault is cleared in any case. An
    // ASSERT here could return early and make the saves of later tests fail.
    EXPECT_FALSE(plat::os::WriteIniString(path, "General", "Language", "1"));
    plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
    // The old value is still there in full: a failed save neither empties nor half writes the
    // file.
    EXPECT_EQ(ReadText(path), "[General]\nLanguage=3\n");
}
