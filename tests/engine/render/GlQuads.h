#pragma once
// Flat quads drawn straight through the renderer for the GL tests of its
// extra views: coloured through a view-projection, or a texture over the
// whole target. Vertices are the strips' (format 4).
#include "engine/render/RenderPC.h"
#include "engine/render/RenderStateCache.h"
#include "engine/render/Strips.h"

namespace zvtest
{

// Opaque, no culling, depth tested and written (test: false leaves the depth alone).
inline void PlainStates(VELMOR::CRenderPC& r, bool test)
{
    r.ForceBlendMode(0x2000, 0);
    r.SetAlphaTest(0);
    r.SetCullMode(2u << VELMOR::DepthWord::CULL_SHIFT);
    r.SetDepthState(test ? uint8_t(0x17) : uint8_t(7u << VELMOR::DepthWord::DEPTH_FUNC_SHIFT));
}

// Corners a, b, c, d in order around the quad, at their world positions.
inline void ColouredQuad(VELMOR::CRenderPC& r, const float* viewProjection, const float (*p)[3],
                         uint32_t colour)
{
    VELMOR::SStripVertex v[6];
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        v[i] = {p[order[i]][0], p[order[i]][1], p[order[i]][2], 0.0f, 0.0f, colour};
    r.SetIndexBuffer(nullptr, 0);
    r.SetVertexSource(0, nullptr, true, 0);
    r.SetViewProjection(viewProjection); // "BasicColor_P" takes it by rows
    r.SelectVertexShader(8, 4, 1);
    r.SetPixelShader(3); // "Simple_P_s0": the vertex colour
    r.DrawUserPrimitives(0, 2, 2, 0, nullptr, v, sizeof v[0]);
}

// The identity view-projection under which screen quads are drawn.
inline const float IDENTITY_MATRIX[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The texture over the rectangle (clip space, left, top, right, bottom) of the current target.
inline void TextureQuad(VELMOR::CRenderPC& r, plat::gfx::Texture* texture, float l, float t, float rt,
                        float b)
{
    const VELMOR::SStripVertex v[6] = {{l, t, 0, 0, 0, 0xFFFFFFFF},  {rt, t, 0, 1, 0, 0xFFFFFFFF},
                                       {rt, b, 0, 1, 1, 0xFFFFFFFF}, {l, t, 0, 0, 0, 0xFFFFFFFF},
                                       {rt, b, 0, 1, 1, 0xFFFFFFFF}, {l, b, 0, 0, 1, 0xFFFFFFFF}};
    PlainStates(r, false);
    r.SetIndexBuffer(nullptr, 0);
    r.SetVertexSource(0, nullptr, true, 0);
    r.SetViewProjection(IDENTITY_MATRIX);
    r.SelectVertexShader(5, 4, 1);  // "PassThrough_P_t1"
    r.SetPixelShader(39);           // "SimpleTex_s1"
    r.SetColorConstant(0xFF404040); // the model colour that leaves the texels
    r.SetTexture(texture, 0, 0, 0);
    r.SetSamplerFilter(7, 0, true);
    r.DrawUserPrimitives(0, 2, 2, 0, nullptr, v, sizeof v[0]);
    r.SetTexture(nullptr, 0, 0, 0);
}

} // namespace zvtest
