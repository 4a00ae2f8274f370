#include "platform/os/Path.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using plat::os::PathOrigin;

TEST(Path, ResolvesWithoutRegardToCase)
{
    zvtest::TempDir dir;
    dir.Write("Graphics/Interface/Font.fnt", "f");
    zvtest::ScopedChdir cd(dir.Path());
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
    const char* refused[] = {"/etc/passwd", "\\etc", "..\\x", "a\\..\\..\\b", "C:\\Windows"};
    for (const char* p : refused)
    {
        std::string out;
        EXPECT_FALSE(plat::os::ResolvePath(p, PathOrigin::Data, out)) << p;
        EXPECT_FALSE(plat::os::IsSafeDataPath(p)) << p;
    }
    std::string out;
    EXPECT_TRUE(plat::os::ResolvePath("/tmp", PathOrigin::Program, out));
    EXPECT_EQ(out, "/tmp");
}

TEST(Path, ListingIsSortedWithoutRegardToCase)
{
    zvtest::TempDir dir;
    for (const char* n : {"b.def", "A.def", "c.DEF", "readme.txt"})
        dir.Write(n, "");
    dir.Write("Sub/x.def", "");
    const auto names = plat::os::ListFolder(dir.Str(), "*.def");
    EXPECT_EQ(names, (std::vector<std::string>{"A.def", "b.def", "c.DEF"}));
    EXPECT_EQ(plat::os::ListFolder(dir.Str(), "*", true), (std::vector<std::string>{"Sub"}));
}
