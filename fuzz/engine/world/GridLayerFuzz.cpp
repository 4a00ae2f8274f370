// Grid layers: one input holds both files (a 32-bit little-endian length,
// that many ".index" bytes, then the ".layer" bytes). A layer that is
// accepted builds every cell mesh into the world's mesh buffers; nothing is
// read outside the two files.
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "tools/GridLayerWriter.h"

#include <cstring>

namespace
{

// Packs an index file and a layer file into one input and splits them again: Joined writes the
// length prefix that the entry point reads back, and Layer builds the small definitions behind the
// generated seeds. When the decoder accepts a layer of the geometry kind, a mesh is built for each
// of its cells. The run then unlocks the mesh buffers, pops the world's mesh records and frees the
// layer's arrays, in that order.
std::vector<uint8_t> Joined(const zvtools::SGridLayerFiles& files)
{
    std::vector<uint8_t> out(4);
    const uint32_t n = uint32_t(files.Index.size());
    // Low byte first: a length of 0x0203 is stored as 03 02 00 00.
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(n >> (8 * i));
    out.insert(out.end(), files.Index.begin(), files.Index.end());
    out.insert(out.end(), files.Layer.begin(), files.Layer.end());
    return out;
}

zvtools::SGridLayerDef Layer(uint8_t kind, uint16_t w, uint16_t h)
{
    zvtools::SGridLayerDef def;
    def.TileSize = 16;
    def.Width = w;
    def.Height = h;
    def.Kind = kind;
    def.LevelCount = 3;
    def.Cells.resize(size_t(w) * h);
    const zvtools::SImage picture(16, 16, {90, 90, 96, 128});
    const auto streams = zvtools::EncodeGridCellStreams(picture, kind, 3, 50);
    // Each fourth cell stays empty, so a 3 by 2 layer has streams in cells 0, 1, 2, 4 and 5 and
    // none in cell 3.
    for (size_t i = 0; i < def.Cells.size(); ++i)
        if (i % 4 != 3)
            def.Cells[i] = {streams, uint32_t(i % 2)};
    return def;
}

VELMOR::CWorld* World()
{
    return zvfuzz::RootWorld();
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (uint8_t kind : {0, 1, 3})
        seeds.Add("kind" + std::to_string(kind) + ".grid",
                  Joined(zvtools::WriteGridLayer(Layer(kind, 3, 2))));
    zvtools::SGridLayerDef bridge = Layer(2, 2, 2);
    bridge.Vertices = {{1, 6, -1, 10.5f}, {12, 6, -1, 11}, {12, 3, -12, 0}, {1, 0, -12, -1}, {6, 0, -6, -2}};
    bridge.Triangles = {{0, 1, 2}, {0, 2, 3}, {3, 4, 2}};
    zvtools::AssignGridTriangles(bridge);
    seeds.Add("kind2.grid", Joined(zvtools::WriteGridLayer(bridge)));
    const auto root = SourceDir() / "content" / "sample" / "Graphics" / "Maps";
    seeds.Add("sample-bridge.grid", Joined({ReadBytes(root / "Harbour01_Bridge.index"),
                                            ReadBytes(root / "Harbour01_Bridge.layer")}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    if (size < 4)
        return 0;
    uint32_t indexBytes;
    std::memcpy(&indexBytes, data, 4);
    // The size is at least 4 here, so the subtraction cannot wrap, whereas adding 4 to a length of
    // 0xFFFFFFFF would give 3. A 10-byte input may claim up to 6 index bytes, which leaves the
    // layer part empty.
    if (indexBytes > size - 4)
        return 0;
    VELMOR::CWorld* world = World();
    VELMOR::SGridLayer layer{};
    if (!VELMOR::DecodeGridLayerFiles(&layer, data + 4, indexBytes, data + 4 + indexBytes,
                                      size - 4 - indexBytes))
        return 0;
    if (layer.Kind == VELMOR::GRID_KIND_GEOMETRY)
        for (uint32_t r = 0; r < layer.Height; ++r)
            for (uint32_t c = 0; c < layer.Width; ++c)
                layer.Cells[r * layer.Width + c].Mesh = VELMOR::BuildGridCellMesh(world, &layer, c, r);
    VELMOR::UnlockGridMeshBuffers(world);
    // The loop runs on the world's own count, so it ends with no record left, however many the
    // cells needed.
    while (world->MeshBufferRecordCount)
        VELMOR::PopMeshBufferRecord(world);
    VELMOR::FreeGridLayerArrays(&layer);
    return 0;
}
