// The car's engine volume by driver, race type and boost, and the sound
// slots that StopSounds stops and forgets; over the sample Condor's engine
// and a bank the test writes.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Event.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

namespace
{

class VehicleSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeleteKernel();
        std::filesystem::create_directories(Dir.Path() / "Sound");
        std::filesystem::copy(zvtest::SourceDir() / "content" / "sample" / "Sound" / "Engines",
                              Dir.Path() / "Sound" / "Engines");
        zvtools::FsbSample skid;
        skid.Frequency = 22050;
        skid.Pcm = std::vector<int16_t>(22050, 2000);
        skid.Loop = true;
        Dir.Write("Sound/Sfx/game.fsb", zvtools::WriteFsb4({skid, skid}));
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        Sound = GetSoundManager();
        ASSERT_TRUE(Sound->Init());
    }
    void TearDown() override
    {
        if (Sound)
            Sound->Release();
        DeleteKernel();
    }

    zvtest::TempDir Dir;
    zvtest::ScopedChdir Chdir{Dir.Path()};
    CSoundManagerPC* Sound = nullptr;
};

} // namespace

TEST_F(VehicleSounds, TheEngineVolumeFollowsTheDriverTheRaceAndTheBoost)
{
    CGameData data;
    struct Case
    {
        int32_t Kind;
        int32_t RaceType;
        bool WithData;
        float Boost, Want; // Want in units of the effects volume
    };
    const Case cases[] = {
        {DRIVER_LOCAL, RACE_STANDARD, true, 0.5f, 0.6f * 0.5f + 0.2f},
        {DRIVER_LOCAL, RACE_CREDITS, true, 1.0f, 0.8f},
        {DRIVER_LOCAL, RACE_STANDARD, false, 0.0f, 0.6f * 0.8f + 0.2f}, // no game data: the default boost
        {DRIVER_REMOTE, RACE_STANDARD, true, 1.0f, 0.2f},
        {DRIVER_COMPUTER + 3, RACE_STANDARD, true, 1.0f, 0.2f},
        {DRIVER_COMPUTER, RACE_CREDITS, true, 1.0f, 0.4f},
    };
    Sound->EffectsVolume = 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Kind << " " << c.RaceType << " " << c.Boost);
        CVehicle car;
        car.DriverKind = c.Kind;
        car.GameData = c.WithData ? &data : nullptr;
        data.Session.RaceType = c.RaceType;
        data.Profile.block.boostVolume = c.Boost;
        car.UpdateEngineVolume(); // no event yet: nothing to set
        car.EngineEvent = Sound->LoadEventProject(".\\Sound\\Engines\\Condor.zev", "engines", "condor");
        ASSERT_NE(car.EngineEvent, nullptr);
        car.UpdateEngineVolume();
        float volume = -1.0f;
        car.EngineEvent->GetVolume(&volume);
        EXPECT_FLOAT_EQ(volume, c.Want * 0.5f);
    }
}

TEST_F(VehicleSounds, StopSoundsStopsAndForgetsEverySlot)
{
    const int32_t bank = Sound->LoadBank("game.fsb");
    ASSERT_GE(bank, 0);
    Sound->DefineSound(0, true, true, bank, 10.0f, 170.0f);
    Sound->DefineSound(1, true, true, bank, 10.0f, 170.0f);
    CVehicle car;
    SVehicleSoundSlot* slots[4] = {&car.SkidSounds[0], &car.SkidSounds[1], &car.ScrapeSound,
                                   &car.SurfaceSound};
    for (SVehicleSoundSlot* slot : slots)
    {
        slot->Record = Sound->PlaySound(uint32_t(slot - slots[0]) % 2, false, false, bank);
        ASSERT_NE(slot->Record, nullptr);
        slot->Channel = slot->Record->Channel;
    }
    car.SkidLevels[0] = 0.3f;
    car.SurfaceSoundLevel = 0.4f;
    int32_t playing = -1;
    Sound->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 4);
    car.StopSounds();
    Sound->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
    for (const SVehicleSoundSlot* slot : slots)
    {
        EXPECT_EQ(slot->Record, nullptr);
        EXPECT_FALSE(slot->Channel.IsValid());
    }
    // The levels are left alone.
    EXPECT_FLOAT_EQ(car.SkidLevels[0], 0.3f);
    EXPECT_FLOAT_EQ(car.SurfaceSoundLevel, 0.4f);
    // Slots that hold nothing stop nothing.
    car.StopSounds();
}
