/*
 * Checks that paths written with backslashes and in any case find the real files on a
 * case-sensitive disk, and that data paths cannot leave their root. Lookups rely on cached folder
 * listings, so several tests change a folder and then resolve again to see whether the cache
 * noticed. Most tests make a temporary folder the current directory first, because relative data
 * paths start there.
 */
#include "platform/os/Path.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

using plat::os::PathOrigin;

TEST(Path, ResolvesWithoutRegardToCase)
{
    zvtest::TempDir dir;
    dir.Write("Graphics/Interface/Font.fnt", "f");
    zvtest::ScopedChdir cd(dir.Path());
    // Parts that exist take the spelling on disk, and parts that do not are kept as written: in
    // the last case graphics becomes Graphics while missing and X.def stay. A leading dot folder
    // is dropped.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"graphics\\INTERFACE\\font.FNT", "Graphics/Interface/Font.fnt"},
        {".\\Graphics\\Interface", "Graphics/Interface"},
        {"Graphics\\New\\file.txt", "Graphics/New/file.txt"},
        {"graphics\\missing\\X.def", "Graphics/missing/X.def"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        ASSERT_TRUE(plat::os::ResolvePath(c.in, PathOrigin::Data, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(Path, DataPathsMayNotEscape)
{
    // The fourth path looks harmless at its start: the first step up only cancels a, but the
    // second leaves the root.
    const char* refused[] = {"/etc/passwd", "\\etc", "..\\x", "a\\..\\..\\b", "C:\\Windows"};
    for (const char* p : refused)
    {
        std::string out;
        EXPECT_FALSE(plat::os::ResolvePath(p, PathOrigin::Data, out)) << p;
        EXPECT_FALSE(plat::os::IsSafeDataPath(p)) << p;
    }
    std::string out;
    // The same kind of absolute path is accepted when it comes from the program itself.
    EXPECT_TRUE(plat::os::ResolvePath("/tmp", PathOrigin::Program, out));
    EXPECT_EQ(out, "/tmp");
}

TEST(Path, ListingIsSortedWithoutRegardToCase)
{
    zvtest::TempDir dir;
    for (const char* n : {"b.def", "A.def", "c.DEF", "readme.txt"})
        dir.Write(n, "");
    dir.Write("Sub/x.def", "");
    // The pattern ignores case, so c.DEF matches, and subfolders are not entered, so Sub/x.def is
    // absent. With the third argument true, folders are listed in place of files.
    const auto names = plat::os::ListFolder(dir.Str(), "*.def");
    EXPECT_EQ(names, (std::vector<std::string>{"A.def", "b.def", "c.DEF"}));
    EXPECT_EQ(plat::os::ListFolder(dir.Str(), "*", true), (std::vector<std::string>{"Sub"}));
}

namespace
{
std::string Resolve(const std::string& path)
{
    std::string out;
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(plat::os::ResolvePath(path, PathOrigin::Data, out)) << path;
    return out;
}

// Runs a change with the folder's modification time put back afterwards, as
// when several changes land within one tick of the file system's clock: only
// the program's own invalidation can then tell the cache about them.
template <class F> void WithinOneTick(const std::filesystem::path& folder, F change)
{
    const auto before = std::filesystem::last_write_time(folder);
    change();
    std::filesystem::last_write_time(folder, before);
}
} // namespace

TEST(Path, ListingCacheFollowsTheProgramsOwnChanges)
{
    zvtest::TempDir dir;
    dir.Write("Data/A.def", "a");
    dir.Write("Data/B.def", "b");
    zvtest::ScopedChdir cd(dir.Path());
    const auto data = dir.Path() / "Data";
    ASSERT_EQ(Resolve("data\\a.DEF"), "Data/A.def"); // the listing of Data is now cached

    WithinOneTick(data,
                  []
                  {
                      // Opening for writing creates the file, so the cached listing of Data lacks
                      // it until OpenFile invalidates that folder.
                      std::FILE* f = plat::os::OpenFile("data\\New.def", "wb");
                      ASSERT_NE(f, nullptr);
                      std::fclose(f);
                  });
    EXPECT_EQ(Resolve("DATA\\new.def"), "Data/New.def");

    WithinOneTick(data, [] { EXPECT_TRUE(plat::os::RenameFile("data\\a.def", "Data\\Renamed.DEF")); });
    EXPECT_EQ(Resolve("data\\renamed.def"), "Data/Renamed.DEF");
    EXPECT_EQ(Resolve("data\\A.DEF"), "Data/A.DEF"); // gone: kept as written

    WithinOneTick(data, [] { EXPECT_TRUE(plat::os::RemoveFile("DATA\\b.def")); });
    // The name comes back as asked for. A stale listing would still answer with the removed file's
    // spelling, Data/B.def.
    EXPECT_EQ(Resolve("data\\b.DEF"), "Data/b.DEF");
    EXPECT_EQ(plat::os::ListFolder("data", "*.def"), (std::vector<std::string>{"New.def", "Renamed.DEF"}));

    // The new top folder changes the listing of the current directory, so that one has to be
    // invalidated too.
    WithinOneTick(dir.Path(), [] { EXPECT_TRUE(plat::os::CreateFolders("Saves\\Slot1")); });
    EXPECT_EQ(Resolve("SAVES\\slot1"), "Saves/Slot1");
}

TEST(Path, ChangesByOthersAreSeen)
{
    zvtest::TempDir dir;
    dir.Write("Data/A.def", "a");
    zvtest::ScopedChdir cd(dir.Path());
    const auto data = dir.Path() / "Data";
    ASSERT_EQ(Resolve("data\\a.def"), "Data/A.def");

    // A later modification time is enough to read the folder again.
    const auto before = std::filesystem::last_write_time(data);
    dir.Write("Data/Other.def", "o");
    // The time is set by hand, two seconds on, so the test does not depend on how finely the file
    // system keeps times.
    std::filesystem::last_write_time(data, before + std::chrono::seconds(2));
    EXPECT_EQ(Resolve("data\\OTHER.def"), "Data/Other.def");

    // Within one tick the change is seen once the folder is invalidated.
    WithinOneTick(data, [&] { dir.Write("Data/Third.def", "t"); });
    // The helper writes past the program's own functions, so the old listing is still in use and
    // the name stays as written.
    EXPECT_EQ(Resolve("data\\third.def"), "Data/third.def");
    plat::os::InvalidateFolder((dir.Path() / "Data").string());
    EXPECT_EQ(Resolve("data\\third.def"), "Data/Third.def");
}

TEST(Path, NamesThatDifferOnlyInCase)
{
    zvtest::TempDir dir;
    dir.Write("Text/Readme.TXT", "1");
    dir.Write("Text/README.txt", "2");
    dir.Write("Text/readme.txt", "3");
    zvtest::ScopedChdir cd(dir.Path());
    // For README.TXT no file matches exactly and all three match without case. README.txt is
    // chosen because a capital E sorts before a small e in bytes.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"text\\Readme.TXT", "Text/Readme.TXT"}, // the exact name wins
        {"text\\readme.txt", "Text/readme.txt"},
        {"text\\README.TXT", "Text/README.txt"}, // otherwise the first in byte order
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.in), c.out) << c.in;
    EXPECT_EQ(plat::os::ListFolder("TEXT", "*.txt"),
              (std::vector<std::string>{"README.txt", "Readme.TXT", "readme.txt"}));
}

TEST(Path, ProgramCreatePathsRefuseUnsafeDataPaths)
{
    zvtest::TempDir dir;
    zvtest::ScopedChdir cd(dir.Path());
    // Each call must refuse before touching the disk. The last check looks in the parent folder,
    // where this file would have landed.
    EXPECT_EQ(plat::os::OpenFile("..\\x.txt", "wb", PathOrigin::Data), nullptr);
    EXPECT_FALSE(plat::os::CreateFolders("/tmp/zv-never", PathOrigin::Data));
    EXPECT_FALSE(plat::os::RemoveFile("a\\..\\..\\x", PathOrigin::Data));
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "x.txt"));
}

TEST(Path, ConcurrentLookupsAndInvalidations)
{
    zvtest::TempDir dir;
    for (int i = 0; i < 20; ++i)
        dir.Write("Data/File" + std::to_string(i) + ".def", "x");
    const std::string root = dir.Str();
    std::vector<std::thread> threads;
    // Threads only count mismatches here, and the total is checked once after all of them are
    // joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    // The offset by t makes the threads ask for different files at the same step.
                    const int n = (i + t) % 20;
                    std::string out;
                    // The root is absolute, which only the program origin allows. The return value
                    // is not needed: a failed lookup would not leave the expected path in out.
                    plat::os::ResolvePath(root + "\\DATA\\file" + std::to_string(n) + ".DEF",
                                          PathOrigin::Program, out);
                    if (out != root + "/Data/File" + std::to_string(n) + ".def")
                        ++wrong;
                    // One thread drops the listing on every tenth step, 20 times in all, while the
                    // others may be reading it.
                    if (t == 0 && i % 10 == 0)
                        plat::os::InvalidateFolder(root + "/Data");
                }
            });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
