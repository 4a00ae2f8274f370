#include "engine/render/HgeGfxDevice.h"

#include "platform/gfx/Device.h"

namespace gfx = plat::gfx;

namespace
{

gfx::Texture* TextureOf(HTEXTURE tex)
{
    return reinterpret_cast<gfx::Texture*>(tex);
}

uint32_t BlendFactorOf(uint32_t value)
{
    switch (HgeBlendFactor(value))
    {
    case HgeBlendFactor::One:
        return gfx::Value(gfx::BlendFactor::One);
    case HgeBlendFactor::SrcAlpha:
        return gfx::Value(gfx::BlendFactor::SrcAlpha);
    case HgeBlendFactor::InvSrcAlpha:
        return gfx::Value(gfx::BlendFactor::InvSrcAlpha);
    }
    return gfx::Value(gfx::BlendFactor::One);
}

uint32_t StageOpOf(uint32_t value)
{
    switch (HgeStageOp(value))
    {
    case HgeStageOp::Modulate:
        return gfx::Value(gfx::TextureOp::Modulate);
    case HgeStageOp::Add:
        return gfx::Value(gfx::TextureOp::Add);
    case HgeStageOp::SelectArg1:
        return gfx::Value(gfx::TextureOp::SelectArg1);
    case HgeStageOp::SelectArg2:
        return gfx::Value(gfx::TextureOp::SelectArg2);
    }
    return gfx::Value(gfx::TextureOp::Modulate);
}

uint32_t StageArgOf(uint32_t value)
{
    return HgeStageArg(value) == HgeStageArg::Texture ? gfx::Value(gfx::TextureArg::Texture)
                                                      : gfx::Value(gfx::TextureArg::Diffuse);
}

} // namespace

HTEXTURE HgeGfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                     HgeTextureFormat format, bool renderTarget)
{
    if (!Device)
        return 0;
    gfx::Texture* texture = nullptr;
    const gfx::Format f = format == HgeTextureFormat::XRGB ? gfx::Format::X8R8G8B8 : gfx::Format::A8R8G8B8;
    if (Device->CreateTexture(width, height, levels, renderTarget ? uint32_t(gfx::USAGE_RENDER_TARGET) : 0u,
                              f, &texture) != gfx::Result::Ok)
        return 0;
    return reinterpret_cast<HTEXTURE>(texture);
}

void HgeGfxDevice::ReleaseTexture(HTEXTURE tex)
{
    if (tex)
        TextureOf(tex)->Release();
}

bool HgeGfxDevice::GetTextureLevel(HTEXTURE tex, uint32_t level, uint32_t* width, uint32_t* height,
                                   HgeTextureFormat* format)
{
    if (!tex)
        return false;
    const gfx::SurfaceDesc d = TextureOf(tex)->GetLevelDesc(level);
    if (d.PixelFormat == gfx::Format::Unknown)
        return false;
    *width = d.Width;
    *height = d.Height;
    *format = d.PixelFormat == gfx::Format::X8R8G8B8 ? HgeTextureFormat::XRGB : HgeTextureFormat::ARGB;
    return true;
}

uint32_t HgeGfxDevice::GetTextureLevelCount(HTEXTURE tex)
{
    return tex ? TextureOf(tex)->GetLevelCount() : 0;
}

uint8_t* HgeGfxDevice::LockTexture(HTEXTURE tex, uint32_t level, const SHgeRect* rect, bool readOnly,
                                   int32_t* pitch)
{
    if (!tex)
        return nullptr;
    gfx::LockedRect locked;
    gfx::Rect r;
    if (rect)
        r = {rect->left, rect->top, rect->right, rect->bottom};
    if (TextureOf(tex)->LockRect(level, locked, rect ? &r : nullptr,
                                 readOnly ? uint32_t(gfx::LOCK_READ_ONLY) : 0u) != gfx::Result::Ok)
        return nullptr;
    *pitch = locked.Pitch;
    return static_cast<uint8_t*>(locked.Bits);
}

void HgeGfxDevice::UnlockTexture(HTEXTURE tex, uint32_t level)
{
    if (tex)
        TextureOf(tex)->UnlockRect(level);
}

uintptr_t HgeGfxDevice::CreateDepthSurface(uint32_t width, uint32_t height)
{
    gfx::Surface* surface = nullptr;
    if (!Device || Device->CreateDepthStencilSurface(width, height, gfx::Format::D16, false, &surface) !=
                       gfx::Result::Ok)
        return 0;
    return reinterpret_cast<uintptr_t>(surface);
}

void HgeGfxDevice::ReleaseDepthSurface(uintptr_t surface)
{
    if (surface)
        reinterpret_cast<gfx::Surface*>(surface)->Release();
}

void HgeGfxDevice::ResetPipeline(uint32_t vertexFormat, uint32_t)
{
    // The device has no shader or buffer bindings of its own yet: the
    // vertex layout is what a user-memory draw needs.
    if (Device)
        Device->SetFVF(vertexFormat);
}

void HgeGfxDevice::SetRenderState(HgeRenderState state, uint32_t value)
{
    if (!Device)
        return;
    switch (state)
    {
    case HgeRenderState::CullNone:
        Device->SetRenderState(gfx::RenderState::CullMode,
                               gfx::Value(value ? gfx::CullMode::None : gfx::CullMode::CCW));
        break;
    case HgeRenderState::Lighting:
        Device->SetRenderState(gfx::RenderState::Lighting, value);
        break;
    case HgeRenderState::AlphaBlendEnable:
        Device->SetRenderState(gfx::RenderState::AlphaBlendEnable, value);
        break;
    case HgeRenderState::SrcBlend:
        Device->SetRenderState(gfx::RenderState::SrcBlend, BlendFactorOf(value));
        break;
    case HgeRenderState::DestBlend:
        Device->SetRenderState(gfx::RenderState::DestBlend, BlendFactorOf(value));
        break;
    case HgeRenderState::AlphaTestEnable:
        Device->SetRenderState(gfx::RenderState::AlphaTestEnable, value);
        break;
    case HgeRenderState::AlphaRef:
        Device->SetRenderState(gfx::RenderState::AlphaRef, value);
        break;
    case HgeRenderState::AlphaFunc:
        Device->SetRenderState(gfx::RenderState::AlphaFunc,
                               gfx::Value(HgeCompare(value) == HgeCompare::GreaterEqual
                                              ? gfx::CompareFunc::GreaterEqual
                                              : gfx::CompareFunc::Always));
        break;
    case HgeRenderState::DepthTest:
        Device->SetRenderState(gfx::RenderState::ZEnable, value);
        break;
    case HgeRenderState::DepthWrite:
        Device->SetRenderState(gfx::RenderState::ZWriteEnable, value);
        break;
    case HgeRenderState::Count:
        break;
    }
}

void HgeGfxDevice::SetStageState(HgeStageState state, uint32_t value)
{
    if (!Device)
        return;
    switch (state)
    {
    case HgeStageState::ColourOp:
        Device->SetTextureStageState(0, gfx::TextureStageState::ColorOp, StageOpOf(value));
        break;
    case HgeStageState::ColourArg1:
        Device->SetTextureStageState(0, gfx::TextureStageState::ColorArg1, StageArgOf(value));
        break;
    case HgeStageState::ColourArg2:
        Device->SetTextureStageState(0, gfx::TextureStageState::ColorArg2, StageArgOf(value));
        break;
    case HgeStageState::AlphaOp:
        Device->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, StageOpOf(value));
        break;
    case HgeStageState::AlphaArg1:
        Device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg1, StageArgOf(value));
        break;
    case HgeStageState::AlphaArg2:
        Device->SetTextureStageState(0, gfx::TextureStageState::AlphaArg2, StageArgOf(value));
        break;
    case HgeStageState::Count:
        break;
    }
}

void HgeGfxDevice::SetSamplerState(HgeSamplerState state, uint32_t value)
{
    if (!Device)
        return;
    const uint32_t filter = gfx::Value(HgeFilter(value) == HgeFilter::Linear ? gfx::TextureFilter::Linear
                                                                             : gfx::TextureFilter::Point);
    const uint32_t address = gfx::Value(HgeAddress(value) == HgeAddress::Clamp ? gfx::TextureAddress::Clamp
                                                                               : gfx::TextureAddress::Wrap);
    switch (state)
    {
    case HgeSamplerState::MagFilter:
        Device->SetSamplerState(0, gfx::SamplerState::MagFilter, filter);
        break;
    case HgeSamplerState::MinFilter:
        Device->SetSamplerState(0, gfx::SamplerState::MinFilter, filter);
        break;
    case HgeSamplerState::MipFilter:
        Device->SetSamplerState(0, gfx::SamplerState::MipFilter, filter);
        break;
    case HgeSamplerState::AddressU:
        Device->SetSamplerState(0, gfx::SamplerState::AddressU, address);
        break;
    case HgeSamplerState::AddressV:
        Device->SetSamplerState(0, gfx::SamplerState::AddressV, address);
        break;
    case HgeSamplerState::Count:
        break;
    }
}

void HgeGfxDevice::SetTexture(HTEXTURE tex)
{
    if (Device)
        Device->SetTexture(0, TextureOf(tex));
}

void HgeGfxDevice::SetTransform(HgeTransform which, const SMatrix44& matrix)
{
    if (Device)
        Device->SetTransform(which == HgeTransform::View ? gfx::TransformState::View
                                                         : gfx::TransformState::Projection,
                             matrix.m);
}

void HgeGfxDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ)
{
    if (!Device || x < 0 || y < 0 || width <= 0 || height <= 0)
        return;
    Device->SetViewport(
        gfx::Viewport{uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), minZ, maxZ});
}

void HgeGfxDevice::Clear(uint32_t colour, bool depth)
{
    if (Device)
        Device->Clear(gfx::CLEAR_TARGET | (depth ? gfx::CLEAR_ZBUFFER : 0u), colour, 1.0f, 0);
}

void HgeGfxDevice::DrawPrimitiveUP(HgePrimitive kind, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride)
{
    if (Device)
        Device->DrawPrimitiveUP(kind == HgePrimitive::LineList ? gfx::PrimitiveType::LineList
                                                               : gfx::PrimitiveType::TriangleList,
                                primitiveCount, vertices, stride);
}

void HgeGfxDevice::DrawIndexedPrimitiveUP(uint32_t vertexCount, uint32_t triangleCount,
                                          const uint16_t* indices, const void* vertices, uint32_t stride)
{
    if (Device)
        Device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, vertexCount, triangleCount,
                                       indices, vertices, stride);
}

bool HgeGfxDevice::ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t* width, uint32_t* height)
{
    return Device && Device->ReadBackBuffer(pixels, *width, *height);
}
