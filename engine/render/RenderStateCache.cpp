/*
 * Turns packed state words into device render and sampler states, and skips fields the device is
 * already believed to hold. The setters compare their own bits of a word with the copy in Cache,
 * record a difference and send it, translating codes through the tables built by the constructor.
 * This works only while cache and device agree, so ResetStates first marks the cache as unknown
 * and then sends a known starting state through the setters and directly. Shader constants and the
 * blend operation bypass the comparison. Without a device the setters neither send nor record
 * anything.
 */
#include "engine/render/RenderStateCache.h"

#include "engine/render/RenderPC.h"

#include <algorithm>

namespace VELMOR
{
namespace
{
using namespace plat::gfx;

// Replaces one field of a cached word; true when it changed (always when forced).
bool UpdateField(uint32_t& cached, uint32_t word, uint32_t shift, uint32_t mask, bool force)
{
    // The word carries its field already in position, not shifted down. With cached 0xFF, word
    // 0x20, shift 4 and mask 0xF, bits is 0xF0, the fields differ, and cached becomes 0x2F with
    // its low four bits kept.
    const uint32_t bits = mask << shift;
    if (!force && ((cached ^ word) & bits) == 0)
        return false;
    // Recording happens here, before the caller sends, so a caller that gets true must send the
    // state or the cache stops matching the device.
    cached = (cached & ~bits) | (word & bits);
    return true;
}

// Writes one register, so v must point to four floats.
void SetVector(Device* d, bool pixel, uint32_t reg, const float* v)
{
    if (pixel)
        d->SetPixelShaderConstantF(reg, v, 1);
    else
        d->SetVertexShaderConstantF(reg, v, 1);
}
} // namespace

// The tables are indexed by the codes stored in the packed words, so the order of entries is part
// of the word format: compare code 3 is LessEqual and cull code 1 is CCW. Reordering one changes
// the meaning of existing words. BlendTable has 15 entries and BlendOpTable 6, which is where the
// limits in SendBlendFields and SetBlendOp come from.
SRenderStateCache::SRenderStateCache()
    : CompareTable{CompareFunc::Greater,   CompareFunc::GreaterEqual, CompareFunc::Equal,
                   CompareFunc::LessEqual, CompareFunc::Less,         CompareFunc::NotEqual,
                   CompareFunc::Never,     CompareFunc::Always},
      BlendTable{BlendFactor::Zero,
                 BlendFactor::One,
                 BlendFactor::SrcColor,
                 BlendFactor::InvSrcColor,
                 BlendFactor::SrcAlpha,
                 BlendFactor::InvSrcAlpha,
                 BlendFactor::DestAlpha,
                 BlendFactor::InvDestAlpha,
                 BlendFactor::DestColor,
                 BlendFactor::InvDestColor,
                 BlendFactor::SrcAlphaSat,
                 BlendFactor::BothSrcAlpha,
                 BlendFactor::BothInvSrcAlpha,
                 BlendFactor::Constant,
                 BlendFactor::InvConstant},
      AddressTable{TextureAddress::Wrap, TextureAddress::Clamp}, FilterTable{TextureFilter::None,
                                                                             TextureFilter::Point,
                                                                             TextureFilter::Linear,
                                                                             TextureFilter::Anisotropic},
      StencilOpTable{StencilOp::Keep,    StencilOp::Zero,   StencilOp::Replace, StencilOp::IncrSat,
                     StencilOp::DecrSat, StencilOp::Invert, StencilOp::Incr,    StencilOp::Decr},
      CullTable{CullMode::CW, CullMode::CCW, CullMode::None}, ColorWriteTable{},
      BlendOpTable{BlendOp::Add,         BlendOp::Add, BlendOp::Subtract,
                   BlendOp::RevSubtract, BlendOp::Min, BlendOp::Max}
{
    // Index 5, for example, picks up bits 1 and 4 and ends as 5. The entries are built with |=, so
    // they rely on the table being zeroed in the initialiser list.
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t bit = 1; bit <= 8; bit <<= 1)
            if (i & bit)
                ColorWriteTable[i] |= bit; // red, green, blue, alpha map onto themselves
}

// Forgets what the cache knew, then brings device and cache to a common starting state. The cache
// is cleared even without a device. The clearing has to come first, because the setters used below
// would otherwise drop values that equal the old cached ones.
void CRenderPC::ResetStates()
{
    Device* d = Cache.Device;
    if (d)
        d->BeginEvent(0, "ResetStates");

    // All ones serves as "unknown", but a one-bit field has no spare value and simply reads as on.
    // The calls below therefore request off for blending and alpha test, which differs and goes
    // out.
    Cache.Blend = 0xFFFFFFFF;
    std::fill(std::begin(Cache.Samplers), std::end(Cache.Samplers), 0xFFFFFFFFu);
    std::fill(std::begin(Cache.Textures), std::end(Cache.Textures), UNDETERMINED_TEXTURE);
    Cache.VertexShaderSlot = -1;
    Cache.DeclarationFormat = -1;
    Cache.TileScale = 0xFFFFFFFF;
    Cache.UvTransform[0] = Cache.UvTransform[1] = -1.0f;
    Cache.StreamCount = 0;
    Cache.IndexBuffer = nullptr;
    // Neither 0 nor 1, so the next SetWireframe call is sent whichever mode it asks for.
    Cache.FillMode = 0xFF;
    // This value stays only when there is no device; otherwise the starting word below replaces
    // it.
    Cache.Depth = 0;
    Resources.ResetSelections();
    if (!d)
        return;

    // Stencil off with KEEP, ALWAYS and reference 0, all colours written, cull
    // code 2. The stencil fields and the colour-write mask are sent with these
    // values below: recording values the device does not hold would drop a
    // later request for exactly them (a depth-only pass would write colour).
    Cache.Depth = 0xF8038004;
    // Bit 3 of 0xA8000 is clear, so blending is turned off, and bit 4 of 0xFE0 is clear, so alpha
    // test is too. In 0x17 bits 0 and 4 are set while the starting depth word has them clear, so
    // depth test and depth write are both sent as on.
    SetBlendMode(0xA8000, 0);
    SetAlphaTest(0xFE0);
    SetDepthState(0x17);
    // The starting word holds cull code 2, so this branch runs and moves both cache and device to
    // code 1, CCW.
    if (WordField(Cache.Depth, DepthWord::CULL_SHIFT, DepthWord::CULL_MASK) != 1)
    {
        UpdateField(Cache.Depth, 1u << DepthWord::CULL_SHIFT, DepthWord::CULL_SHIFT, DepthWord::CULL_MASK,
                    true);
        d->SetRenderState(RenderState::CullMode, Value(CullMode::CCW));
    }
    d->SetRenderState(RenderState::StencilEnable, 0);
    d->SetRenderState(RenderState::StencilFail, Value(StencilOp::Keep));
    d->SetRenderState(RenderState::StencilZFail, Value(StencilOp::Keep));
    d->SetRenderState(RenderState::StencilPass, Value(StencilOp::Keep));
    d->SetRenderState(RenderState::StencilFunc, Value(CompareFunc::Always));
    d->SetRenderState(RenderState::StencilRef, 0);
    d->SetRenderState(RenderState::ColorWriteEnable,
                      COLOR_WRITE_RED | COLOR_WRITE_GREEN | COLOR_WRITE_BLUE | COLOR_WRITE_ALPHA);
    // Filter code 2 is Linear. It differs from the all-ones field, so both the minification and
    // magnification filters go out for samplers 0 to 6.
    for (uint32_t s = 0; s < 7; ++s)
        SetSamplerAddress(2u << SamplerWord::FILTER_SHIFT, s);
    uint32_t& sampler0 = Cache.Samplers[0];
    if (UpdateField(sampler0, 2u << SamplerWord::MIP_SHIFT, SamplerWord::MIP_SHIFT, SamplerWord::MIP_MASK,
                    false))
        d->SetSamplerState(0, SamplerState::MipFilter, Value(TextureFilter::Linear));
    // The all-ones field is not 0, so the bias is sent. Code 0 in this field stands for a bias of
    // -1.0, passed as the float's bit pattern because sampler states take integers.
    if (WordField(sampler0, SamplerWord::MIP_BIAS_SHIFT, SamplerWord::MIP_BIAS_MASK) != 0)
    {
        UpdateField(sampler0, 0, SamplerWord::MIP_BIAS_SHIFT, SamplerWord::MIP_BIAS_MASK, true);
        d->SetSamplerState(0, SamplerState::MipMapLodBias, FloatBits(-1.0f));
    }

    // Sent directly and not recorded; of these samplers only sampler 0 has its mip code in the
    // cache, from the update above.
    for (uint32_t s = 0; s < 7; ++s)
        d->SetSamplerState(s, SamplerState::MipFilter, Value(TextureFilter::Linear));
    d->SetRenderState(RenderState::BlendOp, Value(BlendOp::Add));
    for (uint32_t s = 0; s < 7; ++s)
    {
        d->SetSamplerState(s, SamplerState::AddressU, Value(TextureAddress::Wrap));
        d->SetSamplerState(s, SamplerState::AddressV, Value(TextureAddress::Wrap));
        d->SetSamplerState(s, SamplerState::AddressW, Value(TextureAddress::Wrap));
        // Wrap is address code 0, so the clamp bits are cleared to match what was just sent. Left
        // at one, they would make a later clamp request look already done.
        Cache.Samplers[s] &= ~(SamplerWord::CLAMP_U | SamplerWord::CLAMP_V | SamplerWord::CLAMP_W);
    }
    d->SetRenderState(RenderState::AlphaBlendEnable, 0);
    d->SetRenderState(RenderState::AlphaFunc, Value(CompareFunc::Greater));
    // Recorded as sent (code 0), so a later request for ALWAYS goes out.
    UpdateField(Cache.Blend, 0, BlendWord::ALPHA_FUNC_SHIFT, BlendWord::ALPHA_FUNC_MASK, true);
    // Fixed-function stages: stage 0 multiplies texture by diffuse for both colour and alpha, and
    // disabling stage 1 ends the chain there.
    d->SetTextureStageState(0, TextureStageState::ColorOp, Value(TextureOp::Modulate));
    d->SetTextureStageState(0, TextureStageState::AlphaOp, Value(TextureOp::Modulate));
    d->SetTextureStageState(0, TextureStageState::ColorArg1, Value(TextureArg::Texture));
    d->SetTextureStageState(0, TextureStageState::AlphaArg1, Value(TextureArg::Texture));
    d->SetTextureStageState(0, TextureStageState::ColorArg2, Value(TextureArg::Diffuse));
    d->SetTextureStageState(0, TextureStageState::AlphaArg2, Value(TextureArg::Diffuse));
    d->SetTextureStageState(1, TextureStageState::ColorOp, Value(TextureOp::Disable));
    d->SetTextureStageState(1, TextureStageState::AlphaOp, Value(TextureOp::Disable));
    d->SetRenderState(RenderState::Lighting, 0);
    for (uint32_t stage = 0; stage < 4; ++stage)
        d->SetTextureStageState(stage, TextureStageState::TexCoordIndex, stage);
    d->SetRenderState(RenderState::FogTableMode, Value(FogMode::None));
    // Slot 0 is not unbound here.
    for (uint32_t s = 1; s <= 9; ++s)
        d->SetTexture(s, nullptr);
    // SetSamplerFilter and SetSamplerAddress reject samplers from 8 up, so these two get their
    // states here. With a white border, a lookup outside the texture returns 1.0 in all channels.
    for (uint32_t s = 8; s <= 9; ++s)
    {
        d->SetSamplerState(s, SamplerState::MinFilter, Value(TextureFilter::Linear));
        d->SetSamplerState(s, SamplerState::MagFilter, Value(TextureFilter::Linear));
        d->SetSamplerState(s, SamplerState::MipFilter, Value(TextureFilter::Linear));
        d->SetSamplerState(s, SamplerState::AddressU, Value(TextureAddress::Border));
        d->SetSamplerState(s, SamplerState::AddressV, Value(TextureAddress::Border));
        d->SetSamplerState(s, SamplerState::AddressW, Value(TextureAddress::Border));
        d->SetSamplerState(s, SamplerState::BorderColor, 0xFFFFFFFF);
    }
    Cache.ShadowMatrixOwner = nullptr;
    Cache.ShadowMatrixOwner2 = nullptr;
    Cache.ShadowFlag0 = 0xFFFFFFFF;
    d->EndEvent();
}

// Sends blend enable and the two factors, each only if it changed or force is set. The factor
// range is tested before UpdateField, so a code of 15 or more is neither sent nor recorded and the
// previous factor stays in effect.
void CRenderPC::SendBlendFields(uint32_t word, bool force)
{
    using namespace BlendWord;
    Device* d = Cache.Device;
    if (!d)
        return;
    if (UpdateField(Cache.Blend, word, 3, 1, force))
        d->SetRenderState(RenderState::AlphaBlendEnable, (word & BLEND_ENABLE) ? 1 : 0);
    const uint32_t src = WordField(word, SRC_BLEND_SHIFT, SRC_BLEND_MASK);
    if (src < 15 && UpdateField(Cache.Blend, word, SRC_BLEND_SHIFT, SRC_BLEND_MASK, force))
        d->SetRenderState(RenderState::SrcBlend, Value(Cache.BlendTable[src]));
    const uint32_t dst = WordField(word, DEST_BLEND_SHIFT, DEST_BLEND_MASK);
    if (dst < 15 && UpdateField(Cache.Blend, word, DEST_BLEND_SHIFT, DEST_BLEND_MASK, force))
        d->SetRenderState(RenderState::DestBlend, Value(Cache.BlendTable[dst]));
}

void CRenderPC::SetBlendMode(uint32_t blendWord, uint32_t)
{
    SendBlendFields(blendWord, false);
}

// Resends the fields even when the cache already holds them, which brings the device back in line
// if its blend state was set by other means. The second argument is ignored, as in SetBlendMode.
void CRenderPC::ForceBlendMode(uint32_t blendWord, uint32_t)
{
    SendBlendFields(blendWord, true);
}

// Alpha function shares the Blend word with the blend and alpha-test fields but is updated only
// here and in ResetStates, so SetBlendMode and SetAlphaTest leave it alone.
void CRenderPC::SetAlphaFunc(uint32_t blendWord)
{
    using namespace BlendWord;
    if (!Cache.Device)
        return;
    if (UpdateField(Cache.Blend, blendWord, ALPHA_FUNC_SHIFT, ALPHA_FUNC_MASK, false))
        Cache.Device->SetRenderState(
            RenderState::AlphaFunc,
            Value(Cache.CompareTable[WordField(blendWord, ALPHA_FUNC_SHIFT, ALPHA_FUNC_MASK)]));
}

// Handles the enable bit and the reference value. The reference is sent even when the test is off,
// so it is already in place when the test is enabled later.
void CRenderPC::SendAlphaTestFields(uint32_t word, bool force)
{
    using namespace BlendWord;
    Device* d = Cache.Device;
    if (!d)
        return;
    if (UpdateField(Cache.Blend, word, 4, 1, force))
        d->SetRenderState(RenderState::AlphaTestEnable, (word & ALPHA_TEST_ENABLE) ? 1 : 0);
    if (UpdateField(Cache.Blend, word, ALPHA_REF_SHIFT, ALPHA_REF_MASK, force))
        d->SetRenderState(RenderState::AlphaRef, WordField(word, ALPHA_REF_SHIFT, ALPHA_REF_MASK));
}

void CRenderPC::SetAlphaTest(uint32_t blendWord)
{
    SendAlphaTestFields(blendWord, false);
}

void CRenderPC::ForceAlphaTest(uint32_t blendWord)
{
    SendAlphaTestFields(blendWord, true);
}

// Takes only the low byte of a depth word. Stencil, cull and colour-write fields live in the same
// Cache.Depth and are kept, since UpdateField replaces just the bits it is given.
void CRenderPC::SetDepthState(uint8_t depthByte)
{
    using namespace DepthWord;
    Device* d = Cache.Device;
    if (!d)
        return;
    const uint32_t word = depthByte;
    if (UpdateField(Cache.Depth, word, 0, 1, false))
        d->SetRenderState(RenderState::ZEnable, (word & DEPTH_TEST) ? 1 : 0);
    if (UpdateField(Cache.Depth, word, 4, 1, false))
        d->SetRenderState(RenderState::ZWriteEnable, (word & DEPTH_WRITE) ? 1 : 0);
    if (UpdateField(Cache.Depth, word, DEPTH_FUNC_SHIFT, DEPTH_FUNC_MASK, false))
        d->SetRenderState(RenderState::ZFunc,
                          Value(Cache.CompareTable[WordField(word, DEPTH_FUNC_SHIFT, DEPTH_FUNC_MASK)]));
}

// Expects a full depth word with the stencil fields in position. Each field is compared
// separately, so changing only the reference value costs a single device call.
void CRenderPC::SetStencilState(uint32_t depthWord)
{
    using namespace DepthWord;
    Device* d = Cache.Device;
    if (!d)
        return;
    uint32_t& c = Cache.Depth;
    if (UpdateField(c, depthWord, 5, 1, false))
        d->SetRenderState(RenderState::StencilEnable, (depthWord & STENCIL_ENABLE) ? 1 : 0);
    const struct
    {
        uint32_t Shift;
        RenderState State;
    } OPS[] = {{STENCIL_FAIL_SHIFT, RenderState::StencilFail},
               {STENCIL_ZFAIL_SHIFT, RenderState::StencilZFail},
               {STENCIL_PASS_SHIFT, RenderState::StencilPass}};
    // The three operations share one mask and one code table and differ only in their shift and
    // target state.
    for (const auto& op : OPS)
        if (UpdateField(c, depthWord, op.Shift, STENCIL_OP_MASK, false))
            d->SetRenderState(op.State,
                              Value(Cache.StencilOpTable[WordField(depthWord, op.Shift, STENCIL_OP_MASK)]));
    if (UpdateField(c, depthWord, STENCIL_FUNC_SHIFT, STENCIL_FUNC_MASK, false))
        d->SetRenderState(
            RenderState::StencilFunc,
            Value(Cache.CompareTable[WordField(depthWord, STENCIL_FUNC_SHIFT, STENCIL_FUNC_MASK)]));
    if (UpdateField(c, depthWord, STENCIL_REF_SHIFT, STENCIL_REF_MASK, false))
        d->SetRenderState(RenderState::StencilRef, WordField(depthWord, STENCIL_REF_SHIFT, STENCIL_REF_MASK));
}

// The code is checked before UpdateField, so an unusable one leaves the recorded cull mode as it
// was.
void CRenderPC::SetCullMode(uint32_t depthWord)
{
    using namespace DepthWord;
    const uint32_t code = WordField(depthWord, CULL_SHIFT, CULL_MASK);
    // Code 3 names no cull mode.
    if (!Cache.Device || code > 2)
        return;
    if (UpdateField(Cache.Depth, depthWord, CULL_SHIFT, CULL_MASK, false))
        Cache.Device->SetRenderState(RenderState::CullMode, Value(Cache.CullTable[code]));
}

// The field is a set of channel bits used as an index into ColorWriteTable; 0 disables colour
// writes, as a depth-only pass needs.
void CRenderPC::SetColorWriteMask(uint32_t depthWord)
{
    using namespace DepthWord;
    if (!Cache.Device)
        return;
    if (UpdateField(Cache.Depth, depthWord, COLOR_WRITE_SHIFT, COLOR_WRITE_MASK, false))
        Cache.Device->SetRenderState(
            RenderState::ColorWriteEnable,
            Cache.ColorWriteTable[WordField(depthWord, COLOR_WRITE_SHIFT, COLOR_WRITE_MASK)]);
}

void CRenderPC::SetWireframe(bool wireframe)
{
    const uint8_t fill = wireframe ? 1 : 0;
    if (!Cache.Device || Cache.FillMode == fill)
        return;
    Cache.FillMode = fill;
    Cache.Device->SetRenderState(RenderState::FillMode,
                                 Value(wireframe ? FillMode::Wireframe : FillMode::Solid));
}

// Not cached, so each valid call reaches the device. Codes 0 and 1 both mean Add, and codes from 6
// up are ignored.
void CRenderPC::SetBlendOp(uint32_t code)
{
    if (Cache.Device && code < 6)
        Cache.Device->SetRenderState(RenderState::BlendOp, Value(Cache.BlendOpTable[code]));
}

// The sign is flipped, so a positive bias becomes a negative device value: 1048575 gives -1.0, and
// 1 gives about -0.00000095. The division is done in double and narrowed to float only at the end.
void CRenderPC::SetDepthBias(int32_t bias)
{
    if (!Cache.Device || bias == Cache.DepthBias)
        return;
    Cache.DepthBias = bias;
    // 1048575, not 1048576: the step the drawing code was tuned with.
    Cache.Device->SetRenderState(RenderState::DepthBias, FloatBits(float(-(double(bias) / 1048575.0))));
}

// Despite its name this sets the addressing modes: bits 0, 1 and 2 of the word choose wrap (0) or
// clamp (1) for U, V and W. Filters are set by SetSamplerAddress.
void CRenderPC::SetSamplerFilter(uint32_t samplerWord, uint32_t sampler, bool force)
{
    if (!Cache.Device || sampler >= 8)
        return;
    const struct
    {
        uint32_t Bit;
        SamplerState State;
    } AXES[] = {{0, SamplerState::AddressU}, {1, SamplerState::AddressV}, {2, SamplerState::AddressW}};
    for (const auto& axis : AXES)
        if (UpdateField(Cache.Samplers[sampler], samplerWord, axis.Bit, 1, force))
            Cache.Device->SetSamplerState(sampler, axis.State,
                                          Value(Cache.AddressTable[WordField(samplerWord, axis.Bit, 1)]));
}

// Sets the minification and magnification filters from one shared code, not the addressing. Mip
// filter and bias are separate fields of the same word and stay untouched.
void CRenderPC::SetSamplerAddress(uint32_t samplerWord, uint32_t sampler)
{
    using namespace SamplerWord;
    const uint32_t code = WordField(samplerWord, FILTER_SHIFT, FILTER_MASK);
    // Filter codes above 3 have no meaning.
    if (!Cache.Device || sampler >= 8 || code > 3)
        return;
    if (UpdateField(Cache.Samplers[sampler], samplerWord, FILTER_SHIFT, FILTER_MASK, false))
    {
        Cache.Device->SetSamplerState(sampler, SamplerState::MagFilter, Value(Cache.FilterTable[code]));
        Cache.Device->SetSamplerState(sampler, SamplerState::MinFilter, Value(Cache.FilterTable[code]));
    }
}

// count is in registers of four floats, so data must hold 4 * count floats. Constants are not
// cached; each call is sent.
void CRenderPC::SetVertexConstants(uint32_t first, const float* data, uint32_t count)
{
    if (Cache.Device)
        Cache.Device->SetVertexShaderConstantF(first, data, count);
}

void CRenderPC::SetPixelConstants(uint32_t first, const float* data, uint32_t count)
{
    if (Cache.Device)
        Cache.Device->SetPixelShaderConstantF(first, data, count);
}

// Each light owns three consecutive vertex registers from 5 + 3 * light, filled by this method,
// SetLightAmbient and SetLightColor; light 2 uses 11, 12 and 13. The pixel registers do not depend
// on the light, so the last light set is the one the pixel shader sees.
void CRenderPC::SetLightDirection(uint32_t light, const float* vector)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    static const float LIGHT_PARAMS[4] = {0.5f, 2.0f, 12.0f, 0.7f};
    SetVector(d, false, 5 + 3 * light, vector);
    SetVector(d, true, 22, vector);
    SetVector(d, true, 4, LIGHT_PARAMS);
}

void CRenderPC::SetLightAmbient(uint32_t light, const float* vector)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    SetVector(d, false, 6 + 3 * light, vector);
    SetVector(d, true, 60, vector);
}

void CRenderPC::SetLightColor(uint32_t light, const float* vector)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    SetVector(d, false, 7 + 3 * light, vector);
    SetVector(d, true, 20, vector);
    SetVector(d, true, 61, vector);
}

// The light index is ignored: there is one pixel register for this vector and no vertex register,
// so a later call replaces an earlier one.
void CRenderPC::SetLightExtra(uint32_t, const float* vector)
{
    if (Cache.Device)
        SetVector(Cache.Device, true, 62, vector);
}

void CRenderPC::SetViewVector(uint32_t, const float* vector)
{
    if (Cache.Device)
        SetVector(Cache.Device, false, 43, vector);
}

// The vector goes to the vertex shader and the colour to the pixel shader; both pointers must
// supply four floats.
void CRenderPC::SetFogConstants(const float* vector, const float* color)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    SetVector(d, false, 49, vector);
    SetVector(d, true, 19, color);
}

void CRenderPC::SetColorConstant(uint32_t argb)
{
    if (!Cache.Device)
        return;
    // Reorders ARGB bytes to red, green, blue, alpha and scales them to 0..1: 0x80FF0000 becomes
    // (1, 0, 0, 0.502).
    const float c[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                        float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    Cache.Device->SetPixelShaderConstantF(23, c, 1);
}

} // namespace VELMOR
