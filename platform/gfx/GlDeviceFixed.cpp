// The GL device's textures and its emulation of the fixed-function drawing
// that the 2D layer and the debug shapes use.
#include <cstring>

#include "platform/gfx/GlDevice.h"

namespace plat::gfx
{
namespace
{

// A value outside the listed cases falls through to the triangle list after the switch, so the
// caller still gets a valid GL mode.
GLenum ModeOf(PrimitiveType type)
{
    switch (type)
    {
    case PrimitiveType::PointList:
        return GL_POINTS;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// a x b for row vectors: a applies first.
void Multiply(const float* a, const float* b, float* out)
{
    // Element (r, c) is stored at 4r + c, so row 1, column 2 is element 6. Results are written
    // while the inputs are still being read, so out must not overlap a or b.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * r + k] * b[4 * k + c];
            out[4 * r + c] = sum;
        }
}

// With a buffer bound, glVertexAttribPointer takes a byte offset disguised as a pointer; nothing
// is dereferenced here.
const void* Offset(size_t bytes)
{
    return reinterpret_cast<const void*>(bytes);
}

} // namespace

// The output is nulled before the checks, so a failed call leaves null behind. A successful one
// makes no GL name yet.
Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Texture** out)
{
    *out = nullptr;
    // Render targets need framebuffers of their own, which come with the render-target work.
    if (usage & USAGE_RENDER_TARGET)
        return Result::NotAvailable;
    if (!MemoryTexture::IsValid(width, height, levels, format))
        return Result::InvalidCall;
    *out = new GlTexture(*this, width, height, levels, format, usage);
    return Result::Ok;
}

// Only remembered here: a layout that VertexLayoutStride gives no size for makes the next draw
// fail, not this call.
void GlDevice::SetFVF(uint32_t fvf)
{
    Fvf = fvf;
}

void GlDevice::SetTransform(TransformState state, const float matrix[16])
{
    // A state at or past Count would write beyond the table, so it is ignored.
    if (state < TransformState::Count)
        std::memcpy(Transforms[Value(state)], matrix, sizeof Transforms[0]);
}

// Sends the whole state again on each draw, so nothing set since the last one can be missed. The
// argument checks come before any GL call. After true, program, uniforms, texture and attributes
// are in place and the caller has only to issue the draw.
bool GlDevice::PrepareFixedDraw(const void* vertices, uint32_t vertexCount, uint32_t stride)
{
    const uint32_t layoutBytes = VertexLayoutStride(Fvf);
    if (!FixedReady || !vertices || !vertexCount || !layoutBytes || stride < layoutBytes)
        return false;
    GlFixedPipeline& p = *Fixed;
    p.DeleteQueued();
    // The glUniform calls below write to the program in use, so this must precede them.
    p.UseProgram(p.Program);

    // A world transform never set is the identity, as on a new device.
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* world = Transforms[Value(TransformState::World)];
    bool worldSet = false;
    // Sixteen zeros count as never set; the scan stops at the first non-zero element.
    for (int i = 0; i < 16 && !worldSet; ++i)
        worldSet = world[i] != 0.0f;
    float worldView[16], all[16];
    Multiply(worldSet ? world : IDENTITY, Transforms[Value(TransformState::View)], worldView);
    Multiply(worldView, Transforms[Value(TransformState::Projection)], all);
    // Uploaded as it stands, GLSL sees the transpose: uMatrix * v is the row-vector product.
    p.UniformMatrix4fv(p.Matrix, 1, GL_FALSE, all);
    const bool pretransformed = (Fvf & FVF_XYZRHW) != 0;
    p.Uniform1i(p.Pretransformed, pretransformed ? 1 : 0);
    // The vertex shader divides by width and height, so both are kept at 1 or more.
    const float viewport[4] = {float(CurrentViewport.X), float(CurrentViewport.Y),
                               float(std::max(CurrentViewport.Width, 1u)),
                               float(std::max(CurrentViewport.Height, 1u))};
    p.Uniform4fv(p.ViewportRect, 1, viewport);
    p.Uniform4fv(p.Adjust, 1, PositionAdjust);
    // Without clip control the rows are flipped here (see GetPositionAdjust).
    p.Uniform1f(p.FlipY, ClipControl ? 1.0f : -1.0f);

    // The cast relies on bound textures being GlTexture objects, as CreateTexture makes them. With
    // none bound, the shader takes white for the texture, so Modulate leaves the diffuse colour
    // unchanged.
    auto* texture = static_cast<GlTexture*>(BoundTextures[0]);
    if (texture)
        p.Bind(*texture);
    p.Uniform1i(p.HasTexture, texture ? 1 : 0);
    p.Uniform1i(p.Sampler, 0);
    const uint32_t* stage = StageStates[0];
    p.Uniform3i(p.ColourOps, GLint(stage[Value(TextureStageState::ColorOp)]),
                GLint(stage[Value(TextureStageState::ColorArg1)]),
                GLint(stage[Value(TextureStageState::ColorArg2)]));
    p.Uniform3i(p.AlphaOps, GLint(stage[Value(TextureStageState::AlphaOp)]),
                GLint(stage[Value(TextureStageState::AlphaArg1)]),
                GLint(stage[Value(TextureStageState::AlphaArg2)]));
    p.Uniform1i(p.AlphaTest, RenderStates[Value(RenderState::AlphaTestEnable)] ? 1 : 0);
    p.Uniform1i(p.AlphaFunc, GLint(RenderStates[Value(RenderState::AlphaFunc)]));
    // Only the low byte counts, to match the shader's 0 to 255 scale. With reference 127 and
    // function 4 (greater), alpha 0.5 becomes floor(127.5 + 0.5) = 128 and passes.
    p.Uniform1f(p.AlphaRef, float(RenderStates[Value(RenderState::AlphaRef)] & 0xFF));

    // glVertexAttribPointer records the buffer bound at the time of the call, so the bind comes
    // before the pointers below.
    p.BindBuffer(GL_ARRAY_BUFFER, p.VertexBuffer);
    p.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * stride, vertices, GL_STREAM_DRAW);
    // The colour follows the position: four floats put it at byte 16 and the texture coordinates
    // at 20, three floats at 12 and 16.
    const size_t colourAt = pretransformed ? 16 : 12;
    p.EnableVertexAttribArray(0);
    p.VertexAttribPointer(0, pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), Offset(0));
    p.EnableVertexAttribArray(1);
    // ARGB words are bytes B, G, R, A: GL reads them in that order with GL_BGRA.
    p.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), Offset(colourAt));
    if (Fvf & FVF_TEX1)
    {
        p.EnableVertexAttribArray(2);
        p.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), Offset(colourAt + 4));
    }
    else
    {
        // Turning the array off keeps GL from reading through a pointer left by an earlier
        // textured layout; the constant is used for each vertex instead.
        p.DisableVertexAttribArray(2);
        p.VertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    return true;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride)
{
    // A count of zero is turned down by PrepareFixedDraw and comes back as InvalidCall.
    const uint32_t count = VerticesOfPrimitives(type, primitiveCount);
    if (!PrepareFixedDraw(vertices, count, stride))
        return Result::InvalidCall;
    Fixed->DrawArrays(ModeOf(type), 0, GLsizei(count));
    return Result::Ok;
}

// With minIndex 4 and vertexCount 8, 12 vertices are uploaded and index 4 still means the fifth of
// them, so the indices need no rebasing.
Result GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t primitiveCount, const uint16_t* indices,
                                        const void* vertices, uint32_t stride)
{
    const uint32_t count = VerticesOfPrimitives(type, primitiveCount);
    // Indices count from the first vertex given, so everything up to the last one used goes along.
    if (!indices || !count || !PrepareFixedDraw(vertices, minIndex + vertexCount, stride))
        return Result::InvalidCall;
    GlFixedPipeline& p = *Fixed;
    p.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, p.IndexBuffer);
    // Two bytes per 16-bit index: 6 indices take 12 bytes.
    p.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(count) * 2, indices, GL_STREAM_DRAW);
    // The null pointer is offset 0 in the element buffer bound above.
    p.DrawElements(ModeOf(type), GLsizei(count), GL_UNSIGNED_SHORT, nullptr);
    return Result::Ok;
}

} // namespace plat::gfx
