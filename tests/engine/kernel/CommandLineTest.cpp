/*
 * Checks how a command line is split into options and the values that follow them. ParseArgs puts
 * a program path in front of a row's arguments and returns the parsed line; the table test
 * compares the option count, presence and value list for one named option per row, and a second
 * test reuses one parser.
 */
#include "engine/kernel/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Values = std::vector<std::string>;

struct SCase
{
    std::vector<const char*> Args; // after the program path
    int32_t Options;
    const char* Name; // an option to look at
    bool Present;
    Values Expected; // its values when present
};

CCommandLine ParseArgs(const std::vector<const char*>& args, int32_t* count = nullptr)
{
    // Parse skips argv[0], so without this entry the first real argument would be lost.
    std::vector<const char*> argv{"zorvane"};
    argv.insert(argv.end(), args.begin(), args.end());
    CCommandLine line;
    const int32_t n = line.Parse(int(argv.size()), argv.data());
    if (count)
        *count = n;
    return line;
}
} // namespace

TEST(CommandLine, OptionsTakeTheirValues)
{
    // In the row with -a twice, y, the first value after the repeat, is dropped, while z joins x
    // in the existing entry; the option still counts once.
    const SCase cases[] = {
        {{"-resetprofile"}, 1, "-resetprofile", true, {}},
        {{"-resetprofile", "x"}, 1, "-resetprofile", true, {"x"}},
        {{"resetprofile"}, 0, "-resetprofile", false, {}},
        {{"-ResetProfile"}, 1, "-resetprofile", false, {}},
        {{"-a", "1", "2", "-b"}, 2, "-a", true, {"1", "2"}},
        {{"-a", "1", "2", "-b"}, 2, "-b", true, {}},
        {{"-a", "-7"}, 1, "-a", true, {"-7"}},                    // a dash and a digit is a value
        {{"-7", "-a"}, 1, "-a", true, {}},                        // and before any option, ignored
        {{"-"}, 0, "-", false, {}},                               // one character alone is not an option
        {{"-a", "x", "-a", "y", "z"}, 1, "-a", true, {"x", "z"}}, // the first entry stays
        {{}, 0, "-a", false, {}},
    };
    for (const SCase& c : cases)
    {
        int32_t count = -1;
        const CCommandLine line = ParseArgs(c.Args, &count);
        std::string label;
        for (const char* a : c.Args)
            label += std::string(a) + " ";
        EXPECT_EQ(count, c.Options) << label;
        EXPECT_EQ(line.HasOption(c.Name), c.Present) << label;
        const Values* values = line.GetValues(c.Name);
        // An option without values gives an empty list, not null; null means the option is absent.
        ASSERT_EQ(values != nullptr, c.Present) << label;
        if (values)
        {
            EXPECT_EQ(*values, c.Expected) << label;
        }
    }
}

TEST(CommandLine, ParsingAgainStartsAfresh)
{
    std::vector<const char*> argv{"zorvane", "-resetprofile"};
    CCommandLine line;
    EXPECT_EQ(line.Parse(int(argv.size()), argv.data()), 1);
    // With a count of 1 just the program path is read, although argv still holds the option.
    EXPECT_EQ(line.Parse(1, argv.data()), 0);
    EXPECT_FALSE(line.HasOption("-resetprofile"));
    EXPECT_FALSE(line.HasOption(nullptr));
}
