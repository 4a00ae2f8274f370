/*
 * Runs the renderer on a real OpenGL device behind a hidden SDL window, which the fixture opens
 * before a test and destroys after it. One test follows a colour from the clear through the swap
 * to the pixels read back. The other hands a fake root to GetRender and follows the renderer from
 * creation and binding to deletion.
 */
#include "engine/render/RenderPC.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
struct RenderGl : ::testing::Test
{
    SDL_Window* Window = nullptr;

    void SetUp() override
    {
        // Both flags are globals, so a value left by an earlier test in the same process would
        // otherwise carry over.
        VELMOR::RenderDeviceLostFlag = false;
        VELMOR::WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("render test", 0, 0, 320, 180, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        // Google Test runs TearDown even when an ASSERT in SetUp has failed, so Window can still
        // be null here.
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

struct FakeRoot : VELMOR::IRenderRoot
{
    VELMOR::CRender* Renderer = nullptr;
    int Bound = 0;
    VELMOR::CRender* GetRootRenderer() override { return Renderer; }
    void SetRootRenderer(VELMOR::CRender* r) override { Renderer = r; }
    void BindNewRenderer(VELMOR::CRender*) override { ++Bound; }
};
} // namespace

TEST_F(RenderGl, FrameClearsAndPresentsTheBackBuffer)
{
    // Local to the test body, so the renderer is destroyed before TearDown takes its window away.
    std::unique_ptr<VELMOR::CRender> render(VELMOR::CreateRender(".\\Shaders", Window));
    ASSERT_TRUE(render->CreateDisplay(320, 180, 32, 32, false, false));
    ASSERT_NE(render->GetDevice(), nullptr);
    EXPECT_EQ(render->GetDevice()->GetBackend(), plat::gfx::Backend::OpenGL);
    // Exact pixels: straight into the back buffer, without the frame's composite.
    render->SetPostProcessEnabled(false);

    render->ClearBackBuffer(0xFF2040C0, true, true);
    EXPECT_TRUE(render->PrepareForSwap()); // no view: nothing to draw
    EXPECT_TRUE(render->SwapBuffer());
    EXPECT_FALSE(render->IsDeviceLost());
    EXPECT_EQ(render->PresentedFrames, 1u);

    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(render->GetDevice()->ReadBackBuffer(pixels, w, h));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 180u);
    size_t wrong = 0;
    for (uint32_t p : pixels)
        wrong += p != 0xFF2040C0u;
    EXPECT_EQ(wrong, 0u) << std::hex << pixels[0];

    // The next frame's clear shows too.
    render->ClearBackBuffer(0xFFFFFFFF, true, true);
    EXPECT_TRUE(render->SwapBuffer());
    ASSERT_TRUE(render->GetDevice()->ReadBackBuffer(pixels, w, h));
    // 320 * 180 / 2 = 28800, the first pixel of row 90.
    EXPECT_EQ(pixels[w * h / 2], 0xFFFFFFFFu);
}

TEST_F(RenderGl, GetRenderMakesOneRendererAndBindsIt)
{
    FakeRoot root;
    VELMOR::CRender* render = VELMOR::GetRender(&root);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(root.Renderer, render);
    EXPECT_EQ(render->Root, &root);
    EXPECT_EQ(root.Bound, 1);
    // The root already holds a renderer, so this call returns it and Bound stays at 1.
    EXPECT_EQ(VELMOR::GetRender(&root), render);
    EXPECT_EQ(root.Bound, 1);
    EXPECT_NE(render->DebugLineQueue.Vertices, nullptr);
    EXPECT_EQ(render->DebugLineQueue.Count, 0u);
    EXPECT_EQ(render->GetDevice(), nullptr); // no window, so no display yet
    // The root must outlive the renderer, because the deletion clears the root's pointer.
    delete render;
    EXPECT_EQ(root.Renderer, nullptr);
}
