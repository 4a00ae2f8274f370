/*
 * Draws one grid layer of a view as textured cells, in the mode that the item's flags and the
 * layer's kind and flags select. State shared by the whole layer (matrices, shaders, blend, depth
 * and buffers) is set once, and then the world's visible-cell list is walked. For each cell the
 * mesh is looked up or built, and its triangle groups are drawn through a source that hides
 * whether the geometry lies in device buffers or in memory. Some modes change bias, depth, blend
 * or shader inside the loop, so each cell begins by setting again what the one before may have
 * left.
 */
#include "engine/world/DrawLayerCell.h"

#include "engine/kernel/Matrix.h"
#include "engine/render/BufferManager.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

namespace VELMOR
{
namespace
{

constexpr uint32_t CULL_NONE = 0x8000000;
constexpr uint32_t SAMPLER_CLAMP_UV = 3;
constexpr uint32_t LAYER_COLOUR = 0xFF404040;
constexpr uint32_t BLEND_TRANSLUCENT = 0xA8008;
constexpr uint32_t BLEND_OPAQUE = 0x2000;
constexpr uint32_t ALPHA_TEST_ON = 0x31;
constexpr uint32_t ALPHA_TEST_OFF = 0x21;
constexpr uint32_t ALPHA_TEST_SHADOW = 0x3D1;
constexpr uint8_t DEPTH_TEST_WRITE = 0x17;
constexpr uint8_t DEPTH_TEST = 7;
constexpr uint8_t DEPTH_SHADOW = 6;
constexpr uint32_t COLOUR_WRITE_ALL = 0xF0000000;
constexpr int32_t PS_LAYER_DEBUG = 138;
constexpr int32_t PS_SHADOW_DROP = 125;
constexpr int32_t VS_PASS_THROUGH = 5;
constexpr int32_t PS_WIREFRAME = 15;
constexpr int32_t LAYER_BIAS_DEBUG = 10;
constexpr uint32_t SHADER_KIND_PARALLAX = 25;
constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 0;

// The limits are exclusive: pass 2 gives -2000, passes 3 and 14 give 2, and pass 15 gives 0.
int32_t BaseDepthBias(uint8_t pass)
{
    if (pass < 3)
        return LAYER_BIAS_UNDER;
    return pass < 15 ? LAYER_BIAS_MIDDLE : LAYER_BIAS_OVER;
}

// Where a group's geometry comes from: the world's device buffers
// (indexed), or their memory when the index buffer has no device buffer.
struct SCellSource
{
    CRender* Render;
    CBufferManager* Vertices;
    CBufferManager* Indices;
    SVertexStream Stream;
    bool Indexed;

    // Both paths read the same group offsets, which count bytes from the start of the shared
    // buffers, so a group is drawn without binding other buffers.
    void Draw(const SMeshBufferGroup& g) const
    {
        if (Indexed)
        {
            // Work on a copy: the stored stream holds what all groups share, and just the vertex
            // offset differs from group to group.
            SVertexStream stream = Stream;
            stream.Offset0 = g.VertexData;
            Render->SetVertexSource(1, &stream, true, 0);
            // The draw call takes a first index, not a byte offset. Indices are 16 bits wide, so a
            // group at byte 600 starts at index 300.
            Render->DrawIndexedTriangles(g.VertexCount, g.TriangleCount, g.IndexData / 2, 0);
            return;
        }
        // A buffer without memory (a device buffer not mapped) has nothing to hand over.
        if (!Vertices || !Vertices->Data || !Indices || !Indices->Data)
            return;
        const auto* indices = reinterpret_cast<const uint16_t*>(Indices->Data + g.IndexData);
        Render->DrawUserPrimitives(PRIMITIVE_TRIANGLE_LIST, g.VertexCount, g.TriangleCount, 0, indices,
                                   Vertices->Data + g.VertexData, MESH_VERTEX_BYTES);
    }
};

// The cell's mesh, from the layer that holds the meshes (the companion when
// there is one), built when it is missing or no longer the cell's. The
// companion's cell is found at the same column and row: its grid may be
// smaller, and then the cell is skipped.
const SMeshBufferRecord* CellMesh(CWorld* world, SGridLayer* layer, uint32_t column, uint32_t row,
                                  bool rebuild)
{
    SGridLayer* holder = layer->Companion ? layer->Companion : layer;
    if (column >= holder->Width || row >= holder->Height || !holder->Cells)
        return nullptr;
    // Cells are numbered row by row with the holder's own width, so the index is worked out
    // afresh: column 5, row 2 is cell 37 in a holder 16 wide, but cell 21 in one 8 wide.
    const uint32_t cell = row * holder->Width + column;
    // A rebuild bypasses the lookup just for layers with a companion; other layers still ask for
    // their cached mesh.
    SMeshBufferRecord* mesh = (layer->Companion && rebuild) ? nullptr : GetGridCellMesh(world, holder, cell);
    if (mesh)
        return mesh;
    // The result is stored even when it is null; the caller then skips the cell. The buffers are
    // unlocked before returning because the caller draws from them straight away.
    mesh = BuildGridCellMesh(world, holder, column, row);
    holder->Cells[cell].Mesh = mesh;
    UnlockGridMeshBuffers(world);
    return mesh;
}

} // namespace

void DrawLayerCell(SGridLayer* layer, SModelNode* node, CRenderView& view, const SDrawItem& item)
{
    CRender* render = view.Renderer;
    CWorld* world = view.World;
    if (!render || !world || !layer || !node)
        return;
    CRenderEvent event(render, "DrawLayerCell");
    const bool shadowCopy = (item.Flags & DRAW_ITEM_SHADOW_COPY) != 0;
    const SSceneLight& light = render->SceneLight;
    const CRenderView* first = render->ViewList;
    // The light comes from the first view in the renderer's list, not from the view being drawn.
    // Shadow copies, and a renderer without views, use the scene's light.
    render->SetLightDirection(0, shadowCopy || !first ? light.Direction : first->LightDirection);

    SModel* model = item.Model ? item.Model : view.CurrentModel;
    const float* own = model ? GetNodeMatrix(model, node) : nullptr;
    // The node's own transform stands in when there is no model or the model has no matrix for
    // this node.
    const SMatrix44* m = reinterpret_cast<const SMatrix44*>(own ? own : node->Transform);
    SMatrix44 transposed;
    TransposeMatrix4To(*m, transposed);
    // The two matrix setters take the transposed copy, while SendViewProjection is given the
    // matrix as stored. LastWorldMatrix keeps a pointer to the stored one, since the copy ends
    // with this call.
    render->SetSecondaryMatrix(transposed.m);
    render->SetWorldMatrix(transposed.m);
    SendViewProjection(render, *m, view.ViewProjection);
    view.LastWorldMatrix = m;

    render->SetCullMode(CULL_NONE);
    render->SetSamplerFilter(SAMPLER_CLAMP_UV, 0, false);
    render->SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    render->SetColorConstant(LAYER_COLOUR);

    const uint32_t flags = GetGridLayerFlags(layer);
    const uint8_t format = layer->Header[GRID_HEADER_FORMAT];
    const SShaderSelectionEntry entry = render->GetShaderSelection(GetGridLayerShaderKind(layer), 0, format);
    // 255 in the selection table means no shader, which the setters take as -1.
    int32_t ps = entry.PixelShader == 255 ? -1 : entry.PixelShader;
    int32_t vs = entry.VertexShader == 255 ? -1 : entry.VertexShader;

    const uint8_t kind = layer->Kind;
    const bool blended = kind != GRID_KIND_COLOUR;
    render->SetBlendMode(blended ? BLEND_TRANSLUCENT : BLEND_OPAQUE, 0);
    const bool debug = (flags & GRID_FLAGS_DEBUG) != 0;
    if (debug && !shadowCopy)
        ps = PS_LAYER_DEBUG;
    const uint32_t alphaTest = blended ? ALPHA_TEST_ON : ALPHA_TEST_OFF;
    if (shadowCopy)
    {
        // The shadow copy replaces both shaders and both states chosen above, so the layer's kind
        // still decides its blend mode but not its alpha test.
        render->SetDepthState(DEPTH_SHADOW);
        render->SetAlphaTestState(ALPHA_TEST_SHADOW);
        ps = PS_SHADOW_DROP;
        vs = VS_PASS_THROUGH;
    }
    else
    {
        render->SetAlphaTestState(alphaTest);
        render->SetDepthState(DEPTH_TEST_WRITE);
    }

    // Must stay ahead of the next line, which copies the world's buffer pointers into the source
    // for the rest of the draw.
    CreateMeshBufferRecord(world, 0, 0, true);
    SCellSource source{render, world->MeshVertexBuffer, world->MeshIndexBuffer, {}, false};
    // Indexed draws need both device buffers; a vertex buffer the device
    // could not make leaves the memory path, which then has nothing to draw.
    source.Indexed =
        source.Indices && source.Indices->IndexBuffer && source.Vertices && source.Vertices->VertexBuffer;
    if (source.Indexed)
    {
        render->SetIndexBuffer(source.Indices->IndexBuffer, 0);
        source.Stream.Format = format;
        source.Stream.Buffer0 = source.Vertices->VertexBuffer;
        // On the indexed path the vertex shader travels with the stream that each draw submits;
        // the memory path has no stream and sets it directly.
        source.Stream.VertexShader = vs;
    }
    else
    {
        render->SetVertexSource(0, nullptr, true, 0);
        render->SetIndexBuffer(nullptr, 0);
        render->SetVertexShader(vs, format, 1);
    }
    render->SetPixelShader(ps);
    const int32_t base = BaseDepthBias(GetGridLayerPass(layer));
    render->SetDepthBias(base);

    const bool bridge = (flags & GRID_FLAGS_BRIDGE) != 0;
    // The layer's own flag and the item's flag both select the bridge groups, but the first-pass
    // bias below looks at the layer's own flag alone.
    const bool asBridge = bridge || (item.Flags & LAYER_ITEM_AS_BRIDGE);
    const bool firstPassMode = (item.Flags & LAYER_ITEM_FIRST_PASS_MODE) != 0;
    const bool rebuild = render->GridMeshRebuild != 0;
    const uint32_t* visible = world->GridVisibleCells;
    const uint32_t visibleCount = visible ? world->GridVisibleCount : 0;
    const uint32_t cells = GetGridCellCount(layer);
    // The width test guards the division and remainder that turn a cell number into row and
    // column.
    for (uint32_t i = 0; i < visibleCount && layer->Width; ++i)
    {
        const uint32_t c = GridVisibleCell(visible[i]);
        // The visible list belongs to the world, not to this layer, so it can hold numbers beyond
        // a smaller layer's last cell.
        if (c >= cells || !layer->CellDrawn || !layer->CellDrawn[c] || !layer->Cells)
            continue;
        const STextureRecord* texture = layer->Cells[c].Texture;
        // No half-decoded texture is shown.
        if (texture && HasGridDecodeJob(world->GridCellCache, texture))
            continue;
        render->SetTexture(texture ? texture->Texture : nullptr, 0, 0, 0);
        // Split with this layer's width: cell 37 of a layer 16 wide is column 5, row 2.
        const SMeshBufferRecord* mesh = CellMesh(world, layer, c % layer->Width, c / layer->Width, rebuild);
        if (!mesh)
            continue;
        const SMeshBufferGroup* groups = mesh->Groups;
        // Set for each cell because the debug pass of the cell before leaves the wireframe shader
        // bound.
        render->SetPixelShader(ps);
        if (firstPassMode)
        {
            // Repeated for each cell because drawing outline strips puts back the base bias and
            // the writing depth state.
            render->SetDepthState(DEPTH_TEST);
            render->SetDepthBias(bridge ? 0 : LAYER_BIAS_RAISED);
        }
        if (item.Flags & LAYER_ITEM_SECOND_PASS)
        {
            const SMeshBufferGroup& plain = groups[GRID_GROUP_PLAIN];
            const SMeshBufferGroup& negative = groups[GRID_GROUP_NEGATIVE];
            if (plain.TriangleCount)
            {
                // Alpha and shadow layers get a bias of 3000 here, the other kinds 200.
                const bool raised = kind == GRID_KIND_ALPHA || kind == GRID_KIND_SHADOW;
                render->SetDepthBias(raised ? LAYER_BIAS_RAISED : LAYER_BIAS_PLAIN);
                source.Draw(plain);
            }
            if (asBridge && negative.TriangleCount)
            {
                CRenderEvent under(render, "bridgeLayer");
                render->SetDepthBias(LAYER_BIAS_RAISED);
                source.Draw(negative);
            }
            // The plain triangles are drawn a second time as white lines over the filled ones.
            // Wireframe mode and bias are put back at once; the shader is put back at the top of
            // the next cell.
            if (debug && plain.TriangleCount)
            {
                static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                render->SetDepthBias(LAYER_BIAS_DEBUG);
                render->SetWireframe(true);
                render->SetPixelShader(PS_WIREFRAME);
                render->SetPixelConstants(0, WHITE, 1);
                source.Draw(plain);
                render->SetWireframe(false);
                render->SetDepthBias(base);
            }
            continue;
        }
        // A bridge cell with negative triangles draws no base group here; its plain and negative
        // groups are drawn by an item with the second-pass flag.
        if (!(asBridge && groups[GRID_GROUP_NEGATIVE].TriangleCount))
            source.Draw(groups[GRID_GROUP_BASE]);
        if (!groups[GRID_GROUP_OUTLINE].TriangleCount || shadowCopy)
            continue;
        if (firstPassMode)
            render->SetDepthBias(base);
        // The shift binds before the or: with outline depth writing on, 7 | 1 << 4 gives 0x17, the
        // same as DEPTH_TEST_WRITE; with it off the value stays 7.
        render->SetDepthState(uint8_t(DEPTH_TEST | (render->GridOutlineDepthWrite ? 1 : 0) << 4));
        if (item.Flags & LAYER_ITEM_OPAQUE_OUTLINE)
        {
            render->SetBlendMode(BLEND_OPAQUE, 0);
            render->SetAlphaTestState(ALPHA_TEST_ON);
        }
        source.Draw(groups[GRID_GROUP_OUTLINE]);
        if (blended)
        {
            // The strips may have been drawn opaque, and the next cell's base group needs the
            // layer's translucent state again.
            render->SetBlendMode(BLEND_TRANSLUCENT, 0);
            render->SetAlphaTestState(alphaTest);
        }
        render->SetDepthState(DEPTH_TEST_WRITE);
    }

    // Writes back the flags read before the loop, less the rebuild bit, so a flag changed on this
    // layer during the loop would be lost here.
    SetGridLayerFlags(layer, flags & ~GRID_FLAGS_REBUILD);
    if (GetGridLayerShaderKind(layer) == SHADER_KIND_PARALLAX && layer->Companion)
        SetGridLayerFlags(layer->Companion, GetGridLayerFlags(layer->Companion) & ~GRID_FLAGS_REBUILD);
    render->SetColorWriteMask(COLOUR_WRITE_ALL);
    // Undo the view's light set at the start. A shadow copy already used the scene's light and has
    // nothing to undo.
    if (!shadowCopy)
        render->SetLightDirection(0, light.Direction);
}

} // namespace VELMOR
