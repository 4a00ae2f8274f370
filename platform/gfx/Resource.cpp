/*
 * Ends shared resources on their last release and refuses locking for surfaces that don't override
 * it.
 */
#include "platform/gfx/Resource.h"

namespace plat::gfx
{

uint32_t Resource::Release()
{
    // fetch_sub returns the old count: 1 gives 0.
    const uint32_t left = Refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

Result Surface::LockRect(LockedRect& out, uint32_t)
{
    out = LockedRect{};
    return Result::InvalidCall;
}

Result Surface::UnlockRect()
{
    return Result::InvalidCall;
}

} // namespace plat::gfx
