#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelSeams.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/Render.h"
#include "platform/gfx/Device.h"
#include "platform/os/MessagePump.h"
#include "support/FakeOs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VMRKERNEL;

namespace
{

constexpr uint32_t DRAWN = 0xFF3080C0u; // what the probe draws over the kernel's clear
constexpr uint32_t STALE = 0xFFC02010u; // what the probe leaves before the clear
constexpr uint32_t FRAMES_BEFORE_CLOSE = 4;

// What the probe saw, kept outside it: the kernel deletes it at the close.
struct SProbeRecord
{
    uint32_t PostUpdates = 0;
    uint32_t Draws = 0;
    std::vector<uint32_t> CentreAtDraw; // the back buffer's centre pixel when the draw begins
};

// Fills the back buffer with a colour before the kernel's clear and draws
// another after it, so that a read-back tells what the clear and the present did.
class ClearProbe : public CEntity
{
public:
    ClearProbe(SProbeRecord& record, VELMOR::CKernelRenderSeam& seam)
        : CEntity("ClearProbe"), Record(record), Seam(seam)
    {
    }
    bool OnMessage(SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "ClearProbe"; }
    bool Update() override { return false; }
    bool PostUpdate() override
    {
        ++Record.PostUpdates;
        Device()->Clear(plat::gfx::CLEAR_TARGET, STALE, 1.0f, 0);
        return true;
    }
    bool Draw() override
    {
        ++Record.Draws;
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        if (Device()->ReadBackBuffer(pixels, w, h) && !pixels.empty())
            Record.CentreAtDraw.push_back(pixels[size_t(h / 2) * w + w / 2]);
        Device()->Clear(plat::gfx::CLEAR_TARGET, DRAWN, 1.0f, 0);
        return true;
    }

private:
    plat::gfx::Device* Device() { return static_cast<plat::gfx::Device*>(Seam.GetDevice()); }
    SProbeRecord& Record;
    VELMOR::CKernelRenderSeam& Seam;
};

} // namespace

// The real kernel loop on a real window with the GL renderer behind the
// seam: the frame is cleared to black before the entities draw, and what
// they draw is what gets presented.
TEST(KernelRenderSeamGl, KernelFramesClearDrawAndPresentThroughTheRenderer)
{
    zvtest::FakeOs os;
    VELMOR::CKernelRenderSeam seam;
    SetKernelRender(&seam);
    {
        CKernelPC kernel;
        kernel.EntityMode = true;
        kernel.SetStateInt(KERNEL_INT_WIDTH, 320);
        kernel.SetStateInt(KERNEL_INT_HEIGHT, 180);
        ASSERT_TRUE(kernel.Init()) << kernel.LastError;
        VELMOR::CRender* render = seam.GetRenderer();
        ASSERT_NE(render, nullptr);
        ASSERT_NE(render->GetDevice(), nullptr);
        // No shader folder here, so no composite: the clear is read straight from the back buffer.
        render->SetPostProcessEnabled(false);
        EXPECT_STREQ(render->GetShaderPath(), ".\\Shaders");
        EXPECT_EQ(render->GetDisplayWidth(), 320u);
        EXPECT_EQ(render->GetDisplayHeight(), 180u);
        EXPECT_FALSE(render->Display.FullScreen);

        // The kernel's scene light reaches the renderer's fields.
        const float length = std::sqrt(0.707f * 0.707f + 0.907107f * 0.907107f + 0.4f * 0.4f);
        const VELMOR::SSceneLight& light = render->SceneLight;
        EXPECT_NEAR(light.Direction[0], -0.707f / length, 1e-5f);
        EXPECT_NEAR(light.Direction[1], -0.907107f / length, 1e-5f);
        EXPECT_NEAR(light.Direction[2], 0.4f / length, 1e-5f);
        EXPECT_FLOAT_EQ(light.Direction[3], light.Direction[1]);
        EXPECT_FLOAT_EQ(light.Color[0], 0.8f);
        EXPECT_FLOAT_EQ(light.Ambient[2], 0.5f);

        SProbeRecord record;
        ASSERT_TRUE(kernel.RegisterEntity(ENTITY_KEY_GAMEDATA, new ClearProbe(record, seam)));
        // One frame is due on every pass; after a few the window is closed.
        const uint64_t frame = os.Clock.Frequency / 60;
        os.Messages.OnPass = [&](uint32_t, plat::os::SMessage& out)
        {
            if (record.Draws >= FRAMES_BEFORE_CLOSE)
            {
                out = zvtest::MakeMessage(plat::os::MSG_SYSCOMMAND, plat::os::SYSCMD_CLOSE);
                out.Window = kernel.GetWindowHandle();
                return true;
            }
            os.Clock.Advance(frame);
            return false;
        };
        EXPECT_FALSE(kernel.Run());

        EXPECT_EQ(record.Draws, FRAMES_BEFORE_CLOSE);
        EXPECT_EQ(record.PostUpdates, FRAMES_BEFORE_CLOSE);
        EXPECT_EQ(render->PresentedFrames, FRAMES_BEFORE_CLOSE);
        // The kernel clears to black (alpha 0 too) before anything draws.
        EXPECT_EQ(record.CentreAtDraw, std::vector<uint32_t>(FRAMES_BEFORE_CLOSE, 0u));

        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(render->GetDevice()->ReadBackBuffer(pixels, w, h));
        ASSERT_EQ(w, 320u);
        ASSERT_EQ(h, 180u);
        size_t wrong = 0;
        for (uint32_t p : pixels)
            wrong += p != DRAWN;
        EXPECT_EQ(wrong, 0u) << std::hex << pixels[0];
        EXPECT_EQ(kernel.Entities.GetCount(), 0u);
        seam.DestroyRenderer();
    }
    SetKernelRender(nullptr);
}

namespace
{
struct FakeRoot : VELMOR::IRenderRoot
{
    VELMOR::CRender* Renderer = nullptr;
    int Bound = 0;
    VELMOR::CRender* GetRootRenderer() override { return Renderer; }
    void SetRootRenderer(VELMOR::CRender* r) override { Renderer = r; }
    void BindNewRenderer(VELMOR::CRender*) override { ++Bound; }
};
} // namespace

TEST(KernelRenderSeam, WithoutARendererEveryCallIsHarmless)
{
    VELMOR::CKernelRenderSeam seam;
    EXPECT_FALSE(seam.CreateDisplay(1280, 720, 32, 32, false, false));
    EXPECT_EQ(seam.GetDisplayWidth(), 0u);
    EXPECT_EQ(seam.GetDevice(), nullptr);
    float w = -1.0f, h = -1.0f, a = -1.0f;
    seam.GetBackBufferSize(&w, &h, &a);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(a, 0.0f);
    float cw = 1280.0f, ch = 720.0f, mx = -1.0f, my = -1.0f;
    seam.ComputeLetterbox(&cw, &ch, &mx, &my);
    EXPECT_EQ(cw, 1280.0f);
    EXPECT_EQ(mx, 0.0f);
    seam.ClearBackBuffer(0, true, true);
    EXPECT_FALSE(seam.PrepareForSwap());
    EXPECT_FALSE(seam.SwapBuffer());
    EXPECT_FALSE(seam.IsDeviceLost());
    const float v[3] = {1.0f, 2.0f, 3.0f};
    seam.SetSceneLight(v, v, v);
}

TEST(KernelRenderSeam, TheRendererIsBoundToItsRootAndLeavesItWhenDestroyed)
{
    FakeRoot root;
    VELMOR::CKernelRenderSeam seam(&root, plat::gfx::Backend::Null);
    ASSERT_TRUE(seam.CreateRenderer(".\\Shaders", nullptr));
    VELMOR::CRender* render = seam.GetRenderer();
    EXPECT_EQ(root.Renderer, render);
    EXPECT_EQ(render->Root, &root);
    EXPECT_EQ(root.Bound, 1);
    // A second start keeps the renderer.
    EXPECT_TRUE(seam.CreateRenderer(".\\Shaders", nullptr));
    EXPECT_EQ(seam.GetRenderer(), render);
    EXPECT_EQ(root.Bound, 1);
    seam.DestroyRenderer();
    EXPECT_EQ(seam.GetRenderer(), nullptr);
    EXPECT_EQ(root.Renderer, nullptr);
}
