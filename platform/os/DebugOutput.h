#pragma once
#include <string>
#include <vector>

namespace plat::os
{

// Traces meant for a developer watching the program (store and network
// diagnostics): written to stderr as they are. While recording is on they
// are also kept, so tests can check what was traced. Thread-safe.
void DebugOutput(const char* text);

void SetDebugOutputRecording(bool on);
// Hands over and forgets the traces recorded so far.
std::vector<std::string> TakeRecordedDebugOutput();

} // namespace plat::os
