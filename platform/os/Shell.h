#pragma once

namespace plat::os
{

// Hands a file or address to the desktop's opener (as the Windows shell's
// open verb does). The text goes to the opener as one argument, never
// through a command line, so it cannot change what runs. True when the
// opener was started.
bool OpenWithShell(const char* target);

// The machine's power as the 2D layer reports it: -1 on mains power, -2 when
// it cannot be read or no battery is present, else the battery charge in
// percent.
int QueryPowerStatus();

} // namespace plat::os
