/*
 * Times two costs of grid layers on a null device: drawing a view whose cell textures already
 * exist, and decoding cell pictures into textures. Both start from an SLayerWorld, which writes a
 * layer definition to data in memory, decodes that and hangs the result in the world. The draw
 * test goes through the view; the decode test queues its jobs straight to the world's cell cache.
 */
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "tools/GridLayerWriter.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// A world on the null device with one layer in slot 0, decoded from the
// writer's files.
struct SLayerWorld
{
    zvtest::NullDeviceEngine Engine;
    VELMOR::CWorld* World = nullptr;
    VELMOR::SGridLayer Layer{};
    VELMOR::CRenderView* View = nullptr;

    explicit SLayerWorld(const zvtools::SGridLayerDef& def)
    {
        World = Engine.World;
        View = Engine.Render->CreateView(nullptr, 0);
        const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
        VELMOR::DecodeGridLayerFiles(&Layer, files.Index.data(), files.Index.size(), files.Layer.data(),
                                     files.Layer.size());
        // The world gets a plain pointer to this struct's own member, so an SLayerWorld must stay
        // where it was built, and the destructor releases the layer while Engine is still alive.
        World->GridLayers[0] = &Layer;
        World->GridLayerCount = 1;
    }
    ~SLayerWorld()
    {
        VELMOR::ReleaseGridLayer(World, &Layer);
        VELMOR::ReleaseGridCellTiles(World->GridCellCache);
        VELMOR::FreeGridLayerArrays(&Layer);
    }
};

// One view over a layer of 64 x 64 cells of 64 units, every cell in view,
// after the frame that made their textures: the steady frame of a race.
void BM_DrawGridCellsSixtyFourBySixtyFour(benchmark::State& state)
{
    zvtools::SGridLayerDef def;
    def.TileSize = 128;
    def.Width = def.Height = 64;
    def.Kind = VELMOR::GRID_KIND_COLOUR;
    def.LevelCount = 3;
    def.Cells.resize(64 * 64);
    for (zvtools::SGridCellDef& cell : def.Cells)
        cell.Drawn = 1; // no chains: the textures stay blank
    SLayerWorld w(def);
    VELMOR::CRenderView& view = *w.View;
    view.CameraMode = VELMOR::CAMERA_MODE_LOOK_AT;
    view.Camera.FarPlane = 10000.0f;
    // 64 cells of 64 units make 4096 a side, so 2048 and -2048 are the middle. Eye and target
    // share x and z, which makes the line of sight vertical.
    view.Position[0] = view.Target[0] = 2048.0f;
    view.Position[2] = view.Target[2] = -2048.0f;
    view.Position[1] = 3700.0f;
    VELMOR::UpdateViewCamera(view);
    VELMOR::DrawGridCells(w.World, view);
    for (auto _ : state)
    {
        VELMOR::DrawGridCells(w.World, view);
        benchmark::DoNotOptimize(w.World->GridVisibleCount);
    }
    state.counters["cells"] = double(w.World->GridVisibleCount);
}
BENCHMARK(BM_DrawGridCellsSixtyFourBySixtyFour)->Unit(benchmark::kMicrosecond);

// One frame's default budget (0x80000 bytes: two 256 x 256 colour
// textures) of a detailed ground picture.
void BM_DecodeOneDefaultBudget(benchmark::State& state)
{
    zvtools::SImage picture(256, 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
        {
            // Detail that differs from pixel to pixel but is the same in every run: at (1, 0)
            // noise is 7919, giving 90 + 39 = 129 and 100 + 247 % 30 = 107.
            const uint32_t noise = (x * 7919u + y * 104729u) ^ (x * y);
            picture.At(x, y) = {uint8_t(90 + noise % 40), uint8_t(100 + (noise >> 5) % 30),
                                uint8_t(80 + uint32_t(20 * std::sin(float(x) * 0.1f))), 255};
        }
    zvtools::SGridLayerDef def;
    def.TileSize = 256;
    def.Width = 2;
    def.Height = 1;
    def.Kind = VELMOR::GRID_KIND_COLOUR;
    def.LevelCount = 1;
    def.Cells.resize(2);
    for (zvtools::SGridCellDef& cell : def.Cells)
        cell = {zvtools::EncodeGridCellStreams(picture, VELMOR::GRID_KIND_COLOUR, 1, 85), 1};
    SLayerWorld w(def);
    VELMOR::CGridCellCache* cache = w.World->GridCellCache;
    VELMOR::STextureRecord textures[2];
    // Made once without a source; every iteration decodes into the same two, so their creation is
    // not timed.
    for (VELMOR::STextureRecord& t : textures)
        w.World->Renderer->LoadTexture(nullptr, &t, nullptr, 0, w.Layer.Header, true, 0);
    for (auto _ : state)
    {
        for (uint16_t c = 0; c < 2; ++c)
        {
            VELMOR::SGridDecodeJob job;
            job.Texture = &textures[c];
            job.Layer = &w.Layer;
            job.Column = c;
            VELMOR::QueueGridDecodeJob(cache, job);
        }
        // Set anew for each pass, so that every iteration starts from the same allowance.
        cache->Budget = VELMOR::GRID_BUDGET_DEFAULT;
        VELMOR::UpdateGridCellCache(cache, true);
        benchmark::DoNotOptimize(cache->BytesThisFrame);
    }
    // The jobs pointed at the local textures, which go out of scope before the cache does, so its
    // cells are freed before the textures are released.
    VELMOR::FreeGridCells(cache, nullptr);
    for (VELMOR::STextureRecord& t : textures)
        w.World->Renderer->ReleaseTexture(&t);
}
BENCHMARK(BM_DecodeOneDefaultBudget)->Unit(benchmark::kMillisecond);

} // namespace
