/*
 * Turns primitive counts into vertex counts and layout bit sums into vertex sizes, by plain
 * lookups that hold no state.
 */
#include "platform/gfx/FixedFunction.h"

namespace plat::gfx
{

uint32_t VerticesOfPrimitives(PrimitiveType type, uint32_t count)
{
    switch (type)
    {
    case PrimitiveType::PointList:
        return count;
    case PrimitiveType::LineList:
        return 2 * count;
    case PrimitiveType::LineStrip:
        return count ? count + 1 : 0;
    case PrimitiveType::TriangleList:
        return 3 * count;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        // The first triangle needs three vertices and each further one adds one: 4 triangles read
        // 6, none read 0.
        return count ? count + 2 : 0;
    }
    return 0;
}

uint32_t VertexLayoutStride(uint32_t fvf)
{
    switch (fvf)
    {
    case FVF_XYZ_DIFFUSE_TEX1:
        return 24;
    case FVF_XYZRHW_DIFFUSE:
        return 20;
    case FVF_XYZ_DIFFUSE:
        return 16;
    default:
        return 0;
    }
}

} // namespace plat::gfx
