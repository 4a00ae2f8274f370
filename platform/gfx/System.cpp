/*
 * Picks the backend's system; the caller owns the result.
 */
#include "platform/gfx/System.h"

#include "platform/gfx/GlSystem.h"
#include "platform/gfx/NullSystem.h"

namespace plat::gfx
{

System* CreateSystem(Backend backend)
{
    if (backend == Backend::Null)
        return new NullSystem();
    auto* gl = new GlSystem();
    // A system that failed to start is deleted, giving null.
    if (!gl->IsReady())
    {
        delete gl;
        return nullptr;
    }
    return gl;
}

} // namespace plat::gfx
