#include "InterfaceTestSeam.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"
#include "support/TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace VELMOR;

namespace
{
// 16 by 9, so that the renderer's aspect puts one unit of 2 / height on every pixel.
constexpr uint32_t W = 256, H = 144;

struct InterfaceGl : ::testing::Test
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<CRenderPC> Render;
    std::unique_ptr<InterfaceTestSeam> Seam;

    void SetUp() override
    {
        RenderDeviceLostFlag = false;
        WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("interface test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        // The sample content's shader folder, which is the interface folder too.
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        Render.reset(static_cast<CRenderPC*>(CreateRender(".\\Shaders", Window)));
        Seam = std::make_unique<InterfaceTestSeam>([this] { return static_cast<CRender*>(Render.get()); });
        SetRenderWorldSeams(Seam.get());
        ASSERT_TRUE(Render->CreateDisplay(W, H, 32, 32, false, false));
        ASSERT_NE(Render->GetDevice(), nullptr);
        // Exact pixels: straight into the back buffer, without the frame's composite.
        Render->SetPostProcessEnabled(false);
    }
    void TearDown() override
    {
        SetRenderWorldSeams(nullptr);
        Seam.reset();
        Render.reset();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// The font picture's alpha at a texel: A8R8G8B8 rows after the 128-byte header.
uint8_t TexelAlpha(const std::vector<uint8_t>& dds, uint32_t width, uint32_t x, uint32_t y)
{
    return dds[128 + 4 * (size_t(y) * width + x) + 3];
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
} // namespace

TEST_F(InterfaceGl, DebugFontTextShowsItsGlyphsInTheFrame)
{
    CInterfaceManager* manager = Seam->FindInterfaceManager();
    ASSERT_NE(manager, nullptr);
    SInterfaceFont* font = manager->FindFont("DebugFont");
    ASSERT_NE(font, nullptr);
    ASSERT_GT(font->GlyphCount, 1u);
    ASSERT_NE(font->Texture, nullptr);
    ASSERT_NE(font->Texture->Texture, nullptr);

    const std::vector<uint8_t> dds = zvtest::ReadFileBytes("Shaders/DebugFont.dds");
    ASSERT_GT(dds.size(), 128u);
    const uint32_t texW = Le32(dds, 16), texH = Le32(dds, 12);
    ASSERT_EQ(texW, TextureWidth(font->Texture->SizeWord));
    ASSERT_EQ(texH, TextureHeight(font->Texture->SizeWord));

    const char* string = "Hi#5";
    const uint32_t penX = 20, penY = 30; // pixels
    CInterfaceText* text = manager->AllocText();
    ASSERT_NE(text, nullptr);
    text->Font = font;
    text->Text = manager->CopyText(string);
    text->X = float(penX) / W;
    text->Y = float(penY) / H;
    text->Colour = 0xFFFFFF00; // yellow: the glyphs show in red, not in blue
    ASSERT_TRUE(manager->QueueElement(text));

    Render->ClearBackBuffer(0xFF000000, true, true);
    manager->DrawAll();
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(Render->GetDevice()->ReadBackBuffer(px, w, h));
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);

    // The font picture's coverage where each glyph's cell lands (cells of
    // neighbours may overlap), against the frame: covered pixels are yellow,
    // empty ones stay black.
    const uint32_t lineHeight = uint32_t(font->LineHeight);
    std::vector<int> expected(size_t(W) * H, -1);
    float pen = float(penX);
    for (const char* c = string; *c; ++c)
    {
        const SInterfaceGlyph* g = font->FindGlyph(uint8_t(*c));
        ASSERT_NE(g, nullptr);
        const uint32_t left = uint32_t(g->Left * float(texW) + 0.5f);
        const uint32_t top = uint32_t(g->Top * float(texH) + 0.5f);
        const int32_t x0 = int32_t(pen + g->XOffset);
        for (uint32_t j = 0; j < lineHeight; ++j)
            for (uint32_t i = 0; i < uint32_t(g->Width); ++i)
            {
                int& e = expected[size_t(penY + j) * W + uint32_t(x0 + int32_t(i))];
                e = std::max(e, int(TexelAlpha(dds, texW, left + i, top + j)));
            }
        pen += g->Advance;
    }
    uint32_t covered = 0, wrong = 0;
    for (size_t at = 0; at < expected.size(); ++at)
    {
        const uint32_t red = (px[at] >> 16) & 0xFF, blue = px[at] & 0xFF;
        if (expected[at] == 255)
        {
            ++covered;
            wrong += red < 240 || blue > 16;
        }
        else if (expected[at] <= 0)
        {
            wrong += red > 16; // outside every cell too
        }
    }
    EXPECT_GT(covered, 20u);
    EXPECT_EQ(wrong, 0u);
    // Nothing is drawn far from the text.
    EXPECT_EQ(px[size_t(H - 5) * W + (W - 5)] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[size_t(5) * W + 5] & 0xFFFFFF, 0u);
}
