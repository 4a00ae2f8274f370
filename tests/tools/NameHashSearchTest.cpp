// Names found for a given engine hash: the sample's breakable crate.
#include "tools/NameHashSearch.h"

#include "engine/kernel/HashName.h"
#include "support/TestSupport.h"
#include "tools/SampleTracks.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(NameHashSearch, FindsANameOfThePrefixWithTheHash)
{
    struct
    {
        const char* Prefix;
        uint32_t Target;
    } cases[] = {{"Crate", zvtools::SAMPLE_BREAKABLE_TYPE_ID}, {"Cone", 0x12345678}, {"Lamp", 0x0BADF00D}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Prefix);
        const std::string name = zvtools::FindNameWithHash(c.Prefix, c.Target);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.rfind(c.Prefix, 0), 0u);
        EXPECT_LE(name.size(), std::string(c.Prefix).size() + 6);
        EXPECT_EQ(HashName(name.c_str()), c.Target);
    }
    // A prefix that already has the hash is its own answer.
    EXPECT_EQ(zvtools::FindNameWithHash("Crate", HashName("Crate")), "Crate");
}

// The crate the sample tracks place is the type the game breaks, and its
// name is the one the search gives; the shared object script defines it.
TEST(NameHashSearch, TheSampleCrateIsTheBreakableType)
{
    EXPECT_EQ(zvtools::FindNameWithHash("Crate", zvtools::SAMPLE_BREAKABLE_TYPE_ID),
              zvtools::SAMPLE_BREAKABLE_TYPE);
    EXPECT_EQ(HashName(zvtools::SAMPLE_BREAKABLE_TYPE), zvtools::SAMPLE_BREAKABLE_TYPE_ID);
    const std::vector<uint8_t> script =
        zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample/Scripts/Tracks/Autorun/Objects.def");
    const std::string text(script.begin(), script.end());
    EXPECT_NE(text.find(std::string("DefineTrackObject(\"") + zvtools::SAMPLE_BREAKABLE_TYPE + "\")"),
              std::string::npos);
}

} // namespace
