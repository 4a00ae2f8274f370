/*
 * Drives the renderer's state setters and draw calls on a device that logs its calls as text, then
 * compares the logged lines or the shader constants the device holds. Take hands back the lines
 * matching its words, and lines already returned do not come back, so each check sees what
 * happened since the last one. Most tests repeat a call with the same arguments to see whether the
 * renderer remembers the last value or passes it on again. What a test binds it also unbinds
 * before the release, so neither device nor renderer is left pointing at a freed resource.
 */
#include "ResourceFixture.h"
#include "engine/render/TextureRecord.h"

#include <string>
#include <vector>

using namespace VELMOR;
using Lines = std::vector<std::string>;

namespace
{
struct DrawCalls : ResourceFixture
{
};
} // namespace

TEST_F(DrawCalls, SelectionsReachTheDeviceOnlyWhenTheyChange)
{
    plat::gfx::Texture* t = nullptr;
    ASSERT_EQ(Dev().CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, &t),
              plat::gfx::Result::Ok);
    Take();
    // Two equal calls leave one logged line: the renderer remembers what stage 2 holds and drops
    // the repeat.
    Render->SetTexture(t, 2, 0, 0);
    Render->SetTexture(t, 2, 0, 0);
    EXPECT_EQ(Take({"SetTexture"}), (Lines{"SetTexture 2 set"}));
    Render->SetTexture(nullptr, 2, 0, 0);
    t->Release();

    // The result tells whether the device was called. Four calls here answer true and four lines
    // are logged; the repeated 39 answers false and logs nothing.
    EXPECT_TRUE(Render->SetPixelShader(-1));
    EXPECT_TRUE(Render->SetPixelShader(-1)); // -1 is applied at every call
    EXPECT_TRUE(Render->SetPixelShader(39));
    EXPECT_FALSE(Render->SetPixelShader(39));
    EXPECT_TRUE(Render->SetPixelShader(40));
    EXPECT_EQ(Take({"SetPixelShader"}).size(), 4u);

    plat::gfx::IndexBuffer* ib = Render->CreateIndexBuffer(12);
    Render->SetIndexBuffer(ib, 0);
    Render->SetIndexBuffer(ib, 0);
    Render->SetIndexBuffer(nullptr, 0);
    EXPECT_EQ(Take({"SetIndices"}), (Lines{"SetIndices set", "SetIndices null"}));
    Render->ReleaseIndexBuffer(ib);
}

TEST_F(DrawCalls, TileScaleAndUvTransformUploadOnChange)
{
    // Each byte of the word is divided by 256, lowest byte first: 0x80402010 gives 16/256, 32/256,
    // 64/256 and 128/256. With the whole word zero the first two components stay 0, but the last
    // two become 1.
    Render->SetTileScale(0x00000000);
    const float* c39 = Dev().GetVertexConstant(39);
    EXPECT_EQ(c39[0], 0.0f);
    EXPECT_EQ(c39[1], 0.0f);
    EXPECT_EQ(c39[2], 1.0f);
    EXPECT_EQ(c39[3], 1.0f);
    Render->SetTileScale(0x00000000);
    Render->SetTileScale(0x80402010);
    EXPECT_EQ(Take({"SetVertexShaderConstantF 39"}),
              (Lines{"SetVertexShaderConstantF 39 1 [0 0 1 1]",
                     "SetVertexShaderConstantF 39 1 [0.0625 0.125 0.25 0.5]"}));

    // The first flag negates the third component and the second flag the fourth. The middle call
    // repeats the first, so three calls make two uploads.
    Render->SetUvTransform(false, true, 0, 0, 1, 1);
    Render->SetUvTransform(false, true, 0, 0, 1, 1);
    Render->SetUvTransform(true, false, 0, 0, 1, 1);
    EXPECT_EQ(Take({"SetVertexShaderConstantF 38"}), (Lines{"SetVertexShaderConstantF 38 1 [0 0 1 -1]",
                                                            "SetVertexShaderConstantF 38 1 [0 0 -1 1]"}));
    Render->ResetDrawState(0); // forgets what was uploaded
    Take();
    // These are the arguments of the last upload, so only the reset in between can make them go
    // out again.
    Render->SetUvTransform(true, false, 0, 0, 1, 1);
    EXPECT_EQ(Take({"SetVertexShaderConstantF 38"}).size(), 1u);
}

TEST_F(DrawCalls, UserPrimitivesAndIndexedDraws)
{
    const float v[3 * 6] = {};
    const uint16_t idx[3] = {0, 1, 2};
    Render->DrawUserPrimitives(2, 1, 1, 0, nullptr, v, 24); // type 2 draws nothing
    Render->DrawUserPrimitives(0, 1, 0, 0, idx, v, 24);     // indexed, no triangles
    // A strip of two triangles takes four vertices, 64 bytes at this stride, which fit in the 72
    // bytes of v.
    Render->DrawUserPrimitives(1, 2, 0, 0, nullptr, v, 16);
    Render->DrawUserPrimitives(7, 3, 1, 0, idx, v, 16);
    // Without triangles the call still answers Ok but logs no draw. The next call passes 30
    // vertices, 10 triangles and start index 6, which the device logs in the order 30 6 10.
    EXPECT_EQ(Render->DrawIndexedTriangles(3, 0, 0, 0), plat::gfx::Result::Ok);
    Render->DrawIndexedTriangles(30, 10, 6, 0);
    EXPECT_EQ(Take({"Draw"}), (Lines{"DrawPrimitiveUP TriangleStrip 2 stride=16",
                                     "DrawIndexedPrimitiveUP TriangleList 0 3 1 stride=16",
                                     "DrawIndexedPrimitive TriangleList 0 0 30 6 10"}));
}

TEST_F(DrawCalls, VertexSourceBindsStreamsWithTheFormatsStrides)
{
    plat::gfx::VertexBuffer* a = Render->CreateVertexBuffer(1024, false);
    plat::gfx::VertexBuffer* b = Render->CreateVertexBuffer(1024, false);
    Take();
    // Format 1, with a bound from byte 64 and b from byte 16. The strides 28 and 8 are not passed
    // in; they follow from the format.
    const SVertexStream two{1, 64, a, 5, 0, 16, b};
    Render->SetVertexSource(2, &two, false, 0);
    EXPECT_EQ(Take({"SetStreamSource"}),
              (Lines{"SetStreamSource 0 set 64 28", "SetStreamSource 1 set 16 8"}));
    // No shader files here: an empty shader slot leaves shader and declaration as they were.
    EXPECT_EQ(Dev().GetVertexDeclaration(), nullptr);
    Render->SelectVertexShader(-1, 1, 2);
    EXPECT_EQ(Dev().GetVertexDeclaration(), Render->GetResources().Formats[1].TwoStreams);
    const SVertexStream one{4, 0, a, 5, 0, 0, nullptr};
    // Going from two streams to one empties stream 1. On the repeat stream 1 is already empty and
    // is left alone, while stream 0 is bound again even though nothing changed.
    Render->SetVertexSource(1, &one, false, 0);
    EXPECT_EQ(Take({"SetStreamSource"}), (Lines{"SetStreamSource 0 set 0 24", "SetStreamSource 1 null 0 0"}));
    Render->SetVertexSource(1, &one, false, 0);
    EXPECT_EQ(Take({"SetStreamSource"}), (Lines{"SetStreamSource 0 set 0 24"}));
    // Without a source both streams and the vertex shader are cleared, and stream 1 is cleared
    // again although it was already empty.
    Render->SetVertexSource(0, nullptr, true, 0);
    EXPECT_EQ(Take({"SetStreamSource", "SetVertexShader"}),
              (Lines{"SetStreamSource 0 null 0 0", "SetVertexShader null", "SetStreamSource 1 null 0 0"}));
    Render->ReleaseVertexBuffer(a);
    Render->ReleaseVertexBuffer(b);
}

TEST_F(DrawCalls, ConstantRegistersAndTheViewport)
{
    float m[16];
    // Each element equals its index, so a constant shows which element landed there: 15 is the
    // last of a 4 x 4 matrix, 11 the end of the third row.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    Render->SetViewProjection(m);
    Render->SetWorldMatrix(m);
    Render->SetShadowMatrix(true, m);
    EXPECT_EQ(Dev().GetVertexConstant(4)[3], 15.0f);
    EXPECT_EQ(Dev().GetVertexConstant(11)[3], 11.0f);
    EXPECT_EQ(Dev().GetVertexConstant(12)[0], 0.0f); // a 4 x 3 matrix fills three registers
    EXPECT_EQ(Dev().GetVertexConstant(21)[0], 0.0f);
    EXPECT_EQ(Dev().GetVertexConstant(24)[3], 15.0f);
    const float noise[4] = {1, 2, 3, 4};
    Render->SetNoiseConstants(noise);
    EXPECT_EQ(Dev().GetVertexConstant(8)[3], 4.0f);
    EXPECT_LE(Dev().GetPixelConstant(26)[0], 1.0f);

    // Fractions are cut off: the device gets the whole numbers 0, 0, 639 and 479.
    const float rect[4] = {0.5f, 0.5f, 639.9f, 479.9f};
    Take();
    Render->SetViewport(rect, 1.0f);
    EXPECT_EQ(Take({"SetViewport"}), (Lines{"SetViewport 0 0 639 479 0 1"}));
}

TEST_F(DrawCalls, UpdateDrawKeyStoresOnlyTheFirstDifferingWord)
{
    Render->ResetDrawState(0);
    // All three words differ from the reset key and each call stores one, so the same call answers
    // true three times before the words match.
    EXPECT_TRUE(Render->UpdateDrawKey(1, 2, 3, 255));
    EXPECT_TRUE(Render->UpdateDrawKey(1, 2, 3, 255));
    EXPECT_TRUE(Render->UpdateDrawKey(1, 2, 3, 255));
    EXPECT_FALSE(Render->UpdateDrawKey(1, 2, 3, -1)); // none selected, none asked for
    // The words match now, but 39 is not the selected pixel shader; once SetPixelShader selects
    // it, the same call answers false.
    EXPECT_TRUE(Render->UpdateDrawKey(1, 2, 3, 39));
    Render->SetPixelShader(39);
    EXPECT_FALSE(Render->UpdateDrawKey(1, 2, 3, 39));
    // Two words changed, so it takes two calls to store them, and the third finds nothing new.
    EXPECT_TRUE(Render->UpdateDrawKey(1, 9, 9, 39));
    EXPECT_TRUE(Render->UpdateDrawKey(1, 9, 9, 39));
    EXPECT_FALSE(Render->UpdateDrawKey(1, 9, 9, 39));
}

TEST_F(DrawCalls, CopyTextureToTargetTakesTheTargetsSize)
{
    STextureRecord src, dst;
    // The width sits above bit 12 and the height below it: the second record is 128 x 64, as the
    // logged target shows.
    src.SizeWord = 32u << 12 | 16u;
    dst.SizeWord = 128u << 12 | 64u;
    ASSERT_TRUE(Render->CreateRenderTexture(&src));
    ASSERT_TRUE(Render->CreateRenderTexture(&dst));
    plat::gfx::Surface* target = nullptr;
    ASSERT_EQ(dst.Texture->GetSurfaceLevel(0, &target), plat::gfx::Result::Ok);
    Take();
    Render->CopyTextureToTarget(src.Texture, target, 39, true, 0, -1, -1, 0);
    const Lines lines =
        Take({"SetRenderTarget", "SetViewport", "SetVertexShaderConstantF 48", "Clear", "DrawPrimitive"});
    // Register 48 holds -1/128 and 1/64. Clip space is two units wide, so that is half a target
    // pixel along each axis.
    EXPECT_EQ(lines, (Lines{"SetRenderTarget 0 128x64", "SetViewport 0 0 128 64 0 1",
                            "SetVertexShaderConstantF 48 1 [-0.0078125 0.015625 0 0]",
                            "Clear 1 0x00000000 1 0", "DrawPrimitive TriangleList 0 2"}));
    EXPECT_EQ(Dev().GetStream(0).Buffer, Render->GetResources().ScreenQuadBuffer);
    EXPECT_EQ(Dev().GetStream(0).Stride, 20u);
    // A null source or a width of 0 draws nothing, whereas -1 for both sizes, as above, means the
    // whole target.
    Render->CopyTextureToTarget(nullptr, target, 39, true, 0, -1, -1, 0);
    Render->CopyTextureToTarget(src.Texture, target, 39, true, 0, 0, 16, 0);
    EXPECT_TRUE(Take({"DrawPrimitive"}).empty());
    Dev().SetRenderTarget(0, nullptr);
    target->Release();
    Render->SetTexture(nullptr, 0, 0, 0);
    Render->ReleaseTexture(&src);
    Render->ReleaseTexture(&dst);
}
