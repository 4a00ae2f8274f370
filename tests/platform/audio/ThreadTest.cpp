/*
 * Uses one audio system from several threads at once and checks that no load fails and that
 * nothing plays on after its bank is released. The main thread writes a bank and an event file to
 * a temporary directory, then starts a loader that fills the banks vector slot by slot. The main
 * loop plays only from slots below the loaded counter, which is the hand-over between the two.
 * After the loader has ended, a second thread releases the banks while the main thread keeps
 * updating.
 */
#include "platform/audio/ChannelGroup.h"
#include "platform/audio/Event.h"
#include "platform/audio/EventProject.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/EventFileWriter.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace plat::audio;

// A loader thread loads banks and event projects while the main thread
// updates, moves the listener and plays sounds, and SDL's thread mixes.
TEST(AudioThreads, LoaderMainAndMixerThreadsShareTheSystem)
{
    // The last argument 0 keeps a driver already chosen in the environment; otherwise the dummy
    // driver lets the test run without sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetBackend(Backend::Device);
    zvtest::TempDir dir;
    zvtest::ScopedChdir cd(dir.Path());
    std::vector<zvtools::FsbSample> samples(4);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i].Frequency = 22050;
        samples[i].Format = i % 2 ? zvtools::FsbFormat::ImaAdpcm : zvtools::FsbFormat::Pcm16;
        samples[i].Pcm.assign(4000 + 1000 * i, int16_t(1000 * (i + 1)));
    }
    dir.Write("Sound/Sfx/bank.fsb", zvtools::WriteFsb4(samples));
    zvtools::EventDef def;
    def.Group = "g";
    def.Name = "e";
    def.BankFile = "bank.fsb";
    def.Parameters = {{0.0f, 1.0f, 0.5f, 2.0f, 1.0f, 1.0f}};
    dir.Write("Sound/Sfx/events.zev", zvtools::WriteEventFile({def}));

    EventSystem* es = nullptr;
    ASSERT_EQ(EventSystem::Create(&es), Result::Ok);
    ASSERT_EQ(es->Init(128, INIT_NORMAL, 0), Result::Ok);
    System* sys = nullptr;
    es->GetSystemObject(&sys);
    ChannelGroup* group = nullptr;
    sys->CreateChannelGroup("MUSIC", &group);

    std::atomic<bool> loading{true};
    std::atomic<int> loaded{0};
    std::atomic<int> failures{0};
    // Sized before the thread starts and not resized afterwards, so the loader can store through
    // &banks[i] while the main loop reads other slots.
    std::vector<Sound*> banks(40, nullptr);
    std::thread loader(
        [&]
        {
            for (size_t i = 0; i < banks.size(); ++i)
            {
                if (sys->CreateSound(".\\Sound\\Sfx\\bank.fsb", MODE_3D, nullptr, &banks[i]) != Result::Ok)
                    ++failures;
                Sound* sub = nullptr;
                if (banks[i] && banks[i]->GetSubSound(int32_t(i % 4), &sub) == Result::Ok)
                {
                    // The main loop plays sub-sound 0, which is looped here only for banks 0, 4, 8
                    // and so on. Those voices do not run out by themselves.
                    sub->SetMode(MODE_3D | MODE_LINEAR_ROLLOFF | MODE_LOOP_NORMAL);
                    sub->Set3DMinMaxDistance(1.0f, 100.0f);
                }
                EventProject* project = nullptr;
                if (es->Load(".\\Sound\\Sfx\\events.zev", &project) != Result::Ok)
                    ++failures;
                // Counted only after the slot is filled and its sub-sound set up. The atomic
                // increment makes those plain writes visible to a main loop that reads the new
                // count.
                ++loaded;
            }
            loading = false;
        });

    int frames = 0;
    Channel last;
    // Runs until loading is done, but for at least 50 rounds if the loader is quick.
    while (loading || frames < 50)
    {
        const Vector position{float(frames), 0.0f, 0.0f};
        sys->Set3DListenerAttributes(0, &position, nullptr, nullptr, nullptr);
        // Read once, so that both uses of the index below pick the same slot while the counter
        // moves on. A failed load may leave a null slot, hence the check.
        const int ready = loaded;
        if (ready > 0)
        {
            Sound* sub = nullptr;
            if (banks[size_t(frames % ready)] &&
                banks[size_t(frames % ready)]->GetSubSound(0, &sub) == Result::Ok)
            {
                sys->PlaySound(ChannelIndex::Free, sub, false, &last);
                last.SetChannelGroup(group);
                last.Set3DAttributes(&position, nullptr);
            }
        }
        es->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++frames;
    }
    loader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(loaded, int(banks.size()));

    // Releasing banks from another thread while the mixer runs.
    std::thread releaser(
        [&]
        {
            for (Sound* b : banks)
                if (b)
                    b->Release();
        });
    for (int i = 0; i < 20; ++i)
    {
        es->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    releaser.join();
    // Starts at -1, so the expected 0 must have been stored by the call. Looped voices must have
    // ended with their banks.
    int32_t playing = -1;
    sys->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(es->Release(), Result::Ok);
}
