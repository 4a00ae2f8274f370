/*
 * Checks that ReadOnlineData gives back the plain bytes of a file written by WriteOnlineDataFile,
 * returns how many it read, and leaves the rest of the buffer alone.
 */
#include "game/data/OnlineData.h"
#include "support/TestSupport.h"
#include "tools/OnlineDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(OnlineData, ReadsAndUnscramblesTheFile)
{
    zvtest::TempDir dir;
    std::vector<uint8_t> plain(ONLINE_DATA_SIZE);
    // 37 is odd, so 256 bytes in a row are all different and a misplaced byte shows.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 37 + 1);
    const std::vector<uint8_t> stored = zvtools::WriteOnlineDataFile(plain);
    EXPECT_NE(stored, plain);
    const std::string path = dir.Write("online.dat", stored).string();

    uint8_t data[ONLINE_DATA_SIZE] = {};
    EXPECT_EQ(ReadOnlineData(path, data), ONLINE_DATA_SIZE);
    EXPECT_EQ(std::memcmp(data, plain.data(), ONLINE_DATA_SIZE), 0);
}

TEST(OnlineData, MissingOrShortFilesAreSilent)
{
    zvtest::TempDir dir;
    uint8_t data[ONLINE_DATA_SIZE];
    // The fill value reveals any write: a missing file must change nothing, a ten-byte file only
    // the first ten bytes.
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(ReadOnlineData((dir.Path() / "online.dat").string(), data), 0u);
    EXPECT_EQ(data[0], 0xEE);

    const std::vector<uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::string path = dir.Write("online.dat", zvtools::WriteOnlineDataFile(plain)).string();
    EXPECT_EQ(ReadOnlineData(path, data), plain.size());
    EXPECT_EQ(std::memcmp(data, plain.data(), plain.size()), 0);
    EXPECT_EQ(data[plain.size()], 0xEE); // the rest is left as it was
}
