#include "engine/render/RenderPC.h"
#include "engine/render/ShaderTables.h"
#include "engine/render/TextureRecord.h"
#include "engine/render/VertexFormats.h"
#include "support/GlRender.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t SIZE = 32;
constexpr uint32_t MAX_STRIDE = 64;

// Shader kinds whose parts the grid-layer drawing owns.
bool GridLayerKind(uint32_t kind)
{
    return kind == 25 || kind == 26 || kind == 28;
}

struct SPair
{
    uint32_t Vertex, Pixel, Format, Streams;
    bool operator<(const SPair& o) const
    {
        return std::tie(Vertex, Pixel, Format, Streams) < std::tie(o.Vertex, o.Pixel, o.Format, o.Streams);
    }
};

struct MeshShadersGl : ::testing::Test
{
    zvtest::GlRender Gl;
    CRenderPC* Render = nullptr;
    plat::gfx::VertexBuffer* Vertices = nullptr;
    plat::gfx::VertexBuffer* Morph = nullptr;
    plat::gfx::IndexBuffer* Indices = nullptr;

    void SetUp() override
    {
        Gl.Open("mesh shaders test", SIZE, SIZE);
        Render = Gl.Render.get();
        ASSERT_NE(Render, nullptr);
        Vertices = Render->CreateVertexBuffer(3 * MAX_STRIDE, false);
        Morph = Render->CreateVertexBuffer(3 * 8, false);
        Indices = Render->CreateIndexBuffer(6);
        ASSERT_TRUE(Vertices && Morph && Indices);
        std::memset(Render->LockVertexBuffer(Morph, false), 0, 3 * 8);
        Render->UnlockVertexBuffer(Morph);
        const uint16_t idx[3] = {0, 1, 2};
        std::memcpy(Render->LockIndexBuffer(Indices), idx, sizeof idx);
        Render->UnlockIndexBuffer(Indices);
    }
    void TearDown() override
    {
        Render->SetVertexSource(0, nullptr, true, 0);
        Render->SetIndexBuffer(nullptr, 0);
        Render->ReleaseVertexBuffer(Vertices);
        Render->ReleaseVertexBuffer(Morph);
        Render->ReleaseIndexBuffer(Indices);
        Gl.Close();
    }
    void Fill(const void* data, size_t size)
    {
        uint8_t* p = static_cast<uint8_t*>(Render->LockVertexBuffer(Vertices, false));
        std::memset(p, 0, 3 * MAX_STRIDE);
        std::memcpy(p, data, size);
        Render->UnlockVertexBuffer(Vertices);
    }
    plat::gfx::Result Draw(const SPair& p)
    {
        const SVertexStream stream{int32_t(p.Format), 0, Vertices, int32_t(p.Vertex), 0, 0, Morph};
        Render->SetVertexSource(p.Streams, &stream, false, 0);
        Render->SetIndexBuffer(Indices, 0);
        Render->SetPixelShader(p.Pixel);
        return Render->DrawIndexedTriangles(3, 1, 0, 0);
    }
};
} // namespace

TEST_F(MeshShadersGl, EverySelectionPairAndFixedSlotCompilesAndLinks)
{
    const SRenderResources& res = Render->GetResources();
    std::set<SPair> pairs;
    for (uint32_t kind = 0; kind < SELECTION_KINDS; ++kind)
        for (uint32_t pass = 0; pass < SELECTION_PASSES; ++pass)
            for (uint32_t format = 0; format < VERTEX_FORMAT_COUNT; ++format)
            {
                const SShaderSelectionEntry e = Render->GetShaderSelection(kind, pass, format);
                if (GridLayerKind(kind) || e.VertexShader == SELECTION_END)
                    continue;
                // Morph passes draw from two streams where the format has them.
                const uint32_t streams = (pass & 0x20) && res.Formats[format].TwoStreams ? 2 : 1;
                pairs.insert({e.VertexShader, e.PixelShader, format, streams});
            }
    // Slots mesh drawing uses by number: depth casters, second pass, the
    // kind-5 caster, mirror and projected shadows, and the item overrides;
    // and the pixel shaders of the kind-24 lines that a later line replaces.
    const SPair fixed[] = {{27, 5, 5, 1},  {27, 5, 1, 1},   {28, 5, 8, 1},   {45, 54, 0, 1},  {46, 55, 3, 1},
                           {47, 56, 3, 1}, {71, 5, 1, 1},   {72, 127, 1, 1}, {73, 127, 1, 1}, {0, 5, 1, 1},
                           {0, 16, 1, 1},  {67, 114, 1, 1}, {67, 115, 1, 1}};
    pairs.insert(std::begin(fixed), std::end(fixed));
    ASSERT_GT(pairs.size(), 100u);

    Render->BeginScene();
    Render->ClearBackBuffer(0xFF000000, true, true);
    std::set<uint32_t> vertex, pixel;
    for (const SPair& p : pairs)
    {
        vertex.insert(p.Vertex);
        pixel.insert(p.Pixel);
        ASSERT_NE(res.VertexShaders[p.Vertex], nullptr) << "vertex shader " << p.Vertex;
        ASSERT_NE(res.PixelShaders[p.Pixel], nullptr) << "pixel shader " << p.Pixel;
        EXPECT_EQ(Draw(p), plat::gfx::Result::Ok)
            << "pair " << p.Vertex << "/" << p.Pixel << " format " << p.Format << " streams " << p.Streams
            << ": " << Render->GetDevice()->GetShaderError();
    }
    Render->EndScene();
    // 51 and 61 selected names, and the fixed slots.
    EXPECT_EQ(vertex.size(), 59u);
    EXPECT_EQ(pixel.size(), 65u);
}

namespace
{
// A flat texture of one colour.
struct SFlatTexture
{
    CRenderPC* Render;
    STextureRecord Record;
    SFlatTexture(CRenderPC* render, uint8_t r, uint8_t g, uint8_t b) : Render(render)
    {
        zvtools::SImage img(4, 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                img.At(x, y) = zvtools::SPixel{r, g, b, 255};
        std::vector<uint8_t> dds = zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, img);
        EXPECT_TRUE(
            Render->LoadTexture("mem", &Record, dds.data(), uint32_t(dds.size()), nullptr, false, -1));
    }
    ~SFlatTexture() { Render->ReleaseTexture(&Record); }
};

// Light 0 of the lit tests: straight down, ambient (0.2, 0.1, 0.3), colour (0.5, 0.4, 0.6).
const float LIGHT[12] = {0, -1, 0, 0, 0.2f, 0.1f, 0.3f, 0, 0.5f, 0.4f, 0.6f, 0};

// A triangle of format 1 over the whole target with one normal, drawn with
// the pair after the light and identity matrices; the centre pixel.
uint32_t DrawLit(MeshShadersGl& t, const SPair& pair, const int16_t* normal, plat::gfx::Texture* texture)
{
    struct V // format 1: position, Short4N normal, texture coordinates
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float uv[4] = {0, 0, 1, 1};
    const V tri[3] = {{-1, -1, 0.5f, {normal[0], normal[1], normal[2], 0}, 0, 0},
                      {-1, 3, 0.5f, {normal[0], normal[1], normal[2], 0}, 0, 0},
                      {3, -1, 0.5f, {normal[0], normal[1], normal[2], 0}, 0, 0}};
    t.Fill(tri, sizeof tri);
    CRenderPC* r = t.Render;
    r->BeginScene();
    r->ClearBackBuffer(0xFF000000, true, true);
    r->SetVertexConstants(1, identity, 4);
    r->SetVertexConstants(9, identity, 3);
    r->SetVertexConstants(5, LIGHT, 3);
    r->SetPixelConstants(61, LIGHT + 8, 1);
    r->SetVertexConstants(38, uv, 1);
    r->SetTexture(texture, 0, 0, 0);
    r->SetDepthState(0);
    r->SetCullMode(2u << DepthWord::CULL_SHIFT);
    EXPECT_EQ(t.Draw(pair), plat::gfx::Result::Ok) << r->GetDevice()->GetShaderError();
    r->EndScene();
    r->SetTexture(nullptr, 0, 0, 0);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = t.Gl.Read(w, h);
    return px[(h / 2) * w + w / 2];
}

void ExpectTimes(uint32_t got, const float* texel, const float* light, const char* what)
{
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), texel[ch] * light[ch], 2.0)
            << what << " channel " << ch;
}
} // namespace

// The documented light on a lit pair: texture * clamp(ambient + colour * max(0, N . -L)).
TEST_F(MeshShadersGl, LitPairGivesTheTextureTimesAmbientPlusDiffuse)
{
    SFlatTexture tex(Render, 200, 160, 120);
    const float texel[3] = {200, 160, 120};
    struct SCase
    {
        const char* What;
        int16_t Normal[3];
        float Expect[3]; // light per channel
    };
    const SCase cases[] = {
        {"facing the light", {0, 32767, 0}, {0.7f, 0.5f, 0.9f}},
        {"side on", {32767, 0, 0}, {0.2f, 0.1f, 0.3f}},
        {"facing away", {0, -32767, 0}, {0.2f, 0.1f, 0.3f}},
        {"45 degrees", {0, 23170, 23170}, {0.554f, 0.383f, 0.724f}},
    };
    for (const SCase& c : cases)
        ExpectTimes(DrawLit(*this, {0, 5, 1, 1}, c.Normal, tex.Record.Texture), texel, c.Expect, c.What);
}

// A shadow map on sampler 8 whose occluder lies in front of the part takes
// away the shadowed share (1 - ambient of the shadow vector) of the direct light.
TEST_F(MeshShadersGl, ShadowMapTakesTheDirectLightAway)
{
    SFlatTexture tex(Render, 200, 160, 120);
    SFlatTexture nearOccluder(Render, 0, 0, 0), farOccluder(Render, 255, 255, 255);
    const float texel[3] = {200, 160, 120};
    const int16_t up[3] = {0, 32767, 0};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Render->SetVertexConstants(17, identity, 4);
    struct SCase
    {
        const char* What;
        plat::gfx::Texture* Map;
        float Vector[4]; // epsilon, bias, exponent, ambient
        float Expect[3];
    };
    const SCase cases[] = {
        {"occluded", nearOccluder.Record.Texture, {0, 0, 50, 0.3f}, {0.35f, 0.22f, 0.48f}},
        {"occluder behind", farOccluder.Record.Texture, {0, 0, 50, 0.3f}, {0.7f, 0.5f, 0.9f}},
        {"switched off", nearOccluder.Record.Texture, {0, 0, 0, 1}, {0.7f, 0.5f, 0.9f}},
    };
    for (const SCase& c : cases)
    {
        Render->SetTexture(c.Map, 8, 0, 0);
        Render->SetPixelConstants(5, c.Vector, 1);
        // "NdotL_PN_t1_SH" with "Modulate_s1_SH".
        ExpectTimes(DrawLit(*this, {14, 36, 1, 1}, up, tex.Record.Texture), texel, c.Expect, c.What);
    }
    Render->SetTexture(nullptr, 8, 0, 0);
}

// Morph offsets (4095 = 1.0) and a bone from vc[51 + 3i] move a triangle
// from the left half of the target to the right half.
TEST_F(MeshShadersGl, MorphOffsetsAndBonesMoveTheVertices)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float white[12] = {0, -1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    const float corners[3][2] = {{-0.9f, -0.4f}, {-0.9f, 0.4f}, {-0.1f, 0.0f}};
    // Which halves show the white triangle: left centre (x 8) and right centre (x 24).
    auto halves = [&](const SPair& pair)
    {
        Render->BeginScene();
        Render->ClearBackBuffer(0xFF000000, true, true);
        Render->SetVertexConstants(1, identity, 4);
        Render->SetVertexConstants(9, identity, 3);
        Render->SetVertexConstants(40, identity, 3);
        Render->SetVertexConstants(5, white, 3);
        Render->SetDepthState(0);
        Render->SetCullMode(2u << DepthWord::CULL_SHIFT);
        EXPECT_EQ(Draw(pair), plat::gfx::Result::Ok) << Render->GetDevice()->GetShaderError();
        Render->EndScene();
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> px = Gl.Read(w, h);
        return std::make_pair((px[(h / 2) * w + 8] & 0xFFFFFF) == 0xFFFFFF,
                              (px[(h / 2) * w + 24] & 0xFFFFFF) == 0xFFFFFF);
    };

    struct VM // format 1
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    VM tri[3];
    for (int i = 0; i < 3; ++i)
        tri[i] = {corners[i][0], corners[i][1], 0.5f, {0, 32767, 0, 0}, 0, 0};
    Fill(tri, sizeof tri);
    for (const int16_t offset : {int16_t(0), int16_t(4095)})
    {
        int16_t* m = static_cast<int16_t*>(Render->LockVertexBuffer(Morph, false));
        for (int i = 0; i < 3; ++i)
        {
            m[4 * i] = offset;
            m[4 * i + 1] = m[4 * i + 2] = m[4 * i + 3] = 0;
        }
        Render->UnlockVertexBuffer(Morph);
        EXPECT_EQ(halves({1, 16, 1, 2}), std::make_pair(offset == 0, offset != 0)) << "morph " << offset;
    }

    struct VW // format 8: position, normal, texture coordinates, weights, bone indices
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
        int16_t W[4];
        uint8_t B[4];
    };
    static_assert(sizeof(VW) == 40);
    VW skinned[3];
    for (int i = 0; i < 3; ++i)
        skinned[i] = {corners[i][0],    corners[i][1], 0.5f, {0, 32767, 0, 0}, 0, 0,
                      {32767, 0, 0, 0}, {2, 0, 0, 0}};
    Fill(skinned, sizeof skinned);
    for (const float shift : {0.0f, 1.0f})
    {
        // Bone 2's first three columns: a move by shift along x.
        const float bone[12] = {1, 0, 0, shift, 0, 1, 0, 0, 0, 0, 1, 0};
        Render->SetVertexConstants(51 + 3 * 2, bone, 3);
        EXPECT_EQ(halves({11, 16, 8, 1}), std::make_pair(shift == 0, shift != 0)) << "bone shift " << shift;
    }
}

// Car paint: the occlusion texture (sampler 1) multiplies, the reflection map
// on sampler 10 adds in the material's share pc[3].y.
TEST_F(MeshShadersGl, ReflectionOnSamplerTenAddsItsShare)
{
    SFlatTexture tex(Render, 200, 160, 120), occlusion(Render, 255, 255, 255),
        reflection(Render, 100, 60, 20);
    const int16_t up[3] = {0, 32767, 0};
    const float lit[3] = {0.7f, 0.5f, 0.9f};
    Render->SetTexture(occlusion.Record.Texture, 1, 0, 0);
    Render->SetTexture(reflection.Record.Texture, 10, 0, 0);
    for (const float share : {0.0f, 0.5f})
    {
        const float material[4] = {0, share, 0, 0};
        Render->SetPixelConstants(3, material, 1);
        const uint32_t got = DrawLit(*this, {16, 23, 1, 1}, up, tex.Record.Texture); // "CarPaint_PN_t1"
        const float want[3] = {200 * lit[0] + 100 * share, 160 * lit[1] + 60 * share,
                               120 * lit[2] + 20 * share};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), want[ch], 2.0)
                << "share " << share << " channel " << ch;
    }
    Render->SetTexture(nullptr, 1, 0, 0);
    Render->SetTexture(nullptr, 10, 0, 0);
}
