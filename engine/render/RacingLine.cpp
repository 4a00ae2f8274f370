/*
 * Keeps the racing line and the slip stream as strips of loose triangles and draws both in
 * DrawOverlays, along with one post-processing quad. Each strip lives in its own renderer member:
 * a Create call sets it up, the segment and colour calls edit it by index, and DrawOverlays reads
 * its vertices straight from memory. A racing line segment is one triangle and a slip stream
 * segment two, and the creation, placement and draw calls must agree on that. DrawOverlays takes
 * two independent selectors, stripPass for the strips and kind for the quad.
 */
#include "engine/render/RenderPC.h"

namespace VELMOR
{

void CRenderPC::CreateRacingLine(uint32_t n, const float* points, uint32_t colour)
{
    CreateStrip(RacingLine, 3, n, points, colour);
}

void CRenderPC::FreeRacingLine()
{
    FreeStrip(RacingLine);
}

void CRenderPC::SetRacingLineSegment(const float* position, const float* direction, float width,
                                     uint32_t colour, uint32_t, int32_t index)
{
    // A null from PlaceStripSegment leaves nothing to write to, so the call ends there. The
    // unnamed argument is ignored.
    if (SStripVertex* v = PlaceStripSegment(RacingLine, index, 1))
        WriteArrowSegment(v, position, direction, width, colour);
}

void CRenderPC::SetRacingLineColor(int32_t index, uint32_t colour)
{
    SetStripColour(RacingLine, index, colour);
}

uint32_t CRenderPC::GetRacingLineColor(int32_t index)
{
    return GetStripColour(RacingLine, index);
}

void CRenderPC::CreateSlipStream(uint32_t n, const float* points, uint32_t colour)
{
    CreateStrip(SlipStream, 6, n, points, colour);
}

void CRenderPC::SetSlipStreamSegment(const float* position, const float* direction, float width,
                                     uint32_t colour, int32_t index)
{
    // A rectangle takes two triangles, hence the 2 here and the 6 vertices per segment in
    // CreateSlipStream, against 1 and 3 for the racing line.
    if (SStripVertex* v = PlaceStripSegment(SlipStream, index, 2))
        WriteRectangleSegment(v, position, direction, width, colour);
}

void CRenderPC::SetSlipStreamColor(int32_t index, uint32_t colour)
{
    SetStripColour(SlipStream, index, colour);
}

uint32_t CRenderPC::GetSlipStreamColor(int32_t index)
{
    return GetStripColour(SlipStream, index);
}

namespace
{
constexpr float ONES[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The strips' common states: blended, depth-tested, biased towards the eye,
// untextured, in the colour constant.
void StripStates(CRenderPC& r)
{
    r.SetBlendMode(0xA8008, 0);
    r.SetAlphaTest(0xFE0);
    r.SetTexture(nullptr, 0, 0, 0);
    r.SetColorConstant(0xF0404040);
    r.SetDepthState(7);
    r.SetCullMode(0x8000000);
    r.SetDepthBias(10);
    r.SelectVertexShader(9, 4, 1);
    r.SetPixelConstants(0, ONES, 1);
    r.SetPixelShader(4);
}
} // namespace

void CRenderPC::DrawOverlays(uint32_t kind, uint32_t stripPass, float cx, float cy)
{
    if (!Cache.Device)
        return;
    SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);

    // Pass 1 marks only the stencil; the other passes draw the strips in colour.
    if (RacingLine.Vertices && RacingLineShown && stripPass != 0 && RacingLine.Count != 0)
    {
        CRenderEvent e(this, "DrawRacingLine");
        // The vertices come from a plain pointer, not from a buffer, so the index buffer and
        // vertex source 0 are unbound first.
        SetIndexBuffer(nullptr, 0);
        SetVertexSource(0, nullptr, true, 0);
        StripStates(*this);
        if (stripPass == 1)
        {
            SetColorWriteMask(0xF0000000);
            SetColorWriteMask(0);
            SetStencilState(0x7B020);
        }
        else
            SetStencilState(0x78020);
        DrawUserPrimitives(0, RacingLine.Count, RacingLine.Count, 0, nullptr, RacingLine.Vertices,
                           sizeof(SStripVertex));
        // Both passes end on the same stencil state and write mask. Without this, the write mask
        // of 0 from pass 1 would carry over to later draws.
        SetStencilState(0x3B000);
        SetColorWriteMask(0xF0000000);
    }
    if (SlipStream.Vertices && SlipStreamShown && stripPass != 0 && SlipStream.Count != 0)
    {
        CRenderEvent e(this, "DrawSlipStream");
        SetIndexBuffer(nullptr, 0);
        SetVertexSource(0, nullptr, true, 0);
        SetColorWriteMask(0xF0000000);
        StripStates(*this);
        if (stripPass == 1)
        {
            SetColorWriteMask(0xF0000000);
            SetStencilState(0x193B020);
        }
        else
            SetStencilState(0x50020);
        // Count is in segments: 50 of them give 100 triangles, read from 300 vertices.
        DrawUserPrimitives(0, 2 * SlipStream.Count, 2 * SlipStream.Count, 0, nullptr, SlipStream.Vertices,
                           sizeof(SStripVertex));
        SetStencilState(0x3B000);
        SetColorWriteMask(0xF0000000);
    }

    // The full-screen quad: the glow (0), the shadow buffer (1-3), the idle ping-pong target (4).
    if (kind == 5 || !IsPostProcessEnabled())
        return;
    // The quad is centred on cx, cy in clip units. At centre 0, 0 a half size of 1 spans -1 to 1,
    // the whole target; kind 4 spans -0.5 to 0.5.
    const float h = kind == 4 ? 0.5f : 1.0f;
    const SStripVertex quad[6] = {
        {cx - h, cy + h, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF}, {cx + h, cy + h, 0.0f, 1.0f, 0.0f, 0xFFFFFFFF},
        {cx + h, cy - h, 0.0f, 1.0f, 1.0f, 0xFFFFFFFF}, {cx - h, cy + h, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF},
        {cx + h, cy - h, 0.0f, 1.0f, 1.0f, 0xFFFFFFFF}, {cx - h, cy - h, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF},
    };
    if (kind == 0)
        SetTexture(GetGlowTexture(), 0, 0, 0);
    else if (kind >= 1 && kind <= 3)
    {
        SetTexture(GetShadowBufferTexture(), 0, 0, 0);
        SetTexture(GetBlurredShadowTexture(), 1, 0, 0);
    }
    else if (kind == 4)
        SetTexture(Hooks.Passes ? Hooks.Passes->GetIdlePingPongTexture() : nullptr, 0, 0, 0);

    SetIndexBuffer(nullptr, 0);
    // The corners are already in clip units, so the identity replaces the view projection used for
    // the strips. It is not put back here: a later draw in world space has to set its own.
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SetViewProjection(IDENTITY);
    SetBlendMode(0xA8008, 0);
    SetAlphaTest(0x30);
    SetColorConstant(0xFF404040);
    SetDepthState(6);
    SetDepthBias(0);
    SelectVertexShader(5, 4, 1);
    if (kind >= 1 && kind <= 3)
    {
        CRenderEvent e(this, "DrawShadowQuad");
        // Kind 3 puts 0.6 in the first component, kinds 1 and 2 in the second. Kinds 2 and 3 share
        // shader 129, so these weights are all that tells them apart.
        const float weights[4] = {kind == 3 ? 0.6f : 0.0f, kind == 3 ? 0.0f : 0.6f, 0.0f, 0.0f};
        SetPixelConstants(7, weights, 1);
        float q1 = 0.0f, q2 = 0.0f, opacity = 0.0f;
        GetShadowQuadParams(q1, q2, &opacity);
        const float c23[4] = {0.0f, 0.0f, 0.0f, opacity};
        SetPixelConstants(23, c23, 1);
        SetPixelShader(kind == 1 ? 128 : 129);
        SetWireframe(false);
        DrawUserPrimitives(0, 2, 2, 0, nullptr, quad, sizeof(SStripVertex));
        return;
    }
    SetPixelShader(38);
    SetWireframe(false);
    DrawUserPrimitives(0, 2, 2, 0, nullptr, quad, sizeof(SStripVertex));
}

} // namespace VELMOR
