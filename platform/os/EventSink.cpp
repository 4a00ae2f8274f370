/*
 * Holds one sink with its user pointer: installing another replaces both, and events are dropped
 * while none is set.
 */
#include "platform/os/EventSink.h"

namespace plat::os
{
namespace
{
InputEventSink s_Sink = nullptr;
void* s_User = nullptr;
} // namespace

void SetInputEventSink(InputEventSink sink, void* user)
{
    s_Sink = sink;
    s_User = user;
}

void DispatchInputEvent(const SDL_Event& event)
{
    if (s_Sink)
        s_Sink(event, s_User);
}

} // namespace plat::os
