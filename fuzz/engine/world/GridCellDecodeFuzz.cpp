// Cell JPEG streams: the first byte chooses the stream's place (bit 0 the
// alpha image of a kind-1 layer, bits 1-2 the level of a 32-texel cell) and
// bits 3-7 the decode budget in steps of 64 bytes (0: all at once), so a
// stream is also decoded over many steps; the rest is the stream. Every
// other stream of the cell is a valid one.
#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "tools/GridLayerWriter.h"

namespace
{

constexpr uint16_t TILE = 32;
constexpr uint32_t LEVELS = 3;

zvtools::SImage Picture()
{
    zvtools::SImage picture(TILE, TILE);
    for (uint32_t y = 0; y < TILE; ++y)
        for (uint32_t x = 0; x < TILE; ++x)
            picture.At(x, y) = {uint8_t(x * 8), uint8_t(y * 8), 90, uint8_t(x * y)};
    return picture;
}

const std::vector<std::vector<uint8_t>>& ValidStreams()
{
    static const auto streams =
        zvtools::EncodeGridCellStreams(Picture(), VELMOR::GRID_KIND_ALPHA, LEVELS, 60);
    return streams;
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const auto& streams = ValidStreams();
    for (uint32_t e = 0; e < streams.size(); ++e)
    {
        const uint8_t place = uint8_t((e & 1) | (e / 2) << 1);
        for (uint8_t budget : {0, 3})
        {
            std::vector<uint8_t> seed{uint8_t(place | budget << 3)};
            seed.insert(seed.end(), streams[e].begin(), streams[e].end());
            seeds.Add("level" + std::to_string(e / 2) + (e & 1 ? "-alpha" : "-colour") +
                          (budget ? "-steps" : "") + ".cell",
                      seed);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    if (size < 1)
        return 0;
    const uint32_t level = (data[0] >> 1) & 3;
    if (level >= LEVELS)
        return 0;
    const uint32_t entry = 2 * level + (data[0] & 1);
    const uint32_t budget = uint32_t(data[0] >> 3) * 64;

    zvtools::SGridLayerDef def;
    def.TileSize = TILE;
    def.Width = def.Height = 1;
    def.Kind = VELMOR::GRID_KIND_ALPHA;
    def.LevelCount = LEVELS;
    def.Cells.resize(1);
    def.Cells[0].Drawn = 1;
    def.Cells[0].Streams = ValidStreams();
    def.Cells[0].Streams[entry].assign(data + 1, data + size);
    const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
    VELMOR::SGridLayer layer{};
    if (!VELMOR::DecodeGridLayerFiles(&layer, files.Index.data(), files.Index.size(), files.Layer.data(),
                                      files.Layer.size()))
        return 0;

    VELMOR::CWorld* world = zvfuzz::RootWorld();
    VELMOR::CGridCellCache* cache = world->GridCellCache;
    VELMOR::STextureRecord texture{};
    world->Renderer->LoadTexture(nullptr, &texture, nullptr, 0, layer.Header, true, int32_t(level));
    VELMOR::SGridDecodeJob job;
    job.Texture = &texture;
    job.Layer = job.AlphaLayer = &layer;
    job.Level = uint8_t(level);
    job.Alpha = 1;
    VELMOR::QueueGridDecodeJob(cache, job);
    cache->Budget = budget ? budget : VELMOR::GRID_BUDGET_ONE_OFF;
    // Every step decodes at least one row: a 32-texel cell ends within 64 steps a stream.
    for (int step = 0; step < 256 && cache->JobCount; ++step)
        VELMOR::UpdateGridCellCache(cache, true);
    VELMOR::ReleaseGridCellTiles(cache);
    world->Renderer->ReleaseTexture(&texture);
    VELMOR::FreeGridLayerArrays(&layer);
    return 0;
}
