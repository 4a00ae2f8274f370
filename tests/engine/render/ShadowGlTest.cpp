/*
 * Renders one shadow map on a GL device and checks that a caster leaves nearer depths in the
 * middle of it and nothing outside its outline. The test hands the shadow object its settings as a
 * finished file read, which creates the map, then RenderShadowMaps calls back into Caster to draw
 * a square. The map is drawn to the back buffer as a textured quad and read back as pixels. The
 * caster must be installed as the view seams before the maps are rendered.
 */
#include "GlQuads.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/Shadow.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VELMOR;

namespace
{
constexpr uint32_t SIZE = 64;

// One map without blur. MatrixSize 18 reaches 18 units to either side, so the 64 texels span 36
// units.
const char ONE_MAP[] =
    "ShadowMapCount = 1\nShadowMap = {}\nShadowMap[0] = { Blur = 0, ModelFlag = 2, "
    "TextureSize = 64, Epsilon = 0.001, Exponent = 15, MatrixSize = 18, LightDistance = 11, "
    "Ambient = 0.4, MaxDistance = 400, LightDirection = {0, -1, 0}, InterestPosition = {0, 0, "
    "0} }\n";

// One caster: a square 6 units across at the interest's height, drawn as
// the part drawer draws casters (the depth program, no pixel program).
struct Caster final : IRenderViewSeams
{
    CRenderPC* Render = nullptr;
    void BuildViewDrawLists(CRenderView&, uint32_t) override {}
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    void DrawShadowCasters(CRenderView&, uint32_t) override
    {
        // The light's matrix is available here because the call comes from inside
        // RenderShadowMaps; outside it the pointer is null.
        const SMatrix44* light = Render->GetShadowMapMatrix();
        ASSERT_NE(light, nullptr);
        SMatrix44 t;
        // Transposed so that each register holds one column of the matrix; a dot product with
        // register 1 + j then gives component j of the transformed position.
        TransposeMatrix4To(*light, t);
        Render->SetVertexConstants(1, t.m, 4); // dot products with vc[1 + j]
        SStripVertex v[6];
        const float p[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
        // Two triangles over the four corners, written out as six vertices because no index buffer
        // is bound.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            v[i] = {p[order[i]][0], 0.0f, p[order[i]][1], 0.0f, 0.0f, 0};
        Render->SetCullMode(2u << DepthWord::CULL_SHIFT);
        Render->SetIndexBuffer(nullptr, 0);
        // The vertices come straight from memory, so no vertex buffer may stay bound.
        Render->SetVertexSource(0, nullptr, false, 0);
        Render->SelectVertexShader(27, 4, 1); // "PassDepth_P"
        Render->DrawUserPrimitives(0, 2, 2, 0, nullptr, v, sizeof v[0]);
    }
};
} // namespace

TEST(ShadowGl, ACastersFootprintReadsNearerInItsMap)
{
    zvtest::GlRender gl;
    gl.Open("shadow test", SIZE, SIZE);
    CRenderPC& r = *gl.Render;
    Caster caster;
    caster.Render = &r;
    SetRenderViewSeams(&caster);
    CShadow* shadow = GetShadow();
    shadow->Attach(&r);
    {
        VMRFILESYSTEM::SOpenFile file;
        // Position carries the number of bytes read; the string's closing zero is left out.
        file.Position = uint32_t(sizeof ONE_MAP - 1);
        VMRKERNEL::SEntityMessage message;
        message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
        message.OpenFile = &file;
        // Allocated with new[] because the shadow object takes the data over and frees it when it
        // handles the message.
        message.Data = new uint8_t[sizeof ONE_MAP];
        std::memcpy(message.Data, ONE_MAP, sizeof ONE_MAP);
        ASSERT_TRUE(shadow->OnMessage(&message));
    }
    ASSERT_NE(shadow->Maps[0].ShadowTexture, nullptr);

    r.ClearBackBuffer(0xFF000000, true, true);
    ASSERT_TRUE(shadow->RenderShadowMaps());
    zvtest::TextureQuad(r, shadow->Maps[0].ShadowTexture, -1.0f, 1.1f, 1.1f, -1.0f);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = gl.Read(w, h);
    zvtest::GlRender::SavePng("shadow_map.png", px, w, h);
    // The map spans 36 units: the caster's 6 cover the middle sixth. Its
    // depth, 9 of the 27 units from the light (near 1), reads about 0.31; the
    // cleared rest reads 1.
    const auto red = [&](uint32_t x, uint32_t y) { return (px[y * w + x] >> 16) & 0xFF; };
    // The light stands 9 above the caster, so with near 1 and far 27 the depth is (9 - 1) / (27 -
    // 1), about 78 of 255.
    EXPECT_NEAR(double(red(SIZE / 2, SIZE / 2)), 255.0 * 8.0 / 26.0, 3.0);
    EXPECT_EQ(red(4, 4), 255u);
    EXPECT_EQ(red(SIZE / 2, 4), 255u);
    // Six of 36 units are about 11 of the 64 pixels, some 5 to either side of the centre: an
    // offset of 4 is inside, 12 is outside.
    EXPECT_LT(red(SIZE / 2 + 4, SIZE / 2 - 4), 128u);
    EXPECT_EQ(red(SIZE / 2 + 12, SIZE / 2), 255u);

    // The shadow's textures go while the renderer still exists, and the seams are cleared before
    // the local caster ends.
    DestroyShadow();
    SetRenderViewSeams(nullptr);
    gl.Close();
}
