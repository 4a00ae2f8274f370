// Updates from system-memory textures: only the dirty rectangles (their
// union) are copied, and the source is clean afterwards.
#include "platform/gfx/MemoryResources.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace plat::gfx;

namespace
{

// The handle is only the address of a static int, so it is not null and stays valid after the
// return, but nothing may use it as a real window.
SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// Both textures are 8 by 4 in A8 with one level, so one texel is one byte. Source lies in system
// memory and Target in the default pool, the direction UpdateTexture copies in.
struct TextureUpdate : ::testing::Test
{
    NullSystem System;
    std::unique_ptr<Device> Dev;
    Texture* Source = nullptr;
    Texture* Target = nullptr;

    void SetUp() override
    {
        PresentParameters params;
        params.BackBufferWidth = 8;
        params.BackBufferHeight = 8;
        params.Windowed = true;
        Device* d = nullptr;
        ASSERT_EQ(System.CreateDevice(0, DeviceType::Hardware, FakeWindow(), 0, params, &d), Result::Ok);
        Dev.reset(d);
        ASSERT_EQ(Dev->CreateTexture(8, 4, 1, 0, Format::A8, Pool::SystemMem, &Source), Result::Ok);
        ASSERT_EQ(Dev->CreateTexture(8, 4, 1, USAGE_DYNAMIC, Format::A8, Pool::Default, &Target), Result::Ok);
    }
    void TearDown() override
    {
        // The textures go before the device that created them.
        SafeRelease(Source);
        SafeRelease(Target);
        Dev.reset();
    }
    // The lock leaves the dirty state alone, so a test alone decides through AddDirtyRect what the
    // next update copies. Rows are written one by one because the pitch may be wider than 8 bytes.
    void Fill(Texture* t, uint8_t value)
    {
        LockedRect r;
        ASSERT_EQ(t->LockRect(0, 0, r, LOCK_NO_DIRTY_UPDATE), Result::Ok);
        for (uint32_t y = 0; y < 4; ++y)
            std::memset(r.Bits + y * r.Pitch, value, 8);
        t->UnlockRect(0, 0);
    }
    // The target's texels as rows of '.' (0) and '#' (anything else).
    std::string Picture()
    {
        const auto* m = static_cast<MemoryTexture*>(Target);
        std::string out;
        for (uint32_t y = 0; y < 4; ++y)
        {
            for (uint32_t x = 0; x < 8; ++x)
                out += m->LevelData(0, 0)[y * m->LevelPitch(0) + x] ? '#' : '.';
            out += '\n';
        }
        return out;
    }
};

TEST_F(TextureUpdate, CopiesTheUnionOfTheDirtyRectanglesOnce)
{
    Fill(Source, 9);
    // Rectangle a covers columns 1 to 2 of row 0; b, clipped at column 8, covers columns 5 to 7 of
    // row 2. Their bounding box is columns 1 to 7 of rows 0 to 2, so row 1 is copied though
    // neither rectangle touches it.
    const Rect a{1, 0, 3, 1}, b{5, 2, 12, 3}; // b is clipped to the texture
    Source->AddDirtyRect(&a);
    Source->AddDirtyRect(&b);
    ASSERT_EQ(Dev->UpdateTexture(Source, Target), Result::Ok);
    EXPECT_EQ(Picture(), ".#######\n"
                         ".#######\n"
                         ".#######\n"
                         "........\n");
    // Clean now: a second update copies nothing.
    Fill(Target, 0);
    // Source still holds nines and Target was just zeroed, so anything copied here would show as
    // '#'.
    ASSERT_EQ(Dev->UpdateTexture(Source, Target), Result::Ok);
    EXPECT_EQ(Picture(), "........\n........\n........\n........\n");
    // A null rectangle marks the whole texture.
    Source->AddDirtyRect(nullptr);
    ASSERT_EQ(Dev->UpdateTexture(Source, Target), Result::Ok);
    EXPECT_EQ(Picture(), "########\n########\n########\n########\n");
}

TEST_F(TextureUpdate, RefusesTexturesThatDoNotMatch)
{
    Texture* other = nullptr;
    ASSERT_EQ(Dev->CreateTexture(4, 4, 1, 0, Format::A8, Pool::SystemMem, &other), Result::Ok);
    // The texture is made dirty first, so the refusal comes from its 4 by 4 size and not from
    // having nothing to copy.
    other->AddDirtyRect(nullptr);
    EXPECT_EQ(Dev->UpdateTexture(other, Target), Result::InvalidCall);
    EXPECT_EQ(Dev->UpdateTexture(Source, Source), Result::InvalidCall);
    EXPECT_EQ(Dev->UpdateTexture(nullptr, Target), Result::InvalidCall);
    other->Release();
}

} // namespace
