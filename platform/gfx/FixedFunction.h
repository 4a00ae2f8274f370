#pragma once
#include <cstdint>

// The vocabulary of textures and of the fixed-function drawing that the 2D
// layer and the debug shapes use: vertex layouts, transforms, primitive
// kinds, texture creation and locking.
namespace plat::gfx
{

// Vertex layout bits; a layout is their sum, fields in this order.
enum VertexLayoutBits : uint32_t
{
    FVF_XYZ = 0x002,     // 3 floats, transformed by world x view x projection
    FVF_XYZRHW = 0x004,  // 4 floats: target pixels, depth, 1/w; not transformed
    FVF_DIFFUSE = 0x040, // ARGB word
    FVF_TEX1 = 0x100,    // one pair of texture coordinates
};
constexpr uint32_t FVF_XYZ_DIFFUSE_TEX1 = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1; // 0x142
constexpr uint32_t FVF_XYZRHW_DIFFUSE = FVF_XYZRHW | FVF_DIFFUSE;           // 0x44
constexpr uint32_t FVF_XYZ_DIFFUSE = FVF_XYZ | FVF_DIFFUSE;                 // 0x42

enum class TransformState : uint8_t
{
    World,
    View,
    Projection,
    Count
};

enum class PrimitiveType : uint8_t
{
    PointList,
    LineList,
    LineStrip,
    TriangleList,
    TriangleStrip,
    TriangleFan,
};

enum TextureUsage : uint32_t
{
    USAGE_RENDER_TARGET = 1,
};

enum LockFlags : uint32_t
{
    LOCK_READ_ONLY = 1,
};

// Pixel rectangle, right and bottom excluded.
struct Rect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

struct LockedRect
{
    int32_t Pitch = 0; // bytes from one row to the next
    void* Bits = nullptr;
};

// Vertices a draw of count primitives of this kind reads.
uint32_t VerticesOfPrimitives(PrimitiveType type, uint32_t count);
// Bytes of one vertex of the layout; 0 for a layout the devices do not draw.
uint32_t VertexLayoutStride(uint32_t fvf);

} // namespace plat::gfx
