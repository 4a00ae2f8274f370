// Cell textures on the GL device: made empty at their level, filled from
// their JPEG streams through the texture locks, drawn as quads and read
// back from the screen.
#include "engine/render/GlQuads.h"
#include "engine/render/RenderPC.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "support/GlRender.h"
#include "tools/GridLayerWriter.h"
#include "tools/PictureWriter.h"

#include <cstring>

using namespace VELMOR;

namespace
{
// Each quarter of the screen is 64 pixels square, so the quarter centres lie at 32 and 96 on both
// axes.
constexpr uint32_t SIZE = 128;

struct GridCellStreamGl : ::testing::Test
{
    zvtest::GlRender Gl;
    CRenderPC* Render = nullptr;
    std::unique_ptr<CWorld> World;
    // The fixture owns this layer itself instead of getting it from LoadGridLayer, so TearDown
    // both releases what the world holds of it and frees its arrays.
    SGridLayer Layer{};

    void SetUp() override
    {
        Gl.Open("grid cells test", SIZE, SIZE);
        Render = Gl.Render.get();
        ASSERT_NE(Render, nullptr);
        World = std::make_unique<CWorld>();
        World->Renderer = Render;
    }
    void TearDown() override
    {
        // The order matters: releasing the layer needs the world, and the world keeps a pointer to
        // the renderer that Gl owns, so Gl closes last.
        ReleaseGridLayer(World.get(), &Layer);
        FreeGridLayerArrays(&Layer);
        World.reset();
        Gl.Close();
    }

    // Each texture as a quad over its quarter of the screen (2 x 2, row by row).
    void DrawQuarters(const STextureRecord* const (&textures)[4])
    {
        // 24 bytes with no padding: three floats of position, two of texture coordinates and a
        // colour. The stream format set at the draw has to match this layout.
        struct V
        {
            float X, Y, Z, U, Vt;
            uint32_t Colour;
        };
        V quads[16];
        for (uint32_t q = 0; q < 4; ++q)
        {
            // For q = 3 this gives x 0 to 1 and y 0 to -1, the bottom right quarter. Clip space y
            // falls while the texture's second coordinate rises, so row 0 of a picture is drawn at
            // the top.
            const float x0 = float(q % 2) - 1.0f, x1 = x0 + 1.0f, y0 = 1.0f - float(q / 2), y1 = y0 - 1.0f;
            quads[4 * q + 0] = {x0, y0, 0.5f, 0, 0, ~0u};
            quads[4 * q + 1] = {x1, y0, 0.5f, 1, 0, ~0u};
            quads[4 * q + 2] = {x0, y1, 0.5f, 0, 1, ~0u};
            quads[4 * q + 3] = {x1, y1, 0.5f, 1, 1, ~0u};
        }
        // Both triangles share the edge 1-2. The same six indices serve the four quads because
        // each draw moves the start of the stream, by 96 bytes a quad, rather than the indices.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        plat::gfx::VertexBuffer* vb = Render->CreateVertexBuffer(sizeof quads, false);
        plat::gfx::IndexBuffer* ib = Render->CreateIndexBuffer(sizeof indices);
        ASSERT_TRUE(vb && ib);
        std::memcpy(Render->LockVertexBuffer(vb, false), quads, sizeof quads);
        Render->UnlockVertexBuffer(vb);
        std::memcpy(Render->LockIndexBuffer(ib), indices, sizeof indices);
        Render->UnlockIndexBuffer(ib);
        Render->ClearBackBuffer(0xFF000000, true, true);
        Render->SetViewProjection(zvtest::IDENTITY_MATRIX); // screen quads
        Render->SetIndexBuffer(ib, 0);
        EXPECT_TRUE(Render->SetPixelShader(39)); // "SimpleTex_s1"
        Render->SetColorConstant(0xFF404040);    // the model colour that leaves the texels
        Render->SetSamplerAddress(1u << SamplerWord::FILTER_SHIFT, 0);
        Render->SetDepthState(0);
        Render->SetCullMode(2u << DepthWord::CULL_SHIFT);
        for (uint32_t q = 0; q < 4; ++q)
        {
            // Format 4 through "PassThrough_P_t1".
            const SVertexStream stream{4, uint32_t(4 * q * sizeof(V)), vb, 5, 0, 0, nullptr};
            Render->SetVertexSource(1, &stream, false, 0);
            Render->SetTexture(textures[q] ? textures[q]->Texture : nullptr, 0, 0, 0);
            EXPECT_EQ(Render->DrawIndexedTriangles(4, 2, 0, 0), plat::gfx::Result::Ok);
        }
        // The buffers and the texture are unbound before the buffers are released, so the
        // renderer's state does not go on naming released ones.
        Render->SetVertexSource(0, nullptr, true, 0);
        Render->SetIndexBuffer(nullptr, 0);
        Render->SetTexture(nullptr, 0, 0, 0);
        Render->ReleaseVertexBuffer(vb);
        Render->ReleaseIndexBuffer(ib);
    }
};

// The steps are split so that the queue can be seen between them: drawing makes the textures and
// queues their jobs, the cache update decodes within its budget, and the quads then show what each
// texture holds.
TEST_F(GridCellStreamGl, DecodedCellsShowTheirPicturesAndAQueuedOneStaysBlank)
{
    // 2 x 2 cells of 32 texels, each its own flat colour.
    const zvtools::SPixel colours[4] = {
        {220, 40, 40, 255}, {40, 200, 60, 255}, {50, 60, 210, 255}, {230, 210, 40, 255}};
    // A cell is 32 texels of 2 units, 64 units a side, so the grid covers 128 x 128 units with its
    // centre at (64, -64), where the camera is placed below.
    zvtools::SGridLayerDef def;
    def.TileSize = 32;
    def.Width = def.Height = 2;
    def.TexelUnits = 2.0f;
    def.LevelCount = 1;
    def.Cells.resize(4);
    for (uint32_t i = 0; i < 4; ++i)
        def.Cells[i] = {{zvtools::WriteJpeg(zvtools::SImage(32, 32, colours[i]), 95)}, 1};
    const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
    ASSERT_TRUE(DecodeGridLayerFiles(&Layer, files.Index.data(), files.Index.size(), files.Layer.data(),
                                     files.Layer.size()));
    World->GridLayers[0] = &Layer;
    World->GridLayerCount = 1;

    CRenderView* view = Render->CreateView(nullptr, 0);
    view->CameraMode = CAMERA_MODE_LOOK_AT;
    view->Position[0] = view->Target[0] = 64.0f;
    view->Position[2] = view->Target[2] = -64.0f;
    view->Position[1] = 300.0f;
    view->Camera.TargetIndex = 0;
    UpdateViewCamera(*view);
    CGridCellCache* cache = World->GridCellCache;
    cache->Budget = 0; // the jobs wait
    DrawGridCells(World.get(), *view);
    ASSERT_EQ(World->GridVisibleCount, 4u);
    ASSERT_EQ(cache->JobCount, 4u);
    // Three of four decoded; the last stays queued.
    cache->Budget = 3 * 32 * 32 * 4;
    // The budget of 12288 bytes is three pictures of 32 x 32 texels at 4 bytes each, so nothing is
    // left for the job of cell 3.
    UpdateGridCellCache(cache, true);
    ASSERT_EQ(cache->JobCount, 1u);
    ASSERT_TRUE(HasGridDecodeJob(cache, Layer.Cells[3].Texture));

    DrawQuarters(
        {Layer.Cells[0].Texture, Layer.Cells[1].Texture, Layer.Cells[2].Texture, Layer.Cells[3].Texture});
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Gl.Read(w, h);
    ASSERT_EQ(w, SIZE);
    ASSERT_EQ(h, SIZE);
    zvtest::GlRender::SavePng("cells.png", pixels, w, h);
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The centre of quarter i, well away from its edges. For i = 3 the row and the column are
        // both 32 + 64 = 96, which is index 96 * 128 + 96 = 12384.
        const uint32_t p =
            pixels[size_t(SIZE / 4 + SIZE / 2 * (i / 2)) * SIZE + SIZE / 4 + SIZE / 2 * (i % 2)];
        const int rgb[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        // Cell 3 has a texture but no decoded picture, so black is expected instead of its yellow.
        // The tolerance of 8 leaves room for JPEG loss in the other three.
        const int want[3] = {i < 3 ? colours[i].R : 0, i < 3 ? colours[i].G : 0, i < 3 ? colours[i].B : 0};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rgb[c], want[c], 8) << "cell " << i << " channel " << c;
    }
    // The job still queued names the texture of cell 3, so this comes before TearDown releases the
    // layer.
    FreeGridCells(cache, nullptr);
}

} // namespace
