#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvtest
{

// How many mutants of one valid file a mutation run makes. Every run is
// seeded, so a failure names a case that can be replayed.
struct SMutationPlan
{
    uint32_t Seed = 1;
    size_t RandomCount = 300;         // mutants with one to four random edits each
    size_t HeaderBytes = 128;         // each 32-bit word below this is set to every special value
    size_t AllTruncationsUpTo = 1024; // files this small are cut at every length
    size_t SampledTruncations = 160;  // bigger ones at this many lengths (plus the first 128)
};

// One mutant: what was done, for the failure message, and the bytes.
struct SMutant
{
    std::string Label;
    std::vector<uint8_t> Bytes;
};

// The values that break counts, sizes and offsets most often.
extern const uint32_t SPECIAL_WORDS[5]; // 0, 0xFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000

// Feeds each mutant of the valid file to the callback in turn: header words
// set to the special values, truncations, appended garbage, then seeded
// random edits (byte flips, bytes and words set to special values, a cut).
void ForEachMutant(const std::vector<uint8_t>& valid, const SMutationPlan& plan,
                   const std::function<void(const SMutant&)>& feed);

// The same for text: every mutant as a string.
void ForEachTextMutant(const std::string& valid, const SMutationPlan& plan,
                       const std::function<void(const std::string& label, const std::string& text)>& feed);

// Stores a 32-bit little-endian word (or big-endian) in place.
void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void PutBE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

} // namespace zvtest
