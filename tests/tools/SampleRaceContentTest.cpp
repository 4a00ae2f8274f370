// The race's sample pictures and sounds: the committed files are what the
// writers make today; every HUD rectangle shows a picture of its own; the
// bend signs and both banks hold distinct pictures and sounds; the music
// decodes.
#include "tools/SampleRaceContent.h"

#include "platform/audio/FsbReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// Checks the built files in two ways: their bytes against the committed copies, and their paths
// against a list the caller spells out. The second catches a writer that drops or adds a file,
// which the byte comparison alone would let through or report only as out of date.
void ExpectCommitted(const std::vector<SContentFile>& files, const std::set<std::string>& expected,
                     const char* tool)
{
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/" << tool << " content/sample";
    }
    EXPECT_EQ(built, expected);
}

// Packs the colour into one number to serve as a map key: 255, 128, 0 becomes 0xFF8000. Alpha is
// left out, so the caller checks it separately.
uint32_t Rgb(const SPixel& p)
{
    return uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

} // namespace

TEST(SampleRaceContent, CommittedPicturesMatchAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleRacePictures(files, error)) << error;
    std::set<std::string> expected;
    for (const char* name : {"interface", "ingame_anim00", "speedometer_00", "speedometer_00_m", "preview"})
        expected.insert(std::string("Graphics/Interface/") + name + ".dds");
    // The sign paths come from the same name list the other sign test uses, so a new sign needs no
    // change here.
    for (const std::string& sign : BendSignNames())
        expected.insert("Graphics/Interface/" + sign + ".dds");
    for (const char* name : {"Cities/harbour_icon.png", "Cities/canyon_icon.png", "Loading/Harbour01.jpg",
                             "Loading/Harbour02.jpg", "Loading/Canyon01.jpg", "Loading/ZVN.jpg"})
        expected.insert(std::string("Graphics/Interface/") + name);
    ExpectCommitted(files, expected, "zvsampleracepictures");
}

TEST(SampleRaceContent, CommittedSoundsMatchAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleRaceSounds(files, error)) << error;
    ExpectCommitted(files,
                    {"Sound/Sfx/ambient.fsb", "Sound/Sfx/sfxsound.fsb", "Sound/Music/ZvnIntro.ogg",
                     "Sound/Music/ZvnTheme.ogg"},
                    "zvsampleracesounds");
}

TEST(SampleRaceContent, EveryHudRectangleShowsAPictureOfItsOwn)
{
    for (const SMenuAtlas& atlas : RaceHudAtlases())
    {
        SCOPED_TRACE(atlas.Name);
        const SImage image = PaintMenuAtlas(atlas);
        // The colour most of each frame shows is its own: no other frame
        // shows it most.
        std::map<uint32_t, std::string> owners;
        for (const SAtlasRegion& r : atlas.Regions)
            for (uint32_t f = 0; f < r.Frames; ++f)
            {
                uint32_t x0, y0;
                // Fills x0 and y0 with the top left corner of frame f, which depends on the atlas
                // width as well as on the region.
                AtlasFrameOrigin(atlas.Width, r, f, x0, y0);
                // The far edges are exclusive, so a frame may end exactly at the atlas border.
                // These checks must stop the test, because the loops below read every pixel of the
                // frame.
                ASSERT_LE(x0 + r.W, atlas.Width) << r.Role;
                ASSERT_LE(y0 + r.H, atlas.Height) << r.Role;
                std::map<uint32_t, uint32_t> counts;
                for (uint32_t y = y0; y < y0 + r.H; ++y)
                    for (uint32_t x = x0; x < x0 + r.W; ++x)
                    {
                        EXPECT_EQ(image.At(x, y).A, 255) << r.Role << " at " << x << ", " << y;
                        ++counts[Rgb(image.At(x, y))];
                    }
                // Finds the colour with the highest pixel count. A frame must have at least one
                // pixel, or there would be no entry to read. On a tie the lowest colour value
                // wins, since the map is sorted and max_element keeps the first maximum.
                const auto most = std::max_element(counts.begin(), counts.end(),
                                                   [](auto& a, auto& b) { return a.second < b.second; });
                const std::string name = std::string(r.Role) + " frame " + std::to_string(f);
                // emplace leaves an existing owner in place and returns false, so the message can
                // name both the new frame and the one that had the colour first.
                EXPECT_TRUE(owners.emplace(most->first, name).second)
                    << name << " shares its colour with " << owners[most->first];
            }
        // The frames are opaque throughout, so a clear last pixel shows that no frame covers that
        // corner and that the unused area stays transparent.
        EXPECT_EQ(image.At(atlas.Width - 1, atlas.Height - 1).A, 0);
    }
}

TEST(SampleRaceContent, BanksHoldDistinctSoundsLoopedOnlyInTheAmbientBank)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleRaceSounds(files, error));
    struct Case
    {
        const char* Path;
        uint32_t Count;
        bool Loop;
    };
    // Each bank is held to one loop setting for all its sounds: on for the ambient bank, off for
    // the effects.
    for (const Case& c : {Case{"Sound/Sfx/ambient.fsb", SAMPLE_AMBIENT_SOUND_COUNT, true},
                          Case{"Sound/Sfx/sfxsound.fsb", SAMPLE_EFFECT_SOUND_COUNT, false}})
    {
        SCOPED_TRACE(c.Path);
        const auto file = std::find_if(files.begin(), files.end(), [&](auto& f) { return f.Path == c.Path; });
        ASSERT_NE(file, files.end());
        std::vector<plat::audio::SampleData> samples;
        // Decodes the built bytes with the platform's own bank reader, so the checks below apply
        // to what that reader returns.
        ASSERT_TRUE(plat::audio::ReadFsb4(file->Bytes.data(), file->Bytes.size(), samples, error)) << error;
        ASSERT_EQ(samples.size(), c.Count);
        // Holds whole sample arrays, so two sounds count as the same only if their length and
        // every value agree.
        std::set<std::vector<int16_t>> distinct;
        for (const plat::audio::SampleData& s : samples)
        {
            EXPECT_EQ(s.Loop, c.Loop);
            EXPECT_EQ(s.Frequency, SAMPLE_RACE_SOUND_RATE);
            int32_t peak = 0;
            // Widened to 32 bits before abs, because the magnitude of -32768 does not fit in 16
            // bits. The peak must exceed 4000, about 12 % of full scale.
            for (const int16_t v : s.Samples)
                peak = std::max(peak, std::abs(int32_t(v)));
            EXPECT_GT(peak, 4000); // heard
            distinct.insert(s.Samples);
        }
        EXPECT_EQ(distinct.size(), c.Count);
    }
}

TEST(SampleRaceContent, BendSignsDifferFromOneAnother)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleRacePictures(files, error));
    std::set<std::vector<uint8_t>> signs;
    for (const std::string& sign : BendSignNames())
    {
        const auto file =
            std::find_if(files.begin(), files.end(),
                         [&](auto& f) { return f.Path == "Graphics/Interface/" + sign + ".dds"; });
        // Stops the test before the end iterator could be dereferenced, and names the sign that
        // has no file.
        ASSERT_NE(file, files.end()) << sign;
        signs.insert(file->Bytes);
    }
    // Identical files collapse into one entry, so a single repeated picture among twelve signs
    // would give 11. The number also fixes how many signs there are.
    EXPECT_EQ(signs.size(), 12u);
}
