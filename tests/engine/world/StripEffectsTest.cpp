/*
 * Builds small strips of triangles, hands them to the strip effect manager and checks the
 * vertices, indices and counts it keeps. AddStripEffect registers a strip and reserves its room in
 * a shared vertex array; BuildStripEffect then works out the outline, skirt and colours from the
 * fields set in between. Width, alpha and colour must therefore be set before the build, while the
 * wet factor can be asked for without one. The tests also fill the strip slots and the vertex
 * array to see that a refused strip gives null.
 */
#include "engine/world/StripEffects.h"

#include "WorldFixture.h"
#include "engine/world/DrawLists.h"
#include "engine/world/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELMOR;

namespace
{
// Deliberately not of unit length: the outline's alphas must still run from the start value to the
// end value.
const float FLOW_X[4] = {2.0f, 0.0f, 0.0f, 0.0f};

// Triangles as strip points: x, y, z and the outward angle + 10.
struct Points
{
    std::vector<float> Data;
    // Appends three points of four floats. The angle is taken from the world origin to the corner,
    // not from the triangle's centre, so it depends on where the triangle lies; a corner at the
    // origin gets exactly 10.
    void Triangle(float ax, float az, float bx, float bz, float cx, float cz)
    {
        const float corners[3][2] = {{ax, az}, {bx, bz}, {cx, cz}};
        for (const auto& c : corners)
            Data.insert(Data.end(), {c[0], 0.0f, c[1], 10.0f + std::atan2(c[0], c[1])});
    }
    // Three points of four floats make 12 floats to a triangle.
    uint32_t Count() const { return uint32_t(Data.size() / 12); }
};

struct StripEffects : WorldFixture
{
    CStripEffectManager* Manager = nullptr;
    void SetUp() override
    {
        WorldFixture::SetUp();
        Manager = GetStripEffectManager(World);
        ASSERT_NE(Manager, nullptr);
    }
    // Registers a strip without building it. The 0.2 and 0.8 are the outline's alphas at the start
    // and end of the flow, and the last 0.5 comes back as the vertices' U. The kind is set
    // afterwards, as AddStripEffect does not take it, and a refused strip is passed on as null.
    SStripEffect* Add(const Points& p, uint32_t kind = STRIP_KIND_WET, const float* direction = FLOW_X)
    {
        SStripEffect* s =
            AddStripEffect(direction, Manager, p.Data.data(), p.Count(), 1.0f, 0.2f, 0.8f, 0, 1, 0.5f);
        if (s)
            s->Kind = kind;
        return s;
    }
    // A triangle with its centroid at (x, z): corners 2 units out.
    static Points Equilateral(float x = 0.0f, float z = 0.0f)
    {
        // The corners lie at (0, 2) and (±1.732, -1) from the centre: 1.732 squared plus 1 is 4,
        // so each is 2 away and the strip's radius is 2.
        Points p;
        p.Triangle(x, z + 2.0f, x + 1.7320508f, z - 1.0f, x - 1.7320508f, z - 1.0f);
        return p;
    }
};

TEST_F(StripEffects, TheWetFactorFallsFromTheCentreAndNeedsATriangle)
{
    SStripEffect* wet = Add(Equilateral());
    ASSERT_NE(wet, nullptr);
    EXPECT_NEAR(wet->Radius, 2.0f, 1e-5f);
    SStripEffect* found = nullptr;
    struct Case
    {
        const char* name;
        float x, z, factor;
        bool hit;
    };
    // The factor is 1 less the square of the distance over the radius: 1.8 / 2 = 0.9 gives 1 -
    // 0.81 = 0.19. The point at z = -1.8 is just as near but lies beyond the edge at z = -1, so
    // the triangle test turns it down.
    const Case cases[] = {
        {"centre", 0.0f, 0.0f, 1.0f, true},
        {"0.9 of the radius toward a corner", 0.0f, 1.8f, 0.19f, true},
        {"inside the radius, off the triangle", 0.0f, -1.8f, 0.0f, false},
        {"outside the radius", 5.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        const float p[3] = {c.x, 0.0f, c.z};
        EXPECT_NEAR(GetStripEffectFactor(Manager, p, &found), c.factor, 1e-4f) << c.name;
        // A miss must write null over the strip found by the case before, so a caller never reads
        // a stale one.
        EXPECT_EQ(found, c.hit ? wet : nullptr) << c.name;
    }
    // Only wet ground answers.
    wet->Kind = 2;
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(GetStripEffectFactor(Manager, centre, &found), 0.0f);
    EXPECT_EQ(found, nullptr);
}

TEST_F(StripEffects, RemovingTheLastLowersTheCountAndOthersLeaveHolesTheNextAddFills)
{
    SStripEffect* a = Add(Equilateral(0.0f));
    SStripEffect* b = Add(Equilateral(10.0f));
    SStripEffect* c = Add(Equilateral(20.0f));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Manager->StripCount, 3u);
    EXPECT_TRUE(RemoveStripEffect(Manager, c));
    // Removing the last strip shortens the list. Removing the first cannot, because b has to keep
    // index 1, so the count stays at 2 and a hole is counted instead.
    EXPECT_EQ(Manager->StripCount, 2u);
    EXPECT_EQ(Manager->Holes, 0u);
    EXPECT_TRUE(RemoveStripEffect(Manager, a));
    EXPECT_EQ(Manager->StripCount, 2u);
    EXPECT_EQ(Manager->Holes, 1u);
    // Still includes the room of the two removed strips, so the new one starts behind it even
    // though it takes over slot 0.
    const uint32_t used = Manager->VerticesUsed;
    SStripEffect* d = Add(Equilateral(30.0f));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Index, 0u);
    EXPECT_EQ(Manager->Strips[0], d);
    EXPECT_EQ(Manager->Holes, 0u);
    EXPECT_EQ(Manager->StripCount, 2u);
    EXPECT_EQ(d->FirstVertex, used); // vertices are never handed out twice
    // A strip that is not the registered one is refused.
    SStripEffect stranger = *b;
    // The copy carries b's index, yet it is refused because the slot holds another address.
    EXPECT_FALSE(RemoveStripEffect(Manager, &stranger));
    EXPECT_EQ(Manager->Strips[1], b);
}

TEST_F(StripEffects, OutlinesAndSkirtsOfLoneAndScatteredTriangles)
{
    struct Case
    {
        const char* name;
        Points points;
        uint32_t outline;
    };
    // The two triangles share the diagonal from (0, 0) to (2, 2). Their six edges less the two
    // that coincide leave an outline of four.
    Points square;
    square.Triangle(0, 0, 0, 2, 2, 2);
    square.Triangle(0, 0, 2, 2, 2, 0);
    Points scattered;
    for (int i = 0; i < 5; ++i)
        scattered.Triangle(10.0f * float(i), 0, 10.0f * float(i), 1, 10.0f * float(i) + 1, 0);
    // Triangles that share no edge keep all their edges, so five of them give 15 outline points.
    const Case cases[] = {
        {"one triangle", Equilateral(), 3}, {"a square", square, 4}, {"scattered", scattered, 15}};
    for (const Case& c : cases)
    {
        SStripEffect* s = Add(c.points);
        ASSERT_NE(s, nullptr) << c.name;
        s->OutlineWidth = 0.5f;
        BuildStripEffect(Manager, s);
        const uint32_t n = s->TriangleCount;
        EXPECT_EQ(s->OutlineCount, c.outline) << c.name;
        // Each corner has a vertex and each outline point adds two more, while its piece of skirt
        // takes two triangles, or six indices. For the square that is 6 + 8 = 14 vertices and 6 +
        // 24 = 30 indices.
        const uint32_t vertices = 3 * n + 2 * s->OutlineCount;
        for (uint32_t i = 0; i < 3 * n + 6 * s->OutlineCount; ++i)
            ASSERT_LT(s->Indices[i], vertices) << c.name << " index " << i;
        // Each skirt triangle joins two outline points and an outer vertex
        // of the same loop.
        for (uint32_t k = 0; k < s->OutlineCount; ++k)
        {
            // Looks at the first of the two triangles in each piece of skirt. Indices count from
            // the strip's own first vertex, so FirstVertex has to be added to reach the shared
            // array, where the strips of earlier cases still lie.
            const uint16_t* t = s->Indices + 3 * n + 6 * k;
            EXPECT_LT(t[0], 3 * n) << c.name;
            EXPECT_LT(t[1], 3 * n) << c.name;
            EXPECT_EQ(t[2], 3 * n + k) << c.name;
            const SStripVertex& q = Manager->Vertices[s->FirstVertex + t[0]];
            const SStripVertex& o = Manager->Vertices[s->FirstVertex + t[2]];
            // The distance from corner to outer vertex equals OutlineWidth whichever way the angle
            // points.
            EXPECT_NEAR(std::hypot(o.X - q.X, o.Z - q.Z), 0.5f, 1e-4f) << c.name;
        }
    }
}

TEST_F(StripEffects, OutlineAlphaFadesAlongTheFlowAndTheInsideTakesTheInnerAlpha)
{
    Points square;
    square.Triangle(0, 0, 0, 2, 2, 2);
    square.Triangle(0, 0, 2, 2, 2, 0);
    SStripEffect* s = Add(square);
    ASSERT_NE(s, nullptr);
    s->InnerAlpha = 0.5f;
    s->Colour = 0x123456;
    BuildStripEffect(Manager, s);
    const SStripVertex* v = Manager->Vertices + s->FirstVertex;
    for (uint32_t k = 0; k < s->OutlineCount; ++k)
    {
        const SStripVertex& o = v[6 + k];
        // The square runs from x = 0 to 2 and the flow along x, so its left side is the start and
        // its right side the end. Alphas are cut to whole numbers, not rounded, as the expected
        // values are here.
        const uint32_t expected = o.X < 1.0f ? uint32_t(0.2f * 255.0f) : uint32_t(0.8f * 255.0f);
        EXPECT_EQ(o.Colour >> 24, expected) << k;
        EXPECT_EQ(o.Colour & 0xFFFFFF, 0x123456u);
        EXPECT_EQ(o.U, 0.5f);
    }
    // The inner alpha of 0.5 becomes 127.5, cut to 127, which is 0x7F in the top byte.
    EXPECT_EQ(v[0].Colour, 0x7F123456u);
    EXPECT_EQ(v[0].U, 0.5f);

    // Along a flow with a z part the fade follows it, not its mirror in z.
    for (const float dz : {1.0f, -1.0f})
    {
        const float diagonal[4] = {1.0f, 0.0f, dz, 0.0f};
        SStripEffect* d = Add(square, STRIP_KIND_WET, diagonal);
        ASSERT_NE(d, nullptr);
        BuildStripEffect(Manager, d);
        const SStripVertex* dv = Manager->Vertices + d->FirstVertex;
        for (uint32_t k = 0; k < d->OutlineCount; ++k)
        {
            const SStripVertex& o = dv[6 + k];
            // The distance along the flow, shifted so the square's middle is 0. For dz = 1 the
            // corners give -2, 0, 0 and 2; for dz = -1 the other diagonal has the extremes. The
            // corners near 0 lie halfway through the fade and are not checked.
            const float l = o.X + dz * o.Z - (dz > 0 ? 2.0f : 0.0f);
            const uint32_t alpha = o.Colour >> 24;
            if (l < -0.5f)
                EXPECT_EQ(alpha, uint32_t(0.2f * 255.0f)) << dz << " " << k;
            else if (l > 0.5f)
                EXPECT_EQ(alpha, uint32_t(0.8f * 255.0f)) << dz << " " << k;
        }
        ASSERT_TRUE(RemoveStripEffect(Manager, d));
    }

    // Across the flow every outline vertex has the same l: t is 0, no NaN.
    Points line;
    line.Triangle(0, 0, 0, 1, 0, 2); // along z, the flow along x
    const float alongX[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    Manager->Strips[0]->Kind = 0;
    SStripEffect* flat = AddStripEffect(alongX, Manager, line.Data.data(), 1, 1.0f, 0.3f, 0.9f, 0, 1, 0.0f);
    ASSERT_NE(flat, nullptr);
    // Keeps the outer vertices on the line x = 0, so the span along the flow is truly zero and
    // dividing by it would give NaN. The alpha must then be the start value, 0.3.
    flat->OutlineWidth = 0.0f;
    BuildStripEffect(Manager, flat);
    for (uint32_t k = 0; k < flat->OutlineCount; ++k)
        EXPECT_EQ(Manager->Vertices[flat->FirstVertex + 3 + k].Colour >> 24, uint32_t(0.3f * 255.0f));
}

TEST_F(StripEffects, LimitsZeroDirectionAndTextureSlots)
{
    // A zero direction stays zero.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Normalising a zero vector would divide by zero, so the direction has to come through
    // unchanged.
    SStripEffect* still = Add(Equilateral(), 0, zero);
    ASSERT_NE(still, nullptr);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(still->Direction[k], 0.0f);
    EXPECT_FLOAT_EQ(still->FlowDirection[0], 0.0f);
    Points none;
    EXPECT_EQ(Add(none), nullptr);

    // Counts from 1 because the strip above holds slot 0. Single triangles take so little of the
    // vertex array that the refusal below comes from the strip limit.
    for (uint32_t i = 1; i < STRIP_EFFECT_CAPACITY; ++i)
        ASSERT_NE(Add(Equilateral(float(i) * 10.0f)), nullptr) << i;
    EXPECT_EQ(Add(Equilateral()), nullptr) << "the 257th strip";
    EXPECT_EQ(Manager->StripCount, STRIP_EFFECT_CAPACITY);

    EXPECT_FALSE(SetStripEffectTexture(Manager, STRIP_TEXTURE_SLOTS, "Graphics\\Effects\\StripWater.dds", 1));
    EXPECT_TRUE(
        SetStripEffectTexture(Manager, STRIP_TEXTURE_SLOTS - 1, "Graphics\\Effects\\StripWater.dds", 1));
    ASSERT_NE(Manager->FirstTextures[31], nullptr);
    // The library knows the texture by its bare name, without folder or extension.
    EXPECT_EQ(Manager->FirstTextures[31], FindLibraryName(World->Library, "StripWater"));
}

TEST_F(StripEffects, TheVertexArrayRefusesWhatDoesNotFit)
{
    // Over 682 triangles no outline is built: 2730 take 8190 vertices.
    Points many;
    // Three vertices for each of 2730 triangles make 8190. A lone triangle needs 3 corners and 2
    // for each of 3 outline points, so 9 more, which no longer fit.
    for (int i = 0; i < 2730; ++i)
        many.Triangle(float(i), 0, float(i), 1, float(i) + 0.5f, 0);
    ASSERT_NE(Add(many), nullptr);
    EXPECT_EQ(Manager->VerticesUsed, 8190u);
    EXPECT_EQ(Add(Equilateral()), nullptr) << "9 more vertices";
    // A refused strip must leave both the used count and the strip count as they were, or later
    // strips would lose room.
    EXPECT_EQ(Manager->VerticesUsed, 8190u);
    EXPECT_EQ(Manager->StripCount, 1u);
}
} // namespace

namespace
{
TEST_F(StripEffects, TheViewListsMakeTheManagerAndTheWorldFreesIt)
{
    ASSERT_NE(Add(Equilateral()), nullptr);
    // Frees the manager with a strip still registered. The fixture's own pointer is stale from
    // here until it is set again below, so Add must not be called in between.
    FreeStripEffectManager(World);
    EXPECT_EQ(World->StripEffects, nullptr);
    // Makes a new, empty manager when the world has none; the strip from before does not come
    // back.
    World->ViewEffects->EnsureStripEffects(*World);
    ASSERT_NE(World->StripEffects, nullptr);
    EXPECT_EQ(World->StripEffects->StripCount, 0u);
    Manager = World->StripEffects;
    EXPECT_NE(Add(Equilateral()), nullptr); // freed with the world at tear-down
}
} // namespace
