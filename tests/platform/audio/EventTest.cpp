/*
 * Checks the event layer end to end: an event file and its sound bank are written to a temporary
 * folder, loaded as a project, and played through to mixed samples. The fixture builds one known
 * event, and the tests walk from project to group to event instance, then read the result from the
 * event's channel or from the low-level system under it. Both systems share the same voices, so
 * channel counts taken below show what starts, stops and unloads did above. The last test damages
 * the valid event file in one place at a time and expects the load to refuse it.
 */
#include "platform/audio/Event.h"
#include "platform/audio/EventFile.h"
#include "platform/audio/EventProject.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/EventFileWriter.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>

using namespace plat::audio;

namespace
{

// Builds the event that the tests play and that the malformed cases damage. The numbers are chosen
// to be told apart in the output: its own volume of 0.5 multiplies whatever the parameters and the
// instance add.
zvtools::EventDef EngineDef()
{
    zvtools::EventDef e;
    e.Group = "engines";
    e.Name = "v8";
    // The bank is named relative to the event file's folder. The fixture writes it as
    // Samples/Engine.fsb, so loading it also needs the separator and the letter case to be
    // resolved.
    e.BankFile = "Samples\\engine.fsb";
    // Index 1 is the second sample of the bank, the one holding 8000. Index 0 holds 1000, so
    // playing the wrong sub-sound would show in the mixed level.
    e.SubSound = 1;
    e.MinDistance = 5.0f;
    e.MaxDistance = 300.0f;
    e.Volume = 0.5f;
    // rpm 1000..9000 raises the pitch from 0.5 to 2; load 0..1 raises the volume from 0.4 to 1.
    e.Parameters = {{1000.0f, 9000.0f, 0.5f, 2.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f, 0.4f, 1.0f}};
    return e;
}

// Gives each test a fresh event system and its own folder on disk, with the bank and the event
// file already in place.
class Events : public testing::Test
{
protected:
    void SetUp() override
    {
        // The backend is chosen before the system is created. The tests then pull audio themselves
        // through Mix, so time moves on by the frames they ask for.
        SetBackend(Backend::Manual);
        // The loads use paths relative to the working directory, so it has to be the temporary
        // folder before the first of them. Cd is declared after Dir and is therefore destroyed
        // before it.
        Cd = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
        zvtools::FsbSample idle;
        idle.Frequency = 22050;
        idle.Pcm.assign(1000, 1000);
        zvtools::FsbSample engine = idle;
        engine.Pcm.assign(2000, 8000);
        Dir.Write("Sound/Engines/Samples/Engine.fsb", zvtools::WriteFsb4({idle, engine}));
        Dir.Write("Sound/Engines/car.zev", zvtools::WriteEventFile({EngineDef()}));
        ASSERT_EQ(EventSystem::Create(&Es), Result::Ok);
        ASSERT_EQ(Es->Init(128, INIT_NORMAL, 0), Result::Ok);
        Es->GetSystemObject(&Low);
    }
    void TearDown() override { Es->Release(); }

    // Loads the project and asks for one instance of its event. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value; a failed step yields null, which the
    // callers test. A second call finds the project already loaded but returns a different
    // instance.
    Event* LoadEngine()
    {
        EventProject* project = nullptr;
        EXPECT_EQ(Es->Load(".\\Sound\\Engines\\car.zev", &project), Result::Ok);
        if (!project)
            return nullptr;
        EventGroup* group = nullptr;
        EXPECT_EQ(project->GetGroup("engines", false, &group), Result::Ok);
        Event* event = nullptr;
        if (group)
        {
            EXPECT_EQ(group->GetEvent("v8", 0, &event), Result::Ok);
        }
        return event;
    }

    zvtest::TempDir Dir;
    std::unique_ptr<zvtest::ScopedChdir> Cd;
    EventSystem* Es = nullptr;
    System* Low = nullptr;
};

} // namespace

// Follows a parameter change to the channel, then checks that the mixed output agrees.
TEST_F(Events, ParametersDrivePitchAndVolumeOfTheLoopedSample)
{
    Event* engine = LoadEngine();
    ASSERT_NE(engine, nullptr);
    EventParameter* rpm = nullptr;
    EventParameter* load = nullptr;
    ASSERT_EQ(engine->GetParameterByIndex(0, &rpm), Result::Ok);
    ASSERT_EQ(engine->GetParameterByIndex(1, &load), Result::Ok);
    EventParameter* none = nullptr;
    EXPECT_EQ(engine->GetParameterByIndex(2, &none), Result::BadParameter);

    ASSERT_EQ(engine->Start(), Result::Ok);
    const Channel ch = engine->GetChannel();
    ASSERT_TRUE(ch.IsValid());
    struct Case
    {
        float Rpm;
        float Load;
        float Frequency;
        float Volume;
    };
    // Expected values are the linear blend of each range. At rpm 5000 the pitch is 0.5 + 0.5 * 1.5
    // = 1.25, and 22050 * 1.25 = 27562.5. At load 0.5 the factor is 0.4 + 0.5 * 0.6 = 0.7, and
    // with the event's own 0.5 that gives 0.35.
    const Case cases[] = {
        {1000.0f, 0.0f, 11025.0f, 0.2f},
        {5000.0f, 1.0f, 27562.5f, 0.5f},
        {9000.0f, 0.5f, 44100.0f, 0.35f},
        {20000.0f, 2.0f, 44100.0f, 0.5f}, // clamped to the ranges
    };
    for (const Case& c : cases)
    {
        rpm->SetValue(c.Rpm);
        load->SetValue(c.Load);
        float f = 0.0f;
        float v = 0.0f;
        ch.GetFrequency(&f);
        ch.GetVolume(&v);
        EXPECT_FLOAT_EQ(f, c.Frequency) << c.Rpm;
        EXPECT_FLOAT_EQ(v, c.Volume) << c.Rpm;
    }
    // The last case left load clamped to 1, so the volume is the definition's 0.5 times the 0.5
    // set here.
    engine->SetVolume(0.5f);
    float v = 0.0f;
    ch.GetVolume(&v);
    EXPECT_FLOAT_EQ(v, 0.25f);

    // It loops for as long as it is started, placed where the car is.
    const Vector at{0, 0, 5};
    const Vector velocity{0, 0, 0};
    // The distance of 5 equals the event's minimum distance, so the sound is not attenuated and
    // the level below depends on the volume alone.
    engine->Set3DAttributes(&at, &velocity, nullptr);
    // One second of stereo. The sample has 2000 frames and plays at 44100 per second after the
    // last case, about 45 ms, so the last frame can be non-zero only if the sample loops.
    std::vector<float> out(2 * 48000);
    Low->Mix(out.data(), 48000);
    EXPECT_NEAR(out[2 * 47999], 8000.0f / 32768.0f * 0.25f, 1e-5f);
    bool playing = false;
    engine->IsPlaying(&playing);
    EXPECT_TRUE(playing);
    engine->Stop();
    engine->IsPlaying(&playing);
    EXPECT_FALSE(playing);
    // Stopping ends the voice, so the handle taken after the start is stale from here on.
    EXPECT_FALSE(ch.IsValid());
}

// The event keeps the occlusion itself and the channel receives a copy, so both orders of setting
// and starting are tried.
TEST_F(Events, OcclusionIsHeldAcrossStartsAndGivenToTheChannel)
{
    Event* engine = LoadEngine();
    ASSERT_NE(engine, nullptr);
    // Set while stopped: kept for the channel of the next start.
    EXPECT_EQ(engine->Set3DOcclusion(0.5f, 0.8f), Result::Ok);
    ASSERT_EQ(engine->Start(), Result::Ok);
    float direct = 0.0f, reverb = 0.0f;
    ASSERT_EQ(engine->GetChannel().Get3DOcclusion(&direct, &reverb), Result::Ok);
    EXPECT_FLOAT_EQ(direct, 0.5f);
    EXPECT_FLOAT_EQ(reverb, 0.8f);
    // Set while sounding: the channel follows at once.
    EXPECT_EQ(engine->Set3DOcclusion(0.0f, 0.0f), Result::Ok);
    engine->GetChannel().Get3DOcclusion(&direct, &reverb);
    EXPECT_EQ(direct, 0.0f);
    EXPECT_EQ(reverb, 0.0f);
    // A refused value must leave the held one alone: the event still reports 0 afterwards, not
    // NaN.
    EXPECT_EQ(engine->Set3DOcclusion(NAN, 0.0f), Result::BadParameter);
    engine->Get3DOcclusion(&direct, &reverb);
    EXPECT_EQ(direct, 0.0f);
    engine->Stop();
    // Set between two starts. The second start gets a new channel, which must take these values
    // and not those of the first run.
    engine->Set3DOcclusion(0.25f, 0.5f);
    ASSERT_EQ(engine->Start(), Result::Ok);
    engine->GetChannel().Get3DOcclusion(&direct, &reverb);
    EXPECT_FLOAT_EQ(direct, 0.25f);
    EXPECT_FLOAT_EQ(reverb, 0.5f);
    engine->Stop();
}

// Covers how projects, groups and events are looked up, and what a failed lookup or load leaves
// behind.
TEST_F(Events, ProjectsLoadOnceAndUnknownNamesAreRefused)
{
    EventProject* a = nullptr;
    EventProject* b = nullptr;
    ASSERT_EQ(Es->Load(".\\Sound\\Engines\\car.zev", &a), Result::Ok);
    // The same file spelled with other letter case must give back the project already loaded, not
    // a second copy.
    ASSERT_EQ(Es->Load(".\\SOUND\\engines\\CAR.zev", &b), Result::Ok);
    EXPECT_EQ(a, b);
    EventGroup* group = nullptr;
    EXPECT_EQ(a->GetGroup("trucks", false, &group), Result::EventNotFound);
    ASSERT_EQ(a->GetGroup("engines", false, &group), Result::Ok);
    Event* e1 = nullptr;
    Event* e2 = nullptr;
    EXPECT_EQ(group->GetEvent("v12", 0, &e1), Result::EventNotFound);
    ASSERT_EQ(group->GetEvent("v8", 0, &e1), Result::Ok);
    ASSERT_EQ(group->GetEvent("v8", 0, &e2), Result::Ok);
    EXPECT_NE(e1, e2); // one instance per car
    // The pointer still holds the loaded project at this moment, so the null check shows that a
    // failed load clears its output.
    EXPECT_EQ(Es->Load(".\\Sound\\Engines\\none.zev", &a), Result::FileNotFound);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Es->Unload(), Result::Ok);
    // Starts at -1 so that a call which writes nothing cannot pass for a count of zero.
    int32_t playing = -1;
    Low->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
}

TEST_F(Events, AReleasedInstanceStopsAtOnceAndTheUnloadLeavesIt)
{
    // Both instances come from one project, so the release of one is tested while the other still
    // plays.
    Event* kept = LoadEngine();
    Event* released = LoadEngine();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(kept->Start(), Result::Ok);
    ASSERT_EQ(released->Start(), Result::Ok);
    int32_t playing = -1;
    Low->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 2);
    EXPECT_EQ(released->Release(), Result::Ok);
    Low->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);
    bool on = false;
    kept->IsPlaying(&on);
    EXPECT_TRUE(on);
    // The project frees only what it still lists: ASan sees a second free.
    EXPECT_EQ(Es->Unload(), Result::Ok);
    Low->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
}

// Each case takes the valid file, spoils one thing and expects an error and a null project.
TEST_F(Events, MalformedProjectsEndTheLoadWithAnError)
{
    const std::vector<uint8_t> good = zvtools::WriteEventFile({EngineDef()});
    // Writes a value with its low byte first, as the file stores it. A position that does not
    // leave room for four bytes is ignored, so an edit cannot write past the buffer.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        if (at + 4 > b.size())
            return;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // Start of the first and only event record. The names lie at 0, 32 and 64 within it, and the
    // numbers follow from 128.
    const size_t r = EVENT_HEADER_SIZE;
    struct Case
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        Result Expected;
    };
    std::vector<Case> cases;
    // Works on a fresh copy of the good file, so faults do not add up and an error can be put down
    // to the one change.
    auto edit = [&](const char* what, auto change, Result expected = Result::FileBad)
    {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b, expected});
    };
    cases.push_back({"empty", {}, Result::FileBad});
    cases.push_back(
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 10), Result::FileBad});
    cases.push_back(
        {"truncated record", std::vector<uint8_t>(good.begin(), good.end() - 1), Result::FileBad});
    edit("wrong magic", [](auto& b) { b[0] = 'X'; });
    edit("wrong version", [&](auto& b) { put32(b, 4, 2); });
    edit("no events", [&](auto& b) { put32(b, 8, 0); });
    edit("absurd event count", [&](auto& b) { put32(b, 8, 0xFFFFFFFFu); });
    edit("more events than records", [&](auto& b) { put32(b, 8, 2); });
    // All 32 bytes are filled, leaving no terminator. Read as a plain C string, the name would run
    // on into the event name.
    edit("group name not terminated", [&](auto& b) { std::fill(b.begin() + r, b.begin() + r + 32, 'g'); });
    edit("empty event name", [&](auto& b) { b[r + 32] = 0; });
    // The copied length includes the terminator, so what is left of the old path is cut off.
    edit("bank outside the folder", [&](auto& b) { std::memcpy(&b[r + 64], "..\\x.fsb", 9); });
    edit("absolute bank", [&](auto& b) { std::memcpy(&b[r + 64], "/etc/x.fsb", 11); });
    edit("five parameters", [&](auto& b) { put32(b, r + 140, 5); });
    // The bits are those of 1.0f, which is below the record's minimum distance of 5.
    edit("maximum distance below the minimum", [&](auto& b) { put32(b, r + 136, 0x3F800000u); });
    edit("not-a-number volume", [&](auto& b) { put32(b, r + 144, 0x7FC00000u); });
    edit("empty parameter range", [&](auto& b) { put32(b, r + 152, 0x447A0000u); }); // max = 1000 = min
    edit("zero pitch", [&](auto& b) { put32(b, r + 156, 0); });
    // The bank has samples 0 and 1, so 2 is the first index out of range. The fault shows only
    // once the bank itself has been read.
    edit("sub-sound past the bank", [&](auto& b) { put32(b, r + 128, 2); });
    // The record itself is well formed here and the file it names is absent, hence the different
    // result.
    edit(
        "missing bank", [&](auto& b) { std::memcpy(&b[r + 64], "gone.fsb", 9); }, Result::FileNotFound);

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].What);
        // Projects are remembered by path, so each case gets a file name of its own.
        const std::string name = "bad" + std::to_string(i) + ".zev";
        Dir.Write("Sound/Engines/" + name, cases[i].Bytes);
        EventProject* p = nullptr;
        EXPECT_EQ(Es->Load((".\\Sound\\Engines\\" + name).c_str(), &p), cases[i].Expected);
        EXPECT_EQ(p, nullptr);
    }
    // Nothing of the failed loads stays behind, and a good project still loads.
    EXPECT_NE(LoadEngine(), nullptr);
}
