// The null device's textures and fixed-function draws: textures in memory,
// draws logged with their vertex counts.
#include <cstring>

#include "platform/gfx/MemoryTexture.h"
#include "platform/gfx/NullDevice.h"

namespace plat::gfx
{
namespace
{
// Value(type) picks the entry, so the order must follow PrimitiveType or draws are logged under
// the wrong name.
const char* const PRIMITIVE_NAMES[] = {"PointList",    "LineList",      "LineStrip",
                                       "TriangleList", "TriangleStrip", "TriangleFan"};
const char* const TRANSFORM_NAMES[] = {"World", "View", "Projection"};
} // namespace

Result NullDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Texture** out)
{
    *out = nullptr;
    // The out pointer is already null here, so a refused size or format leaves the caller with
    // null and the count untouched.
    if (!MemoryTexture::IsValid(width, height, levels, format))
        return Result::InvalidCall;
    *out = new MemoryTexture(width, height, levels, format, usage);
    TextureCount.fetch_add(1);
    return Result::Ok;
}

void NullDevice::SetFVF(uint32_t fvf)
{
    Log->Add("SetFVF 0x%X", fvf);
    Fvf = fvf;
}

void NullDevice::SetTransform(TransformState state, const float matrix[16])
{
    // Count or above would index past the names and the stored matrices, so such a state is
    // dropped without a log line.
    if (state >= TransformState::Count)
        return;
    Log->Add("SetTransform %s", TRANSFORM_NAMES[Value(state)]);
    // The matrix is copied, so the caller's array need not outlive the call.
    std::memcpy(Transforms[Value(state)], matrix, sizeof Transforms[0]);
}

Result NullDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride)
{
    // Logged before the arguments are judged, so a refused draw leaves a line too.
    Log->Add("DrawPrimitiveUP %s %u stride %u", PRIMITIVE_NAMES[Value(type)], primitiveCount, stride);
    return vertices && primitiveCount ? Result::Ok : Result::InvalidCall;
}

Result NullDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t primitiveCount, const uint16_t* indices,
                                          const void* vertices, uint32_t stride)
{
    Log->Add("DrawIndexedPrimitiveUP %s %u vertices from %u, %u primitives, stride %u",
             PRIMITIVE_NAMES[Value(type)], vertexCount, minIndex, primitiveCount, stride);
    // Nothing is drawn and neither array is read: both pointers must be non-null and the primitive
    // count above zero, otherwise the answer is InvalidCall.
    return vertices && indices && primitiveCount ? Result::Ok : Result::InvalidCall;
}

} // namespace plat::gfx
