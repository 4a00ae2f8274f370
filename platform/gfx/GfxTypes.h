#pragma once
#include <cstdint>
#include <cstring>

struct SDL_Window;

// The vocabulary of the device layer: formats, state ids and their values,
// presentation parameters, viewports, clear flags and query kinds. Values are
// our own numbering; only the GL backend turns them into platform values.
namespace plat::gfx
{

enum class Backend : uint8_t
{
    OpenGL, // OpenGL 3.3 core through SDL2
    Null,   // state in memory, every call recorded
};

// What a device call answers. Ok is the only success.
enum class Result : uint8_t
{
    Ok,
    NotReady,            // a query whose data has not arrived yet
    DeviceLost,          // lost and not yet resettable
    DeviceNotReset,      // lost, can be reset now
    DriverInternalError, // a present that failed inside the driver: treat as lost
    NotAvailable,        // the platform cannot give what was asked
    InvalidCall,
    OutOfMemory,
};

enum class Format : uint8_t
{
    Unknown,
    A8R8G8B8,
    X8R8G8B8,
    R5G6B5,
    D16,
    D24S8,
    // Texture formats.
    A4R4G4B4,
    A1R5G5B5,
    P8, // one 8-bit channel (no palette is kept)
    DXT1,
    DXT3,
    DXT5,
    A8,      // one 8-bit channel, sampled as alpha (colour 0)
    G16R16F, // two 16-bit float channels (red, green); render targets
};

// Where a resource lives: Default (may be lost with the device), Managed
// (kept in memory and restored by the device layer), SystemMem.
enum class Pool : uint8_t
{
    Default,
    Managed,
    SystemMem,
};

enum UsageFlags : uint32_t
{
    USAGE_RENDER_TARGET = 0x1,
    USAGE_WRITE_ONLY = 0x8,
    USAGE_DYNAMIC = 0x200,
};

enum LockFlags : uint32_t
{
    LOCK_READ_ONLY = 0x10,
    LOCK_NO_DIRTY_UPDATE = 0x8000, // the unlock adds no dirty rectangle
    LOCK_DISCARD = 0x2000,
};

// Cube faces in the order of their numbers.
enum class CubeFace : uint8_t
{
    PositiveX,
    NegativeX,
    PositiveY,
    NegativeY,
    PositiveZ,
    NegativeZ,
};

enum class PrimitiveType : uint8_t
{
    TriangleList,
    TriangleStrip,
    LineList,
    LineStrip,
};

// Vertex element types: FLOATn floats, D3DColor an ARGB word (bytes B, G, R,
// A, read as 0 to 1), UByte4 four bytes read as whole numbers, ShortNn
// signed 16-bit values read as -1 to 1.
enum class DeclType : uint8_t
{
    Float1,
    Float2,
    Float3,
    Float4,
    D3DColor,
    UByte4,
    Short2N,
    Short4N,
};

enum class DeclUsage : uint8_t
{
    Position,
    Normal,
    TexCoord,
    Color,
    Tangent,
    BlendWeight,
    BlendIndices,
};

// One element of a vertex declaration.
struct VertexElement
{
    uint16_t Stream = 0;
    uint16_t Offset = 0; // bytes from the start of the stream's vertex
    DeclType Type = DeclType::Float3;
    DeclUsage Usage = DeclUsage::Position;
    uint8_t UsageIndex = 0;
};

// A locked level: the first row's bytes and the bytes from one row (of
// pixels, or of 4 x 4 blocks for DXT) to the next.
struct LockedRect
{
    uint32_t Pitch = 0;
    uint8_t* Bits = nullptr;
};

enum class DeviceType : uint8_t
{
    Hardware,
    Reference,
};

enum class SwapEffect : uint8_t
{
    Discard,
    Flip,
    Copy,
};

enum class PresentInterval : uint8_t
{
    Default,
    One,
    Immediate,
};

// Kept for creation and for every reset; a reset may fill in a zero size.
struct PresentParameters
{
    uint32_t BackBufferWidth = 0;  // 0: the window's client width
    uint32_t BackBufferHeight = 0; // 0: the window's client height
    Format BackBufferFormat = Format::Unknown;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0; // 0: none
    uint32_t MultiSampleQuality = 0;
    SwapEffect Swap = SwapEffect::Discard;
    SDL_Window* DeviceWindow = nullptr; // null: the window the device was created on
    bool Windowed = false;
    bool EnableAutoDepthStencil = false;
    Format AutoDepthStencilFormat = Format::Unknown;
    uint32_t Flags = 0;
    uint32_t RefreshRate = 0;
    PresentInterval Interval = PresentInterval::Default;
};

// A rectangle of texels: left and top inside, right and bottom one past.
struct Rect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// Pixel rectangle from the top-left corner of the target, depth range 0 to 1.
struct Viewport
{
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
};

enum ClearFlags : uint32_t
{
    CLEAR_TARGET = 1,
    CLEAR_ZBUFFER = 2,
    CLEAR_STENCIL = 4,
};

enum class QueryKind : uint8_t
{
    Occlusion,
};

enum class QueryIssue : uint8_t
{
    Begin,
    End,
};

struct DisplayMode
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    Format PixelFormat = Format::Unknown;
};

struct DeviceCaps
{
    uint32_t VertexShaderVersion = 0; // major in the high byte of the low word: 0x300 is 3.0
    uint32_t PixelShaderVersion = 0;
};

struct SurfaceDesc
{
    Format PixelFormat = Format::Unknown;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// Texture format helpers.
bool IsBlockFormat(Format f); // DXT1, DXT3, DXT5
// Bytes of one pixel, or of one 4 x 4 block for the DXT formats; 0 for a format no texture has.
uint32_t FormatUnitBytes(Format f);
// Bytes of one row of pixels (or of blocks) of a level of this width.
uint32_t FormatRowBytes(Format f, uint32_t width);
// Rows of pixels (or of blocks) of a level of this height.
uint32_t FormatRowCount(Format f, uint32_t height);

// Render states. Boolean states take 0 or 1; the others take the value
// enums below, DepthBias and SlopeScaleDepthBias a float's bits.
enum class RenderState : uint8_t
{
    ZEnable,
    FillMode, // FillMode
    ZWriteEnable,
    AlphaTestEnable,
    SrcBlend,  // BlendFactor
    DestBlend, // BlendFactor
    CullMode,  // CullMode
    ZFunc,     // CompareFunc
    AlphaRef,  // 0 to 255
    AlphaFunc, // CompareFunc
    AlphaBlendEnable,
    FogTableMode, // FogMode
    StencilEnable,
    StencilFail,  // StencilOp
    StencilZFail, // StencilOp
    StencilPass,  // StencilOp
    StencilFunc,  // CompareFunc
    StencilRef,
    StencilMask,
    StencilWriteMask,
    Lighting,
    ColorWriteEnable, // COLOR_WRITE_* bits
    BlendOp,          // BlendOp
    DepthBias,        // float bits, in units of the whole depth range
    SlopeScaleDepthBias,
    Count
};

enum class CompareFunc : uint32_t
{
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

enum class BlendFactor : uint32_t
{
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
    BothSrcAlpha,    // source SrcAlpha and destination InvSrcAlpha
    BothInvSrcAlpha, // source InvSrcAlpha and destination SrcAlpha
    Constant,
    InvConstant,
};

enum class BlendOp : uint32_t
{
    Add,
    Subtract,
    RevSubtract,
    Min,
    Max,
};

enum class StencilOp : uint32_t
{
    Keep,
    Zero,
    Replace,
    IncrSat,
    DecrSat,
    Invert,
    Incr,
    Decr,
};

// Which winding is culled; front faces are clockwise on screen.
enum class CullMode : uint32_t
{
    None,
    CW,
    CCW,
};

enum class FillMode : uint32_t
{
    Point,
    Wireframe,
    Solid,
};

enum class FogMode : uint32_t
{
    None,
    Exp,
    Exp2,
    Linear,
};

enum ColorWriteBits : uint32_t
{
    COLOR_WRITE_RED = 1,
    COLOR_WRITE_GREEN = 2,
    COLOR_WRITE_BLUE = 4,
    COLOR_WRITE_ALPHA = 8,
};

enum class SamplerState : uint8_t
{
    AddressU,      // TextureAddress
    AddressV,      // TextureAddress
    AddressW,      // TextureAddress
    BorderColor,   // ARGB
    MagFilter,     // TextureFilter
    MinFilter,     // TextureFilter
    MipFilter,     // TextureFilter
    MipMapLodBias, // float bits
    MaxMipLevel,
    MaxAnisotropy,
    Count
};

enum class TextureAddress : uint32_t
{
    Wrap,
    Mirror,
    Clamp,
    Border,
};

enum class TextureFilter : uint32_t
{
    None,
    Point,
    Linear,
    Anisotropic,
};

enum class TextureStageState : uint8_t
{
    ColorOp,   // TextureOp
    ColorArg1, // TextureArg
    ColorArg2, // TextureArg
    AlphaOp,   // TextureOp
    AlphaArg1, // TextureArg
    AlphaArg2, // TextureArg
    TexCoordIndex,
    Count
};

enum class TextureOp : uint32_t
{
    Disable,
    SelectArg1,
    SelectArg2,
    Modulate,
    Add,
};

enum class TextureArg : uint32_t
{
    Diffuse,
    Current,
    Texture,
    Factor,
};

constexpr uint32_t MAX_SAMPLERS = 16;
constexpr uint32_t MAX_TEXTURE_STAGES = 8;
constexpr uint32_t MAX_VERTEX_CONSTANTS = 256; // 4-float registers
constexpr uint32_t MAX_PIXEL_CONSTANTS = 224;

template <class E> constexpr uint32_t Value(E e)
{
    return static_cast<uint32_t>(e);
}

inline uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The value every state has on a new or reset device.
uint32_t DefaultRenderState(RenderState s);
uint32_t DefaultSamplerState(SamplerState s);
uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState s);

// Names for logs and test output.
const char* ResultName(Result r);
const char* PrimitiveTypeName(PrimitiveType t);
const char* FormatName(Format f);
const char* RenderStateName(RenderState s);
const char* SamplerStateName(SamplerState s);
const char* TextureStageStateName(TextureStageState s);
// A state's value written the way its kind reads ("LessEqual", "1", "-0.5").
void FormatRenderStateValue(RenderState s, uint32_t value, char* out, size_t size);
void FormatSamplerStateValue(SamplerState s, uint32_t value, char* out, size_t size);
void FormatTextureStageValue(TextureStageState s, uint32_t value, char* out, size_t size);

} // namespace plat::gfx
