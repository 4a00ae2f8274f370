// A track's grid layers load on a loader thread while the main thread
// presents frames: the loader reads the files and fills the cell meshes
// through buffer locks, and makes no GL call.
#include "WorldGlFixture.h"

#include "engine/render/BufferManager.h"
#include "engine/world/GridLayer.h"
#include "platform/gfx/GlFunctions.h"

#include <atomic>
#include <thread>

using namespace VELMOR;

namespace
{
using GridLayerLoad = WorldGlFixture;
}

TEST_F(GridLayerLoad, ALoaderThreadLoadsHarbourLayersWhileTheMainThreadPresents)
{
    const uint64_t before = plat::gfx::CountGlCallsOffThread();
    std::atomic<bool> done{false};
    SModel* models[4] = {};
    std::thread loader(
        [&]
        {
            const char* names[4] = {"Harbour01_Ground", "Harbour01_Marks", "Harbour01_Shadow",
                                    "Harbour01_Bridge"};
            for (int i = 0; i < 4; ++i)
            {
                char path[256];
                std::snprintf(path, sizeof path, "Graphics\\Maps\\%s", names[i]);
                models[i] = LoadGridLayer(path, World.get());
            }
            done = true;
        });
    uint32_t frames = 0;
    while (!done || frames < 3)
    {
        Render->ClearBackBuffer(0xFF203040, true, true);
        Render->SwapBuffer();
        ++frames;
    }
    loader.join();
    EXPECT_EQ(plat::gfx::CountGlCallsOffThread(), before);

    for (SModel* m : models)
        ASSERT_NE(m, nullptr);
    const uint8_t kinds[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(World->GridLayers[i], GetModelGridLayer(models[i])) << i;
        EXPECT_EQ(World->GridLayers[i]->Kind, kinds[i]);
    }
    EXPECT_EQ(World->GridLayerCount, 4u);
    // The bridge's cells were built into the device's buffers, left unlocked.
    SGridLayer* bridge = World->GridLayers[3];
    uint32_t meshes = 0;
    for (uint32_t i = 0; i < GetGridCellCount(bridge); ++i)
        meshes += GetGridCellMesh(World.get(), bridge, i) != nullptr;
    EXPECT_EQ(meshes, GetGridCellCount(bridge));
    EXPECT_TRUE(World->MeshVertexBuffer->HasDeviceBuffer());
    EXPECT_EQ(World->MeshVertexBuffer->LockCount, 0);
    Render->ClearBackBuffer(0, true, true);
    EXPECT_TRUE(Render->SwapBuffer());
}
