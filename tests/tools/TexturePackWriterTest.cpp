// Texture packs: the header, the entries one after another, the ids the
// engine keys textures by, and the spoiled variants the reader's tests use.
#include "tools/TexturePackWriter.h"

#include <gtest/gtest.h>

using namespace zvtools;

namespace
{

uint32_t Word(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

std::vector<uint8_t> FakeDds(size_t size, uint8_t fill)
{
    std::vector<uint8_t> bytes(size, fill);
    bytes[0] = 'D', bytes[1] = 'D', bytes[2] = 'S', bytes[3] = ' ';
    return bytes;
}

const std::vector<STexturePackEntry> ENTRIES = {
    {"cone", FakeDds(130, 1)}, {"Barrier", FakeDds(128, 2)}, {"tyre", FakeDds(140, 3)}};

} // namespace

TEST(TexturePackWriter, IdsAreTheUpperCasedNameHash)
{
    // The engine's name hash of "A" and "AB"; the name is upper-cased first,
    // ASCII letters only.
    EXPECT_EQ(TexturePackId("A"), 0x41u);
    EXPECT_EQ(TexturePackId("ab"), 0x20C2u);
    EXPECT_EQ(TexturePackId("aB"), TexturePackId("AB"));
    EXPECT_EQ(TexturePackId("cone_2"), TexturePackId("CONE_2"));
    EXPECT_EQ(TexturePackId("\xE9"), 0xFFFFFFE9u); // a byte above 0x7F is added as a signed value, not folded
    EXPECT_EQ(TexturePackId(""), 0u);
}

TEST(TexturePackWriter, HeaderThenEntriesUpToTheEnd)
{
    STexturePackLayout layout;
    const auto pack = WriteTexturePack(ENTRIES, {}, &layout);
    ASSERT_EQ(layout.Entries.size(), ENTRIES.size());
    EXPECT_EQ(Word(pack, 0), 13449u);
    EXPECT_EQ(Word(pack, 4), 3u);

    size_t at = 8;
    for (size_t i = 0; i < ENTRIES.size(); ++i)
    {
        SCOPED_TRACE(ENTRIES[i].Name);
        EXPECT_EQ(layout.Entries[i], at);
        EXPECT_EQ(Word(pack, at), ENTRIES[i].Bytes.size());
        EXPECT_EQ(Word(pack, at + 4), TexturePackId(ENTRIES[i].Name));
        EXPECT_TRUE(
            std::equal(ENTRIES[i].Bytes.begin(), ENTRIES[i].Bytes.end(), pack.begin() + long(at + 8)));
        at += 8 + ENTRIES[i].Bytes.size();
    }
    EXPECT_EQ(at, pack.size()); // nothing after the last entry

    const auto empty = WriteTexturePack({});
    EXPECT_EQ(empty, (std::vector<uint8_t>{0x89, 0x34, 0, 0, 0, 0, 0, 0}));
}

TEST(TexturePackWriter, FaultsSpoilOnlyWhatTheyName)
{
    STexturePackLayout layout;
    const auto good = WriteTexturePack(ENTRIES, {}, &layout);
    struct Case
    {
        const char* Name;
        STexturePackFaults Faults;
        std::vector<std::pair<size_t, uint32_t>> Words; // file offset, expected word where it differs
    };
    STexturePackFaults magic, count, last, middle, bad;
    magic.Magic = 0x3488;
    count.Count = 7;
    last.OversizedEntry = 2;
    middle.OversizedEntry = 1;
    middle.Overrun = 100;
    bad.BadTextureEntry = 1;
    const size_t e1 = layout.Entries[1], e2 = layout.Entries[2];
    const std::vector<Case> cases = {
        {"wrong magic", magic, {{0, 0x3488}}},
        {"count above the data", count, {{4, 7}}},
        {"last entry past the end", last, {{e2, uint32_t(good.size() - (e2 + 8) + 1)}}},
        // Its bytes now reach over the following entry and 100 bytes further.
        {"middle entry past the end", middle, {{e1, uint32_t(good.size() - (e1 + 8) + 100)}}},
        {"bad DDS", bad, {{e1 + 8, (Word(good, e1 + 8) & ~0xFFu) | 'X'}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const auto spoiled = WriteTexturePack(ENTRIES, c.Faults);
        ASSERT_EQ(spoiled.size(), good.size());
        auto expected = good;
        for (const auto& [at, word] : c.Words)
            for (int b = 0; b < 4; ++b)
                expected[at + b] = uint8_t(word >> (8 * b));
        EXPECT_EQ(spoiled, expected);
    }
}
