/*
 * Checks how the renderer batches occlusion queries, turns pixel counts into model values or
 * call-backs, and draws its reflection maps, on the null device. WorldSide stands in for the game
 * and records what the renderer asks of it, while the fields set through Dev() choose the answers
 * that queries give. A test begins and ends parts, asks for the gathering, then looks at World,
 * g_Called or the device log. The seams pointer, the call-back list and the device-lost flag are
 * shared globals, so they are reset between uses.
 */
#include "NullRenderFixture.h"
#include "engine/render/Queries.h"
#include "engine/render/RenderView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VELMOR;
using Lines = std::vector<std::string>;
using plat::gfx::Result;

namespace
{
// The world's side: models are only named, never looked into, by the renderer.
struct WorldSide final : IRenderViewSeams
{
    uint32_t Mode = 5;
    std::vector<std::pair<SModel*, uint32_t>> Values;
    std::vector<std::string> Calls;
    // Kept apart from Mode because the renderer puts the old mode back before the test can look.
    uint32_t ModeWhileDrawing = 0;

    void BuildViewDrawLists(CRenderView& v, uint32_t mask) override
    {
        // The near plane is cut to a whole number, so a plane between 0 and 1 reads as "near 0".
        Calls.push_back("lists " + std::to_string(mask) + " near " + std::to_string(int(v.Camera.NearPlane)));
    }
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    void DrawSortedQueue(CRenderView& v, bool large) override
    {
        ModeWhileDrawing = Mode;
        // Tenths of a unit, rounded: a height of 1.9 is logged as 19 even if the float product
        // falls slightly short of it.
        Calls.push_back(std::string("sorted ") + (large ? "large" : "small") + " y " +
                        std::to_string(int(std::lround(v.Position[1] * 10))));
    }
    uint32_t GetRootMode() override { return Mode; }
    void SetRootMode(uint32_t mode) override { Mode = mode; }
    bool DescribeOcclusionKey(const SModel* model, const SMeshPart*, SOcclusionKey& out) override
    {
        // The fields are derived from the address so that a test can predict them. Key 0x1234
        // gives 0x123 cut to the byte 0x23, then the slot 0x1234; the third field is ten times the
        // key, and the last is a fixed 7 triangles.
        const uintptr_t n = reinterpret_cast<uintptr_t>(model);
        out = SOcclusionKey{uint8_t(n >> 4), uint16_t(n & 0x7FFF), uint32_t(n * 10), 7};
        return true;
    }
    void SetModelOcclusion(SModel* model, uint32_t value) override { Values.emplace_back(model, value); }
};

SModel* Key(uintptr_t n)
{
    // Small numbers serve as model pointers, which makes failures easy to read; they must never be
    // dereferenced.
    return reinterpret_cast<SModel*>(n);
}

// Record has no argument for a context, so its calls are kept in a global that SetUp clears.
std::vector<std::tuple<uint8_t, uint16_t, uint32_t>> g_Called;
void Record(uint8_t library, uint16_t slot, uint32_t pixels)
{
    g_Called.emplace_back(library, slot, pixels);
}

struct OcclusionQueries : NullRenderFixture
{
    WorldSide World;
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        SetRenderViewSeams(&World);
        ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
        g_Called.clear();
        // Drops the lines logged while the display was made, so a test starts with an empty log.
        Take();
    }
    void TearDown() override
    {
        // World belongs to the fixture, so the global pointer to it is cleared before the renderer
        // is torn down.
        SetRenderViewSeams(nullptr);
        NullRenderFixture::TearDown();
    }
    CQueryStage& Stage() { return Render->GetQueryStage(); }
    uint32_t Count() { return Stage().GetSet(Stage().GetCurrentSet()).Count; }
    // Measures one part without drawing; the null device answers with QuerySamples. The first flag
    // of EndOcclusionQuery ends the open query, the second gathers the set, and the third asks the
    // gathering to wait.
    void Part(uintptr_t key)
    {
        Render->BeginOcclusionQuery(Key(key), nullptr);
        Render->EndOcclusionQuery(true, false, false);
    }
    // Counts the lines that contain the text anywhere. It drains the log, so a second count sees
    // newer lines only.
    size_t Logged(const std::string& text)
    {
        const Lines lines = Take();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};
} // namespace

TEST_F(OcclusionQueries, TheSixtyFourthEndGathersTheBatchAndTheNextPartStartsAnother)
{
    // Both sets' queries are made with the device.
    for (uint32_t s = 0; s < 2; ++s)
        for (auto* q : Stage().GetSet(s).Queries)
            ASSERT_NE(q, nullptr);
    Dev().QuerySamples = 200;
    for (uintptr_t i = 1; i <= 63; ++i)
        Part(i);
    EXPECT_EQ(Count(), 63u);
    EXPECT_TRUE(World.Values.empty());
    // This End fills the set of 64 and gathers it without being asked, which leaves the count at
    // 0.
    Part(64);
    EXPECT_EQ(Count(), 0u);
    ASSERT_EQ(World.Values.size(), 64u);
    EXPECT_EQ(World.Values[63], std::make_pair(Key(64), 90u));
    Part(65);
    EXPECT_EQ(Count(), 1u);

    // Begun but never gathered: a further Begin does nothing.
    Render->EndOcclusionQuery(false, true, false);
    // The automatic gathering hangs on End, so 64 Begins alone leave the set full.
    for (uintptr_t i = 1; i <= 64; ++i)
        Render->BeginOcclusionQuery(Key(i), nullptr);
    Take();
    Render->BeginOcclusionQuery(Key(99), nullptr);
    // The refused part neither grows the count nor reaches the device.
    EXPECT_EQ(Count(), 64u);
    EXPECT_EQ(Logged("Issue Begin"), 0u);
    // A null key is never measured.
    Render->EndOcclusionQuery(false, true, false);
    Render->BeginOcclusionQuery(nullptr, nullptr);
    EXPECT_EQ(Count(), 0u);
}

TEST_F(OcclusionQueries, PixelCountsBecomeTheModelsOcclusionValue)
{
    // The pairs agree with 100 - pixels / 20, cut to a whole number and held at 0: 200 gives 90, 2
    // gives 99.9 and so 99, and 20000 would be far below 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{20000, 0}, {200, 90}, {0, 100}, {2, 99}, {1000000, 0}};
    for (const auto& [pixels, value] : cases)
    {
        // Values grows with each gathering, so it is emptied to leave one entry per case.
        World.Values.clear();
        Dev().QuerySamples = pixels;
        Part(1);
        Render->EndOcclusionQuery(false, true, false);
        ASSERT_EQ(World.Values.size(), 1u) << pixels;
        EXPECT_EQ(World.Values[0].second, value) << pixels;
    }
    // With a call-back the model is left alone and the call-back told.
    Render->SetOcclusionCallback(&Record);
    World.Values.clear();
    Dev().QuerySamples = 321;
    // This key is wide enough to show the cut to a byte: the library is 0x23, not 0x123.
    Part(0x1234);
    Render->EndOcclusionQuery(false, true, false);
    EXPECT_TRUE(World.Values.empty());
    ASSERT_EQ(g_Called.size(), 1u);
    EXPECT_EQ(g_Called[0], std::make_tuple(uint8_t(0x23), uint16_t(0x1234), 321u));
    Render->SetOcclusionCallback(nullptr);
}

TEST_F(OcclusionQueries, ARemovedKeyChangesNothing)
{
    Part(1);
    Part(2);
    Render->RemoveOcclusionKey(Key(1));
    // A null key is accepted and leaves the other entries alone.
    Render->RemoveOcclusionKey(nullptr);
    Render->EndOcclusionQuery(false, true, false);
    // The entry of key 1 reports no value, while key 2, stored after it, still does.
    ASSERT_EQ(World.Values.size(), 1u);
    EXPECT_EQ(World.Values[0].first, Key(2));
}

TEST_F(OcclusionQueries, SetsAlternateWithThePresentsAndTheCallBackForgetsBoth)
{
    Part(1);
    const uint32_t first = Stage().GetCurrentSet();
    // The present gathers the frame's set, then the other set serves.
    ASSERT_TRUE(Render->SwapBuffer());
    EXPECT_EQ(World.Values.size(), 1u);
    EXPECT_NE(Stage().GetCurrentSet(), first);
    Part(2);
    // Changing the call-back empties both sets, so part 2 is dropped without being gathered.
    Render->SetOcclusionCallback(&Record);
    EXPECT_EQ(Stage().GetSet(0).Count + Stage().GetSet(1).Count, 0u);
    Render->SetOcclusionCallback(nullptr);
}

TEST_F(OcclusionQueries, PollingStopsOnALostDeviceAndOnAQueryThatNeverAnswers)
{
    // A lost device stops the gathering, unless asked to wait: then the next entries are still tried.
    for (bool wait : {false, true})
    {
        SCOPED_TRACE(wait);
        // The first pass leaves the flag set, which would hide whether the second one sets it.
        RenderDeviceLostFlag = false;
        Part(1);
        Part(2);
        Dev().QueryAnswer = Result::DeviceLost;
        Take();
        Render->EndOcclusionQuery(false, true, wait);
        EXPECT_TRUE(RenderDeviceLostFlag);
        // Without waiting, the first lost answer ends the loop after one poll; with waiting, both
        // parts are polled once.
        EXPECT_EQ(Logged("GetData"), wait ? 2u : 1u);
        // The set is emptied even though no part gave an answer.
        EXPECT_EQ(Count(), 0u);
        EXPECT_TRUE(World.Values.empty());
        Dev().QueryAnswer = Result::Ok;
    }
    RenderDeviceLostFlag = false;
    // A query the device cannot answer (never begun) is given up at once.
    Part(1);
    // Unlike a lost device, this answer must leave the flag alone; the part simply gets no value.
    Dev().QueryAnswer = Result::InvalidCall;
    Render->EndOcclusionQuery(false, true, false);
    EXPECT_FALSE(RenderDeviceLostFlag);
    EXPECT_TRUE(World.Values.empty());
    Dev().QueryAnswer = Result::Ok;
    // Answers on their way are waited for.
    Dev().QueryPendingPolls = 3;
    // The queries are made anew after the number of pending polls is set, so the one measured
    // below is created under it.
    Stage().ReleaseOcclusionQueries();
    Stage().CreateOcclusionQueries();
    Part(1);
    Take();
    Render->EndOcclusionQuery(false, true, false);
    // Three polls that are still pending and the fourth that answers.
    EXPECT_EQ(Logged("GetData"), 4u);
    EXPECT_EQ(World.Values.size(), 1u);
}

TEST_F(OcclusionQueries, AQueryTheDeviceRefusesMeasuresNothing)
{
    // The display already made the queries, so they have to go before a refused creation can
    // matter.
    Stage().ReleaseOcclusionQueries();
    Dev().QueryCreateResult = Result::OutOfMemory;
    Render->BeginOcclusionQuery(Key(1), nullptr);
    EXPECT_EQ(Count(), 0u);
    // Both kinds of End must cope with a Begin that opened nothing.
    Render->EndOcclusionQuery(true, false, false);
    Render->EndOcclusionQuery(false, true, false);
    EXPECT_TRUE(World.Values.empty());
    Render->CreateVisibilityQuery();
    EXPECT_EQ(Render->EndVisibilityQuery(), nullptr);
    Dev().QueryCreateResult = Result::Ok;
}

TEST_F(OcclusionQueries, UnderModeTwoFiftySixOneQueryMeasuresAndTheCallBackCollects)
{
    // The mode has to be set before Begin, since it decides between the batch and the single
    // query.
    World.Mode = QUERY_MODE_SINGLE;
    Render->SetOcclusionCallback(&Record);
    Dev().QuerySamples = 55;
    Take();
    Render->BeginOcclusionQuery(Key(7), nullptr);
    Render->BeginOcclusionQuery(Key(8), nullptr);
    Render->EndOcclusionQuery(true, false, false);
    EXPECT_EQ(Count(), 0u);
    // Both Begins go to query 1 and the sets stay empty; the second key does not get a query of
    // its own.
    EXPECT_EQ(Take({"Query"}), (Lines{"Query 1 Issue Begin", "Query 1 Issue Begin", "Query 1 Issue End"}));
    Render->CollectOcclusionResults();
    ASSERT_EQ(g_Called.size(), 1u);
    // The single query is tied to no key, so library and slot are reported as 0 and only the pixel
    // count carries news.
    EXPECT_EQ(g_Called[0], std::make_tuple(uint8_t(0), uint16_t(0), 55u));
    // Outside that mode there is nothing to collect.
    World.Mode = 5;
    Render->CollectOcclusionResults();
    EXPECT_EQ(g_Called.size(), 1u);
    Render->SetOcclusionCallback(nullptr);
}

TEST_F(OcclusionQueries, TheFirstViewsStatisticsCountDrawnAndVisibleParts)
{
    CRenderView* view = Render->CreateView(nullptr, 0);
    // The counting is switched on through the first view, so a view has to exist before the parts
    // are gathered.
    view->Statistics = 1;
    for (uint32_t pixels : {10u, 0u})
    {
        Dev().QuerySamples = pixels;
        // Part 1 shows 10 pixels and part 2 shows none.
        Part(pixels ? 1 : 2);
        Render->EndOcclusionQuery(false, true, false);
    }
    const SOcclusionStatistics& s = Stage().GetStatistics();
    // Each part has 7 triangles: two drawn give 14, one visible gives 7.
    EXPECT_EQ(s.DrawnTriangles, 14u);
    EXPECT_EQ(s.VisibleTriangles, 7u);
    // Parts are known by ten times their key, so 1 and 2 appear as 10 and 20.
    EXPECT_TRUE(s.DrawnParts.Contains(10) && s.DrawnParts.Contains(20));
    EXPECT_TRUE(s.VisibleParts.Contains(10));
    EXPECT_FALSE(s.VisibleParts.Contains(20));
}

TEST_F(OcclusionQueries, TheVisibilityQueryBeginsEndsAndBeginsAgain)
{
    // There is no visibility query yet, so there is no result to return.
    EXPECT_EQ(Render->EndVisibilityQuery(), nullptr);
    Render->RestartVisibilityQuery();
    // The two sets of 64 hold queries 1 to 128, hence number 129. The restart ends the running
    // query and reads it with a flush before it begins it again.
    EXPECT_EQ(Take({"CreateQuery", "Query 129"}),
              (Lines{"CreateQuery 129", "Query 129 Issue Begin", "Query 129 Issue End",
                     "Query 129 GetData flush=1", "Query 129 Issue Begin"}));
    const SVisibilityResult* r = Render->EndVisibilityQuery();
    ASSERT_NE(r, nullptr);
    for (uint32_t w : r->Words)
        EXPECT_EQ(w, 0u);
    // The result stays available after the End, at the same address.
    EXPECT_EQ(Render->GetVisibilityResult(), r);
}

TEST_F(OcclusionQueries, ReflectionTargetsWaitForADeviceAndGoWithAReset)
{
    EXPECT_EQ(Render->GetReflectionTargetSize(), 0u);
    Render->CreateReflectionTargets();
    EXPECT_EQ(Render->GetReflectionTargetSize(), 256u);
    plat::gfx::SurfaceDesc desc;
    ASSERT_NE(Stage().GetReflectionTexture(true), nullptr);
    ASSERT_EQ(Stage().GetReflectionTexture(false)->GetLevelDesc(0, desc), Result::Ok);
    // The second target is half as wide as the first, 128 against 256.
    EXPECT_EQ(desc.Width, 128u);
    Render->BindReflectionTextures(10, 11);
    EXPECT_EQ(Dev().GetTexture(10), Stage().GetReflectionTexture(true));
    EXPECT_EQ(Dev().GetTexture(11), Stage().GetReflectionTexture(false));
    // A reset lets them go; the next request makes them again.
    Render->ReleaseDeviceTargets();
    EXPECT_EQ(Stage().GetReflectionTexture(true), nullptr);
    Render->CreateReflectionTargets();
    EXPECT_NE(Stage().GetReflectionTexture(true), nullptr);

    // Asked for before a device exists: made with the device.
    TearDown();
    // The base SetUp is called on purpose: the derived one would create the display, and with it
    // the device.
    NullRenderFixture::SetUp();
    Render->CreateReflectionTargets();
    // The request is remembered but makes nothing; the targets appear once CreateDisplay succeeds.
    EXPECT_EQ(Render->GetReflectionTargetSize(), 0u);
    ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
    EXPECT_EQ(Render->GetReflectionTargetSize(), 256u);
    EXPECT_NE(Render->GetQueryStage().GetReflectionTexture(false), nullptr);
}

TEST_F(OcclusionQueries, ReflectionMapsDrawTheSceneAroundTheProbeUpThenDown)
{
    CRenderView* first = Render->CreateView(nullptr, 0);
    first->ReflectionProbe[0] = 3.0f;
    first->ReflectionProbe[1] = 2.0f;
    // An unusual near plane, so that a change the drawing forgot to undo would show.
    first->Camera.NearPlane = 0.5f;
    Take();
    Render->RenderReflectionMaps();
    // One build of the lists serves both draws. The probe is at height 2.0: the large map is drawn
    // from there, logged as 20, and the small one from 1.9.
    EXPECT_EQ(World.Calls, (Lines{"lists 0 near 0", "sorted large y 20", "sorted small y 19"}));
    EXPECT_EQ(World.ModeWhileDrawing, REFLECTION_MODE);
    EXPECT_EQ(World.Mode, 5u);
    EXPECT_EQ(first->Camera.NearPlane, 0.5f);
    const Lines targets = Take({"SetRenderTarget", "Clear"});
    // The last line returns to the display's own 64 x 64 target.
    EXPECT_EQ(targets,
              (Lines{"SetRenderTarget 0 256x256", "Clear 7 0x00000000 1 0", "SetRenderTarget 0 128x128",
                     "Clear 7 0x00000000 1 0", "SetRenderTarget 0 64x64"}));
    const CRenderView* v = Stage().GetReflectionView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->CameraMode, CAMERA_MODE_EXTERNAL);
    // Half of pi, a view 90 degrees wide.
    EXPECT_FLOAT_EQ(v->FieldOfView, 1.5707964f);
    EXPECT_EQ(v->Camera.ViewportWidth, 256.0f);
    EXPECT_EQ(v->Camera.FarPlane, 200.0f);
    EXPECT_EQ(v->Camera.Occluder, 1);
    // Looking down from just below the probe: the probe's point lies 0.1 ahead.
    const float* m = v->View.m;
    const float p[3] = {3.0f, 2.0f, 0.0f};
    // The z of the point as a row vector times the view matrix, with the translation in m[14]. Its
    // size, 0.1, is the gap between the probe's 2.0 and the last view's 1.9.
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    EXPECT_NEAR(z, -0.1f, 1e-5f);

    // Without a device only the draw state is reset.
    TearDown();
    NullRenderFixture::SetUp();
    // TearDown cleared the seams; without them an empty Calls would prove nothing.
    SetRenderViewSeams(&World);
    World.Calls.clear();
    Render->RenderReflectionMaps();
    EXPECT_TRUE(World.Calls.empty());
}
