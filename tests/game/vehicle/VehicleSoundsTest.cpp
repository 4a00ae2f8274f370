// The car's engine volume by driver, race type and boost, and the sound
// slots that StopSounds stops and forgets; over the sample Condor's engine
// and a bank the test writes; the car step's sounds over a bank of its own.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "support/TestCar.h"
#include "support/TestSupport.h"
#include "support/VehicleRaceStandIn.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

namespace
{

// Gives each test a sound manager on the manual backend, working in a temporary directory that
// holds the sample engines and a small written bank. Chdir takes its path from Dir, so Dir has to
// be declared first; members are destroyed in reverse, so the working directory is restored before
// the directory goes.
class VehicleSounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from a new kernel, so paths and managers of an earlier test don't carry over.
        // SetPath has to come after this, since it writes into the kernel.
        DeleteKernel();
        std::filesystem::create_directories(Dir.Path() / "Sound");
        std::filesystem::copy(zvtest::SourceDir() / "content" / "sample" / "Sound" / "Engines",
                              Dir.Path() / "Sound" / "Engines");
        zvtools::FsbSample skid;
        skid.Frequency = 22050;
        skid.Pcm = std::vector<int16_t>(22050, 2000);
        skid.Loop = true;
        // Two equal one-second loops (22050 samples at 22050 Hz), because the slot test defines
        // sounds 0 and 1 on this bank.
        Dir.Write("Sound/Sfx/game.fsb", zvtools::WriteFsb4({skid, skid}));
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        Sound = GetSoundManager();
        ASSERT_TRUE(Sound->Init());
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp failed, so Sound can still be null here. The manager
        // is released while its kernel still exists.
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
    // A local driver hears 0.6 x boost + 0.2, so a boost of 0.5 wants 0.5 and, with the effects
    // volume at 0.5, a final 0.25. Other drivers ignore the boost: 0.2 in a standard race, 0.4 in
    // the credits.
    const Case cases[] = {
        {DRIVER_LOCAL, RACE_STANDARD, true, 0.5f, 0.6f * 0.5f + 0.2f},
        {DRIVER_LOCAL, RACE_CREDITS, true, 1.0f, 0.8f},
        {DRIVER_LOCAL, RACE_STANDARD, false, 0.0f, 0.6f * 0.8f + 0.2f}, // no game data: the default boost
        {DRIVER_REMOTE, RACE_STANDARD, true, 1.0f, 0.2f},
        {DRIVER_COMPUTER + 3, RACE_STANDARD, true, 1.0f, 0.2f},
        {DRIVER_COMPUTER, RACE_CREDITS, true, 1.0f, 0.4f},
    };
    // Any value but 1 will do: it makes a missing multiplication by the effects volume show up.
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
        // A volume can't be -1, so a GetVolume that writes nothing fails the comparison below.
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
        // A slot holds the record and the channel separately, so both are filled here and both
        // have to be empty after StopSounds.
        slot->Channel = slot->Record->Channel;
    }
    // Non-zero levels, so that keeping them can be told from resetting them.
    car.SkidLevels[0] = 0.3f;
    car.SurfaceSoundLevel = 0.4f;
    int32_t playing = -1;
    Sound->AudioSystem->GetChannelsPlaying(&playing);
    // Four channels from only two defined sounds: playing the same sound again opens another
    // channel.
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

namespace
{

// The car step's sounds over a bank of 84 sub-sounds (sub-sound i at
// 8000 + 100 i Hz) as the race's game-sound bank, on a test car.
class VehicleSoundStep : public VehicleSounds
{
protected:
    void SetUp() override
    {
        VehicleSounds::SetUp();
        std::vector<zvtools::FsbSample> samples;
        for (uint32_t i = 0; i < SOUNDS; ++i)
        {
            zvtools::FsbSample s;
            // The rate identifies the sub-sound: a channel at about 12600 Hz before any pitch
            // change can only be sub-sound 46.
            s.Frequency = 8000 + 100 * i;
            s.Pcm = std::vector<int16_t>(4000, 1000);
            s.Loop = true;
            samples.push_back(s);
        }
        Dir.Write("Sound/Sfx/bank.fsb", zvtools::WriteFsb4(samples));
        Race.SoundBank = Sound->LoadBank("bank.fsb");
        ASSERT_GE(Race.SoundBank, 0);
        // Sound ids equal sub-sound indexes, 0 to 83, so the tests can compare a slot's id
        // directly with the index they expect.
        for (uint32_t i = 0; i < SOUNDS; ++i)
            Sound->DefineSound(i, true, true, Race.SoundBank, 10.0f, 170.0f);
        Race.MakeCars(1);
        Car = &Race.Cars[0];
        zvtest::BuildTestCar(*Car, Race.World.get(), nullptr);
        // Base indexes of the car's own skid sounds. With no gravel or dirt contact the step adds
        // 41, giving 43 for slot 0 and 46 for slot 1.
        Car->SoundSkidLat = 2;
        Car->SoundSkidLon = 5;
        // Both slots end up with threshold 0.1 and range 0.2, though through differently named
        // fields: silent below 0.1, full gain from 0.3 on.
        Car->SoundSkidLonThreshold = 0.1f; // slot 0's threshold
        Car->SoundSkidLatLimit = 0.2f;     // slot 0's range
        Car->SoundSkidLonLimit = 0.1f;     // slot 1's threshold
        Car->SoundSkidLatThreshold = 0.2f; // slot 1's range
    }
    void TearDown() override
    {
        // Car is null if SetUp stopped before the cars were made. The slots are emptied before the
        // base class releases the manager that owns the playing sounds.
        if (Car)
            Car->StopSounds();
        VehicleSounds::TearDown();
    }
    // Calls only the sound part of the car step; the physics world doesn't advance, so the body
    // stays where it was put. At 120 steps a second, 600 steps are 5 s, enough for the smoothed
    // levels to settle.
    void Steps(int32_t n, float lateral, float longitudinal)
    {
        for (int32_t i = 0; i < n; ++i)
            Car->UpdateSounds(DT, lateral, longitudinal);
    }
    static uint32_t SubSound(const SVehicleSoundSlot& slot)
    {
        // The low 16 bits of the id are the sub-sound index. An empty slot gives ~0u, which
        // matches none of the 84.
        return slot.Record ? slot.Record->Id & 0xFFFF : ~0u;
    }
    static float Volume(const SVehicleSoundSlot& slot)
    {
        float v = -1.0f;
        slot.Channel.GetVolume(&v);
        return v;
    }

    static constexpr uint32_t SOUNDS = 84;
    static constexpr float DT = 1.0f / 120.0f;
    zvtest::VehicleRaceStandIn Race;
    CVehicle* Car = nullptr;
};

} // namespace

TEST_F(VehicleSoundStep, BothSlotsLoudAreEachTurnedDownAndTheWheelsSkidAtTheirMean)
{
    Steps(600, 1.0f, 1.0f);
    ASSERT_NE(Car->SkidSounds[0].Record, nullptr);
    ASSERT_NE(Car->SkidSounds[1].Record, nullptr);
    EXPECT_EQ(SubSound(Car->SkidSounds[0]), 2u + 41u); // lateral
    EXPECT_EQ(SubSound(Car->SkidSounds[1]), 5u + 41u); // longitudinal
    EXPECT_NEAR(Car->SkidLevels[0], 1.0f, 1e-3f);
    // Slot 1 stops at 0.1 + 0.2 = 0.3, while slot 0 above follows its input all the way to 1.0.
    EXPECT_FLOAT_EQ(Car->SkidLevels[1], 0.3f); // held at threshold + range
    // g0 = g1 = 0.5: each 0.125 quieter.
    EXPECT_NEAR(Volume(Car->SkidSounds[0]), 0.375f, 1e-5f);
    EXPECT_NEAR(Volume(Car->SkidSounds[1]), 0.375f, 1e-5f);
    float f = 0.0f;
    Car->SkidSounds[1].Channel.GetFrequency(&f);
    // 12600 Hz for sub-sound 46, raised by 2 percent to 12852 Hz.
    EXPECT_NEAR(f, (8000.0f + 100.0f * 46.0f) * (1.0f + 0.1f * 0.2f), 0.5f);
    bool paused = true;
    Car->SkidSounds[0].Channel.GetPaused(&paused);
    EXPECT_FALSE(paused);
    for (const SWheel* wheel : Car->Wheels)
        EXPECT_FLOAT_EQ(wheel->SkidLevel, 0.5f);

    // One slot alone is not turned down.
    Steps(600, 1.0f, 0.0f);
    // With no longitudinal slip the level sinks under the 0.1 threshold, and the slot lets go of
    // its sound.
    EXPECT_EQ(Car->SkidSounds[1].Record, nullptr);
    EXPECT_NEAR(Volume(Car->SkidSounds[0]), 0.5f, 1e-5f);
    // The mean still counts the silent slot: (0.5 + 0) / 2.
    EXPECT_FLOAT_EQ(Car->Wheels[2]->SkidLevel, 0.25f);
}

TEST_F(VehicleSoundStep, ASlotBelowItsThresholdStopsAndTheNextRisePicksAgain)
{
    Car->GravelContacts = 1;
    // Draws the two numbers in advance, then seeds again so the car gets the same ones. This holds
    // only while the car draws once per started sound; an extra draw in a step that merely keeps a
    // sound going would shift the second pick.
    GetKernel()->SetRandomSeed(7);
    const int32_t first = GetKernel()->RandomInt(0, 4);
    const int32_t second = GetKernel()->RandomInt(0, 4);
    GetKernel()->SetRandomSeed(7);
    Steps(120, 1.0f, 0.0f);
    EXPECT_EQ(SubSound(Car->SkidSounds[0]), 55u + uint32_t(first));
    // Kept apart because the slot forgets its channel, and the test must still see that the
    // channel itself was stopped.
    const plat::audio::Channel old = Car->SkidSounds[0].Channel;
    Steps(600, 0.0f, 0.0f);
    EXPECT_EQ(Car->SkidSounds[0].Record, nullptr);
    EXPECT_FALSE(old.IsValid()); // stopped
    EXPECT_EQ(Car->SkidLevels[0], 0.0f);
    EXPECT_EQ(Car->Wheels[0]->SkidLevel, 0.0f);
    Car->GravelContacts = 0;
    Car->DirtContacts = 1;
    Steps(120, 1.0f, 0.0f);
    // Dirt picks from 64 on, gravel from 55 on; neither adds the car's base index 2.
    EXPECT_EQ(SubSound(Car->SkidSounds[0]), 64u + uint32_t(second));
}

TEST_F(VehicleSoundStep, LevelsAndGainsAreKeptWithoutASoundDevice)
{
    // Switching Ready off stands for a machine without sound. It is switched back before the
    // checks, so teardown finds the manager as SetUp left it.
    Sound->Ready = false;
    Steps(600, 1.0f, 1.0f);
    Sound->Ready = true;
    EXPECT_EQ(Car->SkidSounds[0].Record, nullptr);
    EXPECT_EQ(Car->SkidSounds[1].Record, nullptr);
    EXPECT_NEAR(Car->SkidLevels[0], 1.0f, 1e-3f);
    for (const SWheel* wheel : Car->Wheels)
        EXPECT_FLOAT_EQ(wheel->SkidLevel, 0.5f);
}

TEST_F(VehicleSoundStep, TunnelsMuffleTheSkidsAndTheRain)
{
    Race.Level.RainFlag = 1;
    Car->Wheels[0]->SmoothedWetness = 0.5f;
    Car->Speed = 75.0f;
    struct Case
    {
        int32_t Tunnel;
        float Direct, Reverb;
    };
    // The tunnel comes first, so the second row proves that muffling is taken off channels that
    // are already playing.
    for (const Case c : {Case{1, 0.5f, 0.8f}, Case{0, 0.0f, 0.0f}})
    {
        Car->TunnelContacts = c.Tunnel;
        Steps(60, 1.0f, 1.0f);
        for (const SVehicleSoundSlot* slot : {&Car->SkidSounds[0], &Car->SkidSounds[1], &Car->SurfaceSound})
        {
            float direct = -1.0f, reverb = -1.0f;
            ASSERT_TRUE(slot->Channel.IsValid());
            slot->Channel.Get3DOcclusion(&direct, &reverb);
            EXPECT_FLOAT_EQ(direct, c.Direct);
            EXPECT_FLOAT_EQ(reverb, c.Reverb);
        }
    }
    EXPECT_EQ(SubSound(Car->SurfaceSound), 54u);
    EXPECT_NEAR(Volume(Car->SurfaceSound), 0.5f, 1e-5f);
    float f = 0.0f;
    Car->SurfaceSound.Channel.GetFrequency(&f);
    // Sub-sound 54 lies at 13400 Hz; 7.5 percent more gives 14405 Hz.
    EXPECT_NEAR(f, (8000.0f + 5400.0f) * 1.075f, 0.5f);
    plat::audio::Vector at;
    Car->SurfaceSound.Channel.Get3DAttributes(&at, nullptr);
    EXPECT_FLOAT_EQ(at.y, 60.0f);

    // The rain stops: the level falls below 0.02 and the sound goes.
    const plat::audio::Channel rain = Car->SurfaceSound.Channel;
    Car->Wheels[0]->SmoothedWetness = 0.01f;
    // One step is enough: below the limit the level drops straight to 0 without fading.
    Steps(1, 0.0f, 0.0f);
    EXPECT_EQ(Car->SurfaceSound.Record, nullptr);
    EXPECT_FALSE(rain.IsValid());
    EXPECT_EQ(Car->SurfaceSoundLevel, 0.0f);
}

TEST_F(VehicleSoundStep, TheEngineTakesRpmAndLoadAndFadesWithTheRetirement)
{
    Car->EngineEvent = Sound->LoadEventProject(".\\Sound\\Engines\\Condor.zev", "engines", "condor");
    ASSERT_NE(Car->EngineEvent, nullptr);
    plat::audio::EventParameter* rpm = nullptr;
    ASSERT_EQ(Car->EngineEvent->GetParameterByIndex(0, &rpm), plat::audio::Result::Ok);
    float low = 0.0f, high = 0.0f;
    rpm->GetRange(&low, &high);
    // The idle value lies a fifth of the way up the parameter's range. For a range of 0 to 10000
    // it is 2000; the first row's 12000 x 0.5 gives 6000, and the second row's 0 is lifted to
    // 2000.
    Car->SoundRpmIdle = low + 0.2f * (high - low);
    Car->SoundRpmScale = 0.5f;
    struct Case
    {
        float SmoothedRpm, Want;
    };
    for (const Case c :
         {Case{2.0f * (low + 0.6f * (high - low)), low + 0.6f * (high - low)}, Case{0.0f, Car->SoundRpmIdle}})
    {
        Car->SmoothedRpm = c.SmoothedRpm;
        Steps(1, 0.0f, 0.0f);
        float value = -1.0f;
        rpm->GetValue(&value);
        EXPECT_NEAR(value, c.Want, 1e-3f * (high - low));
    }
    // The event follows the body on the ground plane.
    Car->Body->SetTransform(b2Vec2(30.0f, -12.0f), 0.0f);
    Car->Throttle = 1.0f;
    Steps(1, 0.0f, 0.0f);
    EXPECT_GT(Car->SmoothedLoad, 0.0f);
    Car->EngineEvent->Start();
    plat::audio::Vector at;
    Car->EngineEvent->GetChannel().Get3DAttributes(&at, nullptr);
    // The body's plane is x and y in Box2D; its y becomes the sound's z, and the height stays 0.
    EXPECT_FLOAT_EQ(at.x, 30.0f);
    EXPECT_FLOAT_EQ(at.y, 0.0f);
    EXPECT_FLOAT_EQ(at.z, -12.0f);

    // Retiring: 0.5 x timer x (0.5 E + 0.2) x V, full at the start of the
    // 2 s fade; everything else stops.
    CGameData data;
    data.Profile.block.boostVolume = 0.6f;
    Car->GameData = &data;
    Sound->EffectsVolume = 0.5f;
    // Gets the skid sounds going first, so that the retirement has something to stop.
    Steps(60, 1.0f, 1.0f);
    ASSERT_NE(Car->SkidSounds[0].Record, nullptr);
    Car->Retired = 1;
    for (const float timer : {2.0f, 1.0f})
    {
        Car->RetireFadeTimer = timer;
        Steps(1, 1.0f, 1.0f);
        float volume = -1.0f;
        Car->EngineEvent->GetVolume(&volume);
        // With boost 0.6 the bracket is 0.5, so the timer at 2 gives 0.25 and at 1 gives 0.125.
        // UpdateSounds reads the timer but leaves the countdown to others.
        EXPECT_FLOAT_EQ(volume, 0.5f * timer * (0.5f * 0.6f + 0.2f) * 0.5f);
    }
    EXPECT_EQ(Car->SkidSounds[0].Record, nullptr);
    EXPECT_EQ(Car->SkidSounds[1].Record, nullptr);
    Car->DriverKind = DRIVER_COMPUTER;
    Steps(1, 0.0f, 0.0f);
    float volume = -1.0f;
    Car->EngineEvent->GetVolume(&volume);
    // A computer driver loses the boost part and keeps 0.2; the timer is still 1 from the last
    // pass, which gives 0.05.
    EXPECT_FLOAT_EQ(volume, 0.5f * 1.0f * 0.2f * 0.5f);
    // The event is released while the manager still lives, and the pointer is cleared so the car
    // doesn't keep a released event.
    Car->EngineEvent->Release();
    Car->EngineEvent = nullptr;
}
