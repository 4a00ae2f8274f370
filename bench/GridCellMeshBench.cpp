#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "tools/GridLayerWriter.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// One cell of 64 units with 100 triangles: a 10 x 5 strip of quads across
// its edge (half of them clipped), tagged for the outline, marked on its
// ramp rows and negative at one end.
struct SMeshCell
{
    zvtest::NullDeviceEngine Engine;
    VELMOR::CWorld* World = nullptr;
    VELMOR::SGridLayer Layer{};

    SMeshCell()
    {
        World = Engine.World;

        zvtools::SGridLayerDef def;
        def.TileSize = 128;
        def.Width = def.Height = 1;
        def.Kind = 2;
        def.Cells.resize(1);
        for (uint32_t j = 0; j <= 5; ++j)
            for (uint32_t i = 0; i <= 10; ++i)
            {
                const float w = j == 0 || j == 5 ? 10.0f + 0.3f * float(i) : i < 2 ? -1.0f : 0.0f;
                def.Vertices.push_back(
                    {40.0f + 4.0f * float(i), 1.0f + 0.5f * float(j), -10.0f - 6.0f * float(j), w});
            }
        for (uint32_t j = 0; j < 5; ++j)
            for (uint32_t i = 0; i < 10; ++i)
            {
                const uint32_t a = j * 11 + i;
                def.Triangles.push_back({a, a + 1, a + 12});
                def.Triangles.push_back({a, a + 12, a + 11});
            }
        def.CellTriangles.assign(1, {});
        for (uint32_t t = 0; t < def.Triangles.size(); ++t)
            def.CellTriangles[0].push_back(t);
        const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
        VELMOR::DecodeGridLayerFiles(&Layer, files.Index.data(), files.Index.size(), files.Layer.data(),
                                     files.Layer.size());
    }
    ~SMeshCell()
    {
        VELMOR::FreeGridLayerArrays(&Layer);
    }
};

// The build of one cell's mesh from its 100 triangles (the record of the
// last build is released first, so that each build starts afresh).
void BM_BuildGridCellMeshHundredTriangles(benchmark::State& state)
{
    SMeshCell cell;
    for (auto _ : state)
    {
        VELMOR::PopMeshBufferRecord(cell.World);
        benchmark::DoNotOptimize(VELMOR::BuildGridCellMesh(cell.World, &cell.Layer, 0, 0));
    }
    VELMOR::UnlockGridMeshBuffers(cell.World);
}
BENCHMARK(BM_BuildGridCellMeshHundredTriangles)->Unit(benchmark::kMicrosecond);

} // namespace
