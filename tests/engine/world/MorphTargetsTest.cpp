#include "engine/world/MorphTargets.h"

#include "ModelFileFixture.h"
#include "WorldFixture.h"
#include "engine/render/BufferManager.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/NodeTransforms.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VELMOR;

namespace
{

constexpr uint32_t X_ONE = 0x3FF, Y_ONE = 0x1FF << 11, Z_ONE = 0x3FFu << 21;

struct SChannel
{
    uint8_t Part;
    std::vector<uint16_t> Vertices;
    std::vector<uint32_t> Offsets;
};

struct MorphTargets : WorldFixture
{
    std::unique_ptr<zvtest::FatalErrorsThrow> Throw = std::make_unique<zvtest::FatalErrorsThrow>();

    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
    }

    // Loads a file through the model reader into the root's world.
    SModel* Load(const zvtools::SModelFileDef& def, const std::string& name)
    {
        const std::vector<uint8_t> file = zvtools::WriteModelFile(def, zvtools::ModelByteOrder::Little, {});
        const int32_t slot = AllocModelLibrary(World);
        SModelLibrary* library = World->Libraries[slot];
        library->Key = HashName("Graphics\\Objects\\Morph.mdl");
        library->Pool.EnsureKeyMap();
        SPendingLoad* p = modeltest::StartModelLoad(World, library, "Graphics\\Objects\\Morph.mdl",
                                                    "Graphics\\Objects\\", file, {name});
        World->LittleEndian = 1;
        try
        {
            ProcessModelFile(p, World, nullptr, 0);
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            ADD_FAILURE() << "box: " << e.Text;
        }
        SModel* model = static_cast<SModel*>(p->Result);
        FreePendingLoad(p, World);
        return model;
    }

    // A skinned model whose mesh node has one long level: parts 0 and 1 (four
    // vertices each) ask for dynamic streams, part 2 has none; one target per
    // entry of targets.
    SModel* LoadMorph(const std::vector<std::vector<SChannel>>& targets, bool skinned = true,
                      uint32_t part2LongWord = 0)
    {
        using namespace zvtools;
        SModelFileDef file;
        file.Materials = {modeltest::Material(1)};
        SModelDef model;
        if (skinned)
            model.Skin = std::array<uint32_t, 13>{};
        SModelNodeDef root;
        root.Name = "morph";
        SModelNodeDef mesh;
        mesh.Name = "morph_skin";
        mesh.Parent = 0;
        mesh.Type = NODE_MESH;
        SModelLevelDef level;
        level.LongParts = true;
        for (uint32_t p = 0; p < 3; ++p)
        {
            level.Parts.push_back(modeltest::Fan(7, 0, {}, 2, float(p)));
            level.Parts.back().LongWord = p < 2 ? PART_DYNAMIC_STREAMS : part2LongWord;
        }
        level.Parts[2].LongTail = {0xF0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF};
        level.Morph = SMorphSetDef{};
        for (size_t t = 0; t < targets.size(); ++t)
        {
            SMorphTargetDef target;
            target.Name = "t" + std::to_string(t);
            for (const SChannel& c : targets[t])
                target.Channels.push_back({c.Offsets, c.Vertices, c.Part});
            level.Morph->Targets.push_back(target);
        }
        mesh.Levels = {level};
        model.Nodes = {root, mesh};
        file.Models = {model};
        return Load(file, "morph");
    }

    static SMeshLod* Level(SModel* m) { return GetNodeMeshData(m, GetFirstChildNode(m, GetModelRoot(m))); }
    static SLongMeshPart* Part(SModel* m, uint32_t p) { return GetLongPart(GetLevelPart(m, Level(m), p)); }
    static uint8_t* Target(SModel* m, uint32_t t)
    {
        const uint8_t* set =
            BlockAt<uint8_t>(m, LoadWord32(BlockAt<uint8_t>(m, Level(m)->Holder) + HOLDER_MORPH_SET));
        return BlockAt<uint8_t>(m, LoadWord32(set + 4)) + t * MORPH_TARGET_BYTES;
    }
    static void SetWeight(SModel* m, uint32_t t, float weight, float scale = 1.0f)
    {
        std::memcpy(Target(m, t) + MORPH_TARGET_WEIGHT, &weight, 4);
        std::memcpy(Target(m, t) + MORPH_TARGET_SCALE, &scale, 4);
    }
    static uint16_t TargetFlags(SModel* m, uint32_t t)
    {
        return LoadHalf16(Target(m, t) + MORPH_TARGET_FLAGS);
    }

    // Component c of vertex v of part p's stream of the given parity.
    int16_t Stream(SModel* m, uint32_t p, uint32_t parity, uint32_t v, uint32_t c)
    {
        CBufferManager* buffer = World->DynamicVertexBuffers[parity];
        uint8_t* data = buffer->Lock();
        const int16_t e =
            int16_t(LoadHalf16(data + Part(m, p)->Streams[parity] + v * MORPH_STREAM_STRIDE + 2 * c));
        buffer->Unlock();
        return e;
    }
    // Every component of part p's stream of the parity, vertex by vertex.
    std::vector<int16_t> Streams(SModel* m, uint32_t p, uint32_t parity)
    {
        std::vector<int16_t> all;
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t c = 0; c < 3; ++c)
                all.push_back(Stream(m, p, parity, v, c));
        return all;
    }
    // Applies for a frame queued with the given counter; returns the parity written.
    uint32_t ApplyInFrame(SModel* m, uint32_t frameCounter)
    {
        Root->FrameCounter = frameCounter;
        ApplyMorphTargets(m);
        return MorphWriteParity(frameCounter);
    }
};

TEST(MorphOffsets, FieldsDecodeAsSignedFixedPoint)
{
    struct
    {
        uint32_t Packed;
        float X, Y, Z;
    } const cases[] = {
        {0x000003FF, 1.0f, 0, 0},
        {0x00000400, -1024.0f / 1023, 0, 0},
        {0x000007FF, -1.0f / 1023, 0, 0},
        {Y_ONE, 0, 1.0f, 0},
        {0x200u << 11, 0, -512.0f / 511, 0},
        {Z_ONE, 0, 0, 1.0f},
        {0x400u << 21, 0, 0, -1024.0f / 1023},
        {0xFFFFFFFF, -1.0f / 1023, -1.0f / 511, -1.0f / 1023},
    };
    for (const auto& c : cases)
    {
        float d[3];
        DecodeMorphOffset(c.Packed, d);
        EXPECT_EQ(d[0], c.X) << std::hex << c.Packed;
        EXPECT_EQ(d[1], c.Y) << std::hex << c.Packed;
        EXPECT_EQ(d[2], c.Z) << std::hex << c.Packed;
    }
}

TEST_F(MorphTargets, WeightsAddTheirScaledOffsetsAndNegligibleOnesAddNothing)
{
    struct
    {
        float W0, W1, Scale0;
        int16_t X; // vertex 1 of part 0, both targets offset x = 1
    } const cases[] = {
        {1.0f, 0.0f, 1.0f, 4095},    {0.5f, 0.5f, 1.0f, 2047 + 2047}, {0.0005f, 1.0f, 1.0f, 4095},
        {0.0005f, 0.0005f, 1.0f, 0}, {-1.0f, 0.0f, 1.0f, -4095},      {-0.5f, 1.0f, 1.0f, -2047 + 4095},
        {0.25f, 0.0f, 2.0f, 2047},   {0.002f, 0.0f, 1.0f, 8},         {NAN, 0.0f, 1.0f, 0},
        {1.0f, 0.0f, INFINITY, 0},
    };
    for (const auto& c : cases)
    {
        SModel* m = LoadMorph({{{0, {1}, {X_ONE}}}, {{0, {1}, {X_ONE}}}});
        ASSERT_NE(m, nullptr);
        SetWeight(m, 0, c.W0, c.Scale0);
        SetWeight(m, 1, c.W1);
        const uint32_t p = ApplyInFrame(m, 3);
        std::vector<int16_t> expected(12, 0);
        expected[3] = c.X;
        EXPECT_EQ(Streams(m, 0, p), expected) << c.W0 << " " << c.W1 << " " << c.Scale0;
        // A part is drawn with its stream once a target of weight has reached it.
        const bool applied = std::fabs(c.W0) > 0.001f || std::fabs(c.W1) > 0.001f;
        EXPECT_EQ((Part(m, 0)->LongWord & PART_MORPH_STREAM) != 0, applied);
        EXPECT_EQ((TargetFlags(m, 0) & MORPH_TARGET_PARTS_MARKED) != 0, std::fabs(c.W0) > 0.001f);
    }
}

TEST_F(MorphTargets, AllThreeComponentsOfEveryElementAreWritten)
{
    SModel* m = LoadMorph({{{0, {0, 3}, {X_ONE | Z_ONE, 0x400u | (0x200u << 11)}}, {1, {2}, {Y_ONE}}}});
    ASSERT_NE(m, nullptr);
    SetWeight(m, 0, 1.0f);
    const uint32_t p = ApplyInFrame(m, 8);
    // -1024/1023 * 4095 = -4099.00..., -512/511 * 4095 = -4103.01...
    EXPECT_EQ(Streams(m, 0, p), (std::vector<int16_t>{4095, 0, 4095, 0, 0, 0, 0, 0, 0, -4099, -4103, 0}));
    EXPECT_EQ(Streams(m, 1, p), (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 4095, 0, 0, 0, 0}));
}

TEST_F(MorphTargets, WrittenInOneFrameDrawnInTheNext)
{
    SModel* m = LoadMorph({{{0, {0}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    SetWeight(m, 0, 1.0f);
    // Frame 6 is queued: its stream is the one frame 7 draws, while frame 6
    // draws the other, untouched.
    const uint32_t first = ApplyInFrame(m, 6);
    EXPECT_EQ(first, MorphDrawParity(7));
    EXPECT_NE(first, MorphDrawParity(6));
    EXPECT_EQ(Stream(m, 0, first, 0, 0), 4095);
    EXPECT_EQ(Stream(m, 0, first ^ 1, 0, 0), 0);
    // A new weight in frame 7 goes to frame 8's stream; frame 7 still draws 1.0.
    SetWeight(m, 0, 0.5f);
    const uint32_t second = ApplyInFrame(m, 7);
    EXPECT_EQ(second, first ^ 1);
    EXPECT_EQ(Stream(m, 0, second, 0, 0), 2047);
    EXPECT_EQ(Stream(m, 0, first, 0, 0), 4095);
    // Rewriting clears what was there: weights do not pile up frame over frame.
    ApplyInFrame(m, 9);
    EXPECT_EQ(Stream(m, 0, second, 0, 0), 2047);
    // A negligible weight leaves the stream zeroed.
    SetWeight(m, 0, 0.0005f);
    ApplyInFrame(m, 11);
    EXPECT_EQ(Stream(m, 0, second, 0, 0), 0);
    EXPECT_EQ(Stream(m, 0, first, 0, 0), 4095);
}

TEST_F(MorphTargets, ClearingZeroesOnlyTheWritingParityOfNamedParts)
{
    SModel* m = LoadMorph({{{0, {0}, {X_ONE}}, {0, {1}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    SetWeight(m, 0, 1.0f);
    ApplyInFrame(m, 1);
    ApplyInFrame(m, 2);
    Root->FrameCounter = 1;
    ClearMorphStreams(m);
    EXPECT_EQ(Streams(m, 0, MorphWriteParity(1)), std::vector<int16_t>(12, 0));
    EXPECT_EQ(Stream(m, 0, MorphWriteParity(2), 1, 0), 4095);
}

TEST_F(MorphTargets, PreparationGivesNamedPartsTheirStreamsOnce)
{
    SModel* m = LoadMorph({{{0, {0}, {X_ONE}}, {2, {0}, {X_ONE}}}, {{1, {0}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    PrepareMorphBuffers(m);
    EXPECT_TRUE(m->Word0 & MODEL_WORD0_MORPH_PREPARED);
    for (uint32_t t = 0; t < 2; ++t)
    {
        EXPECT_TRUE(TargetFlags(m, t) & MORPH_TARGET_PREPARED);
        EXPECT_EQ(LoadWord32(Target(m, t) + MORPH_TARGET_LEVEL), BlockOffset(m, Level(m)));
    }
    EXPECT_EQ(Part(m, 0)->LongWord & (PART_STREAMS_MASK | PART_STREAMS_ALLOCATED),
              2u | PART_STREAMS_ALLOCATED);
    EXPECT_EQ(Part(m, 1)->LongWord & PART_STREAMS_MASK, 2u);
    EXPECT_EQ(Part(m, 2)->LongWord & PART_STREAMS_MASK, 0u); // did not ask for streams
    // The second call does nothing.
    Part(m, 1)->LongWord &= ~PART_STREAMS_MASK;
    PrepareMorphBuffers(m);
    EXPECT_EQ(Part(m, 1)->LongWord & PART_STREAMS_MASK, 0u);
}

TEST_F(MorphTargets, DataOutsideTheModelIsIgnored)
{
    // Vertex 9 lies past part 0's four vertices; part 7 past the level's three
    // (a part 7 would have been another level's or past the block).
    SModel* m =
        LoadMorph({{{0, {9, 2}, {X_ONE, X_ONE}}, {7, {0}, {X_ONE}}, {2, {0}, {X_ONE}}, {1, {0}, {Y_ONE}}}});
    ASSERT_NE(m, nullptr);
    SetWeight(m, 0, 1.0f);
    const uint32_t p = ApplyInFrame(m, 4);
    std::vector<int16_t> expected(12, 0);
    expected[6] = 4095;
    EXPECT_EQ(Streams(m, 0, p), expected);
    // Vertex 9 would have landed in part 1's stream, which lies right after part 0's.
    std::vector<int16_t> second(12, 0);
    second[1] = 4095;
    EXPECT_EQ(Streams(m, 1, p), second);
    // Part 2 has no dynamic streams: it is not morphed.
    EXPECT_EQ(Part(m, 2)->LongWord & PART_MORPH_STREAM, 0u);

    // A part whose file claims streams at offsets past the buffer is not written.
    SModel* claimed = LoadMorph({{{2, {0}, {X_ONE}}}}, true, 2);
    ASSERT_NE(claimed, nullptr);
    SetWeight(claimed, 0, 1.0f);
    ApplyInFrame(claimed, 4);
    EXPECT_EQ(Part(claimed, 2)->LongWord & PART_MORPH_STREAM, 0u);
}

TEST_F(MorphTargets, UnskinnedModelsAndAProcessWithoutWorldAreLeftAlone)
{
    SModel* plain = LoadMorph({{{0, {0}, {X_ONE}}}}, false);
    ASSERT_NE(plain, nullptr);
    SetWeight(plain, 0, 1.0f);
    ApplyInFrame(plain, 2);
    EXPECT_EQ(plain->Word0 & MODEL_WORD0_MORPH_PREPARED, 0u);
    EXPECT_EQ(Part(plain, 0)->LongWord & (PART_STREAMS_MASK | PART_MORPH_STREAM), 0u);

    SModel* m = LoadMorph({{{0, {0}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    SetWeight(m, 0, 1.0f);
    CWorld* world = Root->World;
    Root->World = nullptr;
    ApplyInFrame(m, 2);
    Root->World = world;
    EXPECT_EQ(m->Word0 & MODEL_WORD0_MORPH_PREPARED, 0u);
    EXPECT_EQ(Part(m, 0)->LongWord & PART_MORPH_STREAM, 0u);
    // Once the world is back, the model is prepared and written.
    const uint32_t p = ApplyInFrame(m, 2);
    EXPECT_EQ(Stream(m, 0, p, 0, 0), 4095);
}

TEST_F(MorphTargets, TheSampleFlagWavesByItsTarget)
{
    zvtools::SModelFileDef canyon;
    for (const zvtools::SSampleModelLibrary& l : zvtools::SampleModelLibraries())
        if (l.Name == "Canyon")
            canyon = l.File;
    ASSERT_FALSE(canyon.Models.empty());
    // Two of the file's parts name texture entries; only the flag is read here.
    SModel* flag = Load(canyon, "canyon_flag");
    ASSERT_NE(flag, nullptr);
    const zvtools::SModelDef* def = nullptr;
    for (const zvtools::SModelDef& d : canyon.Models)
        if (d.Nodes[0].Name == "canyon_flag")
            def = &d;
    ASSERT_NE(def, nullptr);
    const zvtools::SMorphChannelDef& wave = def->Nodes[2].Levels[0].Morph->Targets[0].Channels[0];

    SModelNode* cloth = FindNodeByHash(flag, HashName("flag_cloth"));
    ASSERT_NE(cloth, nullptr);
    SMeshLod* level = GetNodeMeshData(flag, cloth);
    const uint8_t* set =
        BlockAt<uint8_t>(flag, LoadWord32(BlockAt<uint8_t>(flag, level->Holder) + HOLDER_MORPH_SET));
    uint8_t* target = BlockAt<uint8_t>(flag, LoadWord32(set + 4));
    const float one = 1.0f;
    std::memcpy(target + MORPH_TARGET_WEIGHT, &one, 4);
    const uint32_t p = ApplyInFrame(flag, 30);
    SLongMeshPart* part = GetLongPart(GetLevelPart(flag, level, wave.Part));
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->LongWord & PART_MORPH_STREAM);
    uint8_t* data = World->DynamicVertexBuffers[p]->Lock();
    const uint8_t* stream = data + part->Streams[p];
    for (size_t i = 0; i < wave.A.size(); ++i)
    {
        float d[3];
        DecodeMorphOffset(wave.B[i], d);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(int16_t(LoadHalf16(stream + wave.A[i] * MORPH_STREAM_STRIDE + 2 * c)),
                      int16_t(d[c] * MORPH_STREAM_ONE))
                << i << " " << c;
    }
    World->DynamicVertexBuffers[p]->Unlock();
}

// Instances of a model that was prepared before it was copied.
TEST_F(MorphTargets, EveryInstanceWritesStreamsOfItsOwn)
{
    SModel* m = LoadMorph({{{0, {1}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    PrepareMorphBuffers(m);
    SModel* a = CreateModelInstance(World, m, nullptr, nullptr);
    SModel* b = CreateModelInstance(World, m, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The copy starts unprepared: its parts ask for streams anew.
    EXPECT_EQ(a->Word0 & MODEL_WORD0_MORPH_PREPARED, 0u);
    EXPECT_EQ(TargetFlags(a, 0) & MORPH_TARGET_PREPARED, 0);
    EXPECT_EQ(Part(a, 0)->LongWord & (PART_STREAMS_MASK | PART_STREAMS_ALLOCATED), 0u);
    EXPECT_TRUE(Part(a, 0)->LongWord & PART_DYNAMIC_STREAMS);

    SetWeight(m, 0, 1.0f);
    SetWeight(a, 0, 0.5f);
    SetWeight(b, 0, -1.0f);
    for (SModel* model : {m, a, b})
        ApplyInFrame(model, 5);
    const uint32_t p = MorphWriteParity(5);
    for (uint32_t parity = 0; parity < 2; ++parity)
    {
        EXPECT_NE(Part(a, 0)->Streams[parity], Part(m, 0)->Streams[parity]);
        EXPECT_NE(Part(b, 0)->Streams[parity], Part(a, 0)->Streams[parity]);
    }
    EXPECT_EQ(Stream(m, 0, p, 1, 0), 4095);
    EXPECT_EQ(Stream(a, 0, p, 1, 0), 2047);
    EXPECT_EQ(Stream(b, 0, p, 1, 0), -4095);
}

// The streams go back with the model that holds them, whichever way it goes.
TEST_F(MorphTargets, DestroyedModelsGiveTheirStreamsBack)
{
    SModel* m = LoadMorph({{{0, {1}, {X_ONE}}, {1, {0}, {Y_ONE}}}});
    ASSERT_NE(m, nullptr);
    PrepareMorphBuffers(m);
    CBufferManager* buffers[2] = {World->DynamicVertexBuffers[0], World->DynamicVertexBuffers[1]};
    ASSERT_NE(buffers[0], nullptr);
    ASSERT_NE(buffers[1], nullptr);
    const uint32_t modelBytes = 2 * 4 * 2 * MORPH_STREAM_STRIDE; // two parts of four vertices
    EXPECT_EQ(buffers[0]->Used, modelBytes);

    // A session's worth of instances made, morphed and destroyed.
    for (uint32_t i = 0; i < 2000; ++i)
    {
        SModel* instance = CreateModelInstance(World, m, nullptr, nullptr);
        ASSERT_NE(instance, nullptr);
        PrepareMorphBuffers(instance);
        ASSERT_EQ(buffers[0]->Used, 2 * modelBytes);
        ASSERT_TRUE(DestroyModelInstance(World, instance));
        ASSERT_EQ(buffers[0]->Used, modelBytes);
        ASSERT_EQ(buffers[1]->Used, modelBytes);
    }

    // A library let go with a prepared instance in it returns both models' streams.
    SModel* instance = CreateModelInstance(World, m, nullptr, nullptr);
    PrepareMorphBuffers(instance);
    SModelLibrary* library = GetModelLibrary(World, m);
    ASSERT_NE(library, nullptr);
    ReleaseModelLibrary(library, World);
    for (CBufferManager* buffer : buffers)
        EXPECT_EQ(buffer->Used, 0u);
    for (SModelLibrary*& slot : World->Libraries)
        if (slot == library)
            slot = nullptr;
    delete library;

    // The last model of a library destroyed on its own.
    SModel* last = LoadMorph({{{0, {1}, {X_ONE}}}});
    ASSERT_NE(last, nullptr);
    PrepareMorphBuffers(last);
    EXPECT_EQ(buffers[0]->Used, modelBytes / 2);
    ASSERT_TRUE(DestroyModelInstance(World, last));
    for (CBufferManager* buffer : buffers)
        EXPECT_EQ(buffer->Used, 0u);
}

// Stream words a file brought with it are not taken for the model's own.
TEST_F(MorphTargets, StreamsAFileClaimsAreNotGivenBack)
{
    SModel* m = LoadMorph({{{0, {1}, {X_ONE}}}});
    ASSERT_NE(m, nullptr);
    PrepareMorphBuffers(m);
    CBufferManager* buffer = World->DynamicVertexBuffers[0];
    const uint32_t used = buffer->Used;
    // Claims part 0's first stream range for a part of its own.
    const uint32_t taken = Part(m, 0)->Streams[0];
    SModel* claimed =
        LoadMorph({{{2, {0}, {X_ONE}}}}, true, 2 | PART_STREAMS_ALLOCATED | PART_DYNAMIC_STREAMS);
    ASSERT_NE(claimed, nullptr);
    Part(claimed, 2)->Streams[0] = taken;
    PrepareMorphBuffers(claimed);
    ASSERT_TRUE(DestroyModelInstance(World, claimed));
    EXPECT_EQ(buffer->Used, used);
    // The range is still part 0's: a new allocation does not land on it.
    EXPECT_NE(buffer->Allocate(8, CBufferManager::KIND_VERTEX, true, true), int32_t(taken));
}

} // namespace
