// Rebuilding a morphed part's offset stream on the null device: one skinned
// model whose two targets move 5 000 elements of one part between them.
#include "engine/kernel/HashName.h"
#include "engine/render/Render.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/MorphTargets.h"
#include "engine/world/World.h"
#include "tools/ModelWriter.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace VELMOR;

namespace
{

constexpr uint32_t VERTICES = 2500;
constexpr uint32_t TARGETS = 2; // each moves every vertex: 5 000 elements

// Builds the model in memory: a root and one mesh child, whose single level holds one part and a
// morph set with one channel a target.
zvtools::SModelFileDef MorphFile()
{
    using namespace zvtools;
    SModelPartDef part;
    part.Format = 7;
    part.LongWord = PART_DYNAMIC_STREAMS;
    for (uint32_t i = 0; i < VERTICES; ++i)
    {
        SModelVertex v;
        // Lays the vertices out in rows of 50, so vertex 120 lands at x 20, z 2.
        v.Position = {float(i % 50), 0.0f, float(i / 50)};
        part.Vertices.push_back(v);
    }
    // A sliding window of three indices; the last start is 2497, which ends on vertex 2499 and
    // makes 2498 triangles.
    for (uint16_t i = 0; i + 2 < VERTICES; ++i)
        part.Indices.insert(part.Indices.end(), {i, uint16_t(i + 1), uint16_t(i + 2)});
    SModelLevelDef level;
    level.LongParts = true;
    level.Parts = {part};
    // The set is optional and has to exist before targets are added to it below.
    level.Morph = SMorphSetDef{};
    for (uint32_t t = 0; t < TARGETS; ++t)
    {
        SMorphChannelDef channel;
        for (uint32_t i = 0; i < VERTICES; ++i)
        {
            channel.A.push_back(uint16_t(i));
            // The unsigned product wraps and spreads the words over the whole 32-bit range, while
            // the XOR makes the two targets differ at every vertex: vertex 0 gets 0 in the first
            // and 0x9E3779B9 in the second.
            channel.B.push_back((i * 2654435761u) ^ (t * 0x9E3779B9u));
        }
        level.Morph->Targets.push_back({"shape" + std::to_string(t), 0, 0x3F800000, {channel}});
    }
    SModelNodeDef root;
    root.Name = "morph";
    SModelNodeDef mesh;
    mesh.Name = "morph_skin";
    // An index into the node list, so the root must stay first there.
    mesh.Parent = 0;
    mesh.Type = NODE_MESH;
    mesh.Levels = {level};
    SModelDef model;
    model.Skin = std::array<uint32_t, 13>{};
    model.Nodes = {root, mesh};
    SModelFileDef file;
    file.Materials = {SModelMaterialDef{}};
    file.Models = {model};
    return file;
}

void BM_ApplyMorphTargetsFiveThousandElements(benchmark::State& state)
{
    zvtest::NullDeviceEngine engine;
    SEngineRoot* root = engine.Root;
    CWorld* world = engine.World;

    const std::vector<uint8_t> file =
        zvtools::WriteModelFile(MorphFile(), zvtools::ModelByteOrder::Little, {});
    const char* path = "Graphics\\Objects\\Morph.mdl";
    SModelLibrary* library = world->Libraries[AllocModelLibrary(world)];
    library->Key = HashName(path);
    library->Pool.EnsureKeyMap();
    SPendingLoad* p = AllocPendingLoad(world);
    p->Kind = PENDING_MODEL;
    p->Library = library;
    p->Data = const_cast<uint8_t*>(file.data());
    p->DataBytes = uint32_t(file.size());
    p->Flags = 3;
    std::snprintf(p->Path, sizeof p->Path, "%s", path);
    std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Objects\\");
    std::snprintf(p->ModelName, sizeof p->ModelName, "morph");
    // Asks for one model by the hash of its name, with the list and its count both kept inside the
    // load record.
    p->WantedHashes = p->InlineHashes;
    p->InlineHashes[0] = HashName("morph");
    p->InlineNameCount = 1;
    p->NameCount = &p->InlineNameCount;
    ProcessModelFile(p, world, nullptr, 0);
    // Read the result before the record that holds it is freed.
    SModel* model = static_cast<SModel*>(p->Result);
    FreePendingLoad(p, world);
    if (!model)
    {
        state.SkipWithError("the morph model did not load");
        return;
    }
    // Relies on the mesh being the root's first child, as the model above is built.
    SMeshLod* level = GetNodeMeshData(model, GetFirstChildNode(model, GetModelRoot(model)));
    // The blocks are reached by stored offsets: the level leads to its holder, a word there to the
    // morph set, and the word 4 bytes into the set to the target records.
    const uint8_t* set =
        BlockAt<uint8_t>(model, LoadWord32(BlockAt<uint8_t>(model, level->Holder) + HOLDER_MORPH_SET));
    uint8_t* targets = BlockAt<uint8_t>(model, LoadWord32(set + 4));
    const float weights[TARGETS] = {0.6f, 0.4f};
    // Both weights are non-zero, so neither target is idle; they are copied bytewise because the
    // records are plain bytes here.
    for (uint32_t t = 0; t < TARGETS; ++t)
        std::memcpy(targets + t * MORPH_TARGET_BYTES + MORPH_TARGET_WEIGHT, &weights[t], sizeof(float));

    for (auto _ : state)
    {
        // Gives each call a frame number of its own, as in a running game.
        ++root->FrameCounter;
        ApplyMorphTargets(model);
        benchmark::ClobberMemory();
    }
    // Counts one item for each vertex of each target, so 10 iterations report 50 000.
    state.SetItemsProcessed(state.iterations() * VERTICES * TARGETS);
}
BENCHMARK(BM_ApplyMorphTargetsFiveThousandElements)->Unit(benchmark::kMicrosecond);

} // namespace
