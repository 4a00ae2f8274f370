/*
 * Swaps the platform's clock, sleeper and message source for the object's own members, which it
 * lends by address.
 */
#include "support/FakeOs.h"

namespace zvtest
{

plat::os::SMessage MakeMessage(uint32_t id, uint64_t wParam, int64_t lParam)
{
    plat::os::SMessage m;
    m.Message = id;
    m.WParam = wParam;
    m.LParam = lParam;
    return m;
}

FakeOs::FakeOs()
{
    plat::os::DiscardPostedMessages();
    plat::os::SetClock(&Clock);
    plat::os::SetSleeper(&Sleeper);
    plat::os::SetMessageSource(&Messages);
}

FakeOs::~FakeOs()
{
    // Runs before the members are destroyed, so the platform keeps no dangling pointer.
    plat::os::SetMessageSource(nullptr);
    plat::os::SetSleeper(nullptr);
    plat::os::SetClock(nullptr);
    plat::os::DiscardPostedMessages();
}

} // namespace zvtest
