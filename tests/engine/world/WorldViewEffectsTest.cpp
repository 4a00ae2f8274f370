// The world's own answers to the views' lists for its grid layers.
#include "engine/world/WorldViewEffects.h"
#include "GridCellFixture.h"

using namespace VELMOR;

namespace
{

struct WorldViewEffects : GridCellFixture
{
};

TEST_F(WorldViewEffects, TheWorldAnswersForItsGridLayersFromTheirHeaders)
{
    ASSERT_NE(World->ViewEffects, nullptr);
    ASSERT_EQ(World->ViewEffects, World->OwnViewEffects);
    struct Case
    {
        uint8_t Kind;
        uint32_t Flags;
        bool Blended;
    } cases[] = {
        {GRID_KIND_COLOUR, 0, false},
        {GRID_KIND_ALPHA, 0, true},
        {GRID_KIND_GEOMETRY, 0, true},
        {GRID_KIND_SHADOW, 0, true},
        {GRID_KIND_ALPHA, GRID_FLAGS_BRIDGE, false}, // a bridge layer is drawn with the opaque items
    };
    for (const Case& c : cases)
    {
        // The kind goes into both the field and the header bytes, and the pass into the header
        // alone, so an answer of 33 has to come from there.
        SGridLayer layer{};
        layer.Kind = c.Kind;
        layer.Header[GRID_HEADER_KIND] = c.Kind;
        layer.Header[GRID_HEADER_PASS] = 33;
        // The debug bit rides along in each case: it must come back with the other flags and must
        // not change whether the layer is filed as blended.
        SetGridLayerFlags(&layer, c.Flags | GRID_FLAGS_DEBUG);
        // Starts at 0, so the 33 checked below shows that the call wrote the pass, for opaque
        // layers as well as blended ones.
        uint8_t pass = 0;
        EXPECT_EQ(World->ViewEffects->GetGridLayerFiling(&layer, pass), c.Blended) << int(c.Kind);
        EXPECT_EQ(pass, 33);
        uint32_t flags = 0;
        uint8_t kind = 9;
        World->ViewEffects->GetGridLayerHeader(&layer, flags, kind);
        EXPECT_EQ(flags, c.Flags | GRID_FLAGS_DEBUG);
        EXPECT_EQ(kind, c.Kind);
    }
    // The budget is set through the effects and read from the cell cache, which shows that the
    // call is passed on.
    World->ViewEffects->SetGridCellBudget(GRID_BUDGET_ONE_OFF);
    EXPECT_EQ(Cache()->Budget, GRID_BUDGET_ONE_OFF);
}

TEST_F(WorldViewEffects, TheWorldsFrameStreamsTheCellsOfItsViews)
{
    const auto paint = [](uint32_t, uint32_t) { return zvtools::SPixel{90, 60, 30, 255}; };
    SGridLayer* layer = Load("Ground", FlatDef(GRID_KIND_COLOUR, 2, 1, 32, 2, paint, 2.0f));
    ASSERT_NE(layer, nullptr);
    View->Camera.TargetIndex = 0;
    LookDown(64.0f, -32.0f, 300.0f);
    // The draw lists ask for the cells; the next frames decode them.
    for (int frame = 0; frame < 3; ++frame)
    {
        PrepareWorldFrame(Root);
        RenderViews(Root);
    }
    // Two cells are seen and no job is left, so three frames were enough to request and decode
    // both.
    EXPECT_EQ(World->GridVisibleCount, 2u);
    EXPECT_EQ(Cache()->JobCount, 0u);
    // The first channel painted, 90, is read at index 2 of the texel, and is compared by Near
    // rather than exactly.
    EXPECT_TRUE(Near(Texel(layer->Cells[1].Texture, 32, 4, 4)[2], 90));
}

} // namespace
