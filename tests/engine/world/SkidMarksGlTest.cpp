// A sliding wheel's marks drawn by the view passes over a grey ground, read
// back; the frames go to the test's output folder.
#include "GroundEffectsFixture.h"

#include "engine/render/TextureRecord.h"
#include "engine/world/SkidMarks.h"

using namespace VELMOR;

namespace
{
struct SkidMarksGl : GroundEffectsFixture
{
    void SetUp() override { OpenGround("skid marks"); }
};

uint32_t Channel(uint32_t c, int shift)
{
    return c >> shift & 0xFF;
}
} // namespace

TEST_F(SkidMarksGl, AWheelsRunLeavesADarkerBandOverItsQuads)
{
    ASSERT_TRUE(Settle());
    CSkidMarks* marks = GetSkidMarks(World);
    SetSkidTexture(marks, "Graphics\\Effects", "skids", 0);
    SetSkidTexture(marks, "Graphics\\Effects", "skidsNRM", 1);
    ASSERT_NE(marks->Textures[0], nullptr);
    ASSERT_NE(marks->Textures[0]->Texture, nullptr) << "skids.dds did not load";

    SSkidTrail wheel;
    wheel.Manager = marks;
    wheel.Width = 8.0f;
    wheel.Shade = 0.0f;
    wheel.AlphaFactor = 1.0f;
    wheel.Colour = 0xFFFFFF;
    const float forward[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const float z = -SIDE;
    uint32_t drawing = 0;
    for (int i = 0; i < 200; ++i)
    {
        const float p[3] = {40.0f + 0.6f * float(i), 0.0f, z};
        drawing += UpdateSkidTrail(&wheel, p, forward, up, 1.0f, 1.0f / 120.0f, 0);
    }
    ASSERT_GT(drawing, 150u);

    const std::vector<uint32_t> pixels = Frame("skid_marks.png");
    const uint32_t band = AtPoint(pixels, 100.0f, 0.15f, z);
    const uint32_t beside = AtPoint(pixels, 100.0f, 0.0f, z - 12.0f);
    const uint32_t before = AtPoint(pixels, 28.0f, 0.0f, z);
    EXPECT_TRUE(ColourWithin(beside, GROUND, 8)) << std::hex << beside;
    EXPECT_TRUE(ColourWithin(before, GROUND, 8)) << std::hex << before;
    for (int shift : {16, 8, 0})
        EXPECT_LT(Channel(band, shift) + 40, Channel(GROUND, shift)) << std::hex << band;

    // Cleared for a restart, the ground shows again.
    ClearSkidMarks(marks);
    const std::vector<uint32_t> cleared = Frame("skid_marks_cleared.png");
    EXPECT_TRUE(ColourWithin(AtPoint(cleared, 100.0f, 0.15f, z), GROUND, 8));
}
