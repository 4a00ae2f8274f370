// The menu atlases: the committed files are what the tool writes today, the
// regions fit their atlas without touching one another, and the frames of a
// strip differ.
#include "tools/MenuAtlases.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

TEST(MenuAtlases, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    // A failed build must stop here, since comparing a partial list would only bury the message
    // under follow-up failures.
    ASSERT_TRUE(BuildMenuAtlases(files, error)) << error;
    const std::set<std::string> expected = {
        "Graphics/Interface/Menu_01.dds",  "Graphics/Interface/Car_selection_00.dds",
        "Graphics/Interface/Menu_02.dds",  "Graphics/Interface/Texture_Logo.dds",
        "Graphics/Interface/Multi_00.dds", "Graphics/Interface/Multi_02.dds",
        "Graphics/Interface/Menu_03.dds"};
    std::set<std::string> built;
    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvmenuatlases content/sample";
    }
    // Checked in both directions: an atlas that is no longer built fails, and so does a new one
    // not yet listed above.
    EXPECT_EQ(built, expected);
}

TEST(MenuAtlases, RegionsFitTheirAtlasApartAndTheirFramesDiffer)
{
    // A frame's place in the atlas in texels. Role is a borrowed pointer, used only for messages
    // while its atlas is still at hand.
    struct SFrame
    {
        uint32_t X, Y, W, H;
        const char* Role;
    };
    for (const SMenuAtlas& atlas : MenuAtlases())
    {
        SCOPED_TRACE(atlas.Name);
        EXPECT_EQ(atlas.Width % 4, 0u);
        EXPECT_EQ(atlas.Height % 4, 0u);
        const SImage image = PaintMenuAtlas(atlas);
        // Collects the frames of all regions in this atlas, so the overlap check below compares
        // frames of one strip as well as those of different regions.
        std::vector<SFrame> frames;
        for (const SAtlasRegion& r : atlas.Regions)
        {
            std::set<uint32_t> shades;
            for (uint32_t f = 0; f < r.Frames; ++f)
            {
                uint32_t x, y;
                AtlasFrameOrigin(atlas.Width, r, f, x, y);
                // These checks stop the test, because the pixel read below needs a frame that lies
                // inside the picture.
                ASSERT_LE(x + r.W, atlas.Width) << r.Role << " frame " << f;
                ASSERT_LE(y + r.H, atlas.Height) << r.Role << " frame " << f;
                frames.push_back({x, y, r.W, r.H, r.Role});
                const SPixel& c = image.At(x + r.W / 2, y + r.H / 2);
                // The three channels are packed into one number, so the set counts different
                // colours: (1, 2, 3) becomes 0x010203. Alpha is left out, and frames that differ
                // only there count as the same.
                shades.insert(uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B);
            }
            // Pictograms may cover the middle of a frame; the other frames still differ.
            if (r.Frames > 1 && r.W >= 30)
            {
                // As many shades as frames means that no two centres match. Strips narrower than
                // 30 texels are not held to this.
                EXPECT_EQ(shades.size(), r.Frames) << r.Role;
            }
        }
        // Starting j after i visits each pair once and never compares a frame with itself; five
        // frames give ten pairs.
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t j = i + 1; j < frames.size(); ++j)
            {
                const SFrame &a = frames[i], &b = frames[j];
                // One clear side is enough. Frames may touch: one that starts at 0 and is 32 wide
                // ends where another may begin, as 32 <= 32 holds.
                const bool apart =
                    a.X + a.W <= b.X || b.X + b.W <= a.X || a.Y + a.H <= b.Y || b.Y + b.H <= a.Y;
                EXPECT_TRUE(apart) << a.Role << " and " << b.Role << " overlap";
            }
        // Around the regions the atlas is clear.
        EXPECT_EQ(image.At(atlas.Width - 1, atlas.Height - 1).A, 0);
    }
}
