// Loading models by name, their instances and the end of their libraries,
// through the file system over files the tests write.
#include "engine/world/ModelInstances.h"
#include "TexturePackFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/MathTypes.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "tools/DxtDecoder.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

using namespace VELMOR;

namespace
{

constexpr const char* PATH = "Graphics\\Objects\\Test.mdl";
constexpr const char* FILE_ON_DISK = "Graphics/Objects/Test.mdl";

zvtools::SModelPartDef Part(uint16_t material, std::vector<uint16_t> textures)
{
    zvtools::SModelPartDef p;
    p.Material = material;
    p.Textures = std::move(textures);
    for (int i = 0; i < 3; ++i)
    {
        zvtools::SModelVertex v;
        v.Position = {float(i), 0, float(i % 2)};
        p.Vertices.push_back(v);
    }
    p.Indices = {0, 1, 2};
    return p;
}

zvtools::SModelDef Mesh(const std::string& name, std::vector<zvtools::SModelPartDef> parts)
{
    zvtools::SModelDef m;
    zvtools::SModelNodeDef root;
    root.Name = name;
    root.Type = zvtools::NODE_MESH;
    zvtools::SModelLevelDef level;
    level.Parts = std::move(parts);
    root.Levels = {level};
    m.Nodes = {root};
    return m;
}

// Two models over two materials and the textures "wall" and "shared".
std::vector<uint8_t> TestFile()
{
    zvtools::SModelFileDef f;
    for (uint32_t s = 1; s <= 2; ++s)
    {
        zvtools::SModelMaterialDef m;
        for (uint32_t i = 0; i < 14; ++i)
            m.Words[i] = s * 0x01010101u + i;
        f.Materials.push_back(m);
    }
    f.Textures = {{"wall"}, {"shared"}};
    f.Models = {Mesh("cone", {Part(0, {0, 1}), Part(1, {1})}), Mesh("crate", {Part(1, {1})})};
    return zvtools::WriteModelFile(f, zvtools::ModelByteOrder::Little);
}

} // namespace

struct ModelInstances : TexturePackFixture
{
    std::unique_ptr<zvtest::FatalErrorsThrow> Throw = std::make_unique<zvtest::FatalErrorsThrow>();

    void SetUp() override
    {
        TexturePackFixture::SetUp();
        Dir.Write(FILE_ON_DISK, TestFile());
        Dir.Write("Graphics/Objects/pic/WALL.dds", Dds(8));
        Dir.Write("Graphics/Objects/pic/SHARED.dds", Dds(8));
    }

    // Every caller's request: immediate, shared, held, marked.
    static SModelLoadRequest Request()
    {
        SModelLoadRequest r{};
        r.Share = r.Hold = r.Mark = 1;
        return r;
    }
    SModel* Load(const char* name, SModelLoadRequest* request = nullptr)
    {
        SModelLoadRequest own = Request();
        return LoadModel(name, nullptr, World, PATH, request ? request : &own);
    }
    std::string LoadBox(const char* name)
    {
        try
        {
            Load(name);
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            // The box would end the program; the test goes on without the
            // load it left.
            for (uint32_t i = 0; i < PENDING_LOAD_COUNT; ++i)
                if (World->PendingLoads[i].Kind != PENDING_FREE)
                    FreePendingLoad(&World->PendingLoads[i], World);
            return e.Caption + ": " + e.Text;
        }
        return "";
    }
    uint32_t LibraryCount() const
    {
        uint32_t n = 0;
        for (const SModelLibrary* l : World->Libraries)
            n += l != nullptr;
        return n;
    }
    STextureRecord* Texture(const char* key) { return FindLibraryName(World->Library, key); }
    static uint32_t References(STextureRecord* r) { return AsLibraryTexture(r)->References; }
    // Nothing of a model is left in the world.
    void ExpectWorldEmpty()
    {
        EXPECT_EQ(LibraryCount(), 0u);
        EXPECT_EQ(World->Library->Names.GetCount(), 0u);
        EXPECT_EQ(World->Library->Materials.GetCount(), 0u);
        for (CBufferManager* b : {World->ModelVertexBuffer, World->ModelIndexBuffer})
        {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Used, 0u);
            ASSERT_EQ(b->FreeRangeCount, 1u) << "the free list is whole";
            EXPECT_EQ(b->FreeRanges[0].Size, b->Size);
        }
        for (const SModel* m : World->SpecialModels)
            EXPECT_EQ(m, nullptr);
        EXPECT_EQ(World->MeshBufferSlotCount, 0u);
        EXPECT_EQ(PendingLoadsInUse(), 0u);
    }
};

// The first load of a name gives the library model; the next loads of it
// instances, without reading the file; a new name reads the file again into
// the same library; a request holding its instance returns it; destroying
// every model frees the slot, and the path then makes a new library.
TEST_F(ModelInstances, LibraryModelsInstancesAndTheirLibrary)
{
    SModelLoadRequest request = Request();
    SModel* cone = Load("cone", &request);
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(request.Instance, cone);
    EXPECT_FALSE(cone->Flags & MODEL_INSTANCE);
    EXPECT_EQ(FindLibraryModel(World, HashName("cone")), cone);
    EXPECT_EQ(FindLibraryModel(World, HashName("crate")), nullptr) << "only the wanted model is read";
    SModelLibrary* library = World->Libraries[GetModelLibrarySlot(cone)];
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Key, HashName(PATH));
    STextureRecord* wall = Texture("GRAPHICS\\OBJECTS\\WALL");
    ASSERT_NE(wall, nullptr);
    EXPECT_NE(wall->Texture, nullptr);
    EXPECT_EQ(References(wall), 1u);

    // Without the file a second load must not read it.
    std::filesystem::remove(Dir.Path() / FILE_ON_DISK);
    SModel* a = Load("cone");
    SModel* b = Load("cone");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Flags & MODEL_INSTANCE);
    EXPECT_EQ(GetModelLibrarySlot(a), library->Slot);
    EXPECT_EQ(library->Pool.At(GetModelPoolSlot(a)), a);
    EXPECT_EQ(library->Pool.GetCount(), 3u);
    EXPECT_EQ(library->Pool.GetKeyMap()->GetCount(), 1u) << "instances stay out of the key map";
    EXPECT_EQ(FindLibraryModel(World, HashName("cone")), cone);
    // Each instance follows the model it was made from.
    EXPECT_EQ(GetChainNext(library, cone), b);
    EXPECT_EQ(GetChainNext(library, b), a);
    EXPECT_EQ(GetChainPrev(library, a), b);
    EXPECT_EQ(References(wall), 3u);
    EXPECT_EQ(World->Library->Materials.ItemAs<SMaterial>(0)->RefCount, 3u);

    EXPECT_EQ(LoadBox("crate"), std::string("ERROR: ") + MODEL_FILE_CANNOT_OPEN + " " + PATH + "\n");
    Dir.Write(FILE_ON_DISK, TestFile());
    SModel* crate = Load("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(GetModelLibrarySlot(crate), library->Slot) << "the same library";
    EXPECT_EQ(LibraryCount(), 1u);

    SModelLoadRequest held = Request();
    held.Instance = a;
    std::filesystem::remove(Dir.Path() / FILE_ON_DISK);
    EXPECT_EQ(LoadModel("crate", nullptr, World, PATH, &held), a);
    EXPECT_EQ(library->Pool.GetCount(), 4u);

    // The library model may go before its instances.
    EXPECT_TRUE(DestroyModelInstance(World, cone));
    EXPECT_EQ(GetChainPrev(library, b), nullptr);
    EXPECT_EQ(FindLibraryModel(World, HashName("cone")), nullptr);
    EXPECT_TRUE(DestroyModelInstance(World, crate));
    EXPECT_TRUE(DestroyModelInstance(World, a));
    EXPECT_EQ(References(wall), 1u);
    EXPECT_EQ(LibraryCount(), 1u);
    EXPECT_TRUE(DestroyModelInstance(World, b));
    ExpectWorldEmpty();

    Dir.Write(FILE_ON_DISK, TestFile());
    SModel* again = Load("cone");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->Flags & MODEL_INSTANCE) << "a new library reads the file";
    EXPECT_TRUE(DestroyModelInstance(World, again));
    ExpectWorldEmpty();
}

// Destroying is refused, touching nothing, for no model, a model whose
// library slot is empty, and one its library's pool does not hold.
TEST_F(ModelInstances, DestroyRefusesModelsTheWorldDoesNotHold)
{
    SModel* cone = Load("cone");
    ASSERT_NE(cone, nullptr);
    EXPECT_FALSE(DestroyModelInstance(World, nullptr));
    SModel* stray = CreateModelInstance(World, cone, nullptr, nullptr);
    SModelLibrary* library = World->Libraries[GetModelLibrarySlot(cone)];
    library->Pool.Remove(stray);
    EXPECT_FALSE(DestroyModelInstance(World, stray)) << "not in the pool";
    SetModelLibrarySlot(stray, uint8_t(library->Slot + 1));
    EXPECT_FALSE(DestroyModelInstance(World, stray)) << "an empty library slot";
    EXPECT_EQ(library->Pool.GetCount(), 1u);
    // The stray copy still holds its references: give them back by hand.
    SetModelLibrarySlot(stray, uint8_t(library->Slot));
    SetModelPoolSlot(stray, uint32_t(library->Pool.AddUnkeyed(stray)));
    EXPECT_TRUE(DestroyModelInstance(World, stray));
    EXPECT_TRUE(DestroyModelInstance(World, cone));
    ExpectWorldEmpty();
}

// A model that goes takes the first view's cached model and index with it.
TEST_F(ModelInstances, DestroyingClearsTheFirstViewsCachedModel)
{
    SModel* cone = Load("cone");
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(World->Renderer, nullptr);
    CRenderView* older = World->Renderer->CreateView(nullptr, 0);
    CRenderView* first = World->Renderer->CreateView(nullptr, 0);
    for (CRenderView* view : {older, first})
    {
        view->CachedModel = cone;
        view->CachedIndex = 3;
    }
    EXPECT_TRUE(DestroyModelInstance(World, cone));
    EXPECT_EQ(first->CachedModel, nullptr);
    EXPECT_EQ(first->CachedIndex, -1);
    EXPECT_EQ(older->CachedModel, cone) << "only the first view caches";
    ExpectWorldEmpty();
}

// With every library slot taken a load stops with a box naming the path.
TEST_F(ModelInstances, AllLibrariesTakenStopsWithTheFileNamed)
{
    for (uint32_t i = 0; i < MODEL_LIBRARY_COUNT; ++i)
        ASSERT_EQ(AllocModelLibrary(World), int32_t(i));
    const std::string box = LoadBox("cone");
    EXPECT_EQ(box.rfind("ERROR: ", 0), 0u) << box;
    EXPECT_NE(box.find(PATH), std::string::npos) << box;
}

// A texture set swaps a prefix's textures in the instance only, making the
// replacement record (keyed as the reader keys it) and loading its texture;
// the reference the instance took on the texture it dropped goes back.
TEST_F(ModelInstances, TextureSetsSwapTheInstancesTextures)
{
    Dir.Write("Graphics/Objects/pic/WALL2.dds", Dds(16));
    SModel* cone = Load("cone");
    ASSERT_NE(cone, nullptr);
    STextureRecord* wall = Texture("GRAPHICS\\OBJECTS\\WALL");
    ASSERT_NE(wall, nullptr);
    const uint16_t wallSlot = uint16_t(GetLibraryNameSlot(wall));

    SModel* livery = CreateModelInstance(World, cone, nullptr, "wall 2");
    STextureRecord* wall2 = Texture("GRAPHICS\\OBJECTS\\WALL2");
    ASSERT_NE(wall2, nullptr);
    EXPECT_STREQ(wall2->Name, "WALL2");
    EXPECT_EQ(Width(wall2), 16u) << "loaded from the folder";
    EXPECT_EQ(References(wall2), 1u);
    EXPECT_EQ(References(wall), 1u);
    const uint16_t wall2Slot = uint16_t(GetLibraryNameSlot(wall2));
    const SMeshPart* copied = GetLevelPart(livery, GetNodeMeshData(livery, GetModelRoot(livery)), 0);
    const SMeshPart* own = GetLevelPart(cone, GetNodeMeshData(cone, GetModelRoot(cone)), 0);
    EXPECT_EQ(copied->Textures[0], wall2Slot);
    EXPECT_EQ(own->Textures[0], wallSlot);

    // A second livery shares the record.
    SModel* second = CreateModelInstance(World, cone, nullptr, "WALL 2");
    EXPECT_EQ(References(wall2), 2u);
    EXPECT_TRUE(DestroyModelInstance(World, second));
    EXPECT_TRUE(DestroyModelInstance(World, livery));
    EXPECT_EQ(Texture("GRAPHICS\\OBJECTS\\WALL2"), nullptr);
    EXPECT_TRUE(DestroyModelInstance(World, cone));
    ExpectWorldEmpty();
}

// An asynchronous load returns nothing; the file system's Poll delivers the
// read, the model is read and its request published once its textures are in.
TEST_F(ModelInstances, AsynchronousLoadsPublishOnPollOnceTheTexturesAreIn)
{
    SModelLoadRequest request{};
    request.Asynchronous = request.Hold = request.Mark = 1;
    EXPECT_EQ(LoadModel("cone", nullptr, World, PATH, &request), nullptr);
    EXPECT_NE(request.Pending, nullptr);
    EXPECT_EQ(request.Instance, nullptr);
    EXPECT_EQ(request.Result, nullptr);
    EXPECT_EQ(LoadModel("cone", nullptr, World, PATH, &request), nullptr) << "already pending";
    EXPECT_EQ(PendingLoadsInUse(), 1u);

    GetFileSystem()->Poll(0);
    SModel* cone = FindLibraryModel(World, HashName("cone"));
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(request.Result, cone);
    EXPECT_EQ(request.Instance, cone);
    EXPECT_TRUE(cone->Word0 & MODEL_WORD0_HIDDEN) << "marked for the request";
    for (const char* name : {"GRAPHICS\\OBJECTS\\WALL", "GRAPHICS\\OBJECTS\\SHARED"})
        EXPECT_NE(Texture(name)->Texture, nullptr) << name;
    EXPECT_EQ(PendingLoadsInUse(), 0u);
    EXPECT_EQ(GetFileSystem()->Poll(0), 0u) << "every file closed";
    EXPECT_EQ(LoadModel("cone", nullptr, World, PATH, &request), cone);
    EXPECT_TRUE(DestroyModelInstance(World, cone));
    ExpectWorldEmpty();
}

// A second load of a car gives an instance whose steering wheel follows its
// own wheel: its constraints are bound again to its own nodes.
TEST_F(ModelInstances, InstancesOfLoadsKeepTheirConstraints)
{
    const zvtools::SSampleCar car = zvtools::SampleCars()[0];
    Dir.Write(car.Path, zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample" / car.Path));
    std::string path = car.Path;
    std::replace(path.begin(), path.end(), '/', '\\');
    SModelLoadRequest first = Request(), second = Request();
    SModel* model = LoadModel(car.Body.c_str(), nullptr, World, path.c_str(), &first);
    SModel* instance = LoadModel(car.Body.c_str(), nullptr, World, path.c_str(), &second);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->Flags & MODEL_INSTANCE);
    for (SModel* m : {model, instance})
    {
        SModelNode* wheel = FindNodeByHash(m, HashName("SteeringWheel"));
        ASSERT_NE(wheel, nullptr);
        uint32_t count = 0;
        const SNodeConstraint* c = GetNodeConstraints(m, wheel, &count);
        ASSERT_GT(count, 0u);
        EXPECT_TRUE(c[0].Flags & CONSTRAINT_BOUND);
    }
    EXPECT_TRUE(DestroyModelInstance(World, instance));
    EXPECT_TRUE(DestroyModelInstance(World, model));
    ExpectWorldEmpty();
}

// Over the sample object libraries: 1000 instances, then every model, are
// destroyed and nothing is left; fresh worlds agree on what they made.
struct SampleObjects : ModelInstances
{
    std::unique_ptr<zvtest::ScopedChdir> Content;

    void SetUp() override
    {
        ModelInstances::SetUp();
        Content = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content/sample");
    }
    void TearDown() override
    {
        Content.reset();
        ModelInstances::TearDown();
    }

    // Hands every model name of the object libraries, with its file path.
    template <class F> static void ForEachSampleModel(F&& f)
    {
        for (const zvtools::SSampleModelLibrary& l : zvtools::SampleModelLibraries())
        {
            std::string path = l.Path;
            std::replace(path.begin(), path.end(), '/', '\\');
            for (const zvtools::SModelDef& m : l.File.Models)
                f(m.Nodes[0].Name.c_str(), path.c_str());
        }
    }
    SModel* LoadFrom(const char* name, const char* path)
    {
        SModelLoadRequest r = Request();
        return LoadModel(name, nullptr, World, path, &r);
    }
};

TEST_F(SampleObjects, ThousandInstancesThenEveryModelLeaveNothing)
{
    std::vector<SModel*> models;
    ForEachSampleModel([&](const char* name, const char* path) { models.push_back(LoadFrom(name, path)); });
    ASSERT_GT(models.size(), 1u);
    for (SModel* m : models)
        ASSERT_NE(m, nullptr);
    std::vector<SModel*> instances;
    for (uint32_t i = 0; i < 1000; ++i)
        instances.push_back(CreateModelInstance(World, models[i % models.size()], nullptr, nullptr));
    // Every object texture is bound.
    for (uint32_t s = 0; s < World->Library->Names.GetCapacity(); ++s)
    {
        if (const auto* r = World->Library->Names.ItemAs<STextureRecord>(s))
            EXPECT_FALSE(r->StateFlags & TEXTURE_STATE_UNREADABLE) << r->Name;
    }
    for (SModel* i : instances)
        ASSERT_TRUE(DestroyModelInstance(World, i));
    for (SModel* m : models)
        ASSERT_TRUE(DestroyModelInstance(World, m));
    ExpectWorldEmpty();
}

TEST_F(SampleObjects, FreshWorldsAgreeOnSlotsRecordsAndMatrices)
{
    struct SMade
    {
        uint32_t SlotWord;
        std::vector<uint8_t> Block;
        bool operator==(const SMade&) const = default;
    };
    auto make = [&]
    {
        std::vector<SMade> made;
        std::vector<SModel*> models;
        ForEachSampleModel(
            [&](const char* name, const char* path)
            {
                models.push_back(LoadFrom(name, path));
                models.push_back(LoadFrom(name, path)); // an instance
            });
        SMatrix44 place{};
        place.m[0] = place.m[5] = place.m[10] = place.m[15] = 1;
        place.m[12] = 100, place.m[14] = 50;
        for (SModel* m : models)
        {
            if (!m)
                continue;
            SetModelMatrix(m, &place);
            const auto* bytes = reinterpret_cast<const uint8_t*>(m);
            made.push_back({m->SlotWord, std::vector<uint8_t>(bytes, bytes + GetModelSide(m)->BlockBytes)});
        }
        for (SModel* m : models)
            DestroyModelInstance(World, m);
        return made;
    };
    const std::vector<SMade> first = make();
    ASSERT_FALSE(first.empty());
    ExpectWorldEmpty();
    VELMOR::SetRenderWorldSeams(nullptr);
    VELMOR::DestroyEngineRoot();
    WorldFixture::SetUp();
    ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
    VELMOR::SetRenderWorldSeams(Root);
    EXPECT_TRUE(make() == first);
}

namespace
{

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

// The colour the library keeps for a DDS: the average of its top level's
// first 4 x 4 block (0x00RRGGBB), decoded here by the tools' decoder.
uint32_t FirstBlockAverage(const std::vector<uint8_t>& dds)
{
    auto word = [&](size_t at)
    { return uint32_t(dds[at] | dds[at + 1] << 8 | dds[at + 2] << 16 | dds[at + 3] << 24); };
    EXPECT_GE(dds.size(), 128u + 8u);
    const uint32_t height = word(12), width = word(16), fourCc = word(84);
    const zvtools::DxtFormat format = fourCc == 0x35545844u   ? zvtools::DxtFormat::Dxt5 // "DXT5"
                                      : fourCc == 0x33545844u ? zvtools::DxtFormat::Dxt3
                                                              : zvtools::DxtFormat::Dxt1;
    const zvtools::SImage top = zvtools::DecodeDxtImage(format, width, height, dds.data() + 128);
    uint32_t r = 0, g = 0, b = 0;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            r += top.At(x, y).R, g += top.At(x, y).G, b += top.At(x, y).B;
    return (r / 16) << 16 | (g / 16) << 8 | (b / 16);
}

} // namespace

// The five sample cars as the car loader asks for them: the model under its
// body's name with the texture set "<Body> <Texture[livery].Name>". Livery 1
// textures the body with "<Body>_2" and gives that texture's colour; livery
// 0 keeps "<Body>". Whichever livery comes first is the library model (read
// with the set), the other an instance (swapped by prefix); the first car's
// colour is asked for before the second exists, as the car loader does.
TEST_F(SampleObjects, CarsTakeBothLiveries)
{
    const std::vector<zvtools::SSampleCar> cars = zvtools::SampleCars();
    ASSERT_EQ(cars.size(), 5u);
    for (const int first : {0, 1})
    {
        SCOPED_TRACE(first);
        std::vector<SModel*> made;
        for (const zvtools::SSampleCar& car : cars)
        {
            SCOPED_TRACE(car.File);
            const std::string path = "Graphics\\Cars\\" + car.File + ".mdl";
            for (const int livery : {first, 1 - first})
            {
                const std::string name = car.Body + (livery ? car.LiverySuffix : "");
                const std::string set = car.Body + " " + (livery ? car.LiverySuffix : car.Body);
                SModelLoadRequest r = Request();
                SModel* model = LoadModel(car.Body.c_str(), set.c_str(), World, path.c_str(), &r);
                ASSERT_NE(model, nullptr);
                EXPECT_EQ(bool(model->Flags & MODEL_INSTANCE), livery != first);
                made.push_back(model);
                SMeshPart* body[6] = {};
                ASSERT_GT(CollectMeshParts(model, body, 6, 0x1Fu << 19, 5u << 19), 0u);
                const auto* record = World->Library->Names.ItemAs<STextureRecord>(body[0]->Textures[0]);
                ASSERT_NE(record, nullptr);
                EXPECT_STREQ(record->Name, Upper(name).c_str()) << "livery " << livery;
                EXPECT_FALSE(record->StateFlags & TEXTURE_STATE_UNREADABLE);
                const uint32_t colour = FirstBlockAverage(zvtest::ReadFileBytes(
                    zvtest::SourceDir() / "content/sample/Graphics/Cars/pic" / (name + ".dds")));
                EXPECT_EQ(GetPartTexture(World, model, body[0]), colour) << "livery " << livery;
            }
            // A further car of the first livery names the texture its model
            // already has: it swaps nothing, and its end leaves the model's
            // texture as referenced as before.
            SMeshPart* body[6] = {};
            ASSERT_GT(CollectMeshParts(made[made.size() - 2], body, 6, 0x1Fu << 19, 5u << 19), 0u);
            STextureRecord* own = World->Library->Names.ItemAs<STextureRecord>(body[0]->Textures[0]);
            ASSERT_NE(own, nullptr);
            const uint32_t references = References(own);
            const std::string set = car.Body + " " + (first ? car.LiverySuffix : car.Body);
            SModelLoadRequest r = Request();
            SModel* again = LoadModel(car.Body.c_str(), set.c_str(), World, path.c_str(), &r);
            ASSERT_NE(again, nullptr);
            EXPECT_TRUE(DestroyModelInstance(World, again));
            EXPECT_EQ(References(own), references);
        }
        for (SModel* m : made)
            EXPECT_TRUE(DestroyModelInstance(World, m));
        ExpectWorldEmpty();
    }
}
