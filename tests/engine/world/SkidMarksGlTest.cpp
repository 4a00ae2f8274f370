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

// The world's marks with the sample skid textures.
void TexturedMarks(CWorld* world, CSkidMarks*& marks)
{
    marks = GetSkidMarks(world);
    SetSkidTexture(marks, "Graphics\\Effects", "skids", 0);
    SetSkidTexture(marks, "Graphics\\Effects", "skidsNRM", 1);
    ASSERT_NE(marks->Textures[0], nullptr);
    ASSERT_NE(marks->Textures[0]->Texture, nullptr) << "skids.dds did not load";
}
// A wheel of that width leaving full, unshaded marks.
SSkidTrail SlidingWheel(CSkidMarks* marks, float width)
{
    SSkidTrail wheel;
    wheel.Manager = marks;
    wheel.Width = width;
    wheel.Shade = 0.0f;
    wheel.AlphaFactor = 1.0f;
    wheel.Colour = 0xFFFFFF;
    return wheel;
}

uint32_t Channel(uint32_t c, int shift)
{
    return c >> shift & 0xFF;
}
} // namespace

TEST_F(SkidMarksGl, AWheelsRunLeavesADarkerBandOverItsQuads)
{
    ASSERT_TRUE(Settle());
    CSkidMarks* marks = nullptr;
    ASSERT_NO_FATAL_FAILURE(TexturedMarks(World, marks));
    SSkidTrail wheel = SlidingWheel(marks, 8.0f);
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

namespace
{
struct CanyonSkidMarksGl : CanyonRoadFixture
{
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenCanyon("skid marks over Canyon01", 320, 240)); }
};
} // namespace

// The milestone "skid marks drawn": a wheel sliding along Canyon01's road
// darkens the road over its quads and leaves the road beside and before it.
TEST_F(CanyonSkidMarksGl, AWheelsRunDarkensTheRoadOverItsQuads)
{
    ASSERT_TRUE(SettleCells([this] { RoadFrame(); }, 30)) << "the cells never settled";
    const std::vector<uint32_t> road = RoadFrame("skid_canyon_road.png");
    CSkidMarks* marks = nullptr;
    ASSERT_NO_FATAL_FAILURE(TexturedMarks(World, marks));
    SSkidTrail wheel = SlidingWheel(marks, 0.8f);
    const float forward[3] = {Road.Tx, 0, Road.Tz}, up[3] = {0, 1, 0};
    uint32_t drawing = 0;
    for (int i = 0; i < 60; ++i)
    {
        const std::array<float, 3> p = OnRoad(-3.0f + 0.12f * float(i), LANE);
        drawing += UpdateSkidTrail(&wheel, p.data(), forward, up, 1.0f, 1.0f / 120.0f, 0);
    }
    ASSERT_GT(drawing, 40u);

    const std::vector<uint32_t> drawn = RoadFrame("skid_canyon_drawn.png");
    for (float along : {-1.0f, 0.5f, 2.0f})
    {
        SCOPED_TRACE(along);
        const SChange band = Changed(road, drawn, OnRoad(along, LANE), 1);
        EXPECT_EQ(band.Changed, 9);
        EXPECT_GT(band.Darker, 8 * band.Brighter + 9 * 25) << band.Darker << " against " << band.Brighter;
    }
    EXPECT_EQ(Changed(road, drawn, OnRoad(0.5f, LANE + 1.5f), 3).Changed, 0) << "beside the band";
    EXPECT_EQ(Changed(road, drawn, OnRoad(0.5f, LANE - 1.5f), 3).Changed, 0) << "beside the band";
    EXPECT_EQ(Changed(road, drawn, OnRoad(-4.2f, LANE), 3).Changed, 0) << "before the band";
}
