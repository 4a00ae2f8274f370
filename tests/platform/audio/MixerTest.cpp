/*
 * Checks the mixer by its output: tests create small banks in memory, play them and compare the
 * rendered floats with levels worked out by hand. Nothing is heard or timed, because a voice
 * advances only when a test renders frames. Most tests start a voice paused, set it up and then
 * let it go, so that its first frame already has the final gain; a change made later glides over a
 * ramp instead. Constant samples turn an output value into a direct reading of the gain, and other
 * shapes are used where position or reverb matters. All tests share one fixture that holds the
 * system, and one variant of it turns the occlusion filter on.
 */
#include "platform/audio/ChannelGroup.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/ReverbPresets.h"
#include "platform/audio/Sound.h"
#include "platform/audio/SoundGroup.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat::audio;

namespace
{

// Samples stored at this rate are read one frame per output frame, with no interpolation between
// them.
constexpr uint32_t RATE = System::OUTPUT_RATE;

// A bank of one mono PCM16 sample at the mixer's rate, so that each output
// frame is exactly one sample frame.
std::vector<uint8_t> Bank(const std::vector<int16_t>& pcm, bool loop = false, uint32_t channels = 1)
{
    zvtools::FsbSample s;
    s.Name = "s";
    s.Channels = channels;
    s.Frequency = RATE;
    s.Pcm = pcm;
    s.Loop = loop;
    return zvtools::WriteFsb4({s});
}

// With the value 16384 the decoded level is 16384 / 32768 = 0.5, so the output is simply half of
// the total gain.
std::vector<int16_t> Constant(uint32_t frames, int16_t value)
{
    return std::vector<int16_t>(frames, value);
}

// Owns the system for one test. Sounds, groups and zones that a test creates are not released one
// by one; the system is released at the end.
class Mixer : public testing::Test
{
protected:
    void SetUp() override
    {
        SetBackend(Backend::Manual);
        ASSERT_EQ(System::Create(&Sys), Result::Ok);
        ASSERT_EQ(Sys->Init(System::MAX_CHANNELS, InitFlagsForTest()), Result::Ok);
    }
    void TearDown() override { Sys->Release(); }
    // Called from SetUp and not from a constructor, so the override in a derived fixture takes
    // effect.
    virtual uint32_t InitFlagsForTest() const { return INIT_NORMAL; }

    // The bank's first sub-sound, with the given mode.
    Sound* Load(const std::vector<uint8_t>& bank, uint32_t mode = MODE_2D)
    {
        // The callers pass a temporary bank that is gone soon after this returns, so they rely on
        // the system not reading those bytes later. Only the sub-sound is returned; the bank's own
        // pointer is dropped here.
        CreateSoundInfo info;
        info.Length = uint32_t(bank.size());
        Sound* b = nullptr;
        EXPECT_EQ(Sys->CreateSound(reinterpret_cast<const char*>(bank.data()), MODE_OPEN_MEMORY, &info, &b),
                  Result::Ok);
        Sound* sub = nullptr;
        if (b)
        {
            b->GetSubSound(0, &sub);
            // The mode goes on the sub-sound, since that is what gets played, and it is set before
            // a channel is started from it.
            sub->SetMode(mode);
        }
        return sub;
    }

    // Returns interleaved stereo: frame i is at 2 * i for the left and 2 * i + 1 for the right. A
    // call moves the playing voices on by that many frames, so some tests call it just to let time
    // pass.
    std::vector<float> Render(uint32_t frames)
    {
        std::vector<float> out(2 * frames);
        Sys->Mix(out.data(), frames);
        return out;
    }

    System* Sys = nullptr;
};

} // namespace

TEST_F(Mixer, TwoDimensionalSamplesArriveAtTheirGainAndPan)
{
    // Neighbouring frames differ by 40 / 32768, about 0.0012. That is far above the tolerance, so
    // being off by a single frame would fail.
    std::vector<int16_t> ramp(512);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(40 * int(i) - 10000);
    Sound* s = Load(Bank(ramp));
    struct Case
    {
        float Volume;
        float Pan;
        float Left;
        float Right;
    };
    // Pan lowers the far side and leaves the near side at full level: 0.5 to the right gives 0.5
    // on the left and 1 on the right. In the centre both sides are at 1.
    const Case cases[] = {{1.0f, 0.0f, 1.0f, 1.0f},
                          {0.5f, 0.0f, 0.5f, 0.5f},
                          {1.0f, -1.0f, 1.0f, 0.0f},
                          {1.0f, 0.5f, 0.5f, 1.0f},
                          {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "volume " << c.Volume << " pan " << c.Pan);
        Channel ch;
        // Started paused, so that volume and pan are in place before the first frame is mixed.
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
        ch.SetVolume(c.Volume);
        ch.SetPan(c.Pan);
        ch.SetPaused(false);
        // Exactly as many frames as the sample has, so the voice ends within this call.
        const std::vector<float> out = Render(512);
        for (size_t i = 0; i < ramp.size(); i += 37)
        {
            EXPECT_NEAR(out[2 * i], ramp[i] / 32768.0f * c.Left, 1e-6f);
            EXPECT_NEAR(out[2 * i + 1], ramp[i] / 32768.0f * c.Right, 1e-6f);
        }
        // The sample has ended: the voice is free and the handle stale.
        EXPECT_FALSE(ch.IsValid());
        EXPECT_EQ(ch.SetVolume(1.0f), Result::InvalidHandle);
    }
}

TEST_F(Mixer, PausedChannelsAreSilentAndKeepTheirPlace)
{
    Sound* s = Load(Bank(Constant(2000, 16384)));
    Channel ch;
    ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
    std::vector<float> out = Render(300);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);
    // A wrong starting value, so that the zero below must have been written by the call.
    uint32_t pos = 99;
    ch.GetPosition(&pos);
    EXPECT_EQ(pos, 0u);
    ch.SetPaused(false);
    out = Render(300);
    // The first frame after the pause is at full level: resuming does not fade in.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    ch.GetPosition(&pos);
    EXPECT_EQ(pos, 300u);
}

// Gain is 1 up to the minimum distance, 0 from the maximum on, and a straight line between. At 35
// it is 1 - (35 - 10) / (110 - 10) = 0.75.
TEST_F(Mixer, LinearRolloffFallsFromMinimumToMaximumDistance)
{
    Sound* s = Load(Bank(Constant(4800, 16384)), MODE_3D | MODE_LINEAR_ROLLOFF);
    struct Case
    {
        float Distance;
        float Gain;
    };
    // Minimum 10, maximum 110: half-way through the range is half the volume.
    const Case cases[] = {{0.0f, 1.0f},  {10.0f, 1.0f},  {35.0f, 0.75f},
                          {60.0f, 0.5f}, {110.0f, 0.0f}, {500.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Distance);
        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
        ch.Set3DMinMaxDistance(10.0f, 110.0f);
        const Vector ahead{0.0f, 0.0f, c.Distance};
        ch.Set3DAttributes(&ahead, nullptr);
        ch.SetPaused(false);
        const std::vector<float> out = Render(64);
        // These are the two sides of frame 50. They are equal because the source is straight
        // ahead.
        EXPECT_NEAR(out[100], 0.5f * c.Gain, 1e-5f);
        EXPECT_NEAR(out[101], 0.5f * c.Gain, 1e-5f);
        // The sample is far from over after 64 frames. Left running, it would add to the next
        // case's output.
        ch.Stop();
    }
}

// The right-hand side follows from up and forward: looking along +z it is +x, and looking along +x
// it is -z. A source at +z is therefore on the left in the last case.
TEST_F(Mixer, ThreeDimensionalSoundsPanByTheListenersOrientation)
{
    Sound* s = Load(Bank(Constant(4800, 16384)), MODE_3D | MODE_LINEAR_ROLLOFF);
    struct Case
    {
        Vector Forward;
        Vector Source;
        float Left;
        float Right;
    };
    const Case cases[] = {
        {{0, 0, 1}, {5, 0, 0}, 0.0f, 1.0f},  // to the right of a listener looking along +z
        {{0, 0, 1}, {-5, 0, 0}, 1.0f, 0.0f}, // to the left
        {{0, 0, 1}, {0, 0, 5}, 1.0f, 1.0f},  // straight ahead
        {{1, 0, 0}, {0, 0, 5}, 1.0f, 0.0f},  // the listener turned right: +z is now on its left
    };
    for (const Case& c : cases)
    {
        const Vector up{0, 1, 0};
        const Vector origin;
        Sys->Set3DListenerAttributes(0, &origin, nullptr, &c.Forward, &up);
        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
        // The sources are 5 units away, well inside the minimum distance, so the distance takes
        // nothing off and only the panning shows.
        ch.Set3DMinMaxDistance(100.0f, 200.0f);
        ch.Set3DAttributes(&c.Source, nullptr);
        ch.SetPaused(false);
        const std::vector<float> out = Render(16);
        EXPECT_NEAR(out[0], 0.5f * c.Left, 1e-5f);
        EXPECT_NEAR(out[1], 0.5f * c.Right, 1e-5f);
        ch.Stop();
    }
}

// The rate is measured by how far the play position moves, not by the sound, so a constant sample
// will do.
TEST_F(Mixer, FrequencyAndDopplerSetThePlaybackRate)
{
    Sound* s = Load(Bank(Constant(48000, 1000)), MODE_3D | MODE_LINEAR_ROLLOFF);
    struct Case
    {
        float Frequency;
        Vector SourceVelocity; // source at +z 50, listener at the origin
        Vector ListenerVelocity;
        double Rate; // frames of sample per output frame
    };
    // The shift is (340 + listener speed) / (340 - source speed), with speeds counted along the
    // line between them and positive when closing in. A source coming at 34 gives 340 / 306, so
    // 4800 output frames use about 5333 of the sample.
    const Case cases[] = {
        {48000.0f, {0, 0, 0}, {0, 0, 0}, 1.0},
        {24000.0f, {0, 0, 0}, {0, 0, 0}, 0.5},
        {48000.0f, {0, 0, -34}, {0, 0, 0}, 340.0 / 306.0}, // coming closer: higher
        {48000.0f, {0, 0, 34}, {0, 0, 0}, 340.0 / 374.0},  // going away: lower
        {48000.0f, {0, 0, 0}, {0, 0, 34}, 374.0 / 340.0},  // the listener driving towards it
        {48000.0f, {34, 0, 0}, {0, 0, 0}, 1.0},            // passing sideways: no shift
    };
    for (const Case& c : cases)
    {
        const Vector origin;
        // The listener belongs to the system and keeps its velocity from case to case, so it is
        // set again each time.
        Sys->Set3DListenerAttributes(0, &origin, &c.ListenerVelocity, nullptr, nullptr);
        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
        const Vector at{0, 0, 50};
        ch.Set3DMinMaxDistance(100.0f, 200.0f);
        ch.Set3DAttributes(&at, &c.SourceVelocity);
        ch.SetFrequency(c.Frequency);
        ch.SetPaused(false);
        Render(4800);
        uint32_t pos = 0;
        ch.GetPosition(&pos);
        // The position is reported in whole frames while the rate is a fraction, hence the margin.
        EXPECT_NEAR(double(pos), 4800.0 * c.Rate, 1.5) << c.Frequency;
        ch.Stop();
    }
}

TEST_F(Mixer, LoopCountsDecideHowOftenASamplePlays)
{
    Sound* s = Load(Bank(Constant(100, 16384), true), MODE_2D | MODE_LOOP_NORMAL);
    struct Case
    {
        int32_t Loops;
        uint32_t FramesHeard; // of 1000 rendered
    };
    // The count is the number of repeats after the first pass: 3 gives four passes of 100 frames.
    // A negative count repeats without end.
    const Case cases[] = {{0, 100}, {1, 200}, {3, 400}, {-1, 1000}};
    for (const Case& c : cases)
    {
        // Set on the sound before the start, so the channel about to be made takes it up.
        s->SetLoopCount(c.Loops);
        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, false, &ch), Result::Ok);
        const std::vector<float> out = Render(1000);
        uint32_t heard = 0;
        for (uint32_t i = 0; i < 1000; ++i)
            heard += out[2 * i] != 0.0f ? 1 : 0;
        EXPECT_EQ(heard, c.FramesHeard) << c.Loops;
        // After 1000 frames only the endless case still has a voice; the longest finite one ended
        // at 400.
        EXPECT_EQ(ch.IsValid(), c.Loops < 0);
        ch.Stop();
    }
    // A sound without the loop mode plays once whatever its count.
    s->SetMode(MODE_LOOP_OFF);
    s->SetLoopCount(-1);
    Channel ch;
    Sys->PlaySound(ChannelIndex::Free, s, false, &ch);
    // Longer than the 100 frames of the sample, so a voice still alive afterwards would have
    // looped.
    Render(150);
    EXPECT_FALSE(ch.IsValid());
}

// A voice's level is the product of its own volume, its channel group's and its sound's group. A
// zero anywhere silences it without ending it.
TEST_F(Mixer, ChannelAndSoundGroupVolumesMultiply)
{
    Sound* s = Load(Bank(Constant(4800, 16384)));
    ChannelGroup* music = nullptr;
    SoundGroup* sfx = nullptr;
    ASSERT_EQ(Sys->CreateChannelGroup("MUSIC", &music), Result::Ok);
    ASSERT_EQ(Sys->CreateSoundGroup("SFX", &sfx), Result::Ok);
    s->SetSoundGroup(sfx);
    Channel ch;
    Sys->PlaySound(ChannelIndex::Free, s, false, &ch);
    ch.SetChannelGroup(music);
    music->SetVolume(0.5f);
    sfx->SetVolume(0.5f);
    ch.SetVolume(0.5f);
    // The sample's 0.5 times three factors of 0.5 is 0.0625. The voice has not been mixed before,
    // so the first frame is already at this level although the volumes were set after the start.
    EXPECT_NEAR(Render(16)[0], 0.0625f, 1e-6f);
    sfx->SetVolume(0.0f);
    // The voice has now been mixed, so the change fades. The frame looked at is the first one
    // after the ramp.
    EXPECT_EQ(Render(System::VOLUME_RAMP + 16)[2 * System::VOLUME_RAMP], 0.0f); // after the fade
    EXPECT_TRUE(ch.IsValid());                                                  // silent, not stopped
    music->Stop();
    EXPECT_FALSE(ch.IsValid());
}

// A sudden change of gain would be heard as a click. Volume, group, panning and distance all
// change the gain, and each must glide.
TEST_F(Mixer, GainChangesGlideOverTheRampInsteadOfJumping)
{
    Sound* s = Load(Bank(Constant(4800, 16384)), MODE_3D | MODE_LINEAR_ROLLOFF);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(Sys->CreateChannelGroup("g", &group), Result::Ok);
    struct Case
    {
        const char* What;
        // The lambdas in the table capture nothing, which lets them convert to plain function
        // pointers.
        void (*Change)(Channel&, ChannelGroup*);
        float Left; // levels once the ramp is over
        float Right;
    };
    const Case cases[] = {
        {"channel volume", [](Channel& ch, ChannelGroup*) { ch.SetVolume(0.0f); }, 0.0f, 0.0f},
        {"group volume", [](Channel&, ChannelGroup* g) { g->SetVolume(0.5f); }, 0.25f, 0.25f},
        {"jump to the right",
         [](Channel& ch, ChannelGroup*)
         {
             const Vector right{5, 0, 0};
             ch.Set3DAttributes(&right, nullptr);
         },
         0.0f, 0.5f},
        {"jump out of range",
         [](Channel& ch, ChannelGroup*)
         {
             const Vector far{0, 0, 500};
             ch.Set3DAttributes(&far, nullptr);
         },
         0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        // The group outlives a case, and one of the cases leaves it at half volume.
        group->SetVolume(1.0f);
        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, true, &ch), Result::Ok);
        ch.SetChannelGroup(group);
        // Puts a source 5 units away at full gain, so the jump to the right changes only the
        // panning, while 500 lies past the maximum and gives silence.
        ch.Set3DMinMaxDistance(100.0f, 200.0f);
        ch.SetPaused(false);
        const std::vector<float> before = Render(32);
        EXPECT_NEAR(before[62], 0.5f, 1e-6f); // a new voice starts at its level
        c.Change(ch, group);
        // Rendered in pieces: the ramp goes on across calls.
        std::vector<float> out;
        // Eight quarters make two ramp lengths: the glide takes the first half, and the second
        // must stay level.
        for (int piece = 0; piece < 8; ++piece)
        {
            const std::vector<float> part = Render(System::VOLUME_RAMP / 4);
            out.insert(out.end(), part.begin(), part.end());
        }
        // Starts from the last frame rendered before the change, so a jump at the border between
        // two calls is caught as well.
        float previous[2] = {before[62], before[63]};
        for (size_t i = 0; i < out.size() / 2; ++i)
        {
            for (int side = 0; side < 2; ++side)
            {
                // The largest change here is 0.5, from full level to silence. Spread evenly over
                // the ramp, that sets the biggest step allowed between two frames, with a little
                // room for rounding.
                ASSERT_LE(std::fabs(out[2 * i + side] - previous[side]), 0.5f / System::VOLUME_RAMP + 1e-6f)
                    << "frame " << i;
                previous[side] = out[2 * i + side];
            }
        }
        // The target is reached on the last frame of the ramp itself, and the end of the output
        // shows that it is kept.
        EXPECT_NEAR(out[2 * System::VOLUME_RAMP - 2], c.Left, 1e-6f);
        EXPECT_NEAR(out[2 * System::VOLUME_RAMP - 1], c.Right, 1e-6f);
        EXPECT_NEAR(out.end()[-2], c.Left, 1e-6f);
        EXPECT_NEAR(out.end()[-1], c.Right, 1e-6f);
        ch.Stop();
    }
}

// Direct occlusion takes its share off the direct sound: 0.5 * (1 - 0.5) = 0.25. The reverb share
// of 0.8 does not show, as no reverb is on.
TEST_F(Mixer, DirectOcclusionLowersTheSound)
{
    Sound* s = Load(Bank(Constant(4800, 16384)), MODE_3D | MODE_LINEAR_ROLLOFF);
    Channel ch;
    Sys->PlaySound(ChannelIndex::Free, s, false, &ch);
    ch.Set3DMinMaxDistance(10.0f, 20.0f);
    ch.Set3DOcclusion(0.5f, 0.8f);
    EXPECT_NEAR(Render(16)[0], 0.25f, 1e-6f);
    ch.Set3DOcclusion(1.0f, 1.0f);
    EXPECT_EQ(Render(System::VOLUME_RAMP + 16)[2 * System::VOLUME_RAMP], 0.0f); // after the fade
}

namespace
{
// Runs the mixer with the occlusion filter enabled; everything else comes from the base fixture.
class MixerWithLowpass : public Mixer
{
    uint32_t InitFlagsForTest() const override { return INIT_OCCLUSION_LOWPASS; }
};
} // namespace

// Occlusion lowers the level and also dulls the sound, so the start of a constant sample rises
// gradually. Without the filter the first frame would already be at 0.25.
TEST_F(MixerWithLowpass, OcclusionDullsAStepBeforeItSettlesAtItsLevel)
{
    Sound* s = Load(Bank(Constant(4800, 16384)), MODE_3D | MODE_LINEAR_ROLLOFF);
    Channel ch;
    Sys->PlaySound(ChannelIndex::Free, s, false, &ch);
    ch.Set3DMinMaxDistance(10.0f, 20.0f);
    ch.Set3DOcclusion(0.5f, 0.0f);
    const std::vector<float> out = Render(200);
    EXPECT_LT(out[0], 0.25f * 0.9f); // the step is softened
    // After 200 frames the filter has settled, and what remains is the plain occluded level.
    EXPECT_NEAR(out[2 * 199], 0.25f, 1e-4f);
}

TEST_F(Mixer, ReverbTailsFollowTheAmbientPresetAndTheZones)
{
    // A short click at the listener, then silence: any output after it is reverb.
    std::vector<int16_t> click(480, 0);
    // Only the first 48 of 480 frames are non-zero, so the direct sound is over well before the
    // measured part begins.
    for (int i = 0; i < 48; ++i)
        click[i] = 20000;
    Sound* s = Load(Bank(click), MODE_3D | MODE_LINEAR_ROLLOFF);
    // Plays the click at the listener's own position and adds up the squares of both sides from
    // frame 480 on, where the sample has ended. The source moves with the listener, so the results
    // differ only through the reverb.
    auto tailEnergy = [&](const Vector& listener)
    {
        Sys->Set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr);
        Channel ch;
        Sys->PlaySound(ChannelIndex::Free, s, true, &ch);
        ch.Set3DMinMaxDistance(1000.0f, 2000.0f);
        ch.Set3DAttributes(&listener, nullptr);
        ch.SetPaused(false);
        const std::vector<float> out = Render(9600);
        double e = 0.0;
        for (size_t i = 2 * 480; i < out.size(); ++i)
            e += double(out[i]) * out[i];
        return e;
    };
    const Vector here{0, 0, 0};
    EXPECT_EQ(tailEnergy(here), 0.0); // the default ambient preset is off

    Sys->SetReverbAmbientProperties(&GetReverbPresetProperties(REVERB_HANGAR));
    const double hangar = tailEnergy(here);
    EXPECT_GT(hangar, 1e-3);
    Sys->SetReverbAmbientProperties(&GetReverbPresetProperties(REVERB_PADDED_CELL));
    // Reverb keeps sounding between calls. Without this pause the hangar's tail would be counted
    // in the next measurement.
    Render(48000); // let the hangar ring out
    EXPECT_LT(tailEnergy(here), hangar);

    // A zone at (1000, 0, 0) reaching 100 units, with the ambient reverb off.
    Sys->SetReverbAmbientProperties(&GetReverbPresetProperties(REVERB_OFF));
    Render(48000);
    Reverb* zone = nullptr;
    ASSERT_EQ(Sys->CreateReverb(&zone), Result::Ok);
    zone->SetProperties(&GetReverbPresetProperties(REVERB_SEWER_PIPE));
    const Vector centre{1000, 0, 0};
    // The zone is at full strength within 50 units of its centre and gone beyond 100. The listener
    // is tried at 20 units and then at 200.
    zone->Set3DAttributes(&centre, 50.0f, 100.0f);
    EXPECT_GT(tailEnergy(Vector{1020, 0, 0}), 1e-3);
    // The check that follows asks for exact silence, so the zone's earlier tail has to die away
    // first.
    Render(96000);
    EXPECT_EQ(tailEnergy(Vector{1200, 0, 0}), 0.0);
    Sys->ReleaseAllReverbs();
    EXPECT_EQ(tailEnergy(Vector{1020, 0, 0}), 0.0);

    // Reverb occlusion keeps the sound out of the tail.
    Sys->SetReverbAmbientProperties(&GetReverbPresetProperties(REVERB_HANGAR));
    Channel ch;
    Sys->PlaySound(ChannelIndex::Free, s, true, &ch);
    ch.Set3DMinMaxDistance(1000.0f, 2000.0f);
    ch.Set3DAttributes(&here, nullptr);
    // The direct sound is left alone and the reverb share is fully blocked.
    ch.Set3DOcclusion(0.0f, 1.0f);
    ch.SetPaused(false);
    const std::vector<float> out = Render(4800);
    // Frame 2000 is long after the click. With the hangar preset on, a tail would be sounding
    // there if the click had reached the reverb.
    EXPECT_EQ(out[2 * 2000], 0.0f);
}

TEST_F(Mixer, ReverbPresetTableHasItsTwentyFourNamesAndFallsBackToOff)
{
    EXPECT_STREQ(GetReverbPresetName(0), "Off");
    EXPECT_STREQ(GetReverbPresetName(17), "City");
    EXPECT_STREQ(GetReverbPresetName(23), "Underwater");
    // Covers an index below the table, the first one past its end, and one far outside.
    for (int32_t i : {-1, 24, 1000})
    {
        EXPECT_STREQ(GetReverbPresetName(i), "Off");
        // Compares addresses, so the fallback must be the table's own entry for off and not an
        // equal copy.
        EXPECT_EQ(&GetReverbPresetProperties(i), &GetReverbPresetProperties(REVERB_OFF));
    }
    EXPECT_EQ(GetReverbPresetProperties(REVERB_OFF).WetLevel, 0.0f);
    for (int32_t i = 1; i < REVERB_PRESET_COUNT; ++i)
        EXPECT_GT(GetReverbPresetProperties(i).WetLevel, 0.0f) << i;
}

TEST_F(Mixer, ReuseRestartsOnTheSameVoiceAndStaleHandlesTouchNothing)
{
    Sound* s = Load(Bank(Constant(200, 16384)));
    Channel first;
    Sys->PlaySound(ChannelIndex::Free, s, false, &first);
    Render(50);
    // Reuse takes the voice to restart from the handle passed in, so this one starts as a copy of
    // the first.
    Channel again = first;
    ASSERT_EQ(Sys->PlaySound(ChannelIndex::Reuse, s, false, &again), Result::Ok);
    // The handle does not change on reuse, so copies made before the restart still refer to the
    // voice.
    EXPECT_EQ(again, first);
    uint32_t pos = 1;
    again.GetPosition(&pos);
    EXPECT_EQ(pos, 0u); // restarted
    int32_t playing = 0;
    Sys->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);

    // More than the sample's 200 frames, so the restarted voice is finished.
    Render(400); // it ends; the next sound may take the same voice
    Channel other;
    Sys->PlaySound(ChannelIndex::Free, s, false, &other);
    // The old handle must be refused even if its voice now plays another sound. The level checked
    // at the end shows that neither call reached that sound.
    EXPECT_EQ(first.SetVolume(0.0f), Result::InvalidHandle);
    EXPECT_EQ(first.Stop(), Result::InvalidHandle);
    EXPECT_TRUE(other.IsValid());
    EXPECT_FLOAT_EQ(Render(4)[0], 0.5f);
}

TEST_F(Mixer, TooManyVoicesAreRefusedAndReleasingABankStopsItsVoices)
{
    const std::vector<uint8_t> bytes = Bank(Constant(48000, 100));
    CreateSoundInfo info;
    info.Length = uint32_t(bytes.size());
    Sound* bank = nullptr;
    // Loaded here by hand because the test needs the bank itself, which the fixture's helper does
    // not return.
    ASSERT_EQ(Sys->CreateSound(reinterpret_cast<const char*>(bytes.data()), MODE_OPEN_MEMORY, &info, &bank),
              Result::Ok);
    Sound* s = nullptr;
    bank->GetSubSound(0, &s);
    Channel ch;
    EXPECT_EQ(Sys->PlaySound(ChannelIndex::Free, bank, false, &ch),
              Result::BadParameter); // a bank has no data
    // The same handle is overwritten each time, so it ends up naming the last voice. The start
    // after the loop finds none free.
    for (int32_t i = 0; i < System::MAX_CHANNELS; ++i)
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, s, false, &ch), Result::Ok);
    EXPECT_EQ(Sys->PlaySound(ChannelIndex::Free, s, false, &ch), Result::NoFreeChannel);
    // The call reports success but has no effect, as the voice that is still valid shows.
    EXPECT_EQ(s->Release(), Result::Ok); // a sub-sound alone is not released: its bank owns it
    EXPECT_TRUE(ch.IsValid());
    // Releasing the bank ends the voices still playing its sub-sounds, so the mixer does not go on
    // reading samples that are gone.
    EXPECT_EQ(bank->Release(), Result::Ok);
    EXPECT_FALSE(ch.IsValid());
    int32_t playing = -1;
    Sys->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(Render(8)[0], 0.0f);
}

TEST_F(Mixer, SoundsAreFoundThroughThePathLayerWithoutRegardToCase)
{
    zvtest::TempDir dir;
    // Has to be in effect before the relative paths below are used. It is declared after the
    // folder, so it is undone before the folder is destroyed.
    zvtest::ScopedChdir cd(dir.Path());
    dir.Write("Sound/Sfx/Bank.FSB", Bank(Constant(10, 1)));
    Sound* bank = nullptr;
    EXPECT_EQ(Sys->CreateSound(".\\sound\\SFX\\bank.fsb", MODE_DEFAULT, nullptr, &bank), Result::Ok);
    int32_t subs = 0;
    bank->GetNumSubSounds(&subs);
    EXPECT_EQ(subs, 1);
    EXPECT_EQ(Sys->CreateSound(".\\Sound\\Sfx\\missing.fsb", MODE_DEFAULT, nullptr, &bank),
              Result::FileNotFound);
    // The pointer held the bank loaded before, so null here shows that a failed call clears it.
    EXPECT_EQ(bank, nullptr);
    // The file exists and can be read, but its first bytes match no known sound format. That is
    // reported differently from a missing file.
    dir.Write("Sound/Sfx/text.fsb", std::string("hello, world"));
    EXPECT_EQ(Sys->CreateSound(".\\Sound\\Sfx\\text.fsb", MODE_DEFAULT, nullptr, &bank), Result::Format);
}
