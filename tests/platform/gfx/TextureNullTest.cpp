/*
 * Checks textures made by the null device, whose pixels lie in memory and can be read back without
 * a GPU. A test creates a texture, locks a level, writes through the returned pointer and unlocks,
 * then casts to MemoryTexture to see the pixels or whether a level waits to be given to the
 * device. Creation and filling also run from several threads at once. The last test checks that
 * fixed-function draws reach the log with their arguments.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/gfx/MemoryTexture.h"
#include "platform/gfx/NullSystem.h"

using namespace plat::gfx;

namespace
{
SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

struct TextureFixture : ::testing::Test
{
    // Outlives Dev, as members are destroyed in reverse order.
    NullSystem System;
    std::unique_ptr<Device> Dev;

    void SetUp() override
    {
        PresentParameters params;
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 4;
        params.Windowed = true;
        Device* d = nullptr;
        ASSERT_EQ(System.CreateDevice(0, DeviceType::Hardware, FakeWindow(), 0, params, &d), Result::Ok);
        Dev.reset(d);
        System.Log->Take();
    }
};
} // namespace

TEST_F(TextureFixture, TexturesHaveLevelsThatLockAsArgbWords)
{
    struct Case
    {
        uint32_t w, h, levels, expectLevels;
    };
    // Zero levels asks for the full chain down to 1 x 1: a width of 16 halves to 8, 4, 2 and 1, so
    // five levels. A nonzero count is taken as given.
    const Case cases[] = {{16, 4, 0, 5}, {16, 4, 1, 1}, {1, 1, 0, 1}, {300, 20, 3, 3}};
    for (const Case& c : cases)
    {
        Texture* t = nullptr;
        ASSERT_EQ(Dev->CreateTexture(c.w, c.h, c.levels, 0, Format::A8R8G8B8, &t), Result::Ok);
        EXPECT_EQ(t->GetLevelCount(), c.expectLevels) << c.w << "x" << c.h;
        const SurfaceDesc last = t->GetLevelDesc(c.expectLevels - 1);
        EXPECT_EQ(last.Width, std::max(c.w >> (c.expectLevels - 1), 1u));
        EXPECT_EQ(t->GetLevelDesc(c.expectLevels).PixelFormat, Format::Unknown);
        t->Release();
    }

    Texture* t = nullptr;
    ASSERT_EQ(Dev->CreateTexture(8, 4, 1, 0, Format::X8R8G8B8, &t), Result::Ok);
    auto* memory = static_cast<MemoryTexture*>(t);
    EXPECT_EQ(memory->TakeDirtyLevels(), 1u); // new levels are to be given to the device once
    EXPECT_EQ(memory->TakeDirtyLevels(), 0u);
    LockedRect locked;
    const Rect part{2, 1, 4, 3};
    ASSERT_EQ(t->LockRect(0, locked, &part, 0), Result::Ok);
    // Bits points at the rectangle's first texel, (2, 1), while the pitch is still that of the
    // whole row, 8 * 4 = 32 bytes. The write therefore lands at word 1 * 8 + 2 = 10.
    EXPECT_EQ(locked.Pitch, 32);
    static_cast<uint32_t*>(locked.Bits)[0] = 0x12345678;
    t->UnlockRect(0);
    EXPECT_EQ(memory->LevelPixels(0)[1 * 8 + 2], 0x12345678u);
    EXPECT_EQ(memory->TakeDirtyLevels(), 1u);
    ASSERT_EQ(t->LockRect(0, locked, nullptr, LOCK_READ_ONLY), Result::Ok);
    t->UnlockRect(0);
    EXPECT_EQ(memory->TakeDirtyLevels(), 0u); // reading changes nothing
    // Reaches past the 8 texels of the row, so the lock is refused rather than clipped.
    const Rect outside{6, 0, 9, 1};
    EXPECT_EQ(t->LockRect(0, locked, &outside, 0), Result::InvalidCall);
    EXPECT_EQ(t->LockRect(1, locked, nullptr, 0), Result::InvalidCall);
    t->Release();

    // t still holds the released pointer here; a refused creation overwrites it with null.
    EXPECT_EQ(Dev->CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, &t), Result::InvalidCall);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(Dev->CreateTexture(4, 4, 1, 0, Format::R5G6B5, &t), Result::InvalidCall);
    EXPECT_EQ(Dev->CreateTexture(100000, 4, 1, 0, Format::A8R8G8B8, &t), Result::InvalidCall);
}

TEST_F(TextureFixture, LoaderThreadsMakeAndFillTextures)
{
    std::vector<std::thread> threads;
    // One slot for each thread, sized beforehand, so the threads share no element and need no
    // lock; join comes before the slots are read. A slot left null means creation failed, which
    // the main thread then reports.
    std::vector<Texture*> made(4, nullptr);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i]
            {
                Texture* t = nullptr;
                if (Dev->CreateTexture(64, 64, 0, 0, Format::A8R8G8B8, &t) != Result::Ok)
                    return;
                LockedRect locked;
                if (t->LockRect(0, locked, nullptr, 0) == Result::Ok)
                {
                    static_cast<uint32_t*>(locked.Bits)[0] = uint32_t(i);
                    t->UnlockRect(0);
                }
                made[size_t(i)] = t;
            });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < made.size(); ++i)
    {
        ASSERT_NE(made[i], nullptr);
        EXPECT_EQ(static_cast<MemoryTexture*>(made[i])->LevelPixels(0)[0], uint32_t(i));
        made[i]->Release();
    }
    EXPECT_EQ(static_cast<NullDevice&>(*Dev).TexturesCreated(), 4u);
}

TEST_F(TextureFixture, FixedFunctionDrawsAreLogged)
{
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    Dev->SetFVF(FVF_XYZ_DIFFUSE_TEX1);
    Dev->SetTransform(TransformState::Projection, m);
    // Four vertices of 24 bytes, enough for both draws: the single line takes 2 * 16 = 32 bytes.
    const float vertices[24] = {};
    const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    EXPECT_EQ(Dev->DrawPrimitiveUP(PrimitiveType::LineList, 1, vertices, 16), Result::Ok);
    EXPECT_EQ(Dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, indices, vertices, 24),
              Result::Ok);
    // Zero primitives is refused, yet the call is still logged.
    EXPECT_EQ(Dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 0, vertices, 24), Result::InvalidCall);
    EXPECT_EQ(System.Log->Take(),
              (std::vector<std::string>{
                  "SetFVF 0x142", "SetTransform Projection", "DrawPrimitiveUP LineList 1 stride 16",
                  "DrawIndexedPrimitiveUP TriangleList 4 vertices from 0, 2 primitives, stride 24",
                  "DrawPrimitiveUP TriangleList 0 stride 24"}));
    auto& null = static_cast<NullDevice&>(*Dev);
    EXPECT_EQ(null.GetFVF(), 0x142u);
    EXPECT_FLOAT_EQ(null.GetTransform(TransformState::Projection)[13], 6.0f);
    // A strip of n triangles takes n + 2 vertices. The strides below are 5 and 4 words of four
    // bytes, and an unknown layout gives 0.
    EXPECT_EQ(VerticesOfPrimitives(PrimitiveType::TriangleStrip, 2), 4u);
    EXPECT_EQ(VertexLayoutStride(FVF_XYZRHW_DIFFUSE), 20u);
    EXPECT_EQ(VertexLayoutStride(FVF_XYZ_DIFFUSE), 16u);
    EXPECT_EQ(VertexLayoutStride(0x999), 0u);
}
