/*
 * Draws debug geometry for the renderer and keeps the rolling sample graphs. CRenderPC's methods
 * pass straight to its Debug member, which sets render state through Owner and then submits
 * vertices from the caller, the shared shape tables or a scratch buffer. Coloured shapes get their
 * state from ShapeStates, lit geometry from LitStates and screen lines from ScreenLineStates, and
 * each must run before its draw. AddGraphSample only stores samples; they reach the screen when
 * DrawGraphs runs. Deferred boxes are appended as lines to Owner's queue instead of being drawn.
 */
#include "engine/render/DebugDraw.h"

#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/Device.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{

using namespace plat::gfx;

namespace
{
constexpr int32_t VS_LIT = 0;          // "NdotL_PN_t1"
constexpr int32_t VS_COLOUR = 8;       // "BasicColor_P": rows of the view-projection in vc[1]-vc[4]
constexpr int32_t PS_VERTEX = 3;       // "Simple_P_s0": the vertex colour
constexpr int32_t PS_MODULATE = 4;     // "BasicC0Modulate": vertex colour x c0
constexpr int32_t PS_C0 = 15;          // "BasicC0"
constexpr int32_t FORMAT_LIT = 5;      // position, normal
constexpr int32_t FORMAT_COLOURED = 6; // position, colour
// Set around flat shapes that may be seen from behind; the same method puts CULL_DEFAULT back
// after its draw.
constexpr uint32_t CULL_NONE = 0x8000000;
constexpr uint32_t CULL_DEFAULT = 0x4000000;
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Unpacks a colour stored as alpha, red, green, blue from the top byte down into red, green, blue,
// alpha floats in 0..1. For example 0x80FF0000 gives {1, 0, 0, 0.502}.
void ColourConstant(uint32_t colour, float out[4])
{
    out[0] = float((colour >> 16) & 0xFF) / 255.0f;
    out[1] = float((colour >> 8) & 0xFF) / 255.0f;
    out[2] = float(colour & 0xFF) / 255.0f;
    out[3] = float(colour >> 24) / 255.0f;
}

// Treats the point as a row vector with w of 1, so the translation is read from m[12] to m[14].
// Nothing is divided by w, which suits object matrices but not projections. out must not overlap
// p, because p is read again for each component.
void Transform(const SMatrix44& m, const float* p, float* out)
{
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
}

// The normal is the cross product of the edges a-b and a-c, so swapping two corners flips it. With
// a at the origin, b at (1, 0, 0) and c at (0, 1, 0) it is (0, 0, 1).
void Normal(const float* a, const float* b, const float* c, float* n)
{
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area keeps a zero normal instead of dividing by zero.
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i)
            n[i] /= l;
}
} // namespace

CDebugDraw::CDebugDraw(CRenderPC& owner) : Owner(owner)
{
    // The hooks are read, changed and written back whole, so the entries other than Debug keep
    // their values.
    SRenderHooks hooks = owner.GetHooks();
    hooks.Debug = this;
    owner.SetHooks(hooks);
}

CDebugDraw::~CDebugDraw()
{
    // Graphs that never took a sample hold a null pointer, which delete[] accepts.
    for (SDebugGraph& g : Graphs)
        delete[] g.Samples;
    delete[] ScratchBlock;
}

// Makes the lit vertex buffer on the first call and returns the same block afterwards. At 24 bytes
// a vertex, 0x30000 bytes hold 8192 vertices, and SCRATCH_TRIANGLES needs 3 * 2730 = 8190 of them.
// Each lit draw overwrites what the last one left.
SLitVertex* CDebugDraw::Scratch()
{
    if (!ScratchBlock)
        ScratchBlock = new SLitVertex[SCRATCH_BYTES / sizeof(SLitVertex)];
    return ScratchBlock;
}

// size scales along the object's own axes, before the rotation in matrix. Any translation in
// matrix is discarded, because the last row is rebuilt from position.
SMatrix44 CDebugDraw::ObjectMatrix(const float* position, const float* size, const SMatrix44* matrix,
                                   const float* offset)
{
    SMatrix44 m = matrix ? *matrix : MatrixIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[4 * r + c] *= size[r];
    for (int c = 0; c < 3; ++c)
    {
        float t = position[c];
        // The rows are already scaled, so the offset is measured in unit-shape lengths. With no
        // rotation, a y size of 4 and a y offset of 0.5 move the shape 2 along y from position.
        if (offset)
            t += offset[0] * m.m[c] + offset[1] * m.m[4 + c] + offset[2] * m.m[8 + c];
        m.m[12 + c] = t;
    }
    return m;
}

// Common state for the coloured shapes. It sets the blend mode, so a caller that wants another
// must set it after this call, as DrawCircle does. Cull, wireframe and depth modes are left to the
// caller.
void CDebugDraw::ShapeStates(CRenderView& view, const SMatrix44& object, uint32_t colour, int32_t pixelShader)
{
    SMatrix44 vp;
    MultiplyMatrix4(vp, view.ViewProjection, object); // object x view-projection
    Owner.BeginScene();
    Owner.SetVertexSource(0, nullptr, false, 0);
    Owner.SetIndexBuffer(nullptr, 0);
    // This vertex shader takes the matrix as it is, while LitStates transposes it for the lit one.
    Owner.SetViewProjection(vp.m);
    Owner.SetVertexShader(VS_COLOUR, FORMAT_COLOURED, 1);
    Owner.SetPixelShader(pixelShader);
    float c0[4];
    ColourConstant(colour, c0);
    Owner.SetPixelConstants(0, c0, 1);
    Owner.SetBlendMode(0x2000, 0);
    Owner.SetAlphaTest(0xFE0);
}

// Draws separate lines from 2 * lineCount vertices already in world space. The object matrix is
// identity, and the white constant leaves the vertex colours unchanged when modulated.
void CDebugDraw::DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount)
{
    if (!view || !vertices || lineCount == 0 || !Owner.GetDevice())
        return;
    CRenderEvent e(&Owner, "DrawLine");
    ShapeStates(*view, MatrixIdentity(), 0xFFFFFFFF, PS_MODULATE);
    Owner.GetDevice()->DrawPrimitiveUP(PrimitiveType::LineList, lineCount, vertices, sizeof(SDebugVertex));
}

// Each quad is four vertices and two triangles, so indices must hold 6 * quadCount entries. Three
// quads mean 12 vertices, 6 triangles and 18 indices.
void CDebugDraw::DrawQuads(CRenderView* view, const SDebugVertex* vertices, const uint16_t* indices,
                           uint32_t quadCount)
{
    if (!view || !vertices || !indices || quadCount == 0 || !Owner.GetDevice())
        return;
    ShapeStates(*view, MatrixIdentity(), 0xFFFFFFFF, PS_MODULATE);
    Owner.SetCullMode(CULL_NONE);
    Owner.SetWireframe(false);
    Owner.DrawUserPrimitives(0, 4 * quadCount, 2 * quadCount, 0, indices, vertices, sizeof(SDebugVertex));
    Owner.SetCullMode(CULL_DEFAULT);
}

// Takes its view from Owner.ViewList instead of a parameter, and draws nothing when that is null.
void CDebugDraw::DrawSolidMesh(uint32_t vertexCount, uint32_t triangleCount, const SDebugVertex* vertices,
                               const uint32_t* indices, uint32_t colour)
{
    CRenderView* view = Owner.ViewList;
    if (!view || !vertices || !indices || triangleCount == 0 || !Owner.GetDevice())
        return;
    ShapeStates(*view, MatrixIdentity(), colour, PS_MODULATE);
    Owner.SetWireframe(view->Camera.Wireframe != 0);
    // 32-bit indices: the triangles go out unindexed, a scratch-full at a time.
    SDebugVertex* out = Owner.GetDebugDataA();
    constexpr uint32_t PER_CHUNK = SDebugShapeTables::SCRATCH_VERTICES / 3;
    for (uint32_t first = 0; first < triangleCount; first += PER_CHUNK)
    {
        // The last chunk takes what is left. first and n count triangles, so the index array is
        // read from 3 * first.
        const uint32_t n = triangleCount - first < PER_CHUNK ? triangleCount - first : PER_CHUNK;
        uint32_t written = 0;
        for (uint32_t i = 0; i < 3 * n; ++i)
        {
            const uint32_t index = indices[3 * first + i];
            // An index past the vertex array is not followed. A zero vertex takes its place, which
            // keeps three corners per triangle and the later triangles in step.
            out[written++] = index < vertexCount ? vertices[index] : SDebugVertex{0, 0, 0, 0};
        }
        Owner.DrawUserPrimitives(0, n, 0, 0, nullptr, out, sizeof(SDebugVertex));
    }
    Owner.ResetDrawState(0);
}

// Coordinates are in pixels. The line goes through DrawStrip as a strip of two points, so it
// shares the graphs' pixel mapping.
void CDebugDraw::DrawLine2D(float x0, float y0, float x1, float y1, uint32_t colour)
{
    if (!Owner.GetDevice())
        return;
    const SGraphVertex line[2] = {{x0, y0, 0.1f, 0.1f, colour}, {x1, y1, 0.1f, 0.1f, colour}};
    Owner.BeginScene();
    ScreenLineStates();
    DrawStrip(line, 2);
}

void CDebugDraw::ScreenLineStates()
{
    Owner.SetVertexSource(0, nullptr, false, 0);
    Owner.SetIndexBuffer(nullptr, 0);
    Owner.SetBlendMode(0x2000, 0);
    Owner.SetAlphaTest(0xFE0);
    Owner.SetDepthState(6);
    Owner.SetPixelShader(PS_VERTEX);
}

// Pre-transformed vertices go through the colour program with the pixel
// grid's own projection: pixel centres on whole coordinates.
void CDebugDraw::DrawStrip(const SGraphVertex* samples, uint32_t count)
{
    Device* d = Owner.GetDevice();
    if (!d || count < 2)
        return;
    const Viewport vp = d->GetViewport();
    // A zero-sized viewport counts as one pixel, which keeps the divisions below finite.
    const float w = float(vp.Width ? vp.Width : 1), h = float(vp.Height ? vp.Height : 1);
    Owner.SetViewProjection(IDENTITY);
    Owner.SetVertexShader(VS_COLOUR, FORMAT_COLOURED, 1);
    // DrawSolidMesh fills this buffer too, so its contents last only until the next draw that uses
    // it.
    SDebugVertex* out = Owner.GetDebugDataA();
    constexpr uint32_t CHUNK = SDebugShapeTables::SCRATCH_VERTICES;
    // Chunks share their end vertex so the strip stays joined.
    for (uint32_t first = 0; first + 1 < count; first += CHUNK - 1)
    {
        // The loop stops once first + 1 reaches count, so n is at least 2. With count equal to
        // CHUNK one pass draws everything, and the second, which would hold just the last point,
        // does not run.
        const uint32_t n = count - first < CHUNK ? count - first : CHUNK;
        for (uint32_t i = 0; i < n; ++i)
        {
            const SGraphVertex& s = samples[first + i];
            // Moves to the pixel's centre, then to clip space with y flipped. In a viewport 4 wide
            // starting at 0, x of 0 maps to 1/4 - 1 = -0.75, the middle of the first of four
            // columns.
            out[i] = {(2.0f * (s.X - float(vp.X)) + 1.0f) / w - 1.0f,
                      1.0f - (2.0f * (s.Y - float(vp.Y)) + 1.0f) / h, 0.0f, s.Color};
        }
        d->DrawPrimitiveUP(PrimitiveType::LineStrip, n - 1, out, sizeof(SDebugVertex));
    }
}

// Adds one value to the ring buffer of the graph with this key and returns its slot, or -1 if
// capacity is 0 or no slot can be had. Three passes look for a slot: one already using the key,
// then an empty one, then one that has aged out.
int32_t CDebugDraw::AddGraphSample(float firstX, float value, float step, float base, float scale,
                                   uint32_t key, uint32_t capacity)
{
    if (capacity == 0)
        return -1;
    const uint32_t frame = Owner.Root ? Owner.Root->GetFrameCounter() : 0;
    int32_t index = -1;
    for (uint32_t i = 0; i < GRAPH_COUNT && index < 0; ++i)
        if (Graphs[i].Count && Graphs[i].Key == key)
            index = int32_t(i);
    for (uint32_t i = 0; i < GRAPH_COUNT && index < 0; ++i)
        if (Graphs[i].Count == 0)
            index = int32_t(i);
    if (index < 0)
    {
        uint32_t latest = 0;
        for (uint32_t i = 0; i < GRAPH_COUNT; ++i)
        {
            const SDebugGraph& g = Graphs[i];
            // Among the aged graphs the one with the highest LastFrame is taken: of two last
            // sampled 400 and 900 frames ago, the first. The subtraction is unsigned, so an age
            // stays right when the frame counter wraps. Testing index < 0 first lets a graph with
            // LastFrame 0 qualify.
            if (frame - g.LastFrame > GRAPH_AGE_FRAMES && (index < 0 || g.LastFrame > latest))
            {
                index = int32_t(i);
                latest = g.LastFrame;
            }
        }
    }
    if (index < 0)
        return -1;
    SDebugGraph& g = Graphs[index];
    // A slot taken over for another key forgets its old samples but keeps its array and Capacity.
    if (g.Key != key || g.Count == 0)
    {
        g.Count = 0;
        g.Position = 0;
    }
    // FirstX and Step from the latest call place the whole graph, older samples included. The base
    // and scale are already part of each stored Y, so changing them affects new samples only.
    g.Step = step;
    g.Base = base;
    g.LastFrame = frame;
    g.FirstX = firstX;
    g.Key = key;
    if (!g.Samples)
    {
        g.Samples = new SGraphVertex[capacity];
        g.Capacity = capacity;
    }
    // A negative value is plotted upwards, multiplied by the slot number plus one: -5 in slot 2
    // becomes 15.
    const float v = value < 0.0f ? std::fabs(value * float(index + 1)) : value;
    // Bits 0, 1 and 2 of the slot switch on red, green and blue. Slot 0 is black, slot 3 is
    // yellow, and slots 8 apart share a colour.
    const uint32_t colour =
        0xFF000000u | (index & 1 ? 0xFF0000u : 0u) | (index & 2 ? 0xFF00u : 0u) | (index & 4 ? 0xFFu : 0u);
    // Screen y grows downwards: the base line is at Base and values rise above it.
    g.Samples[g.Position] = {0.0f, base - v * scale, 0.1f, 0.1f, colour};
    // The array was made at its first capacity; later calls' capacities do not move the wrap.
    if (++g.Position >= g.Capacity)
        g.Position = 0;
    // Count stops at Capacity; from then on each new sample replaces the oldest.
    if (g.Count < g.Capacity)
        ++g.Count;
    return index;
}

// X is worked out at draw time because a sample's place shifts as newer ones replace old ones.
// With Capacity 4 and Position 1, slots 1, 2, 3 and 0 get FirstX plus 0, 1, 2 and 3 steps.
void CDebugDraw::DrawGraphs()
{
    if (!Owner.GetDevice())
        return;
    ScreenLineStates();
    for (SDebugGraph& g : Graphs)
    {
        if (g.Count == 0 || !g.Samples)
            continue;
        float x = g.FirstX;
        // Oldest first: from the write position to the end, then from the start.
        for (uint32_t i = g.Position; i < g.Count; ++i, x += g.Step)
            g.Samples[i].X = x;
        for (uint32_t i = 0; i < g.Position; ++i, x += g.Step)
            g.Samples[i].X = x;
        // The older and newer runs are not adjacent in memory, so they go out as two strips, and a
        // run of one sample is skipped. Until the array first fills, Position equals Count and
        // only the second strip is drawn.
        if (g.Count > g.Position + 1)
            DrawStrip(g.Samples + g.Position, g.Count - g.Position);
        if (g.Position > 1)
            DrawStrip(g.Samples, g.Position);
    }
}

// Draws the cube spanning -1 to 1, placed by object: as triangles at once, or as its twelve edges
// in the line queue when deferred.
void CDebugDraw::DrawUnitBox(CRenderView* view, const SMatrix44& object, uint32_t colour, bool deferred)
{
    const SDebugShapeTables& t = Owner.GetDebugShapes();
    if (deferred)
    {
        SDebugLineQueue& q = Owner.DebugLineQueue;
        // A box is queued whole or not at all, and the queue never grows past 65535 lines.
        if (!q.Vertices || q.Count + 12 > 65535)
            return;
        for (uint32_t e = 0; e < 12; ++e)
        {
            SDebugVertex* line = &q.Vertices[2 * q.Count];
            for (uint32_t end = 0; end < 2; ++end)
            {
                const SDebugVertex& corner = t.CubeVertices[t.CubeLineIndices[2 * e + end]];
                const float p[3] = {corner.X, corner.Y, corner.Z};
                float w[3];
                // The queue entry carries no matrix, so the line's ends are moved into world space
                // now.
                Transform(object, p, w);
                line[end] = {w[0], w[1], w[2], colour};
            }
            q.Views[q.Count] = view;
            q.Values[q.Count] = 0.0f;
            q.DepthStates[q.Count] = 1;
            ++q.Count;
        }
        return;
    }
    if (!view || !Owner.GetDevice())
        return;
    ShapeStates(*view, object, colour, PS_MODULATE);
    Owner.DrawUserPrimitives(0, 24, 12, 0, t.CubeTriangleIndices, t.CubeVertices, sizeof(SDebugVertex));
}

// The unit cube reaches 1 from its centre, so size holds half-extents: a size of 2 gives a box 4
// long.
void CDebugDraw::DrawBox(CRenderView* view, const float* position, const float* size, uint32_t colour,
                         bool deferred, const SMatrix44* matrix, const float* offset)
{
    if (!position || !size)
        return;
    DrawUnitBox(view, ObjectMatrix(position, size, matrix, offset), colour, deferred);
}

// box holds the minimum corner, then the maximum. Along x, 2 and 6 give a centre of 4 and a
// half-extent of 2, which puts the faces back at 2 and 6.
void CDebugDraw::DrawBoundingBox(CRenderView* view, const float* box, uint32_t colour, bool deferred)
{
    if (!box)
        return;
    const float centre[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
    const float half[3] = {(box[3] - box[0]) * 0.5f, (box[4] - box[1]) * 0.5f, (box[5] - box[2]) * 0.5f};
    DrawUnitBox(view, ObjectMatrix(centre, half, nullptr, nullptr), colour, deferred);
}

// The circle lies in its object's xy plane. thickness counts only when filled is false, and with
// neither the rim is drawn as a line.
void CDebugDraw::DrawCircle(CRenderView* view, const float* centre, float radius, uint32_t colour,
                            bool filled, float thickness, bool faceCamera)
{
    if (!view || !centre || !Owner.GetDevice())
        return;
    CRenderEvent e(&Owner, "DrawCircle");
    SMatrix44 turn = MatrixIdentity();
    if (faceCamera)
    {
        // The camera's rotation turns the circle's plane to face the view; the position still
        // comes from centre.
        ExtractRotationMatrix4(turn, view->CameraToWorld);
        Owner.SetDepthState(6);
    }
    const float radii[3] = {radius, radius, radius};
    const SMatrix44 object = ObjectMatrix(centre, radii, &turn, nullptr);
    ShapeStates(*view, object, colour, PS_MODULATE);
    // Replaces the mode ShapeStates has just set when alpha is below 255, so this must follow that
    // call.
    Owner.SetBlendMode((colour >> 24) == 0xFF ? 0x2000 : 0xA8008, 0);
    Owner.SetCullMode(CULL_NONE);
    Owner.SetWireframe(false);
    const SDebugShapeTables& t = Owner.GetDebugShapes();
    if (filled)
    {
        uint16_t fan[31 * 3];
        for (uint16_t i = 0; i < 31; ++i)
        {
            // Triangle i joins the centre to vertices i + 1 and i + 2, so the last one ends at
            // vertex 32.
            fan[3 * i] = 0;
            fan[3 * i + 1] = uint16_t(i + 1);
            fan[3 * i + 2] = uint16_t(i + 2);
        }
        Owner.DrawUserPrimitives(0, 33, 31, 0, fan, t.CircleVertices, sizeof(SDebugVertex));
    }
    else if (thickness > 0.0f)
    {
        // The ring: the rim, then a second rim (1 + thickness) times as wide.
        SDebugVertex ring[68];
        std::memcpy(ring, t.CircleVertices, sizeof t.CircleVertices);
        for (uint32_t i = 0; i < 34; ++i)
        {
            const SDebugVertex& v = t.CircleVertices[i < 33 ? i : 32];
            ring[34 + i] = {v.X * (1.0f + thickness), v.Y * (1.0f + thickness), 0.0f, v.Color};
        }
        Owner.DrawUserPrimitives(0, 68, 62, 0, t.CircleIndices, ring, sizeof(SDebugVertex));
    }
    else
    {
        // Starts past the centre vertex. 31 segments join 32 rim points, and the last point lies
        // on the first, so the outline closes.
        Owner.GetDevice()->DrawPrimitiveUP(PrimitiveType::LineStrip, 31, t.CircleVertices + 1,
                                           sizeof(SDebugVertex));
    }
    Owner.SetCullMode(CULL_DEFAULT);
}

// The table's sphere has radius 1, so radii are the lengths of the three half-axes and unequal
// values give an ellipsoid.
void CDebugDraw::DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                            bool wireframe, const SMatrix44* matrix, const float* offset)
{
    if (!view || !centre || !radii || !Owner.GetDevice())
        return;
    CRenderEvent e(&Owner, "DrawSphere");
    ShapeStates(*view, ObjectMatrix(centre, radii, matrix, offset), colour, wireframe ? PS_C0 : PS_MODULATE);
    Owner.SetWireframe(wireframe);
    const SDebugShapeTables& t = Owner.GetDebugShapes();
    // A grid of 17 * 17 points has 16 * 16 cells of two triangles, which makes 512.
    Owner.DrawUserPrimitives(0, 17 * 17, 512, 0, t.SphereIndices, t.SphereVertices, sizeof(SDebugVertex));
    Owner.SetWireframe(false);
}

// radius1 belongs to the ring at y -0.5 and radius2 to the ring at y 0.5; unequal values give a
// cone shape.
void CDebugDraw::DrawCylinder(CRenderView* view, const float* position, float radius2, float radius1,
                              float heightScale, uint32_t colour, bool wireframe, const SMatrix44* matrix,
                              const float* offset)
{
    if (!view || !position || !Owner.GetDevice())
        return;
    const SDebugShapeTables& t = Owner.GetDebugShapes();
    SDebugVertex v[36];
    for (uint32_t i = 0; i < 36; ++i)
    {
        // Vertex 0 and 2-18 are the first ring, 1 and 19-35 the second.
        const bool first = i == 0 || (i >= 2 && i < 19);
        // One scale cannot give the two ends different radii, so they are applied to a copy of the
        // vertices and the matrix leaves x and z at 1.
        const float r = first ? radius1 : radius2;
        v[i] = {t.CylinderVertices[i].X * r, t.CylinderVertices[i].Y, t.CylinderVertices[i].Z * r,
                t.CylinderVertices[i].Color};
    }
    // The table's cylinder is 1 high, so heightScale is the full height: 3 reaches from -1.5 to
    // 1.5 around position.
    const float scale[3] = {1.0f, heightScale, 1.0f};
    ShapeStates(*view, ObjectMatrix(position, scale, matrix, offset), colour,
                wireframe ? PS_C0 : PS_MODULATE);
    Owner.SetWireframe(wireframe);
    Owner.DrawUserPrimitives(0, 36, 64, 0, t.CylinderIndices, v, sizeof(SDebugVertex));
    Owner.SetWireframe(false);
}

// Common state for lit geometry. A null matrix means the points are already in world space, and
// the light direction is then used as stored.
void CDebugDraw::LitStates(CRenderView& view, const SMatrix44* matrix)
{
    const SSceneLight& light = Owner.SceneLight;
    float direction[4] = {light.Direction[0], light.Direction[1], light.Direction[2], 0.0f};
    if (matrix)
    {
        // Into the object's space through the 3 x 3 part.
        const float* m = matrix->m;
        const float d[3] = {direction[0], direction[1], direction[2]};
        // Dotting with each row multiplies by the transpose, which is the inverse for a pure
        // rotation. Turning one light vector here saves turning each normal.
        for (int r = 0; r < 3; ++r)
            direction[r] = d[0] * m[4 * r] + d[1] * m[4 * r + 1] + d[2] * m[4 * r + 2];
        const float l = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                  direction[2] * direction[2]);
        // Removes any scale the matrix brought in; a zero direction is left as it is.
        if (l > 0.0f)
            for (int i = 0; i < 3; ++i)
                direction[i] /= l;
    }
    Owner.SetLightDirection(0, direction);
    Owner.SetLightAmbient(0, light.Ambient);
    Owner.SetLightColor(0, light.Color);
    SMatrix44 vp, transposed;
    MultiplyMatrix4(vp, view.ViewProjection, matrix ? *matrix : MatrixIdentity()); // object x view-projection
    TransposeMatrix4To(vp, transposed);
    Owner.BeginScene();
    Owner.SetVertexSource(0, nullptr, false, 0);
    Owner.SetIndexBuffer(nullptr, 0);
    Owner.SetViewProjection(transposed.m);
    // Normals stay in the object's space, where the light was turned.
    Owner.SetWorldMatrix(IDENTITY);
    Owner.SetBlendMode(0x2000, 0);
    Owner.SetAlphaTest(0xFE0);
    Owner.SetVertexShader(VS_LIT, FORMAT_LIT, 1);
    Owner.SetPixelShader(PS_VERTEX);
    Owner.SetWireframe(false);
}

// triangles is an array of 40-byte records that start with three corners as nine floats. The last
// 4 bytes of a record are not read.
void CDebugDraw::DrawDebugTriangles(CRenderView* view, const void* triangles, uint32_t count,
                                    const SMatrix44* matrix)
{
    if (!view || !triangles || count == 0 || !Owner.GetDevice())
        return;
    LitStates(*view, matrix);
    SLitVertex* out = Scratch();
    const auto* bytes = static_cast<const uint8_t*>(triangles);
    // More triangles than the scratch holds go out in scratch-fulls.
    for (uint32_t first = 0; first < count; first += SCRATCH_TRIANGLES)
    {
        const uint32_t n = count - first < SCRATCH_TRIANGLES ? count - first : SCRATCH_TRIANGLES;
        for (uint32_t i = 0; i < n; ++i)
        {
            float p[9];
            // Copying the bytes means the records need not be aligned for float.
            std::memcpy(p, bytes + size_t(first + i) * 40, sizeof p);
            float normal[3];
            Normal(p, p + 3, p + 6, normal);
            // All three corners carry the face normal, so the shading is flat.
            for (int k = 0; k < 3; ++k)
                out[3 * i + k] = {p[3 * k], p[3 * k + 1], p[3 * k + 2], normal[0], normal[1], normal[2]};
        }
        Owner.DrawUserPrimitives(0, n, 0, 0, nullptr, out, sizeof(SLitVertex));
    }
}

void CDebugDraw::DrawDebugMesh(CRenderView* view, const float* points, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t triangleCount, const SMatrix44* matrix)
{
    if (!view || !points || !indices || vertexCount == 0 || triangleCount == 0 || !Owner.GetDevice())
        return;
    LitStates(*view, matrix);
    SLitVertex* out = Scratch();
    bool indexed = vertexCount <= SCRATCH_VERTICES;
    // The scan stops at the first index out of range, which is enough to rule out the indexed
    // draw.
    for (uint32_t i = 0; indexed && i < 3 * triangleCount; ++i)
        indexed = indices[i] < vertexCount;
    if (indexed)
    {
        // A vertex that no triangle names keeps the normal (0, 1, 0).
        for (uint32_t v = 0; v < vertexCount; ++v)
            out[v] = {points[3 * v], points[3 * v + 1], points[3 * v + 2], 0.0f, 1.0f, 0.0f};
        for (uint32_t t = 0; t < triangleCount; ++t)
        {
            const uint16_t* tri = indices + 3 * t;
            float normal[3];
            Normal(points + 3 * tri[0], points + 3 * tri[1], points + 3 * tri[2], normal);
            for (int k = 0; k < 3; ++k)
            {
                // Normals are overwritten, not averaged, so a shared vertex ends with that of the
                // last triangle naming it. For triangles {0, 1, 2} and {0, 2, 3}, vertices 0, 2
                // and 3 carry the second normal and vertex 1 the first.
                out[tri[k]].Nx = normal[0];
                out[tri[k]].Ny = normal[1];
                out[tri[k]].Nz = normal[2];
            }
        }
        Owner.DrawUserPrimitives(0, vertexCount, triangleCount, 0, indices, out, sizeof(SLitVertex));
        return;
    }
    // More vertices than the scratch holds, or an index past them: the
    // triangles go out unindexed in scratch-fulls, each with its own face's
    // normal, and a triangle naming a vertex that is not there is left out.
    for (uint32_t first = 0; first < triangleCount; first += SCRATCH_TRIANGLES)
    {
        const uint32_t n =
            triangleCount - first < SCRATCH_TRIANGLES ? triangleCount - first : SCRATCH_TRIANGLES;
        uint32_t written = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint16_t* tri = indices + 3 * (first + i);
            if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount)
                continue;
            float normal[3];
            Normal(points + 3 * tri[0], points + 3 * tri[1], points + 3 * tri[2], normal);
            for (int k = 0; k < 3; ++k)
            {
                const float* p = points + 3 * tri[k];
                out[written++] = {p[0], p[1], p[2], normal[0], normal[1], normal[2]};
            }
        }
        // written counts vertices. A batch whose triangles were all left out makes no draw call.
        if (written)
            Owner.DrawUserPrimitives(0, written / 3, 0, 0, nullptr, out, sizeof(SLitVertex));
    }
}

} // namespace VELMOR

// The renderer's slots.
namespace VELMOR
{

// Null pointers and zero counts are passed on as they are, since CDebugDraw does the checks.
void CRenderPC::DrawSolidMesh(uint32_t vertexCount, uint32_t triangleCount, const SDebugVertex* vertices,
                              const uint32_t* indices, uint32_t colour)
{
    Debug.DrawSolidMesh(vertexCount, triangleCount, vertices, indices, colour);
}

void CRenderPC::DrawQuads(CRenderView* view, const SDebugVertex* vertices, const uint16_t* indices,
                          uint32_t quadCount)
{
    Debug.DrawQuads(view, vertices, indices, quadCount);
}

// The slot comes back unchanged, -1 included, so test it before using it as an index for GetGraph.
int32_t CRenderPC::AddGraphSample(float firstX, float value, float step, float base, float scale,
                                  uint32_t key, uint32_t capacity)
{
    return Debug.AddGraphSample(firstX, value, step, base, scale, key, capacity);
}

void CRenderPC::DrawLine2D(float x0, float y0, float x1, float y1, uint32_t colour)
{
    Debug.DrawLine2D(x0, y0, x1, y1, colour);
}

void CRenderPC::DrawBox(CRenderView* view, const float* position, const float* size, uint32_t colour,
                        bool deferred, const SMatrix44* matrix, const float* offset)
{
    Debug.DrawBox(view, position, size, colour, deferred, matrix, offset);
}

void CRenderPC::DrawBoundingBox(CRenderView* view, const float* box, uint32_t colour, bool deferred)
{
    Debug.DrawBoundingBox(view, box, colour, deferred);
}

void CRenderPC::DrawCircle(CRenderView* view, const float* centre, float radius, uint32_t colour, bool filled,
                           float thickness, bool faceCamera)
{
    Debug.DrawCircle(view, centre, radius, colour, filled, thickness, faceCamera);
}

// radius2 comes before radius1. Both are floats, so a swapped pair still compiles and turns a cone
// upside down.
void CRenderPC::DrawCylinder(CRenderView* view, const float* position, float radius2, float radius1,
                             float heightScale, uint32_t colour, bool wireframe, const SMatrix44* matrix,
                             const float* offset)
{
    Debug.DrawCylinder(view, position, radius2, radius1, heightScale, colour, wireframe, matrix, offset);
}

void CRenderPC::DrawDebugTriangles(CRenderView* view, const void* triangles, uint32_t count,
                                   const SMatrix44* matrix)
{
    Debug.DrawDebugTriangles(view, triangles, count, matrix);
}

// points must hold 3 * vertexCount floats and indices 3 * triangleCount entries; neither length
// can be checked from here.
void CRenderPC::DrawDebugMesh(CRenderView* view, const float* points, uint32_t vertexCount,
                              const uint16_t* indices, uint32_t triangleCount, const SMatrix44* matrix)
{
    Debug.DrawDebugMesh(view, points, vertexCount, indices, triangleCount, matrix);
}

} // namespace VELMOR
