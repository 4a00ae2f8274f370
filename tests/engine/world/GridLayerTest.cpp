// Grid layer files and their loading: the writer's files read back field by
// field, the layer model and the world's slots, the boxes of missing and
// malformed files, mutants that load or stop with a box, and the release.
#include "GridLayerFixture.h"

#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/TextureRecord.h"
#include "engine/render/VertexFormats.h"
#include "engine/world/ModelInstances.h"
#include "support/Mutations.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace VELMOR;
using zvtest::FatalErrorThrown;

namespace
{
using GridLayer = GridLayerFixture;

// Reads a word at a byte offset into the 100-byte header. The copy avoids reading a byte array
// through a uint32_t pointer; the offset is not checked, and the largest one used here is 80.
uint32_t HeaderWord(const SGridLayer* layer, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, layer->Header + at, 4);
    return v;
}

// A box's text is one of these prefixes, the path with its extension and a line feed. The invalid
// text names the .index file even when the fault is in the .layer data.
const std::string INVALID = "Invalid grid layer file ";
const std::string NOT_FOUND = "File not found! ";

// The fatal box a load gives, or "" when it loads.
std::string LoadBox(CWorld* world, const std::string& path, SModel** model = nullptr)
{
    // While this object lives a fatal error arrives as an exception, so it has to exist before the
    // load starts. When the load throws, *model keeps its old value, so callers look at the
    // returned text first.
    zvtest::FatalErrorsThrow throwing;
    try
    {
        SModel* m = LoadGridLayer(path.c_str(), world);
        if (model)
            *model = m;
        return "";
    }
    catch (const FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        return e.Text;
    }
}
} // namespace

TEST_F(GridLayer, AKindZeroLayerReadsBackAsWrittenWithItsInMemoryHeader)
{
    // Five levels are the most a tile of 16 allows: log2 16 + 1 = 5, for sides of 16, 8, 4, 2 and
    // 1.
    zvtools::SGridLayerDef def = MakeDef(0, 3, 2, 16, 5, 0.25f);
    def.Cells[4].Streams.clear(); // a cell without textures
    // The low byte 0x47 has bits 0, 1, 2 and 6 set and 3, 4 and 5 clear, the reverse of what
    // loading leaves. Each changed bit therefore shows, and the result is 0x38 with the upper bits
    // kept.
    def.Flags = 0xFFFFFF47;
    // Geometry counts of a layer that is not kind 2 are not read.
    zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
    // Offsets 40 and 48 hold the vertex and triangle counts. No such arrays follow in this file,
    // so a loader that used the counts here would run out of data and stop with a box.
    zvtest::PutLE32(files.Index, 40, 7);
    zvtest::PutLE32(files.Index, 48, 9);
    const std::string path = WriteLayer("Ground", files);

    SModel* model = nullptr;
    ASSERT_EQ(LoadBox(World, path, &model), "");
    ASSERT_NE(model, nullptr);
    SGridLayer* layer = GetModelGridLayer(model);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->TileSize, 16);
    EXPECT_EQ(layer->Width, 3);
    EXPECT_EQ(layer->Height, 2);
    EXPECT_EQ(layer->Kind, 0);
    EXPECT_EQ(layer->TexelUnits, 0.25f);
    EXPECT_EQ(layer->LevelCount, 5u);
    EXPECT_EQ(layer->TriangleLists, nullptr);
    EXPECT_EQ(layer->LayerBytes, files.Layer.size());
    EXPECT_EQ(std::memcmp(layer->LayerData, files.Layer.data(), files.Layer.size()), 0);
    for (uint32_t i = 0; i < 6; ++i)
    {
        // After the 84-byte header come six chain words and then six drawn words. Cell 4 has its
        // chain at 84 + 16 = 100 and its drawn word at 124.
        uint32_t chain, drawn;
        std::memcpy(&chain, files.Index.data() + 84 + 4 * i, 4);
        std::memcpy(&drawn, files.Index.data() + 84 + 24 + 4 * i, 4);
        EXPECT_EQ(layer->CellChains[i], chain);
        EXPECT_EQ(layer->CellDrawn[i], drawn);
        EXPECT_EQ(layer->Cells[i].Texture, nullptr);
        EXPECT_EQ(layer->Cells[i].Mesh, nullptr);
    }
    // The writer marks a cell without streams by this value instead of an offset, and the loader
    // has to let it through its check of chain offsets.
    EXPECT_EQ(layer->CellChains[4], GRID_NO_CHAIN);

    // In memory: 0xFFFF at 8, -1 at 12, byte 20 0, byte 21 the format-0
    // vertex size, pass 0, pointer words 0, flags with 0, 1, 2, 6 cleared
    // and 3, 4, 5 set, the size at 80, the last 16 bytes clear.
    EXPECT_EQ(layer->Header[8], 0xFF);
    EXPECT_EQ(layer->Header[9], 0xFF);
    EXPECT_EQ(HeaderWord(layer, 12), 0xFFFFFFFFu);
    EXPECT_EQ(layer->Header[20], 0);
    EXPECT_EQ(layer->Header[21], VERTEX_FORMAT_SIZE[0]);
    EXPECT_EQ(GetGridLayerPass(layer), 0);
    for (uint32_t word : {24u, 36u, 44u, 52u, 56u, 60u, 68u, 72u, 76u})
        EXPECT_EQ(HeaderWord(layer, word), 0u) << word;
    EXPECT_EQ(GetGridLayerFlags(layer), 0xFFFFFF38u);
    EXPECT_EQ(HeaderWord(layer, 80), files.Layer.size());
    for (uint32_t i = 84; i < 100; ++i)
        EXPECT_EQ(layer->Header[i], 0) << i;

    // The model: one grid-layer node, the header copy at 132, the matrix at
    // 232, the name at 296, in the library of the folder.
    EXPECT_EQ(model->Flags & (MODEL_COUNT_MASK | MODEL_INSTANCE), 1u | MODEL_INSTANCE);
    // The name starts at 296 and ends with a zero byte, and the block is rounded up to 16: 296 + 6
    // + 1 = 303 gives 304. The constant 312 is 296 + 1 + 15.
    EXPECT_EQ(GetModelSide(model)->BlockBytes, (std::strlen("Ground") + 312) & ~15u);
    const SModelNode* root = GetModelRoot(model);
    EXPECT_EQ(model->Root, 36u);
    EXPECT_EQ(GetNodeType(root), NODE_TYPE_GRID_LAYER);
    EXPECT_EQ(root->Flags & (0x8 | NODE_WORLD_MATRIX | NODE_CALLER_MATRIX), 0u);
    // The parts follow each other without a gap: 132 plus 100 header bytes is 232, and 64 bytes of
    // matrix lead to the name at 296.
    EXPECT_EQ(root->Data, 132u);
    EXPECT_EQ(root->Matrix, 232u);
    EXPECT_STREQ(GetNodeName(model, root), "Ground");
    EXPECT_EQ(root->NameHash, HashName("Ground"));
    EXPECT_EQ(root->Transform[4], 1.0f);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(model) + 132, layer->Header, 100), 0);
    // The indices divisible by 5 are 0, 5, 10 and 15, the diagonal, so this expects an identity
    // matrix.
    const float* matrix = BlockAt<float>(model, root->Matrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    // The radius is the grid's whole diagonal, not half of it. A cell is 16 * 0.25 = 4 units, so 3
    // x 2 cells give sqrt(9 + 4) * 4, about 14.4.
    EXPECT_FLOAT_EQ(model->Radius, std::sqrt(13.0f) * 4.0f);
    SModelLibrary* library = GetModelLibrary(World, model);
    ASSERT_NE(library, nullptr);
    // The library's key is the hash of the folder with its closing slash; without the slash the
    // hash would differ.
    EXPECT_EQ(library->Key, HashName((Dir.Str() + "/").c_str()));
    EXPECT_EQ(library->Pool.Find(model), int32_t(GetModelPoolSlot(model)));
    EXPECT_GE(World->GridLayerInstances.Find(model), 0);
    EXPECT_EQ(World->GridLayers[0], layer);
    EXPECT_EQ(World->GridLayerCount, 1u);
    ASSERT_NE(GetGridScratch(0), nullptr);
    EXPECT_NE(GetGridScratch(1), nullptr);
}

TEST_F(GridLayer, AKindTwoLayerKeepsItsTrianglesAndBuildsEveryCellMesh)
{
    // Cells are 16 * 0.5 = 8 units a side. The first triangle lies within cell 0, while the second
    // has a corner at x = 9 and so reaches into cell 1.
    zvtools::SGridLayerDef def = MakeDef(2, 2, 2);
    def.Vertices = {{1, 0, -1, 0}, {7, 0, -1, 0}, {7, 0, -7, 0}, {9, 1, -2, 11}};
    def.Triangles = {{0, 1, 2}, {1, 3, 2}};
    // This fills the triangle lists of the cells from the geometry, so it has to run after the
    // vertices and triangles are set and before the file is written.
    zvtools::AssignGridTriangles(def);
    SModel* model = nullptr;
    ASSERT_EQ(LoadBox(World, WriteLayer("Bridge", def), &model), "");
    SGridLayer* layer = GetModelGridLayer(model);
    ASSERT_NE(layer->TriangleLists, nullptr);
    EXPECT_EQ(layer->VertexCount, 4u);
    EXPECT_EQ(layer->TriangleCount, 2u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        ASSERT_EQ(layer->TriangleLists[i].Count, def.CellTriangles[i].size()) << i;
        for (uint32_t k = 0; k < layer->TriangleLists[i].Count; ++k)
            EXPECT_EQ(layer->TriangleLists[i].Data[k], def.CellTriangles[i][k]);
        // The getter has to hand back the mesh stored at load. A second build would also show
        // below, where the record count is still one for each of the four cells.
        EXPECT_EQ(GetGridCellMesh(World, layer, i), layer->Cells[i].Mesh) << i;
        ASSERT_NE(layer->Cells[i].Mesh, nullptr) << i;
    }
    // Both arrays are flat. Index 4 is the middle corner of triangle 1, since 4 = 3 * 1 + 1, and
    // index 15 is the fourth number of vertex 3, since 15 = 4 * 3 + 3.
    EXPECT_EQ(layer->Triangles[4], 3u);
    EXPECT_EQ(layer->Vertices[15], 11.0f);
    EXPECT_EQ(World->MeshBufferRecordCount, 4u);
    EXPECT_EQ(World->MeshVertexBuffer->LockCount, 0);
    EXPECT_EQ(World->MeshIndexBuffer->LockCount, 0);

    // Under the root's grid budget flag A the meshes wait for the draw.
    Root->GridBudgetA = 1;
    ASSERT_EQ(LoadBox(World, WriteLayer("Later", def), &model), "");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(GetModelGridLayer(model)->Cells[i].Mesh, nullptr);
}

TEST_F(GridLayer, LayersTakeTheFirstFreeSlotAndKindThreeOnlySlotTwo)
{
    const std::string ground = WriteLayer("G", MakeDef(0, 2, 2));
    const std::string shadow = WriteLayer("S", MakeDef(3, 2, 2));
    SModel* models[10] = {};
    ASSERT_EQ(LoadBox(World, ground, &models[0]), "");
    ASSERT_EQ(LoadBox(World, shadow, &models[1]), "");
    EXPECT_EQ(World->GridLayers[0], GetModelGridLayer(models[0]));
    EXPECT_EQ(World->GridLayers[2], GetModelGridLayer(models[1]));
    // The count is 2 although slot 2 is taken and slot 1 is empty: a registration adds one to it
    // and does not set it to the highest slot plus one.
    EXPECT_EQ(World->GridLayerCount, 2u);
    // A second kind-3 layer while slot 2 is taken is returned, not registered.
    ASSERT_EQ(LoadBox(World, shadow, &models[2]), "");
    ASSERT_NE(models[2], nullptr);
    for (SGridLayer* slot : World->GridLayers)
        EXPECT_NE(slot, GetModelGridLayer(models[2]));
    EXPECT_EQ(World->GridLayerCount, 2u);
    // Other kinds fill slots 1, 3 to 7; a ninth layer stays out.
    for (int i = 3; i < 10; ++i)
        ASSERT_EQ(LoadBox(World, ground, &models[i]), "");
    // The loads 3 to 8 take the slots 1, 3, 4, 5, 6 and 7 in that order, passing over slot 2,
    // which the kind-3 layer holds. Load 9 finds none free.
    EXPECT_EQ(World->GridLayers[1], GetModelGridLayer(models[3]));
    EXPECT_EQ(World->GridLayers[7], GetModelGridLayer(models[8]));
    EXPECT_EQ(World->GridLayerCount, 8u);
    for (SGridLayer* slot : World->GridLayers)
        EXPECT_NE(slot, GetModelGridLayer(models[9]));
    // One library for the folder.
    EXPECT_EQ(GetModelLibrary(World, models[0]), GetModelLibrary(World, models[9]));

    // The last slot going lowers the count to its index; another leaves it.
    EXPECT_TRUE(DestroyModelInstance(World, models[8]));
    // Slot 7 is the count less one, so its release brings the count from 8 to 7. Slot 1, released
    // next, is not the last and changes only its own entry.
    EXPECT_EQ(World->GridLayerCount, 7u);
    EXPECT_TRUE(DestroyModelInstance(World, models[3]));
    EXPECT_EQ(World->GridLayers[1], nullptr);
    EXPECT_EQ(World->GridLayerCount, 7u);
    // Loads into the hole never take the count past the eight slots.
    for (int round = 0; round < 3; ++round)
    {
        // The first round takes the count from 7 to 8, and releasing slot 1 leaves it there.
        // Without the cap the next two rounds would make it 9 and 10, past the end of the array.
        ASSERT_EQ(LoadBox(World, ground, &models[3]), "");
        EXPECT_EQ(World->GridLayers[1], GetModelGridLayer(models[3]));
        EXPECT_EQ(World->GridLayerCount, 8u);
        EXPECT_TRUE(DestroyModelInstance(World, models[3]));
    }
    // This layer is in slot 6, while the last slot by the count is 7. The count stays at 8 even
    // though slots 1, 6 and 7 are now empty, so users of the array must expect null entries below
    // the count.
    EXPECT_TRUE(DestroyModelInstance(World, models[7]));
    EXPECT_EQ(World->GridLayerCount, 8u);
}

TEST_F(GridLayer, AMissingFileStopsWithFileNotFoundNamingIt)
{
    const std::string path = (Dir.Path() / "Absent").string();
    EXPECT_EQ(LoadBox(World, path), NOT_FOUND + path + ".index\n");
    // With a valid index in place the load gets as far as the second file, which shows that the
    // index is opened first and that each box names the file that is absent.
    Dir.Write("Absent.index", zvtools::WriteGridLayer(MakeDef(0, 1, 1)).Index);
    EXPECT_EQ(LoadBox(World, path), NOT_FOUND + path + ".layer\n");
    EXPECT_EQ(World->GridLayerCount, 0u);
}

TEST_F(GridLayer, MalformedIndexFieldsStopWithABoxNamingTheFile)
{
    using Files = zvtools::SGridLayerFiles;
    auto word = [](Files& f, size_t at, uint32_t v) { zvtest::PutLE32(f.Index, at, v); };
    // Writes a 16-bit field low byte first, as the file stores it. The cases use it for the tile
    // size at 0, the width at 4 and the height at 6.
    auto half = [](Files& f, size_t at, uint16_t v)
    {
        f.Index[at] = uint8_t(v);
        f.Index[at + 1] = uint8_t(v >> 8);
    };
    auto units = [&](Files& f, float u)
    {
        // The float's bits are copied unchanged, so that infinity and NaN reach the file as they
        // are.
        uint32_t bits;
        std::memcpy(&bits, &u, 4);
        word(f, 28, bits);
    };
    // Kind 0, 2 x 2 cells, T 16, N 3; entries start at chain offsets.
    const uint32_t tableOne = 84, tableTwo = 84 + 16;
    struct SCase
    {
        const char* Label;
        std::function<void(Files&)> Spoil;
    };
    // Several values sit just past a limit. For T 16 the most levels are 5, so N is 6; 8192 is a
    // power of two but still refused; 4096 x 4096 is 2^24, too many cells although each side fits
    // its field. In the last case the final cell's chain starts 5 bytes before the end, too few
    // for its three levels.
    const std::vector<SCase> cases = {
        {"short header", [](Files& f) { f.Index.resize(83); }},
        {"T 0", [&](Files& f) { half(f, 0, 0); }},
        {"T not a power of two", [&](Files& f) { half(f, 0, 24); }},
        {"T 8192", [&](Files& f) { half(f, 0, 8192); }},
        {"U 0", [&](Files& f) { units(f, 0.0f); }},
        {"U negative", [&](Files& f) { units(f, -0.5f); }},
        {"U infinite", [&](Files& f) { units(f, std::numeric_limits<float>::infinity()); }},
        {"U NaN", [&](Files& f) { units(f, std::nanf("")); }},
        {"N 0", [&](Files& f) { word(f, 32, 0); }},
        {"N past log2 T + 1", [&](Files& f) { word(f, 32, 6); }},
        {"kind 4", [](Files& f) { f.Index[23] = 4; }},
        {"W 0", [&](Files& f) { half(f, 4, 0); }},
        {"W x H of 2^24", [&](Files& f) { half(f, 4, 4096), half(f, 6, 4096); }},
        {"size at 80", [&](Files& f) { word(f, 80, uint32_t(f.Layer.size() + 1)); }},
        {"cut in table 2", [&](Files& f) { f.Index.resize(tableTwo + 8); }},
        {"chain past the data", [&](Files& f) { word(f, tableOne + 4, uint32_t(f.Layer.size() + 1)); }},
        {"entry length 0", [&](Files& f) { zvtest::PutLE32(f.Layer, 0, 0); }},
        {"entry length 7", [&](Files& f) { zvtest::PutLE32(f.Layer, 0, 7); }},
        {"entry past the data", [&](Files& f) { zvtest::PutLE32(f.Layer, 0, uint32_t(f.Layer.size() + 1)); }},
        {"chain short of its levels",
         [&](Files& f) { word(f, tableOne + 12, uint32_t(f.Layer.size() - 5)); }},
    };
    // The unspoiled files have to load first: only then does a box below come from the one field a
    // case changes. This layer also takes the single slot counted at the end.
    const Files valid = zvtools::WriteGridLayer(MakeDef(0, 2, 2));
    ASSERT_EQ(LoadBox(World, WriteLayer("Valid", valid)), "");
    for (const SCase& c : cases)
    {
        // Each case starts from a fresh copy, so one spoiled field never hides behind another.
        Files files = valid;
        c.Spoil(files);
        const std::string path = WriteLayer("Bad", files);
        EXPECT_EQ(LoadBox(World, path), INVALID + path + ".index\n") << c.Label;
    }
    // Still the valid layer alone: a refused file must not leave a slot taken.
    EXPECT_EQ(World->GridLayerCount, 1u);
}

TEST_F(GridLayer, MalformedGeometryStopsWithABox)
{
    zvtools::SGridLayerDef def = MakeDef(2, 1, 1);
    def.Vertices = {{1, 0, -1, 0}, {7, 0, -1, 0}, {7, 0, -7, 0}};
    def.Triangles = {{0, 1, 2}};
    zvtools::AssignGridTriangles(def);
    const zvtools::SGridLayerFiles valid = zvtools::WriteGridLayer(def);
    // Header 84, two tables of one cell, n and one number, one triangle, three vertices.
    const size_t count = 92, number = 96, triangle = 100;
    struct SCase
    {
        const char* Label;
        std::function<void(zvtools::SGridLayerFiles&)> Spoil;
    };
    // With one triangle and three vertices the valid numbers are 0 and 0 to 2, so 1 and 3 are the
    // first bad ones. The triangle count 0x40000000 times 12 bytes is 3 * 2^32, which wraps to 0
    // in 32 bits, so the size check has to be done in a wider type or by division.
    const std::vector<SCase> cases = {
        {"n past R", [&](auto& f) { zvtest::PutLE32(f.Index, count, 2); }},
        {"triangle number past R", [&](auto& f) { zvtest::PutLE32(f.Index, number, 1); }},
        {"vertex number past V", [&](auto& f) { zvtest::PutLE32(f.Index, triangle + 8, 3); }},
        {"R past the file", [&](auto& f) { zvtest::PutLE32(f.Index, 48, 0x40000000); }},
        {"V past the file", [&](auto& f) { zvtest::PutLE32(f.Index, 40, 4); }},
        {"cut in the vertices", [](auto& f) { f.Index.resize(f.Index.size() - 1); }},
    };
    ASSERT_EQ(LoadBox(World, WriteLayer("Valid", valid)), "");
    for (const SCase& c : cases)
    {
        zvtools::SGridLayerFiles files = valid;
        c.Spoil(files);
        const std::string path = WriteLayer("Bad", files);
        EXPECT_EQ(LoadBox(World, path), INVALID + path + ".index\n") << c.Label;
    }
}

TEST_F(GridLayer, CellsPastTheMeshLimitsAreRefusedAtLoad)
{
    // A fan of n triangles round one centre (n + 2 corners); or n triangles of three corners of their own.
    auto fan = [](uint32_t triangles, bool distinct)
    {
        zvtools::SGridLayerDef def = MakeDef(2, 1, 1);
        def.Vertices.push_back({4, 0, -4, 0});
        // The rim has radius 3 round the middle of the single 8-unit cell, so every corner stays
        // inside it. A fan needs one rim point more than it has triangles, hence the <=. The
        // largest angle used, about 2.6, is short of a full turn, so no point repeats.
        for (uint32_t k = 0; k <= triangles * (distinct ? 3 : 1); ++k)
        {
            const float a = 0.0025f * float(k);
            def.Vertices.push_back({4 + 3 * std::cos(a), 0, -4 + 3 * std::sin(a), 0});
        }
        for (uint32_t t = 0; t < triangles; ++t)
            def.Triangles.push_back(distinct ? std::array<uint32_t, 3>{3 * t + 1, 3 * t + 2, 3 * t + 3}
                                             : std::array<uint32_t, 3>{0, t + 1, t + 2});
        zvtools::AssignGridTriangles(def);
        return def;
    };
    SModel* model = nullptr;
    // 682 triangles are 2046 indices and still fit; one more makes 2049.
    ASSERT_EQ(LoadBox(World, WriteLayer("Fits", fan(682, false)), &model), "");
    EXPECT_NE(GetModelGridLayer(model)->Cells[0].Mesh, nullptr);
    std::string path = WriteLayer("Many", fan(683, false));
    EXPECT_EQ(LoadBox(World, path), INVALID + path + ".index\n");
    // 342 separate triangles have 1026 corners but only about half the triangles of the fan that
    // loads, so it is the number of corners that refuses this cell. The fan of 683 has just 685
    // corners and fails by its triangles.
    path = WriteLayer("Corners", fan(342, true));
    EXPECT_EQ(LoadBox(World, path), INVALID + path + ".index\n");
}

TEST_F(GridLayer, MutantsOfBothFilesLoadOrStopWithTheirBox)
{
    // Kind 1 has two streams for each level, so every cell has a chain of four entries for the
    // mutants to damage. The kind-2 layer below has no streams but adds triangle lists and
    // geometry.
    zvtools::SGridLayerDef def = MakeDef(1, 3, 2, 16, 2);
    const zvtools::SGridLayerFiles kindOne = zvtools::WriteGridLayer(def);
    zvtools::SGridLayerDef bridge = MakeDef(2, 2, 2);
    // The grid is only 16 units wide, so the corners at 40 lie far outside it and the triangles
    // have to be cut or skipped by the cells they cross.
    bridge.Vertices = {{1, 0, -1, 11}, {40, 2.5f, -1, 0}, {40, 0, -40, -1}, {3, 6, -30, 10.5f}};
    bridge.Triangles = {{0, 1, 2}, {0, 2, 3}};
    zvtools::AssignGridTriangles(bridge);
    const zvtools::SGridLayerFiles kindTwo = zvtools::WriteGridLayer(bridge);

    auto check = [&](const zvtools::SGridLayerFiles& files, const zvtest::SMutant& m)
    {
        const std::string path = WriteLayer("M", files);
        SModel* model = nullptr;
        const std::string box = LoadBox(World, path, &model);
        // Both outcomes are accepted, but a model that loads is destroyed at once. Otherwise the
        // eight slots would fill up and later mutants would no longer go through registration.
        if (box.empty())
        {
            ASSERT_NE(model, nullptr) << m.Label;
            EXPECT_TRUE(DestroyModelInstance(World, model)) << m.Label;
        }
        else
            EXPECT_TRUE(box == INVALID + path + ".index\n" || box.rfind(NOT_FOUND, 0) == 0) << m.Label << box;
    };
    zvtest::SMutationPlan plan;
    plan.RandomCount = 150;
    for (const zvtools::SGridLayerFiles* valid : {&kindOne, &kindTwo})
    {
        zvtest::ForEachMutant(valid->Index, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  zvtools::SGridLayerFiles files = *valid;
                                  files.Index = m.Bytes;
                                  check(files, m);
                              });
        // A layer file without bytes offers nothing to mutate, and the kind-2 layer has no streams
        // to put in one.
        if (!valid->Layer.empty())
            zvtest::ForEachMutant(valid->Layer, plan,
                                  [&](const zvtest::SMutant& m)
                                  {
                                      zvtools::SGridLayerFiles files = *valid;
                                      files.Layer = m.Bytes;
                                      // A mutant may be longer or shorter than the valid file. The
                                      // size word at 80 is set to match, or such mutants would all
                                      // stop at the size check and never reach the reading of the
                                      // chains.
                                      zvtest::PutLE32(files.Index, 80, uint32_t(m.Bytes.size()));
                                      check(files, m);
                                  });
    }
    // Holds only if refused loads took no slot and each destroyed layer gave its own back.
    EXPECT_EQ(World->GridLayerCount, 0u);
}

TEST_F(GridLayer, ReleaseClearsWhatOtherLayersHoldOfIt)
{
    SModel *main = nullptr, *companion = nullptr, *bridge = nullptr;
    zvtools::SGridLayerDef bridgeDef = MakeDef(2, 2, 2);
    ASSERT_EQ(LoadBox(World, WriteLayer("Main", MakeDef(0, 2, 2, 16, 3)), &main), "");
    ASSERT_EQ(LoadBox(World, WriteLayer("Shadow", MakeDef(3, 2, 2, 16, 3)), &companion), "");
    ASSERT_EQ(LoadBox(World, WriteLayer("Bridge", bridgeDef), &bridge), "");
    SGridLayer* m = GetModelGridLayer(main);
    SGridLayer* c = GetModelGridLayer(companion);
    SGridLayer* b = GetModelGridLayer(bridge);
    ASSERT_EQ(World->GridLayers[2], c);
    // The bridge was made without any triangles, so this also shows that a cell with an empty list
    // still gets a mesh.
    ASSERT_NE(b->Cells[3].Mesh, nullptr);
    m->Companion = c;

    // Cell textures of the main layer, shared with the companion as the streaming does.
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The main layer owns these records, and the companion only borrows the pointers. The
        // bytes are therefore added once for each texture, not once for each layer.
        m->Cells[i].Texture = new STextureRecord();
        m->Cells[i].Level = int8_t(i % 3);
        c->Cells[i].Texture = m->Cells[i].Texture;
        World->GridBytesInUse += GetGridLevelBytes(m, m->Cells[i].Level);
    }
    // The levels are 0, 1, 2 and 0. At 4 bytes a texel their sides of 16, 8 and 4 take 1024, 256
    // and 64 bytes, 2368 in all.
    EXPECT_EQ(World->GridBytesInUse, 2 * 1024u + 256u + 64u);

    // The companion going keeps the main layer's textures.
    EXPECT_TRUE(DestroyModelInstance(World, companion));
    EXPECT_EQ(World->GridLayers[2], nullptr);
    EXPECT_EQ(m->Companion, nullptr);
    EXPECT_NE(m->Cells[0].Texture, nullptr);
    EXPECT_EQ(World->GridBytesInUse, 2 * 1024u + 256u + 64u);
    // Every layer's meshes were in the one table: none is left pointing into it.
    EXPECT_EQ(World->MeshBufferRecordCount, 0u);
    EXPECT_EQ(b->Cells[3].Mesh, nullptr);

    ASSERT_EQ(LoadBox(World, WriteLayer("Shadow", MakeDef(3, 2, 2, 16, 3)), &companion), "");
    c = GetModelGridLayer(companion);
    // Only cell 1 is shared this time. Destroying the owner has to clear this pointer too, or the
    // companion would be left with one to a freed record.
    c->Cells[1].Texture = m->Cells[1].Texture;
    EXPECT_TRUE(DestroyModelInstance(World, main));
    EXPECT_EQ(c->Cells[1].Texture, nullptr);
    EXPECT_EQ(World->GridBytesInUse, 0u);
    EXPECT_EQ(World->GridLayers[0], nullptr);
    // Column 1, row 1 is cell 3, whose mesh pointer was cleared above. The bridge keeps its
    // triangle lists, so a cleared mesh can be built again from them.
    EXPECT_NE(BuildGridCellMesh(World, b, 1, 1), nullptr);
}

TEST_F(GridLayer, EverySampleTrackLoadsItsLayersIntoTheLevelsSlots)
{
    const auto maps = zvtest::SourceDir() / "content" / "sample" / "Graphics" / "Maps";
    for (const char* track : {"Canyon01", "Harbour01", "Harbour02"})
    {
        SCOPED_TRACE(track);
        SModel* models[3] = {};
        const char* parts[3] = {"_Ground", "_Marks", "_Shadow"};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(LoadBox(World, (maps / (std::string(track) + parts[i])).string(), &models[i]), "");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(World->GridLayers[i], GetModelGridLayer(models[i]));
        // This is the diagonal of 16 x 16 cells of 64 units: 256 + 256 = 512, which gives about
        // 1448 units.
        EXPECT_FLOAT_EQ(models[0]->Radius, std::sqrt(512.0f) * 64.0f);
        // Last slot first: each release lowers the count to its slot.
        for (int i = 2; i >= 0; --i)
            EXPECT_TRUE(DestroyModelInstance(World, models[i]));
        // Released in the order 0, 1, 2, the first two would leave the count at 3 and the last
        // would lower it only to 2.
        EXPECT_EQ(World->GridLayerCount, 0u);
    }
}
