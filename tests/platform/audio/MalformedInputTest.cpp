// Sound banks, event files and Ogg music are fed seeded mutants of a valid
// file; each read must return, with data or a clean failure. The sanitizers
// catch reads and writes out of bounds.
#include "platform/audio/EventFile.h"
#include "platform/audio/FsbReader.h"
#include "platform/audio/OggDecoder.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "support/Mutations.h"
#include "support/ValidFiles.h"
#include "tools/EventFileWriter.h"
#include "tools/FsbWriter.h"
#include "tools/OggWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace plat::audio;
using zvtools::FsbFormat;
using zvtools::FsbSample;

namespace
{

// Checks what a successful read hands on: every sample's values are there.
void CheckSamples(const std::vector<SampleData>& samples, const std::string& label)
{
    // Holds the reader to one value per channel and frame, and to a loop that ends no later than
    // the sample does. A loop end equal to the frame count is allowed.
    for (const SampleData& s : samples)
    {
        ASSERT_GE(s.Channels, 1u) << label;
        EXPECT_EQ(s.Samples.size(), size_t(s.FrameCount) * s.Channels) << label;
        EXPECT_LE(s.LoopEnd, s.FrameCount) << label;
    }
}

} // namespace

// A mutant may still be a valid bank, for instance when just a sample value changed. Success and
// failure are therefore both accepted, and each is checked for what it must deliver.
TEST(MalformedInput, SoundBanksReturnForEveryMutant)
{
    // The banks differ in format and header style, so the mutants reach the separate decoding
    // paths. The count of random mutants is set for each bank.
    const struct
    {
        const char* Name;
        std::vector<uint8_t> Bank;
        size_t RandomCount;
    } cases[] = {
        {"pcm",
         zvtools::WriteFsb4({zvtest::ToneSample("a", FsbFormat::Pcm16, 1, 40),
                             zvtest::ToneSample("b", FsbFormat::Pcm8, 2, 30)}),
         300},
        {"adpcm", zvtools::WriteFsb4({zvtest::ToneSample("c", FsbFormat::ImaAdpcm, 2, 130)}), 300},
        {"basic-headers",
         zvtools::WriteFsb4({zvtest::ToneSample("d", FsbFormat::Pcm16, 1, 20),
                             zvtest::ToneSample("e", FsbFormat::Pcm16, 1, 20)},
                            true),
         300},
        {"mp3", zvtools::WriteFsb4({zvtest::ToneSample("f", FsbFormat::Mp3, 1, 1152 * 2)}), 120},
    };
    // Raised before use, so the four banks get seeds 601 to 604. Fixed seeds mean a failing mutant
    // comes back on the next run.
    uint32_t seed = 600;
    for (const auto& c : cases)
    {
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        // Spans the file header and one full sample header. In the banks with two samples the
        // second header lies beyond it.
        plan.HeaderBytes = FSB_HEADER_SIZE + FSB_SAMPLE_HEADER_SIZE;
        plan.RandomCount = c.RandomCount;
        plan.AllTruncationsUpTo = 400;
        zvtest::ForEachMutant(c.Bank, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  // Both are new for each mutant. An error text left from an
                                  // earlier failure would otherwise hide a failure that sets none.
                                  std::vector<SampleData> out;
                                  std::string error;
                                  if (ReadFsb4(m.Bytes.data(), m.Bytes.size(), out, error))
                                      CheckSamples(out, std::string(c.Name) + " " + m.Label);
                                  else
                                      EXPECT_FALSE(error.empty()) << c.Name << " " << m.Label;
                              });
    }
}

// Parses the bytes directly, without a project or an event system, so only the reader is under
// test.
TEST(MalformedInput, EventFilesReturnForEveryMutant)
{
    const std::vector<uint8_t> file = zvtest::TwoEventFile();
    zvtest::SMutationPlan plan;
    plan.Seed = 701;
    // Reaches 16 bytes into the first record, past the counts that decide how much is read.
    plan.HeaderBytes = EVENT_HEADER_SIZE + 16;
    zvtest::ForEachMutant(file, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              std::vector<SEventDefinition> out;
                              std::string error;
                              if (ReadEventFile(m.Bytes.data(), m.Bytes.size(), out, error))
                              {
                                  // These limits must hold even when the stored counts were
                                  // damaged, because a count that gets through is what callers
                                  // loop over.
                                  EXPECT_LE(out.size(), EVENT_MAX_EVENTS) << m.Label;
                                  for (const SEventDefinition& e : out)
                                      EXPECT_LE(e.ParameterCount, EVENT_MAX_PARAMETERS) << m.Label;
                              }
                              else
                                  EXPECT_FALSE(error.empty()) << m.Label;
                          });
}

// A single decoded sound is the result here, so it is wrapped in a list of one to go through the
// same check as the banks.
TEST(MalformedInput, OggMusicReturnsForEveryMutant)
{
    const std::vector<uint8_t> ogg = zvtools::WriteOggVorbis(zvtest::TonePcm(4000, 2), 2, 22050, 0.1f);
    zvtest::SMutationPlan plan;
    plan.Seed = 801;
    plan.HeaderBytes = 64;
    plan.RandomCount = 300;
    // A number of truncations is sampled here, and no limit is given for trying all lengths as the
    // bank test does.
    plan.SampledTruncations = 80;
    zvtest::ForEachMutant(ogg, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              SampleData out;
                              std::string error;
                              if (DecodeOggVorbis(m.Bytes.data(), m.Bytes.size(), out, error))
                                  CheckSamples({out}, m.Label);
                              else
                                  EXPECT_FALSE(error.empty()) << m.Label;
                          });
}

// The same damage through the system's memory path, which tells banks from
// music by their first bytes.
TEST(MalformedInput, SoundsFromMemoryReturnForEveryMutant)
{
    // One system serves all mutants, so damage done by an earlier one could also surface in a
    // later load.
    System* sys = nullptr;
    ASSERT_EQ(System::Create(&sys), Result::Ok);
    ASSERT_EQ(sys->Init(8, INIT_NORMAL), Result::Ok);
    const std::vector<uint8_t> files[] = {
        zvtools::WriteFsb4({zvtest::ToneSample("a", FsbFormat::Pcm16, 2, 50)}),
        zvtools::WriteOggVorbis(zvtest::TonePcm(2000, 1), 1, 11025, 0.1f),
    };
    // Gives the bank seed 901 and the music seed 902.
    uint32_t seed = 900;
    for (const std::vector<uint8_t>& file : files)
    {
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = 32;
        plan.RandomCount = 100;
        plan.SampledTruncations = 40;
        plan.AllTruncationsUpTo = 300;
        zvtest::ForEachMutant(file, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  CreateSoundInfo info;
                                  // The memory path has no file to measure, so the length must be
                                  // passed in. It is the mutant's true size, zero included.
                                  info.Length = uint32_t(m.Bytes.size());
                                  Sound* sound = nullptr;
                                  // An empty vector may return a null pointer. One spare byte
                                  // gives a valid address, while the length passed stays 0.
                                  const std::vector<uint8_t> bytes =
                                      m.Bytes.empty() ? std::vector<uint8_t>(1) : m.Bytes;
                                  // The result is not asserted, as a mutant may load or be
                                  // refused. A sound that did load is released at once, so they do
                                  // not pile up, and while its bytes still exist.
                                  if (sys->CreateSound(reinterpret_cast<const char*>(bytes.data()),
                                                       MODE_OPEN_MEMORY, &info, &sound) == Result::Ok &&
                                      sound)
                                      sound->Release();
                              });
    }
    sys->Release();
}
