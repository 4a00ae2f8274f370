/*
 * Feeds wheel positions to skid trails one step at a time and reads the resulting strips and
 * segments straight from the manager's pools. A trail carries its smoothed intensity and a pointer
 * to the strip it is writing; the strip keeps the chained segments, the last committed point and a
 * tentative end. UpdateSkidTrail adds the points, UpdateSkidMarks moves the manager's time on and
 * fades old strips, and DrawSkidMarks leaves the count of drawn strips that the fading goes by.
 * Strips outlive the trails that wrote them, so a trail can hold a pointer to a strip since freed
 * or taken over.
 */
#include "engine/world/SkidMarks.h"

#include "WorldFixture.h"
#include "engine/render/RenderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr float DT = 1.0f / 120.0f;
// Travel along x with y up puts a mark's width along z, which is why the tests read widths from
// the z components.
const float FORWARD[3] = {1.0f, 0.0f, 0.0f};
const float UP[3] = {0.0f, 1.0f, 0.0f};

struct SkidMarks : WorldFixture
{
    CSkidMarks* Marks = nullptr;
    void SetUp() override
    {
        WorldFixture::SetUp();
        Marks = GetSkidMarks(World);
        ASSERT_NE(Marks, nullptr);
    }
    // A sliding wheel, already past the smoothing.
    SSkidTrail Wheel()
    {
        // Starting at intensity 1 and stepping with slip 1 keeps the smoothed value at 1, so the
        // first Step already starts a mark. A trail starting at 0 would need two steps.
        SSkidTrail t;
        t.Manager = Marks;
        t.Width = 0.3f;
        t.Intensity = 1.0f;
        t.Shade = 1.0f;
        t.AlphaFactor = 1.0f;
        t.Colour = 0x202020;
        return t;
    }
    // Returns whether the trail is drawing after the step. The slip is fixed at 1; tests that need
    // another slip call UpdateSkidTrail themselves.
    bool Step(SSkidTrail& t, float x, float z = 0.0f, uint8_t layer = 0)
    {
        const float p[3] = {x, 0.0f, z};
        return UpdateSkidTrail(&t, p, FORWARD, UP, 1.0f, DT, layer);
    }
    uint32_t StripsInUse() const
    {
        // InUse is 0 or 1, so the sum of the flags is the number of strips taken.
        uint32_t n = 0;
        for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
            n += Marks->Strips[i].InUse;
        return n;
    }
};

TEST_F(SkidMarks, SlipIsSmoothedIntoTheIntensityThatStartsTheMark)
{
    // Each step keeps a share of SKID_SLIP_KEEP to the power DT, about 0.926, and adds the rest
    // from the slip. From 0 with slip 1 that gives 0.0739, still under the drawing limit, then
    // 0.0739 * 0.926 + 0.0739 = 0.1423, which is over it and opens a strip.
    SSkidTrail t = Wheel();
    t.Intensity = 0.0f;
    EXPECT_FALSE(Step(t, 0.0f));
    EXPECT_NEAR(t.Intensity, 0.0739f, 0.0001f);
    EXPECT_EQ(t.Strip, nullptr);
    EXPECT_TRUE(Step(t, 0.5f));
    EXPECT_NEAR(t.Intensity, 0.1423f, 0.0001f);
    ASSERT_NE(t.Strip, nullptr);
    EXPECT_EQ(t.Strip->CurrentSegment->PointCount, 1u);

    // A negative slip counts as none: the intensity falls as with 0, and
    // below 0.09 the mark ends.
    SSkidTrail twin = t;
    // The twin copies the strip pointer too, so both trails write to one strip. The comparison
    // holds all the same, because the intensity lives in the trail.
    const float p[3] = {1.0f, 0.0f, 0.0f};
    UpdateSkidTrail(&t, p, FORWARD, UP, -5.0f, DT, 0);
    UpdateSkidTrail(&twin, p, FORWARD, UP, 0.0f, DT, 0);
    EXPECT_FLOAT_EQ(t.Intensity, twin.Intensity);
    EXPECT_NEAR(t.Intensity, 0.1423f * std::pow(SKID_SLIP_KEEP, DT), 0.0001f);
    // With slip 0 the value shrinks by the same factor at each step: from 0.1318 it takes five
    // more to fall under 0.09, where the update returns false and the trail lets go of its strip.
    while (UpdateSkidTrail(&t, p, FORWARD, UP, -1.0f, DT, 0))
        ;
    EXPECT_LT(t.Intensity, SKID_DRAW_INTENSITY);
    EXPECT_GE(t.Intensity, 0.0f);
    EXPECT_EQ(t.Strip, nullptr);
}

TEST_F(SkidMarks, CloseStepsOnlyMoveTheTentativeEnd)
{
    SSkidTrail t = Wheel();
    Step(t, 0.0f);
    Step(t, 0.5f);
    // The second point lies 0.5 from the first, far enough to be committed at once.
    SSkidStrip* s = t.Strip;
    ASSERT_EQ(s->CurrentSegment->PointCount, 2u);
    EXPECT_EQ(s->PointState, 2);
    Step(t, 0.6f); // 0.1 on: not committed
    EXPECT_EQ(s->CurrentSegment->PointCount, 2u);
    EXPECT_EQ(s->TentativeValid, 1);
    EXPECT_FLOAT_EQ(s->TentativePoint[0], 0.6f);
    EXPECT_FLOAT_EQ(s->TentativeLeft[2] - s->TentativeRight[2], 0.3f); // width across the travel
    // Distance is measured from the committed point at 0.5, not from the tentative one at 0.6; the
    // latter would give 0.2. Committing also clears the tentative end.
    Step(t, 0.8f);                                                     // 0.3 from the last committed point
    EXPECT_EQ(s->CurrentSegment->PointCount, 3u);
    EXPECT_EQ(s->TentativeValid, 0);
    EXPECT_FLOAT_EQ(s->TextureV, 0.8f); // v runs with the distance
}

TEST_F(SkidMarks, ALayerChangeOrAJumpEndsTheStrip)
{
    // Points are laid 0.3 apart, so with three before the change the last is at x = 0.6 and a step
    // of 5 lands on 5.6. A strip of two points is reused after a jump, while one of three is left
    // as a finished mark and the trail moves to a new strip.
    struct Case
    {
        const char* name;
        uint32_t pointsBefore;
        float step; // from the last point
        uint8_t layer;
        bool sameStrip;
        uint32_t pointsAfter;
    };
    const Case cases[] = {
        {"layer change", 3, 0.3f, 1, false, 1},
        {"jump over a long strip", 3, 5.0f, 0, false, 1},
        {"jump restarts a short strip", 2, 5.0f, 0, true, 1},
        {"a step of 0.9 goes on", 3, 0.9f, 0, true, 4},
    };
    for (const Case& c : cases)
    {
        // Gives each case empty pools, so no strip of an earlier case is in the way.
        ClearSkidMarks(Marks);
        SSkidTrail t = Wheel();
        for (uint32_t i = 0; i < c.pointsBefore; ++i)
            Step(t, 0.3f * float(i));
        SSkidStrip* before = t.Strip;
        ASSERT_EQ(before->CurrentSegment->PointCount, c.pointsBefore) << c.name;
        const float x = 0.3f * float(c.pointsBefore - 1) + c.step;
        Step(t, x, 0.0f, c.layer);
        EXPECT_EQ(t.Strip == before, c.sameStrip) << c.name;
        EXPECT_EQ(t.Strip->CurrentSegment->PointCount, c.pointsAfter) << c.name;
        EXPECT_EQ(t.Strip->Layer, c.layer) << c.name;
        if (!c.sameStrip)
            EXPECT_EQ(before->CurrentSegment->PointCount, c.pointsBefore) << c.name << ": the old mark stays";
    }
}

TEST_F(SkidMarks, TheHundredAndTwentyNinthPointGoesOnInANewSegment)
{
    SSkidTrail t = Wheel();
    for (int i = 0; i < 128; ++i)
        Step(t, 0.25f * float(i));
    // Points run from x = 0 to 31.75. Each takes two vertices, so the 128th fills vertices 254 and
    // 255 and the next segment is opened in that same step, before another point arrives.
    SSkidStrip* s = t.Strip;
    SSkidSegment* first = s->FirstSegment;
    ASSERT_EQ(first->PointCount, 128u);
    ASSERT_NE(first->Next, nullptr);
    EXPECT_EQ(s->CurrentSegment, first->Next);
    SSkidSegment* second = first->Next;
    // The new segment starts on the old one's last pair: no seam.
    EXPECT_EQ(second->PointCount, 1u);
    EXPECT_FLOAT_EQ(second->Vertices[0].X, first->Vertices[254].X);
    EXPECT_FLOAT_EQ(second->Vertices[1].Z, first->Vertices[255].Z);
    Step(t, 0.25f * 128.0f);
    EXPECT_EQ(t.Strip, s);
    EXPECT_EQ(second->PointCount, 2u);
    EXPECT_EQ(first->PointCount, 128u);
    EXPECT_GT(second->Vertices[2].X, second->Vertices[0].X);
    EXPECT_EQ(second->Layer, s->Layer);
}

TEST_F(SkidMarks, WithEveryStripInUseTheOldestIsTakenAndItsTrailStartsAfresh)
{
    // One trail per strip fills the pool exactly, so the next trail to start has to take a strip
    // from another.
    std::vector<SSkidTrail> trails(SKID_STRIP_COUNT, Wheel());
    for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
    {
        // Time moves on before each start, so no two strips share a start time and the oldest is
        // unmistakably the first.
        UpdateSkidMarks(Marks, 0.001f); // strip i starts at i + 1 ms
        Step(trails[i], 0.0f, 10.0f * float(i));
        Step(trails[i], 0.5f, 10.0f * float(i));
    }
    ASSERT_EQ(StripsInUse(), SKID_STRIP_COUNT);
    SSkidStrip* oldest = trails[0].Strip;
    SSkidTrail late = Wheel();
    Step(late, 100.0f, -50.0f);
    EXPECT_EQ(late.Strip, oldest); // taken though it was visible
    EXPECT_EQ(oldest->CurrentSegment->PointCount, 1u);

    // The robbed trail no longer writes into the thief's strip.
    Step(trails[0], 1.0f, 0.0f);
    // No strip is free, so the robbed trail has to take yet another one. It begins there with a
    // single point instead of carrying on its old mark.
    EXPECT_NE(trails[0].Strip, oldest);
    EXPECT_EQ(oldest->CurrentSegment->PointCount, 1u);
    EXPECT_FLOAT_EQ(oldest->LastPoint[0], 100.0f);
    EXPECT_EQ(trails[0].Strip->CurrentSegment->PointCount, 1u);
}

TEST_F(SkidMarks, StripsFadeOnlyWithFullPoolsAfterFiveMinutes)
{
    SSkidTrail t = Wheel();
    Step(t, 0.0f);
    Step(t, 0.5f);
    SSkidStrip* s = t.Strip;
    CRenderView* view = Root->Renderer->CreateView(nullptr, 0);
    // 400 seconds pass the five-minute age, so the low draw count is what holds the fading back.
    // Drawing comes before the update because the update reads the count left by the last draw.
    for (int i = 0; i < 400; ++i)
    {
        DrawSkidMarks(Marks, view, 0);
        UpdateSkidMarks(Marks, 1.0f);
    }
    EXPECT_EQ(Marks->StripsDrawn, 1u);
    EXPECT_EQ(s->InUse, 1) << "pools not full: marks stay";
    EXPECT_EQ(s->Fading, 0);

    // Counted full (as 256 strips at the last draw would be).
    Marks->StripsDrawn = SKID_STRIP_COUNT;
    UpdateSkidMarks(Marks, 0.0f);
    EXPECT_EQ(s->Fading, 1);
    // Fading takes five seconds: after 2.5 the fade is at 0.5, after 5 the strip is free and its
    // segments are given back.
    UpdateSkidMarks(Marks, 2.5f);
    EXPECT_NEAR(s->Fade, 0.5f, 0.001f);
    EXPECT_EQ(s->InUse, 1);
    UpdateSkidMarks(Marks, 2.5f);
    EXPECT_EQ(s->InUse, 0);
    EXPECT_EQ(s->FirstSegment, nullptr);

    // A young strip does not fade even with full pools; the freed one is
    // started again in place by its trail.
    Step(t, 0.6f);
    EXPECT_EQ(t.Strip, s);
    EXPECT_EQ(s->InUse, 1);
    Marks->StripsDrawn = SKID_STRIP_COUNT;
    // Age counts from the restart, not from the strip's first use over 400 seconds earlier, so 299
    // seconds is still too young.
    UpdateSkidMarks(Marks, 299.0f);
    EXPECT_EQ(s->Fading, 0);
}

TEST_F(SkidMarks, ClearFreesEveryStripAndSegment)
{
    // 200 points pass the 128 a segment holds, so each trail chains two segments and clearing has
    // to follow the chain, on both layers.
    SSkidTrail a = Wheel(), b = Wheel();
    for (int i = 0; i < 200; ++i)
    {
        Step(a, 0.25f * float(i));
        Step(b, 0.25f * float(i), 5.0f, 1);
    }
    ClearSkidMarks(Marks);
    EXPECT_EQ(StripsInUse(), 0u);
    for (uint32_t i = 0; i < SKID_SEGMENT_COUNT; ++i)
        EXPECT_EQ(Marks->Segments[i].InUse, 0) << i;
    CRenderView* view = Root->Renderer->CreateView(nullptr, 0);
    DrawSkidMarks(Marks, view, 1);
    EXPECT_EQ(Marks->StripsDrawn, 0u);
    EXPECT_EQ(Marks->SegmentsDrawn, 0u);
}
} // namespace
