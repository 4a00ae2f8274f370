// Cell textures from their JPEG streams: the level's entries by kind, the
// alpha image, decoding over several frames, and broken streams.
#include "GridCellFixture.h"

#include "support/Mutations.h"

#include <cstring>

using namespace VELMOR;

namespace
{

// Proves that cell textures receive the right texels from their JPEG streams, and that a broken
// stream costs no more than its own cell. A test writes a layer two cells wide, draws it so that
// decode jobs are queued, runs the queue and reads texels back from the textures in memory.
// Drawing must come before the queue runs, since the draw creates the textures and their jobs.
// Tests that need to stop in mid-decode set the cache's budget to 0 before drawing, then hand out
// bytes in measured amounts. The cache, its queue and the world's byte count are shared by the
// layers of a test, so loops unload one layer before loading the next.
struct GridCellDecode : GridCellFixture
{
    // A 2 x 1 layer of 64-unit cells all in view at the given level.
    void WantAll(uint32_t level)
    {
        View->Camera.TargetIndex = int32_t(level);
        // x = 64 is the border between the two cells and z = -32 the middle of their row, so both
        // are seen alike. This holds while tile size times units is 64, which is why the layers
        // here pair 32 with 2.0 and 64 with 1.0.
        LookDown(64.0f, -32.0f, 300.0f);
        DrawGridCells(World, *View);
        RunJobs();
    }
    // Texels are stored blue first, so a painted pixel has to be reordered before it is compared.
    static std::array<int, 4> Bgra(const zvtools::SPixel& p) { return {p.B, p.G, p.R, p.A}; }
    static bool NearTexel(const std::array<int, 4>& texel, const std::array<int, 4>& want)
    {
        for (int i = 0; i < 4; ++i)
            if (!Near(texel[i], want[i]))
                return false;
        return true;
    }
};

// A colour and an alpha of their own per cell and level.
zvtools::SPixel ByLevel(uint32_t cell, uint32_t level)
{
    // Each level differs by at least 40 in red, blue and alpha, far beyond the tolerance of 4, so
    // texels from a wrong level cannot pass. Cell 1 at level 1 is red 100, green 170, blue 130,
    // alpha 80. Green tells the cells apart, 200 against 170.
    return {uint8_t(40 + 60 * level), uint8_t(200 - 30 * cell), uint8_t(90 + 40 * level),
            uint8_t(30 + 50 * level)};
}

TEST_F(GridCellDecode, EachKindDecodesItsLevelsEntries)
{
    struct Case
    {
        uint8_t Kind;
        uint32_t Level;
    } cases[] = {{GRID_KIND_COLOUR, 0},
                 {GRID_KIND_COLOUR, 2},
                 {GRID_KIND_ALPHA, 1},
                 {GRID_KIND_ALPHA, 2},
                 {GRID_KIND_GEOMETRY, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind) << " level " << c.Level);
        SGridLayer* layer = Load("Layer", FlatDef(c.Kind, 2, 1, 32, 3, ByLevel, 2.0f));
        ASSERT_NE(layer, nullptr);
        WantAll(c.Level);
        // Each level halves the side: 32 at level 0, 16 at level 1, 8 at level 2.
        const uint32_t side = 32 >> c.Level;
        for (uint32_t cell = 0; cell < 2; ++cell)
        {
            const STextureRecord* texture = layer->Cells[cell].Texture;
            ASSERT_NE(texture, nullptr);
            plat::gfx::SurfaceDesc desc;
            ASSERT_EQ(texture->Texture->GetLevelDesc(0, desc), plat::gfx::Result::Ok);
            EXPECT_EQ(desc.Width, side);
            const zvtools::SPixel p = ByLevel(cell, c.Level);
            std::array<int, 4> want = Bgra(p);
            // A colour stream carries no alpha, and with no companion layer loaded the decoded
            // texels are opaque.
            if (c.Kind == GRID_KIND_COLOUR)
                want[3] = 255;
            if (c.Kind == GRID_KIND_GEOMETRY)
                want = {0, 0, 0, 0}; // a texture without texels
            EXPECT_TRUE(NearTexel(Texel(texture, side, side - 1, side / 2), want));
        }
        Unload();
    }
}

TEST_F(GridCellDecode, AlphaComesFromTheAlphaImageAndColourFromTheCellsLayer)
{
    // The main layer kind 0 with a kind-3 companion; the second layer kind
    // 1. At level 1 each skips the entries of level 0 by its kind.
    const auto colour = [](uint32_t, uint32_t level) {
        return zvtools::SPixel{200, 100, uint8_t(50 * level), 0};
    };
    const auto shadow = [](uint32_t cell, uint32_t level) {
        // At level 1 this gives 84 for cell 0 and 184 for cell 1; level 0 would give 64 and 164.
        return zvtools::SPixel{0, 0, 0, uint8_t(64 + 100 * cell + 20 * level)};
    };
    const auto marks = [](uint32_t, uint32_t level) {
        return zvtools::SPixel{10, 220, 30, uint8_t(128 - 40 * level)};
    };
    SGridLayer* ground = Load("Ground", FlatDef(GRID_KIND_COLOUR, 2, 1, 32, 2, colour, 2.0f));
    SGridLayer* second = Load("Marks", FlatDef(GRID_KIND_ALPHA, 2, 1, 32, 2, marks, 2.0f));
    SGridLayer* companion = Load("Shadow", FlatDef(GRID_KIND_SHADOW, 2, 1, 32, 2, shadow, 2.0f));
    ASSERT_TRUE(ground && second && companion);
    // Level 1 is stream 1 for kinds 0 and 3, which store one stream a level, but streams 2 and 3
    // for kind 1, which stores colour and then alpha.
    WantAll(1);
    for (uint32_t cell = 0; cell < 2; ++cell)
    {
        EXPECT_TRUE(
            NearTexel(Texel(ground->Cells[cell].Texture, 16, 7, 9), {50, 100, 200, 84 + 100 * int(cell)}))
            << cell;
        EXPECT_EQ(companion->Cells[cell].Texture, ground->Cells[cell].Texture) << "one texture, shared";
        EXPECT_EQ(companion->Cells[cell].Level, 1);
        EXPECT_TRUE(NearTexel(Texel(second->Cells[cell].Texture, 16, 15, 15), {30, 220, 10, 88})) << cell;
    }
    // Two textures for the ground and two for the marks, 1024 bytes each; the companion adds
    // nothing to the 4096.
    EXPECT_EQ(World->GridBytesInUse, 4u * 16 * 16 * 4) << "the shared textures count once";
}

TEST_F(GridCellDecode, AStreamDecodedOverManyFramesEqualsOneDecodedAtOnce)
{
    // A picture with detail, so that every row differs.
    zvtools::SImage picture(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            picture.At(x, y) = {uint8_t(x * 4), uint8_t(y * 4), uint8_t((x ^ y) * 4), uint8_t(x + y)};
    zvtools::SGridLayerDef def = FlatDef(GRID_KIND_ALPHA, 2, 1, 64, 1, ByLevel, 1.0f);
    def.Cells[0].Streams = zvtools::EncodeGridCellStreams(picture, GRID_KIND_ALPHA, 1, 90);
    // Both cells hold the same streams, so a difference between their textures can come only from
    // how the decoding was split.
    def.Cells[1].Streams = def.Cells[0].Streams;
    SGridLayer* layer = Load("Ground", def);
    ASSERT_NE(layer, nullptr);
    View->Camera.TargetIndex = 0;
    LookDown(64.0f, -32.0f, 300.0f);
    // With no budget the draw queues both jobs but decodes neither, which leaves cell 0 whole for
    // the small steps below.
    Cache()->Budget = 0;
    DrawGridCells(World, *View);
    ASSERT_EQ(Cache()->JobCount, 2u);

    // Cell 0 in steps of 1000 bytes (the rows of 256 and 64 bytes split
    // across them), cell 1 at once.
    Cache()->Budget = 1000;
    uint32_t steps = 0;
    // The count drops to 1 when cell 0 is finished. The limit of 1000 steps ends the loop should
    // the queue stop making progress.
    while (Cache()->JobCount == 2 && steps < 1000)
    {
        UpdateGridCellCache(Cache(), true);
        ++steps;
    }
    // Colour takes 64 * 64 * 4 = 16384 bytes and alpha 4096 more, so 1000 bytes a step need more
    // than 16 steps. The first step ends 232 bytes into the fourth colour row.
    EXPECT_GT(steps, 16u);
    Cache()->Budget = GRID_BUDGET_DEFAULT;
    RunJobs();
    const uint8_t* a = Texels(layer->Cells[0].Texture);
    const uint8_t* b = Texels(layer->Cells[1].Texture);
    ASSERT_TRUE(a && b);
    // Identical streams must give identical bytes, so no tolerance is allowed here.
    EXPECT_EQ(std::memcmp(a, b, 64 * 64 * 4), 0);
    // The picture's alpha is x + y, 30 at (20, 10). The wider tolerance of 8 allows for JPEG loss
    // in a picture with detail.
    EXPECT_TRUE(Near(a[(10 * 64 + 20) * 4 + 3], 30, 8)) << "the alpha image's texel";
}

// A cell 0 whose colour stream is replaced, and a good cell 1 queued after it.
struct GridCellBadStream : GridCellDecode
{
    static zvtools::SPixel Green(uint32_t, uint32_t) { return {20, 200, 20, 255}; }

    SGridLayer* LoadWith(const std::vector<uint8_t>& stream, uint16_t tile = 32)
    {
        // The units shrink as the tile grows, 2.0 for 32 and 0.5 for 128, so a cell stays 64 units
        // wide and the camera of WantAll still fits.
        zvtools::SGridLayerDef def = FlatDef(GRID_KIND_COLOUR, 2, 1, tile, 1, Green, 64.0f / tile);
        def.Cells[0].Streams[0] = stream;
        return Load("Ground", def);
    }
    // The decoder must be closed and the job dropped after a bad stream, or cell 1, queued behind
    // it, would never get its green.
    void ExpectTheQueueMovedOn(SGridLayer* layer, uint16_t tile = 32)
    {
        EXPECT_EQ(Cache()->JobCount, 0u);
        EXPECT_EQ(Cache()->InProgress, 0);
        EXPECT_EQ(Cache()->DecoderOpen, 0);
        EXPECT_TRUE(NearTexel(Texel(layer->Cells[1].Texture, tile, 3, 3), {20, 200, 20, 255}));
    }
};

TEST_F(GridCellBadStream, AStreamOfAnotherSizeOrKindWritesNoRow)
{
    const zvtools::SImage green(32, 32, {20, 200, 20, 255});
    const std::vector<uint8_t> cases[] = {
        zvtools::WriteJpeg(zvtools::SImage(16, 16, {20, 200, 20, 255})), // half the level's side
        zvtools::WriteJpeg(zvtools::SImage(32, 16, {20, 200, 20, 255})), // not square
        zvtools::WriteJpeg(zvtools::SImage(64, 64, {20, 200, 20, 255})), // past the rows
        zvtools::WriteJpeg(green, 90, true),                             // greyscale for colour
        {0xFF, 0xD8},                                                    // no picture at all
    };
    for (const auto& stream : cases)
    {
        SGridLayer* layer = LoadWith(stream);
        ASSERT_NE(layer, nullptr);
        WantAll(0);
        const uint8_t* texels = Texels(layer->Cells[0].Texture);
        ASSERT_NE(texels, nullptr);
        // Alpha is counted too: a single decoded row would leave 255 in it, so all zeros means
        // that no row was written.
        EXPECT_EQ(std::count(texels, texels + 32 * 32 * 4, 0), 32 * 32 * 4) << stream.size();
        ExpectTheQueueMovedOn(layer);
        Unload();
    }
}

TEST_F(GridCellBadStream, ACorruptStreamLeavesItsCellPartlyDecoded)
{
    // Green above, red below; a marker the reader refuses a quarter into
    // the coded data: the rows before it are kept, the red ones never come.
    zvtools::SImage picture(128, 128, {20, 200, 20, 255});
    for (uint32_t y = 64; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            picture.At(x, y) = {220, 20, 20, 255};
    std::vector<uint8_t> stream = zvtools::WriteJpeg(picture, 90);
    size_t scan = 0;
    // Finds the start-of-scan marker and steps over its header, whose big-endian length counts its
    // own two bytes; scan is then the first coded byte. Coded data follows a 0xFF with a zero
    // byte, so it cannot imitate the marker.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
            scan = i + 2 + (size_t(stream[i + 2]) << 8 | stream[i + 3]);
    ASSERT_GT(scan, 0u);
    // The 2 leaves the end-of-image marker out of the measured data.
    const size_t quarter = scan + (stream.size() - 2 - scan) / 4;
    // A Huffman table segment of length 3 has one byte left after its length field, too few for
    // the 16 code counts a table begins with.
    const uint8_t badTable[] = {0xFF, 0xC4, 0x00, 0x03, 0x00};
    stream.insert(stream.begin() + std::ptrdiff_t(quarter), std::begin(badTable), std::end(badTable));
    SGridLayer* layer = LoadWith(stream, 128);
    ASSERT_NE(layer, nullptr);
    WantAll(0);
    EXPECT_TRUE(NearTexel(Texel(layer->Cells[0].Texture, 128, 5, 0), {20, 200, 20, 255})) << "the first row";
    // Index 2 is red, which would be near 220 had the lower half been decoded.
    EXPECT_LT(Texel(layer->Cells[0].Texture, 128, 5, 127)[2], 150) << "the last row is not the picture's";
    ExpectTheQueueMovedOn(layer, 128);
}

TEST_F(GridCellBadStream, MutantsOfAStreamNeverStopTheQueue)
{
    const std::vector<uint8_t> valid = zvtools::WriteJpeg(zvtools::SImage(32, 32, {20, 200, 20, 255}), 75);
    zvtest::SMutationPlan plan;
    plan.RandomCount = 120;
    plan.HeaderBytes = 24;
    plan.AllTruncationsUpTo = 0;
    plan.SampledTruncations = 40;
    // Cell 0 is not checked, because a mutant may still decode to some picture; what must hold is
    // that the queue empties and cell 1 comes out right. A failed assertion leaves just this
    // callback, so later mutants still run.
    zvtest::ForEachMutant(valid, plan,
                          [&](const zvtest::SMutant& mutant)
                          {
                              SCOPED_TRACE(mutant.Label);
                              if (mutant.Bytes.empty())
                                  return;
                              SGridLayer* layer = LoadWith(mutant.Bytes);
                              ASSERT_NE(layer, nullptr);
                              WantAll(0);
                              ExpectTheQueueMovedOn(layer);
                              Unload();
                          });
}

TEST_F(GridCellDecode, ACellWithoutAChainKeepsABlankTexture)
{
    zvtools::SGridLayerDef def = FlatDef(GRID_KIND_ALPHA, 2, 1, 32, 1, ByLevel, 2.0f);
    def.Cells[0].Streams.clear();
    SGridLayer* layer = Load("Ground", def);
    ASSERT_NE(layer, nullptr);
    WantAll(0);
    const uint8_t* texels = Texels(layer->Cells[0].Texture);
    ASSERT_NE(texels, nullptr);
    // The texture is made even though there is nothing to decode, and its texels stay zero, alpha
    // included.
    EXPECT_EQ(std::count(texels, texels + 32 * 32 * 4, 0), 32 * 32 * 4);
    EXPECT_TRUE(NearTexel(Texel(layer->Cells[1].Texture, 32, 1, 1), Bgra(ByLevel(1, 0))));
}

TEST_F(GridCellDecode, ACompanionThatGoesStopsLendingItsAlphaAndGivesBackOnlyItsOwnTextures)
{
    const auto colour = [](uint32_t, uint32_t) { return zvtools::SPixel{200, 100, 50, 0}; };
    const auto shadow = [](uint32_t, uint32_t) { return zvtools::SPixel{0, 0, 0, 90}; };
    SGridLayer* ground = Load("Ground", FlatDef(GRID_KIND_COLOUR, 2, 1, 64, 1, colour, 1.0f));
    // The next Load overwrites LastModel, and the ground has to be destroyed by itself further
    // down.
    SModel* groundModel = LastModel;
    SGridLayer* companion = Load("Shadow", FlatDef(GRID_KIND_SHADOW, 2, 1, 64, 1, shadow, 1.0f));
    ASSERT_TRUE(ground && companion);
    View->Camera.TargetIndex = 0;
    LookDown(64.0f, -32.0f, 300.0f);
    Cache()->Budget = 0;
    DrawGridCells(World, *View);
    // Two jobs, not four: the companion's cells share the ground's textures and queue none of
    // their own.
    ASSERT_EQ(Cache()->JobCount, 2u);
    // The first job's colour done and its alpha half read from the companion.
    Cache()->Budget = 64 * 64 * 4 + 64 * 32;
    // The budget is 16384 bytes for all the colour plus 64 * 32 = 2048 for half the alpha rows, so
    // the job stops after row 31 of its second stream and cell 1 is not begun.
    UpdateGridCellCache(Cache(), true);
    ASSERT_EQ(Cache()->InProgress, 1);
    ASSERT_EQ(Cache()->StreamIndex, 1);
    // The queue is emptied when a layer goes: the first cell keeps its
    // colour, the second, never decoded, gives its texture back.
    Unload();
    EXPECT_EQ(Cache()->JobCount, 0u);
    EXPECT_TRUE(NearTexel(Texel(ground->Cells[0].Texture, 64, 5, 5), {50, 100, 200, 90})) << "alpha read";
    // Row 50 lies past the 32 alpha rows read, so it still has the opaque value that came with the
    // colour.
    EXPECT_TRUE(NearTexel(Texel(ground->Cells[0].Texture, 64, 5, 50), {50, 100, 200, 255})) << "alpha not";
    EXPECT_EQ(ground->Cells[1].Texture, nullptr);
    // One texture of 16384 bytes remains; the bytes of the one given back have been subtracted.
    EXPECT_EQ(World->GridBytesInUse, 64u * 64 * 4);
    // The next view makes it again, colour only now.
    Cache()->Budget = GRID_BUDGET_DEFAULT;
    DrawGridCells(World, *View);
    RunJobs();
    EXPECT_TRUE(NearTexel(Texel(ground->Cells[1].Texture, 64, 5, 5), {50, 100, 200, 255}));
    EXPECT_EQ(World->GridBytesInUse, 2u * 64 * 64 * 4);

    // With the ground gone the companion is the main layer, and its textures are its own.
    ASSERT_TRUE(DestroyModelInstance(World, groundModel));
    EXPECT_EQ(World->GridBytesInUse, 0u);
    companion = Load("Shadow", FlatDef(GRID_KIND_SHADOW, 2, 1, 64, 1, shadow, 1.0f));
    // The count is set by hand to take in the companion's slot, and the companion must then be
    // found as the main layer.
    World->GridLayerCount = GRID_COMPANION_SLOT + 1;
    ASSERT_EQ(GetMainGridLayer(World), companion);
    DrawGridCells(World, *View);
    RunJobs();
    // As the main layer its single grey value, 90, fills all four channels instead of alpha alone.
    EXPECT_TRUE(NearTexel(Texel(companion->Cells[0].Texture, 64, 5, 5), {90, 90, 90, 90}));
    Unload();
    EXPECT_EQ(World->GridBytesInUse, 0u);
}

} // namespace
