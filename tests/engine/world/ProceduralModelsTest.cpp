// Sprites and strips made in code: their records, their parts and what they
// write into the world's model buffers (null device, read back through the
// buffer locks).
#include "engine/world/ProceduralModels.h"
#include "TexturePackFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/DdsLoader.h"
#include "engine/world/NodeTransforms.h"

#include <cmath>
#include <cstring>

using namespace VELMOR;

namespace
{

struct ProceduralModels : TexturePackFixture
{
    // Reads sizeof(T) bytes at a byte offset. The copy avoids a misaligned access, and the caller
    // picks T to match the field's width: a float at 20, for example, but a uint16_t at 14.
    template <class T> T At(const uint8_t* base, uint32_t offset)
    {
        T v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    const SMeshLod* Level(SModel* m) { return GetNodeMeshData(m, GetModelRoot(m)); }
    // The level hands out the short part; the long record around it is needed for LongWord, and
    // its Part member gives the short fields.
    SLongMeshPart* Part(SModel* m, uint32_t i) { return GetLongPart(GetLevelPart(m, Level(m), i)); }
    // Copies the first part's indices out, three of two bytes for each triangle, so the result
    // stays usable after the buffer is unlocked.
    std::vector<uint16_t> Indices(SModel* m)
    {
        const SMeshPart& p = Part(m, 0)->Part;
        const uint8_t* data = World->ModelIndexBuffer->Lock();
        std::vector<uint16_t> out(p.TriangleCount * 3u);
        std::memcpy(out.data(), data + p.IndexOffset, out.size() * 2);
        World->ModelIndexBuffer->Unlock();
        return out;
    }
};

TEST_F(ProceduralModels, SpriteIsAQuadOfItsWidthAndDepthWithItsTexture)
{
    Dir.Write("Graphics/Sprites/flare.dds", Dds(16));
    SModel* m = CreateSpriteModel(World, "Graphics\\Sprites\\flare.dds", nullptr, 3, 2.0f, 0.0f, 4.0f);
    ASSERT_NE(m, nullptr);
    // Half the diagonal of the 2 by 4 quad: sqrt(4 + 16) / 2, about 2.236.
    EXPECT_FLOAT_EQ(m->Radius, std::sqrt(20.0f) / 2);
    EXPECT_TRUE(m->Flags & MODEL_INSTANCE);
    SModelLibrary* library = GetModelLibrary(World, m);
    ASSERT_NE(library, nullptr);
    // The library is keyed by the folder with its closing backslash, while the root node is named
    // by the file without folder or extension.
    EXPECT_EQ(library->Key, HashName("Graphics\\Sprites\\"));
    // The slot kept in the model must lead back to the same model in the pool.
    EXPECT_EQ(library->Pool.At(GetModelPoolSlot(m)), m);
    EXPECT_EQ(library->Pool.GetKeyMap()->GetCount(), 0u) << "sprites stay out of the key map";
    SModelNode* root = GetModelRoot(m);
    EXPECT_STREQ(GetNodeName(m, root), "flare");
    EXPECT_EQ(root->NameHash, HashName("flare"));
    EXPECT_EQ(root->Transform[NODE_SCALE], 1.0f);
    const float* matrix = GetNodeMatrix(m, root);
    ASSERT_NE(matrix, nullptr);
    // The four diagonal elements of an identity matrix add up to 4.
    EXPECT_EQ(matrix[0] + matrix[5] + matrix[10] + matrix[15], 4.0f);

    // The look-up ignores case. The name count below is 1 although three parts carry the texture's
    // slot: the sprite takes one reference, not one for each part.
    STextureRecord* texture = FindLibraryName(World->Library, "FLARE");
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->Texture, nullptr);
    EXPECT_EQ(GetLibraryNameCount(texture), 1u);
    EXPECT_STREQ(GetTextureFolder(World, texture->FolderIndex), "Graphics\\Sprites\\");

    const uint8_t* vertices = World->ModelVertexBuffer->Lock();
    const uint8_t* indices = World->ModelIndexBuffer->Lock();
    // Each row holds the position and then the two floats at bytes 20 and 24, which stop at
    // 0.99999 instead of reaching 1.
    const float corners[4][5] = {
        {-1, 0, 2, 0, 0}, {1, 0, 2, 0.99999f, 0}, {1, 0, -2, 0.99999f, 0.99999f}, {-1, 0, -2, 0, 0.99999f}};
    EXPECT_EQ(GetLevelPartCount(Level(m)), 3u);
    for (uint32_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE(p);
        SLongMeshPart* part = Part(m, p);
        EXPECT_EQ(part->Part.Word0, 0x54F01141u);
        // Only the first part differs here: 0x1 against 0x11 for the second and third.
        EXPECT_EQ(part->Part.Word1, p ? 0x11u : 0x1u);
        // The fourth argument of the call, 3, is stored from bit 8 up, which gives 0x300.
        EXPECT_EQ(part->Part.Word2, 3u << 8);
        EXPECT_EQ(part->LongWord, 0x100000u);
        EXPECT_EQ(part->Part.Textures[0], GetLibraryNameSlot(texture));
        EXPECT_EQ(part->Part.Textures[6], PART_NO_TEXTURE);
        EXPECT_EQ(part->Part.TriangleCount, 2u);
        EXPECT_EQ(part->Part.VertexCount, 4u);
        auto* material = World->Library->Materials.ItemAs<SMaterial>(part->Part.Material);
        ASSERT_NE(material, nullptr);
        // The three parts share one material and each holds a reference to it.
        EXPECT_EQ(material->RefCount, 3u);
        for (uint32_t v = 0; v < 4; ++v)
        {
            const uint32_t at = part->Part.VertexOffset + v * PROCEDURAL_VERTEX_BYTES;
            EXPECT_EQ(At<float>(vertices, at), corners[v][0]);
            EXPECT_EQ(At<float>(vertices, at + 4), corners[v][1]);
            EXPECT_EQ(At<float>(vertices, at + 8), corners[v][2]);
            EXPECT_EQ(At<float>(vertices, at + 20), corners[v][3]);
            EXPECT_EQ(At<float>(vertices, at + 24), corners[v][4]);
        }
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_EQ(std::memcmp(indices + part->Part.IndexOffset, quad, sizeof quad), 0);
    }
    World->ModelIndexBuffer->Unlock();
    World->ModelVertexBuffer->Unlock();
    // No part borrows another's data: three parts of four vertices, and three parts of six
    // two-byte indices, 36 bytes.
    EXPECT_EQ(GetModelSide(m)->Ranges.VertexBytes, 3 * 4 * PROCEDURAL_VERTEX_BYTES);
    EXPECT_EQ(GetModelSide(m)->Ranges.IndexBytes, 3 * 6 * 2u);
}

// A sprite whose texture comes from its folder's pack takes the colour of
// the pack's entry.
TEST_F(ProceduralModels, PackTexturedSpriteGivesTheEntrysAverageColour)
{
    // DXT1 stores its colours with fewer bits than the input has, so the expected average is taken
    // from the decoded first block and not from 40, 200, 120.
    const std::vector<uint8_t> dds = Dds(8, {40, 200, 120, 255});
    uint32_t pixels[16];
    DecodeDXT1Block(dds.data() + DDS_DATA_OFFSET, pixels);
    // No glow.dds is written to the folder, so the texture can only come from the pack. The pack's
    // own name is different: the entry's name is what has to match.
    Dir.Write("Fx/pic.xpr", Pack({{"glow", dds}}));
    SModel* m = CreateSpriteModel(World, "Fx\\glow.dds", nullptr, 4, 1, 1, 1);
    STextureRecord* texture = FindLibraryName(World->Library, "glow");
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(GetPartTexture(World, m, nullptr), AverageBlock4x4(pixels));
}

TEST_F(ProceduralModels, SpritesOfAFolderShareALibraryAndFollowTheirRequest)
{
    SModel* a = CreateSpriteModel(World, "Fx\\spark.dds", nullptr, 4, 1, 1, 1);
    SModel* b = CreateSpriteModel(World, "Other\\smoke.dds", nullptr, 4, 1, 1, 1);
    SModel* c = CreateSpriteModel(World, "Fx\\spark.dds", nullptr, 4, 1, 1, 1);
    // With 4 as the fourth argument the first word starts with 0x12, where the sprite made with 3
    // has 0x54; the low bits are the same.
    EXPECT_EQ(Part(a, 0)->Part.Word0, 0x12F01141u);
    EXPECT_EQ(GetModelLibrarySlot(a), GetModelLibrarySlot(c));
    EXPECT_NE(GetModelLibrarySlot(a), GetModelLibrarySlot(b));
    // The first and third sprites have the same name but stay two models in one library. They
    // share the texture record, whose count is therefore 2.
    EXPECT_EQ(GetModelLibrary(World, a)->Pool.GetCount(), 2u);
    EXPECT_EQ(GetLibraryNameCount(FindLibraryName(World->Library, "spark")), 2u);

    // The first call with this request makes a hidden model and leaves it in Instance. The second
    // call returns that model, so the pool grows from 2 to 3 and not to 4.
    SModelLoadRequest request{};
    request.Share = request.Hold = request.Mark = 1;
    SModel* d = CreateSpriteModel(World, "Fx\\spark.dds", &request, 4, 1, 1, 1);
    EXPECT_EQ(request.Instance, d);
    EXPECT_TRUE(d->Word0 & MODEL_WORD0_HIDDEN);
    EXPECT_EQ(CreateSpriteModel(World, "Fx\\spark.dds", &request, 4, 1, 1, 1), d) << "the request's instance";
    EXPECT_EQ(GetModelLibrary(World, a)->Pool.GetCount(), 3u);
    EXPECT_EQ(PendingLoadsInUse(), 0u);
}

TEST_F(ProceduralModels, StripAlphaModesAndVertices)
{
    // The fourth float is 9 in each point so that it would stand out if it reached a vertex; the
    // alpha expected at byte 20 comes from the mode alone.
    const float points[4][4] = {{1, 2, -3, 9}, {-4, 0, 1, 9}, {0.5f, 0, 0, 9}, {0, -2, 2, 9}};
    struct SCase
    {
        uint32_t Mode;
        float Alpha[4];
    };
    // Mode 0 makes each vertex 1, mode 1 only the odd ones, mode 2 only the even ones.
    const SCase cases[] = {{0, {1, 1, 1, 1}}, {1, {0, 1, 0, 1}}, {2, {1, 0, 1, 0}}};
    // All bits set means that no strip has been made yet, so the first round has no library slot
    // to compare with.
    uint32_t library = 0xFFFFFFFF;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Mode);
        const std::string name = "WetReflection" + std::to_string(c.Mode);
        SModel* m = CreateStripModel(World, name.c_str(), 2, &points[0][0], 4, c.Mode);
        ASSERT_NE(m, nullptr);
        // The 4 is the absolute x of the second point. That point's distance from the origin would
        // be sqrt(17), about 4.12, so the radius is not a distance to the farthest point.
        EXPECT_EQ(m->Radius, 4.0f);
        SModelLibrary* lib = GetModelLibrary(World, m);
        EXPECT_EQ(lib->Key, STRIP_LIBRARY_KEY);
        // Unlike sprites, strips can be found in their pool by the hash of their name.
        EXPECT_EQ(lib->Pool.FindByKey(HashName(name.c_str())), m);
        if (library != 0xFFFFFFFF)
            EXPECT_EQ(GetModelLibrarySlot(m), library);
        library = GetModelLibrarySlot(m);
        const SLongMeshPart* part = Part(m, 0);
        EXPECT_EQ(part->Part.Word0, 0x54C01141u);
        EXPECT_EQ(part->Part.Word1, 0x180u);
        EXPECT_EQ(part->Part.Word2, 29u << 8);
        EXPECT_EQ(part->LongWord, 0x100000u);
        EXPECT_EQ(part->Part.Textures[0], PART_NO_TEXTURE);
        const uint8_t* v = World->ModelVertexBuffer->Lock();
        for (uint32_t i = 0; i < 4; ++i)
        {
            const uint32_t at = part->Part.VertexOffset + i * PROCEDURAL_VERTEX_BYTES;
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(At<float>(v, at + 4 * k), points[i][k]);
            // The three 16-bit values at 12, 14 and 16 are 0, the largest positive signed value
            // and 0, whatever the mode.
            EXPECT_EQ(At<uint16_t>(v, at + 12), 0u);
            EXPECT_EQ(At<uint16_t>(v, at + 14), 0x7FFFu);
            EXPECT_EQ(At<uint16_t>(v, at + 16), 0u);
            EXPECT_EQ(At<float>(v, at + 20), c.Alpha[i]);
            EXPECT_EQ(At<float>(v, at + 24), 0.0f);
        }
        World->ModelVertexBuffer->Unlock();
    }
}

// Triangle t runs through vertices t .. t + 2; an odd count gets its last
// triangle, and counts past the points never index past the last vertex.
TEST_F(ProceduralModels, StripIndicesPairTrianglesIntoQuads)
{
    // Six points of four floats, the most a case below uses. Their values don't matter, as only
    // indices and counts are checked.
    std::vector<float> points(6 * 4, 0.0f);
    struct SCase
    {
        uint32_t Triangles, Vertices;
        std::vector<uint16_t> Indices;
    };
    // In the first case triangle 1 covers vertices 1, 2, 3 but is written 1, 3, 2, which keeps its
    // winding equal to that of triangle 0. In the third case triangle 2 would need vertex 4 of
    // only four, so the index is held at 3 and the triangle 2, 3, 3 has no area.
    const SCase cases[] = {
        {4, 6, {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}},
        {3, 5, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {3, 4, {0, 1, 2, 1, 3, 2, 2, 3, 3}},
        {1, 2, {0, 1, 1}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Triangles);
        SModel* m = CreateStripModel(World, "WetReflectionOver", c.Triangles, points.data(), c.Vertices, 0);
        EXPECT_EQ(Part(m, 0)->Part.TriangleCount, c.Triangles);
        // Three two-byte indices make six bytes for each triangle, also for those without area.
        EXPECT_EQ(GetModelSide(m)->Ranges.IndexBytes, c.Triangles * 6);
        EXPECT_EQ(Indices(m), c.Indices);
    }
}

} // namespace
