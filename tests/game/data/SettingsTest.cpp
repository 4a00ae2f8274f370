/*
 * Checks how settings are read from a default config.ini in a data folder and from the user's own
 * copy in the user folder. Each test writes one or both files, sets the interface language through
 * the environment, calls LoadSettings, and then looks at the returned settings, the input manager
 * it filled and the user file on disk. The environment must be set before the load, because the
 * language of a newly made user file comes from it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/kernel/InputManager.h"
#include "game/data/Settings.h"
#include "platform/os/Ini.h"
#include "platform/os/UserFolder.h"
#include "support/TestSupport.h"

namespace
{

// Tests tell by the dead zone of axis 0 where a value came from: 3000 is this file, 7000 a user
// file, and 2500 the input manager's own default.
const char* const DEFAULT_CONFIG = "[General]\r\nVersion=1100\r\nLanguage=0\r\n\r\n[Input]\r\n"
                                   "axis_0=3000\r\nlinearity_axis_0=16384\r\nff_max=20000\r\n";

// A user folder under a fresh XDG_DATA_HOME, a data folder, and the
// interface language, each test on its own.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before GetUserFolder, so that the folder lies under the temporary home and not
        // under the real one.
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        SetUiLanguage("en_GB.UTF-8");
        UserFolder = plat::os::GetUserFolder();
        ASSERT_FALSE(UserFolder.empty());
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        unsetenv("LC_ALL");
    }
    // LC_ALL overrides the other locale variables, so the machine's own language does not matter.
    // The last argument replaces a value that is already set.
    static void SetUiLanguage(const char* locale) { setenv("LC_ALL", locale, 1); }
    void WriteDefault(const std::string& text) const { Data.Write("config.ini", text); }
    void WriteUser(const std::string& text) const
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a load reads it. Binary mode keeps the line endings as given.
        std::ofstream(GetUserSettingsPath(UserFolder), std::ios::binary) << text;
    }
    std::string ReadUser() const
    {
        // A file that cannot be opened gives an empty string, which is how a test sees that no
        // user file exists.
        std::ifstream in(GetUserSettingsPath(UserFolder), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    SSettings Load() { return LoadSettings(Data.Str().c_str(), UserFolder, Input); }

    zvtest::TempDir Home;
    zvtest::TempDir Data;
    std::string UserFolder;
    CInputManager Input;
};

TEST_F(SettingsTest, MissingUserFileIsCopiedWithTheInterfaceLanguage)
{
    WriteDefault(DEFAULT_CONFIG);
    SetUiLanguage("fr_FR.UTF-8");
    const SSettings settings = Load();
    // The default file says 0, so 2 can only come from the French interface language.
    EXPECT_EQ(settings.LanguageIndex, 2);
    EXPECT_FLOAT_EQ(settings.DefaultSettingsVersion, 1.1f);
    const std::string user = ReadUser();
    EXPECT_NE(user.find("axis_0=3000"), std::string::npos);
    EXPECT_NE(user.find("Language=2"), std::string::npos);
    // The key was changed in place: the old value is gone, not followed by a second Language line.
    EXPECT_EQ(user.find("Language=0"), std::string::npos);
    EXPECT_FLOAT_EQ(Input.GetAxisDeadZone(0), 3000.0f);
    // The file value is a share of 32768, so 16384 gives 0.5.
    EXPECT_FLOAT_EQ(Input.GetAxisSmoothing(0), 0.5f);
}

TEST_F(SettingsTest, UserFileOlderThanOnePointOneIsReplaced)
{
    struct Case
    {
        int Version;
        bool Replaced;
    };
    // Version holds thousandths, so 1100 is 1.1. The cases on either side of the limit show that
    // 1099 is replaced and 1100 itself is kept.
    for (const Case c : {Case{1099, true}, Case{500, true}, Case{1100, false}, Case{1200, false}})
    {
        SCOPED_TRACE(c.Version);
        WriteDefault(DEFAULT_CONFIG);
        SetUiLanguage("de_DE.UTF-8");
        WriteUser("[General]\nVersion=" + std::to_string(c.Version) + "\nLanguage=3\n[Input]\naxis_0=7000\n");
        // A new manager for each case, so a dead zone from the case before cannot pass for this
        // one's.
        CInputManager input;
        const SSettings settings = LoadSettings(Data.Str().c_str(), UserFolder, input);
        // A replaced file takes the German interface language, 1, and not the 3 of the old file or
        // the 0 of the default.
        EXPECT_EQ(settings.LanguageIndex, c.Replaced ? 1 : 3);
        EXPECT_FLOAT_EQ(input.GetAxisDeadZone(0), c.Replaced ? 3000.0f : 7000.0f);
    }
}

TEST_F(SettingsTest, UserFileThatCannotBeMadeLeavesEverythingAtItsDefault)
{
    for (const bool outdated : {true, false})
    {
        SCOPED_TRACE(outdated);
        WriteDefault(DEFAULT_CONFIG);
        SetUiLanguage("de_DE.UTF-8");
        const std::string old = "[General]\nVersion=1000\nLanguage=3\n[Input]\naxis_0=7000\n";
        if (outdated)
            WriteUser(old);
        else
            std::remove(GetUserSettingsPath(UserFolder).c_str());
        // Makes the final rename of a save fail, so the new user file never takes its place. The
        // fault is taken back right after the load, before the results are checked.
        plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::Rename);
        CInputManager input;
        const SSettings settings = LoadSettings(Data.Str().c_str(), UserFolder, input);
        plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
        // Neither the German interface language nor the old file's 3 is used, and the dead zone is
        // neither 3000 nor 7000.
        EXPECT_EQ(settings.LanguageIndex, 0);
        EXPECT_FLOAT_EQ(input.GetAxisDeadZone(0), 2500.0f);
        // A failed replacement leaves the outdated file as it was, and a failed first copy leaves
        // no file.
        EXPECT_EQ(ReadUser(), outdated ? old : "");
    }
}

TEST_F(SettingsTest, UserFileWithoutVersionIsReplaced)
{
    WriteDefault(DEFAULT_CONFIG);
    WriteUser("[General]\nLanguage=4\n");
    // A missing version counts as outdated, so the 4 is lost and the British interface language
    // set in SetUp gives 0.
    EXPECT_EQ(Load().LanguageIndex, 0);
}

TEST_F(SettingsTest, InputValuesAreRaisedToTheirMinimums)
{
    WriteDefault(DEFAULT_CONFIG);
    WriteUser("[General]\nVersion=1100\n[Input]\naxis_3=50\naxis_4=0\naxis_31=-20\nlinearity_axis_0=32768\n"
              "linearity_axis_1=10\nff_max=50\nff_steering=200\n");
    Load();
    struct Case
    {
        const char* Name;
        float Got;
        float Want;
    };
    // The values are read while this table is built, so it has to follow the load. A zero dead
    // zone leaves the default of 2500, while -20 is raised to 100. A linearity of 10 is raised to
    // 100 before the division, which gives about 0.003.
    const Case cases[] = {
        {"axis_3=50", Input.GetAxisDeadZone(3), 100.0f},
        {"axis_4=0 keeps the default", Input.GetAxisDeadZone(4), 2500.0f},
        {"axis_5 absent", Input.GetAxisDeadZone(5), 2500.0f},
        {"axis_31=-20", Input.GetAxisDeadZone(31), 100.0f},
        {"linearity_axis_0=32768", Input.GetAxisSmoothing(0), 1.0f},
        {"linearity_axis_1=10", Input.GetAxisSmoothing(1), 100.0f / 32768.0f},
        {"linearity_axis_2 absent", Input.GetAxisSmoothing(2), 1.0f},
        {"ff_max=50", Input.GetForceScale(), 100.0f},
        {"ff_steering=200", Input.GetSpringScale(), 500.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.Got, c.Want) << c.Name;
}

TEST_F(SettingsTest, LanguageOutsideTheTableReadsAsEnglish)
{
    WriteDefault(DEFAULT_CONFIG);
    // 6 is the last index in the table; 7 and -1 lie just outside it on either side and read as 0.
    for (const auto& [text, want] : {std::pair{"6", 6}, {"5", 5}, {"7", 0}, {"-1", 0}, {"100000", 0}})
    {
        SCOPED_TRACE(text);
        WriteUser(std::string("[General]\nVersion=1100\nLanguage=") + text + "\n");
        EXPECT_EQ(Load().LanguageIndex, want);
    }
}

TEST_F(SettingsTest, InterfaceLanguagesMapToTheTable)
{
    struct Case
    {
        const char* Locale;
        int Language;
    };
    // Only the language part counts, so Austrian German gives 1 and Canadian French 2. Languages
    // without an entry here, and the plain C locale, give 0.
    for (const Case c : {Case{"de_AT.UTF-8", 1}, Case{"fr_CA", 2}, Case{"es_ES", 3}, Case{"it_IT", 4},
                         Case{"pl_PL.UTF-8", 5}, Case{"pt_PT.UTF-8", 0}, Case{"C", 0}, Case{"ja_JP", 0}})
    {
        SCOPED_TRACE(c.Locale);
        SetUiLanguage(c.Locale);
        EXPECT_EQ(LanguageFromUiLanguage(plat::os::GetUserUiLanguage()), c.Language);
    }
}

TEST_F(SettingsTest, MissingDefaultFileLeavesOnlyTheLanguage)
{
    SetUiLanguage("it_IT.UTF-8");
    const SSettings settings = Load();
    // With no default file to read a version from, the setting keeps 0.5.
    EXPECT_FLOAT_EQ(settings.DefaultSettingsVersion, 0.5f);
    EXPECT_EQ(settings.LanguageIndex, 4);
    // Reads the file itself, with -1 for a missing key, to show that the language was written and
    // not just returned. The user file then holds no Version.
    EXPECT_EQ(plat::os::ReadIniInt(GetUserSettingsPath(UserFolder), "General", "Language", -1), 4);
    plat::os::IniFile user;
    ASSERT_TRUE(user.Load(GetUserSettingsPath(UserFolder)));
    EXPECT_FALSE(user.HasKey("General", "Version"));
    EXPECT_FLOAT_EQ(Input.GetAxisDeadZone(0), 2500.0f);
    EXPECT_FLOAT_EQ(Input.GetForceScale(), 20000.0f);
}

TEST_F(SettingsTest, NoUserFolderKeepsEverythingAtItsDefault)
{
    WriteDefault(DEFAULT_CONFIG);
    SetUiLanguage("fr_FR.UTF-8");
    // With an empty folder path even the default file's dead zone of 3000 is not taken over, and
    // the French interface language is ignored.
    const SSettings settings = LoadSettings(Data.Str().c_str(), "", Input);
    EXPECT_EQ(settings.LanguageIndex, 0);
    EXPECT_FLOAT_EQ(Input.GetAxisDeadZone(0), 2500.0f);
}

TEST_F(SettingsTest, WritingTheLanguageKeepsTheOtherKeys)
{
    WriteDefault(DEFAULT_CONFIG);
    // This first load makes the user file that the language is then written into.
    Load();
    EXPECT_TRUE(WriteSettingsLanguage(UserFolder, 6));
    EXPECT_FALSE(WriteSettingsLanguage(UserFolder, 7));
    // Still 6, so the refused 7 did not touch the file.
    EXPECT_EQ(Load().LanguageIndex, 6);
    EXPECT_FLOAT_EQ(Input.GetAxisDeadZone(0), 3000.0f);
}

} // namespace
