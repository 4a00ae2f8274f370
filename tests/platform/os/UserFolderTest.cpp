/*
 * Tests how the user's data folder is worked out from the environment, and that an atomic save
 * either replaces a file completely or leaves it as it was. ScopedEnv changes a variable for one
 * block, so each expectation depends only on the values set just above it, and TempDir keeps the
 * created folders away from the real home. The save test turns on one fault at a time and sets it
 * back to None before looking at the file.
 */
#include "platform/os/UserFolder.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : Name(name)
    {
        if (const char* old = std::getenv(name))
        {
            HadOld = true;
            // Copied, because the setenv or unsetenv below may invalidate the pointer that getenv
            // returned.
            Old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (HadOld)
            setenv(Name, Old.c_str(), 1);
        else
            unsetenv(Name);
    }

private:
    // Not copied, so the name must stay valid until the destructor has run; the tests pass string
    // literals.
    const char* Name;
    // Tells a variable that was unset from one that was set but empty, so that either is restored
    // exactly.
    bool HadOld = false;
    std::string Old;
};

std::string ReadText(const fs::path& p)
{
    const auto bytes = zvtest::ReadFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(UserFolder, ComesFromXdgDataHomeOrTheHomeFolder)
{
    zvtest::TempDir dir;
    {
        ScopedEnv xdg("XDG_DATA_HOME", (dir.Str() + "/data/").c_str());
        EXPECT_EQ(plat::os::GetDocumentsFolder(), dir.Str() + "/data");
        const std::string user = plat::os::GetUserFolder();
        EXPECT_EQ(user, dir.Str() + "/data/Zorvane");
        EXPECT_TRUE(fs::is_directory(user)); // created with its parents
        EXPECT_EQ(plat::os::GetUserFolder(), user);
    }
    // Unset, empty or relative: the default under HOME.
    ScopedEnv home("HOME", (dir.Str() + "/home").c_str());
    // The cast is needed because the elements of a braced list must all deduce to one type, and
    // nullptr has a type of its own.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/data"})
    {
        ScopedEnv xdg("XDG_DATA_HOME", value);
        EXPECT_EQ(plat::os::GetDocumentsFolder(), dir.Str() + "/home/.local/share")
            << (value ? value : "unset");
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(plat::os::GetUserFolder(), dir.Str() + "/home/.local/share/Zorvane");
    EXPECT_TRUE(fs::is_directory(dir.Path() / "home/.local/share/Zorvane"));
}

TEST(UserFolder, AtomicSaveReplacesWholeOrNotAtAll)
{
    zvtest::TempDir dir;
    const fs::path file = dir.Write("profile.dat", "old contents");
    ASSERT_TRUE(plat::os::SaveFileAtomically(file.string(), std::string("new contents, longer")));
    EXPECT_EQ(ReadText(file), "new contents, longer");

    for (auto fault : {plat::os::AtomicSaveFault::Write, plat::os::AtomicSaveFault::Rename})
    {
        plat::os::SetAtomicSaveFault(fault);
        EXPECT_FALSE(plat::os::SaveFileAtomically(file.string(), std::string("broken")));
        plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
        EXPECT_EQ(ReadText(file), "new contents, longer");
        // No temporary file is left behind.
        int entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path()))
            ++entries;
        EXPECT_EQ(entries, 1);
    }

    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(plat::os::SaveFileAtomically(dir.Str() + "/missing/x.dat", std::string("x")));
    // A new file and an empty one.
    ASSERT_TRUE(plat::os::SaveFileAtomically(dir.Str() + "/empty.dat", nullptr, 0));
    // A null pointer is accepted together with a size of 0.
    EXPECT_EQ(fs::file_size(dir.Path() / "empty.dat"), 0u);
}
