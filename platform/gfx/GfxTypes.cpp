/*
 * Describes formats and states for the device layer: the memory a level of a format takes, the
 * value a state starts with, and readable text for logs. The text comes from name tables indexed
 * by the enums' numbers, which Pick guards against numbers past the end. The value formatters
 * choose a table or a number style by the state's kind and write into the caller's buffer. Nothing
 * here calls the graphics platform or keeps state between calls.
 */
#include "platform/gfx/GfxTypes.h"

#include <cstdio>

namespace plat::gfx
{
namespace
{
// Takes the table's length from its type, so a table that grows needs no change here. The question
// mark for an index past the end is also the mark WriteName looks for.
template <size_t N> const char* Pick(const char* const (&names)[N], uint32_t index)
{
    return index < N ? names[index] : "?";
}

// Position is the link to the enum: DeviceLost is number 2 and has to be the third name. A value
// inserted into an enum without a name at the same place would shift the names after it, and Pick
// could not notice.
const char* const RESULT_NAMES[] = {
    "Ok",           "NotReady",    "DeviceLost", "DeviceNotReset", "DriverInternalError",
    "NotAvailable", "InvalidCall", "OutOfMemory"};
const char* const FORMAT_NAMES[] = {"Unknown",  "A8R8G8B8", "X8R8G8B8", "R5G6B5", "D16",  "D24S8", "A4R4G4B4",
                                    "A1R5G5B5", "P8",       "DXT1",     "DXT3",   "DXT5", "A8",    "G16R16F"};
const char* const PRIMITIVE_NAMES[] = {"TriangleList", "TriangleStrip", "LineList", "LineStrip"};
const char* const RENDER_STATE_NAMES[] = {
    "ZEnable",          "FillMode",         "ZWriteEnable",  "AlphaTestEnable", "SrcBlend",
    "DestBlend",        "CullMode",         "ZFunc",         "AlphaRef",        "AlphaFunc",
    "AlphaBlendEnable", "FogTableMode",     "StencilEnable", "StencilFail",     "StencilZFail",
    "StencilPass",      "StencilFunc",      "StencilRef",    "StencilMask",     "StencilWriteMask",
    "Lighting",         "ColorWriteEnable", "BlendOp",       "DepthBias",       "SlopeScaleDepthBias"};
const char* const SAMPLER_STATE_NAMES[] = {"AddressU",    "AddressV",     "AddressW",  "BorderColor",
                                           "MagFilter",   "MinFilter",    "MipFilter", "MipMapLodBias",
                                           "MaxMipLevel", "MaxAnisotropy"};
const char* const STAGE_STATE_NAMES[] = {"ColorOp",   "ColorArg1", "ColorArg2",    "AlphaOp",
                                         "AlphaArg1", "AlphaArg2", "TexCoordIndex"};
const char* const COMPARE_NAMES[] = {"Never",   "Less",     "Equal",        "LessEqual",
                                     "Greater", "NotEqual", "GreaterEqual", "Always"};
const char* const BLEND_NAMES[] = {
    "Zero",        "One",          "SrcColor",        "InvSrcColor", "SrcAlpha",
    "InvSrcAlpha", "DestAlpha",    "InvDestAlpha",    "DestColor",   "InvDestColor",
    "SrcAlphaSat", "BothSrcAlpha", "BothInvSrcAlpha", "Constant",    "InvConstant"};
const char* const BLEND_OP_NAMES[] = {"Add", "Subtract", "RevSubtract", "Min", "Max"};
const char* const STENCIL_OP_NAMES[] = {"Keep",    "Zero",   "Replace", "IncrSat",
                                        "DecrSat", "Invert", "Incr",    "Decr"};
const char* const CULL_NAMES[] = {"None", "CW", "CCW"};
const char* const FILL_NAMES[] = {"Point", "Wireframe", "Solid"};
const char* const FOG_NAMES[] = {"None", "Exp", "Exp2", "Linear"};
const char* const ADDRESS_NAMES[] = {"Wrap", "Mirror", "Clamp", "Border"};
const char* const FILTER_NAMES[] = {"None", "Point", "Linear", "Anisotropic"};
const char* const TEXTURE_OP_NAMES[] = {"Disable", "SelectArg1", "SelectArg2", "Modulate", "Add"};
const char* const TEXTURE_ARG_NAMES[] = {"Diffuse", "Current", "Texture", "Factor"};

// Falls back to the plain number when Pick found no name, so a CullMode of 7 prints as 7. This
// works because no name in the tables begins with a question mark. Text longer than the buffer is
// cut off and still terminated.
void WriteName(const char* name, uint32_t value, char* out, size_t size)
{
    if (name[0] == '?')
        std::snprintf(out, size, "%u", value);
    else
        std::snprintf(out, size, "%s", name);
}
} // namespace

const char* ResultName(Result r)
{
    return Pick(RESULT_NAMES, Value(r));
}
const char* FormatName(Format f)
{
    return Pick(FORMAT_NAMES, Value(f));
}
const char* PrimitiveTypeName(PrimitiveType t)
{
    return Pick(PRIMITIVE_NAMES, Value(t));
}

bool IsBlockFormat(Format f)
{
    return f == Format::DXT1 || f == Format::DXT3 || f == Format::DXT5;
}

// Unknown and the depth formats end in the default and give 0, which GlDevice takes as the sign to
// refuse a texture.
uint32_t FormatUnitBytes(Format f)
{
    switch (f)
    {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::G16R16F:
        return 4;
    case Format::R5G6B5:
    case Format::A4R4G4B4:
    case Format::A1R5G5B5:
        return 2;
    case Format::P8:
    case Format::A8:
        return 1;
    case Format::DXT1:
        return 8;
    case Format::DXT3:
    case Format::DXT5:
        return 16;
    default:
        return 0;
    }
}

// Block formats round the width up to whole blocks of 4 pixels. A width of 10 takes 3 blocks, so
// 24 bytes in DXT1, against 40 bytes in A8R8G8B8; a DXT5 level 1 pixel wide still takes a full
// block of 16.
uint32_t FormatRowBytes(Format f, uint32_t width)
{
    return (IsBlockFormat(f) ? (width + 3) / 4 : width) * FormatUnitBytes(f);
}

// Rounds up in the same way as FormatRowBytes, so the two multiplied give a level's size: a DXT1
// level of 10 x 10 has 3 rows of 24 bytes, 72 in all.
uint32_t FormatRowCount(Format f, uint32_t height)
{
    return IsBlockFormat(f) ? (height + 3) / 4 : height;
}
const char* RenderStateName(RenderState s)
{
    return Pick(RENDER_STATE_NAMES, Value(s));
}
const char* SamplerStateName(SamplerState s)
{
    return Pick(SAMPLER_STATE_NAMES, Value(s));
}
const char* TextureStageStateName(TextureStageState s)
{
    return Pick(STAGE_STATE_NAMES, Value(s));
}

// The states left to the default start at 0, which reads as off for the switches, Keep for the
// stencil operations, Add for BlendOp, None for fog and 0.0 for the two biases. Reordering one of
// those enums would change these defaults without a word.
uint32_t DefaultRenderState(RenderState s)
{
    switch (s)
    {
    case RenderState::FillMode:
        return Value(FillMode::Solid);
    case RenderState::ZWriteEnable:
    case RenderState::Lighting:
        return 1;
    case RenderState::SrcBlend:
        return Value(BlendFactor::One);
    case RenderState::DestBlend:
        return Value(BlendFactor::Zero);
    case RenderState::CullMode:
        return Value(CullMode::CCW);
    case RenderState::ZFunc:
        return Value(CompareFunc::LessEqual);
    case RenderState::AlphaFunc:
    case RenderState::StencilFunc:
        return Value(CompareFunc::Always);
    case RenderState::StencilMask:
    case RenderState::StencilWriteMask:
        return 0xFFFFFFFF;
    case RenderState::ColorWriteEnable:
        return COLOR_WRITE_RED | COLOR_WRITE_GREEN | COLOR_WRITE_BLUE | COLOR_WRITE_ALPHA;
    default:
        return 0;
    }
}

uint32_t DefaultSamplerState(SamplerState s)
{
    switch (s)
    {
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
        return Value(TextureFilter::Point);
    case SamplerState::MaxAnisotropy:
        return 1;
    default:
        return 0; // wrap, no mip filter, no bias, black border
    }
}

// Stage 0 multiplies the texture's colour with the current one and takes alpha from the texture;
// later stages start disabled. Texture coordinates follow the stage number, so stage 3 reads set
// 3.
uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState s)
{
    switch (s)
    {
    case TextureStageState::ColorOp:
        return Value(stage == 0 ? TextureOp::Modulate : TextureOp::Disable);
    case TextureStageState::AlphaOp:
        return Value(stage == 0 ? TextureOp::SelectArg1 : TextureOp::Disable);
    case TextureStageState::ColorArg1:
    case TextureStageState::AlphaArg1:
        return Value(TextureArg::Texture);
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaArg2:
        return Value(TextureArg::Current);
    case TextureStageState::TexCoordIndex:
        return stage;
    default:
        return 0;
    }
}

// Picks the style by the state's kind: names for enum values, a float for the biases, hex for
// masks, decimal for the rest. ZFunc 3 prints LessEqual, a DepthBias of 0xBF000000 prints -0.5,
// and ColorWriteEnable 15 prints 0xF.
void FormatRenderStateValue(RenderState s, uint32_t value, char* out, size_t size)
{
    switch (s)
    {
    case RenderState::FillMode:
        return WriteName(Pick(FILL_NAMES, value), value, out, size);
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        return WriteName(Pick(BLEND_NAMES, value), value, out, size);
    case RenderState::CullMode:
        return WriteName(Pick(CULL_NAMES, value), value, out, size);
    case RenderState::ZFunc:
    case RenderState::AlphaFunc:
    case RenderState::StencilFunc:
        return WriteName(Pick(COMPARE_NAMES, value), value, out, size);
    case RenderState::FogTableMode:
        return WriteName(Pick(FOG_NAMES, value), value, out, size);
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass:
        return WriteName(Pick(STENCIL_OP_NAMES, value), value, out, size);
    case RenderState::BlendOp:
        return WriteName(Pick(BLEND_OP_NAMES, value), value, out, size);
    case RenderState::DepthBias:
    case RenderState::SlopeScaleDepthBias:
        std::snprintf(out, size, "%g", double(BitsFloat(value)));
        return;
    case RenderState::StencilMask:
    case RenderState::StencilWriteMask:
    case RenderState::ColorWriteEnable:
        std::snprintf(out, size, "0x%X", value);
        return;
    default:
        std::snprintf(out, size, "%u", value);
        return;
    }
}

void FormatSamplerStateValue(SamplerState s, uint32_t value, char* out, size_t size)
{
    switch (s)
    {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW:
        return WriteName(Pick(ADDRESS_NAMES, value), value, out, size);
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
    case SamplerState::MipFilter:
        return WriteName(Pick(FILTER_NAMES, value), value, out, size);
    case SamplerState::MipMapLodBias:
        std::snprintf(out, size, "%g", double(BitsFloat(value)));
        return;
    case SamplerState::BorderColor:
        // Eight digits keep the alpha byte in sight when it is 0: opaque blue prints 0xFF0000FF,
        // transparent blue 0x000000FF.
        std::snprintf(out, size, "0x%08X", value);
        return;
    default:
        std::snprintf(out, size, "%u", value);
        return;
    }
}

void FormatTextureStageValue(TextureStageState s, uint32_t value, char* out, size_t size)
{
    switch (s)
    {
    case TextureStageState::ColorOp:
    case TextureStageState::AlphaOp:
        return WriteName(Pick(TEXTURE_OP_NAMES, value), value, out, size);
    case TextureStageState::TexCoordIndex:
        std::snprintf(out, size, "%u", value);
        return;
    // What remains are the four argument states, which share one table of names; 2 prints Texture.
    default:
        return WriteName(Pick(TEXTURE_ARG_NAMES, value), value, out, size);
    }
}

} // namespace plat::gfx
