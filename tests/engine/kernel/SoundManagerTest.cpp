/*
 * Drives the sound manager from loading to mixed samples: tests write small banks, music and event
 * files into a temporary directory, load them by name, define and play sounds, then render frames
 * and compare the levels. The manager is a singleton, so the fixture initialises it before a test
 * and releases it afterwards. A sound must be defined on a loaded bank before it can be played,
 * and its record then holds the channel of its newest voice. Failures show as null, false or -1,
 * many with an error printed to stderr, which the tests capture.
 */
#include "engine/kernel/SoundManager.h"
#include "engine/kernel/Kernel.h"
#include "platform/audio/ChannelGroup.h"
#include "platform/audio/Event.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/FsbReader.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/ReverbPresets.h"
#include "platform/audio/Sound.h"
#include "platform/audio/SoundGroup.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/EventFileWriter.h"
#include "tools/FsbWriter.h"
#include "tools/OggWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace audio = plat::audio;

namespace
{

// Samples made at the output rate need no resampling, so frame i of a sound comes out as frame i
// of the mix.
constexpr uint32_t RATE = audio::System::OUTPUT_RATE;

// A sawtooth from -10000 to 9950 that repeats after 400 frames. Neighbouring frames differ by 50,
// so a sound that starts a frame late or plays at the wrong speed misses the expected values.
std::vector<int16_t> Ramp(uint32_t frames)
{
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[i] = int16_t(int(i % 400) * 50 - 10000);
    return pcm;
}

// Sub-sound 0 is the 16-bit ramp, which can be compared closely. Sub-sound 1 is a constant 12000
// in IMA ADPCM, which is lossy, so tests compare its level with a wider tolerance. Both last 4800
// frames.
std::vector<uint8_t> TestBank()
{
    zvtools::FsbSample pcm16;
    pcm16.Name = "pcm16";
    pcm16.Frequency = RATE;
    pcm16.Pcm = Ramp(4800);
    zvtools::FsbSample ima;
    ima.Name = "ima";
    ima.Format = zvtools::FsbFormat::ImaAdpcm;
    ima.Frequency = RATE;
    ima.Pcm = std::vector<int16_t>(4800, 12000);
    return zvtools::WriteFsb4({pcm16, ima});
}

class SoundManager : public testing::Test
{
protected:
    // The backend and the sound path are set before Init. The path is relative, so the working
    // directory has to be the temporary one when files are loaded.
    void SetUp() override
    {
        audio::SetBackend(audio::Backend::Manual);
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        Cd = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
        Dir.Write("Sound/Sfx/test.fsb", TestBank());
        Sm = GetSoundManager();
        ASSERT_TRUE(Sm->Init());
    }
    // A test may release the manager itself, which leaves Sm stale. The comparison keeps a stale
    // pointer from being released again; such a test stores the new manager in Sm if it wants that
    // one released here.
    void TearDown() override
    {
        if (GetSoundManager() == Sm)
            Sm->Release();
    }

    // The mix is interleaved stereo: frame i is at out[2 * i] and out[2 * i + 1]. Rendering also
    // moves the playing sounds on, so some tests call it just to let time pass and drop the
    // result.
    std::vector<float> Render(uint32_t frames)
    {
        std::vector<float> out(2 * frames);
        Sm->AudioSystem->Mix(out.data(), frames);
        return out;
    }

    // Declared before Cd and so destroyed after it: the directory outlives the ScopedChdir made
    // from its path.
    zvtest::TempDir Dir;
    std::unique_ptr<zvtest::ScopedChdir> Cd;
    CSoundManagerPC* Sm = nullptr;
};

} // namespace

TEST_F(SoundManager, BankSubSoundsPlayAtTheEffectsVolume)
{
    const int32_t bank = Sm->LoadBank("test.fsb");
    EXPECT_EQ(bank, 0);
    // The arguments after the sub-sound are 3D, looping, bank, and nearest and farthest distance.
    Sm->DefineSound(0, false, false, bank, 1.0f, 10.0f);
    Sm->DefineSound(1, false, false, bank, 1.0f, 10.0f);
    SSoundRecord* r = Sm->PlaySound(0, false, false, bank);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Id, 0u);
    EXPECT_TRUE(r->Channel.IsValid());
    std::vector<float> out = Render(4800);
    const std::vector<int16_t> ramp = Ramp(4800);
    for (size_t i = 0; i < 4800; i += 61)
    {
        // 0.8 is the manager's initial EffectsVolume. Frame 0 is -10000 / 32768 * 0.8 = -0.2441 on
        // both sides.
        ASSERT_NEAR(out[2 * i], ramp[i] / 32768.0f * 0.8f, 1e-6f) << i;
        ASSERT_NEAR(out[2 * i + 1], ramp[i] / 32768.0f * 0.8f, 1e-6f) << i;
    }

    // The IMA ADPCM sub-sound decodes to its level, and plays at the same gain.
    ASSERT_NE(Sm->PlaySound(1, false, false, bank), nullptr);
    // The first sound does not loop and ended with the 4800 frames rendered above, so the second
    // is heard alone.
    out = Render(4800);
    for (size_t i = 200; i < 4800; i += 97)
        ASSERT_NEAR(out[2 * i], 12000.0f / 32768.0f * 0.8f, 0.01f) << i;
}

// The volume falls in a straight line between the two distances. The sound is 160 - 100 = 60 from
// the listener, so its gain is (110 - 60) / (110 - 10) = 0.5.
TEST_F(SoundManager, ThreeDimensionalSoundAtHalfTheRangePlaysAtHalfVolume)
{
    const int32_t bank = Sm->LoadBank("test.fsb");
    Sm->DefineSound(1, true, true, bank, 10.0f, 110.0f);
    Sm->ListenerPosition = {100.0f, 0.0f, 100.0f};
    Sm->Update();
    SSoundRecord* r = Sm->PlaySound(1, true, false, bank);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Is3D);
    EXPECT_TRUE(r->Looping);
    const audio::Vector at{100.0f, 0.0f, 160.0f};
    // The position is set before the pause is lifted, so the first frame heard already has the
    // right distance.
    r->Channel.Set3DAttributes(&at, nullptr);
    r->Channel.SetPaused(false);
    const std::vector<float> out = Render(1000);
    EXPECT_NEAR(out[2 * 900], 12000.0f / 32768.0f * 0.8f * 0.5f, 0.01f);
}

// The listener is raised by (1 - MasterVolume) * ListenerLift * 200000. At volume 0 that is 7 +
// 200000 = 200007, far outside the placed sound's range of 1000. At volume 0.5 and lift 0.5 it is
// 7 + 50000 = 50007.
TEST_F(SoundManager, MasterVolumeZeroSilencesBothGroupsAndLiftsTheListener)
{
    Dir.Write("Sound/Music/track.ogg", zvtools::WriteOggVorbis(std::vector<int16_t>(48000, 8000), 1, RATE));
    const int32_t bank = Sm->LoadBank("test.fsb");
    Sm->DefineSound(0, false, true, bank, 1.0f, 10.0f);
    Sm->DefineSound(1, true, true, bank, 1.0f, 1000.0f);
    ASSERT_TRUE(Sm->LoadMusic("track.ogg", 0));
    ASSERT_TRUE(Sm->PlayMusic(0));
    Sm->ListenerPosition = {5.0f, 7.0f, 9.0f};
    SSoundRecord* flat = Sm->PlaySound(0, false, false, bank);
    SSoundRecord* placed = Sm->PlaySound(1, true, false, bank);
    const audio::Vector at{5.0f, 7.0f, 9.0f};
    placed->Channel.Set3DAttributes(&at, nullptr);
    placed->Channel.SetPaused(false);
    // Changes to the manager's volume and listener fields reach the audio system through Update,
    // so it follows each of them in this test.
    Sm->Update();
    double loud = 0.0;
    for (float v : Render(2000))
        loud += std::fabs(v);
    // 2000 stereo frames are 4000 values, so the mean level has to be above 0.025.
    EXPECT_GT(loud, 100.0);

    Sm->MasterVolume = 0.0f;
    Sm->Update();
    audio::Vector listener;
    Sm->AudioSystem->Get3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(listener.x, 5.0f);
    EXPECT_FLOAT_EQ(listener.y, 200007.0f);
    EXPECT_FLOAT_EQ(listener.z, 9.0f);
    float volume = 1.0f;
    Sm->MusicGroup->GetVolume(&volume);
    EXPECT_EQ(volume, 0.0f);
    Sm->SfxGroup->GetVolume(&volume);
    EXPECT_EQ(volume, 0.0f);
    Render(audio::System::VOLUME_RAMP); // the fade to silence
    for (float v : Render(2000))
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(flat->Channel.IsValid()); // silent, still going

    Sm->MasterVolume = 0.5f;
    Sm->ListenerLift = 0.5f;
    Sm->Update();
    Sm->AudioSystem->Get3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(listener.y, 7.0f + 0.5f * 0.5f * 200000.0f);
    Sm->SfxGroup->GetVolume(&volume);
    // EffectsVolume 0.8 times MasterVolume 0.5.
    EXPECT_FLOAT_EQ(volume, 0.4f);
}

TEST_F(SoundManager, EdgeCases)
{
    const int32_t bank = Sm->LoadBank("test.fsb");
    // Defining the same id twice keeps the first definition.
    Sm->DefineSound(1, true, false, bank, 2.0f, 20.0f);
    // Every property differs from the first definition, so any one taken over from this call would
    // show below.
    Sm->DefineSound(1, false, true, bank, 5.0f, 50.0f);
    SSoundRecord* r = Sm->GetSound(1);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->Is3D);
    EXPECT_FALSE(r->Looping);
    uint32_t mode = 0;
    float lo = 0.0f;
    float hi = 0.0f;
    r->Sound->GetMode(&mode);
    r->Sound->Get3DMinMaxDistance(&lo, &hi);
    EXPECT_TRUE(mode & audio::MODE_3D);
    EXPECT_FALSE(mode & audio::MODE_LOOP_NORMAL);
    EXPECT_EQ(lo, 2.0f);
    EXPECT_EQ(hi, 20.0f);

    // Unknown ids give null and play nothing.
    struct Unknown
    {
        uint32_t SubSound;
        int32_t Bank;
    };
    // In turn: a sub-sound never defined in a loaded bank, a bank never loaded, a sub-sound with
    // bits above the low 16, and a negative bank. The third must not be cut to its low 16 bits,
    // because sub-sound 1 is defined.
    for (const Unknown& u : {Unknown{0, 0}, Unknown{1, 1}, Unknown{0x12340001, 0}, Unknown{7, -1}})
    {
        EXPECT_EQ(Sm->PlaySound(u.SubSound, false, true, u.Bank), nullptr);
        // A record's id has the bank in the upper 16 bits and the sub-sound in the lower:
        // sub-sound 1 of bank 1 is 0x10001.
        EXPECT_EQ(Sm->GetSound(u.SubSound | uint32_t(u.Bank) << 16), nullptr);
        Sm->SetLoopCount(u.SubSound, -1, u.Bank); // ignored
    }
    int32_t playing = -1;
    Sm->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);

    // Reverb indices outside the table give the off preset.
    struct ReverbCase
    {
        int32_t Index;
        int32_t Expected;
    };
    for (const ReverbCase& c : {ReverbCase{24, 0}, ReverbCase{-1, 0}, ReverbCase{17, 17}, ReverbCase{0, 0}})
    {
        Sm->SetReverb(c.Index);
        audio::ReverbProperties now;
        Sm->GetSystem()->GetReverbAmbientProperties(&now);
        const audio::ReverbProperties& want = audio::GetReverbPresetProperties(c.Expected);
        EXPECT_EQ(now.WetLevel, want.WetLevel) << c.Index;
        EXPECT_EQ(now.DecayTime, want.DecayTime) << c.Index;
        EXPECT_EQ(Sm->GetReverbPreset(c.Index).DecayTime, want.DecayTime) << c.Index;
    }

    // PlayMusic twice starts the music once.
    Dir.Write("Sound/Music/m.ogg", zvtools::WriteOggVorbis(std::vector<int16_t>(4800, 100), 1, RATE));
    EXPECT_TRUE(Sm->PlayMusic(1)); // no music in the slot: nothing to start
    ASSERT_TRUE(Sm->LoadMusic("m.ogg", 1));
    EXPECT_TRUE(Sm->PlayMusic(1));
    EXPECT_FALSE(Sm->PlayMusic(1));
    Sm->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);
}

// The third argument of PlaySound chooses between restarting the channel the record already has
// (true) and starting a further voice (false).
TEST_F(SoundManager, ReuseRestartsTheRecordsChannel)
{
    const int32_t bank = Sm->LoadBank("test.fsb");
    Sm->DefineSound(0, false, false, bank, 1.0f, 10.0f);
    SSoundRecord* r = Sm->PlaySound(0, false, true, bank);
    // A copy of the handle, because the record's own field is overwritten when a new voice starts.
    const audio::Channel first = r->Channel;
    Render(100);
    Sm->PlaySound(0, false, true, bank);
    EXPECT_EQ(r->Channel, first);
    // The 100 frames rendered above moved the channel on; 0 shows that the second call put it back
    // to the start.
    uint32_t pos = 1;
    r->Channel.GetPosition(&pos);
    EXPECT_EQ(pos, 0u);
    Sm->PlaySound(0, false, false, bank);
    EXPECT_FALSE(r->Channel == first); // a second voice; the record keeps the newer
    int32_t playing = 0;
    Sm->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 2);
}

// A count of 0 plays the sound once and -1 repeats it without end. One pass is 4800 frames, so
// 5000 frames outlast the first sound, while 20000 are more than four passes of the second.
TEST_F(SoundManager, SetLoopCountSwitchesLoopingOnAndOff)
{
    const int32_t bank = Sm->LoadBank("test.fsb");
    Sm->DefineSound(0, false, true, bank, 1.0f, 10.0f);
    Sm->SetLoopCount(0, 0, bank); // plays once though defined looping
    SSoundRecord* r = Sm->PlaySound(0, false, false, bank);
    Render(5000);
    EXPECT_FALSE(r->Channel.IsValid());

    Sm->DefineSound(1, false, false, bank, 1.0f, 10.0f);
    Sm->SetLoopCount(1, -1, bank);
    r = Sm->GetSound(1);
    EXPECT_TRUE(r->Looping);
    Sm->PlaySound(1, false, false, bank);
    Render(20000);
    EXPECT_TRUE(r->Channel.IsValid());
}

TEST_F(SoundManager, MusicThatFindsNoFreeChannelDoesNotAnswerStarted)
{
    Dir.Write("Sound/Music/m.ogg", zvtools::WriteOggVorbis(std::vector<int16_t>(4800, 100), 1, RATE));
    ASSERT_TRUE(Sm->LoadMusic("m.ogg", 0));
    const int32_t bank = Sm->LoadBank("test.fsb");
    Sm->DefineSound(0, false, true, bank, 1.0f, 10.0f);
    SSoundRecord* r = nullptr;
    // The sound loops and each call starts a further voice, so none ends and all channels are
    // taken. The calls return the same record, so r->Channel is the last voice started, and
    // stopping it frees one channel.
    for (int32_t i = 0; i < CSoundManagerPC::CHANNELS; ++i)
        ASSERT_NE(r = Sm->PlaySound(0, false, false, bank), nullptr) << i;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Sm->PlayMusic(0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FMOD error! (8)"), std::string::npos) << err;
    EXPECT_FALSE(Sm->Music[0].Channel.IsValid());

    // Once a channel is free the same call starts it.
    r->Channel.Stop();
    EXPECT_TRUE(Sm->PlayMusic(0));
    EXPECT_TRUE(Sm->Music[0].Channel.IsValid());
}

// The track lasts half a second. It is written as Menu_Track.ogg but loaded as menu_track.ogg, so
// the name is found whatever its case.
TEST_F(SoundManager, OggMusicPlaysLoopsAndFollowsItsVolume)
{
    std::vector<int16_t> pcm(RATE / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(10000.0 * std::sin(double(i) * 0.05));
    Dir.Write("Sound/Music/Menu_Track.ogg", zvtools::WriteOggVorbis(pcm, 1, RATE));
    ASSERT_TRUE(Sm->LoadMusic("menu_track.ogg", 0));
    ASSERT_TRUE(Sm->PlayMusic(0));
    // Two and a half times the track's length: it wraps and goes on.
    double late = 0.0;
    const std::vector<float> out = Render(RATE * 5 / 4);
    // The index counts floats, two to a frame, so 2 * RATE is one second in. Two whole passes are
    // over by then, and sound here can come only from the third.
    for (size_t i = 2 * RATE; i < out.size(); ++i)
        late += std::fabs(out[i]);
    EXPECT_GT(late, 100.0);
    EXPECT_TRUE(Sm->Music[0].Channel.IsValid());

    Sm->SetMusicVolume(0.0f, 0);
    Render(audio::System::VOLUME_RAMP); // the fade to silence
    for (float v : Render(1000))
        ASSERT_EQ(v, 0.0f);
    Sm->StopMusic(0);
    EXPECT_FALSE(Sm->Music[0].Channel.IsValid());
    EXPECT_TRUE(Sm->PlayMusic(0)); // stopped music starts again
    EXPECT_TRUE(Sm->Music[0].Channel.IsValid());
    // A new load in the slot replaces (and stops) the old music.
    ASSERT_TRUE(Sm->LoadMusic("Menu_Track.ogg", 0));
    int32_t playing = -1;
    Sm->AudioSystem->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
}

TEST_F(SoundManager, MendedFaults)
{
    testing::internal::CaptureStderr();
    // A bank that fails to load keeps its index; sounds on it are not defined, and it says so.
    EXPECT_EQ(Sm->LoadBank("missing.fsb"), 0);
    // Bank 0 has an index but no data, so no record is made for it.
    Sm->DefineSound(0, false, false, 0, 1.0f, 10.0f);
    EXPECT_EQ(Sm->GetSound(0), nullptr);
    // The failed load took index 0, so these seven fill 1 to 7 and the table of eight is full.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(Sm->LoadBank("test.fsb"), i);
    // The ninth bank is refused; nothing is written past the table.
    EXPECT_EQ(Sm->LoadBank("test.fsb"), -1);
    EXPECT_EQ(Sm->BankCount, 8u);
    Sm->DefineSound(0, false, false, -1, 1.0f, 10.0f);
    Sm->DefineSound(0, false, false, 8, 1.0f, 10.0f);
    EXPECT_EQ(Sm->Sounds.GetCount(), 0u);
    // Missing music answers false; names past the limits are refused, not cut.
    EXPECT_FALSE(Sm->LoadMusic("none.ogg", 0));
    // 59 letters and ".ogg" make 63 characters, the longest name accepted. With ".oggx" it is 64
    // and refused, although that file exists.
    const std::string name63(59, 'a');
    Dir.Write("Sound/Music/" + name63 + ".ogg",
              zvtools::WriteOggVorbis(std::vector<int16_t>(4800, 100), 1, RATE));
    EXPECT_TRUE(Sm->LoadMusic((name63 + ".ogg").c_str(), 0));
    Dir.Write("Sound/Music/" + name63 + ".oggx",
              zvtools::WriteOggVorbis(std::vector<int16_t>(4800, 100), 1, RATE));
    EXPECT_FALSE(Sm->LoadMusic((name63 + ".oggx").c_str(), 0));
    EXPECT_FALSE(Sm->LoadMusic("..\\..\\secret.ogg", 0));
    EXPECT_FALSE(Sm->LoadMusic("m.ogg", 2));
    EXPECT_EQ(Sm->LoadEventProject(std::string(300, 'p').c_str(), "g", "e"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FMOD error! (5) File not found."), std::string::npos) << err;
    EXPECT_NE(err.find("bank 0 is not loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("bank -1 is not loaded"), std::string::npos) << err;
    EXPECT_NE(err.find("FMOD error! (9)"), std::string::npos) << err;
}

TEST_F(SoundManager, MalformedBanksEndTheirLoadWithThePrintedError)
{
    std::vector<uint8_t> good = TestBank();
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 20), // truncated header
        std::vector<uint8_t>(good.begin(), good.end() - 100),  // sample data past the end
        [&]
        {
            auto b = good;
            // Three of the count's four bytes are set, lowest first, which makes it at least
            // 0xFFFFFF = 16777215 for a bank that holds two samples.
            b[4] = 0xFF;
            b[5] = 0xFF;
            b[6] = 0xFF;
            return b;
        }(), // absurd count
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        Dir.Write("Sound/Sfx/bad" + std::to_string(i) + ".fsb", bad[i]);
        testing::internal::CaptureStderr();
        // A failed load still uses up an index, so the three files get banks 0, 1 and 2.
        const int32_t bank = Sm->LoadBank(("bad" + std::to_string(i) + ".fsb").c_str());
        Sm->DefineSound(0, false, false, bank, 1.0f, 10.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("FMOD error! (6)"), std::string::npos) << i << err;
        EXPECT_EQ(Sm->PlaySound(0, false, false, bank), nullptr);
    }
}

TEST_F(SoundManager, UnloadAllEmptiesEverythingAndBanksCountFromZeroAgain)
{
    EXPECT_EQ(Sm->LoadBank("test.fsb"), 0);
    EXPECT_EQ(Sm->LoadBank("test.fsb"), 1);
    Sm->DefineSound(0, false, true, 1, 1.0f, 10.0f);
    SSoundRecord* r = Sm->PlaySound(0, false, false, 1);
    // Copied, because UnloadAll empties the map of records and r must not be used after it.
    const audio::Channel ch = r->Channel;
    audio::Reverb* zone = nullptr;
    // This zone takes one place in the table. If UnloadAll kept it, the last of the MAX_REVERBS
    // creations below would fail.
    ASSERT_EQ(Sm->GetSystem()->CreateReverb(&zone), audio::Result::Ok);
    Sm->UnloadAll();
    EXPECT_EQ(Sm->BankCount, 0u);
    EXPECT_EQ(Sm->Sounds.GetCount(), 0u);
    EXPECT_FALSE(ch.IsValid());
    // The zones go too: a fresh table takes as many as ever.
    for (uint32_t i = 0; i < audio::System::MAX_REVERBS; ++i)
        ASSERT_EQ(Sm->GetSystem()->CreateReverb(&zone), audio::Result::Ok) << i;
    EXPECT_EQ(Sm->LoadBank("test.fsb"), 0);
}

TEST_F(SoundManager, EngineEventsComeFromEventProjects)
{
    zvtools::EventDef def;
    def.Group = "Cars";
    def.Name = "Engine";
    def.BankFile = "engine.fsb";
    def.SubSound = 1;
    // The first parameter runs from 500 to 8000 and scales the pitch from 0.5 to 2.
    def.Parameters = {{500.0f, 8000.0f, 0.5f, 2.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f}};
    Dir.Write("Sound/Engines/engine.fsb", TestBank());
    Dir.Write("Sound/Engines/sport.zev", zvtools::WriteEventFile({def}));
    audio::Event* e = Sm->LoadEventProject(".\\Sound\\Engines\\sport.zev", "Cars", "Engine");
    ASSERT_NE(e, nullptr);
    audio::EventParameter* rpm = nullptr;
    ASSERT_EQ(e->GetParameterByIndex(0, &rpm), audio::Result::Ok);
    rpm->SetValue(8000.0f);
    e->Start();
    float f = 0.0f;
    // Nothing is rendered or updated after Start, so the channel must have its frequency at once:
    // at 8000, the top of the range, twice RATE.
    e->GetChannel().GetFrequency(&f);
    EXPECT_FLOAT_EQ(f, 2.0f * RATE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sm->LoadEventProject(".\\Sound\\Engines\\sport.zev", "Cars", "Diesel"), nullptr);
    EXPECT_EQ(Sm->LoadEventProject(".\\Sound\\Engines\\none.zev", "Cars", "Engine"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FMOD error! (10)"), std::string::npos) << err;
    EXPECT_NE(err.find("FMOD error! (5)"), std::string::npos) << err;
}

TEST_F(SoundManager, ReleaseForgetsTheSingletonAndNothingWorksBeforeInit)
{
    Sm->LoadBank("test.fsb");
    Sm->DefineSound(0, false, false, 0, 1.0f, 10.0f);
    Sm->Release();
    // Sm is stale from here until it is set again at the end; the calls go to the new manager,
    // which starts from its initial values.
    CSoundManagerPC* fresh = GetSoundManager();
    EXPECT_FALSE(fresh->Ready);
    EXPECT_EQ(fresh->EffectsVolume, 0.8f);
    EXPECT_EQ(fresh->ListenerForward.z, 1.0f);
    EXPECT_EQ(fresh->ListenerUp.y, 1.0f);
    // The call still hands out index 0, but nothing is loaded, so the sound defined on it below
    // gets no record.
    EXPECT_EQ(fresh->LoadBank("test.fsb"), 0);
    fresh->DefineSound(0, false, false, 0, 1.0f, 10.0f);
    EXPECT_EQ(fresh->GetSound(0), nullptr);
    EXPECT_EQ(fresh->PlaySound(0, false, false, 0), nullptr);
    EXPECT_FALSE(fresh->LoadMusic("m.ogg", 0));
    EXPECT_FALSE(fresh->PlayMusic(0));
    EXPECT_EQ(fresh->LoadEventProject("x", "y", "z"), nullptr);
    EXPECT_EQ(fresh->GetSystem(), nullptr);
    // These three return nothing to check; the test is that they can be called before Init and
    // that Init still succeeds after them.
    fresh->Update();
    fresh->SetReverb(3);
    fresh->UnloadAll();
    EXPECT_TRUE(fresh->Init());
    EXPECT_TRUE(fresh->Init()); // a second call answers true at once
    // Lets TearDown release the new manager.
    Sm = fresh;
}
