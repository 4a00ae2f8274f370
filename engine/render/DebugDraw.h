#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/render/DebugShapeTables.h"
#include "engine/render/RenderHooks.h"

namespace VELMOR
{

class CRenderPC;
class CRenderView;

// A pre-transformed vertex of the graphs and the screen line: pixels.
struct SGraphVertex
{
    float X, Y, Z, Rhw; // z and reciprocal w are always 0.1
    uint32_t Color;
};

struct SDebugGraph
{
    uint32_t Count = 0;    // samples held, up to Capacity
    uint32_t Position = 0; // where the next sample goes
    uint32_t Key = 0;
    uint32_t LastFrame = 0; // the engine frame of the last sample
    float Step = 0.0f, Base = 0.0f, FirstX = 0.0f;
    SGraphVertex* Samples = nullptr; // allocated once, at Capacity
    uint32_t Capacity = 0;
};

// A lit debug vertex: position and normal.
struct SLitVertex
{
    float X, Y, Z;
    float Nx, Ny, Nz;
};

// The renderer's debug drawing: lines, quads and solid meshes in a view's
// space, the unit shapes, lit debug geometry, the screen line and the
// graphs. Part of CRenderPC, which it plugs its hooks into.
class CDebugDraw final : public IDebugDrawHooks
{
public:
    static constexpr uint32_t GRAPH_COUNT = 16;
    static constexpr uint32_t SCRATCH_BYTES = 0x30000;
    static constexpr uint32_t SCRATCH_TRIANGLES = 2730;
    static constexpr uint32_t SCRATCH_VERTICES = 8192;
    // A graph unsampled for longer than this many frames may be taken for a new key.
    static constexpr uint32_t GRAPH_AGE_FRAMES = 300;

    explicit CDebugDraw(CRenderPC& owner);
    ~CDebugDraw();
    CDebugDraw(const CDebugDraw&) = delete;
    CDebugDraw& operator=(const CDebugDraw&) = delete;

    void DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount) override;
    void DrawGraphs() override;
    void DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                    bool wireframe, const SMatrix44* matrix, const float* offset) override;

    void DrawSolidMesh(uint32_t vertexCount, uint32_t triangleCount, const SDebugVertex* vertices,
                       const uint32_t* indices, uint32_t colour);
    void DrawQuads(CRenderView* view, const SDebugVertex* vertices, const uint16_t* indices,
                   uint32_t quadCount);
    void DrawLine2D(float x0, float y0, float x1, float y1, uint32_t colour);
    int32_t AddGraphSample(float firstX, float value, float step, float base, float scale, uint32_t key,
                           uint32_t capacity);
    void DrawBox(CRenderView* view, const float* position, const float* size, uint32_t colour, bool deferred,
                 const SMatrix44* matrix, const float* offset);
    void DrawBoundingBox(CRenderView* view, const float* box, uint32_t colour, bool deferred);
    void DrawCircle(CRenderView* view, const float* centre, float radius, uint32_t colour, bool filled,
                    float thickness, bool faceCamera);
    void DrawCylinder(CRenderView* view, const float* position, float radius2, float radius1,
                      float heightScale, uint32_t colour, bool wireframe, const SMatrix44* matrix,
                      const float* offset);
    void DrawDebugTriangles(CRenderView* view, const void* triangles, uint32_t count,
                            const SMatrix44* matrix);
    void DrawDebugMesh(CRenderView* view, const float* points, uint32_t vertexCount, const uint16_t* indices,
                       uint32_t triangleCount, const SMatrix44* matrix);

    const SDebugGraph& GetGraph(uint32_t index) const { return Graphs[index]; }

private:
    // Object matrix: rows scaled by size, translated to position plus the offset through the scaled rows.
    static SMatrix44 ObjectMatrix(const float* position, const float* size, const SMatrix44* matrix,
                                  const float* offset);
    void ShapeStates(CRenderView& view, const SMatrix44& object, uint32_t colour, int32_t pixelShader);
    void DrawUnitBox(CRenderView* view, const SMatrix44& object, uint32_t colour, bool deferred);
    // The graphs' and the screen line's states: no streams, opaque, no depth test, the vertex colour.
    void ScreenLineStates();
    void DrawStrip(const SGraphVertex* samples, uint32_t count);
    void LitStates(CRenderView& view, const SMatrix44* matrix);
    SLitVertex* Scratch();

    CRenderPC& Owner;
    SDebugGraph Graphs[GRAPH_COUNT];
    SLitVertex* ScratchBlock = nullptr; // SCRATCH_BYTES, made on first use
};

} // namespace VELMOR
