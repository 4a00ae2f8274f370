#include "engine/render/RenderPC.h"
#include "engine/render/ShaderTables.h"
#include "engine/render/TextureRecord.h"
#include "engine/render/VertexFormats.h"
#include "support/GlRender.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
                if (e.VertexShader == SELECTION_END)
                    continue;
                // Morph passes draw from two streams where the format has them.
                const uint32_t streams = (pass & 0x20) && res.Formats[format].TwoStreams ? 2 : 1;
                pairs.insert({e.VertexShader, e.PixelShader, format, streams});
            }
    // Slots mesh drawing uses by number: depth casters, second pass, the
    // kind-5 caster, mirror and projected shadows, and the item overrides;
    // the pixel shaders of the kind-24 lines that a later line replaces; the
    // grid layers' shadow drop (with "PassThrough_P_t1") and debug layer.
    const SPair fixed[] = {{27, 5, 5, 1},   {27, 5, 1, 1},   {28, 5, 8, 1},   {45, 54, 0, 1},  {46, 55, 3, 1},
                           {47, 56, 3, 1},  {71, 5, 1, 1},   {72, 127, 1, 1}, {73, 127, 1, 1}, {0, 5, 1, 1},
                           {0, 16, 1, 1},   {67, 114, 1, 1}, {67, 115, 1, 1}, {5, 125, 1, 1},  {3, 138, 1, 1},
                           {69, 138, 1, 1}, {0, 138, 1, 1}};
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
    // The selected names, grid-layer kinds included, and the fixed slots.
    EXPECT_EQ(vertex.size(), 61u);
    EXPECT_EQ(pixel.size(), 71u);
}

namespace
{
// A 4 x 4 texture: one colour, or rows whose red rises by 85 a row (0 at
// v = 0) when ramp is set.
struct SFlatTexture
{
    CRenderPC* Render;
    STextureRecord Record;
    SFlatTexture(CRenderPC* render, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, bool ramp = false)
        : Render(render)
    {
        zvtools::SImage img(4, 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                img.At(x, y) = zvtools::SPixel{ramp ? uint8_t(85 * y) : r, g, b, a};
        std::vector<uint8_t> dds = zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, img);
        EXPECT_TRUE(
            Render->LoadTexture("mem", &Record, dds.data(), uint32_t(dds.size()), nullptr, false, -1));
    }
    ~SFlatTexture() { Render->ReleaseTexture(&Record); }
};

// Light 0 of the lit tests: straight down, ambient (0.2, 0.1, 0.3), colour (0.5, 0.4, 0.6).
const float LIGHT[12] = {0, -1, 0, 0, 0.2f, 0.1f, 0.3f, 0, 0.5f, 0.4f, 0.6f, 0};

// How DrawLit draws besides the pair: the normal's fourth short (the weight
// of grid-layer cells), the clear colour, the frame's file name.
struct SLitOptions
{
    int16_t Weight = 0x7FFF;
    uint32_t Clear = 0xFF000000;
    const char* Png = nullptr;
};

// Clears to clear, sends the view-projection (transposed, 4 registers), an
// identity world, what sendLight sends and the texture on sampler 0, draws
// what the vertex buffers hold with the pair and reads the frame.
template <class SendLight>
std::vector<uint32_t> DrawFrame(MeshShadersGl& t, const SPair& pair, const float* viewProjection,
                                SendLight sendLight, plat::gfx::Texture* texture, uint32_t clear,
                                const char* png, uint32_t& w, uint32_t& h)
{
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float uv[4] = {0, 0, 1, 1};
    CRenderPC* r = t.Render;
    r->BeginScene();
    r->ClearBackBuffer(clear, true, true);
    r->SetVertexConstants(1, viewProjection, 4);
    r->SetVertexConstants(9, identity, 3);
    r->SetVertexConstants(38, uv, 1);
    sendLight(r);
    r->SetTexture(texture, 0, 0, 0);
    r->SetDepthState(0);
    r->SetCullMode(2u << DepthWord::CULL_SHIFT);
    EXPECT_EQ(t.Draw(pair), plat::gfx::Result::Ok) << r->GetDevice()->GetShaderError();
    r->EndScene();
    r->SetTexture(nullptr, 0, 0, 0);
    std::vector<uint32_t> px = t.Gl.Read(w, h);
    if (png)
        zvtest::GlRender::SavePng(png, px, w, h);
    return px;
}

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A triangle of format 1 over the whole target with one normal, drawn with
// the pair after LIGHT's registers and identity matrices; the centre pixel.
uint32_t DrawLit(MeshShadersGl& t, const SPair& pair, const int16_t* normal, plat::gfx::Texture* texture,
                 const SLitOptions& o = {})
{
    struct V // format 1: position, Short4N normal, texture coordinates
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const V tri[3] = {{-1, -1, 0.5f, {normal[0], normal[1], normal[2], o.Weight}, 0, 0},
                      {-1, 3, 0.5f, {normal[0], normal[1], normal[2], o.Weight}, 0, 0},
                      {3, -1, 0.5f, {normal[0], normal[1], normal[2], o.Weight}, 0, 0}};
    t.Fill(tri, sizeof tri);
    auto sendLight = [](CRenderPC* r)
    {
        r->SetVertexConstants(5, LIGHT, 3);
        r->SetPixelConstants(61, LIGHT + 8, 1);
    };
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = DrawFrame(t, pair, IDENTITY, sendLight, texture, o.Clear, o.Png, w, h);
    return px[(h / 2) * w + w / 2];
}

void ExpectTimes(uint32_t got, const float* texel, const float* light, const char* what)
{
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), texel[ch] * light[ch], 2.0)
            << what << " channel " << ch;
}

// The frame of the pair with the light set up as the views do: travelling
// along direction, ambient 0.1, colour 0.8.
std::vector<uint32_t> DrawInLight(MeshShadersGl& t, const SPair& pair, const float* viewProjection,
                                  const float* direction, plat::gfx::Texture* texture, const char* png,
                                  uint32_t& w, uint32_t& h)
{
    auto sendLight = [direction](CRenderPC* r)
    {
        const float ambient[4] = {0.1f, 0.1f, 0.1f, 0}, colour[4] = {0.8f, 0.8f, 0.8f, 0};
        r->SetLightDirection(0, direction);
        r->SetLightAmbient(0, ambient);
        r->SetLightColor(0, colour);
    };
    return DrawFrame(t, pair, viewProjection, sendLight, texture, 0xFF000000, png, w, h);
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
    const float* identity = IDENTITY;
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
    const float* identity = IDENTITY;
    const float white[12] = {0, -1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0};
    const float corners[3][2] = {{-0.9f, -0.4f}, {-0.9f, 0.4f}, {-0.1f, 0.0f}};
    // Which halves show the white triangle (its light, "Simple_P_s0"): left centre (x 8) and right centre (x
    // 24).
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
        EXPECT_EQ(halves({1, 3, 1, 2}), std::make_pair(offset == 0, offset != 0)) << "morph " << offset;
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
        EXPECT_EQ(halves({11, 3, 8, 1}), std::make_pair(shift == 0, shift != 0)) << "bone shift " << shift;
    }
}

// Car paint: the occlusion texture (sampler 1) multiplies; the reflection
// seen along the mirrored view (straight ahead, the camera looking along +z)
// comes from the map looking up (sampler 10) when it points up, else from
// the map looking down (sampler 11), in the material's share pc[3].y.
TEST_F(MeshShadersGl, ReflectionMapsAddTheirShareByHemisphere)
{
    SFlatTexture tex(Render, 200, 160, 120), occlusion(Render, 255, 255, 255), up(Render, 100, 60, 20),
        down(Render, 20, 200, 90);
    Render->SetTexture(occlusion.Record.Texture, 1, 0, 0);
    Render->SetTexture(up.Record.Texture, 10, 0, 0);
    Render->SetTexture(down.Record.Texture, 11, 0, 0);
    struct SCase
    {
        const char* What;
        int16_t Normal[3];
        float Light[3];  // of LIGHT on that normal
        float Mirror[3]; // the map's texel
    };
    const SCase cases[] = {
        {"facing up: mirrored along +z, the up map", {0, 32767, 0}, {0.7f, 0.5f, 0.9f}, {100, 60, 20}},
        {"facing down and back: mirrored straight down",
         {0, -23170, -23170},
         {0.2f, 0.1f, 0.3f},
         {20, 200, 90}},
    };
    for (const SCase& c : cases)
        for (const float share : {0.0f, 0.5f})
        {
            const float material[4] = {0, share, 0, 0};
            Render->SetPixelConstants(3, material, 1);
            // "CarPaint_PN_t1" with "CarPaint_PN_s5_AO".
            const uint32_t got = DrawLit(*this, {16, 23, 1, 1}, c.Normal, tex.Record.Texture);
            const float texel[3] = {200, 160, 120};
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF),
                            std::min(255.0f, texel[ch] * c.Light[ch] + c.Mirror[ch] * share), 2.0)
                    << c.What << " share " << share << " channel " << ch;
        }
    Render->SetTexture(nullptr, 1, 0, 0);
    Render->SetTexture(nullptr, 10, 0, 0);
    Render->SetTexture(nullptr, 11, 0, 0);
}

// Fog mixes the lit colour towards the fog colour (pc[19]) by the factor of
// vc[49] at the vertex's depth (clip w, 1 here): a + k (depth - start),
// between the start and end values, as the view's fog set-up sends it.
TEST_F(MeshShadersGl, FogMixesTowardsItsColourByTheFactor)
{
    SFlatTexture tex(Render, 200, 160, 120);
    const int16_t up[3] = {0, 32767, 0};
    const float lit[3] = {200 * 0.7f, 160 * 0.5f, 120 * 0.9f};
    const float fog[3] = {0x20, 0x40, 0xFF};
    struct SCase
    {
        const char* What;
        float Start, End, AtStart, AtEnd;
        float Factor;
        const char* Png;
    };
    const SCase cases[] = {
        {"a quarter of the way", 0, 4, 0, 1, 0.25f, "mesh_fog_quarter.png"},
        {"before the start", 2, 4, 0, 1, 0, nullptr},
        {"past the end", 0, 0.5f, 0, 0.8f, 0.8f, "mesh_fog_end.png"},
        {"thinning", 0, 2, 1, 0, 0.5f, nullptr},
    };
    for (const SCase& c : cases)
    {
        SViewCamera camera{};
        camera.FogStart = c.Start;
        camera.FogEnd = c.End;
        camera.FogAtStart = c.AtStart;
        camera.FogAtEnd = c.AtEnd;
        camera.FogColor = 0x2040FF;
        Render->SetFogFromMaterial(camera);
        for (const SPair& pair : {SPair{0, 5, 1, 1}, SPair{3, 19, 1, 1}}) // "Modulate_s1", "Metal_s1"
        {
            const uint32_t got = DrawLit(*this, pair, up, tex.Record.Texture, {0x7FFF, 0xFF000000, c.Png});
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), lit[ch] + (fog[ch] - lit[ch]) * c.Factor, 2.0)
                    << c.What << " pixel shader " << pair.Pixel << " channel " << ch;
        }
    }
}

// Light 0's highlight on a wall 5 ahead of a camera with a right angle of
// view: colour * 0.5 * max(0, N.H)^12 (pc[4] of the light set-up) added to
// the lit texture, peaking where the wall mirrors the light to the eye.
TEST_F(MeshShadersGl, SpecularHighlightLiesWhereTheWallMirrorsTheLight)
{
    SFlatTexture tex(Render, 100, 80, 60);
    struct V
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const V tri[3] = {{-10, -10, 5, {0, 0, -32767, 0}, 0, 0},
                      {-10, 30, 5, {0, 0, -32767, 0}, 0, 0},
                      {30, -10, 5, {0, 0, -32767, 0}, 0, 0}};
    Fill(tri, sizeof tri);
    // Perspective of near 1, far 100, transposed: x, y, z * f / (f - n) - n f / (f - n), w = z.
    const float f = 100.0f / 99.0f;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f, -f, 0, 0, 1, 0};
    // Towards the light: (0.5, 0, -1) normalised; the light travels the other way.
    const float toLight[3] = {0.5f / std::sqrt(1.25f), 0, -1 / std::sqrt(1.25f)};
    const float direction[4] = {-toLight[0], -toLight[1], -toLight[2], 0};
    uint32_t w = 0, h = 0;
    // "NdotLSpecular_PN_t1" with "Metal_s1".
    const std::vector<uint32_t> px = DrawInLight(*this, {3, 19, 1, 1}, projection, direction,
                                                 tex.Record.Texture, "mesh_specular.png", w, h);

    // The formula at each pixel of the middle row: the wall point on the
    // pixel's ray (pixel centres on whole coordinates, as the device keeps
    // them), the eye at the origin.
    const float texel[3] = {100, 80, 60};
    const float diffuse = toLight[2] * -1.0f; // N = (0, 0, -1)
    const uint32_t row = h / 2;
    uint32_t peak = 0, expectedPeak = 0;
    float best = -1;
    for (uint32_t x = 0; x < w; ++x)
    {
        const float nx = float(x) / w * 2 - 1, ny = 1 - float(row) / h * 2;
        float v[3] = {-nx * 5, -ny * 5, -5};
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        float hv[3];
        for (int i = 0; i < 3; ++i)
            hv[i] = v[i] / len + toLight[i];
        const float hl = std::sqrt(hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]);
        const float spec = 0.5f * std::pow(std::max(-hv[2] / hl, 0.0f), 12.0f);
        if (spec > best)
        {
            best = spec;
            expectedPeak = x;
        }
        const uint32_t got = px[row * w + x];
        for (int ch = 0; ch < 3; ++ch)
        {
            const float want = std::min(255.0f, texel[ch] * (0.1f + 0.8f * diffuse) + 255.0f * 0.8f * spec);
            EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), want, 3.0) << "column " << x << " channel " << ch;
        }
        if ((got & 0xFF) > (px[row * w + peak] & 0xFF))
            peak = x;
    }
    EXPECT_GT(expectedPeak, w / 2 + 4); // off centre, towards the light
    EXPECT_NEAR(int(peak), int(expectedPeak), 1);
}

// A morph that tilts a flat triangle turns its normal with it: the direct
// light (pc[22], pc[61]) falls as the cosine of the tilt, through the
// morph pair and the same "Modulate_s1" that draws it unmorphed.
TEST_F(MeshShadersGl, MorphedSurfaceTurnsItsNormalAndItsLight)
{
    SFlatTexture tex(Render, 200, 200, 200);
    struct VM
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const float corners[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
    VM tri[3];
    for (int i = 0; i < 3; ++i)
        tri[i] = {corners[i][0], corners[i][1], 0.5f, {0, 0, -32767, 0}, 0, 0};
    Fill(tri, sizeof tri);
    const float* identity = IDENTITY;
    const float direction[4] = {0, 0, 1, 0}; // away from the camera: full on the unmorphed face
    struct SCase
    {
        const char* What;
        float Slope; // z offset per unit of x
        const char* Png;
    };
    const SCase cases[] = {{"unmorphed", 0, nullptr},
                           {"tilted", 0.4f, "mesh_morph_normal.png"},
                           {"tilted the other way", -0.4f, nullptr}};
    for (const SCase& c : cases)
    {
        int16_t* m = static_cast<int16_t*>(Render->LockVertexBuffer(Morph, false));
        for (int i = 0; i < 3; ++i)
        {
            m[4 * i] = m[4 * i + 1] = m[4 * i + 3] = 0;
            m[4 * i + 2] = int16_t(std::lround(c.Slope * corners[i][0] * 4095));
        }
        Render->UnlockVertexBuffer(Morph);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> px =
            DrawInLight(*this, {1, 5, 1, 2}, identity, direction, tex.Record.Texture, c.Png, w, h);
        const float cosine = 1 / std::sqrt(1 + c.Slope * c.Slope);
        for (const uint32_t x : {w / 4, w / 2, 3 * w / 4})
            EXPECT_NEAR(int(px[(h / 2) * w + x] & 0xFF), 200 * (0.1f + 0.8f * cosine), 2.0)
                << c.What << " column " << x;
    }
}

// Grid-layer cells over a white clear with blending on: "DrawLayerSpecular"
// covers by the cell texture's alpha times the weight (the normal's fourth
// short); "Threshold_Shadow_s1" darkens by one minus the texture's alpha
// (the shadow layer's picture beside the ground's colour), nothing below
// 30 / 255, times the weight.
TEST_F(MeshShadersGl, LayerCellsCoverByAlphaAndWeight)
{
    SFlatTexture half(Render, 200, 160, 120, 128), dark(Render, 200, 160, 120, 64),
        light(Render, 0, 0, 0, 240);
    const int16_t up[3] = {0, 32767, 0};
    struct SCase
    {
        const char* What;
        SPair Pair;
        SFlatTexture* Texture;
        int16_t Weight;
        float Cover; // share of the cell's colour over the clear
        bool Lit;    // the cell's colour: its texel lit, else black
        const char* Png;
    };
    const float lit[3] = {200 * 0.7f, 160 * 0.5f, 120 * 0.9f};
    const float half128 = 128 / 255.0f, dark64 = 1 - 64 / 255.0f;
    const SCase cases[] = {
        {"half alpha, full weight", {3, 130, 1, 1}, &half, 0x7FFF, half128, true, "layer_alpha.png"},
        {"half alpha, half weight", {3, 130, 1, 1}, &half, 16384, half128 / 2, true, "layer_weight.png"},
        {"the cheaper pass", {79, 131, 1, 1}, &half, 16384, half128 / 2, true, nullptr},
        {"dark shadow cell", {3, 124, 1, 1}, &dark, 0x7FFF, dark64, false, "layer_shadow.png"},
        {"dark shadow cell, weight 0.61",
         {3, 124, 1, 1},
         &dark,
         20000,
         dark64 * 20000 / 32767.0f,
         false,
         nullptr},
        {"light cell under the threshold", {3, 124, 1, 1}, &light, 0x7FFF, 0, false, nullptr},
    };
    Render->SetBlendMode(0xA8008, 0);
    for (const SCase& c : cases)
    {
        const uint32_t got =
            DrawLit(*this, c.Pair, up, c.Texture->Record.Texture, {c.Weight, 0xFFFFFFFF, c.Png});
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), 255 + ((c.Lit ? lit[ch] : 0) - 255) * c.Cover, 3.0)
                << c.What << " channel " << ch;
    }
    Render->SetBlendMode(0x2000, 0);
}

// Kinds 18, 27 and 29 read the screen-sized targets at the pixel: flat
// textures here, so where the pixel lies does not matter. Over a white clear
// with blending on: the deformer shows the back-buffer copy (s3) less the
// shadow buffer's (s1) share pc[1].y; the objects' pass the lit texture
// under pc[1].z of the shadow, scaled by pc[1].y, the copy tinted by the slot
// texture (s2) where the texture is clear, and pc[1].x of the glow (s4); the
// wet surface the copy times pc[10], as opaque as the slot texture's alpha
// times pc[11].x. With pc[12].x set (no copy) they leave the copy out.
TEST_F(MeshShadersGl, SpecialKindsReadTheScreenTargetsAndTheEnvironment)
{
    SFlatTexture solid(Render, 128, 128, 200), clear(Render, 128, 128, 200, 0), shadow(Render, 0, 0, 0, 128),
        slot(Render, 200, 100, 50, 128), copy(Render, 60, 120, 180), glow(Render, 40, 20, 10);
    Render->SetTexture(shadow.Record.Texture, 1, 0, 0);
    Render->SetTexture(slot.Record.Texture, 2, 0, 0);
    Render->SetTexture(copy.Record.Texture, 3, 0, 0);
    Render->SetTexture(glow.Record.Texture, 4, 0, 0);
    const float objects[4] = {0.5f, 0.8f, 1.0f, 0.0f},
                environment[8] = {0.5f, 1.0f, 0.25f, 0, 0.8f, 0.1f, 0, 0};
    Render->SetPixelConstants(1, objects, 1);
    Render->SetPixelConstants(10, environment, 2);
    const int16_t up[3] = {0, 32767, 0};
    const float half = 128 / 255.0f;
    const float lit[3] = {128 * 0.7f * (1 - half) * 0.8f, 128 * 0.5f * (1 - half) * 0.8f,
                          200 * 0.9f * (1 - half) * 0.8f};
    struct SCase
    {
        const char* What;
        SPair Pair;
        SFlatTexture* Texture;
        float Colour[3];
        float Cover;
        const char* Png;
    };
    const SCase cases[] = {
        {"deformer",
         {12, 140, 1, 1},
         &solid,
         {60 * (1 - 0.8f * half), 120 * (1 - 0.8f * half), 180 * (1 - 0.8f * half)},
         1,
         "kind18_deformer.png"},
        {"objects, opaque",
         {70, 126, 1, 1},
         &solid,
         {lit[0] + 20, lit[1] + 10, lit[2] + 5},
         1,
         "kind27_objects.png"},
        {"objects, clear",
         {70, 126, 1, 1},
         &clear,
         {60 * 200 / 255.0f + 20, 120 * 100 / 255.0f + 10, 180 * 50 / 255.0f + 5},
         1,
         nullptr},
        {"wet surface", {70, 141, 1, 1}, &solid, {30, 120, 45}, half * 0.8f, "kind29_wet.png"},
    };
    Render->SetBlendMode(0xA8008, 0);
    for (const SCase& c : cases)
    {
        const uint32_t got =
            DrawLit(*this, c.Pair, up, c.Texture->Record.Texture, {0x7FFF, 0xFFFFFFFF, c.Png});
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), 255 + (c.Colour[ch] - 255) * c.Cover, 3.0)
                << c.What << " channel " << ch;
    }
    // Without a copy to show (pc[12].x = 1): the deformer and the wet surface
    // leave the white clear as it is, the objects' clear texel too, and their
    // opaque texel is its lit colour alone.
    const float noCopy[4] = {1, 0, 0, 0};
    Render->SetPixelConstants(12, noCopy, 1);
    const SCase without[] = {
        {"deformer", {12, 140, 1, 1}, &solid, {255, 255, 255}, 1, nullptr},
        {"objects, opaque", {70, 126, 1, 1}, &solid, {lit[0] + 20, lit[1] + 10, lit[2] + 5}, 1, nullptr},
        {"objects, clear", {70, 126, 1, 1}, &clear, {255, 255, 255}, 1, nullptr},
        {"wet surface", {70, 141, 1, 1}, &solid, {255, 255, 255}, 1, nullptr},
    };
    for (const SCase& c : without)
    {
        const uint32_t got =
            DrawLit(*this, c.Pair, up, c.Texture->Record.Texture, {0x7FFF, 0xFFFFFFFF, c.Png});
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(int(got >> (16 - 8 * ch) & 0xFF), c.Colour[ch], 3.0)
                << c.What << " without a copy, channel " << ch;
    }
    const float copied[4] = {0, 0, 0, 0};
    Render->SetPixelConstants(12, copied, 1);
    Render->SetBlendMode(0x2000, 0);
    for (uint32_t unit = 1; unit <= 4; ++unit)
        Render->SetTexture(nullptr, unit, 0, 0);
}

// Tangent names read a normal map after their other units: on a wall facing
// the camera (u along x, v along y) a texel tilted halfway towards +u turns
// the normal to face a light coming from +x and the camera's side; a flat
// texel, or none bound, leaves it.
TEST_F(MeshShadersGl, NormalMapTurnsTheNormalInTheSurfacesFrame)
{
    SFlatTexture base(Render, 200, 200, 200), tilted(Render, 218, 128, 218), flat(Render, 128, 128, 255);
    struct V
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const V tri[3] = {{-1, -1, 0.5f, {0, 0, -32767, 0}, -1, -1},
                      {-1, 3, 0.5f, {0, 0, -32767, 0}, -1, 3},
                      {3, -1, 0.5f, {0, 0, -32767, 0}, 3, -1}};
    Fill(tri, sizeof tri);
    const float direction[4] = {-0.70710678f, 0, 0.70710678f, 0}; // towards the light: (0.707, 0, -0.707)
    struct SCase
    {
        const char* What;
        SFlatTexture* Map;
        float Cosine;
        const char* Png;
    };
    const SCase cases[] = {{"tilted towards the light", &tilted, 1.0f, "mesh_normal_map.png"},
                           {"flat", &flat, 0.70710678f, nullptr},
                           {"none bound", nullptr, 0.70710678f, nullptr}};
    for (const SCase& c : cases)
    {
        Render->SetTexture(c.Map ? c.Map->Record.Texture : nullptr, 1, 0, 0);
        uint32_t w = 0, h = 0;
        // "Ashikhmin_PNT_t1" with "Skin_PNT_t1_s5".
        const std::vector<uint32_t> px =
            DrawInLight(*this, {36, 44, 1, 1}, IDENTITY, direction, base.Record.Texture, c.Png, w, h);
        EXPECT_NEAR(int(px[(h / 2) * w + w / 2] & 0xFF), 200 * (0.1f + 0.8f * c.Cosine), 3.0) << c.What;
    }
    Render->SetTexture(nullptr, 1, 0, 0);
}

// "ParabolicReflectionsVS" draws the map looking up as the paraboloid that
// the reflection look-up reads: the world point (10, 10, 0) seen from the
// probe lies along (0.707, 0.707, 0), which the look-up finds at u 0.707,
// v 0.5; a triangle around it covers that pixel and not the map's centre
// (straight up) nor its rim.
TEST_F(MeshShadersGl, ReflectionMapPictureIsTheParaboloidTheLookUpReads)
{
    SFlatTexture white(Render, 255, 255, 255);
    struct V
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const V tri[3] = {{6, 10, -4, {0, -32767, 0, 0}, 0, 0},
                      {6, 10, 4, {0, -32767, 0, 0}, 0, 0},
                      {14, 10, 0, {0, -32767, 0, 0}, 0, 0}};
    Fill(tri, sizeof tri);
    // The up map's camera at the origin (right +x, up -z, forward +y) with a
    // right angle of view and near plane 0, transposed: clip (x, -z, y, y).
    const float upMap[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    auto sendLight = [](CRenderPC* r)
    {
        const float light[12] = {0, -1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}; // ambient 1
        const float map[4] = {1, 200, 10, 0};
        r->SetVertexConstants(5, light, 3);
        r->SetVertexConstants(25, map, 1);
    };
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> px = DrawFrame(*this, {66, 113, 1, 1}, upMap, sendLight, white.Record.Texture,
                                               0xFF000000, "reflection_map_paraboloid.png", w, h);
    const float u = 0.5f + 0.5f * 0.70710678f / 1.70710678f;
    EXPECT_EQ(px[(h / 2) * w + uint32_t(u * w)] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[(h / 2) * w + w / 2] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[(h / 2) * w + w - 2] & 0xFFFFFF, 0u);
}

// "ParallaxMapping" on a ground cell seen from above and at a slant (a
// parallel view along (0, -0.0995, -0.995)): the height in the texture's
// alpha (0.5 the surface) moves v by (height - 0.5) * 0.04 * 0.995 / 0.2
// (the view's slant kept at 0.2 at most), read on a texture whose red rises
// along v; the cell's alpha is its weight.
TEST_F(MeshShadersGl, ParallaxMovesTheCoordinatesByTheHeight)
{
    struct V
    {
        float X, Y, Z;
        int16_t N[4];
        float U, Vt;
    };
    const V tri[3] = {{-1, 0, -1, {0, 32767, 0, 0x7FFF}, 0, 0},
                      {-1, 0, 3, {0, 32767, 0, 0x7FFF}, 0, 2},
                      {3, 0, -1, {0, 32767, 0, 0x7FFF}, 2, 0}};
    Fill(tri, sizeof tri);
    // Clip (x, z, 0.5 - 0.01 y - 0.1 z, 1): the eye looks down along -(0, 0.01, 0.1).
    const float slant[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -0.01f, -0.1f, 0.5f, 0, 0, 0, 1};
    auto sendLight = [](CRenderPC* r) { r->SetVertexConstants(5, LIGHT, 3); };
    for (const uint8_t alpha : {uint8_t(255), uint8_t(128), uint8_t(0)})
    {
        SFlatTexture ramp(Render, 0, 0, 0, alpha, true);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> px =
            DrawFrame(*this, {69, 117, 1, 1}, slant, sendLight, ramp.Record.Texture, 0xFF000000,
                      alpha == 255 ? "layer_parallax.png" : nullptr, w, h);
        const float v = 0.5f + (alpha / 255.0f - 0.5f) * 0.04f * 0.995037f / 0.2f;
        EXPECT_NEAR(int(px[(h / 2) * w + w / 2] >> 16 & 0xFF), 0.7f * 85 * (4 * v - 0.5f), 2.0)
            << "alpha " << int(alpha);
    }
}
