// The sample model files loaded on the GL device: the model buffers, read
// back through their locks, hold every part's converted vertices and its
// indices at the part's rebased offsets. The read-back data of each part go
// to the test's output folder.
#include "ModelFileFixture.h"

#include "WorldGlFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/VertexFormats.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

using namespace VELMOR;

namespace
{

// Each sample file goes through ProcessModelFile into a library of its own, while the vertex and
// index buffers are shared by the whole world. The test then walks the loaded node trees beside
// the definitions the files were made from, and finds each part's bytes through its offsets. What
// a vertex must look like depends on whether the device format differs from the file's format. A
// line per part is dumped on the way, and the texture records are checked once the last file is
// in.
struct ModelFileGl : WorldGlFixture
{
    // Allocates a new library on each call without looking for one of the same path, so call it
    // once per path. The empty wanted list asks for the whole file. The pending load points into
    // the caller's bytes, and it is freed before the return, so a temporary vector may be passed.
    SModelLibrary* Load(const std::string& path, const std::string& folder, const std::vector<uint8_t>& file)
    {
        const int32_t slot = AllocModelLibrary(World.get());
        SModelLibrary* library = World->Libraries[slot];
        library->Key = HashName(path.c_str());
        library->Pool.EnsureKeyMap();
        SPendingLoad* p = modeltest::StartModelLoad(World.get(), library, path, folder, file, {});
        ProcessModelFile(p, World.get(), nullptr, 0);
        FreePendingLoad(p, World.get());
        return library;
    }
};

// Copies the bytes because a position inside a vertex buffer is no float object to be read through
// a cast pointer.
float Float(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The left shift puts bit 9 in the sign place and drops whatever lies above it, so the caller need
// not mask off the neighbouring components. 0x1FF gives 511, 0x200 gives -512 and 0x3FF gives -1.
int32_t SignExtend10(uint32_t v)
{
    return int32_t(v << 22) >> 22;
}

// The first texture coordinate's place in a converted format: after the tangent, if any.
uint32_t DeviceUvOffset(uint32_t format)
{
    // Position takes 12 bytes and the normal 8, which puts the coordinate at 20; a tangent of 8
    // more bytes moves it to 28.
    return format == 10 || format == 12 || format == 14 ? 28 : 20;
}

} // namespace

TEST_F(ModelFileGl, SampleModelFilesHoldConvertedVerticesAndRebasedIndices)
{
    std::ofstream dump(zvtest::OutputDir() / "model_buffers.txt");
    // Nodes without a mesh are passed over below, so this count shows at the end that parts were
    // compared at all.
    uint32_t partsChecked = 0;
    for (const modeltest::SSampleModelFile& sample : modeltest::SampleModelFiles())
    {
        // "Graphics/Cars/Sparrow.mdl": the folder "Graphics\Cars\" holds its "pic" folder.
        std::string folder = sample.Path.substr(0, sample.Path.rfind('/') + 1);
        // The trailing separator is kept, as texture lookup names are the folder with the name
        // appended directly. The disk read below still uses the path with forward slashes.
        std::replace(folder.begin(), folder.end(), '/', '\\');
        SModelLibrary* library =
            Load(folder + sample.Name + ".mdl", folder,
                 zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample" / sample.Path));
        ASSERT_EQ(library->Pool.GetCount(), sample.File.Models.size()) << sample.Name;
        // Part offsets count from the start of the whole buffer, not from this file's share of it.
        // Both locks span the checks of this file's models and end before the next file is loaded
        // into the same buffers.
        const uint8_t* vertices = World->ModelVertexBuffer->Lock();
        const uint8_t* indices = World->ModelIndexBuffer->Lock();
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(indices, nullptr);
        for (const zvtools::SModelDef& def : sample.File.Models)
        {
            // A model is keyed by the name of its root node, which is the definition's node 0.
            SModel* model =
                static_cast<SModel*>(library->Pool.GetKeyMap()->Find(HashName(def.Nodes[0].Name.c_str())));
            ASSERT_NE(model, nullptr) << def.Nodes[0].Name;
            CNodeWalk walk(model);
            while (SModelNode* node = walk.Next())
            {
                const SMeshLod* first = GetNodeMeshData(model, node);
                if (!first)
                    continue;
                const zvtools::SModelNodeDef* nodeDef = nullptr;
                // Nodes are matched by name, so the check does not depend on the order of the
                // walk.
                for (const zvtools::SModelNodeDef& n : def.Nodes)
                    if (n.Name == GetNodeName(model, node))
                        nodeDef = &n;
                ASSERT_NE(nodeDef, nullptr);
                ASSERT_EQ(GetLevelCount(first), nodeDef->Levels.size());
                for (uint32_t l = 0; l < GetLevelCount(first); ++l)
                    for (uint32_t p = 0; p < GetLevelPartCount(first + l); ++p)
                    {
                        const SMeshPart* part = GetLevelPart(model, first + l, p);
                        const zvtools::SModelPartDef& pd = nodeDef->Levels[l].Parts[p];
                        uint32_t stride = 0;
                        // The stride is that of the converted vertex, not of the one in the file:
                        // format 0 has 24 bytes in the file and 28 on the device, as format 1.
                        const uint32_t device =
                            FindVertexElementFormat(0, pd.Format, &stride, nullptr, nullptr);
                        dump << sample.Name << " " << GetNodeName(model, node) << " level " << l << " part "
                             << p << " format " << pd.Format << "->" << device << " at " << part->VertexOffset
                             << ":";
                        for (uint32_t v = 0; v < pd.Vertices.size(); ++v)
                        {
                            const uint8_t* at = vertices + part->VertexOffset + v * stride;
                            const zvtools::SModelVertex& want = pd.Vertices[v];
                            // Conversion leaves the position as it was, so exact equality is right
                            // for both kinds of format.
                            for (uint32_t c = 0; c < 3; ++c)
                                EXPECT_EQ(Float(at + 4 * c), want.Position[c])
                                    << sample.Name << " part " << p;
                            if (device != pd.Format)
                            {
                                // Packed components become 16-bit ones (511 -> 32767).
                                const uint32_t packed = zvtools::PackModelNormal(want.Normal);
                                for (uint32_t c = 0; c < 3; ++c)
                                {
                                    int16_t got;
                                    std::memcpy(&got, at + 12 + 2 * c, 2);
                                    // Component c starts at bit 10 * c; the bits of later
                                    // components still above it are dropped by SignExtend10.
                                    EXPECT_EQ(got, ConvertPackedComponent(SignExtend10(packed >> (10 * c))));
                                }
                                const uint32_t uv = DeviceUvOffset(device);
                                EXPECT_EQ(Float(at + uv), want.Uv[0]);
                                EXPECT_EQ(Float(at + uv + 4), want.Uv[1]);
                            }
                            else
                            {
                                // A format the device takes as it is must arrive byte for byte, so
                                // the definition is encoded again and compared whole.
                                std::vector<uint8_t> stored(zvtools::ModelVertexSize(pd.Format));
                                zvtools::EncodeModelVertex(pd.Format, want, stored.data());
                                EXPECT_EQ(std::memcmp(at, stored.data(), stored.size()), 0);
                            }
                            if (v == 0)
                                dump << " (" << Float(at) << ", " << Float(at + 4) << ", " << Float(at + 8)
                                     << ")";
                        }
                        dump << " indices at " << part->IndexOffset << ":";
                        for (uint32_t i = 0; i < pd.Indices.size(); ++i)
                        {
                            // Index values stay relative to the part's own first vertex. Loading
                            // moves the part's offsets, not the numbers in the index list.
                            EXPECT_EQ(LoadHalf16(indices + part->IndexOffset + 2 * i), pd.Indices[i]);
                            if (i < 6)
                                dump << " " << LoadHalf16(indices + part->IndexOffset + 2 * i);
                        }
                        dump << "\n";
                        ++partsChecked;
                    }
            }
        }
        World->ModelIndexBuffer->Unlock();
        World->ModelVertexBuffer->Unlock();
    }
    EXPECT_GT(partsChecked, 10u);
    // The files' textures came from their folders' packs or lay beside them.
    CResourceLibrary* r = World->Library;
    // A free slot of the name pool yields null and is skipped, so the loop runs over the capacity
    // rather than the count.
    for (uint32_t i = 0; i < r->Names.GetCapacity(); ++i)
        if (const STextureRecord* t = r->Names.ItemAs<STextureRecord>(i))
            EXPECT_NE(t->Texture, nullptr) << t->Name;
    EXPECT_GT(r->Names.GetCount(), 10u);
    // Every model's ranges lie inside the device buffers.
    EXPECT_LE(World->ModelVertexBuffer->Used, World->ModelVertexBuffer->Size);
    EXPECT_NE(World->ModelVertexBuffer->VertexBuffer, nullptr);
    EXPECT_NE(World->ModelIndexBuffer->IndexBuffer, nullptr);
}
