#pragma once
// A world on the null device that reads model files written by the test,
// and the descriptions the model-file tests share.
#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"
#include "support/TestSupport.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace modeltest
{

using namespace zvtools;

inline SModelVertex Vertex(float x, float y, float z, float nx = 0, float ny = 1, float nz = 0)
{
    SModelVertex v;
    v.Position = {x, y, z};
    v.Normal = {nx, ny, nz};
    v.Uv = {x + 0.5f, z - 0.25f};
    v.Uv1 = {y, x};
    v.Colour = 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(z * 10);
    v.Weights = {1, 2, 3, 4};
    v.Bones = {5, 6, 7, 8};
    return v;
}

// A fan of n triangles over n + 2 vertices.
inline SModelPartDef Fan(uint32_t format, uint16_t material, std::vector<uint16_t> textures, uint32_t n = 1,
                         float at = 0)
{
    SModelPartDef p;
    p.Format = format;
    p.Material = material;
    p.Textures = std::move(textures);
    for (uint32_t i = 0; i < n + 2; ++i)
        p.Vertices.push_back(Vertex(at + float(i), float(i % 3) * 0.5f, float(i) * 0.25f, 1.0f, 0.0f, -0.5f));
    for (uint16_t i = 0; i < n; ++i)
        p.Indices.insert(p.Indices.end(), {0, uint16_t(i + 1), uint16_t(i + 2)});
    return p;
}

inline SModelMaterialDef Material(uint32_t seed)
{
    SModelMaterialDef m;
    for (uint32_t i = 0; i < 14; ++i)
        m.Words[i] = seed * 0x01010101u + i;
    m.Slot = 77;
    m.References = 99;
    return m;
}

// A model: a mesh root with one level of the given parts, and a plain child.
inline SModelDef MeshModel(const std::string& name, std::vector<SModelPartDef> parts, bool longParts = false)
{
    SModelDef m;
    SModelNodeDef root;
    root.Name = name;
    root.Type = NODE_MESH;
    root.Translation = {1, 2, 3};
    SModelLevelDef level;
    level.LongParts = longParts;
    level.Parts = std::move(parts);
    root.Levels = {level};
    SModelNodeDef child;
    child.Name = name + "_top";
    child.Parent = 0;
    child.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m.Nodes = {root, child};
    return m;
}

// A skinned rig whose mesh child carries a skin palette and a morph set.
inline SModelDef SkinnedMorphModel(const std::string& name)
{
    SModelDef m;
    m.Flags = zvtools::MODEL_RIG;
    m.Skin = std::array<uint32_t, 13>{1, ModelNameHash("block")};
    SModelNodeDef root;
    root.Name = name;
    SModelNodeDef mesh;
    mesh.Name = name + "_skin";
    mesh.Parent = 0;
    mesh.Type = NODE_MESH;
    SModelLevelDef level;
    level.Parts = {Fan(7, 0, {1}, 2), Fan(13, 1, {}, 1)};
    level.Skin = SSkinPaletteDef{};
    level.Skin->Groups = {{{ModelNameHash(name), ModelNameHash(name + "_bone")}, {1, 2, 3}}, {{7}, {}}};
    level.Morph = SMorphSetDef{};
    using C = SMorphChannelDef;
    level.Morph->Targets = {{"smile", 5, 0x3F800000, {C{{10, 11, 12}, {0, 1, 2}, 0}, C{{13}, {2}, 1}}},
                            {"frown", 6, 0x3F000000, {C{{20, 21}, {3, 1}, 0}}}};
    mesh.Levels = {level};
    SModelNodeDef bone;
    bone.Name = name + "_bone";
    bone.Parent = 0;
    bone.Type = NODE_BIND_MATRIX;
    bone.Flags = NodeRole(2);
    m.Nodes = {root, mesh, bone};
    return m;
}

// Three models over two materials and four textures; "Roof&tile&x" tests
// the lookup name, texture 3 is used by two models.
inline SModelFileDef SampleFile()
{
    SModelFileDef f;
    f.Materials = {Material(1), Material(2), Material(3)};
    f.Textures = {{"wall", 0x21, 0x0003}, {"Roof&tile&x"}, {"unused"}, {"shared"}};
    SModelDef crate = MeshModel("crate", {Fan(0, 0, {0, 3}, 2), Fan(1, 1, {1}, 1, 5)});
    crate.Flags = zvtools::MODEL_KIND_SPECIAL;
    SModelDef cone = MeshModel("cone", {Fan(0, 1, {3}, 3), Fan(4, 1, {}, 1)}, true);
    cone.Nodes[0].Levels.push_back(SModelLevelDef{{Fan(0, 0, {0}, 1)}});
    f.Models = {crate, cone, SkinnedMorphModel("crane")};
    return f;
}

// A model load of the whole file (or of the wanted models) into the library,
// as LoadModel fills it; the caller keeps the data alive.
inline VELMOR::SPendingLoad* StartModelLoad(VELMOR::CWorld* world, VELMOR::SModelLibrary* library,
                                            const std::string& path, const std::string& folder,
                                            const std::vector<uint8_t>& file,
                                            const std::vector<std::string>& wanted, uint32_t flags = 3)
{
    using namespace VELMOR;
    SPendingLoad* p = AllocPendingLoad(world);
    p->Kind = PENDING_MODEL;
    p->Library = library;
    p->Data = const_cast<uint8_t*>(file.data());
    p->DataBytes = uint32_t(file.size());
    p->Flags = flags;
    std::snprintf(p->Path, sizeof p->Path, "%s", path.c_str());
    std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "%s", folder.c_str());
    std::snprintf(p->ModelName, sizeof p->ModelName, "%s", wanted.empty() ? "" : wanted[0].c_str());
    p->WantedHashes = p->InlineHashes;
    for (size_t i = 0; i < wanted.size() && i < PENDING_INLINE_HASHES; ++i)
        p->InlineHashes[i] = HashName(wanted[i].c_str());
    p->InlineNameCount = uint32_t(wanted.size());
    p->NameCount = &p->InlineNameCount;
    return p;
}

// Hands the world a completed read of the load: its file record stands in
// for the file system's, the message carries the bytes. The world's answer.
inline bool CompleteRead(VELMOR::CWorld* world, VELMOR::SPendingLoad* load,
                         VELMOR::SModelLoadRequest* request, std::vector<uint8_t>& bytes)
{
    static int fakeFile;
    load->File = reinterpret_cast<VMRFILESYSTEM::SOpenFile*>(&fakeFile);
    load->DataBytes = uint32_t(bytes.size());
    load->Request = request;
    VMRKERNEL::SEntityMessage message;
    message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
    message.OpenFile = load->File;
    message.Data = bytes.data();
    return world->OnMessage(&message);
}

// Every model file of the sample content: the object libraries and the cars.
struct SSampleModelFile
{
    std::string Name; // "Common", "Sparrow"
    std::string Path; // below content/sample, "Graphics/Objects/Common.mdl"
    SModelFileDef File;
};
inline std::vector<SSampleModelFile> SampleModelFiles()
{
    std::vector<SSampleModelFile> files;
    for (const SSampleModelLibrary& l : SampleModelLibraries())
        files.push_back({l.Name, l.Path, l.File});
    for (const SSampleCar& c : SampleCars())
        files.push_back({c.File, c.Path, c.Model});
    return files;
}

struct WorldFixture : ::testing::Test
{
    std::unique_ptr<VELMOR::CRenderPC> Render;
    std::unique_ptr<VELMOR::CWorld> World;
    std::unique_ptr<zvtest::FatalErrorsThrow> Throw;
    std::string Folder = "Graphics\\Objects\\";
    bool BoxExpected = false; // a box in Load is the test's subject

    static SDL_Window* FakeWindow()
    {
        static int dummy;
        return reinterpret_cast<SDL_Window*>(&dummy);
    }

    void SetUp() override
    {
        Throw = std::make_unique<zvtest::FatalErrorsThrow>();
        Render = std::make_unique<VELMOR::CRenderPC>(plat::gfx::Backend::Null);
        Render->Init("Shaders", FakeWindow());
        ASSERT_TRUE(Render->CreateDisplay(640, 480, 32, 32, false, false));
        NewWorld();
    }
    void TearDown() override
    {
        World.reset();
        Render.reset();
        Throw.reset();
    }
    void NewWorld()
    {
        World.reset();
        World = std::make_unique<VELMOR::CWorld>();
        World->Renderer = Render.get();
    }

    VELMOR::SModelLibrary* LibraryFor(const std::string& path)
    {
        const uint32_t key = HashName(path.c_str());
        for (VELMOR::SModelLibrary* l : World->Libraries)
            if (l && l->Key == key)
                return l;
        const int32_t slot = VELMOR::AllocModelLibrary(World.get());
        VELMOR::SModelLibrary* l = World->Libraries[slot];
        l->Key = key;
        l->Pool.EnsureKeyMap();
        return l;
    }

    // Reads the file into the library of its path; returns the pending
    // load's result. A box throws zvtest::FatalErrorThrown.
    void* Load(const std::vector<uint8_t>& file, std::vector<std::string> wanted = {},
               const std::string& name = "Test.mdl", uint32_t flags = 3,
               std::vector<uint16_t>* textureList = nullptr)
    {
        using namespace VELMOR;
        SPendingLoad* p = StartModelLoad(World.get(), LibraryFor(Folder + name), Folder + name, Folder, file,
                                         wanted, flags);
        void* result = nullptr;
        if (textureList)
        {
            // The body alone, to see the texture list it leaves.
            std::vector<int32_t> slots(MODEL_FILE_MAX_MODELS);
            textureList->assign(MODEL_FILE_MAX_TEXTURES, 0);
            World->LittleEndian = file[0] == 'L';
            if (!World->ModelVertexBuffer)
            {
                World->ModelVertexBuffer = CreateBufferManager(World->Renderer, MODEL_VERTEX_BUFFER_BYTES);
                World->ModelIndexBuffer = CreateBufferManager(World->Renderer, MODEL_INDEX_BUFFER_BYTES);
            }
            uint32_t offset = ENGINE_HEADER_BYTES;
            ReadSceneBody(slots.data(), textureList->data(), World.get(), p, World->ModelVertexBuffer,
                          World->ModelIndexBuffer, file.data(), uint32_t(file.size()), &offset, false);
            textureList->resize(p->TextureCount);
        }
        else
        {
            try
            {
                ProcessModelFile(p, World.get(), nullptr, 0);
            }
            catch (const zvtest::FatalErrorThrown& e)
            {
                if (!BoxExpected)
                    ADD_FAILURE() << "box: " << e.Text;
                throw;
            }
            result = p->Result;
        }
        FreePendingLoad(p, World.get());
        return result;
    }

    // The box a load shows, or "" when it loads.
    std::string LoadBox(const std::vector<uint8_t>& file, std::vector<std::string> wanted = {})
    {
        BoxExpected = true;
        try
        {
            Load(file, std::move(wanted));
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            BoxExpected = false;
            return e.Text;
        }
        BoxExpected = false;
        return "";
    }

    VELMOR::SModel* Model(const std::string& name, const std::string& file = "Test.mdl")
    {
        VELMOR::SModelLibrary* l = LibraryFor(Folder + file);
        return static_cast<VELMOR::SModel*>(l->Pool.GetKeyMap()->Find(HashName(name.c_str())));
    }
};

} // namespace modeltest
