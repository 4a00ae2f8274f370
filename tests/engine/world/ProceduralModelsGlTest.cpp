// Sprites and strips on the GL device: their vertices and indices, read back
// from the world's model buffers, are the ones written.
#include "WorldGlFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ProceduralModels.h"
#include "engine/world/World.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace VELMOR;

namespace
{

struct ProceduralModelsGl : WorldGlFixture
{
    zvtest::MessageBoxCapture Boxes;

    // Copies the four bytes out rather than casting the pointer, so reading at an arbitrary byte
    // offset breaks no alignment or aliasing rule.
    static float F(const uint8_t* p)
    {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    static uint16_t H(const uint8_t* p)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    // Reaches part i through the mesh data of the root node, so only parts that hang on the root
    // can be asked for.
    static const SMeshPart* Part(SModel* m, uint32_t i)
    {
        return GetLevelPart(m, GetNodeMeshData(m, GetModelRoot(m)), i);
    }
};

TEST_F(ProceduralModelsGl, SpriteAndStripVerticesReadBackFromTheModelBuffer)
{
    SModel* sprite = CreateSpriteModel(World.get(), "Graphics\\Sprites\\none.dds", nullptr, 3, 2, 0, 4);
    // Each point takes four floats; only the first three are expected back as the position.
    const float points[3][4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    SModel* strip = CreateStripModel(World.get(), "WetReflection", 1, &points[0][0], 3, 1);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(World->ModelVertexBuffer->HasDeviceBuffer());
    const uint8_t* v = World->ModelVertexBuffer->Lock();
    const uint8_t* ix = World->ModelIndexBuffer->Lock();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(ix, nullptr);

    // The extents 2, 0 and 4 are halved around the origin: x is -1 or 1, y stays 0, z is 2 or -2.
    const float corners[4][3] = {{-1, 0, 2}, {1, 0, 2}, {1, 0, -2}, {-1, 0, -2}};
    for (uint32_t p = 0; p < SPRITE_PART_COUNT; ++p)
    {
        const SMeshPart* part = Part(sprite, p);
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(F(v + part->VertexOffset + k * PROCEDURAL_VERTEX_BYTES + 4 * c), corners[k][c]);
        EXPECT_EQ(F(v + part->VertexOffset + 2 * PROCEDURAL_VERTEX_BYTES + 20), 0.99999f);
        // Both triangles share the edge from 0 to 2. The indices count from the part's own first
        // vertex, so they are the same for each part.
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(H(ix + part->IndexOffset + 2 * k), quad[k]);
    }
    const SMeshPart* part = Part(strip, 0);
    for (uint32_t k = 0; k < 3; ++k)
    {
        const uint8_t* at = v + part->VertexOffset + k * PROCEDURAL_VERTEX_BYTES;
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(F(at + 4 * c), points[k][c]);
        EXPECT_EQ(H(at + 14), 0x7FFFu);
        // Alpha mode 1 gives 0 to even vertices and 1 to odd ones, here 0, 1, 0.
        EXPECT_EQ(F(at + 20), k & 1 ? 1.0f : 0.0f);
    }
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(H(ix + part->IndexOffset + 2 * k), k);
    // The pointers v and ix are used only between the locks and these unlocks.
    World->ModelIndexBuffer->Unlock();
    World->ModelVertexBuffer->Unlock();
}

} // namespace
