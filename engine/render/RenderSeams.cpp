#include "engine/render/RenderSeams.h"

#include <atomic>

namespace VELMOR
{
namespace
{
// Loader threads reach the seams too (texture loads).
std::atomic<IRenderWorldSeams*> g_Seams{nullptr};
} // namespace

void SetRenderWorldSeams(IRenderWorldSeams* seams)
{
    g_Seams = seams;
}

IRenderWorldSeams* GetRenderWorldSeams()
{
    return g_Seams;
}

uint32_t GetRenderPlatformIndex()
{
    IRenderWorldSeams* s = g_Seams;
    return s ? s->GetPlatformIndex() : 0;
}

} // namespace VELMOR
