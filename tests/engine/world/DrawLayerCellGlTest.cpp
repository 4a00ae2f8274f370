// Grid layers drawn by the world's frame on the GL device and read back:
// a ground of flat-coloured cells seen from above with its shadow
// companion darkening one cell, a marks layer whose one cell lays white at
// half alpha over the ground, and a bridge layer whose raised deck is drawn
// over both. The
// frames go to the test's output folder.
#include "WorldPictureFixture.h"

#include "engine/render/TextureRecord.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "tools/GridLayerWriter.h"

#include <cmath>
#include <string>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 240;
constexpr uint32_t CLEAR = 0x203040;
constexpr uint16_t COLUMNS = 3, ROWS = 2;
constexpr uint16_t TILE = 16;
constexpr float UNITS = 4.0f;
constexpr float SIDE = TILE * UNITS; // 64 units a cell
// Looking straight down on the grid's middle.
constexpr float EYE[3] = {COLUMNS * SIDE / 2, 170.0f, -ROWS* SIDE / 2};

constexpr uint32_t CELL_COLOURS[COLUMNS * ROWS] = {0xC83C28, 0x28A03C, 0x3C50C8,
                                                   0xD2B428, 0x8C28B4, 0x28B4B4};
constexpr uint32_t OVERLAY_CELL = 4; // column 1, row 1
constexpr uint32_t OVERLAY = 0xF0F0F0;
constexpr uint8_t OVERLAY_ALPHA = 128;
constexpr uint32_t BRIDGE_CELL = 2; // column 2, row 0
constexpr uint32_t SHADOW_CELL = 0;
constexpr uint8_t SHADOW_ALPHA = 105; // the companion's picture: 255 lit

zvtools::SPixel Pixel(uint32_t rgb, uint8_t a = 255)
{
    return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a};
}

zvtools::SGridLayerDef Layer(uint8_t kind)
{
    zvtools::SGridLayerDef def;
    def.TileSize = TILE;
    def.Width = COLUMNS;
    def.Height = ROWS;
    def.Kind = kind;
    def.TexelUnits = UNITS;
    def.LevelCount = 1;
    def.Cells.resize(size_t(COLUMNS) * ROWS);
    return def;
}

uint32_t Mix(uint32_t over, uint32_t under, float alpha)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
    {
        const float c = float(over >> shift & 0xFF) * alpha + float(under >> shift & 0xFF) * (1 - alpha);
        out |= uint32_t(std::lround(c)) << shift;
    }
    return out;
}

struct DrawLayerCellGl : WorldPictureFixture
{
    zvtest::TempDir Dir;
    SGridLayer* Ground = nullptr;
    SGridLayer* Marks = nullptr;
    SGridLayer* Bridge = nullptr;
    SGridLayer* Shadow = nullptr;

    void SetUp() override
    {
        Open(zvtest::SourceDir() / "content" / "sample", "grid layers", WIDTH, HEIGHT);
        // Full ambient and no direct light: a cell shows its texel.
        LightAsTexels(Render->SceneLight);
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        LoadLayers();
    }

    SGridLayer* Load(const std::string& name, const zvtools::SGridLayerDef& def)
    {
        const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
        Dir.Write(name + ".index", files.Index);
        Dir.Write(name + ".layer", files.Layer);
        SModel* model = LoadGridLayer((Dir.Path() / name).string().c_str(), World);
        EXPECT_NE(model, nullptr) << name;
        return GetModelGridLayer(model);
    }

    // Ground (kind 0) in slot 0, marks (kind 1) in slot 1, the shadow
    // companion (kind 3) in slot 2, the bridge (kind 2) in slot 3.
    void LoadLayers()
    {
        zvtools::SGridLayerDef ground = Layer(0), marks = Layer(1), shadow = Layer(3);
        for (uint32_t c = 0; c < uint32_t(COLUMNS) * ROWS; ++c)
        {
            ground.Cells[c].Drawn = 1;
            ground.Cells[c].Streams =
                zvtools::EncodeGridCellStreams(zvtools::SImage(TILE, TILE, Pixel(CELL_COLOURS[c])), 0, 1, 95);
            shadow.Cells[c].Drawn = 1;
            shadow.Cells[c].Streams = zvtools::EncodeGridCellStreams(
                zvtools::SImage(TILE, TILE, Pixel(0, c == SHADOW_CELL ? SHADOW_ALPHA : 255)), 3, 1, 95);
        }
        marks.Cells[OVERLAY_CELL].Drawn = 1;
        marks.Cells[OVERLAY_CELL].Streams = zvtools::EncodeGridCellStreams(
            zvtools::SImage(TILE, TILE, Pixel(OVERLAY, OVERLAY_ALPHA)), 1, 1, 95);

        // A deck 10 units up over the middle of its cell, with ramps, as in
        // the sample bridge: a quad of plain triangles; the ground patch under
        // it as negative triangles.
        zvtools::SGridLayerDef bridge = Layer(2);
        const float x0 = 2 * SIDE + 16, x1 = 3 * SIDE - 16, z0 = -20, z1 = -44;
        bridge.Vertices = {{x0, 10, z0, 11},   {x1, 10, z0, 11},   {x1, 10, z1, 11},   {x0, 10, z1, 11},
                           {x0, 0.1f, z0, -1}, {x1, 0.1f, z0, -1}, {x1, 0.1f, z1, -1}, {x0, 0.1f, z1, -1}};
        bridge.Triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
        zvtools::AssignGridTriangles(bridge);
        bridge.Cells[BRIDGE_CELL].Drawn = 1;

        Ground = Load("Ground", ground);
        Marks = Load("Marks", marks);
        Shadow = Load("Shadow", shadow);
        ASSERT_NE(Shadow, nullptr);
        ASSERT_EQ(World->GridLayers[2], Shadow);
        // Baked shadows, as a track names its shadow layer's shader.
        SetGridLayerFlags(Shadow, (GetGridLayerFlags(Shadow) & ~GRID_FLAGS_SHADER_MASK) |
                                      26u << GRID_FLAGS_SHADER_SHIFT);
        Bridge = Load("Bridge", bridge);
        ASSERT_NE(Ground, nullptr);
        ASSERT_NE(Marks, nullptr);
        ASSERT_NE(Bridge, nullptr);
        ASSERT_EQ(World->GridLayers[3], Bridge);
        SetGridLayerFlags(Bridge, GetGridLayerFlags(Bridge) | GRID_FLAGS_BRIDGE);
    }

    // One frame as the kernel runs it, looking straight down on the grid's middle.
    std::vector<uint32_t> Frame(const char* picture = nullptr)
    {
        const float down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(EYE, down);
        return WorldPictureFixture::Frame(CLEAR, picture);
    }
    // Frames until every job is done; false when they never end.
    bool Settle()
    {
        return SettleCells([this] { Frame(); });
    }

    uint32_t AtCell(const std::vector<uint32_t>& pixels, uint32_t cell, float dx = 0, float dz = 0)
    {
        const SGridCellRect r = GetGridCellRect(Ground, cell % COLUMNS, cell / COLUMNS);
        return AtPoint(pixels, (r.X0 + r.X1) / 2 + dx, 0, (r.Z0 + r.Z1) / 2 + dz);
    }
};

} // namespace

TEST_F(DrawLayerCellGl, CellsShowTheirColoursTheOverlayMixesAndTheBridgeStandsOverThem)
{
    ASSERT_TRUE(Settle());
    const std::vector<uint32_t> pixels = Frame("grid_layers.png");
    for (uint32_t c = 0; c < uint32_t(COLUMNS) * ROWS; ++c)
    {
        if (c == BRIDGE_CELL || c == OVERLAY_CELL || c == SHADOW_CELL)
            continue;
        EXPECT_TRUE(ColourWithin(AtCell(pixels, c), CELL_COLOURS[c], 8))
            << "cell " << c << " " << std::hex << AtCell(pixels, c);
    }
    // The companion lays black over the ground as dark as its picture;
    // where its picture is lit it covers nothing (the overlay still mixes).
    EXPECT_TRUE(ColourWithin(AtCell(pixels, SHADOW_CELL),
                             Mix(0, CELL_COLOURS[SHADOW_CELL], 1.0f - SHADOW_ALPHA / 255.0f), 8))
        << std::hex << AtCell(pixels, SHADOW_CELL);
    EXPECT_TRUE(ColourWithin(AtCell(pixels, OVERLAY_CELL),
                             Mix(OVERLAY, CELL_COLOURS[OVERLAY_CELL], OVERLAY_ALPHA / 255.0f), 8));
    // The bridge cell: its own colour beside the deck; the deck, drawn
    // without a texture, black over it.
    EXPECT_TRUE(ColourWithin(AtCell(pixels, BRIDGE_CELL, 0, 24), CELL_COLOURS[BRIDGE_CELL], 8));
    const uint32_t deck = AtPoint(pixels, 2.5f * SIDE, 10, -32);
    EXPECT_FALSE(ColourWithin(deck, CELL_COLOURS[BRIDGE_CELL], 40)) << std::hex << deck;
    EXPECT_FALSE(ColourWithin(deck, CLEAR, 8)) << std::hex << deck;
}

TEST_F(DrawLayerCellGl, ACellStillQueuedShowsTheClearColour)
{
    ASSERT_TRUE(Settle());
    // A job for cell 0's texture, with no budget left to decode it (after a
    // frame that decoded nothing, the budget stays as it is set): that frame
    // the cell is not drawn.
    Frame();
    STextureRecord* texture = Ground->Cells[0].Texture;
    ASSERT_NE(texture, nullptr);
    SGridDecodeJob job;
    job.Texture = texture;
    job.Layer = Ground;
    ASSERT_TRUE(QueueGridDecodeJob(World->GridCellCache, job));
    World->ViewEffects->SetGridCellBudget(0);
    const std::vector<uint32_t> pixels = Frame("grid_layers_queued.png");
    ASSERT_TRUE(HasGridDecodeJob(World->GridCellCache, texture));
    EXPECT_EQ(AtCell(pixels, 0), CLEAR);
    EXPECT_TRUE(ColourWithin(AtCell(pixels, 1), CELL_COLOURS[1], 8));
    FreeGridCells(World->GridCellCache, texture);
}
