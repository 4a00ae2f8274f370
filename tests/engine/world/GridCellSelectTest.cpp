// Which cells the views want and at what level: the visible range, the
// outcodes, the level table, the look-ahead and the textures made for them.
#include "GridCellFixture.h"

#include <cmath>

using namespace VELMOR;

namespace
{

struct GridCellSelect : GridCellFixture
{
    // The height at which a cell of side s spans the given pixels on the
    // default 640 x 480 viewport.
    float HeightForPixels(float s, float pixels) const
    {
        return s * View->Camera.ViewportHeight / (2.0f * pixels * std::tan(View->FieldOfView * 0.5f));
    }

    // One frame as the world runs it: the decode step, the view's cells, the counter.
    void Frame()
    {
        UpdateGridCellCache(Cache(), false);
        UpdateViewCamera(*View);
        DrawGridCells(World, *View);
        ++Root->FrameCounter;
    }
};

zvtools::SPixel Grey(uint32_t, uint32_t)
{
    return {128, 128, 128, 255};
}

TEST_F(GridCellSelect, TheLevelFollowsTheCellsSizeOnScreen)
{
    // T = 128, U = 0.5: cells of 64 units; five levels, so that the table's
    // entries and the coarsest level differ.
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_GEOMETRY, 3, 3, 128, 5, Grey));
    ASSERT_NE(layer, nullptr);
    struct Case
    {
        float Pixels;
        int32_t TargetIndex;
        int32_t Level;
    } cases[] = {
        {200.0f, -1, 0}, // r = 0: the table's first entry
        {30.0f, -1, 2},  // r = 4
        {10.0f, -1, 3},  // r = 12
        {3.0f, -1, 4},   // r = 42: 32 or more takes the coarsest
        {3.0f, 0, 0},    // a preview's target index 0 asks for the finest
        {200.0f, 9, 4},  // past the coarsest: the coarsest
    };
    for (const Case& c : cases)
    {
        View->Camera.TargetIndex = c.TargetIndex;
        LookDownAt(1, 1, 64.0f, HeightForPixels(64.0f, c.Pixels));
        DrawGridCells(World, *View);
        EXPECT_EQ(VisibleLevel(4), c.Level) << c.Pixels << " px, target " << c.TargetIndex;
        EXPECT_EQ(layer->Cells[4].Level, c.Level) << c.Pixels << " px: the texture follows";
        EXPECT_NE(layer->Cells[4].Texture, nullptr);
    }
}

TEST_F(GridCellSelect, OnlyCellsInViewAndDrawnAreListedEachOnce)
{
    zvtools::SGridLayerDef def = FlatDef(GRID_KIND_GEOMETRY, 8, 8, 128, 3, Grey);
    def.Cells[2 * 8 + 3].Drawn = 0;
    SGridLayer* layer = Load("Ground", def);
    ASSERT_NE(layer, nullptr);
    // Over cell (3, 3) low enough to see its neighbours only: 64 units at
    // 200 px, the screen 480 px high and 640 wide.
    LookDownAt(3, 3, 64.0f, HeightForPixels(64.0f, 200.0f));
    DrawGridCells(World, *View);
    std::vector<uint32_t> listed;
    for (uint32_t e = 0; e < World->GridVisibleCount; ++e)
        listed.push_back(GridVisibleCell(World->GridVisibleCells[e]));
    std::vector<uint32_t> expected;
    for (uint32_t row = 2; row <= 4; ++row)
        for (uint32_t column = 1; column <= 5; ++column)
            if (row * 8 + column != 2 * 8 + 3)
                expected.push_back(row * 8 + column);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(World->GridLookAheadCount, 0u);
    EXPECT_EQ(layer->Cells[2 * 8 + 3].Texture, nullptr) << "undrawn cells get no texture";

    // A cell larger than the screen, every corner outside it, is still in view.
    LookDownAt(0, 0, 64.0f, 5.0f);
    DrawGridCells(World, *View);
    ASSERT_EQ(World->GridVisibleCount, 1u);
    EXPECT_EQ(GridVisibleCell(World->GridVisibleCells[0]), 0u);
}

TEST_F(GridCellSelect, TheVisibleRangeStaysInTheGridForAnyCamera)
{
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_GEOMETRY, 16, 8, 128, 3, Grey));
    ASSERT_NE(layer, nullptr);
    // Cells of 64 units; the far plane at 1000.
    struct Case
    {
        const char* Name;
        float Position[3];
        float Target[3];
        float FieldOfView;
        SGridCellRange Range; // first column, first row, end row, end column
    } cases[] = {
        // The footprint: x 83 to 237, -z 38 to 154; one cell more each way.
        {"down over (2, 1)", {160, 100, -96}, {160, 0, -96}, 1.0472f, {0, 0, 3, 4}},
        {"far past the last column", {1e9f, 100, 1e9f}, {1e9f, 0, 1e9f}, 1.0472f, {15, 0, 0, 16}},
        {"far before the first", {-1e9f, 100, 1e9f}, {-1e9f, 0, 1e9f}, 1.0472f, {0, 0, 0, 0}},
        // A lens without height: every far corner level with the camera, no
        // ray meets the ground; the far point (1100, -100) stands in.
        {"level rays", {100, 50, -100}, {101, 50, -100}, 0.0f, {15, 0, 2, 16}},
        // On the ground every ray meets it at the camera.
        {"on the ground", {100, 0, -100}, {101, 0, -100}, 1.0472f, {0, 0, 2, 2}},
    };
    for (const Case& c : cases)
    {
        View->CameraMode = CAMERA_MODE_LOOK_AT;
        std::copy_n(c.Position, 3, View->Position);
        std::copy_n(c.Target, 3, View->Target);
        View->FieldOfView = c.FieldOfView;
        View->Camera.FarPlane = 1000.0f;
        UpdateViewCamera(*View);
        const SGridCellRange r = GetVisibleGridCellRange(layer, *View, View->Position);
        EXPECT_EQ(r.FirstColumn, c.Range.FirstColumn) << c.Name;
        EXPECT_EQ(r.FirstRow, c.Range.FirstRow) << c.Name;
        EXPECT_EQ(r.EndRow, c.Range.EndRow) << c.Name;
        EXPECT_EQ(r.EndColumn, c.Range.EndColumn) << c.Name;
        DrawGridCells(World, *View);
    }
}

TEST_F(GridCellSelect, AMovingCameraPreparesTheCellsAheadAndAStillOneNever)
{
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_GEOMETRY, 16, 4, 128, 3, Grey));
    ASSERT_NE(layer, nullptr);
    LookDownAt(1, 1, 64.0f, HeightForPixels(64.0f, 200.0f));
    // A frame records the camera; then the budget a running race settles at
    // once something was decoded starts the tracking.
    Frame();
    Cache()->Budget = GRID_BUDGET_DEFAULT;
    for (int f = 0; f < 10; ++f)
    {
        Frame();
        EXPECT_EQ(Cache()->CameraMoved, 0) << f;
        EXPECT_EQ(World->GridLookAheadCount, 0u) << f;
    }
    const uint32_t still = World->GridVisibleCount;
    // Moving along +x by 2 units a frame: 200 frames ahead is 400, cut to 100.
    uint32_t ahead = 0;
    for (int f = 0; f < 6; ++f)
    {
        View->Position[0] += 2.0f;
        View->Target[0] += 2.0f;
        Frame();
        ahead = std::max(ahead, World->GridLookAheadCount);
    }
    EXPECT_EQ(Cache()->CameraMoved, 1);
    EXPECT_NEAR(Cache()->CameraVelocity[0], 2.0f, 1e-4f);
    EXPECT_EQ(World->GridVisibleCount, still) << "the drawn cells are pass 1's alone";
    EXPECT_GE(ahead, 2u) << "a column of cells 100 units ahead";
    // The cells ahead have their textures before they come into view.
    const uint32_t last = World->GridVisibleCount + World->GridLookAheadCount;
    for (uint32_t e = World->GridVisibleCount; e < last; ++e)
    {
        const uint32_t cell = GridVisibleCell(World->GridVisibleCells[e]);
        EXPECT_GT(cell % 16, 2u);
        EXPECT_NE(layer->Cells[cell].Texture, nullptr) << cell;
    }
}

TEST_F(GridCellSelect, SmallerLayersSkipTheCellsPastTheirGrid)
{
    SGridLayer* main = Load("Ground", FlatDef(GRID_KIND_COLOUR, 4, 4, 16, 2, Grey, 4.0f));
    SGridLayer* second = Load("Marks", FlatDef(GRID_KIND_ALPHA, 2, 2, 16, 2, Grey, 4.0f));
    SGridLayer* shadow = Load("Shadow", FlatDef(GRID_KIND_SHADOW, 2, 1, 16, 2, Grey, 4.0f));
    ASSERT_TRUE(main && second && shadow);
    ASSERT_EQ(World->GridLayers[1], second);
    ASSERT_EQ(World->GridLayers[2], shadow);
    // All 16 cells of 64 units in view.
    LookDown(128.0f, -128.0f, 400.0f);
    View->Camera.TargetIndex = 0;
    DrawGridCells(World, *View);
    ASSERT_EQ(World->GridVisibleCount, 16u);
    RunJobs();
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_NE(main->Cells[i].Texture, nullptr) << i;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(second->Cells[i].Texture, nullptr) << i;
    // The companion shares the main layer's textures where it has cells.
    EXPECT_EQ(shadow->Cells[0].Texture, main->Cells[0].Texture);
    EXPECT_EQ(shadow->Cells[1].Texture, main->Cells[1].Texture);
}

TEST_F(GridCellSelect, AFullQueueMakesNoTextureThisFrame)
{
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_COLOUR, 2, 1, 16, 2, Grey, 4.0f));
    ASSERT_NE(layer, nullptr);
    STextureRecord other;
    for (uint32_t i = 0; i < GRID_JOB_CAPACITY; ++i)
    {
        SGridDecodeJob job;
        job.Texture = &other;
        ASSERT_TRUE(QueueGridDecodeJob(Cache(), job));
    }
    EXPECT_FALSE(QueueGridDecodeJob(Cache(), SGridDecodeJob{}));
    Cache()->Budget = 0; // the queue stays full
    View->Camera.TargetIndex = 0;
    LookDown(64.0f, -32.0f, 200.0f);
    Root->FrameCounter = 7;
    DrawGridCells(World, *View);
    ASSERT_EQ(World->GridVisibleCount, 2u);
    EXPECT_EQ(layer->Cells[0].Texture, nullptr);
    EXPECT_EQ(layer->Cells[0].LastUse, 7u) << "still wanted";
    EXPECT_EQ(World->GridBytesInUse, 0u);

    FreeGridCells(Cache(), &other);
    EXPECT_EQ(Cache()->JobCount, 0u);
    Cache()->Budget = GRID_BUDGET_DEFAULT;
    DrawGridCells(World, *View);
    RunJobs();
    const auto texel = Texel(layer->Cells[1].Texture, 16, 5, 5);
    EXPECT_TRUE(Near(texel[0], 128) && Near(texel[1], 128) && Near(texel[2], 128));
}

} // namespace
