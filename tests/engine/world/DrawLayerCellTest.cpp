// A grid-layer item drawn cell by cell: depth biases by draw pass and mode,
// the states of each kind and of the shadow copy, which groups each pass
// draws (the bridge's under the "bridgeLayer" event), the cells left out,
// and memory draws. The renderer's calls of interest go into the null
// device's log beside its events, so one ordered list shows both.
#include "engine/world/DrawLayerCell.h"
#include "GridLayerFixture.h"

#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/DrawLists.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelRecords.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace VELMOR;
using Lines = std::vector<std::string>;

namespace
{

// The null renderer, writing what the drawer asks of it into the device log.
struct LayerRender final : CRenderPC
{
    // The null backend is chosen here, and Log() depends on that choice for its cast.
    LayerRender() : CRenderPC(plat::gfx::Backend::Null) {}
    plat::gfx::NullCallLog* Log() const
    {
        // The const_cast lets this const method call GetGfxSystem. The log returned is the
        // device's own, so lines added here and lines added by the device keep their true order.
        return static_cast<plat::gfx::NullSystem*>(const_cast<LayerRender*>(this)->GetGfxSystem())->Log.get();
    }
    // Like the other overrides, this one logs before it calls the base class, so an "R " line
    // stands ahead of the device calls it causes. The base call must stay, because the drawing
    // still has to reach the null device.
    void SetDepthBias(int32_t bias) override
    {
        Log()->Add("R bias %d", bias);
        CRenderPC::SetDepthBias(bias);
    }
    void SetBlendMode(uint32_t word, uint32_t x) override
    {
        Log()->Add("R blend 0x%X", word);
        CRenderPC::SetBlendMode(word, x);
    }
    void SetAlphaTestState(uint32_t word) override
    {
        Log()->Add("R alpha 0x%X", word);
        CRenderPC::SetAlphaTestState(word);
    }
    void SetDepthState(uint8_t depth) override
    {
        Log()->Add("R depth 0x%X", depth);
        CRenderPC::SetDepthState(depth);
    }
    bool SetPixelShader(int32_t slot) override
    {
        Log()->Add("R ps %d", slot);
        return CRenderPC::SetPixelShader(slot);
    }
    void SetVertexShader(int32_t slot, int32_t format, uint32_t streams) override
    {
        Log()->Add("R vs %d format %d", slot, format);
        CRenderPC::SetVertexShader(slot, format, streams);
    }
    void SetVertexSource(uint32_t count, const SVertexStream* stream, bool unbind, uint32_t x) override
    {
        // A null stream means that no device buffer is bound, which is how a draw from memory
        // shows up in the log.
        if (stream)
            Log()->Add("R source %u vs %d format %d at %u %s", count, stream->VertexShader, stream->Format,
                       stream->Offset0, stream->Buffer0 ? "set" : "null");
        else
            Log()->Add("R source %u none", count);
        CRenderPC::SetVertexSource(count, stream, unbind, x);
    }
    void SetIndexBuffer(plat::gfx::IndexBuffer* buffer, uint32_t x) override
    {
        Log()->Add("R indices %s", buffer ? "set" : "null");
        CRenderPC::SetIndexBuffer(buffer, x);
    }
    void SetTexture(plat::gfx::Texture* texture, uint32_t sampler, uint32_t a, uint32_t b) override
    {
        Log()->Add("R texture %u %s", sampler, texture ? "set" : "null");
        CRenderPC::SetTexture(texture, sampler, a, b);
    }
    plat::gfx::Result DrawIndexedTriangles(uint32_t vertices, uint32_t triangles, uint32_t start,
                                           uint32_t x) override
    {
        Log()->Add("R indexed %u %u %u", vertices, triangles, start);
        return CRenderPC::DrawIndexedTriangles(vertices, triangles, start, x);
    }
    void DrawUserPrimitives(uint32_t type, uint32_t count, uint32_t triangles, uint32_t x,
                            const uint16_t* indices, const void* vertices, uint32_t stride) override
    {
        // Keeps the addresses and not the data. They are compared with the buffer's base plus an
        // offset, so they have meaning only while that memory block exists.
        Memory.emplace_back(reinterpret_cast<const uint8_t*>(indices), static_cast<const uint8_t*>(vertices));
        Log()->Add("R memory %u %u %u stride %u", type, count, triangles, stride);
        CRenderPC::DrawUserPrimitives(type, count, triangles, x, indices, vertices, stride);
    }
    void SetWireframe(bool on) override
    {
        Log()->Add("R wireframe %d", on ? 1 : 0);
        CRenderPC::SetWireframe(on);
    }
    void SetLightDirection(uint32_t light, const float* v) override
    {
        Log()->Add("R light %g %g %g", double(v[0]), double(v[1]), double(v[2]));
        CRenderPC::SetLightDirection(light, v);
    }
    void SetColorWriteMask(uint32_t word) override
    {
        Log()->Add("R mask 0x%X", word);
        CRenderPC::SetColorWriteMask(word);
    }
    void SetWorldMatrix(const float* m) override
    {
        // Element 3 is enough for these tests: the node's matrix is the identity, so the line
        // reads "R world 0".
        Log()->Add("R world %g", double(m[3]));
        CRenderPC::SetWorldMatrix(m);
    }
    void SetPixelConstants(uint32_t first, const float* data, uint32_t count) override
    {
        // Logs the first register only, whatever the count, so data must hold at least four
        // floats.
        Log()->Add("R pc %u %g %g %g %g", first, double(data[0]), double(data[1]), double(data[2]),
                   double(data[3]));
        CRenderPC::SetPixelConstants(first, data, count);
    }

    // Entries add up over successive draws, and taking the log does not clear them. A test that
    // draws twice finds the second run's entries behind the first's.
    std::vector<std::pair<const uint8_t*, const uint8_t*>> Memory; // indices and vertices of each memory draw
};

// The states in force at one draw, replayed from the log.
struct SDraw
{
    std::string What; // "indexed v t start" or "memory ..."
    // This and the fields below start at zero or empty for each item, so a state that the item did
    // not set shows its default and not what an earlier item left.
    int Bias = 0;
    std::string Blend, Alpha, Depth, Event;
    int Ps = 0;
    int Wireframe = 0;
};

constexpr uint16_t W = 2, H = 2;
constexpr uint32_t CELLS = W * H;

// Draws one layer held by the test itself through DrawLayerCell and reads the result from the log.
// A test shapes the layer with MakeLayer, SetPass and AddFlags, gives it meshes, fills the visible
// list, then calls Draw for the raw lines or Draws for the state at each draw call.
struct DrawLayerCellTest : ::testing::Test
{
    SEngineRoot* Root = nullptr;
    LayerRender* Render = nullptr;
    CWorld* World = nullptr;
    CRenderView* View = nullptr;
    // Zeroed at the start, because MakeLayer and TearDown free the arrays of a layer whether or
    // not it was ever filled.
    SGridLayer Layer{};
    SGridLayer Companion{};
    SModelNode Node{};
    // Only their addresses matter: a decode job is matched to a cell by its texture pointer.
    STextureRecord Textures[CELLS];

    void SetUp() override
    {
        Root = GetEngineRoot();
        Render = new LayerRender();
        Render->BuildShaderSelectionTable(Render->GetShaderSelectionSource());
        // There is no real window, so the address of an int serves as the handle. Being static, it
        // stays valid after SetUp returns.
        static int window;
        Render->Init(nullptr, reinterpret_cast<SDL_Window*>(&window));
        Render->Root = Root;
        Root->SetRootRenderer(Render);
        ASSERT_TRUE(Render->CreateDisplay(640, 480, 32, 32, false, false));
        World = GetWorld(Root);
        View = Render->CreateView(nullptr, 0);
        UpdateViewCamera(*View);
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so the node is placed by the
        // identity.
        for (int k = 0; k < 16; ++k)
            Node.Transform[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        Node.Flags = NODE_TYPE_GRID_LAYER;
        Node.Matrix = NO_OFFSET;
        CreateMeshBufferRecord(World, 0, 0, true);
        // The list is allocated only when the world has none yet, so an existing one is not lost.
        // Visible() writes into it directly.
        if (!World->GridVisibleCells)
            World->GridVisibleCells = new uint32_t[GRID_VISIBLE_CAPACITY];
        MakeLayer(Layer, 0);
    }
    void TearDown() override
    {
        // The layers are members of the fixture and were not loaded through the world, so their
        // arrays are released here, before the engine goes.
        FreeGridLayerArrays(&Layer);
        FreeGridLayerArrays(&Companion);
        DestroyEngineRoot();
    }

    // A W x H layer of the kind whose every cell is drawn, with its own
    // mesh record of groups 0-3 (group g: 4 + g vertices, 2 + g triangles).
    void MakeLayer(SGridLayer& layer, uint8_t kind, uint16_t width = W, uint16_t height = H)
    {
        // Tests call this repeatedly on one layer, so the former arrays go first. The new cells
        // have no meshes until GiveMeshes runs, and pass and flags have to be set again after this
        // call.
        FreeGridLayerArrays(&layer);
        zvtools::SGridLayerDef def = GridLayerFixture::MakeDef(kind, width, height);
        for (auto& cell : def.Cells)
            cell.Drawn = 1;
        // The definition is written to file form and decoded again, so the layer's fields come
        // from the decoder and not from values set by hand.
        const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
        ASSERT_TRUE(DecodeGridLayerFiles(&layer, files.Index.data(), files.Index.size(), files.Layer.data(),
                                         files.Layer.size()));
        // Clears the shader field and puts 28 into it; the field starts at bit 1. Tests look up
        // the expected shaders with the same 28.
        SetGridLayerFlags(&layer, (GetGridLayerFlags(&layer) & ~GRID_FLAGS_SHADER_MASK) | 28u << 1);
    }
    // Gives each cell a record with made-up offsets and counts, so the drawer finds a mesh and
    // builds none. No vertices are written, since the checks look at counts and offsets. A caller
    // may pass its own triangle counts, for instance 0 for group 3.
    void GiveMeshes(SGridLayer& layer, const uint16_t triangles[4] = nullptr)
    {
        static const uint16_t ALL[4] = {2, 3, 4, 5};
        if (!triangles)
            triangles = ALL;
        for (uint32_t c = 0; c < GetGridCellCount(&layer); ++c)
        {
            // The record's keys are the cell's column and row: in a layer 2 wide, cell 3 gives 3 %
            // 2 = 1 and 3 / 2 = 1.
            SMeshBufferRecord* r =
                CreateMeshBufferRecord(World, uint16_t(c % layer.Width), uint16_t(c / layer.Width), false);
            for (uint32_t g = 0; g < 4; ++g)
            {
                // Each group has its own range, so an offset identifies cell and group. Cell 1,
                // group 1 is number 5, giving 0x1400 for vertices and 0x140 for indices. The
                // largest group, 7 vertices of 28 bytes and 15 two-byte indices, fits well within
                // 0x400 and 0x40.
                r->Groups[g].VertexData = (c * 4 + g) * 0x400;
                r->Groups[g].IndexData = (c * 4 + g) * 0x40;
                r->Groups[g].VertexCount = uint16_t(4 + g);
                r->Groups[g].TriangleCount = triangles[g];
            }
            layer.Cells[c].Mesh = r;
        }
    }
    void Visible(const std::vector<uint32_t>& entries)
    {
        // Replaces the list from the front. The entries must not outnumber GRID_VISIBLE_CAPACITY,
        // as nothing here checks it.
        for (size_t i = 0; i < entries.size(); ++i)
            World->GridVisibleCells[i] = entries[i];
        World->GridVisibleCount = uint32_t(entries.size());
    }
    // The pass is a byte of the layer's header and decides the base depth bias.
    void SetPass(uint8_t pass) { Layer.Header[GRID_HEADER_PASS] = pass; }
    void AddFlags(uint32_t flags) { SetGridLayerFlags(&Layer, GetGridLayerFlags(&Layer) | flags); }

    Lines Draw(uint16_t itemFlags)
    {
        // Drops what was logged during setup, so the returned lines belong to this item alone.
        Render->Log()->Take();
        const SDrawItem item{0, 0, itemFlags, nullptr, &Node, nullptr, 0};
        DrawLayerCell(&Layer, &Node, *View, item);
        Lines out;
        // Keeps the renderer's "R " lines and the event marks and drops the device's own calls.
        // Tests that look at neighbouring lines rely on this filter.
        for (const std::string& line : Render->Log()->Take())
            if (line.rfind("R ", 0) == 0 || line.rfind("BeginEvent", 0) == 0 ||
                line.rfind("EndEvent", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The draws of one item and the states each saw.
    std::vector<SDraw> Draws(uint16_t itemFlags)
    {
        // Walks the log in order, updating the current state at each state line and copying it at
        // each draw line. Lines that match no pattern, such as "R vs", are passed over.
        std::vector<SDraw> draws;
        SDraw now;
        std::vector<std::string> events;
        for (const std::string& line : Draw(itemFlags))
        {
            // The patterns read at most 63 characters, which leaves room for the closing zero.
            char word[64] = {};
            int value = 0;
            if (std::sscanf(line.c_str(), "R bias %d", &value) == 1)
                now.Bias = value;
            else if (std::sscanf(line.c_str(), "R ps %d", &value) == 1)
                now.Ps = value;
            else if (std::sscanf(line.c_str(), "R wireframe %d", &value) == 1)
                now.Wireframe = value;
            else if (std::sscanf(line.c_str(), "R blend %63s", word) == 1)
                now.Blend = word;
            else if (std::sscanf(line.c_str(), "R alpha %63s", word) == 1)
                now.Alpha = word;
            else if (std::sscanf(line.c_str(), "R depth %63s", word) == 1)
                now.Depth = word;
            else if (line.rfind("BeginEvent ", 0) == 0)
                events.push_back(line.substr(11));
            else if (line == "EndEvent" && !events.empty())
                events.pop_back();
            else if (line.rfind("R indexed", 0) == 0 || line.rfind("R memory", 0) == 0)
            {
                // A copy, since later state lines go on changing the running state.
                SDraw d = now;
                d.What = line.substr(2);
                // The innermost open event counts, so a draw inside "bridgeLayer" reports that
                // name although "DrawLayerCell" is still open around it.
                d.Event = events.empty() ? "" : events.back();
                draws.push_back(d);
            }
        }
        return draws;
    }
    // The draw of cell 0's group g: its vertex and triangle counts and first index.
    static std::string Group(uint32_t g, uint32_t cell = 0)
    {
        // Must match the default counts in GiveMeshes. With other triangle counts the text for
        // that group would no longer fit.
        static const uint16_t ALL[4] = {2, 3, 4, 5};
        // The first index is the byte offset divided by 2 bytes an index. Group(1, 1) gives 5 *
        // 0x40 / 2 = 160, so the text is "indexed 5 3 160".
        return "indexed " + std::to_string(4 + g) + " " + std::to_string(ALL[g]) + " " +
               std::to_string((cell * 4 + g) * 0x40 / 2);
    }
    static std::vector<std::string> Whats(const std::vector<SDraw>& draws)
    {
        std::vector<std::string> out;
        for (const SDraw& d : draws)
            out.push_back(d.What);
        return out;
    }
};

} // namespace

TEST_F(DrawLayerCellTest, TheBaseDepthBiasFollowsTheLayersDrawPass)
{
    GiveMeshes(Layer);
    Visible({0});
    // The values sit on both sides of each limit: up to pass 2 the bias is -2000, from 3 to 14 it
    // is 2, and from 15 on it is 0.
    const struct
    {
        uint8_t Pass;
        int Bias;
    } cases[] = {{0, -2000}, {2, -2000}, {3, 2}, {14, 2}, {15, 0}, {200, 0}};
    for (const auto& c : cases)
    {
        SetPass(c.Pass);
        const std::vector<SDraw> draws = Draws(0);
        // One visible cell gives two draws: group 0, the base quad, and group 1, the outline
        // strips.
        ASSERT_EQ(draws.size(), 2u) << int(c.Pass);
        EXPECT_EQ(draws[0].What, Group(0));
        EXPECT_EQ(draws[0].Bias, c.Bias) << int(c.Pass);
        // The outline strips keep it, depth tested without writing.
        EXPECT_EQ(draws[1].What, Group(1));
        EXPECT_EQ(draws[1].Bias, c.Bias) << int(c.Pass);
        EXPECT_EQ(draws[1].Depth, "0x7");
    }
}

TEST_F(DrawLayerCellTest, KindsBlendOrNotAndTheShadowCopyDrawsItsOwnWay)
{
    // The expected shaders come from the renderer's own table, so the test does not depend on the
    // slot numbers there.
    const SShaderSelectionEntry entry = Render->GetShaderSelection(28, 0, 0);
    // Kind 0 is drawn without blending and kinds 1 to 3 with it. The debug flag changes only the
    // pixel shader, to 138. The shadow copy has its own alpha test, depth state and pixel shader
    // 125 but keeps the blending of the kind, and the last row shows that it also wins over the
    // debug flag.
    const struct
    {
        uint8_t Kind;
        uint32_t LayerFlags;
        uint16_t ItemFlags;
        const char* Blend;
        const char* Alpha;
        const char* Depth;
        int Ps;
    } cases[] = {
        {0, 0, 0, "0x2000", "0x21", "0x17", entry.PixelShader},
        {1, 0, 0, "0xA8008", "0x31", "0x17", entry.PixelShader},
        {2, 0, 0, "0xA8008", "0x31", "0x17", entry.PixelShader},
        {3, 0, 0, "0xA8008", "0x31", "0x17", entry.PixelShader},
        {0, GRID_FLAGS_DEBUG, 0, "0x2000", "0x21", "0x17", 138},
        {0, 0, DRAW_ITEM_SHADOW_COPY, "0x2000", "0x3D1", "0x6", 125},
        {3, GRID_FLAGS_DEBUG, DRAW_ITEM_SHADOW_COPY, "0xA8008", "0x3D1", "0x6", 125},
    };
    for (const auto& c : cases)
    {
        // The order matters: a fresh layer first, then its flags, then the meshes, which hang on
        // the cells just made.
        MakeLayer(Layer, c.Kind);
        AddFlags(c.LayerFlags);
        GiveMeshes(Layer);
        Visible({0});
        // The item is drawn twice, once for the raw lines with the vertex source and once for the
        // states at each draw. Both runs must behave alike.
        const Lines lines = Draw(c.ItemFlags);
        const std::vector<SDraw> draws = Draws(c.ItemFlags);
        ASSERT_FALSE(draws.empty());
        const std::string what = std::to_string(c.Kind) + " flags " + std::to_string(c.ItemFlags);
        EXPECT_EQ(draws[0].Blend, c.Blend) << what;
        EXPECT_EQ(draws[0].Alpha, c.Alpha) << what;
        EXPECT_EQ(draws[0].Depth, c.Depth) << what;
        EXPECT_EQ(draws[0].Ps, c.Ps) << what;
        // Offset 0 in the expected line below is the vertex range of cell 0's group 0.
        const bool shadow = c.ItemFlags & DRAW_ITEM_SHADOW_COPY;
        // The shadow copy takes "PassThrough_P_t1"; the outline strips stay out of it.
        const std::string source = "R source 1 vs " + std::to_string(shadow ? 5 : entry.VertexShader) +
                                   " format 0 at " + std::to_string(0) + " set";
        EXPECT_NE(std::find(lines.begin(), lines.end(), source), lines.end()) << what;
        EXPECT_EQ(draws.size(), shadow ? 1u : 2u) << what;
    }
}

TEST_F(DrawLayerCellTest, TheLightAndTheEndStates)
{
    GiveMeshes(Layer);
    Visible({0});
    SSceneLight& light = Render->SceneLight;
    // The renderer's light and the view's get different numbers, so a logged line tells which of
    // the two was used.
    light.Direction[0] = 0.5f, light.Direction[1] = -0.5f, light.Direction[2] = 0.25f;
    View->LightDirection[0] = 1, View->LightDirection[1] = 2, View->LightDirection[2] = 3;
    // The drawer takes the light from the first view in the renderer's list, so this view has to
    // be the head of it.
    ASSERT_EQ(Render->ViewList, View);
    // Keeps light and colour mask lines together, because their order is part of what is checked.
    auto lights = [](const Lines& lines)
    {
        Lines out;
        for (const std::string& l : lines)
            if (l.rfind("R light", 0) == 0 || l.rfind("R mask", 0) == 0)
                out.push_back(l);
        return out;
    };
    // The first view's light to draw by, the renderer's afterwards.
    EXPECT_EQ(lights(Draw(0)), (Lines{"R light 1 2 3", "R mask 0xF0000000", "R light 0.5 -0.5 0.25"}));
    // The projected shadow pass draws by the renderer's and leaves it.
    EXPECT_EQ(lights(Draw(DRAW_ITEM_SHADOW_COPY)), (Lines{"R light 0.5 -0.5 0.25", "R mask 0xF0000000"}));
}

// The layer's highlight (pixel constant 4) is the light's own, whatever an
// earlier draw left there (the screen viewport writes that register too).
TEST_F(DrawLayerCellTest, TheHighlightConstantsAreTheLightsWhateverWasDrawnBefore)
{
    GiveMeshes(Layer);
    Visible({0});
    const float stale[4] = {9, 9, 9, 9};
    // Set straight on the device, past the renderer, to stand for what an earlier draw left in the
    // register. The log is then emptied so that this write cannot be taken for the drawer's.
    Render->GetDevice()->SetPixelShaderConstantF(4, stale, 1);
    Render->Log()->Take();
    // Draw() would filter out the device's own lines, and the constant is needed as the device
    // received it, so the drawer is called directly.
    const SDrawItem item{0, 0, 0, nullptr, &Node, nullptr, 0};
    DrawLayerCell(&Layer, &Node, *View, item);
    // Ends up with the last write to register 4 before the first indexed draw, which is the value
    // that draw sees. It stays empty if the drawer wrote none, and the comparison then fails.
    std::string atDraw;
    for (const std::string& line : Render->Log()->Take())
    {
        if (line.rfind("SetPixelShaderConstantF 4 ", 0) == 0)
            atDraw = line;
        else if (line.rfind("R indexed", 0) == 0)
            break;
    }
    EXPECT_EQ(atDraw, "SetPixelShaderConstantF 4 1 [0.5 2 12 0.7]");
}

TEST_F(DrawLayerCellTest, EachPassDrawsItsGroupsAtItsBias)
{
    struct SCase
    {
        const char* What;
        uint8_t Kind;
        uint32_t LayerFlags;
        uint16_t ItemFlags;
        std::vector<std::string> Groups; // drawn, in order
        // Biases and Events run parallel to Groups, one entry for each expected draw.
        std::vector<int> Biases;
        std::vector<std::string> Events;
        // The triangle count of group 3. At 0 a bridge counts as having no negative triangles, and
        // in first-pass mode its base quad is drawn again, at bias 0.
        uint16_t NegativeTriangles = 5;
    };
    const std::string BRIDGE = "bridgeLayer", NONE = "DrawLayerCell";
    const uint16_t FIRST = LAYER_ITEM_FIRST_PASS_MODE, SECOND = LAYER_ITEM_SECOND_PASS;
    // In the second pass group 2 is drawn at 200 for kinds 0 and 2 and at 3000 for kinds 1 and 3.
    // A bridge, by its layer flag or by the item's, adds group 3 at 3000 under its own event, and
    // its plain draw leaves out the base quad. Debug repeats group 2 at bias 10.
    const SCase cases[] = {
        {"first-pass mode", 1, 0, FIRST, {Group(0), Group(1)}, {3000, 2}, {NONE, NONE}},
        {"first-pass mode, bridge", 2, GRID_FLAGS_BRIDGE, FIRST, {Group(1)}, {2}, {NONE}},
        {"first-pass mode, bridge without negative triangles",
         2,
         GRID_FLAGS_BRIDGE,
         FIRST,
         {Group(0), Group(1)},
         {0, 2},
         {NONE, NONE},
         0},
        {"plain draw, bridge: no base quad", 2, GRID_FLAGS_BRIDGE, 0, {Group(1)}, {2}, {NONE}},
        {"plain draw, drawn as a bridge", 2, 0, LAYER_ITEM_AS_BRIDGE, {Group(1)}, {2}, {NONE}},
        {"second pass, kind 0", 0, 0, SECOND, {Group(2)}, {200}, {NONE}},
        {"second pass, kind 1", 1, 0, SECOND, {Group(2)}, {3000}, {NONE}},
        {"second pass, kind 2", 2, 0, SECOND, {Group(2)}, {200}, {NONE}},
        {"second pass, kind 3", 3, 0, SECOND, {Group(2)}, {3000}, {NONE}},
        {"second pass, bridge",
         2,
         GRID_FLAGS_BRIDGE,
         SECOND,
         {Group(2), Group(3)},
         {200, 3000},
         {NONE, BRIDGE}},
        {"second pass, drawn as a bridge",
         0,
         0,
         SECOND | LAYER_ITEM_AS_BRIDGE,
         {Group(2), Group(3)},
         {200, 3000},
         {NONE, BRIDGE}},
        {"second pass after first-pass mode", 1, 0, FIRST | SECOND, {Group(2)}, {3000}, {NONE}},
        {"second pass, debug", 0, GRID_FLAGS_DEBUG, SECOND, {Group(2), Group(2)}, {200, 10}, {NONE, NONE}},
    };
    for (const SCase& c : cases)
    {
        MakeLayer(Layer, c.Kind);
        AddFlags(c.LayerFlags);
        // Pass 14 makes the base bias 2, the value seen on the outline strips in the table.
        SetPass(14);
        const uint16_t triangles[4] = {2, 3, 4, c.NegativeTriangles};
        GiveMeshes(Layer, triangles);
        Visible({0});
        const std::vector<SDraw> draws = Draws(c.ItemFlags);
        EXPECT_EQ(Whats(draws), c.Groups) << c.What;
        // Bounded by both sizes, so a wrong number of draws is reported by the check above and
        // does not lead to reading past the end here.
        for (size_t i = 0; i < draws.size() && i < c.Biases.size(); ++i)
        {
            EXPECT_EQ(draws[i].Bias, c.Biases[i]) << c.What << " draw " << i;
            EXPECT_EQ(draws[i].Event, c.Events[i]) << c.What << " draw " << i;
        }
    }
}

TEST_F(DrawLayerCellTest, TheDebugWireframeAndTheOpaqueOutline)
{
    MakeLayer(Layer, 1);
    AddFlags(GRID_FLAGS_DEBUG);
    SetPass(14);
    GiveMeshes(Layer);
    // Two cells are needed to see the wireframe's states undone: each cell gives a solid draw and
    // then a wireframe one, so entry 2 is the first draw after a wireframe.
    Visible({0, 1});
    // The second cell's plain triangles are drawn solid again, with the drawer's pixel shader.
    const std::vector<SDraw> second = Draws(LAYER_ITEM_SECOND_PASS);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1].Wireframe, 1);
    EXPECT_EQ(second[1].Ps, 15);
    EXPECT_EQ(second[2].Wireframe, 0);
    EXPECT_EQ(second[2].Ps, 138);
    EXPECT_EQ(second[2].What, Group(2, 1));
    EXPECT_EQ(second[2].Bias, 3000);
    const Lines lines = Draw(LAYER_ITEM_SECOND_PASS);
    // Pixel constant 0 is set to ones for the wireframe.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "R pc 0 1 1 1 1"), lines.end());
    // After the wireframe the bias goes back to the base.
    const auto wire = std::find(lines.begin(), lines.end(), "R wireframe 0");
    ASSERT_NE(wire, lines.end());
    // Looks at the line right after the wireframe is switched off. The solid draw of the next cell
    // then raises the bias to 3000 again.
    EXPECT_EQ(*(wire + 1), "R bias 2");

    // Outline strips without blending, then the layer's blending again.
    MakeLayer(Layer, 3);
    SetPass(14);
    GiveMeshes(Layer);
    Visible({0, 1});
    // The draws go cell by cell, base quad then outline, so the third one shows whether blending
    // and depth writing came back after the opaque strips. The alpha test keeps the blended kind's
    // value throughout.
    const std::vector<SDraw> opaque = Draws(LAYER_ITEM_OPAQUE_OUTLINE);
    ASSERT_EQ(Whats(opaque), (std::vector<std::string>{Group(0), Group(1), Group(0, 1), Group(1, 1)}));
    EXPECT_EQ(opaque[1].Blend, "0x2000");
    EXPECT_EQ(opaque[1].Alpha, "0x31");
    EXPECT_EQ(opaque[2].Blend, "0xA8008");
    EXPECT_EQ(opaque[2].Depth, "0x17");
}

TEST_F(DrawLayerCellTest, CellsNotDrawnQueuedOrOutsideAreLeftOut)
{
    GiveMeshes(Layer);
    // Cell 1 is not drawn; cell 2's texture waits for its decode job; the
    // level bits above the low 24 are not part of the cell; past the grid: nothing.
    Layer.CellDrawn[1] = 0;
    // Each cell needs its own texture here, since the drawer asks the cache whether a job waits
    // for that pointer.
    for (uint32_t c = 0; c < CELLS; ++c)
        Layer.Cells[c].Texture = &Textures[c];
    SGridDecodeJob job;
    job.Texture = &Textures[2];
    job.Layer = &Layer;
    ASSERT_TRUE(QueueGridDecodeJob(World->GridCellCache, job));
    // 2u << 24 | 3 must be read as cell 3. 1u << 16 is far past the grid, and CELLS, here 4, is
    // the first index past it. That leaves cells 0 and 3, with two draws each.
    Visible({0, 1, 2, 2u << 24 | 3, 1u << 16, CELLS});
    EXPECT_EQ(Whats(Draws(0)), (std::vector<std::string>{Group(0), Group(1), Group(0, 3), Group(1, 3)}));
    // With the queue emptied, cell 2 is drawn again, so three cells give 6 draws.
    FreeGridCells(World->GridCellCache, nullptr);
    EXPECT_EQ(Draws(0).size(), 6u);
}

TEST_F(DrawLayerCellTest, AnEmptyListDrawsNothingButSetsTheLayerUpAndClearsItsRebuildFlag)
{
    MakeLayer(Layer, 1);
    MakeLayer(Companion, 3);
    Layer.Companion = &Companion;
    // Shader 25 replaces the 28 that MakeLayer set; the companion's flag is cleared only with this
    // one, as the second half shows by going back to 28.
    SetGridLayerFlags(&Layer,
                      (GetGridLayerFlags(&Layer) & ~GRID_FLAGS_SHADER_MASK) | 25u << 1 | GRID_FLAGS_REBUILD);
    SetGridLayerFlags(&Companion, GetGridLayerFlags(&Companion) | GRID_FLAGS_REBUILD);
    // Gives the base bias of 2 that is looked for among the lines below.
    SetPass(14);
    Visible({});
    const Lines lines = Draw(0);
    for (const char* wanted : {"R world 0", "R blend 0xA8008", "R alpha 0x31", "R depth 0x17", "R bias 2"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted;
    for (const std::string& l : lines)
        EXPECT_EQ(l.rfind("R indexed", 0), std::string::npos) << l;
    EXPECT_EQ(GetGridLayerFlags(&Layer) & GRID_FLAGS_REBUILD, 0u);
    // The parallax layer's companion is cleared with it; other kinds leave it.
    EXPECT_EQ(GetGridLayerFlags(&Companion) & GRID_FLAGS_REBUILD, 0u);
    SetGridLayerFlags(&Layer, (GetGridLayerFlags(&Layer) & ~GRID_FLAGS_SHADER_MASK) | 28u << 1);
    SetGridLayerFlags(&Companion, GetGridLayerFlags(&Companion) | GRID_FLAGS_REBUILD);
    Draw(0);
    EXPECT_NE(GetGridLayerFlags(&Companion) & GRID_FLAGS_REBUILD, 0u);
}

TEST_F(DrawLayerCellTest, MissingMeshesAreBuiltFromTheCompanionAtTheSameColumnAndRow)
{
    // No mesh records yet: each cell's is built, stored and the buffers left unlocked.
    Visible({0, 3});
    const std::vector<SDraw> built = Draws(0);
    ASSERT_EQ(built.size(), 2u); // base quads; no outline without triangles
    // Four vertices and two triangles from index 0: the quad of the first cell was built at the
    // very start of the index buffer.
    EXPECT_EQ(built[0].What, "indexed 4 2 0");
    const SMeshBufferRecord* mesh = GetGridCellMesh(World, &Layer, 3);
    ASSERT_NE(mesh, nullptr);
    // Cell 3 of a grid 2 wide is column 1, row 1.
    EXPECT_EQ(mesh->Key1, 1);
    EXPECT_EQ(mesh->Key2, 1);
    EXPECT_EQ(World->MeshVertexBuffer->LockCount, 0);
    EXPECT_EQ(World->MeshIndexBuffer->LockCount, 0);
    // Drawn again, nothing new is built.
    const uint32_t records = World->MeshBufferRecordCount;
    Draws(0);
    EXPECT_EQ(World->MeshBufferRecordCount, records);

    // A companion of one column holds the meshes; the second column is past it.
    MakeLayer(Companion, 3, 1, 2);
    Layer.Companion = &Companion;
    // Cells 0 and 2 lie in column 0 and map to the companion's cells 0 and 1. Cells 1 and 3 lie in
    // column 1, which the companion does not have, so they are left out and two draws remain.
    Visible({0, 1, 2, 3});
    EXPECT_EQ(Draws(0).size(), 2u);
    const SMeshBufferRecord* second = GetGridCellMesh(World, &Companion, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Key1, 0);
    EXPECT_EQ(second->Key2, 1);
    // One more and not two: the record for column 0, row 0 exists from the first part and is found
    // by its keys, so only column 0, row 1 is new.
    EXPECT_EQ(World->MeshBufferRecordCount, records + 1);
    // The mesh is stored on the companion's cell and not on the layer's own.
    EXPECT_EQ(Layer.Cells[2].Mesh, nullptr);

    // The rebuild switch asks for every cell's mesh again; an unchanged cell
    // finds its record, so nothing is added.
    Render->GridMeshRebuild = 1;
    // One cell has no mesh and the other points at a wrong record. Both must end up with the
    // record of their own column and row, which shows that the switch does not trust a pointer
    // already there.
    Companion.Cells[0].Mesh = nullptr;
    Companion.Cells[1].Mesh = reinterpret_cast<SMeshBufferRecord*>(World->MeshBufferRecords);
    EXPECT_EQ(Draws(0).size(), 2u);
    EXPECT_EQ(Companion.Cells[1].Mesh, second);
    EXPECT_NE(Companion.Cells[0].Mesh, nullptr);
    EXPECT_EQ(World->MeshBufferRecordCount, records + 1);
}

TEST_F(DrawLayerCellTest, WithoutADeviceIndexBufferTheCellsDrawFromMemory)
{
    // Memory blocks in place of the device buffers.
    for (CBufferManager** m : {&World->MeshVertexBuffer, &World->MeshIndexBuffer})
    {
        // Each manager is destroyed and replaced, then given a block of plain memory. The range is
        // freed again at once, but the block's Data still serves as the base address in the checks
        // below.
        DestroyBufferManager(Render, *m);
        *m = CreateBufferManager(Render, 0x10000);
        ASSERT_GE((*m)->Allocate(0x10000, CBufferManager::KIND_MEMORY, false, false), 0);
        (*m)->Free(0, CBufferManager::WHOLE_BUFFER);
    }
    // The highest vertex offset is 15 * 0x400 = 0x3C00, well inside the 0x10000 bytes of the
    // block.
    GiveMeshes(Layer);
    Visible({1});
    const Lines lines = Draw(0);
    const SShaderSelectionEntry entry = Render->GetShaderSelection(28, 0, 0);
    const std::string vs = "R vs " + std::to_string(entry.VertexShader) + " format 0";
    // Without device buffers the drawer unbinds the vertex source and the indices and sets the
    // vertex shader by itself.
    for (const std::string& wanted : {std::string("R source 0 none"), std::string("R indices null"), vs})
        EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted;
    const std::vector<SDraw> draws = Draws(0);
    // The numbers are type, vertices, triangles and the bytes of one vertex: 4 and 2 for the base
    // quad, 5 and 3 for the outline.
    EXPECT_EQ(Whats(draws), (std::vector<std::string>{"memory 0 4 2 stride 28", "memory 0 5 3 stride 28"}));
    const SMeshBufferRecord* mesh = Layer.Cells[1].Mesh;
    // Two draws from Draw() above and two from Draws(), so the second run's pairs start at entry
    // 2.
    ASSERT_EQ(Render->Memory.size(), 4u);
    for (uint32_t g = 0; g < 2; ++g)
    {
        // For cell 1 the base quad is group number 4, so its indices lie at 0x100 and its vertices
        // at 0x1000 from the start of each block.
        EXPECT_EQ(Render->Memory[2 + g].first, World->MeshIndexBuffer->Data + mesh->Groups[g].IndexData);
        EXPECT_EQ(Render->Memory[2 + g].second, World->MeshVertexBuffer->Data + mesh->Groups[g].VertexData);
    }
}

// A loaded layer's model reaches the drawer from a queued item and from the
// immediate tree walk, through the world's own answers for its layers.
TEST_F(DrawLayerCellTest, QueuedItemsAndTheTreeWalkDrawALoadedLayer)
{
    zvtest::TempDir dir;
    // The definition is used as the fixture makes it, without marking every cell as drawn as
    // MakeLayer does, so one of the three visible cells is left out.
    const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(GridLayerFixture::MakeDef(0, W, H));
    dir.Write("L.index", files.Index);
    dir.Write("L.layer", files.Layer);
    SModel* model = LoadGridLayer((dir.Path() / "L").string().c_str(), World);
    ASSERT_NE(model, nullptr);
    SGridLayer* layer = GetModelGridLayer(model);
    SModelNode* root = GetModelRoot(model);
    ASSERT_EQ(GetNodeType(root), NODE_TYPE_GRID_LAYER);
    // Cells 0 and 2 are drawn by the fixture's definition; cell 1 is not.
    ASSERT_TRUE(layer->CellDrawn[0] && !layer->CellDrawn[1] && layer->CellDrawn[2]);
    Visible({0, 1, 2});
    // Runs one way of drawing and counts its indexed draws, emptying the log first so that the two
    // ways are counted apart.
    auto draws = [&](auto&& draw)
    {
        Render->Log()->Take();
        draw();
        size_t n = 0;
        for (const std::string& line : Render->Log()->Take())
            n += line.rfind("R indexed", 0) == 0;
        return n;
    };
    // This item carries the model, unlike those of the other tests, because the queued path
    // reaches the layer through it.
    const SDrawItem item{0, 0, 0, nullptr, root, model, 0};
    // Cells 0 and 2 give one draw each. Their meshes are built on the way, as none were given.
    EXPECT_EQ(draws([&] { DrawQueuedItem(*View, item); }), 2u);
    EXPECT_EQ(draws([&] { DrawModelNow(model, *View, 0, 0); }), 2u);
}
