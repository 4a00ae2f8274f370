#include "WorldFixture.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VELMOR;

namespace
{

// What the passes hand to the part drawer: the item's texture (its name
// here), its flags and the part's first word at the time of the draw.
struct PassLog final : IQueuedPartDrawer
{
    std::vector<std::string> Calls;
    void DrawModelPart(CRenderView&, const SDrawItem& item) override
    {
        Calls.push_back(std::to_string(item.Texture) + " f" + std::to_string(item.Flags) + " w" +
                        std::to_string(item.Part ? item.Part->Word0 : 0));
    }
    void DrawModelNow(CRenderView&, SModel*, bool) override {}
};

struct RenderPasses : WorldFixture
{
    CRenderView* View = nullptr;
    PassLog Log;
    SMeshPart Parts[4] = {};

    void SetUp() override
    {
        WorldFixture::SetUp();
        View = Root->Renderer->CreateView(nullptr, 0);
        UpdateViewCamera(*View);
        SetQueuedPartDrawer(&Log);
    }
    void TearDown() override
    {
        SetQueuedPartDrawer(nullptr);
        WorldFixture::TearDown();
    }
    template <uint32_t N> void Queue(SDrawQueue<N>& queue, uint16_t name, uint32_t pass, SMeshPart* part)
    {
        queue.Items[queue.Count++] = SDrawItem{pass, name, 0, part, nullptr, nullptr, 0};
    }
};

TEST_F(RenderPasses, PassCodeEightIsDrawnDepthOnlyThenWithColourAndOthersOnce)
{
    Parts[0].Word2 = 8;
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    Queue(View->OpaqueQueue, 2, 4, &Parts[1]);
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"2 f0 w0", "1 f0 w0", "1 f0 w0"}));
}

TEST_F(RenderPasses, RenderModeBitNineStopsAfterTheShadowPass)
{
    Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
    Root->Mode |= 0x200;
    Root->RenderView(*View);
    EXPECT_TRUE(Log.Calls.empty());
    Root->Mode &= ~0x200u;
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls.size(), 1u);
}

TEST_F(RenderPasses, AnAlphaSortedPartKeepsTheLastWalksWordAfterFourDraws)
{
    Parts[0].Word0 = 0x7u << 9; // stale alpha function bits
    Queue(View->AlphaSortQueue, 5, 60, &Parts[0]);
    Root->RenderView(*View);
    ASSERT_EQ(Log.Calls.size(), 4u);
    EXPECT_EQ(Parts[0].Word0, 0x200000u | 4u << 9 | 0xFAu << 12);
    EXPECT_EQ(Log.Calls[0], "5 f0 w" + std::to_string(0x100 | 1 << 9 | 0xFA << 12 | 0x200000));
}

TEST_F(RenderPasses, PostListsTakeHighPassesAndPass200IsDrawnLast)
{
    Queue(View->BlendQueue, 1, 211, &Parts[0]);
    Queue(View->BlendQueue, 2, 200, &Parts[1]);
    Queue(View->BlendQueue, 3, 60, &Parts[2]);
    Queue(View->OpaqueQueue, 4, 200, &Parts[3]);
    Root->RenderView(*View);
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"3 f0 w0", "4 f0 w0", "2 f0 w0"}));
    ASSERT_EQ(View->PostListA.Count, 1u);
    EXPECT_EQ(View->PostListA.Items[0]->Texture, 1);
}

TEST_F(RenderPasses, TheSameQueuesGiveTheSameCallsEveryRun)
{
    Parts[0].Word2 = 8;
    std::vector<std::string> first;
    for (int run = 0; run < 2; ++run)
    {
        View->OpaqueQueue.Count = View->BlendQueue.Count = 0;
        View->PostListA.Count = View->PostListB.Count = 0;
        Queue(View->OpaqueQueue, 1, 3, &Parts[0]);
        Queue(View->BlendQueue, 2, 60, &Parts[1]);
        Queue(View->OpaqueQueue, 3, 2, &Parts[2]);
        Log.Calls.clear();
        Root->RenderView(*View);
        if (run == 0)
            first = Log.Calls;
    }
    EXPECT_EQ(Log.Calls, first);
    EXPECT_EQ(first.size(), 4u);
}

} // namespace
