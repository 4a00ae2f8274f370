// The decode queue: its budgets, the removal of jobs, the reset and the
// trimming of old cell textures.
#include "GridCellFixture.h"

using namespace VELMOR;

namespace
{

struct GridCellCache : GridCellFixture
{
};

zvtools::SPixel Grey(uint32_t, uint32_t)
{
    return {128, 128, 128, 255};
}

TEST_F(GridCellCache, TheBudgetChangesOnlyAfterAFrameThatDecoded)
{
    struct Case
    {
        uint8_t A, B;
        bool OneOff;
        uint32_t Budget;
    } cases[] = {
        {0, 0, false, GRID_BUDGET_DEFAULT}, {0, 1, false, GRID_BUDGET_B},
        {1, 1, false, GRID_BUDGET_A}, // A wins
        {1, 0, true, GRID_BUDGET_A},        {0, 0, true, GRID_BUDGET_ONE_OFF},
    };
    uint32_t frame = 10;
    for (const Case& c : cases)
    {
        ReleaseGridCellTiles(Cache());
        Cache()->Budget = 1234;
        Root->GridBudgetA = c.A;
        Root->GridBudgetB = c.B;
        Root->FrameCounter = ++frame;
        UpdateGridCellCache(Cache(), c.OneOff);
        EXPECT_EQ(Cache()->Budget, 1234u) << "nothing was decoded in the frame before";
        Cache()->BytesThisFrame = 1;
        Root->FrameCounter = ++frame;
        UpdateGridCellCache(Cache(), c.OneOff);
        EXPECT_EQ(Cache()->Budget, c.Budget) << int(c.A) << int(c.B) << c.OneOff;
        EXPECT_EQ(Cache()->BytesThisFrame, 0u);
        // The same budget again: the camera's position is settled for the frame.
        Cache()->CameraMoved = 1;
        Root->FrameCounter = ++frame;
        UpdateGridCellCache(Cache(), c.OneOff);
        EXPECT_EQ(Cache()->CameraMoved, 0);
        EXPECT_EQ(Cache()->StableFrame, frame);
    }
    Root->GridBudgetA = Root->GridBudgetB = 0;
}

TEST_F(GridCellCache, AFrameDecodesUpToItsBudgetAndTheRestWaits)
{
    // 64 x 64 cells: 16 KiB of texels each.
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_COLOUR, 4, 1, 64, 1, Grey, 1.0f));
    ASSERT_NE(layer, nullptr);
    Cache()->Budget = 0; // nothing decodes while the cells are chosen
    View->Camera.TargetIndex = 0;
    LookDown(128.0f, -32.0f, 300.0f);
    Root->FrameCounter = 1;
    DrawGridCells(World, *View);
    ASSERT_EQ(Cache()->JobCount, 4u);
    // One and a half textures' worth a frame.
    Cache()->Budget = 0x6000;
    Root->FrameCounter = 2;
    UpdateGridCellCache(Cache(), true);
    EXPECT_EQ(Cache()->JobCount, 3u);
    EXPECT_EQ(Cache()->BytesThisFrame, 0x6000u);
    EXPECT_EQ(Cache()->InProgress, 1);
    EXPECT_EQ(Cache()->DecoderOpen, 1);
    EXPECT_TRUE(HasGridDecodeJob(Cache(), layer->Cells[1].Texture));
    EXPECT_FALSE(HasGridDecodeJob(Cache(), layer->Cells[0].Texture));
    // Spent: a later call in the same frame decodes nothing.
    UpdateGridCellCache(Cache(), false);
    EXPECT_EQ(Cache()->BytesThisFrame, 0x6000u);
    // The rest of the second and all of the third fill a fresh budget exactly.
    UpdateGridCellCache(Cache(), true);
    EXPECT_EQ(Cache()->JobCount, 1u);
    EXPECT_EQ(Cache()->InProgress, 0);
    RunJobs();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(Texel(layer->Cells[i].Texture, 64, 63, 63)[2], 128)) << i;
}

TEST_F(GridCellCache, RemovingTheJobInProgressUnlocksItAndTheResetClearsTheCache)
{
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_COLOUR, 2, 1, 64, 1, Grey, 1.0f));
    ASSERT_NE(layer, nullptr);
    Cache()->Budget = 0;
    View->Camera.TargetIndex = 0;
    LookDown(64.0f, -32.0f, 300.0f);
    DrawGridCells(World, *View);
    ASSERT_EQ(Cache()->JobCount, 2u);
    Cache()->Budget = 0x1000;
    UpdateGridCellCache(Cache(), true);
    ASSERT_EQ(Cache()->InProgress, 1);
    STextureRecord* first = layer->Cells[0].Texture;
    const auto* memory = static_cast<const plat::gfx::MemoryTexture*>(first->Texture);
    EXPECT_TRUE(memory->IsLocked(0, 0));

    // The second job goes first (from the last), then the one in progress.
    EXPECT_TRUE(HasGridDecodeJob(Cache(), layer->Cells[1].Texture));
    FreeGridCells(Cache(), layer->Cells[1].Texture);
    EXPECT_FALSE(HasGridDecodeJob(Cache(), layer->Cells[1].Texture));
    EXPECT_EQ(Cache()->JobCount, 1u);
    EXPECT_EQ(Cache()->InProgress, 1);
    FreeGridCells(Cache(), first);
    EXPECT_EQ(Cache()->JobCount, 0u);
    EXPECT_EQ(Cache()->InProgress, 0);
    EXPECT_EQ(Cache()->DecoderOpen, 0);
    EXPECT_EQ(Cache()->StreamOffset, -1);
    EXPECT_FALSE(memory->IsLocked(0, 0));
    EXPECT_FALSE(HasGridDecodeJob(Cache(), first));

    Cache()->CameraMoved = 1;
    Cache()->CameraPosition[0] = 5.0f;
    ReleaseGridCellTiles(Cache());
    EXPECT_EQ(Cache()->Budget, GRID_BUDGET_ONE_OFF);
    EXPECT_EQ(Cache()->StableFrame, 0xFFFFFFFFu);
    EXPECT_EQ(Cache()->LastFrame, 0xFFFFFFFFu);
    EXPECT_EQ(Cache()->CameraMoved, 0);
    EXPECT_EQ(Cache()->CameraPosition[0], 0.0f);
    EXPECT_EQ(Cache()->BytesThisFrame, 0u);
}

// Two cells with textures, last wanted 150 and 151 frames before frame 2000.
struct GridCellTrim : GridCellFixture
{
    SGridLayer* Layer = nullptr;

    void SetUp() override
    {
        GridCellFixture::SetUp();
        Layer = Load("Ground", FlatDef(GRID_KIND_GEOMETRY, 2, 1, 128, 3, Grey));
        ASSERT_NE(Layer, nullptr);
        View->Camera.TargetIndex = 0;
        LookDown(64.0f, -32.0f, 400.0f);
        DrawGridCells(World, *View);
        ASSERT_NE(Layer->Cells[0].Texture, nullptr);
        ASSERT_NE(Layer->Cells[1].Texture, nullptr);
        ASSERT_EQ(World->GridBytesInUse, 2u * 0x10000);
        Root->FrameCounter = 2000;
        Layer->Cells[0].LastUse = 2000 - 150;
        Layer->Cells[1].LastUse = 2000 - 151;
    }
};

TEST_F(GridCellTrim, OnlyCellsUnusedForMoreThan150FramesGoAndOnlyWhileTooMuchIsInUse)
{
    TrimGridCellCache(World, 0);
    EXPECT_NE(Layer->Cells[1].Texture, nullptr) << "128 MiB is far from used";
    // Other cells' bytes (not of this layer) above the target.
    World->GridBytesInUse += 0x9000000;
    TrimGridCellCache(World, 0);
    EXPECT_NE(Layer->Cells[0].Texture, nullptr) << "150 frames: kept";
    EXPECT_EQ(Layer->Cells[1].Texture, nullptr) << "151 frames: freed";
    EXPECT_EQ(World->GridBytesInUse, 0x9000000u + 0x10000);
    World->GridBytesInUse -= 0x9000000;
}

TEST_F(GridCellTrim, TheAgeWrapsWithTheSixteenBitFrameNumbers)
{
    Root->FrameCounter = 0x10000 + 100;
    Layer->Cells[0].LastUse = 0xFFFF; // 101 frames ago
    Layer->Cells[1].LastUse = 0xFFC0; // 164 frames ago
    World->GridBytesInUse += 0x9000000;
    TrimGridCellCache(World, 0);
    EXPECT_NE(Layer->Cells[0].Texture, nullptr);
    EXPECT_EQ(Layer->Cells[1].Texture, nullptr);
    World->GridBytesInUse -= 0x9000000;
}

TEST_F(GridCellTrim, With128JobsQueuedTheTargetIsZero)
{
    STextureRecord other;
    Layer->Cells[0].LastUse = 2000 - 151;
    for (uint32_t i = 0; i < 127; ++i)
    {
        SGridDecodeJob job;
        job.Texture = &other;
        ASSERT_TRUE(QueueGridDecodeJob(Cache(), job));
    }
    // 127 jobs: 1 MiB, above the 128 KiB in use.
    TrimGridCellCache(World, 0);
    EXPECT_NE(Layer->Cells[0].Texture, nullptr);
    // A reserve takes the target below it.
    TrimGridCellCache(World, GRID_RENDER_NOW_RESERVE);
    EXPECT_EQ(Layer->Cells[0].Texture, nullptr);
    EXPECT_EQ(Layer->Cells[1].Texture, nullptr);
    EXPECT_EQ(World->GridBytesInUse, 0u);

    // Made again (a kind-2 layer's jobs end at once), then left for 151 frames.
    FreeGridCells(Cache(), &other);
    DrawGridCells(World, *View);
    ASSERT_NE(Layer->Cells[0].Texture, nullptr);
    ASSERT_EQ(Cache()->JobCount, 0u);
    Root->FrameCounter += 151;
    for (uint32_t i = 0; i < GRID_TRIM_JOB_BASE; ++i)
    {
        SGridDecodeJob job;
        job.Texture = &other;
        ASSERT_TRUE(QueueGridDecodeJob(Cache(), job));
    }
    TrimGridCellCache(World, 0);
    EXPECT_EQ(Layer->Cells[0].Texture, nullptr);
    EXPECT_EQ(Layer->Cells[1].Texture, nullptr);
    FreeGridCells(Cache(), &other);
}

} // namespace
