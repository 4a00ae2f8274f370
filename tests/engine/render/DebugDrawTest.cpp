// Debug drawing on the null device: graphs (keys, ageing, wrap, the order
// their samples are drawn in), deferred boxes into the debug-line queue and
// lit geometry beyond the scratch.
#include "engine/render/DebugDraw.h"
#include "NullRenderFixture.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"

#include <algorithm>
#include <cstring>
#include <string>

using Lines = std::vector<std::string>;
using namespace VELMOR;

namespace
{
// The frame counter the graphs age by.
struct CountingRoot final : IRenderRoot
{
    uint32_t Frame = 0;
    CRender* Renderer = nullptr;
    CRender* GetRootRenderer() override { return Renderer; }
    void SetRootRenderer(CRender* r) override { Renderer = r; }
    void BindNewRenderer(CRender*) override {}
    uint32_t GetFrameCounter() override { return Frame; }
};

struct DebugDraw : NullRenderFixture
{
    CountingRoot Root;
    CRenderView* View = nullptr;
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(640, 360, 32, 32, false, false));
        Render->Root = &Root;
        Root.Renderer = Render.get();
        // A renderer made with CreateRender has its queue; this one gets one the same size.
        SDebugLineQueue& q = Render->DebugLineQueue;
        q.Vertices = new SDebugVertex[2 * SDebugLineQueue::CAPACITY];
        q.Views = new CRenderView*[SDebugLineQueue::CAPACITY];
        q.Values = new float[SDebugLineQueue::CAPACITY];
        q.DepthStates = new uint8_t[SDebugLineQueue::CAPACITY];
        View = Render->CreateView(nullptr, 0);
        Take();
    }
    void TearDown() override
    {
        Root.Renderer = nullptr;
        NullRenderFixture::TearDown();
    }
    const SDebugGraph& Graph(int32_t i) { return Render->GetDebugDraw().GetGraph(uint32_t(i)); }
};
} // namespace

TEST_F(DebugDraw, AGraphOfCapacityFourAfterSixSamplesDrawsTwoThreeThenZeroOne)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Render->AddGraphSample(100.0f, float(i), 10.0f, 300.0f, 2.0f, 77, 4), 0);
    const SDebugGraph& g = Graph(0);
    EXPECT_EQ(g.Count, 4u);
    EXPECT_EQ(g.Position, 2u);
    // Samples 4 and 5 went over 0 and 1; values rise above the base line.
    EXPECT_EQ(g.Samples[0].Y, 300.0f - 4.0f * 2.0f);
    EXPECT_EQ(g.Samples[3].Y, 300.0f - 3.0f * 2.0f);
    Render->DrawGraphs();
    EXPECT_EQ(Take({"DrawPrimitiveUP"}),
              (Lines{"DrawPrimitiveUP LineStrip 1 stride=16", "DrawPrimitiveUP LineStrip 1 stride=16"}));
    // Oldest first, left to right: 2, 3, then 0, 1.
    EXPECT_EQ(g.Samples[2].X, 100.0f);
    EXPECT_EQ(g.Samples[3].X, 110.0f);
    EXPECT_EQ(g.Samples[0].X, 120.0f);
    EXPECT_EQ(g.Samples[1].X, 130.0f);
    // Red for graph 0 is off: bit 0 of the index is red.
    EXPECT_EQ(g.Samples[0].Color, 0xFF000000u);
}

TEST_F(DebugDraw, GraphsTakeKeysUntilSixteenAreFreshAndOldOnesAreReused)
{
    for (uint32_t key = 1; key <= 16; ++key)
    {
        Root.Frame = key;
        EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, key, 8), int32_t(key - 1));
    }
    EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 17, 8), -1) << "all 16 sampled within 300 frames";
    Root.Frame = 0;
    EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 5, 8), 4) << "a known key keeps its graph";
    // Past 300 frames the stale graph sampled last is taken: key 16's (frame 16).
    Root.Frame = 317;
    const int32_t taken = Render->AddGraphSample(0, -2, 1, 0, 1, 17, 8);
    EXPECT_EQ(taken, 15);
    EXPECT_EQ(Graph(taken).Count, 1u);
    EXPECT_EQ(Graph(taken).Key, 17u);
    // A negative value draws as |value x (index + 1)|.
    EXPECT_EQ(Graph(taken).Samples[0].Y, -32.0f);
    EXPECT_EQ(Graph(taken).Samples[0].Color, 0xFFFFFFFFu); // index 15: red, green and blue
}

TEST_F(DebugDraw, AGraphWrapsAtTheCapacityItWasMadeWithAndCapacityZeroIsRefused)
{
    EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 9, 0), -1);
    EXPECT_EQ(Graph(0).Count, 0u);
    EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 9, 3), 0);
    // Later calls asking for more do not move the wrap past the array.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 9, 1000), 0);
    EXPECT_EQ(Graph(0).Capacity, 3u);
    EXPECT_EQ(Graph(0).Count, 3u);
    EXPECT_EQ(Graph(0).Position, 0u);
    EXPECT_EQ(Render->AddGraphSample(0, 1, 1, 0, 1, 9, 0), -1);
}

TEST_F(DebugDraw, ADeferredBoxJoinsTheLineQueueOnlyWhenAllTwelveEdgesFit)
{
    SDebugLineQueue& q = Render->DebugLineQueue;
    const float box[6] = {0, 0, 0, 2, 4, 6};
    struct Case
    {
        uint32_t Before, After;
    };
    for (const Case c : {Case{65530, 65530}, Case{65523, 65535}, Case{0, 12}})
    {
        q.Count = c.Before;
        Render->DrawBoundingBox(View, box, 0xFF00FF00, true);
        EXPECT_EQ(q.Count, c.After) << c.Before;
    }
    // The last box: its edges span its corners, with the view, float 0 and depth byte 1.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (uint32_t i = 0; i < 24; ++i)
    {
        const SDebugVertex& v = q.Vertices[i];
        const float p[3] = {v.X, v.Y, v.Z};
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
        EXPECT_EQ(v.Color, 0xFF00FF00u);
    }
    EXPECT_EQ((std::vector<float>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}),
              (std::vector<float>{0, 0, 0, 2, 4, 6}));
    EXPECT_EQ(q.Views[11], View);
    EXPECT_EQ(q.Values[11], 0.0f);
    EXPECT_EQ(q.DepthStates[11], 1);
    // Drawn at once it is the unit box's twelve triangles.
    Take();
    Render->DrawBoundingBox(View, box, 0xFF00FF00, false);
    EXPECT_EQ(Take({"DrawIndexedPrimitiveUP"}),
              (Lines{"DrawIndexedPrimitiveUP TriangleList 0 24 12 stride=16"}));
}

TEST_F(DebugDraw, LitGeometryBeyondTheScratchGoesOutInScratchFulls)
{
    // 3000 triangles of 40 bytes: 2730 and 270.
    std::vector<uint8_t> triangles(3000 * 40, 0);
    for (size_t t = 0; t < 3000; ++t)
    {
        const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        std::memcpy(&triangles[t * 40], p, sizeof p);
    }
    Render->DrawDebugTriangles(View, triangles.data(), 3000, nullptr);
    EXPECT_EQ(Take({"DrawPrimitiveUP"}), (Lines{"DrawPrimitiveUP TriangleList 2730 stride=24",
                                                "DrawPrimitiveUP TriangleList 270 stride=24"}));

    // A mesh within the scratch draws indexed; one past it unindexed in scratch-fulls.
    std::vector<float> points(3 * 9000, 0.0f);
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i + 2 < 9000; i += 3)
        indices.insert(indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    Render->DrawDebugMesh(View, points.data(), 300, indices.data(), 100, nullptr);
    EXPECT_EQ(Take({"DrawIndexedPrimitiveUP", "DrawPrimitiveUP"}),
              (Lines{"DrawIndexedPrimitiveUP TriangleList 0 300 100 stride=24"}));
    Render->DrawDebugMesh(View, points.data(), 9000, indices.data(), 3000, nullptr);
    EXPECT_EQ(
        Take({"DrawIndexedPrimitiveUP", "DrawPrimitiveUP"}),
        (Lines{"DrawPrimitiveUP TriangleList 2730 stride=24", "DrawPrimitiveUP TriangleList 270 stride=24"}));
    // A triangle with an index past the vertices is left out, not read.
    indices[0] = 60000;
    Render->DrawDebugMesh(View, points.data(), 300, indices.data(), 100, nullptr);
    EXPECT_EQ(Take({"DrawIndexedPrimitiveUP", "DrawPrimitiveUP"}),
              (Lines{"DrawPrimitiveUP TriangleList 99 stride=24"}));

    // A solid mesh with 32-bit indices goes out unindexed too.
    std::vector<SDebugVertex> vertices(3, SDebugVertex{0, 0, 0, 0xFFFFFFFF});
    const uint32_t solid[6] = {0, 1, 2, 2, 1, 70000};
    Render->DrawSolidMesh(3, 2, vertices.data(), solid, 0xFFFF0000);
    EXPECT_EQ(Take({"DrawPrimitiveUP"}), (Lines{"DrawPrimitiveUP TriangleList 2 stride=16"}));
}
