/*
 * Checks the seam through which the 2D layer is made, configured and started on a device that
 * belongs to the renderer, using a null device that logs its calls. The first test goes the whole
 * way: create by version, set the sizes, initiate, draw, shut down, release. The second leaves out
 * the seam and wraps the device in an HgeGfxDevice itself, to count the draws made with each
 * program. The layer is counted by references across the process, so both tests end by expecting a
 * count of zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/RenderSeams.h"
#include "platform/gfx/NullSystem.h"

namespace
{

int s_Draws = 0;

// Counts the interface draws the layer's seam hands on.
struct CountingSeams final : VELMOR::IRenderWorldSeams
{
    uint32_t GetPlatformIndex() override { return 0; }
    void SetInterfaceShaderPath(const char*) override {}
    void LoadDebugFont() override {}
    void LoadPendingTextures() override {}
    void BindLibraryTexture(uint32_t, VELMOR::STextureRecord*) override {}
    void DrawInterfaces() override { ++s_Draws; }
};

// Matching only the start lets a check leave out the details at a line's end. compare cuts its
// range to the line's length, so a line shorter than the prefix simply does not match.
size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l)
                                { return l.compare(0, prefix.size(), prefix) == 0; }));
}

struct NullDeviceFixture : testing::Test
{
    void SetUp() override
    {
        plat::gfx::PresentParameters params;
        params.BackBufferWidth = 1920;
        params.BackBufferHeight = 1080;
        params.Windowed = true;
        plat::gfx::Device* raw = nullptr;
        // Only the address of this int is handed over in place of a window, so it works just as
        // long as nobody uses it as one. Being static, it stays valid after SetUp returns.
        static int window;
        ASSERT_EQ(System.CreateDevice(0, plat::gfx::DeviceType::Hardware,
                                      reinterpret_cast<SDL_Window*>(&window), 0, params, &raw),
                  plat::gfx::Result::Ok);
        Device.reset(raw);
    }
    // Declared before Device and therefore destroyed after it, so the device never outlives the
    // system that made it.
    plat::gfx::NullSystem System;
    std::unique_ptr<plat::gfx::Device> Device;
};

} // namespace

// The kernel's path: the seam makes the layer, sets its states and starts it
// on the renderer's device, which the layer then draws through.
TEST_F(NullDeviceFixture, TheSeamStartsTheLayerOnTheRenderersDevice)
{
    Hge2DSeam seam;
    // A version other than HGE_VERSION gets no layer at all.
    EXPECT_EQ(seam.CreateHgeInterface(0x17F), nullptr);
    HGE* hge = seam.CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(hge, nullptr);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_WIDTH, 1920);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_HEIGHT, 1080);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_WIDTH, 1280);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_HEIGHT, 720);
    // A null device is refused without spoiling the layer: the same object starts on the real
    // device in the next line.
    EXPECT_FALSE(seam.InitiateHge(hge, nullptr));
    ASSERT_TRUE(seam.InitiateHge(hge, Device.get()));
    seam.SetHgeStateBool(hge, HGE_STATE_BILINEAR, false);
    EXPECT_FALSE(hge->System_GetStateBool(HGE_STATE_BILINEAR));
    auto log = System.Log->Take();
    EXPECT_EQ(CountStarting(log, "CreateVertexDeclaration 3"), 1u);
    EXPECT_EQ(CountStarting(log, "CreateVertexShader"), 1u);
    EXPECT_EQ(CountStarting(log, "CreatePixelShader"), 4u);

    const HTEXTURE tex = hge->Texture_Create(32, 32);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(hge->Texture_GetWidth(tex), 32);
    {
        // The block ends the sprite's life before its texture is freed and the layer shut down.
        HGE_Sprite sprite(tex, 0, 0, 32, 32);
        ASSERT_TRUE(hge->Gfx_BeginScene());
        sprite.Render(10, 10);
        sprite.Render(50, 10);
        hge->Gfx_EndScene();
    }
    log = System.Log->Take();
    EXPECT_EQ(CountStarting(log, "CreateTexture 32x32 levels=1"), 1u);
    EXPECT_EQ(CountStarting(log, "SetTexture 0 set"), 1u);
    EXPECT_EQ(CountStarting(log, "SetVertexShaderConstantF 0 4"), 1u);
    // Both sprites use the same texture and blend, so they go out as one batch: 2 x 4 vertices and
    // 2 x 2 triangles, after a single SetTexture.
    EXPECT_EQ(CountStarting(log, "DrawIndexedPrimitiveUP TriangleList 0 8 4 stride=24"), 1u);

    seam.DrawInterfaces(); // nothing connected: nothing happens
    CountingSeams counting;
    VELMOR::SetRenderWorldSeams(&counting);
    seam.DrawInterfaces();
    // The seams are set as a plain pointer to a local object, so it must be taken back before
    // counting goes out of scope.
    VELMOR::SetRenderWorldSeams(nullptr);
    EXPECT_EQ(s_Draws, 1);

    hge->Texture_Free(tex);
    hge->System_Shutdown();
    seam.ReleaseHge(hge);
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 0);
}

// The stage the layer sets picks the program: diffuse alone for an
// untextured quad, then the whole blend word's operation for the next
// textured quad of the same word.
TEST_F(NullDeviceFixture, ProgramsFollowTextureStageZero)
{
    struct Case
    {
        int32_t blend;
        HgeGfxDevice::Program textured;
    };
    // The two blend words differ in the lowest bit, which selects adding the colour: 3 has it, 6
    // does not and multiplies.
    const Case cases[] = {{3, HgeGfxDevice::Program::Add}, {6, HgeGfxDevice::Program::Modulate}};
    for (const Case& c : cases)
    {
        // The layer is given the address of this local wrapper, so it has to be shut down before
        // the loop body ends.
        HgeGfxDevice view(Device.get());
        auto* hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_WIDTH, 1920);
        hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_HEIGHT, 1080);
        ASSERT_TRUE(hge->System_Initiate(&view));
        const HTEXTURE tex = hge->Texture_Create(8, 8);
        SHgeQuad plain = {}, textured = {};
        plain.blend = textured.blend = c.blend;
        textured.tex = tex;
        ASSERT_TRUE(hge->Gfx_BeginScene());
        hge->Gfx_RenderQuad(&plain);
        hge->Gfx_RenderQuad(&textured);
        hge->Gfx_RenderLine(0, 0, 1, 1); // untextured line: texture x diffuse reads as the diffuse colour
        hge->Gfx_EndScene();
        // Two draws with diffuse alone: the plain quad and the line. The textured quad between
        // them is the one draw of the other program.
        EXPECT_EQ(view.ProgramDraws[size_t(HgeGfxDevice::Program::Diffuse)], 2u) << c.blend;
        EXPECT_EQ(view.ProgramDraws[size_t(c.textured)], 1u) << c.blend;
        hge->Texture_Free(tex);
        hge->System_Shutdown();
        hge->Release();
    }
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 0);
}
