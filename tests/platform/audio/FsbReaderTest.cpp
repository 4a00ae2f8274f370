/*
 * Checks the sound bank reader, the ADPCM decoder and the Ogg decoder against data the tests make
 * themselves. For the round trips, tones are encoded by the writers, read back and compared with
 * the source within a tolerance that suits the format. Block layout is checked separately on bytes
 * set by hand, so a mistake shared by writer and reader would still show. The remaining tests
 * spoil or cut valid files and expect a refusal with an error text and no samples.
 */
#include "platform/audio/FsbReader.h"
#include "platform/audio/ImaAdpcm.h"
#include "platform/audio/OggDecoder.h"
#include "tools/FsbWriter.h"
#include "tools/OggWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace plat::audio;

namespace
{

// Returns interleaved samples. The phase is shifted by one radian per channel, so left and right
// differ and a swap of the two would be noticed. At 0.01 cycles per frame one period takes 100
// frames.
std::vector<int16_t> Sine(uint32_t frames, uint32_t channels, float cyclesPerFrame,
                          float amplitude = 12000.0f)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            pcm[size_t(f) * channels + c] =
                int16_t(amplitude * std::sin(6.2831853f * cyclesPerFrame * float(f) + float(c)));
    return pcm;
}

// Makes a sample ready for the bank writer. MPEG input is given already encoded, and the other
// formats are given as a tone that the writer encodes.
zvtools::FsbSample MakeSample(zvtools::FsbFormat format, uint32_t channels, uint32_t frames, const char* name)
{
    zvtools::FsbSample s;
    s.Name = name;
    s.Format = format;
    s.Channels = channels;
    s.Frequency = 22050;
    if (format == zvtools::FsbFormat::Mpeg)
    {
        // Rounds up to whole MPEG frames of 1152 samples: 3000 gives 4151 / 1152 = 3 frames, which
        // hold 3456. The true length is passed beside it so that the surplus can be dropped on
        // reading.
        s.Encoded = zvtools::MakeSilentMpegStream((frames + 1151) / 1152, channels);
        s.MpegFrames = frames;
        s.Frequency = 48000;
    }
    else
        s.Pcm = Sine(frames, channels, 0.01f);
    return s;
}

// ADPCM needs a few frames to adapt its step size; the error is measured after them.
float MaxError(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    // The index counts interleaved values, so the skipped 32 are 16 frames in stereo. The shorter
    // list sets the end, which is why the caller checks the sizes first.
    float worst = 0.0f;
    for (size_t i = 32; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(float(a[i]) - float(b[i])));
    return worst;
}

} // namespace

// Round trip through writer and reader for each format, with full and with basic sample headers.
TEST(FsbReader, ReadsEveryFormatWrittenByTheWriter)
{
    struct Case
    {
        zvtools::FsbFormat Format;
        uint32_t Channels;
        uint32_t Frames;
        float Tolerance; // largest sample error allowed against the source
    };
    // PCM16 must come back exactly. PCM8 loses the low byte, so an error of up to one step of 256
    // is allowed. ADPCM is lossy, and its lengths include one that ends inside a block.
    const Case cases[] = {
        {zvtools::FsbFormat::Pcm16, 1, 300, 0.0f},       {zvtools::FsbFormat::Pcm16, 2, 257, 0.0f},
        {zvtools::FsbFormat::Pcm8, 1, 100, 256.0f},      {zvtools::FsbFormat::ImaAdpcm, 1, 640, 1200.0f},
        {zvtools::FsbFormat::ImaAdpcm, 2, 100, 1200.0f}, {zvtools::FsbFormat::Mpeg, 1, 2304, 0.0f},
        {zvtools::FsbFormat::Mpeg, 2, 3000, 0.0f},
    };
    for (bool basic : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << " channels " << c.Channels
                                            << " basic headers " << basic);
            // Basic headers share the first sample's format, so both samples are alike.
            std::vector<zvtools::FsbSample> in = {
                MakeSample(c.Format, c.Channels, c.Frames, "first"),
                MakeSample(c.Format, c.Channels, c.Frames / 2 + 1, "second")};
            // Only the first sample is marked as looping, so the loop checks below are made on
            // that one.
            in[0].Loop = true;
            const std::vector<uint8_t> bank = zvtools::WriteFsb4(in, basic);
            std::vector<SampleData> out;
            std::string error;
            ASSERT_TRUE(ReadFsb4(bank.data(), bank.size(), out, error)) << error;
            ASSERT_EQ(out.size(), 2u);
            for (size_t i = 0; i < 2; ++i)
            {
                // The second sample is shorter than the first, for example 300 / 2 + 1 = 151
                // frames. Finding its data depends on the first one's stored size having been
                // handled correctly.
                const uint32_t frames = i == 0 ? c.Frames : c.Frames / 2 + 1;
                EXPECT_EQ(out[i].FrameCount, frames);
                EXPECT_EQ(out[i].Channels, c.Channels);
                EXPECT_EQ(out[i].Frequency, in[i].Frequency);
                ASSERT_EQ(out[i].Samples.size(), size_t(frames) * c.Channels);
                if (c.Format == zvtools::FsbFormat::Mpeg)
                {
                    for (int16_t v : out[i].Samples)
                        ASSERT_EQ(v, 0); // silent frames stay silent
                }
                else
                    EXPECT_LE(MaxError(out[i].Samples, in[i].Pcm), c.Tolerance);
            }
            EXPECT_EQ(out[0].Name, "first");
            EXPECT_TRUE(out[0].Loop);
            EXPECT_EQ(out[0].LoopStart, 0u);
            // The loop end is one past the last frame: it equals the frame count, not the count
            // less one.
            EXPECT_EQ(out[0].LoopEnd, c.Frames);
            EXPECT_FLOAT_EQ(out[0].DefaultVolume, 1.0f);
            EXPECT_FLOAT_EQ(out[0].DefaultPan, 0.0f);
        }
    }
}

TEST(FsbReader, ImaBlocksStartWithTheirHeaderSampleAndSkipTheirLastCode)
{
    // Hand-built blocks: predictor 1000 (left) and -2000 (right) at step index 0.
    // Codes 1 then 2 add 1 and 3 at step 7; code 0 adds nothing there. The
    // last code of each channel (15, which would subtract 11) is padding.
    struct Case
    {
        uint32_t Channels;
        int16_t Header[2];
    };
    const Case cases[] = {{1, {1000, 0}}, {2, {1000, -2000}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Channels);
        // Each channel has a four-byte header, followed by its codes in eight runs of four bytes
        // that alternate between channels. In stereo the codes start at byte 8 for the left and 12
        // for the right. The zero fill leaves the step index at 0 and the remaining codes at 0.
        std::vector<uint8_t> block(IMA_BLOCK_BYTES * c.Channels, 0);
        for (uint32_t ch = 0; ch < c.Channels; ++ch)
        {
            block[4 * ch] = uint8_t(uint16_t(c.Header[ch]));
            block[4 * ch + 1] = uint8_t(uint16_t(c.Header[ch]) >> 8);
            const size_t codes = 4 * c.Channels;
            // The low half of a byte is decoded first, so 0x21 means code 1 and then code 2.
            block[codes + 4 * ch] = 0x21;                        // first run: codes 1, 2
            // The high half of the last byte is the last code. In stereo this is byte 8 + 14 * 4 +
            // 3 = 67 for the left and 71 for the right, the end of a 72-byte block.
            block[codes + (7 * c.Channels + ch) * 4 + 3] = 0xF0; // last run: the padding code
        }
        // The filler differs from the expected results, so a frame the decoder fails to write is
        // noticed.
        std::vector<int16_t> out(size_t(IMA_BLOCK_FRAMES) * c.Channels, 0x7777);
        ASSERT_TRUE(DecodeImaAdpcm(block.data(), block.size(), c.Channels, IMA_BLOCK_FRAMES, out.data()));
        for (uint32_t ch = 0; ch < c.Channels; ++ch)
        {
            const int h = c.Header[ch];
            // The header value is itself the first frame. With 1000 the output runs 1000, 1001,
            // 1004 and then stays at 1004; had the padding code been applied, the level would have
            // dropped by 11.
            EXPECT_EQ(out[ch], h);
            EXPECT_EQ(out[c.Channels + ch], h + 1);
            EXPECT_EQ(out[2 * c.Channels + ch], h + 4);
            EXPECT_EQ(out[(IMA_BLOCK_FRAMES - 1) * c.Channels + ch], h + 4);
        }
    }
}

// A bank with a PCM16 and an ADPCM sample is damaged in one field at a time.
TEST(FsbReader, MalformedBanksEndTheLoadWithAnError)
{
    std::vector<zvtools::FsbSample> in = {MakeSample(zvtools::FsbFormat::Pcm16, 1, 100, "a"),
                                          MakeSample(zvtools::FsbFormat::ImaAdpcm, 1, 128, "b")};
    const std::vector<uint8_t> good = zvtools::WriteFsb4(in);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        if (at + 4 > b.size())
            return;
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // Edits address fields by their distance from these two positions; a sample header takes 80
    // bytes.
    const size_t h0 = FSB_HEADER_SIZE;      // first sample header
    const size_t h1 = FSB_HEADER_SIZE + 80; // second sample header
    struct Case
    {
        const char* What;
        std::vector<uint8_t> Bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
    cases.push_back({"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    auto edit = [&](const char* what, auto change)
    {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    edit("wrong magic", [](auto& b) { b[3] = '3'; });
    edit("zero samples", [&](auto& b) { put32(b, 4, 0); });
    // Times the 80 bytes of a header this is a multiple of 2^32. A size computed in 32 bits would
    // come out as zero and seem to fit.
    edit("absurd sample count", [&](auto& b) { put32(b, 4, 0x40000000); });
    edit("more samples than headers", [&](auto& b) { put32(b, 4, 3); });
    edit("header block past the end", [&](auto& b) { put32(b, 8, 0xFFFFFF00u); });
    edit("data block past the end", [&](auto& b) { put32(b, 12, 0x7FFFFFFFu); });
    edit("sample data offset past the end", [&](auto& b) { put32(b, h1 + 36, 0xFFFFFFF0u); });
    // The header size is stored low byte first. This edit makes it 8, and the next one changes
    // only the high byte, making it 0xFF50.
    edit("sample header too small", [](auto& b) { b[h0] = 8; });
    edit("sample header too large", [](auto& b) { b[h0 + 1] = 0xFF; });
    edit("three channels", [](auto& b) { b[h0 + 62] = 3; });
    edit("zero frequency", [&](auto& b) { put32(b, h0 + 52, 0); });
    edit("zero frames", [&](auto& b) { put32(b, h0 + 32, 0); });
    edit("absurd frames", [&](auto& b) { put32(b, h0 + 32, 0xFFFFFFFFu); });
    // 101 frames need 202 bytes where the sample has 200. The next sample's data follows directly,
    // so the read would stay inside the bank; the check has to be against the sample's own size.
    edit("PCM16 frames beyond its data", [&](auto& b) { put32(b, h0 + 32, 101); });
    // A block gives 64 frames, so 128 fill two blocks and one more would need a third.
    edit("IMA frames beyond its blocks", [&](auto& b) { put32(b, h1 + 32, 129); });
    // The offset passes two headers of 80 bytes and the 200 bytes of the first sample, then takes
    // byte 2 of the ADPCM block. Step indexes run from 0 to 88.
    edit("IMA step index out of range", [&](auto& b) { b[FSB_HEADER_SIZE + 160 + 200 + 2] = 200; });
    // Only the mode word changes, so the ADPCM bytes of the second sample are handed to the MPEG
    // decoder.
    edit("MPEG data that is no stream", [&](auto& b) { put32(b, h1 + 48, 0x200 | 0x20); });

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        std::vector<SampleData> out;
        std::string error;
        // A fault in the second sample also discards the first: after a failure the list is empty
        // and the error text is set.
        EXPECT_FALSE(ReadFsb4(c.Bytes.data(), c.Bytes.size(), out, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.empty());
    }
}

TEST(FsbReader, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    std::vector<zvtools::FsbSample> in = {MakeSample(zvtools::FsbFormat::Pcm8, 2, 40, "a"),
                                          MakeSample(zvtools::FsbFormat::ImaAdpcm, 2, 70, "b")};
    const std::vector<uint8_t> good = zvtools::WriteFsb4(in);
    // Runs from an empty bank to one byte short of the whole, so the cut falls inside the headers
    // as well as inside both samples' data.
    for (size_t n = 0; n < good.size(); ++n)
    {
        // An exact-size copy lets the address checker catch any read past it.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        std::vector<SampleData> out;
        std::string error;
        EXPECT_FALSE(ReadFsb4(cut.data(), cut.size(), out, error)) << n;
    }
}

TEST(OggDecoder, DecodesWhatTheWriterEncodesAndRefusesDamage)
{
    // One second of a 440 Hz tone in stereo, or 44100 interleaved values.
    const std::vector<int16_t> pcm = Sine(22050, 2, 440.0f / 22050.0f);
    const std::vector<uint8_t> ogg = zvtools::WriteOggVorbis(pcm, 2, 22050);
    ASSERT_GT(ogg.size(), 100u);
    SampleData out;
    std::string error;
    ASSERT_TRUE(DecodeOggVorbis(ogg.data(), ogg.size(), out, error)) << error;
    EXPECT_EQ(out.Channels, 2u);
    EXPECT_EQ(out.Frequency, 22050u);
    EXPECT_EQ(out.FrameCount, 22050u);
    // Lossy, but the tone is there: compare energy in the middle.
    double energyIn = 0.0;
    double energyOut = 0.0;
    // The index counts interleaved values, so this covers frames 2000 to 19999 and leaves out both
    // ends.
    for (size_t i = 4000; i < 40000; ++i)
    {
        energyIn += double(pcm[i]) * pcm[i];
        energyOut += double(out.Samples[i]) * out.Samples[i];
    }
    // Energy goes with the square of the level: a tone at twice the amplitude would give 4, and
    // silence 0.
    EXPECT_NEAR(energyOut / energyIn, 1.0, 0.1);

    // Sixty bytes cannot hold the three headers that a Vorbis stream begins with.
    const std::vector<uint8_t> head(ogg.begin(), ogg.begin() + 60);
    EXPECT_FALSE(DecodeOggVorbis(head.data(), head.size(), out, error));
    const std::vector<uint8_t> junk(1000, 0x5A);
    EXPECT_FALSE(DecodeOggVorbis(junk.data(), junk.size(), out, error));
}
