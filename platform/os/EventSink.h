#pragma once

union SDL_Event;

namespace plat::os
{

// The message pump hands every SDL event it takes to the input sink before
// it turns the event into the kernel's own messages. The input layer (our
// OIS devices) installs itself here; tests feed events through it directly.
using InputEventSink = void (*)(const SDL_Event& event, void* user);

void SetInputEventSink(InputEventSink sink, void* user);
// Called by the message pump for each event it takes.
void DispatchInputEvent(const SDL_Event& event);

} // namespace plat::os
