// The race's game-sound bank: the committed file is what the synthesiser
// writes today; it reads back with its 84 sub-sounds, the looped ones
// looped; and the sample cars' skid and gear-shift numbers land on skids
// and shifts.
#include "tools/SampleGameSounds.h"

#include "platform/audio/FsbReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using namespace zvtools;
namespace fs = std::filesystem;

TEST(SampleGameSounds, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleGameSounds(files, error)) << error;
    ASSERT_EQ(files.size(), 1u);
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    EXPECT_TRUE(zvtest::ReadFileBytes(content / files[0].Path) == files[0].Bytes)
        << files[0].Path << " is out of date: run build/asan/tools/zvsamplegamesounds content/sample";
}

TEST(SampleGameSounds, TheBankHoldsEverySoundTheRaceDefinesLoopedWhereTheCarsHoldThem)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleGameSounds(files, error));
    std::vector<plat::audio::SampleData> samples;
    ASSERT_TRUE(plat::audio::ReadFsb4(files[0].Bytes.data(), files[0].Bytes.size(), samples, error)) << error;
    ASSERT_EQ(samples.size(), SAMPLE_GAME_SOUND_COUNT);
    for (uint32_t i = 0; i < SAMPLE_GAME_SOUND_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const ESampleGameSound kind = SampleGameSoundKind(i);
        const bool held = kind == ESampleGameSound::Skid || kind == ESampleGameSound::Rain ||
                          kind == ESampleGameSound::Gravel || kind == ESampleGameSound::Dirt;
        EXPECT_EQ(samples[i].Loop, held);
        EXPECT_EQ(samples[i].Frequency, SAMPLE_GAME_SOUND_RATE);
        int32_t peak = 0;
        for (const int16_t v : samples[i].Samples)
            peak = std::max(peak, std::abs(int32_t(v)));
        // The car's sounds are heard; the placeholders are quiet.
        if (kind == ESampleGameSound::Placeholder)
            EXPECT_LT(peak, 1500);
        else
            EXPECT_GT(peak, 4000);
    }
    EXPECT_EQ(SampleGameSoundKind(54), ESampleGameSound::Rain);
    for (uint32_t i = 55; i <= 59; ++i)
        EXPECT_EQ(SampleGameSoundKind(i), ESampleGameSound::Gravel);
    for (uint32_t i = 64; i <= 68; ++i)
        EXPECT_EQ(SampleGameSoundKind(i), ESampleGameSound::Dirt);
}

TEST(SampleGameSounds, TheSampleCarsSkidAndShiftOnTheirOwnSounds)
{
    const fs::path cars = zvtest::SourceDir() / "content" / "sample" / "Cars";
    std::set<int32_t> skids, shifts;
    int32_t count = 0;
    for (const auto& e : fs::directory_iterator(cars))
    {
        if (e.path().extension() != ".def")
            continue;
        SCOPED_TRACE(e.path().filename().string());
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        auto value = [&s](const char* key)
        {
            std::smatch m;
            const std::regex re(std::string("\\n") + key + "\\s*=\\s*(-?\\d+)");
            return std::regex_search(s, m, re) ? std::stoi(m[1]) : -1;
        };
        const int32_t lat = value("SoundSkidLat"), lon = value("SoundSkidLon"), gear = value("SoundGearBox");
        for (const int32_t skid : {lat, lon})
        {
            EXPECT_EQ(SampleGameSoundKind(uint32_t(skid + 41)), ESampleGameSound::Skid) << skid;
            skids.insert(skid);
        }
        // The key picks a pair of the bank as the car's load maps it; down
        // plays the pair's first, up its second.
        static constexpr int32_t PAIRS[] = {0, 2, 4, 6, 24, 32, 34};
        ASSERT_GE(gear, 0);
        ASSERT_LT(gear, 7);
        const uint32_t first = uint32_t(PAIRS[gear]);
        EXPECT_EQ(SampleGameSoundKind(first), ESampleGameSound::GearShift) << gear;
        EXPECT_EQ(SampleGameSoundKind(first + 1), ESampleGameSound::GearShift) << gear;
        shifts.insert(gear);
        ++count;
    }
    EXPECT_EQ(count, 5);
    // Spread over the bank, not all on one sound.
    EXPECT_GE(skids.size(), 8u);
    EXPECT_EQ(shifts.size(), 5u);
}
