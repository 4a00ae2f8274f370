#pragma once
#include <cstdint>
#include <string>

namespace zvtools
{

// A name that starts with the prefix and whose engine hash (the track file's type hash, ModelNameHash) is
// the target: the prefix and the shortest tail of letters and digits (up to
// six) that reaches it, the first in the search's order; empty when none.
// Sample content uses it where the game tests a type by a fixed hash.
std::string FindNameWithHash(const std::string& prefix, uint32_t target);

} // namespace zvtools
