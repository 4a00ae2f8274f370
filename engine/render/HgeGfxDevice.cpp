/*
 * Carries the 2D layer's textures, states and user-pointer draws over to the renderer's device,
 * with small shader programs doing the work of the fixed-function texture stage. The setters
 * remember the stage operation, bound texture and matrices, and PrepareDraw turns them into a
 * program and constants just before each draw, so they may be set in any order. Without a device,
 * calls that need one do nothing or report failure. The programs are made on the first
 * ResetPipeline or draw and last until the device changes or Detach; a failed attempt is not
 * repeated before then, unless SetDevice is called again.
 */
#include "engine/render/HgeGfxDevice.h"

#include <cstring>

#include "platform/gfx/Device.h"

namespace gfx = plat::gfx;

namespace
{

// GLSL after the device's prelude on the GL backend; the null device keeps
// any bytes. Positions are row vectors times view x projection in vc[0]-vc[3].
const char VERTEX_PROGRAM[] = R"(// The 2D layer's vertices: position, diffuse colour, one texture pair.
void main()
{
    vec4 p = vec4(aPosition.xyz, 1.0);
    zvPosition(p.x * vc[0] + p.y * vc[1] + p.z * vc[2] + vc[3]);
    vColor0 = aColor0;
    vTex0 = aTexCoord0;
}
)";

const char* const PIXEL_PROGRAMS[] = {
    R"(// Texture stage 0 modulating: texture x diffuse.
void main()
{
    zvOutput(texture(s0, vTex0.xy) * vColor0);
}
)",
    R"(// Texture stage 0 adding the colours, alpha still texture x diffuse.
void main()
{
    vec4 t = texture(s0, vTex0.xy);
    zvOutput(vec4(min(t.rgb + vColor0.rgb, vec3(1.0)), t.a * vColor0.a));
}
)",
    R"(// The diffuse colour alone.
void main()
{
    zvOutput(vColor0);
}
)",
    R"(// Adding to a missing texture, which reads as opaque white.
void main()
{
    zvOutput(vec4(1.0, 1.0, 1.0, vColor0.a));
}
)",
};

// One vertex is 24 bytes on stream 0: three floats at 0, the packed colour at 12 and two floats at
// 16. The vertices and stride given to the draw calls must match this layout.
const gfx::VertexElement VERTEX_ELEMENTS[] = {
    {0, 0, gfx::DeclType::Float3, gfx::DeclUsage::Position, 0},
    {0, 12, gfx::DeclType::D3DColor, gfx::DeclUsage::Color, 0},
    {0, 16, gfx::DeclType::Float2, gfx::DeclUsage::TexCoord, 0},
};

// A handle is the texture's own pointer stored as a number, with no table behind it, so it is good
// only until the texture is released. Handle 0 becomes a null pointer.
gfx::Texture* TextureOf(HTEXTURE tex)
{
    return reinterpret_cast<gfx::Texture*>(tex);
}

// States arrive as plain integers, so the switch may meet a number outside the enum; such a value
// falls through to One.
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

// A number outside the enum falls back to Modulate.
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

// Releasing the programs also calls the device if any were made, so the device must still exist
// here unless Detach or a device change has already let them go.
HgeGfxDevice::~HgeGfxDevice()
{
    ReleasePrograms();
}

void HgeGfxDevice::SetDevice(plat::gfx::Device* device)
{
    // The programs belong to the device that made them, so they are released while Device still
    // points to it. Setting the same device again keeps them, but clears the failure mark and so
    // allows another attempt.
    if (device != Device)
        ReleasePrograms();
    Device = device;
    ProgramsFailed = false;
}

HTEXTURE HgeGfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                     HgeTextureFormat format, bool renderTarget)
{
    if (!Device)
        return 0;
    gfx::Texture* texture = nullptr;
    // Render targets go in the default pool and ordinary textures in the managed one, as Direct3D
    // 9 requires of render targets.
    const gfx::Format f = format == HgeTextureFormat::XRGB ? gfx::Format::X8R8G8B8 : gfx::Format::A8R8G8B8;
    const uint32_t usage = renderTarget ? uint32_t(gfx::USAGE_RENDER_TARGET) : 0u;
    if (Device->CreateTexture(width, height, levels, usage, f,
                              renderTarget ? gfx::Pool::Default : gfx::Pool::Managed,
                              &texture) != gfx::Result::Ok)
        return 0;
    return reinterpret_cast<HTEXTURE>(texture);
}

void HgeGfxDevice::ReleaseTexture(HTEXTURE tex)
{
    if (!tex)
        return;
    // A texture that is still bound is taken off the stage first, so that neither the device nor
    // Bound keeps a handle to it after the release. ChooseProgram then sees that no texture is
    // set.
    if (tex == Bound && Device)
    {
        Device->SetTexture(0, nullptr);
        Bound = 0;
    }
    TextureOf(tex)->Release();
}

bool HgeGfxDevice::GetTextureLevel(HTEXTURE tex, uint32_t level, uint32_t* width, uint32_t* height,
                                   HgeTextureFormat* format)
{
    // The outputs are written only on success; callers must not read them after false.
    gfx::SurfaceDesc d;
    if (!tex || TextureOf(tex)->GetLevelDesc(level, d) != gfx::Result::Ok)
        return false;
    if (d.PixelFormat != gfx::Format::A8R8G8B8 && d.PixelFormat != gfx::Format::X8R8G8B8)
        return false; // the layer's textures are 32-bit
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
    uint32_t w = 0, h = 0;
    HgeTextureFormat format;
    // This also turns away null handles, unknown levels and formats that are not 32-bit, which is
    // what makes the 4 bytes per pixel below correct.
    if (!GetTextureLevel(tex, level, &w, &h, &format))
        return nullptr;
    // The rectangle excludes its right and bottom edges, and must be non-empty and lie wholly
    // inside the level.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) || rect->bottom > int32_t(h) ||
                 rect->left >= rect->right || rect->top >= rect->bottom))
        return nullptr;
    // Levels lock whole: a rectangle is a place in the level.
    gfx::LockedRect locked;
    if (TextureOf(tex)->LockRect(0, level, locked, readOnly ? uint32_t(gfx::LOCK_READ_ONLY) : 0u) !=
        gfx::Result::Ok)
        return nullptr;
    *pitch = int32_t(locked.Pitch);
    // The pitch stays that of the whole level, even for a rectangle. With a pitch of 256, left 10
    // and top 2 start at byte 2 x 256 + 10 x 4 = 552.
    uint8_t* bits = locked.Bits;
    if (rect)
        bits += size_t(rect->top) * locked.Pitch + size_t(rect->left) * 4;
    return bits;
}

void HgeGfxDevice::UnlockTexture(HTEXTURE tex, uint32_t level)
{
    if (tex)
        TextureOf(tex)->UnlockRect(0, level);
}

// The surface's pointer serves as the handle and goes back through ReleaseDepthSurface.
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

// The vertex format is ignored, because VERTEX_ELEMENTS fixes the layout. Making the programs here
// spares the first draw that work.
void HgeGfxDevice::ResetPipeline(uint32_t, uint32_t stride)
{
    if (!Device)
        return;
    Device->SetIndices(nullptr);
    Device->SetStreamSource(0, nullptr, 0, stride);
    if (!Declaration && !ProgramsFailed)
        ProgramsFailed = !MakePrograms();
}

// All or nothing: any failure releases what was already made. The callers can therefore test
// Declaration alone to know that every program exists. They check Device beforehand, as this
// method does not.
bool HgeGfxDevice::MakePrograms()
{
    if (Device->CreateVertexDeclaration(VERTEX_ELEMENTS, 3, &Declaration) != gfx::Result::Ok ||
        Device->CreateVertexShader(VERTEX_PROGRAM, std::strlen(VERTEX_PROGRAM), &VertexProgram) !=
            gfx::Result::Ok)
    {
        ReleasePrograms();
        return false;
    }
    for (size_t i = 0; i < size_t(Program::Count); ++i)
        if (Device->CreatePixelShader(PIXEL_PROGRAMS[i], std::strlen(PIXEL_PROGRAMS[i]), &PixelPrograms[i]) !=
            gfx::Result::Ok)
        {
            ReleasePrograms();
            return false;
        }
    return true;
}

void HgeGfxDevice::ReleasePrograms()
{
    // The programs are taken off the device before they are released. The pointers must end up
    // null, since an empty Declaration is what asks for a new build.
    if (Device && (Declaration || VertexProgram))
    {
        Device->SetVertexDeclaration(nullptr);
        Device->SetVertexShader(nullptr);
        Device->SetPixelShader(nullptr);
    }
    gfx::SafeRelease(Declaration);
    gfx::SafeRelease(VertexProgram);
    for (gfx::PixelShader*& p : PixelPrograms)
        gfx::SafeRelease(p);
}

// Device itself is kept, so a later ResetPipeline or draw makes the programs again, even if the
// last attempt failed.
void HgeGfxDevice::Detach()
{
    if (Device && Bound)
        Device->SetTexture(0, nullptr);
    Bound = 0;
    ReleasePrograms();
    ProgramsFailed = false;
}

// Only the colour operation, its first argument and whether a texture is bound decide the program.
// Selecting the diffuse colour wins even with a texture bound.
HgeGfxDevice::Program HgeGfxDevice::ChooseProgram() const
{
    if (ColourOp == HgeStageOp::SelectArg1 && ColourArg1 == HgeStageArg::Diffuse)
        return Program::Diffuse;
    if (ColourOp == HgeStageOp::Add)
        return Bound ? Program::Add : Program::AddWhite;
    // Texture x diffuse with no texture is the diffuse colour.
    return Bound ? Program::Modulate : Program::Diffuse;
}

bool HgeGfxDevice::PrepareDraw()
{
    if (!Device)
        return false;
    // Repeated from ResetPipeline for a draw that comes after Detach or a change of device without
    // a reset in between.
    if (!Declaration && !ProgramsFailed)
        ProgramsFailed = !MakePrograms();
    if (!Declaration)
        return false;
    // Set for every draw: the renderer's own drawing may come between two of the layer's.
    Device->SetVertexDeclaration(Declaration);
    Device->SetVertexShader(VertexProgram);
    const Program program = ChooseProgram();
    Device->SetPixelShader(PixelPrograms[size_t(program)]);
    // Counts the draws prepared with each program; those refused above are not counted.
    ++ProgramDraws[size_t(program)];
    // View x projection, both stored row by row, worked out anew for each draw so that
    // SetTransform only has to store. The rows become vc[0]-vc[3], the last one holding the
    // translation: a view shift of 5 in x under an untranslated projection scaling x by 0.1 gives
    // combined[12] = 0.5.
    float combined[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += View.m[4 * r + k] * Projection.m[4 * k + c];
            combined[4 * r + c] = sum;
        }
    Device->SetVertexShaderConstantF(0, combined, 4);
    return true;
}

void HgeGfxDevice::SetRenderState(HgeRenderState state, uint32_t value)
{
    if (!Device)
        return;
    switch (state)
    {
    // The value means culling off, the reverse of the device's state: nonzero selects None, and 0
    // culls counter-clockwise triangles.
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
    // Any value other than GreaterEqual lets every pixel pass.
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
    // These two are remembered before the device check, because ChooseProgram reads them at draw
    // time; set without a device, they still count once there is one.
    switch (state)
    {
    case HgeStageState::ColourOp:
        ColourOp = HgeStageOp(value);
        break;
    case HgeStageState::ColourArg1:
        ColourArg1 = HgeStageArg(value);
        break;
    default:
        break;
    }
    if (!Device)
        return;
    // Kept on the device too, for its record of states.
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
    // The value is read both as a filter and as an address mode, and the switch uses the reading
    // that fits the state. For MagFilter a value of 1 gives Linear, and the Wrap it would also
    // mean is dropped.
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

// Remembered even without a device, since it also decides between the textured and untextured
// programs. Handle 0 clears the stage.
void HgeGfxDevice::SetTexture(HTEXTURE tex)
{
    Bound = tex;
    if (Device)
        Device->SetTexture(0, TextureOf(tex));
}

// Only stored; the device gets the product with the next draw's constants.
void HgeGfxDevice::SetTransform(HgeTransform which, const SMatrix44& matrix)
{
    (which == HgeTransform::View ? View : Projection) = matrix;
}

void HgeGfxDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minZ, float maxZ)
{
    // The device takes unsigned numbers, where an x of -1 would become 4294967295. A negative
    // corner or an empty size leaves the previous viewport in place.
    if (!Device || x < 0 || y < 0 || width <= 0 || height <= 0)
        return;
    Device->SetViewport(
        gfx::Viewport{uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), minZ, maxZ});
}

void HgeGfxDevice::Clear(uint32_t colour, bool depth)
{
    // Without the depth flag the depth buffer keeps its contents, and the 1.0 passed along has no
    // effect.
    if (Device)
        Device->Clear(gfx::CLEAR_TARGET | (depth ? gfx::CLEAR_ZBUFFER : 0u), colour, 1.0f, 0);
}

// The count is of primitives, not vertices: the data must hold two vertices for each line or three
// for each triangle. When PrepareDraw refuses, the draw is dropped without a report.
void HgeGfxDevice::DrawPrimitiveUP(HgePrimitive kind, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride)
{
    if (PrepareDraw())
        Device->DrawPrimitiveUP(kind == HgePrimitive::LineList ? gfx::PrimitiveType::LineList
                                                               : gfx::PrimitiveType::TriangleList,
                                primitiveCount, vertices, stride);
}

void HgeGfxDevice::DrawIndexedPrimitiveUP(uint32_t vertexCount, uint32_t triangleCount,
                                          const uint16_t* indices, const void* vertices, uint32_t stride)
{
    // The 0 is the lowest vertex index used. There must be three indices per triangle, each below
    // vertexCount, and being 16-bit they reach no further than vertex 65535.
    if (PrepareDraw())
        Device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, vertexCount, triangleCount,
                                       indices, vertices, stride);
}

bool HgeGfxDevice::ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t* width, uint32_t* height)
{
    // Without a device the outputs are left untouched; otherwise the device's own answer is passed
    // on.
    return Device && Device->ReadBackBuffer(pixels, *width, *height);
}
