#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeSprite.h"
#include "platform/gfx/NullSystem.h"

namespace
{

int s_Draws = 0;

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

// The kernel's path: the seam makes the layer, sets its states and starts it
// on the renderer's device, which the layer then draws through.
TEST(Hge2DSeam, StartsTheLayerOnTheRenderersDevice)
{
    plat::gfx::NullSystem system;
    plat::gfx::PresentParameters params;
    params.BackBufferWidth = 1920;
    params.BackBufferHeight = 1080;
    params.Windowed = true;
    plat::gfx::Device* raw = nullptr;
    static int window;
    ASSERT_EQ(system.CreateDevice(0, plat::gfx::DeviceType::Hardware, reinterpret_cast<SDL_Window*>(&window),
                                  0, params, &raw),
              plat::gfx::Result::Ok);
    std::unique_ptr<plat::gfx::Device> device(raw);

    Hge2DSeam seam;
    EXPECT_EQ(seam.CreateHgeInterface(0x17F), nullptr);
    HGE* hge = seam.CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(hge, nullptr);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_WIDTH, 1920);
    seam.SetHgeStateInt(hge, HGE_STATE_BACK_BUFFER_HEIGHT, 1080);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_WIDTH, 1280);
    seam.SetHgeStateInt(hge, HGE_STATE_CANVAS_HEIGHT, 720);
    EXPECT_FALSE(seam.InitiateHge(hge, nullptr));
    ASSERT_TRUE(seam.InitiateHge(hge, device.get()));
    seam.SetHgeStateBool(hge, HGE_STATE_BILINEAR, false);
    EXPECT_FALSE(hge->System_GetStateBool(HGE_STATE_BILINEAR));
    system.Log->Take();

    const HTEXTURE tex = hge->Texture_Create(32, 32);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(hge->Texture_GetWidth(tex), 32);
    {
        HGE_Sprite sprite(tex, 0, 0, 32, 32);
        ASSERT_TRUE(hge->Gfx_BeginScene());
        sprite.Render(10, 10);
        sprite.Render(50, 10);
        hge->Gfx_EndScene();
    }
    const auto log = system.Log->Take();
    EXPECT_TRUE(Has(log, "SetFVF 0x142"));
    EXPECT_TRUE(Has(log, "SetTexture 0 set"));
    EXPECT_TRUE(Has(log, "SetTransform Projection"));
    EXPECT_TRUE(Has(log, "DrawIndexedPrimitiveUP TriangleList 8 vertices from 0, 4 primitives, stride 24"));
    EXPECT_EQ(static_cast<plat::gfx::NullDevice&>(*device).TexturesCreated(), 1u);

    seam.DrawInterfaces(); // nothing connected: nothing happens
    seam.DrawAll = [] { ++s_Draws; };
    seam.DrawInterfaces();
    EXPECT_EQ(s_Draws, 1);

    hge->Texture_Free(tex);
    hge->System_Shutdown();
    seam.ReleaseHge(hge);
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 0);
}
