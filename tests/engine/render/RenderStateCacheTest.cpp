/*
 * Checks that the renderer's state cache sends a device call only when a requested field differs
 * from the cached one. Most of the work is a table of cases, each run from freshly reset states: a
 * case primes the cache, asks for a new word and compares the whole list of logged calls. Other
 * tests read the null device and the cache directly, to show that the two agree after start-up and
 * that a device reset clears the cached depth bias. The last ones cover shader constant registers,
 * the code tables and a renderer without a device.
 */
#include "NullRenderFixture.h"

#include <functional>

using VELMOR::CRenderPC;
using Lines = std::vector<std::string>;

namespace
{
// One request against a known cache. The words passed in are packed bit fields, and a setter
// compares just its own fields, so bits belonging to another setter must change nothing.
struct CacheCase
{
    // Shown by SCOPED_TRACE when a case fails, since the cases share one loop.
    const char* Name;
    std::function<void(CRenderPC&)> Prime; // brings the cache to the cached word
    std::function<void(CRenderPC&)> Act;   // asks for the new word
    // Compared whole and in order. An empty list states that the request was dropped, either as
    // already cached or because its code has no meaning.
    Lines Expected;                        // the device calls that go out
};

// The Prime step of cases that begin from the starting states as they are.
void Nothing(CRenderPC&) {}

// After the starting states: blend 0xA8000, alpha test 0xFE0, alpha function 0,
// depth byte 0x17, cull code 1, stencil off with KEEP, ALWAYS and reference 0,
// colour mask 0xF, sampler filters code 2, address bits clear.
const CacheCase CASES[] = {
    {"blend word unchanged", Nothing, [](CRenderPC& r) { r.SetBlendMode(0xA8000, 0); }, {}},
    {"blend: only the destination code differs",
     Nothing,
     [](CRenderPC& r) { r.SetBlendMode((0xA8000 & ~(0xFu << 17)) | (1u << 17), 0); },
     {"SetRenderState DestBlend One"}},
    {"blend: only the enable bit differs",
     Nothing,
     [](CRenderPC& r) { r.SetBlendMode(0xA8008, 0); },
     {"SetRenderState AlphaBlendEnable 1"}},
    {"blend: one, zero and on (the letterbox bands)",
     Nothing,
     [](CRenderPC& r) { r.SetBlendMode(0x2008, 0); },
     {"SetRenderState AlphaBlendEnable 1", "SetRenderState SrcBlend One", "SetRenderState DestBlend Zero"}},
    {"blend word ignores the alpha-test fields",
     Nothing,
     [](CRenderPC& r) { r.SetBlendMode(0xA8000 | 0x1FF7, 0); },
     {}},
    {"blend forced sends all three",
     Nothing,
     [](CRenderPC& r) { r.ForceBlendMode(0xA8000, 0); },
     {"SetRenderState AlphaBlendEnable 0", "SetRenderState SrcBlend SrcAlpha",
      "SetRenderState DestBlend InvSrcAlpha"}},
    {"blend code 15 names no factor",
     Nothing,
     [](CRenderPC& r) { r.SetBlendMode(0xA8000 | (0xFu << 13), 0); },
     {}},
    {"alpha function: the GREATER sent at the start is not sent again",
     Nothing,
     [](CRenderPC& r) { r.SetAlphaFunc(0); },
     {}},
    {"alpha function: ALWAYS after the start goes out",
     Nothing,
     [](CRenderPC& r) { r.SetAlphaFunc(7); },
     {"SetRenderState AlphaFunc Always"}},
    {"alpha test on with reference 128",
     Nothing,
     [](CRenderPC& r) { r.SetAlphaTest(0x10 | (128u << 5)); },
     {"SetRenderState AlphaTestEnable 1", "SetRenderState AlphaRef 128"}},
    {"alpha test state is the same operation",
     Nothing,
     [](CRenderPC& r) { r.SetAlphaTestState(0x10 | (127u << 5)); },
     {"SetRenderState AlphaTestEnable 1"}},
    {"alpha test forced",
     Nothing,
     [](CRenderPC& r) { r.ForceAlphaTest(0xFE0); },
     {"SetRenderState AlphaTestEnable 0", "SetRenderState AlphaRef 127"}},
    {"depth byte unchanged", Nothing, [](CRenderPC& r) { r.SetDepthState(0x17); }, {}},
    {"depth: test off", Nothing, [](CRenderPC& r) { r.SetDepthState(0x16); }, {"SetRenderState ZEnable 0"}},
    {"depth: write off",
     Nothing,
     [](CRenderPC& r) { r.SetDepthState(0x07); },
     {"SetRenderState ZWriteEnable 0"}},
    {"depth: function code 4",
     Nothing,
     [](CRenderPC& r) { r.SetDepthState(0x19); },
     {"SetRenderState ZFunc Less"}},
    {"depth: all three in their order",
     Nothing,
     [](CRenderPC& r) { r.SetDepthState(0x0C); },
     {"SetRenderState ZEnable 0", "SetRenderState ZWriteEnable 0", "SetRenderState ZFunc Never"}},
    {"stencil: the starting fields are not sent again",
     Nothing,
     [](CRenderPC& r) { r.SetStencilState(0x38000); },
     {}},
    {"stencil: ZERO operations and NEVER after the start go out",
     Nothing,
     [](CRenderPC& r) { r.SetStencilState(0x8031244); },
     {"SetRenderState StencilFail Zero", "SetRenderState StencilZFail Zero",
      "SetRenderState StencilPass Zero", "SetRenderState StencilFunc Never"}},
    {"stencil: enable only",
     Nothing,
     [](CRenderPC& r) { r.SetStencilState(0x38000 | 0x20); },
     {"SetRenderState StencilEnable 1"}},
    {"stencil: every field",
     Nothing,
     [](CRenderPC& r)
     { r.SetStencilState(0x20 | (2u << 6) | (3u << 9) | (7u << 12) | (4u << 15) | (9u << 18)); },
     {"SetRenderState StencilEnable 1", "SetRenderState StencilFail Replace",
      "SetRenderState StencilZFail IncrSat", "SetRenderState StencilPass Decr",
      "SetRenderState StencilFunc Less", "SetRenderState StencilRef 9"}},
    {"cull: code 1 cached, code 2 asked",
     Nothing,
     [](CRenderPC& r) { r.SetCullMode(2u << 26); },
     {"SetRenderState CullMode None"}},
    {"cull: code 0", Nothing, [](CRenderPC& r) { r.SetCullMode(0); }, {"SetRenderState CullMode CW"}},
    {"cull: code 3 names no mode", Nothing, [](CRenderPC& r) { r.SetCullMode(3u << 26); }, {}},
    {"cull: unchanged", Nothing, [](CRenderPC& r) { r.SetCullMode(1u << 26); }, {}},
    {"colour mask: all colours, as at the start",
     Nothing,
     [](CRenderPC& r) { r.SetColorWriteMask(0xFu << 28); },
     {}},
    {"colour mask: none (a depth-only pass) after the start goes out",
     Nothing,
     [](CRenderPC& r) { r.SetColorWriteMask(0); },
     {"SetRenderState ColorWriteEnable 0x0"}},
    {"colour mask red and alpha",
     [](CRenderPC& r) { r.SetColorWriteMask(0); },
     [](CRenderPC& r) { r.SetColorWriteMask(0x9u << 28); },
     {"SetRenderState ColorWriteEnable 0x9"}},
    {"wireframe first request goes out",
     Nothing,
     [](CRenderPC& r) { r.SetWireframe(false); },
     {"SetRenderState FillMode Solid"}},
    {"wireframe unchanged",
     [](CRenderPC& r) { r.SetWireframe(true); },
     [](CRenderPC& r) { r.SetWireframe(true); },
     {}},
    {"blend operation is never cached",
     [](CRenderPC& r) { r.SetBlendOp(5); },
     [](CRenderPC& r) { r.SetBlendOp(5); },
     {"SetRenderState BlendOp Max"}},
    {"blend operation 1 adds",
     Nothing,
     [](CRenderPC& r) { r.SetBlendOp(1); },
     {"SetRenderState BlendOp Add"}},
    {"depth bias unchanged",
     [](CRenderPC& r) { r.SetDepthBias(10); },
     [](CRenderPC& r) { r.SetDepthBias(10); },
     {}},
    {"sampler address: clamp all three",
     Nothing,
     [](CRenderPC& r) { r.SetSamplerFilter(7, 0, false); },
     {"SetSamplerState 0 AddressU Clamp", "SetSamplerState 0 AddressV Clamp",
      "SetSamplerState 0 AddressW Clamp"}},
    {"sampler address: unchanged",
     [](CRenderPC& r) { r.SetSamplerFilter(7, 2, false); },
     [](CRenderPC& r) { r.SetSamplerFilter(7, 2, false); },
     {}},
    {"sampler address: forced sends all three",
     [](CRenderPC& r) { r.SetSamplerFilter(5, 1, false); },
     [](CRenderPC& r) { r.SetSamplerFilter(5, 1, true); },
     {"SetSamplerState 1 AddressU Clamp", "SetSamplerState 1 AddressV Wrap",
      "SetSamplerState 1 AddressW Clamp"}},
    {"sampler address: only V",
     Nothing,
     [](CRenderPC& r) { r.SetSamplerFilter(2, 3, false); },
     {"SetSamplerState 3 AddressV Clamp"}},
    {"sampler filter: linear already", Nothing, [](CRenderPC& r) { r.SetSamplerAddress(2u << 3, 0); }, {}},
    {"sampler filter: point sets both",
     Nothing,
     [](CRenderPC& r) { r.SetSamplerAddress(1u << 3, 4); },
     {"SetSamplerState 4 MagFilter Point", "SetSamplerState 4 MinFilter Point"}},
    {"sampler filter: sampler 7 starts unknown",
     Nothing,
     [](CRenderPC& r) { r.SetSamplerAddress(2u << 3, 7); },
     {"SetSamplerState 7 MagFilter Linear", "SetSamplerState 7 MinFilter Linear"}},
    {"sampler filter: code 5 has no meaning",
     Nothing,
     [](CRenderPC& r) { r.SetSamplerAddress(5u << 3, 0); },
     {}},
    {"sampler 8 has no cached word", Nothing, [](CRenderPC& r) { r.SetSamplerAddress(1u << 3, 8); }, {}},
};

struct StateCache : NullRenderFixture
{
    void SetUp() override
    {
        // The base comes first, because it makes the renderer used on the next line.
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
        // Throws away the calls made by creation, so a test sees only its own.
        Take();
    }
};
} // namespace

TEST_F(StateCache, SendsOnlyWhatChanged)
{
    for (const CacheCase& c : CASES)
    {
        SCOPED_TRACE(c.Name);
        // Makes the cases independent of their order: the cache and the device return to the
        // starting states, whatever the previous case left behind.
        Render->ResetStates();
        c.Prime(*Render);
        // Drops the calls of both the reset and the Prime step, leaving only those of Act to
        // compare.
        Take();
        // Example: a blend word has its enable bit at 0x8, the source code at bit 13 and the
        // destination code at bit 17. 0x2008 therefore reads as on, source 1 (One) and destination
        // 0 (Zero). Against the cached 0xA8000, which is off with codes 4 and 5, all three fields
        // differ and three calls go out.
        c.Act(*Render);
        EXPECT_EQ(Take(), c.Expected);
    }
}

TEST_F(StateCache, DepthBiasUsesStepsOf1048575)
{
    Render->SetDepthBias(10);
    // Render states are stored as 32-bit words, so the bias travels as the bits of a float and has
    // to be turned back before comparing.
    const float sent = plat::gfx::BitsFloat(Dev().GetRenderState(plat::gfx::RenderState::DepthBias));
    // The sign is reversed on the way: a request of 10 reaches the device as -10 / 1048575, about
    // -0.0000095.
    EXPECT_FLOAT_EQ(sent, -float(10.0 / 1048575.0));
    EXPECT_NEAR(sent, -9.5367e-06f, 1e-9f);

    // A reset puts the device's bias back to 0; the same request afterwards must go out again.
    ASSERT_TRUE(Render->CreateDisplay(0, 0, 0, 0, false, false));
    // Confirms that the reset really cleared the device, as otherwise the last check could pass on
    // the old value.
    ASSERT_EQ(Dev().GetRenderState(plat::gfx::RenderState::DepthBias), 0u);
    Render->SetDepthBias(10);
    EXPECT_FLOAT_EQ(plat::gfx::BitsFloat(Dev().GetRenderState(plat::gfx::RenderState::DepthBias)), sent);
}

TEST_F(StateCache, StartingStatesOnTheDevice)
{
    using namespace plat::gfx;
    const NullDevice& d = Dev();
    EXPECT_EQ(d.GetRenderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(d.GetRenderState(RenderState::ZFunc), Value(CompareFunc::LessEqual));
    EXPECT_EQ(d.GetRenderState(RenderState::SrcBlend), Value(BlendFactor::SrcAlpha));
    EXPECT_EQ(d.GetRenderState(RenderState::DestBlend), Value(BlendFactor::InvSrcAlpha));
    EXPECT_EQ(d.GetRenderState(RenderState::AlphaFunc), Value(CompareFunc::Greater));
    // The same 127 sits in the cached alpha-test word: 127 << 5 = 0xFE0.
    EXPECT_EQ(d.GetRenderState(RenderState::AlphaRef), 127u);
    EXPECT_EQ(d.GetRenderState(RenderState::CullMode), Value(CullMode::CCW));
    EXPECT_EQ(d.GetRenderState(RenderState::Lighting), 0u);
    EXPECT_EQ(d.GetRenderState(RenderState::ColorWriteEnable), 0xFu);
    EXPECT_EQ(d.GetRenderState(RenderState::StencilFunc), Value(CompareFunc::Always));
    EXPECT_EQ(d.GetRenderState(RenderState::StencilPass), Value(StencilOp::Keep));
    // Only samplers 0 to 6 start with linear filters, which is why the table expects a linear
    // request on sampler 7 to go out.
    for (uint32_t s = 0; s < 7; ++s)
    {
        EXPECT_EQ(d.GetSamplerState(s, SamplerState::MinFilter), Value(TextureFilter::Linear));
        EXPECT_EQ(d.GetSamplerState(s, SamplerState::MipFilter), Value(TextureFilter::Linear));
        EXPECT_EQ(d.GetSamplerState(s, SamplerState::AddressV), Value(TextureAddress::Wrap));
    }
    // Floating-point sampler values are also held as raw bits, so the expected number is converted
    // before the comparison.
    EXPECT_EQ(d.GetSamplerState(0, SamplerState::MipMapLodBias), FloatBits(-1.0f));
    // Samplers 8 and 9 are set up differently from the first seven, with border addressing or a
    // white border.
    EXPECT_EQ(d.GetSamplerState(9, SamplerState::AddressU), Value(TextureAddress::Border));
    EXPECT_EQ(d.GetSamplerState(8, SamplerState::BorderColor), 0xFFFFFFFFu);
    EXPECT_EQ(d.GetTextureStageState(0, TextureStageState::ColorArg2), Value(TextureArg::Diffuse));
    EXPECT_EQ(d.GetTextureStageState(1, TextureStageState::AlphaOp), Value(TextureOp::Disable));
    EXPECT_EQ(d.GetTextureStageState(3, TextureStageState::TexCoordIndex), 3u);

    // The depth word joins several setters' fields: 0xF << 28 for the colours, 1 << 26 for
    // culling, 7 << 15 for the stencil function and 0x17 for depth add up to 0xF4038017. If the
    // cache and the device disagreed here, the first request for a wrongly cached value would be
    // dropped.
    const VELMOR::SRenderStateCache& c = Render->GetStateCache();
    // Stencil off, KEEP, ALWAYS, all colours, the depth byte 0x17 and cull code 1: what the device holds.
    EXPECT_EQ(c.Depth, 0xF4038017u);
    // The low three bits hold the alpha function's code, and code 0 stands for GREATER.
    EXPECT_EQ(c.Blend & 0x7u, 0u); // GREATER
    EXPECT_EQ(c.ShadowFlag0, 0xFFFFFFFFu);
    EXPECT_EQ(Render->GetShadowMatrixOwner(), nullptr);
}

TEST_F(StateCache, ConstantsLoadTheirRegisters)
{
    // Four different values, so a swapped or missing component would show in the log.
    const float v[4] = {1, 2, 3, 4};
    Render->SetLightDirection(1, v);
    Render->SetLightAmbient(0, v);
    Render->SetLightColor(2, v);
    Render->SetLightExtra(9, v);
    Render->SetViewVector(9, v);
    Render->SetFogConstants(v, v);
    // The bytes are alpha, red, green and blue, each divided by 255 and sent as red, green, blue,
    // alpha: 0xFF gives 1, 0x33 = 51 gives 0.2, 0x00 gives 0 and 0x80 = 128 gives 0.501961.
    Render->SetColorConstant(0x80FF3300);
    Render->ApplyAmbientColor();
    // The calls are logged in the order made above. Some setters write both a vertex and a pixel
    // register, so there are more lines than calls.
    EXPECT_EQ(Take(),
              (Lines{"SetVertexShaderConstantF 8 1 [1 2 3 4]", "SetPixelShaderConstantF 22 1 [1 2 3 4]",
                     "SetPixelShaderConstantF 4 1 [0.5 2 12 0.7]", "SetVertexShaderConstantF 6 1 [1 2 3 4]",
                     "SetPixelShaderConstantF 60 1 [1 2 3 4]", "SetVertexShaderConstantF 13 1 [1 2 3 4]",
                     "SetPixelShaderConstantF 20 1 [1 2 3 4]", "SetPixelShaderConstantF 61 1 [1 2 3 4]",
                     "SetPixelShaderConstantF 62 1 [1 2 3 4]", "SetVertexShaderConstantF 43 1 [1 2 3 4]",
                     "SetVertexShaderConstantF 49 1 [1 2 3 4]", "SetPixelShaderConstantF 19 1 [1 2 3 4]",
                     "SetPixelShaderConstantF 23 1 [1 0.2 0 0.501961]",
                     // ambient colour (1, 1, 1) at intensity 0 until the post-processing sets it
                     "SetPixelShaderConstantF 27 1 [0 0 0 1]"}));
}

TEST(StateCacheTables, CodesMapAsTheWordsSay)
{
    // The tables are filled by construction alone, so neither a renderer nor a device is needed.
    const VELMOR::SRenderStateCache c;
    using namespace plat::gfx;
    EXPECT_EQ(c.CompareTable[0], CompareFunc::Greater);
    // The function code sits above the depth word's lowest bit: (0x17 >> 1) & 7 = 3, the starting
    // LessEqual.
    EXPECT_EQ(c.CompareTable[3], CompareFunc::LessEqual);
    // The case asking for 0x0C ends here: (0x0C >> 1) & 7 = 6, with the test and write bits both
    // clear.
    EXPECT_EQ(c.CompareTable[6], CompareFunc::Never);
    // The starting blend word leads here: (0xA8000 >> 13) & 15 = 4. Code 14 below is the last one
    // checked, and 15 names no factor.
    EXPECT_EQ(c.BlendTable[4], BlendFactor::SrcAlpha);
    EXPECT_EQ(c.BlendTable[14], BlendFactor::InvConstant);
    EXPECT_EQ(c.AddressTable[1], TextureAddress::Clamp);
    EXPECT_EQ(c.FilterTable[3], TextureFilter::Anisotropic);
    // Three bits select a stencil operation. The case that sets every field puts 3 at bit 9, which
    // gives IncrSat for a depth failure.
    EXPECT_EQ(c.StencilOpTable[3], StencilOp::IncrSat);
    EXPECT_EQ(c.CullTable[1], CullMode::CCW);
    EXPECT_EQ(c.BlendOpTable[0], BlendOp::Add);
    EXPECT_EQ(c.BlendOpTable[3], BlendOp::RevSubtract);
    // The colour mask maps to itself, so 0x9 << 28 in a state word reaches the device as 0x9.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(c.ColorWriteTable[i], i);
}

TEST(StateCacheNoDevice, NothingIsSentOrCachedWithoutADevice)
{
    // CreateDisplay is never called, so the renderer has a backend but no device.
    VELMOR::CRenderPC render(plat::gfx::Backend::Null);
    render.SetBlendMode(0x2008, 0);
    render.SetDepthBias(10);
    // The cache keeps its initial values. Had the requests been recorded, it would claim states
    // that no device holds, and repeating them later could be dropped as unchanged.
    EXPECT_EQ(render.GetStateCache().Blend, 0xFFFFFFFFu);
    EXPECT_EQ(render.GetStateCache().DepthBias, 0);
    EXPECT_EQ(render.GetStateCache().Depth, 0u);
}
