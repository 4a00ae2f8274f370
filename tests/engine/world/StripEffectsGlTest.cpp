// A wet strip on a grey ground drawn by the view passes, read back: its
// two layers inside, its skirt fading along the flow. The frames go to the
// test's output folder.
#include "GroundEffectsFixture.h"

#include "engine/render/TextureRecord.h"
#include "engine/world/StripEffects.h"

#include <cmath>

using namespace VELMOR;

namespace
{
struct StripEffectsGl : GroundEffectsFixture
{
    void SetUp() override { OpenGround("strip effects"); }
};

// The average of "StripWater" (60, 200, 200) and "StripWater2" (200, 60, 200).
constexpr uint32_t WATER = 0x8282C8;
constexpr float CX = 96.0f, CZ = -64.0f, HALF = 20.0f, SKIRT = 16.0f;
} // namespace

TEST_F(StripEffectsGl, AWetStripShowsItsLayersWithAlphaFromFadeStartToFadeEnd)
{
    ASSERT_TRUE(Settle());
    CStripEffectManager* m = GetStripEffectManager(World);
    ASSERT_TRUE(SetStripEffectTexture(m, 0, "Graphics\\Effects\\StripWater.dds", 2));
    ASSERT_TRUE(SetStripEffectTexture(m, 1, "Graphics\\Effects\\StripWater2.dds", 1));
    ASSERT_NE(m->SecondTextures[0]->Texture, nullptr);
    ASSERT_NE(m->FirstTextures[1]->Texture, nullptr);

    // A square of two triangles a little over the ground; w turns each
    // corner's outline vertex away from the centre.
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    float points[6 * 4];
    for (int i = 0; i < 6; ++i)
    {
        const float dx = corners[i][0] * HALF, dz = corners[i][1] * HALF;
        points[i * 4 + 0] = CX + dx;
        points[i * 4 + 1] = 0.2f;
        points[i * 4 + 2] = CZ + dz;
        points[i * 4 + 3] = 10.0f + std::atan2(-dx, -dz);
    }
    const float flow[4] = {1, 0, 0, 0};
    SStripEffect* s = AddStripEffect(flow, m, points, 2, 0.0f, 0.0f, 1.0f, 0, 1, 0.0f);
    ASSERT_NE(s, nullptr);
    s->Kind = STRIP_KIND_WET;
    s->InnerAlpha = 1.0f;
    s->OutlineWidth = SKIRT;
    BuildStripEffect(m, s);
    ASSERT_EQ(s->OutlineCount, 4u);

    const std::vector<uint32_t> pixels = Frame("strip_effects.png");
    EXPECT_TRUE(ColourWithin(AtPoint(pixels, CX, 0.2f, CZ), WATER, 10))
        << std::hex << AtPoint(pixels, CX, 0.2f, CZ);
    EXPECT_TRUE(ColourWithin(AtPoint(pixels, CX, 0.0f, CZ - HALF - SKIRT - 8.0f), GROUND, 8));
    // Outer corners of the skirt: alpha 0 where the flow starts, 1 where it ends.
    const float out = HALF + SKIRT * 0.4f;
    const uint32_t start = AtPoint(pixels, CX - out, 0.2f, CZ);
    const uint32_t end = AtPoint(pixels, CX + out, 0.2f, CZ);
    auto distance = [](uint32_t a, uint32_t b)
    {
        int d = 0;
        for (int shift : {16, 8, 0})
            d += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
        return d;
    };
    EXPECT_LT(distance(end, WATER), distance(start, WATER)) << std::hex << start << " " << end;
    EXPECT_LT(distance(start, GROUND), distance(end, GROUND)) << std::hex << start << " " << end;
}

namespace
{
struct CanyonStripEffectsGl : CanyonRoadFixture
{
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenCanyon("strip effects over Canyon01", 320, 240)); }
};
// "StripPuddle" (60, 60, 200) weighted 0.75 and "StripPuddle2" (200, 200, 60) 0.25.
constexpr uint32_t PUDDLE = 0x5F5FA5;
int Distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift : {16, 8, 0})
        d += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return d;
}
} // namespace

// A puddle on Canyon01's road, its flow along the road: its layers inside,
// the skirt from the road where the flow starts to the puddle where it ends,
// the road past the skirt as it was.
TEST_F(CanyonStripEffectsGl, APuddleOnTheRoadShowsItsTextureFadingAlongTheFlow)
{
    ASSERT_TRUE(SettleCells([this] { RoadFrame(); }, 30)) << "the cells never settled";
    const std::vector<uint32_t> road = RoadFrame("strip_canyon_road.png");
    CStripEffectManager* m = GetStripEffectManager(World);
    ASSERT_TRUE(SetStripEffectTexture(m, 0, "Graphics\\Effects\\StripPuddle.dds", 2));
    ASSERT_TRUE(SetStripEffectTexture(m, 1, "Graphics\\Effects\\StripPuddle2.dds", 1));
    ASSERT_NE(m->SecondTextures[0]->Texture, nullptr);
    ASSERT_NE(m->FirstTextures[1]->Texture, nullptr);

    // A square of two triangles along the road, a little over it; w turns
    // each corner's outline vertex away from the centre.
    constexpr float half = 1.2f, skirt = 1.2f, y = 0.05f;
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    float points[6 * 4];
    for (int i = 0; i < 6; ++i)
    {
        const std::array<float, 3> p = OnRoad(corners[i][0] * half, LANE + corners[i][1] * half, y);
        const std::array<float, 3> c = OnRoad(0, LANE, y);
        const float dx = p[0] - c[0], dz = p[2] - c[2];
        points[i * 4 + 0] = p[0];
        points[i * 4 + 1] = p[1];
        points[i * 4 + 2] = p[2];
        points[i * 4 + 3] = 10.0f + std::atan2(-dx, -dz);
    }
    const float flow[4] = {Road.Tx, 0, Road.Tz, 0};
    SStripEffect* s = AddStripEffect(flow, m, points, 2, 0.0f, 0.0f, 1.0f, 0, 1, 0.0f);
    ASSERT_NE(s, nullptr);
    s->Kind = STRIP_KIND_WET;
    s->InnerAlpha = 1.0f;
    s->OutlineWidth = skirt;
    // Weighted apart, the two layers do not average to the road's grey.
    s->ShaderValues[0] = 1.5f;
    s->ShaderValues[1] = 0.5f;
    BuildStripEffect(m, s);
    ASSERT_EQ(s->OutlineCount, 4u);

    const std::vector<uint32_t> drawn = RoadFrame("strip_canyon_drawn.png");
    const std::array<float, 3> centre = OnRoad(0, LANE, y);
    const uint32_t inside = AtPoint(drawn, centre[0], centre[1], centre[2]);
    EXPECT_TRUE(ColourWithin(inside, PUDDLE, 10)) << std::hex << inside;
    // The same way out across the skirt at either end along the flow: the
    // outline's alpha runs from 0 where the flow starts to 1 where it ends,
    // so the end shows the puddle and the start lets more of the road through.
    const float out = half + skirt * 0.6f;
    const std::array<float, 3> a = OnRoad(-out, LANE, y), b = OnRoad(out, LANE, y);
    const uint32_t start = AtPoint(drawn, a[0], a[1], a[2]), end = AtPoint(drawn, b[0], b[1], b[2]);
    const uint32_t roadStart = AtPoint(road, a[0], a[1], a[2]), roadEnd = AtPoint(road, b[0], b[1], b[2]);
    EXPECT_LT(Distance(end, PUDDLE), Distance(roadEnd, PUDDLE) / 2) << std::hex << end << " " << roadEnd;
    EXPECT_LT(Distance(end, PUDDLE) + 20, Distance(start, PUDDLE)) << std::hex << start << " " << end;
    EXPECT_LT(Distance(start, roadStart) + 20, Distance(end, roadEnd)) << std::hex << start << " " << end;
    EXPECT_EQ(Changed(road, drawn, OnRoad(0, LANE + half + skirt + 1.0f), 3).Changed, 0) << "past the skirt";
}
