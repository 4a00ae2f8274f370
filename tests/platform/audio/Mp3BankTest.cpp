/*
 * Builds small sound banks in memory from sine tones, loads them through the sound system or the
 * bank reader, and checks what is heard or which error comes back. Tones makes the PCM, Mp3Sample
 * wraps it for the bank writer, and the fixture's Create hands the finished bytes to the system.
 * The first test plays each tone and measures frequency and level in the mixed output. The other
 * two encode the stream beforehand, then shorten it or claim another frame count, to find where
 * loading stops being accepted.
 */
#include "platform/audio/FsbReader.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "tools/FsbWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace plat::audio;

namespace
{

constexpr uint32_t OUT_RATE = System::OUTPUT_RATE;
constexpr double TWO_PI = 6.283185307179586;

// Half a second of a tone per channel at 0.3 of full scale.
std::vector<int16_t> Tones(uint32_t rate, uint32_t channels, const double* hz)
{
    // Whole-number half: 22050 Hz gives 11025 frames. The length check in the playback test uses
    // the same division, so the two must change together.
    const uint32_t frames = rate / 2;
    std::vector<int16_t> pcm(size_t(frames) * channels);
    // Channels are interleaved, and hz needs one entry for each of them. The peak is 0.3 * 32767,
    // about 9830, so the cast to 16 bits cannot overflow.
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            pcm[size_t(f) * channels + c] =
                int16_t(std::lround(0.3 * 32767.0 * std::sin(TWO_PI * hz[c] * f / rate)));
    return pcm;
}

zvtools::FsbSample Mp3Sample(uint32_t rate, uint32_t channels, const double* hz)
{
    zvtools::FsbSample s;
    s.Name = "tone";
    s.Format = zvtools::FsbFormat::Mp3;
    s.Channels = channels;
    s.Frequency = rate;
    s.Pcm = Tones(rate, channels, hz);
    return s;
}

// Amplitude of the component at hz in one output channel (Goertzel).
double Amplitude(const std::vector<float>& out, size_t channel, size_t first, size_t count, double hz)
{
    // The recurrence below is tuned to one frequency. It reads true only if the window holds whole
    // cycles of it: a quarter of a second has 110 cycles of 440 Hz and 220 of 880 Hz. Otherwise
    // other tones leak in.
    const double k = 2.0 * std::cos(TWO_PI * hz / OUT_RATE);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = first; i < first + count; ++i)
    {
        const double s0 = out[2 * i + channel] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude of the component. Rounding can push it just below zero when the tone is
    // absent, hence the clamp before the root. A sine of amplitude A over whole cycles has
    // magnitude A * count / 2, so the factor 2 / count gives A back.
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(count);
}

// The tone's frequency from its sign changes.
double ZeroCrossingHz(const std::vector<float>& out, size_t channel, size_t first, size_t count)
{
    int crossings = 0;
    for (size_t i = first + 1; i < first + count; ++i)
        crossings += (out[2 * (i - 1) + channel] < 0.0f) != (out[2 * i + channel] < 0.0f);
    // A cycle has two sign changes: 220 of them in a quarter of a second are 110 cycles, or 440
    // Hz. One crossing more or less shifts the result by 2 Hz in such a window.
    return crossings / 2.0 * OUT_RATE / double(count);
}

class Mp3Bank : public testing::Test
{
protected:
    void SetUp() override
    {
        SetBackend(Backend::Manual);
        ASSERT_EQ(System::Create(&Sys), Result::Ok);
        ASSERT_EQ(Sys->Init(System::MAX_CHANNELS, INIT_NORMAL), Result::Ok);
    }
    void TearDown() override { Sys->Release(); }

    // In memory mode the first argument is the bank's bytes and not a path, so the size has to
    // travel in info.Length. The callers keep the vector alive until they are done with the sound.
    Result Create(const std::vector<uint8_t>& bank, Sound** out)
    {
        CreateSoundInfo info;
        info.Length = uint32_t(bank.size());
        return Sys->CreateSound(reinterpret_cast<const char*>(bank.data()), MODE_OPEN_MEMORY, &info, out);
    }

    System* Sys = nullptr;
};

} // namespace

TEST_F(Mp3Bank, EncodedTonesPlayAtTheirFrequencyAndLevel)
{
    struct Case
    {
        uint32_t Rate;
        uint32_t Channels;
        double Hz[2]; // left, right: apart, so that a swap or a mix-down shows
    };
    const Case cases[] = {
        {48000, 1, {440.0, 440.0}},
        {48000, 2, {440.0, 880.0}},
        {22050, 1, {440.0, 440.0}}, // MPEG-2 rates, resampled by the mixer
        {44100, 2, {880.0, 440.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " channels");
        const zvtools::FsbSample in = Mp3Sample(c.Rate, c.Channels, c.Hz);
        const std::vector<uint8_t> bank = zvtools::WriteFsb4({in});
        EXPECT_EQ(bank, zvtools::WriteFsb4({in})) << "encoding is not repeatable";

        Sound* b = nullptr;
        ASSERT_EQ(Create(bank, &b), Result::Ok);
        Sound* sub = nullptr;
        ASSERT_EQ(b->GetSubSound(0, &sub), Result::Ok);
        uint32_t length = 0;
        sub->GetLength(&length);
        // The length counts frames at the sample's own rate, 11025 for the 22050 Hz case, without
        // what the encoder adds to fill its last MPEG frame.
        EXPECT_EQ(length, c.Rate / 2);

        Channel ch;
        ASSERT_EQ(Sys->PlaySound(ChannelIndex::Free, sub, false, &ch), Result::Ok);
        // Half a second of stereo output: two floats for each of OUT_RATE / 2 frames, as long as
        // the tone itself.
        std::vector<float> out(2 * OUT_RATE / 2);
        Sys->Mix(out.data(), OUT_RATE / 2);

        // Encoder and decoder delay hold the tone back by some 1100 frames of
        // the sample; a quarter of a second after them is whole cycles of both tones.
        const size_t first = size_t(2304.0 * OUT_RATE / c.Rate);
        // At the lowest rate the skipped 2304 frames last 0.104 s, so the window ends at about
        // 0.354 s, well before the half second of tone runs out.
        const size_t count = OUT_RATE / 4;
        for (size_t side = 0; side < 2; ++side)
        {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            const double hz = c.Hz[side];
            // The tolerance of 8 Hz allows four crossings too many or too few.
            EXPECT_NEAR(ZeroCrossingHz(out, side, first, count), hz, 8.0);
            // Mono cases expect the full 0.3 on both sides too, so one channel is copied to left
            // and right and not split between them.
            EXPECT_NEAR(Amplitude(out, side, first, count, hz), 0.3, 0.045);
            if (c.Hz[0] != c.Hz[1])
            {
                // The other side's tone must stay below a thirtieth of this side's level. Mono
                // cases have equal frequencies and skip this, since there is no foreign tone to
                // find.
                EXPECT_LT(Amplitude(out, side, first, count, c.Hz[1 - side]), 0.01);
            }
        }
        ch.Stop();
        b->Release();
    }
}

TEST_F(Mp3Bank, TruncatedPayloadsEndTheLoadWithAnError)
{
    const double hz[2] = {440.0, 660.0};
    const zvtools::FsbSample whole = Mp3Sample(48000, 2, hz);
    // Encoded here and not by the bank writer, so that the bytes can be cut. The 24000 frames are
    // the half second that Tones makes at 48 kHz.
    const std::vector<uint8_t> encoded = zvtools::EncodeMp3(whole.Pcm.data(), 24000, 2, 48000);
    ASSERT_GT(encoded.size(), 1000u);
    struct Case
    {
        const char* What;
        size_t Keep; // bytes of the stream that are left
    };
    // The stream is a multiple of 384 bytes, one MPEG frame each, so two thirds of it plus one
    // byte is odd and ends inside a frame.
    const Case cases[] = {
        {"cut in half", encoded.size() / 2},
        {"last third lost", encoded.size() * 2 / 3 + 1},
        {"one frame header only", 4},
        {"nothing", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        zvtools::FsbSample cut = whole;
        cut.Format = zvtools::FsbFormat::Mpeg;
        cut.Encoded.assign(encoded.begin(), encoded.begin() + long(c.Keep));
        cut.MpegFrames = 24000; // the header still claims the whole sound
        // The intact sample comes first in the bank, so a reader going in order has one good
        // result when it meets the cut one. The empty list expected below shows that no partial
        // bank is handed out.
        zvtools::FsbSample fine = whole;
        fine.Name = "fine";
        const std::vector<uint8_t> bank = zvtools::WriteFsb4({fine, cut});

        std::vector<SampleData> samples;
        std::string error;
        EXPECT_FALSE(ReadFsb4(bank.data(), bank.size(), samples, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(samples.empty());
        Sound* b = nullptr;
        EXPECT_EQ(Create(bank, &b), Result::FileBad);
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(Mp3Bank, UpToOneFrameShortIsPaddedMoreIsRefused)
{
    // Other encoders may trim their delay and leave a stream a little
    // shorter than the header's count: up to one MPEG frame is padded.
    const double hz[2] = {440.0, 660.0};
    const zvtools::FsbSample whole = Mp3Sample(48000, 2, hz);
    const std::vector<uint8_t> encoded = zvtools::EncodeMp3(whole.Pcm.data(), 24000, 2, 48000);
    // 128 kbit/s at 48 kHz without padding bits: 384 bytes and 1152 frames a frame.
    ASSERT_EQ(encoded.size() % 384, 0u);
    // What the stream really decodes to: 22 MPEG frames, for instance, would be 8448 bytes and
    // 25344 sample frames.
    const uint32_t decoded = uint32_t(encoded.size() / 384) * 1152;
    const struct
    {
        // The limit is inclusive: a claim of 1152 frames too many still loads, 1153 does not.
        uint32_t Claimed;
        bool Loads;
    } cases[] = {{decoded, true}, {decoded + 500, true}, {decoded + 1152, true}, {decoded + 1153, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Claimed - decoded);
        zvtools::FsbSample s = whole;
        s.Format = zvtools::FsbFormat::Mpeg;
        s.Encoded = encoded;
        s.MpegFrames = c.Claimed;
        const std::vector<uint8_t> bank = zvtools::WriteFsb4({s});
        std::vector<SampleData> samples;
        std::string error;
        EXPECT_EQ(ReadFsb4(bank.data(), bank.size(), samples, error), c.Loads) << error;
        if (c.Loads)
        {
            ASSERT_EQ(samples.size(), 1u);
            EXPECT_EQ(samples[0].FrameCount, c.Claimed);
            // Samples holds both channels interleaved, so a padded stereo sound has twice the
            // claimed frame count in values.
            EXPECT_EQ(samples[0].Samples.size(), size_t(c.Claimed) * 2);
        }
    }
}
